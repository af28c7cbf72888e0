#include "views/MusicTab.h"

#include "device/NJB.h"
#include "device/PendingAlbums.h"
#include "device/UploadSource.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "model/FilesizeFormatter.h"
#include "model/NJBTransactionResult.h"
#include "model/Track.h"
#include "platform/Alert.h"
#include "platform/HomeFolder.h"
#include "platform/Log.h"
#include "platform/ScriptRunner.h"
#include "preferences/Preferences.h"
#include "tags/ID3Tagger.h"
#include "tools/ConversionJob.h"
#include "tools/ITunesBridge.h"
#include "tools/ITunesLibrary.h"
#include "tools/SongMatcher.h"
#include "views/ContextMenu.h"
#include "views/DrawerController.h"
#include "views/FileSystemBrowser.h"
#include "views/PlaylistsTab.h"
#include "views/SearchFieldDownKey.h"
#include "views/SyncPreviewDialog.h"
#include "views/TagEdit.h"
#include "views/TagResendOffer.h"

#include <QColumnView>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unordered_set>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// An untagged file has no track number or year; 0 is no such number.
QVariant numberOrNothing(quint32 number) {
    return number == 0 ? QVariant() : QVariant(number);
}

std::vector<MyNSArrayController::Column> trackColumns() {
    using C = MyNSArrayController;
    return {
        C::column<Track>(u"title"_s, MusicTab::tr("Title"), [](const Track& t) { return t.title(); }),
        C::column<Track>(u"artist"_s, MusicTab::tr("Artist"), [](const Track& t) { return t.artist(); }),
        C::column<Track>(u"album"_s, MusicTab::tr("Album"), [](const Track& t) { return t.album(); }),
        C::column<Track>(u"genre"_s, MusicTab::tr("Genre"), [](const Track& t) { return t.genre(); }),
        C::column<Track>(
            u"trackNumber"_s, MusicTab::tr("Track"),
            [](const Track& t) { return numberOrNothing(t.trackNumber()); },
            [](const Track& t) { return quint64{t.trackNumber()}; }),
        C::column<Track>(
            u"length"_s, MusicTab::tr("Length"), [](const Track& t) { return t.lengthString(); },
            [](const Track& t) { return quint64{t.length()}; }),
        C::column<Track>(
            u"year"_s, MusicTab::tr("Year"), [](const Track& t) { return numberOrNothing(t.year()); },
            [](const Track& t) { return quint64{t.year()}; }),
        C::column<Track>(
            u"filesize"_s, MusicTab::tr("Size"), [](const Track& t) { return t.filesizeString(); },
            [](const Track& t) { return quint64{t.filesize()}; }),
        C::column<Track>(u"codec"_s, MusicTab::tr("Type"), [](const Track& t) { return t.fileTypeString(); }),
        // The player's own figures, hidden unless asked for and the player keeps them.
        C::column<Track>(
            u"useCount"_s, MusicTab::tr("Plays"), [](const Track& t) { return t.useCount(); },
            [](const Track& t) { return quint64{t.useCount()}; }),
        C::column<Track>(
            u"rating"_s, MusicTab::tr("Rating"),
            [](const Track& t) { return numberOrNothing(quint32(std::max(t.rating(), 0))); },
            [](const Track& t) { return quint64(std::max(t.rating(), 0)); }),
    };
}

// Room for what each track column usually holds, in average characters (the captions may ask for more).
constexpr int trackColumnCharacters[] = {26, 18, 18, 12, 5, 6, 6, 8, 5, 5, 5};
// The columns before this one hold texts that may be cut short; those from it on hold short figures.
constexpr int firstFigureColumn = 4;
constexpr int sizeColumn = 7;

int trackColumnRoom(const QTableView* table, int column) {
    const QFontMetrics metrics = table->fontMetrics();
    // The widest size a track usually has, whole, with the cell's margins; digits are wider than the
    // average character.
    if (column == sizeColumn)
        return metrics.horizontalAdvance(FilesizeFormatter::filesizeString(888'800'000)) + 12;
    return trackColumnCharacters[column] * metrics.averageCharWidth();
}

void sizeTrackColumns(QTableView* table) {
    QHeaderView* header = table->horizontalHeader();
    for (int column = 0; column < int(std::size(trackColumnCharacters)) && column < header->count(); ++column)
        table->setColumnWidth(column,
                              std::max(trackColumnRoom(table, column), header->sectionSizeHint(column)));
}

// Keeps a track table's columns inside its width until the user sizes one: the columns give up room, down
// to their captions (the columns of figures to their figures), so that no column is cut at the table's
// edge, and take it back as the table grows.
class TrackColumnFit : public QObject {
public:
    explicit TrackColumnFit(QTableView* table) : QObject(table), m_table(table) {
        QHeaderView* header = table->horizontalHeader();
        for (int column = 0; column < header->count(); ++column)
            m_wanted.push_back(header->sectionSize(column));
        table->viewport()->installEventFilter(this);
        // The last column shown stretches with the table; sizing any other is the user's. Hiding or showing
        // a column sizes it from or to nothing, and Qt then sizes the column that stretched before: the
        // columns are fitted again once it has.
        connect(header, &QHeaderView::sectionResized, this,
                [this, header](int column, int oldSize, int newSize) {
                    if (m_fitting)
                        return;
                    if (oldSize == 0 || newSize == 0) {
                        m_settling = true;
                        QTimer::singleShot(0, this, [this] {
                            m_settling = false;
                            if (!m_userSized)
                                fit();
                        });
                    } else if (!m_settling && column != lastShown(header)) {
                        m_userSized = true;
                    }
                });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && !m_userSized && watched == m_table->viewport())
            fit();
        return false;
    }

