/*
 * Gives typed access to settings kept in a SettingsStore under string keys. A getter reads the
 * store anew at each call, so the only state held here is the store pointer and the shared device
 * object. Values that could be out of range or unknown are corrected on reading in a few getters,
 * such as the art sides and the conversion quality; the others return what the store answers.
 * Setters for values the device also uses store first and then pass the value on if a device is
 * set. Handing over a device with setNJB() does not itself send it the stored settings.
 */
#include "preferences/Preferences.h"

#include "device/NJB.h"
#include "platform/HomeFolder.h"
#include "platform/SettingsStore.h"

#include <QVariantMap>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// These strings are the names under which values are stored. Changing one makes a value saved
// under the old name unreachable, and the setting falls back to its default.
const QString kConnectOnStartup = u"connectOnStartup"_s;
const QString kStartupTab = u"startupTab"_s;
const QString kStartupTabLastUsed = u"startupTabLastUsed"_s;
const QString kMusicTabDir = u"musicTabDir"_s;
const QString kMusicTabDirLastUsed = u"musicTabDirLastUsed"_s;
const QString kDataTabDir = u"dataTabDir"_s;
const QString kDataTabDirLastUsed = u"dataTabDirLastUsed"_s;
const QString kFilenameFormat = u"filenameFormat"_s;
const QString kShowDrawer = u"showDrawer"_s;
const QString kDrawerContentSizeHeight = u"drawerContentSizeHeight"_s;
const QString kDrawerContentSizeWidth = u"drawerContentSizeWidth"_s;
const QString kWriteTagAfterCopy = u"writeTagAfterCopy"_s;
const QString kDrawerEdge = u"drawerEdge"_s;
const QString kLengthTol = u"duplicatesLengthTol"_s;
const QString kFilesizeTol = u"duplicatesFilesizeTol"_s;
const QString kTitleTol = u"duplicatesTitleTol"_s;
const QString kArtistTol = u"duplicatesArtistTol"_s;
const QString kTurbo = u"turbo"_s;
const QString kITunesIntegration = u"iTunesIntegration"_s;
const QString kDownloadDir = u"downloadDir"_s;
const QString kITunesDirectory = u"iTunesDirectory"_s;
const QString kCreateAlbumFiles = u"createAlbumFiles"_s;
const QString kUploadAlbumArt = u"uploadAlbumArt"_s;
const QString kAlbumArtWidth = u"albumArtWidth"_s;
const QString kAlbumArtHeight = u"albumArtHeight"_s;
const QString kConnectOnPlug = u"connectOnPlug"_s;
const QString kConversionQuality = u"conversionQuality"_s;
const QString kSkipSongsOnPlayer = u"skipSongsOnPlayer"_s;
const QString kShowsUseCountColumn = u"showsUseCountColumn"_s;
const QString kShowsRatingColumn = u"showsRatingColumn"_s;

} // namespace

// Without a store the shared standard one is used. The pointer is not owned, so a store passed in
// must outlive this object. Defaults are registered here so that the getters can rely on them from
// the first call.
Preferences::Preferences(SettingsStore* store) : m_defaults(store ? store : &SettingsStore::standard()) {
    registerDefaults();
}

