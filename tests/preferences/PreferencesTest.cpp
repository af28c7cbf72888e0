/*
 * Runs Preferences against a real settings file in a temporary folder and checks its defaults, its
 * write-through, its limits on odd stored values, its last-used switches and the handing on of
 * device settings to an NJB. The fixture gives each test its own folder, store and Preferences, so
 * nothing stored by one test reaches another. Many tests look at one value from two sides, through
 * the typed getter and through the raw entry in SettingsStore, because the two can differ on
 * purpose: a startup tab stored as -1 reads as 0.
 */
#include "preferences/Preferences.h"

#include "device/NJB.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
        // usable folder.
        ASSERT_TRUE(folder.isValid());
        store = std::make_unique<SettingsStore>(folder.filePath(u"settings.ini"_s));
        // Preferences gets a plain pointer while the fixture keeps ownership, so the store has to
        // outlive it.
        preferences = std::make_unique<Preferences>(store.get());
    }

    // Members are destroyed in reverse order: first Preferences, then the store it points to, and
    // last the folder, which QTemporaryDir deletes with the settings file in it. Keep this order
    // when adding members.
    QTemporaryDir folder;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<Preferences> preferences;
};

TEST_F(PreferencesTest, FirstStartAnswersEveryDefaultWithoutStoringIt) {
    // Through the const reference only const getters can be called, so no setter can slip in
    // before the check for stored values at the end.
    const Preferences& p = *preferences;
    EXPECT_TRUE(p.connectOnStartup());
    EXPECT_TRUE(p.connectOnPlug());
    EXPECT_EQ(p.startupTab(), 1);
    EXPECT_TRUE(p.startupTabLastUsed());
    EXPECT_EQ(p.musicTabDir(), QDir::homePath() + u"/Music"_s);
    EXPECT_TRUE(p.musicTabDirLastUsed());
    // Comparing through QDir evens out differences in spelling such as a trailing slash. The raw
    // text is then checked for a tilde, because Qt does not expand one.
    EXPECT_EQ(QDir(p.dataTabDir()).absolutePath(), QDir::homePath());
    EXPECT_FALSE(p.dataTabDir().startsWith(u'~'));
    EXPECT_TRUE(p.dataTabDirLastUsed());
    EXPECT_EQ(p.filenameFormat(), u"%a - %t"_s);
    EXPECT_TRUE(p.showDrawer());
    EXPECT_EQ(p.drawerContentSize(), QSizeF(270, 635));
    EXPECT_TRUE(p.writeTagAfterCopy());
    EXPECT_EQ(p.drawerEdge(), 2);
    EXPECT_EQ(p.lengthTol(), 4);
    EXPECT_EQ(p.filesizeTol(), 2);
    EXPECT_EQ(p.titleTol(), 2);
    EXPECT_EQ(p.artistTol(), 2);
    EXPECT_TRUE(p.turbo());
    EXPECT_FALSE(p.iTunesIntegration());
    // These two answer with the tilde still in place, unlike dataTabDir, so a caller has to expand
    // it before using them as a path.
    EXPECT_EQ(p.downloadDir(), u"~/Music/Pelrin/"_s);
    EXPECT_EQ(p.iTunesDirectory(), u"~/Music/iTunes"_s);
    EXPECT_TRUE(p.createAlbumFiles());
    EXPECT_TRUE(p.uploadAlbumArt());
    EXPECT_EQ(p.albumArtWidth(), 100u);
    EXPECT_EQ(p.albumArtHeight(), 100u);

    // Runs after the getters above, so a getter that wrote its default back into the store would
    // be caught here. The keys are a sample across the value types.
    for (const char* key : {"connectOnStartup", "startupTab", "musicTabDir", "filenameFormat", "turbo",
                            "drawerContentSizeWidth", "albumArtWidth", "downloadDir"})
        EXPECT_FALSE(store->hasStoredValue(QString::fromLatin1(key))) << key;
}