private:
    static int lastShown(const QHeaderView* header) {
        for (int visual = header->count() - 1; visual >= 0; --visual)
            if (!header->isSectionHidden(header->logicalIndex(visual)))
                return header->logicalIndex(visual);
        return -1;
    }

    void fit() {
        QHeaderView* header = m_table->horizontalHeader();
        const int count = std::min(int(m_wanted.size()), header->count());
        std::vector<int> least(std::size_t(count), 0);
        int wanted = 0;
        int leastTotal = 0;
        for (int column = 0; column < count; ++column) {
            if (header->isSectionHidden(column))
                continue;
            // Down to the caption itself, without the room a sort indicator takes when it is shown; a column
            // of figures keeps room for them whole.
            const QString caption = header->model()->headerData(column, Qt::Horizontal).toString();
            const int size = m_wanted[std::size_t(column)];
            int floor = header->fontMetrics().horizontalAdvance(caption) + 16;
            if (column >= firstFigureColumn && column < int(std::size(trackColumnCharacters)))
                floor = std::max(floor, trackColumnRoom(m_table, column));
            least[std::size_t(column)] = std::min(size, floor);
            wanted += size;
            leastTotal += least[std::size_t(column)];
        }
        // Each column gives up the same share of what lies between its caption and the room it wants.
        const int room = m_table->viewport()->width();
        const double share =
            wanted > leastTotal
                ? std::clamp(double(room - leastTotal) / double(wanted - leastTotal), 0.0, 1.0)
                : 1.0;
        m_fitting = true;
        for (int column = 0; column < count; ++column) {
            if (header->isSectionHidden(column))
                continue;
            const int size = m_wanted[std::size_t(column)];
            const int floor = least[std::size_t(column)];
            m_table->setColumnWidth(column, floor + int((size - floor) * share));
        }
        m_fitting = false;
    }

    QTableView* m_table;
    std::vector<int> m_wanted;
    bool m_fitting = false;
    bool m_userSized = false;
    bool m_settling = false;
};

// A path component from the tags as a name in the folder, never a step to the folder itself or its parent,
// and without the one character besides "/" that a Linux name cannot hold.
QString safeComponent(QString component) {
    component.replace(QChar(u'\0'), MusicTab::dotReplacement);
    // Only a component that is exactly one or two dots is changed, and fill keeps its length, so
    // ".." becomes "__" while "..." stays.
    if (component == u"." || component == u"..")
        component.fill(MusicTab::dotReplacement);
    return component;
}

// The longest start of text whose file-system form has at most `bytes` bytes, cut between characters.
QString truncatedToBytes(const QString& text, int bytes) {
    // The limit counts encoded bytes, not QChars, since that is how the file system measures a
    // name. With UTF-8 names, "aéé" and a limit of 3 gives "aé": 1 byte, then 2 more, and the last
    // 2 would make 5.
    if (QFile::encodeName(text).size() <= bytes)
        return text;
    QString cut;
    int used = 0;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is taken as one step of two QChars; cutting between its halves would
        // leave half a character that cannot be encoded.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        const int size = int(QFile::encodeName(character).size());
        if (used + size > bytes)
            break;
        cut += character;
        used += size;
        i += length;
    }
    return cut;
}

} // namespace

MusicTab::MusicTab(QWidget* parent)
    : MyFileTab(parent)
    , m_iTunesArrayController(new MyNSArrayController(this))
    , m_iTunesSearchField(new QLineEdit)
    , m_iTunesItemCountField(new QLabel)
    , m_iTunesTable(new QTableView)
    , m_iTunesBox(new QGroupBox(tr("iTunes Library")))
    , m_scriptRunner(ScriptRunner::makeDefault())
    , m_drawerRefreshTimer(new QTimer(this)) {
    setObjectName(u"musicTab"_s);
    m_drawerRefreshTimer->setSingleShot(true);
    m_drawerRefreshTimer->setInterval(250);
    connect(m_drawerRefreshTimer, &QTimer::timeout, this, [this] {
        if (std::exchange(m_drawerStale, false) && isActive() && activeObject() == DeviceSide)
            showDrawerInfo();
    });
    setColumns(trackColumns());
    m_iTunesArrayController->setColumns(trackColumns());

    m_iTunesSearchField->setObjectName(u"iTunesSearchField"_s);
    m_iTunesSearchField->setPlaceholderText(tr("Search iTunes"));
    m_iTunesSearchField->setClearButtonEnabled(true);
    connect(m_iTunesSearchField, &QLineEdit::textChanged, this,
            [this] { searchiTunesTableAction(m_iTunesSearchField); });
    m_iTunesTable->setObjectName(u"iTunesTable"_s);
    setUpTable(m_iTunesTable, m_iTunesArrayController);
    SearchFieldDownKey::install(m_iTunesSearchField, m_iTunesTable);
    sizeTrackColumns(njbTable());
    sizeTrackColumns(m_iTunesTable);
    new TrackColumnFit(njbTable());
    new TrackColumnFit(m_iTunesTable);
    setUpPlayColumns();
    connect(m_iTunesArrayController->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(m_iTunesTable); });
    m_iTunesTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_iTunesTable, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { iTunesContextMenu(at); });
    connect(m_iTunesTable, &QAbstractItemView::doubleClicked, this, [this] { iTunesDoubleClick(); });
    m_iTunesItemCountField->setObjectName(u"iTunesItemCountField"_s);
    m_iTunesBox->setObjectName(u"iTunesBox"_s);
    m_iTunesBox->setMinimumWidth(280);
    auto* box = new QVBoxLayout(m_iTunesBox);
    box->addWidget(m_iTunesSearchField);
    box->addWidget(m_iTunesTable, 1);
    box->addWidget(m_iTunesItemCountField);
    splitter()->addWidget(m_iTunesBox);
    splitter()->setStretchFactor(2, 2);
    // The column browser asks for more room than the track table, which is the main thing here.
    splitter()->setSizes({600, 400, 400});
    m_iTunesBox->hide();
    dropTable()->setDragSource(this);
}

MusicTab::~MusicTab() {
    dropTable()->setDragSource(nullptr);
    for (QThread* loader : m_iTunesLoaders) {
        loader->disconnect(this);
        loader->wait();
        delete loader;
    }
    disconnect(m_iTunesArrayController->selectionModel(), nullptr, this, nullptr);
    disconnect(m_iTunesSearchField, nullptr, this, nullptr);
    disconnect(m_iTunesTable, nullptr, this, nullptr);
}