// Most getters have no fallback of their own, so a new setting needs its default here as well as
// its key, getter and setter. The value's type should fit the getter that reads it.
void Preferences::registerDefaults() {
    QVariantMap map;
    map.insert(kConnectOnStartup, true);
    map.insert(kStartupTab, 1);
    map.insert(kStartupTabLastUsed, true);
    // The two tab folders are expanded to real paths here, whereas the download and iTunes folders
    // below are registered with their tilde.
    map.insert(kMusicTabDir, HomeFolder::expandTilde(u"~/Music"_s));
    map.insert(kMusicTabDirLastUsed, true);
    map.insert(kDataTabDir, HomeFolder::expandTilde(u"~/"_s));
    map.insert(kDataTabDirLastUsed, true);
    map.insert(kFilenameFormat, u"%a - %t"_s);
    map.insert(kShowDrawer, true);
    map.insert(kDrawerContentSizeHeight, 635.0f);
    map.insert(kDrawerContentSizeWidth, 270.0f);
    map.insert(kWriteTagAfterCopy, true);
    map.insert(kDrawerEdge, 2);
    map.insert(kLengthTol, 4);
    map.insert(kFilesizeTol, 2);
    map.insert(kTitleTol, 2);
    map.insert(kArtistTol, 2);
    map.insert(kTurbo, true);
    map.insert(kITunesIntegration, false);
    map.insert(kDownloadDir, u"~/Music/Pelrin/"_s);
    map.insert(kITunesDirectory, u"~/Music/iTunes"_s);
    map.insert(kCreateAlbumFiles, true);
    map.insert(kUploadAlbumArt, true);
    // Both sides must lie within kMinAlbumArtSide and kMaxAlbumArtSide, or the getters would
    // answer something other than the registered default.
    map.insert(kAlbumArtWidth, 100u);
    map.insert(kAlbumArtHeight, 100u);
    map.insert(kConnectOnPlug, true);
    // The default goes through qualityKey(), the same conversion the setter uses, so that default
    // and stored values share one form.
    map.insert(kConversionQuality, AudioConverter::qualityKey(AudioConverter::defaultQuality));
    map.insert(kSkipSongsOnPlayer, true);
    map.insert(kShowsUseCountColumn, false);
    map.insert(kShowsRatingColumn, false);
    m_defaults->registerDefaults(map);
}

bool Preferences::connectOnStartup() const {
    return m_defaults->boolForKey(kConnectOnStartup);
}

void Preferences::setConnectOnStartup(bool flag) {
    m_defaults->setBool(kConnectOnStartup, flag);
}

bool Preferences::connectOnPlug() const {
    return m_defaults->boolForKey(kConnectOnPlug);
}

void Preferences::setConnectOnPlug(bool flag) {
    m_defaults->setBool(kConnectOnPlug, flag);
}

// A negative stored index reads as the first tab, so -1 gives 0. There is no upper limit here: a
// caller must check the index against the tabs it has.
int Preferences::startupTab() const {
    const qint64 index = m_defaults->integerForKey(kStartupTab);
    return index < 0 ? 0 : int(index);
}

void Preferences::setStartupTab(int index) {
    m_defaults->setInteger(kStartupTab, index);
}

bool Preferences::startupTabLastUsed() const {
    return m_defaults->boolForKey(kStartupTabLastUsed);
}

void Preferences::setStartupTabLastUsed(bool flag) {
    m_defaults->setBool(kStartupTabLastUsed, flag);
}

QString Preferences::musicTabDir() const {
    return m_defaults->stringForKey(kMusicTabDir);
}

// Also called by setLastUsedMusicTabDir(), so the folder the user chose and the one last used
// share a single key, and the later write wins.
void Preferences::setMusicTabDir(const QString& path) {
    m_defaults->setString(kMusicTabDir, path);
}

bool Preferences::musicTabDirLastUsed() const {
    return m_defaults->boolForKey(kMusicTabDirLastUsed);
}

void Preferences::setMusicTabDirLastUsed(bool flag) {
    m_defaults->setBool(kMusicTabDirLastUsed, flag);
}

QString Preferences::dataTabDir() const {
    return m_defaults->stringForKey(kDataTabDir);
}

void Preferences::setDataTabDir(const QString& path) {
    m_defaults->setString(kDataTabDir, path);
}

bool Preferences::dataTabDirLastUsed() const {
    return m_defaults->boolForKey(kDataTabDirLastUsed);
}

void Preferences::setDataTabDirLastUsed(bool flag) {
    m_defaults->setBool(kDataTabDirLastUsed, flag);
}

QString Preferences::filenameFormat() const {
    return m_defaults->stringForKey(kFilenameFormat);
}