// Each setter writes its own key with a value that a fresh object on the same file reads back.
TEST_F(PreferencesTest, SettersWriteTheirKeysThrough) {
    // One row per setter. The check answers a plain bool so that integers, strings, sizes and
    // switches fit in the same table.
    struct Case {
        const char* key;
        std::function<void(Preferences&)> set;
        std::function<bool(const Preferences&)> check;
    };
    // Every value here differs from its default, otherwise a lost write would go unnoticed. The
    // drawer size is kept under separate width and height keys: the row names only the height key,
    // but its check compares both sides. The album art height of 640 lies inside the permitted
    // range and so comes back unchanged.
    const Case cases[] = {
        {"connectOnStartup", [](Preferences& p) { p.setConnectOnStartup(false); },
         [](const Preferences& p) { return !p.connectOnStartup(); }},
        {"connectOnPlug", [](Preferences& p) { p.setConnectOnPlug(false); },
         [](const Preferences& p) { return !p.connectOnPlug(); }},
        {"startupTab", [](Preferences& p) { p.setStartupTab(5); },
         [](const Preferences& p) { return p.startupTab() == 5; }},
        {"musicTabDir", [](Preferences& p) { p.setMusicTabDir(u"/srv/music"_s); },
         [](const Preferences& p) { return p.musicTabDir() == u"/srv/music"_s; }},
        {"dataTabDirLastUsed", [](Preferences& p) { p.setDataTabDirLastUsed(false); },
         [](const Preferences& p) { return !p.dataTabDirLastUsed(); }},
        {"filenameFormat", [](Preferences& p) { p.setFilenameFormat(u"%t"_s); },
         [](const Preferences& p) { return p.filenameFormat() == u"%t"_s; }},
        {"drawerContentSizeHeight", [](Preferences& p) { p.setDrawerContentSize(QSizeF(300.5, 400.25)); },
         [](const Preferences& p) { return p.drawerContentSize() == QSizeF(300.5, 400.25); }},
        {"drawerEdge", [](Preferences& p) { p.setDrawerEdge(0); },
         [](const Preferences& p) { return p.drawerEdge() == 0; }},
        {"duplicatesLengthTol", [](Preferences& p) { p.setLengthTol(9); },
         [](const Preferences& p) { return p.lengthTol() == 9; }},
        {"duplicatesFilesizeTol", [](Preferences& p) { p.setFilesizeTol(7); },
         [](const Preferences& p) { return p.filesizeTol() == 7; }},
        {"duplicatesTitleTol", [](Preferences& p) { p.setTitleTol(0); },
         [](const Preferences& p) { return p.titleTol() == 0; }},
        {"duplicatesArtistTol", [](Preferences& p) { p.setArtistTol(6); },
         [](const Preferences& p) { return p.artistTol() == 6; }},
        {"iTunesIntegration", [](Preferences& p) { p.setiTunesIntegration(true); },
         [](const Preferences& p) { return p.iTunesIntegration(); }},
        {"downloadDir", [](Preferences& p) { p.setDownloadDir(u"~/Downloads/"_s); },
         [](const Preferences& p) { return p.downloadDir() == u"~/Downloads/"_s; }},
        {"iTunesDirectory", [](Preferences& p) { p.setiTunesDirectory(u"/x/iTunes"_s); },
         [](const Preferences& p) { return p.iTunesDirectory() == u"/x/iTunes"_s; }},
        {"albumArtHeight", [](Preferences& p) { p.setAlbumArtHeight(640u); },
         [](const Preferences& p) { return p.albumArtHeight() == 640u; }},
        {"showDrawer", [](Preferences& p) { p.setShowDrawer(false); },
         [](const Preferences& p) { return !p.showDrawer(); }},
        {"writeTagAfterCopy", [](Preferences& p) { p.setWriteTagAfterCopy(false); },
         [](const Preferences& p) { return !p.writeTagAfterCopy(); }},
    };
    // All setters run on one object before the first check, so a setter that overwrote another
    // one's key would show up below.
    for (const Case& c : cases) {
        c.set(*preferences);
        EXPECT_TRUE(store->hasStoredValue(QString::fromLatin1(c.key))) << c.key;
    }
    // Pending values have to be in the file before a second store opens it.
    store->sync();
    SettingsStore reopened(folder.filePath(u"settings.ini"_s));
    Preferences again(&reopened);
    for (const Case& c : cases)
        EXPECT_TRUE(c.check(again)) << c.key;
}

// The limit is applied on reading, not on writing: the store keeps the -1 it was given and only
// the getter turns it into 0.
TEST_F(PreferencesTest, NegativeStartupTabReadsAsZero) {
    preferences->setStartupTab(-1);
    EXPECT_EQ(store->integerForKey(u"startupTab"_s), -1);
    EXPECT_EQ(preferences->startupTab(), 0);
}

TEST_F(PreferencesTest, ConversionQualityIsStoredByNameAndAnUnknownNameReadsAsTheDefault) {
    EXPECT_EQ(preferences->conversionQuality(), AudioConverter::Quality::VbrV2);
    EXPECT_TRUE(preferences->skipSongsOnPlayer());
    preferences->setConversionQuality(AudioConverter::Quality::Cbr320);
    EXPECT_EQ(store->stringForKey(u"conversionQuality"_s), u"mp3-cbr320"_s);
    EXPECT_EQ(preferences->conversionQuality(), AudioConverter::Quality::Cbr320);
    // Written past Preferences, straight into the store, to get a name that no setter would
    // produce. The getter notices it at once, so it goes back to the store and does not answer
    // with the quality set before.
    store->setString(u"conversionQuality"_s, u"ogg-q11"_s);
    EXPECT_EQ(preferences->conversionQuality(), AudioConverter::Quality::VbrV2);
}