QString MusicTab::label() const {
    return tr("Music");
}

// Takes ownership and destroys the runner held before. A null runner is allowed: addTrackToiTunes
// then skips iTunes and only adds the row.
void MusicTab::setScriptRunner(std::unique_ptr<ScriptRunner> runner) {
    m_scriptRunner = std::move(runner);
}

// The base class goes first; setCorrectView then shows one of the two local views and, with the
// integration on, loads the iTunes library at once.
void MusicTab::awakeFromNib() {
    MyFileTab::awakeFromNib();
    setCorrectView();
}

QString MusicTab::browserPathFromPreferences() const {
    return preferences() ? preferences()->musicTabDir() : MyFileTab::browserPathFromPreferences();
}

void MusicTab::activate() {
    MyFileTab::activate();
    if (isConnected() && !m_trackListUpToDate) {
        loadTracks();
    } else if (activeObject() == LocalBrowser && browser() && browser()->selectedColumn() >= 0 &&
               !browser()->isDirectory()) {
        showLocalFile(browser()->path());
    }
}

void MusicTab::NJBConnected(const Notification& notification) {
    m_trackListUpToDate = false;
    MyFileTab::NJBConnected(notification);
}

void MusicTab::NJBDisconnected(const Notification& notification) {
    m_trackListUpToDate = false;
    MyFileTab::NJBDisconnected(notification);
    if (isActive() && activeObject() == DeviceSide && drawerController())
        drawerController()->disableWrite();
}

void MusicTab::NJBTrackListModified(const Notification& notification) {
    MyFileTab::NJBTrackListModified(notification);
    // A shown view keeps its list current through its own follow-up tasks.
    if (!isActive())
        m_trackListUpToDate = false;
}

void MusicTab::onConnectAndActive() {
    MyFileTab::onConnectAndActive();
    if (!m_trackListUpToDate)
        loadTracks();
}

void MusicTab::applicationTerminating(const Notification&) {
    if (preferences())
        preferences()->setLastUsedMusicTabDir(browserDirectory());
}

void MusicTab::loadTracks() {
    loadTrackList(u"Music"_s, tr("Downloading Track List"), /*keepShownIfFail=*/true, /*inBatches=*/true);
}

void MusicTab::copyFileFromNJB(const std::shared_ptr<MyItem>& item) {
    if (auto track = std::dynamic_pointer_cast<Track>(item))
        copyTrackFromNJBInto(track, downloadFolder());
}

void MusicTab::copyTrackFromNJBInto(const std::shared_ptr<Track>& track, const QString& folder) {
    if (!track || !isConnected())
        return;
    const QString path = downloadPath(*track, folder, preferences()->filenameFormat());
    // Folders that cannot be made are the download's failure to report, not this step's.
    QDir().mkpath(QFileInfo(path).absolutePath());
    track->setFullPath(path);
    copyTrackFromNJB(track);
}

QString MusicTab::downloadFolder() const {
    if (preferences() && preferences()->iTunesIntegration())
        return HomeFolder::expandTilde(preferences()->downloadDir());
    return browser() ? browser()->directory() : browserPathFromPreferences();
}

// With folder "/m", format "%a/%n %t", artist "Abba", title "Waterloo", track 3 and type "MP3",
// the result is "/m/Abba/03 Waterloo.mp3". The components before the last become folders, and
// copyFileFromNJB creates them.
QString MusicTab::downloadPath(const Track& track, const QString& folder, const QString& format) {
    QStringList components = filenameForTrack(track, format).split(u'/');
    // 255 bytes is the Linux limit for one name and applies to each folder level. The last
    // component is cut again below to a tighter limit.
    for (QString& component : components)
        component = truncatedToBytes(component, 255);
    // An empty name would make a hidden file of the extension alone.
    QString& name = components.last();
    if (name.isEmpty())
        name = QString(dotReplacement);
    const QString extension = u"."_s + track.fileTypeString().toLower();
    // The extension's bytes are subtracted before cutting, so a long title never costs the file
    // its extension. For ".mp3" the name keeps at most 240 - 4 = 236 bytes.
    name =
        truncatedToBytes(name, maximumFilenameBytes - int(QFile::encodeName(extension).size())) + extension;
    // Empty components between two "/" of the format add no folder level.
    return QDir::cleanPath(folder + u'/' + components.join(u'/'));
}

void MusicTab::copyTrackFromNJB(const std::shared_ptr<Track>& track) {
    if (!isConnected())
        return;
    const bool writeTags = preferences()->writeTagAfterCopy() && track->fileType() == MyItem::FileTypeMP3;
    // The tags are written on the worker right behind the download, so neither waits for the window; only
    // the iTunes step needs the main thread. The value says whether the file is there.
    using Downloaded = NJBQueueItem::Answer<bool>;
    auto work = [njb = theNJB(), track, writeTags] {
        Downloaded answer{njb->downloadTrack(track), false};
        answer.value = answer.result && answer.result->success();
        if (writeTags && answer.value)
            if (std::shared_ptr<NJBTransactionResult> failed = writeTagsAfterDownload(*track))
                answer.result = failed;
        return answer;
    };
    std::shared_ptr<NJBQueueItem> task;
    if (preferences()->iTunesIntegration())
        task = NJBQueueItem::handingOver(
            std::move(work),
            [this, track](bool downloaded) {
                if (downloaded)
                    addTrackToiTunes(track);
            },
            NJBQueueItem::HandOver::Always);
    else
        task = NJBQueueItem::call([work = std::move(work)]() mutable { return work().result; });
    task->setStatus(StatusCode::DownloadingTrack);
    addToQueue(task, {}, tr("Downloading track '%1'").arg(track->title()));
}

bool MusicTab::tagsLanded(const Track& wanted, const Track& written) {
    return written.title() == wanted.title() && written.artist() == wanted.artist() &&
           written.album() == wanted.album() && written.genre() == wanted.genre() &&
           written.trackNumber() == wanted.trackNumber() && written.year() == wanted.year();
}