void Preferences::setFilenameFormat(const QString& format) {
    m_defaults->setString(kFilenameFormat, format);
}

bool Preferences::showDrawer() const {
    return m_defaults->boolForKey(kShowDrawer);
}

void Preferences::setShowDrawer(bool flag) {
    m_defaults->setBool(kShowDrawer, flag);
}

// Width and height are separate keys, joined here in QSizeF's order of width first; with nothing
// stored the result is 270 by 635.
QSizeF Preferences::drawerContentSize() const {
    return QSizeF(m_defaults->floatForKey(kDrawerContentSizeWidth),
                  m_defaults->floatForKey(kDrawerContentSizeHeight));
}

// The sides are narrowed from double to float, the type the store is given, so a size may come
// back slightly rounded.
void Preferences::setDrawerContentSize(const QSizeF& size) {
    m_defaults->setFloat(kDrawerContentSizeHeight, float(size.height()));
    m_defaults->setFloat(kDrawerContentSizeWidth, float(size.width()));
}

bool Preferences::writeTagAfterCopy() const {
    return m_defaults->boolForKey(kWriteTagAfterCopy);
}

void Preferences::setWriteTagAfterCopy(bool flag) {
    m_defaults->setBool(kWriteTagAfterCopy, flag);
}

// The number is passed through without a range check, so a caller has to cope with a value that
// names no edge.
int Preferences::drawerEdge() const {
    return int(m_defaults->integerForKey(kDrawerEdge));
}

void Preferences::setDrawerEdge(int edge) {
    m_defaults->setInteger(kDrawerEdge, edge);
}

// This and the three tolerances that follow are returned as stored, negative numbers included; no
// limit is applied on reading or writing.
int Preferences::lengthTol() const {
    return int(m_defaults->integerForKey(kLengthTol));
}

void Preferences::setLengthTol(int tolerance) {
    m_defaults->setInteger(kLengthTol, tolerance);
}

int Preferences::filesizeTol() const {
    return int(m_defaults->integerForKey(kFilesizeTol));
}

void Preferences::setFilesizeTol(int tolerance) {
    m_defaults->setInteger(kFilesizeTol, tolerance);
}

int Preferences::titleTol() const {
    return int(m_defaults->integerForKey(kTitleTol));
}

void Preferences::setTitleTol(int tolerance) {
    m_defaults->setInteger(kTitleTol, tolerance);
}

int Preferences::artistTol() const {
    return int(m_defaults->integerForKey(kArtistTol));
}

void Preferences::setArtistTol(int tolerance) {
    m_defaults->setInteger(kArtistTol, tolerance);
}

bool Preferences::turbo() const {
    return m_defaults->boolForKey(kTurbo);
}

// The value is stored whether or not a device is set, so a change made while there is none is kept
// and can be read later.
void Preferences::setTurbo(bool flag) {
    m_defaults->setBool(kTurbo, flag);
    if (m_theNJB)
        m_theNJB->setTurbo(flag);
}

bool Preferences::iTunesIntegration() const {
    return m_defaults->boolForKey(kITunesIntegration);
}

void Preferences::setiTunesIntegration(bool flag) {
    m_defaults->setBool(kITunesIntegration, flag);
}

// The registered default starts with a tilde and this method does not expand it, unlike the
// default of musicTabDir(), which is expanded before it is registered.
QString Preferences::downloadDir() const {
    return m_defaults->stringForKey(kDownloadDir);
}

void Preferences::setDownloadDir(const QString& path) {
    m_defaults->setString(kDownloadDir, path);
}

QString Preferences::iTunesDirectory() const {
    return m_defaults->stringForKey(kITunesDirectory);
}

void Preferences::setiTunesDirectory(const QString& path) {
    m_defaults->setString(kITunesDirectory, path);
}

bool Preferences::createAlbumFiles() const {
    return m_defaults->boolForKey(kCreateAlbumFiles);
}