// A last-used setter stores its value only while its switch is on, which is the default. Tab 2 is
// therefore taken, and tab 4, sent after the switch went off, is dropped and leaves 2 in place.
// The music folder follows the same pattern with /a and /b.
TEST_F(PreferencesTest, LastUsedSettersFollowTheirSwitch) {
    preferences->setLastUsedTab(2);
    EXPECT_EQ(preferences->startupTab(), 2);
    preferences->setStartupTabLastUsed(false);
    preferences->setLastUsedTab(4);
    EXPECT_EQ(preferences->startupTab(), 2);

    preferences->setLastUsedMusicTabDir(u"/a"_s);
    EXPECT_EQ(preferences->musicTabDir(), u"/a"_s);
    preferences->setMusicTabDirLastUsed(false);
    preferences->setLastUsedMusicTabDir(u"/b"_s);
    EXPECT_EQ(preferences->musicTabDir(), u"/a"_s);

    // Here the switch goes off before anything was stored, so the absent key proves that the call
    // wrote nothing at all.
    preferences->setDataTabDirLastUsed(false);
    preferences->setLastUsedDataTabDir(u"/c"_s);
    EXPECT_FALSE(store->hasStoredValue(u"dataTabDir"_s));
    preferences->setDataTabDirLastUsed(true);
    preferences->setLastUsedDataTabDir(u"/c"_s);
    EXPECT_EQ(preferences->dataTabDir(), u"/c"_s);
}

TEST_F(PreferencesTest, DeviceSettingsPassThroughAtOnceWhileDisconnected) {
    auto njb = std::make_shared<NJB>();
    // From here on a device setter has two targets, the store and this NJB. It is never connected,
    // so the values have to arrive without any queue or player being involved.
    preferences->setNJB(njb);
    ASSERT_FALSE(njb->isConnected());

    preferences->setTurbo(false);
    preferences->setCreateAlbumFiles(false);
    preferences->setUploadAlbumArt(true);
    preferences->setAlbumArtWidth(320);
    preferences->setAlbumArtHeight(240);

    EXPECT_FALSE(preferences->turbo());
    EXPECT_FALSE(njb->turbo());
    EXPECT_FALSE(preferences->createAlbumFiles());
    EXPECT_FALSE(njb->createAlbumFiles());
    EXPECT_TRUE(njb->uploadAlbumArt());
    EXPECT_EQ(preferences->albumArtWidth(), 320u);
    EXPECT_EQ(njb->albumArtWidth(), 320u);
    EXPECT_EQ(njb->albumArtHeight(), 240u);

    // Switched back on, so that a setter able to pass on only one of the two states would fail.
    preferences->setTurbo(true);
    EXPECT_TRUE(njb->turbo());
}

// Art larger than any player shows costs memory and time on every upload, and players drop it.
TEST_F(PreferencesTest, AlbumArtSizeStaysWithinWhatPlayersShow) {
    auto njb = std::make_shared<NJB>();
    preferences->setNJB(njb);
    // Sides are held between 16 and 1000, with rows on and next to both limits. The text
    // 4294967396 is 2^32 + 100: cut to 32 bits it would become a harmless looking 100, but it has
    // to read as 1000. In the same way -50 must rise to 16 and not wrap round to a huge unsigned
    // number. Text that is no number also ends at 16.
    const struct {
        QVariant stored;
        unsigned side;
    } cases[] = {{100000, 1000},  {1001, 1000}, {1000, 1000}, {16, 16},
                 {15, 16},        {0, 16},      {-50, 16},    {u"4294967396"_s, 1000},
                 {u"junk"_s, 16}, {250, 250}};
    for (const auto& c : cases) {
        // Written past the setters, as a hand-edited file would be, so the getters alone have to
        // apply the limits.
        store->setString(u"albumArtWidth"_s, c.stored.toString());
        store->setString(u"albumArtHeight"_s, c.stored.toString());
        EXPECT_EQ(preferences->albumArtWidth(), c.side) << c.stored.toString().toStdString();
        EXPECT_EQ(preferences->albumArtHeight(), c.side) << c.stored.toString().toStdString();
        // The setter takes an unsigned, so -50 and 4294967396 are left out here, while the text
        // junk converts to 0 and goes through as 0. Unlike the startup tab, the width is limited
        // before it is stored: setting 1001 puts 1000 in both the NJB and the store.
        if (const qint64 n = c.stored.toLongLong(); n >= 0 && n <= qint64(UINT32_MAX)) {
            preferences->setAlbumArtWidth(unsigned(n));
            EXPECT_EQ(njb->albumArtWidth(), c.side);
            EXPECT_EQ(store->integerForKey(u"albumArtWidth"_s), qint64(c.side));
        }
    }
}

TEST_F(PreferencesTest, RegisteringAgainNeverOverwritesStoredValues) {
    preferences->setFilenameFormat(u"%n %t"_s);
    preferences->setAlbumArtWidth(64);
    // A second object on a store that already holds values must leave them alone when it is
    // constructed. Both values differ from the defaults, so a reset would be seen.
    Preferences second(store.get());
    EXPECT_EQ(second.filenameFormat(), u"%n %t"_s);
    EXPECT_EQ(second.albumArtWidth(), 64u);
}

} // namespace