QString MusicTab::tagWriteFailure(const QString& path) {
    const QFileInfo file(path);
    return !file.exists()       ? tr("the file is no longer there")
           : !file.isWritable() ? tr("the file is read-only")
                                : tr("the file holds other tags than were written");
}

std::shared_ptr<NJBTransactionResult> MusicTab::writeTagsAfterDownload(const Track& track) {
    const QString path = track.fullPath();
    // TagLib would write into whatever a name ending in .mp3 holds; what is no MP3 keeps what came.
    // The writer looks at the audio in the same open that writes, and leaves what is no MP3 as it is.
    if (!ID3Tagger::canWriteTags(path) || ID3Tagger::writeTags(track) == ID3Tagger::Written::NotMP3) {
        Log::write(u"Tags are not written into %1: not an MP3 file"_s.arg(path));
        return nullptr;
    }
    const std::shared_ptr<Track> written = ID3Tagger(path).readTrack();
    if (written && tagsLanded(track, *written))
        return nullptr;
    Log::write(u"Could not write the tags into %1"_s.arg(path));
    return NJBTransactionResult::initWithSuccess(
        false,
        tr("Downloaded, but the tags could not be written into '%1': %2").arg(path, tagWriteFailure(path)));
}

// Creates a track that knows only its path and type; the path must be set first because the type
// is derived from it. Tags and size are read later by uploadTrack on the worker, which keeps file
// access off the main thread.
void MusicTab::copyFileToNJB(const QString& path) {
    auto track = std::make_shared<Track>();
    track->setFullPath(path);
    track->fileTypeFromExtension();
    copyTrackToNJB(track);
}

void MusicTab::copyTrackToNJB(const std::shared_ptr<Track>& shown, UploadReport report) {
    if (!isConnected())
        return;
    // The upload fills in its own copy on the worker: the record given may be one a table shows (an iTunes
    // track), which the window reads meanwhile. What the player made of it is written back here once the
    // track is there.
    const std::shared_ptr<Track> track = shown->duplicate();
    std::shared_ptr<NJBQueueItem> task;
    // Set on the worker when the song turns out to be on the player already.
    auto skipped = std::make_shared<std::atomic<bool>>(false);
    if (needsConversion(track->fullPath())) {
        // Converted now, ahead of the queue, so that the bus need not wait for the encoder; a song the player
        // holds already is not converted at all.
        ConversionJob::HeldCheck held;
        if (preferences() && preferences()->skipSongsOnPlayer())
            held = [njb = theNJB()](const Track& song) {
                const std::shared_ptr<Track> found = heldCopy(njb, song, true);
                return found ? found->title() : QString();
            };
        const std::shared_ptr<ConversionJob> job = ConversionJob::start(
            track->fullPath(),
            preferences() ? preferences()->conversionQuality() : AudioConverter::defaultQuality,
            std::move(held));
        // Whatever lets the task's operation go (its end, a cancel, the queue dropped) stops the conversion.
        const std::shared_ptr<ConversionJob> stopper(job.get(), [job](ConversionJob*) { job->cancel(); });
        auto self = std::make_shared<std::weak_ptr<NJBQueueItem>>();
        task =
            NJBQueueItem::call([this, shown, track, stopper, self, skipped, albums = albumsOfCopy(), report] {
                auto result = uploadConverted(track, *stopper, self->lock(), *skipped, albums.get());
                if (report)
                    report(result.get(), skipped->load());
                return uploaded(std::move(result), shown, track, skipped->load());
            });
        *self = task;
        task->setStatus(StatusCode::ConvertingTrack);
    } else {
        task = NJBQueueItem::call([this, shown, track, skipped, albums = albumsOfCopy(), report] {
            auto result = uploadTrack(track, albums.get(), false, skipped.get());
            if (report)
                report(result.get(), skipped->load());
            return uploaded(std::move(result), shown, track, skipped->load());
        });
        task->setStatus(StatusCode::UploadingTrack);
    }
    addToQueue(task, {}, tr("Uploading track '%1'").arg(track->fullPath()));
}

NJBQueueItem::Value MusicTab::uploaded(std::shared_ptr<NJBTransactionResult> result,
                                       const std::shared_ptr<Track>& shown,
                                       const std::shared_ptr<Track>& sent, bool skipped) {
    NJBQueueItem::Value value{std::move(result), {}};
    if (skipped || (value.result && !value.result->success()))
        return value;
    // Only shows what the player holds now: the worker goes on to the next task without waiting for it.
    value.showsOnly = true;
    value.mainThreadStep = [this, shown, sent] {
        if (shown != sent) {
            if (shown->itemID() != sent->itemID())
                shown->setItemID(sent->itemID());
            if (shown->filename() != sent->filename())
                shown->setFilename(sent->filename());
            if (shown->filesize() != sent->filesize())
                shown->setFilesize(sent->filesize());
            if (shown->holdsImage() && !shown->image().isNull() && sent->image().isNull())
                shown->setImage(QImage());
            if (shown->itcFilePath() != sent->itcFilePath())
                shown->setItcFilePath(sent->itcFilePath());
        }
        addToArray(sent);
    };
    return value;
}

bool MusicTab::needsConversion(const QString& path) const {
    return needsConversionOfType(MyItem::fileTypeForPath(path));
}

bool MusicTab::needsConversionOfType(qint32 type) const {
    if (type != MyItem::FileTypeFLAC && type != MyItem::FileTypeOGG && type != MyItem::FileTypeMP4 &&
        type != MyItem::FileTypeAAC)
        return false;
    const std::shared_ptr<NJB> njb = theNJB();
    if (!njb)
        return false;
    // An MTP player that plays neither gets the file as it is, and its refusal says why.
    return !njb->isMTPDevice() ||
           (!njb->isSupportedFileType(type) && njb->isSupportedFileType(MyItem::FileTypeMP3));
}

std::shared_ptr<Track> MusicTab::heldCopy(const std::shared_ptr<NJB>& njb, const Track& song,
                                          bool converted) {
    return njb ? njb->heldSong(song, converted) : nullptr;
}