void Preferences::setCreateAlbumFiles(bool flag) {
    m_defaults->setBool(kCreateAlbumFiles, flag);
    if (m_theNJB)
        m_theNJB->setCreateAlbumFiles(flag);
}

bool Preferences::uploadAlbumArt() const {
    return m_defaults->boolForKey(kUploadAlbumArt);
}

void Preferences::setUploadAlbumArt(bool flag) {
    m_defaults->setBool(kUploadAlbumArt, flag);
    if (m_theNJB)
        m_theNJB->setUploadAlbumArt(flag);
}

// qualityFromKey() yields no value for a name it does not know, for instance after a hand edit of
// the settings, and value_or() then supplies the default. The stored text itself is left as it
// was.
AudioConverter::Quality Preferences::conversionQuality() const {
    return AudioConverter::qualityFromKey(m_defaults->stringForKey(kConversionQuality))
        .value_or(AudioConverter::defaultQuality);
}

void Preferences::setConversionQuality(AudioConverter::Quality quality) {
    m_defaults->setString(kConversionQuality, AudioConverter::qualityKey(quality));
}

bool Preferences::skipSongsOnPlayer() const {
    return m_defaults->boolForKey(kSkipSongsOnPlayer);
}

void Preferences::setSkipSongsOnPlayer(bool flag) {
    m_defaults->setBool(kSkipSongsOnPlayer, flag);
}

bool Preferences::showsUseCountColumn() const {
    return m_defaults->boolForKey(kShowsUseCountColumn);
}

void Preferences::setShowsUseCountColumn(bool flag) {
    m_defaults->setBool(kShowsUseCountColumn, flag);
}

bool Preferences::showsRatingColumn() const {
    return m_defaults->boolForKey(kShowsRatingColumn);
}

void Preferences::setShowsRatingColumn(bool flag) {
    m_defaults->setBool(kShowsRatingColumn, flag);
}

// Clamping happens in 64 bits, before the narrowing to unsigned: -1 becomes 16 and 5000 becomes
// 1000. Narrowing first would wrap, turning 4294967396 into a plausible 100 instead of 1000.
unsigned Preferences::albumArtSide(qint64 pixels) {
    return unsigned(std::clamp<qint64>(pixels, kMinAlbumArtSide, kMaxAlbumArtSide));
}

// Read as a signed integer and clamped again, because the store may hold a value that did not come
// through the setter.
unsigned Preferences::albumArtWidth() const {
    return albumArtSide(m_defaults->integerForKey(kAlbumArtWidth));
}

void Preferences::setAlbumArtWidth(unsigned width) {
    // Clamped before both uses, so that the store and the device get the same number: a width of 5
    // is stored and sent as 16.
    width = albumArtSide(width);
    m_defaults->setUnsignedInteger(kAlbumArtWidth, width);
    if (m_theNJB)
        m_theNJB->setAlbumArtWidth(width);
}

unsigned Preferences::albumArtHeight() const {
    return albumArtSide(m_defaults->integerForKey(kAlbumArtHeight));
}

// Width and height are set and sent separately, so a device sees the new width with the old height
// between the two calls.
void Preferences::setAlbumArtHeight(unsigned height) {
    height = albumArtSide(height);
    m_defaults->setUnsignedInteger(kAlbumArtHeight, height);
    if (m_theNJB)
        m_theNJB->setAlbumArtHeight(height);
}

// Meant to be called at each change of tab. While following is on, it overwrites the startup tab
// itself, so switching it off later leaves the last tab used as the fixed one; while it is off,
// the call does nothing.
void Preferences::setLastUsedTab(int index) {
    if (startupTabLastUsed())
        setStartupTab(index);
}

void Preferences::setLastUsedMusicTabDir(const QString& path) {
    if (musicTabDirLastUsed())
        setMusicTabDir(path);
}

// Governed by its own flag, so the data tab can follow the last folder while the music tab keeps a
// fixed one.
void Preferences::setLastUsedDataTabDir(const QString& path) {
    if (dataTabDirLastUsed())
        setDataTabDir(path);
}