std::shared_ptr<NJBTransactionResult> MusicTab::alreadyOnPlayer(const QString& title,
                                                                std::atomic<bool>* skipped) {
    if (skipped)
        skipped->store(true);
    return std::make_shared<NJBTransactionResult>(true, tr("Already on the player: '%1'").arg(title));
}

std::shared_ptr<NJBTransactionResult> MusicTab::uploadConverted(const std::shared_ptr<Track>& track,
                                                                ConversionJob& job,
                                                                const std::shared_ptr<NJBQueueItem>& task,
                                                                std::atomic<bool>& skipped,
                                                                PendingAlbums* albums) {
    // A player pulled out, or let go at quit, ends the wait as a cancel does.
    const std::shared_ptr<NJB> njb = theNJB();
    if (!job.wait([&] { return (task && task->cancelled()) || (njb && !njb->isConnected()); })) {
        job.cancel();
        return std::make_shared<NJBTransactionResult>(
            false, task && task->cancelled() ? AudioConverter::cancelledText()
                                             : QCoreApplication::translate("NJB", "Not connected"));
    }
    if (const QString failed = job.error(); !failed.isNull())
        return std::make_shared<NJBTransactionResult>(false, failed);
    if (const QString held = job.alreadyOnPlayer(); !held.isNull())
        return alreadyOnPlayer(held, &skipped);
    // The source's tags, as read from it: an ID3v2.3 tag holds no text beyond the basic plane.
    if (const std::shared_ptr<Track> tags = job.tags();
        tags && (!preferences() || !preferences()->iTunesIntegration() || track->title().isEmpty()))
        track->setValuesToTrack(*tags);
    track->setFullPath(job.output());
    track->setFileType(MyItem::FileTypeMP3);
    if (task)
        task->setStatus(StatusCode::UploadingTrack);
    return uploadTrack(track, albums, true, &skipped);
}

std::shared_ptr<NJBTransactionResult> MusicTab::uploadTrack(const std::shared_ptr<Track>& track,
                                                            PendingAlbums* albums, bool converted,
                                                            std::atomic<bool>* skipped) {
    const QString path = track->fullPath();
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::make_shared<NJBTransactionResult>(false, tr("File no longer exists"));
    // Reading the tags of a named pipe would never end.
    if (const QString refused = UploadSource::refusal(path); !refused.isNull())
        return std::make_shared<NJBTransactionResult>(false, refused);
    // Whether the file holds MPEG audio, when the read of its tags has looked.
    std::optional<bool> mpegAudio;
    if (!converted && (!preferences()->iTunesIntegration() || track->title().isEmpty())) {
        bool audio = false;
        if (std::shared_ptr<Track> read = ID3Tagger(path).readTrack(audio)) {
            track->setValuesToTrack(*read);
            if (MyItem::fileTypeForPath(path) == MyItem::FileTypeMP3)
                mpegAudio = audio;
        }
    }
    track->setFilesize(quint64(status.st_size));
    // The device object sends whatever a name promises; a file it cannot read, or an MP3 name on something
    // else, would end as a broken track on the player or a failure that names neither.
    if (!QFileInfo(path).isReadable())
        return std::make_shared<NJBTransactionResult>(false, tr("The file cannot be read"));
    if (track->fileType() == MyItem::FileTypeMP3 && !(mpegAudio ? *mpegAudio : ID3Tagger::hasMP3Audio(path)))
        return std::make_shared<NJBTransactionResult>(false, tr("The file holds no MP3 audio"));
    // Looked for again right before the send: the same song may have been dropped twice.
    if (preferences() && preferences()->skipSongsOnPlayer())
        if (const std::shared_ptr<Track> held = heldCopy(theNJB(), *track, converted))
            return alreadyOnPlayer(held->title(), skipped);
    return albums ? theNJB()->uploadBatchTrack(track, *albums) : theNJB()->uploadTrack(track);
}

void MusicTab::deleteFromNJB(const std::shared_ptr<MyItem>& item) {
    if (auto track = std::dynamic_pointer_cast<Track>(item))
        deleteTrackFromNJB(track);
}

void MusicTab::deleteTrackFromNJB(const std::shared_ptr<Track>& track,
                                  std::function<void(const NJBTransactionResult*)> report) {
    auto task = NJBQueueItem::call([njb = theNJB(), track, report] {
        auto result = njb->deleteTrack(track);
        if (report)
            report(result.get());
        return result;
    });
    task->setStatus(StatusCode::DeletingTrack);
    auto remove =
        NJBQueueItem::onMainThread([this, item = std::shared_ptr<MyItem>(track)] { removeFromArray(item); });
    task->cancelItemIfFail(remove);
    addToQueue(task, {remove}, tr("Deleting track '%1'").arg(track->title()));
}

QString MusicTab::filenameForTrack(const Track& track) const {
    return filenameForTrack(track, preferences() ? preferences()->filenameFormat() : u"%a - %t"_s);
}

// Tag values pass through replaceBadFilenameChars, but the format's own characters are copied
// unchanged, so a "/" in the format makes a folder level. "%n %t" with track 7 and title "Home"
// gives "07 Home".
QString MusicTab::filenameForTrack(const Track& track, const QString& format) {
    auto cleaned = [](const QString& value) { return replaceBadFilenameChars(value); };
    QString result;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != u'%') {
            result += c;
            continue;
        }
        // A lone "%" at the end of the format has no code after it and is dropped.
        if (++i >= format.size())
            break;
        switch (format[i].unicode()) {
        case u'a':
            result += cleaned(track.artist());
            break;
        case u'A':
            result += cleaned(track.album());
            break;
        case u't':
            result += cleaned(track.title());
            break;
        case u'g':
            result += cleaned(track.genre());
            break;
        case u'n':
            // Pads to two digits so that names sort in track order: 7 gives "07", 12 stays "12",
            // and 0 gives "00".
            result += track.trackNumber() <= 9 ? u"0"_s + QString::number(track.trackNumber())
                                               : QString::number(track.trackNumber());
            break;
        case u'c':
            result += track.fileTypeString();
            break;
        case u'%':
            result += u'%';
            break;
        // An unknown code adds nothing, so both the "%" and its letter disappear from the name.
        default:
            break;
        }
    }
    // A component that came out as "." or ".." (a tag of dots, or the format's own) stays a name.
    QStringList components = result.split(u'/');
    // Checked on whole components after everything is joined, because harmless pieces can combine:
    // "%a." with an empty artist gives ".", which becomes "_".
    for (QString& component : components)
        component = safeComponent(component);
    return components.join(u'/');
}

void MusicTab::drawerWriteTag(const std::shared_ptr<Track>& track) {
    if (!track)
        return;
    if (m_objectToSaveTrack == SaveToLocalFile) {
        writeTagToFile(track);
        // What the file holds now is what the drawer shows, and a write that did not land is said.
        const std::shared_ptr<Track> written = ID3Tagger(track->fullPath()).readTrack();
        if (!written || !tagsLanded(*track, *written)) {
            AlertPresenter::run({tr("Write Tag"),
                                 tr("The tags could not be written into '%1': %2.")
                                     .arg(track->fullPath(), tagWriteFailure(track->fullPath())),
                                 {tr("OK")},
                                 Alert::Style::Warning});
        }
        if (DrawerController* drawer = drawerController(); drawer && written) {
            drawer->showTrack(written);
            if (!ID3Tagger::canWriteTags(track->fullPath()))
                drawer->disableWrite();
        }
    } else if (m_objectToSaveTrack == SaveToPlayerTrack) {
        if (std::shared_ptr<Track> old = selectedTrack())
            changePlayerTags({TagEdit{old, track}});
    } else {
        Log::write(u"Drawer write tag without njbTable/fileBrowser selected!"_s);
    }
}

void MusicTab::drawerWriteTags(const std::vector<TagEdit>& edits) {
    if (m_objectToSaveTrack != SaveToPlayerTrack) {
        if (!edits.empty())
            drawerWriteTag(edits.front().edited);
        return;
    }
    // Only records of the player's list are changed on the player.
    std::unordered_set<const MyItem*> listed;
    for (const auto& item : arrayController()->content())
        listed.insert(item.get());
    std::vector<TagEdit> changes;
    for (const TagEdit& edit : edits) {
        if (!edit.track || !edit.edited || !listed.count(edit.track.get()))
            continue;
        // Of several chosen tracks, those that already hold what was typed are left as they are.
        if (edits.size() == 1 || !tagsLanded(*edit.edited, *edit.track))
            changes.push_back(edit);
    }
    changePlayerTags(changes);
}

void MusicTab::changePlayerTags(const std::vector<TagEdit>& edits) {
    if (edits.empty() || !isConnected())
        return;
    const auto resend = [this](const std::vector<TagEdit>& refused) { resendWithTags(refused); };
    // A tag write on this connection has shown that the player keeps its files' tags: another would only
    // fail the same way.
    if (theNJB()->keepsFileTags()) {
        if (TagResendOffer::ask(edits.size()))
            resend(edits);
        return;
    }
    auto offer = std::make_shared<TagResendOffer>(edits.size(), resend);
    for (const TagEdit& edit : edits)
        changeTrackTag(edit, offer);
}

void MusicTab::changeTrackTag(const TagEdit& edit, const std::shared_ptr<TagResendOffer>& offer) {
    // The record is replaced whenever the player holds the new tags, also when the album step after them
    // failed and the row says so.
    struct Outcome {
        bool written = false;
        bool keptFileTags = false;
    };
    using Written = NJBQueueItem::Answer<Outcome>;
    auto task = NJBQueueItem::handingOver(
        [njb = theNJB(), track = edit.edited, old = edit.track] {
            Written answer{nullptr, {}};
            answer.result = njb->changeTrackTag(track, old, answer.value.written);
            answer.value.keptFileTags = !answer.value.written && njb->keepsFileTags();
            return answer;
        },
        [this, edit, offer](Outcome outcome) {
            if (outcome.written)
                replaceTrack(edit.track, edit.edited);
            if (offer)
                offer->writeEnded(edit, outcome.keptFileTags);
        },
        NJBQueueItem::HandOver::Always);
    task->setStatus(StatusCode::UpdatingTrackTag);
    addToQueue(task, {}, tr("Changing tag for track '%1'").arg(edit.track->title()));
}

void MusicTab::resendWithTags(const std::vector<TagEdit>& edits) {
    if (!isConnected())
        return;
    for (const TagEdit& edit : edits) {
        using Sent = NJBQueueItem::Answer<bool>;
        auto task = NJBQueueItem::handingOver(
            [njb = theNJB(), track = edit.edited, old = edit.track] {
                std::shared_ptr<NJBTransactionResult> result = njb->resendTrackWithTags(track, old);
                // The player holds the new copy also when the album step after it failed.
                const bool replaced = track->itemID() != old->itemID();
                return Sent{std::move(result), replaced};
            },
            [this, edit](bool replaced) {
                if (replaced)
                    replaceTrack(edit.track, edit.edited);
            },
            NJBQueueItem::HandOver::Always);
        task->setStatus(StatusCode::UpdatingTrackTag);
        addToQueue(task, {}, tr("Sending '%1' again with its new tags").arg(edit.track->title()));
    }
}

// Reached both from the drawer and as a follow-up to an MP3 download. A failure goes to the log
// only; nothing is returned to the caller.
void MusicTab::writeTagToFile(const std::shared_ptr<Track>& track) {
    // TagLib's MPEG writer is the only one there is; it would damage any other kind of file.
    if (!ID3Tagger::canWriteTags(track->fullPath())) {
        Log::write(u"Tags are not written into %1: not an MP3 file"_s.arg(track->fullPath()));
        return;
    }
    if (!ID3Tagger::writeTrack(*track))
        Log::write(u"Could not write the tags into %1"_s.arg(track->fullPath()));
}

void MusicTab::replaceTrack(const std::shared_ptr<Track>& old, const std::shared_ptr<Track>& replacement) {
    const ItemList selected = arrayController()->selectedObjects();
    const bool wasShown = std::find(selected.begin(), selected.end(), old) != selected.end();
    arrayController()->replaceObject(old, replacement);
    // The search may have let the new tags in or out, and a row replaced in place reports no selection
    // change: the count and the drawer are brought up to date here.
    showItemCounts();
    if (wasShown)
        refreshDrawerAfterRetag();
}

void MusicTab::refreshDrawerAfterRetag() {
    if (m_drawerRefreshTimer->isActive()) {
        m_drawerStale = true;
        return;
    }
    m_drawerRefreshTimer->start();
    if (isActive() && activeObject() == DeviceSide)
        showDrawerInfo();
}

// With several rows selected the first one stands for all. The result is null when nothing is
// selected or the item is not a Track, so callers must check it.
std::shared_ptr<Track> MusicTab::selectedTrack() const {
    const ItemList selected = arrayController()->selectedObjects();
    return selected.empty() ? nullptr : std::dynamic_pointer_cast<Track>(selected.front());
}

std::vector<std::shared_ptr<Track>> MusicTab::selectedTracks() const {
    std::vector<std::shared_ptr<Track>> tracks;
    for (const auto& item : arrayController()->selectedObjects())
        if (auto track = std::dynamic_pointer_cast<Track>(item))
            tracks.push_back(track);
    return tracks;
}

std::shared_ptr<Track> MusicTab::selectediTunesTrack() const {
    const ItemList selected = m_iTunesArrayController->selectedObjects();
    return selected.empty() ? nullptr : std::dynamic_pointer_cast<Track>(selected.front());
}

void MusicTab::showDrawerInfo() {
    DrawerController* drawer = drawerController();
    if (!drawer)
        return;
    if (activeObject() == DeviceSide && arrayController()->selectionModel()->hasSelection()) {
        drawer->showTracks(selectedTracks());
        if (!isWritable())
            drawer->disableWrite();
    } else if (std::shared_ptr<Track> iTunesTrack = selectediTunesTrack()) {
        drawer->showTrack(iTunesTrack);
        drawer->disableWrite();
    } else {
        drawer->clearAll();
        drawer->disableAll();
    }
}

void MusicTab::showLocalFile(const QString& path) {
    DrawerController* drawer = drawerController();
    if (!drawer)
        return;
    // A click on a directory disables the whole drawer, so it is enabled again first. Write access
    // is withdrawn last, for files whose tags cannot be written.
    drawer->enableAll();
    drawer->showTrack(ID3Tagger(path).readTrack());
    if (!ID3Tagger::canWriteTags(path))
        drawer->disableWrite();
}

void MusicTab::tableViewSelectionDidChange(QAbstractItemView* source) {
    // Outside the device side the base handler is skipped. Transfers and counts are refreshed
    // here, and the drawer follows only the iTunes table, so a change in the player's table does
    // not replace the local details on show.
    if (activeObject() != DeviceSide) {
        enableTransfers();
        showItemCounts();
        if (source == m_iTunesTable)
            showDrawerInfo();
        return;
    }
    MyFileTab::tableViewSelectionDidChange(source);
    // An emptied selection leaves the save target alone; only a real selection points it at the
    // player.
    if (arrayController()->selectionModel()->hasSelection())
        m_objectToSaveTrack = SaveToPlayerTrack;
}

// Focus on a widget that matches none of the cases, such as a field in the drawer, leaves the save
// target as it was. That lets the user pick a track or file, move into the drawer to edit, and
// still save to the item picked.
void MusicTab::onFirstResponderChange(QWidget* responder) {
    MyFileTab::onFirstResponderChange(responder);
    if (!responder)
        return;
    // The ancestor test is needed because focus can land on a child of the table instead of the
    // table itself.
    if (responder == njbTable() || njbTable()->isAncestorOf(responder))
        m_objectToSaveTrack = SaveToPlayerTrack;
    else if (browser() && browser()->isBrowserWidget(responder))
        m_objectToSaveTrack = SaveToLocalFile;
    else if (responder == njbSearchField() && drawerController())
        drawerController()->disableAll();
}

void MusicTab::fileSystemBrowserFileClick(const QString& path) {
    MyFileTab::fileSystemBrowserFileClick(path);
    // Set here as well as on focus changes, so the target is right even when the browser already
    // had the focus.
    m_objectToSaveTrack = SaveToLocalFile;
    showLocalFile(path);
}

void MusicTab::fileSystemBrowserDirectoryClick(const QString& path) {
    MyFileTab::fileSystemBrowserDirectoryClick(path);
    if (drawerController())
        drawerController()->disableAll();
}

// Exactly one of the two local views is shown. Each call with the integration on reads the library
// from disk again.
void MusicTab::setCorrectView() {
    const bool iTunes = preferences() && preferences()->iTunesIntegration();
    m_iTunesBox->setVisible(iTunes);
    fileBrowser()->setVisible(!iTunes);
    if (iTunes)
        loadiTunesLibrary();
}

void MusicTab::loadiTunesLibrary() {
    m_iTunesArrayController->removeAll();
    m_iTunesSyncSources.clear();
    showItemCounts();
    const QString folder = HomeFolder::expandTilde(preferences()->iTunesDirectory());
    const quint64 generation = ++m_iTunesLoadGeneration;
    // Handed over under a lock of its own: the signal's way between the threads is not one a race checker
    // can see.
    struct Result {
        std::mutex mutex;
        ITunesLibrary library;
    };
    auto result = std::make_shared<Result>();
    QThread* loader = QThread::create([folder, result] {
        ITunesLibrary library = ITunesLibrary::load(folder);
        const std::lock_guard lock(result->mutex);
        result->library = std::move(library);
    });
    m_iTunesLoaders.push_back(loader);
    // Delivered on the main thread, after the loader's last step.
    connect(loader, &QThread::finished, this, [this, loader, result, generation] {
        std::erase(m_iTunesLoaders, loader);
        loader->deleteLater();
        ITunesLibrary library;
        {
            const std::lock_guard lock(result->mutex);
            library = std::move(result->library);
        }
        if (generation == m_iTunesLoadGeneration)
            iTunesLibraryLoaded(library);
    });
    loader->start(QThread::LowPriority);
}

void MusicTab::iTunesLibraryLoaded(const ITunesLibrary& library) {
    if (!library.loaded()) {
        AlertPresenter::run({tr("iTunes Library"),
                             tr("Could not load the iTunes library: %1").arg(library.errorString()),
                             {tr("OK")},
                             Alert::Style::Warning});
        return;
    }
    ItemList content;
    content.reserve(library.tracks().size());
    for (const auto& track : library.tracks())
        content.push_back(track);
    m_iTunesArrayController->setContent(std::move(content));
    m_iTunesArrayController->rearrangeObjects();
    showItemCounts();
    noteiTunesSyncSources(library);
}

void MusicTab::searchiTunesTableAction(QLineEdit* sender) {
    m_iTunesArrayController->search(sender);
    // Counted after the search, because the total comes from the rows the filter leaves.
    showItemCounts();
}

void MusicTab::showItemCounts() {
    // The list changed, and with it perhaps the player whose figures it shows.
    showPlayColumns();
    if (preferences() && preferences()->iTunesIntegration())
        m_iTunesItemCountField->setText(
            itemCountText(int(m_iTunesArrayController->selectedObjects().size()),
                          int(m_iTunesArrayController->arrangedObjects().size())));
    MyFileTab::showItemCounts();
}

bool MusicTab::canCopyToNJB() const {
    if (!isWritable())
        return false;
    if (preferences() && preferences()->iTunesIntegration())
        return m_iTunesArrayController->selectionModel()->hasSelection();
    return MyFileTab::canCopyToNJB();
}

void MusicTab::copyToNJB() {
    if (!preferences() || !preferences()->iTunesIntegration()) {
        MyFileTab::copyToNJB();
        return;
    }
    // As a copy from the browser: held to the player's room before its first upload.
    std::vector<std::shared_ptr<Track>> chosen;
    QList<QByteArray> files;
    for (const auto& item : m_iTunesArrayController->selectedObjects())
        if (auto track = std::dynamic_pointer_cast<Track>(item)) {
            chosen.push_back(track);
            files.append(QFile::encodeName(track->fullPath()));
        }
    beginCopyCheck(files);
    beginCopyAlbums();
    for (const std::shared_ptr<Track>& track : chosen)
        copyTrackToNJB(track);
    endCopyCheck();
    endCopyAlbums();
}

// Runs on the main thread as a download's follow-up. The row is added to the table directly, so
// the track appears without reloading the library, even when there is no runner.
void MusicTab::addTrackToiTunes(const std::shared_ptr<Track>& track) {
    if (m_scriptRunner)
        ITunesBridge::addFileToITunes(*m_scriptRunner, track->fullPath());
    m_iTunesArrayController->addObject(track);
    showItemCounts();
}

namespace {

QByteArray trackIDs(const std::vector<std::shared_ptr<Track>>& tracks) {
    QByteArrayList ids;
    for (const std::shared_ptr<Track>& track : tracks)
        ids.append(QByteArray::number(track->itemID()));
    return ids.join(',');
}

} // namespace

QMimeData* MusicTab::mimeDataForDraggedRows() {
    m_draggedTracks.clear();
    for (const std::shared_ptr<MyItem>& item : arrayController()->selectedObjects())
        if (auto track = std::dynamic_pointer_cast<Track>(item))
            m_draggedTracks.push_back(std::move(track));
    if (m_draggedTracks.empty())
        return nullptr;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(playerItemsMimeType), trackIDs(m_draggedTracks));
    return mime;
}

bool MusicTab::dropPlayerItems(const QMimeData* mime, const QString& folder, bool perform) {
    // Only the drag this view started: the ids it carries name the tracks it holds.
    if (!mime || m_draggedTracks.empty() || !isConnected() ||
        mime->data(QString::fromLatin1(playerItemsMimeType)) != trackIDs(m_draggedTracks))
        return false;
    if (!perform)
        return true;
    const std::vector<std::shared_ptr<Track>> tracks = std::move(m_draggedTracks);
    m_draggedTracks.clear();
    for (const std::shared_ptr<Track>& track : tracks)
        copyTrackFromNJBInto(track, folder);
    return true;
}

void MusicTab::setPlaylistsTab(PlaylistsTab* playlists) {
    m_playlistsTab = playlists;
}

void MusicTab::addViewCommands(ContextMenu& menu) {
    if (!m_playlistsTab)
        return;
    // The playlists come from the playlists view; they are fetched now when it has not fetched them, and
    // offered from the next time the menu opens.
    m_playlistsTab->loadPlaylistsIfNeeded();
    QMenu* into = menu.addMenu(tr("Add to Playlist"));
    TrackList tracks;
    for (const std::shared_ptr<MyItem>& item : arrayController()->selectedObjects())
        if (auto track = std::dynamic_pointer_cast<Track>(item))
            tracks.push_back(std::move(track));
    const auto choices = m_playlistsTab->playlistChoices();
    into->setEnabled(isWritable() && !tracks.empty() && !choices.empty());
    for (const auto& [name, chosen] : choices)
        into->addAction(name, this, [playlists = m_playlistsTab, chosen, tracks] {
            if (playlists)
                playlists->addTracksToChosenPlaylist(tracks, chosen);
        });
}

void MusicTab::iTunesContextMenu(const QPoint& at) {
    if (!m_iTunesTable->indexAt(at).isValid())
        return;
    // The iTunes side is none of the two the delete works on.
    setActiveObject(OtherControl);
    auto* menu = new ContextMenu(this, contextMenuActions());
    menu->addShared(ContextMenuActions::CopyToNJB);
    menu->addSeparator();
    menu->addCommand(tr("Show in Drawer"), drawerController() && selectediTunesTrack(), [this] {
        if (DrawerController* drawer = drawerController()) {
            if (!drawer->isOpen())
                drawer->toggleDrawer();
            showDrawerInfo();
        }
    });
    menu->popup(m_iTunesTable->viewport()->mapToGlobal(at));
}

void MusicTab::iTunesDoubleClick() {
    setActiveObject(OtherControl);
    if (canCopyToNJB())
        copyToNJB();
}
