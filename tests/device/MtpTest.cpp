/*
 * Runs the NJB engine against a simulated MTP player on a virtual bus and compares its results,
 * caches and texts with what the player's store holds. A test fills a store, plugs it in and
 * connects, then sends engine calls through run() or startTask() so that they work off the main
 * thread, and finally reads the store under its lock. Trouble is arranged beforehand: a fault
 * added to the player strikes a chosen protocol operation, and the progress view cancels at a
 * chosen report. The bus trace shows which operations were sent, so an empty trace stands for an
 * answer from memory. Failed and cancelled calls are mostly followed by a normal one, which shows
 * that the session or the next connection still works.
 */
#include "DeviceFixture.h"
#include "device/PendingAlbums.h"
#include "model/Album.h"
#include "model/DataFile.h"
#include "model/Directory.h"
#include "model/Playlist.h"
#include "mtp/MtpCodes.h"
#include "mtp/MtpFaults.h"
#include "mtp/MtpPlayer.h"
#include "platform/Notifications.h"
#include "platform/TransferJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <map>
#include <ostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::MtpFault;
using testbed::StoreObject;

namespace {

constexpr std::uint16_t kGetObject = testbed::mtp::OC::GetObject;
constexpr std::uint16_t kSendObject = testbed::mtp::OC::SendObject;
constexpr std::uint16_t kGetObjectPropValue = testbed::mtp::OC::GetObjectPropValue;
constexpr std::uint16_t kFormatMp3 = testbed::mtp::OFC::MP3;
constexpr std::uint16_t kFormatOgg = testbed::mtp::OFC::OGG;
constexpr std::uint16_t kFormatJpeg = testbed::mtp::OFC::EXIF_JPEG;
constexpr std::uint16_t kFormatWma = testbed::mtp::OFC::WMA;

// A view that can act on a given progress report, as the user's cancel arrives in the middle of a transfer.
class CancellingView : public RecordingStatusView {
public:
    // Counts the positive reports and cancels on the one whose number equals cancelAt. With
    // cancelAt 3 the third positive report cancels and the fourth does not, because the count has
    // moved on. With cancelAt 0 nothing matches, since the count is at least 1 when it is
    // compared.
    void showTaskProgress(double percent) override {
        RecordingStatusView::showTaskProgress(percent);
        // Reports of 0 come from the engine's idle step, not from the transfer.
        if (percent > 0 && ++reports == cancelAt && njb)
            njb->cancelCurrentTransaction();
        // The callback gets the reports of 0 as well, so a test that counts transfer steps has to
        // filter them itself. It runs after the cancel request of the same report.
        if (onReport)
            onReport(percent);
    }
    // Runs inside the progress call, so it sees the engine in the middle of its work. Tests
    // capture their local variables by reference here and must clear or replace it before those go
    // out of scope.
    std::function<void(double)> onReport;
    // Keeps counting from one task to the next. A test that sets cancelAt first puts this back to
    // 0, or the number would not be relative to its own transfer.
    int reports = 0;
    // Counted from 1; 0 switches cancelling off.
    int cancelAt = 0;
    // Not owned. While it is null, reports are counted but cancel nothing.
    NJB* njb = nullptr;
};

class MtpTest : public DeviceTest {
protected:
    // The base class has to go first: status and njb are used straight afterwards.
    void SetUp() override {
        DeviceTest::SetUp();
        status->setView(&cancelling);
        cancelling.njb = njb.get();
    }

    // Plugging comes before connecting, since connect() needs a player on the bus. Afterwards the
    // tests reach the same objects through store.
    void connectTo(std::shared_ptr<testbed::Store> made) {
        plug(made);
        connect();
    }

    // An unchecked cast, valid only while the plugged player is of the MTP family. Between plug()
    // and connect() it already works, which lets a test put a fault in front of the connection's
    // own operations.
    testbed::MtpPlayer& mtp() { return static_cast<testbed::MtpPlayer&>(*player); }

    // Writes a real file of the given size and describes it with matching size and type. Title,
    // artist, album and item id stay unset, so a test can tell the defaults and the id that an
    // upload fills in. The length of 61 seconds turns up as 61000 milliseconds on the player.
    std::shared_ptr<Track> localTrack(const QString& name, qsizetype size,
                                      qint32 type = MyItem::FileTypeMP3) {
        auto track = std::make_shared<Track>();
        track->setFullPath(writeLocalFile(scratch.filePath(name), size));
        track->setFilesize(quint64(size));
        track->setFileType(type);
        track->setLength(61);
        return track;
    }

    // Puts a track straight into the store, behind the engine's back, so a list cached earlier
    // does not contain it. The Track returned carries just the id, size and album; the caller sets
    // the path before downloading.
    std::shared_ptr<Track> addStoreTrack(std::uint64_t size, const std::string& album = "Blue") {
        auto lock = store->lock();
        StoreObject object;
        object.kind = StoreObject::Kind::Track;
        // A store made without default folders has no Music folder; the track then goes to parent
        // 0, the root.
        object.parentId = store->rootFolder("Music") ? store->rootFolder("Music")->id : 0;
        object.name = "big.mp3";
        object.format = kFormatMp3;
        object.title = "Big";
        object.album = album;
        object.content = testbed::Content::synthetic(size, 7);
        const StoreObject& added = store->add(object);
        auto track = std::make_shared<Track>();
        track->setItemID(added.id);
        track->setFilesize(size);
        track->setAlbum(QString::fromStdString(album));
        return track;
    }

    // Counts the files at the top of the scratch folder. Hidden ones are included so that a
    // leftover under a dot name is noticed too; subfolders are neither counted nor entered.
    int localEntries() const {
        return int(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden).size());
    }

    // The status object is given this member's address, so one view serves the whole test and its
    // counters can be changed between tasks.
    CancellingView cancelling;
};

// Compares each listed track with its store object, then lists again to show that the second
// answer comes from the cache.
TEST_F(MtpTest, TrackListTranslatesEveryField) {
    auto made = makeStore(Family::Mtp, 12);
    {
        auto lock = made->lock();
        StoreObject odd;
        odd.kind = StoreObject::Kind::Track;
        odd.name = "odd.wma";
        odd.format = kFormatWma;
        odd.title = "Odd";
        // Just under one second: 999 / 1000 in whole numbers is 0, so the expected length is 0 and
        // not a rounded 1.
        odd.durationMs = 999;
        odd.year = 1999;
        odd.rating = 80;
        odd.content = testbed::Content::synthetic(1234, 3);
        made->add(odd);
    }
    connectTo(made);
    Log::Capture log;
    std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
    ASSERT_TRUE(list);
    const auto stored = objectsOfKind(*store, StoreObject::Kind::Track);
    // Equal sizes together with the lookup of each stored id below rule out both a missing and a
    // surplus track.
    ASSERT_EQ(list->size(), stored.size());
    for (const StoreObject* object : stored) {
        std::shared_ptr<Track> track = itemWithID(*list, object->id);
        ASSERT_TRUE(track);
        EXPECT_EQ(track->title(), QString::fromStdString(object->title));
        EXPECT_EQ(track->artist(), QString::fromStdString(object->artist));
        EXPECT_EQ(track->album(), QString::fromStdString(object->album));
        EXPECT_EQ(track->filename(), QString::fromStdString(object->name));
        // The player counts in milliseconds and the program in whole seconds; the fraction is cut
        // off, not rounded.
        EXPECT_EQ(track->length(), object->durationMs / 1000);
        EXPECT_EQ(track->filesize(), object->content.size());
        EXPECT_EQ(track->year(), object->year);
        // This store holds MP3 and WMA tracks only, so whatever is not WMA is expected to be MP3.
        EXPECT_EQ(track->fileType(),
                  object->format == kFormatWma ? MyItem::FileTypeWMA : MyItem::FileTypeMP3);
    }
    std::shared_ptr<Track> odd;
    for (const auto& candidate : *list) {
        if (candidate->title() == u"Odd"_s)
            odd = candidate;
    }
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->length(), 0u);
    EXPECT_EQ(odd->year(), 1999u);
    EXPECT_EQ(odd->rating(), 80);
    EXPECT_TRUE(log.contains(u"leaving [NJB tracks]"_s));
    EXPECT_TRUE(log.containsPrefix(u"getting tracklist took "_s));

    log.clear();
    // Cleared after the first listing, so that any operation found in the trace would belong to
    // the second call.
    testbed::VirtualBus::instance().clearTrace();
    std::shared_ptr<TrackList> again = run([this] { return njb->tracks(); });
    EXPECT_EQ(*again, *list);
    EXPECT_TRUE(log.contains(u"[NJB tracks] returning cachedTrackList"_s));
    EXPECT_TRUE(testbed::VirtualBus::instance().trace().empty());
}

// The main thread asks for the caches while the worker builds them: it gets nothing rather than half a list,
// and afterwards a copy of the finished one.
TEST_F(MtpTest, CachesAreHiddenWhileTheyAreBuilt) {
    // 40 tracks and 30 further files, enough for several progress reports in each of the two
    // listings.
    connectTo(makeStore(Family::Mtp, 40, 30));
    // The listing reports progress every tenth step, from the worker, while it builds the cache.
    int reports = 0;
    // Counts the reports at which the cache was still hidden. Comparing it with reports afterwards
    // demands a null answer at each of them, not just at one.
    int hidden = 0;
    cancelling.onReport = [&](double percent) {
        if (percent <= 0)
            return; // the engine's idle step after the task
        ++reports;
        // Asked from within the listing's own progress call, that is, while the list is partly
        // built. The comparison adds 1 for a null answer and 0 otherwise.
        hidden += njb->cachedTrackList() == nullptr;
    };
    std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
    ASSERT_TRUE(list);
    // 40 tracks with a report at every tenth step give at least four. The check also keeps the
    // equality below from passing as 0 == 0.
    EXPECT_GE(reports, 4);
    EXPECT_EQ(hidden, reports);
    // Both counters start again, since the second callback shares them.
    reports = hidden = 0;
    cancelling.onReport = [&](double percent) {
        if (percent <= 0)
            return;
        ++reports;
        hidden += njb->cachedDataFileList() == nullptr;
    };
    std::shared_ptr<Directory> root = run([this] { return njb->dataFiles(); });
    // The callback refers to this test's local counters, while the view lives on until the fixture
    // is gone; a later report must not reach them.
    cancelling.onReport = nullptr;
    ASSERT_TRUE(root);
    EXPECT_GE(reports, 4);
    EXPECT_EQ(hidden, reports);
    std::shared_ptr<TrackList> cached = njb->cachedTrackList();
    ASSERT_TRUE(cached);
    // The track cache is handed out as a different list with equal contents, so a caller can go
    // through it while the engine changes its own. The file tree, checked last, is the same object
    // and not a copy.
    EXPECT_NE(cached, list);
    EXPECT_EQ(*cached, *list);
    EXPECT_EQ(njb->cachedDataFileList(), root);
}

// Goes through the requests that have too little to work with: no album, no picture, no album
// name, and finally an album that the player does not hold.
TEST_F(MtpTest, AlbumArtRequestsWithoutAlbumOrPicture) {
    connectTo(makeStore(Family::Mtp));
    njb->setAlbumArtWidth(50);
    njb->setAlbumArtHeight(50);
    std::shared_ptr<NJBTransactionResult> noAlbum =
        run([this] { return njb->uploadAlbumArt(QImage(8, 8, QImage::Format_RGB32), nullptr); });
    EXPECT_FALSE(noAlbum->success());
    EXPECT_EQ(noAlbum->resultString(), u"Cannot upload album art for nil album"_s);
    auto album = std::make_shared<Album>();
    // An id that no object in the store is given. The requests before the last one must not get as
    // far as using it.
    album->setAlbumID(12345);
    testbed::VirtualBus::instance().clearTrace();
    // Without a picture there is nothing to send, which counts as success; the empty trace proves
    // that the player was not asked.
    EXPECT_TRUE(run([&] { return njb->uploadAlbumArt(QImage(), album); })->success());
    EXPECT_TRUE(testbed::VirtualBus::instance().trace().empty());
    // This track has no album text, so no album can be made to carry the picture and the request
    // is refused by name.
    auto blank = std::make_shared<Track>();
    EXPECT_EQ(run([&] { return njb->uploadAlbumArtForTrack(blank); })->resultString(),
              u"Cannot create album for blank album name"_s);
    // A picture for an album the player does not have fails with libmtp's text.
    std::shared_ptr<NJBTransactionResult> missing =
        run([&] { return njb->uploadAlbumArt(QImage(8, 8, QImage::Format_RGB32), album); });
    EXPECT_FALSE(missing->success());
    EXPECT_EQ(missing->resultString(), u"Could not send representative sample data"_s);
}

// Formats are set on the player in MTP codes, while the questions and the log use the program's
// own type numbers: the check for OGG is logged as type 3.
TEST_F(MtpTest, SupportedTypesAreCheckedInTheProgramsNumbering) {
    auto made = makeStore(Family::Mtp);
    // JPEG is on the list on purpose: it lets the test separate "the player cannot play this" from
    // "this is no music".
    made->mtp.playbackFormats = {kFormatMp3, kFormatWma, kFormatJpeg};
    connectTo(made);
    Log::Capture log;
    EXPECT_TRUE(njb->isSupportedFileType(MyItem::FileTypeMP3));
    EXPECT_TRUE(njb->isSupportedFileType(MyItem::FileTypeJPEG));
    // The two checks above log lines of the same kind; they are dropped so that the counts belong
    // to the OGG check alone.
    log.clear();
    EXPECT_FALSE(njb->isSupportedFileType(MyItem::FileTypeOGG));
    EXPECT_EQ(log.count(u"checking to see if we support type 3"_s), 1);
    // Other threads may log meanwhile (the connection's own tail): count only the check's lines.
    const std::vector<QString> lines = log.lines();
    // One line is expected for each supported type, so the check must have gone through the
    // complete list before it said no.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const QString& line) { return line.startsWith(u"supported type: "_s); }),
              std::ssize(njb->supportedFiletypes()));

    std::shared_ptr<Track> ogg = localTrack(u"a.ogg"_s, 1000, MyItem::FileTypeOGG);
    EXPECT_EQ(run([&] { return njb->uploadTrack(ogg); })->resultString(),
              u"Your player does not support this file type: please convert to a different type"_s);
    // The player takes JPEG, yet a track upload refuses it with a different text, because a
    // picture belongs in the data tab.
    std::shared_ptr<Track> jpeg = localTrack(u"a.jpg"_s, 1000, MyItem::FileTypeJPEG);
    EXPECT_EQ(run([&] { return njb->uploadTrack(jpeg); })->resultString(),
              u"You can't upload non-music files in the music tab - please use the data tab"_s);
    // Both refusals come before any data is sent; a refusal after the transfer would show up here.
    EXPECT_TRUE(operations(kSendObject).empty());
    auto empty = std::make_shared<Track>();
    EXPECT_EQ(run([&] { return njb->uploadTrack(empty); })->resultString(), u"Filename empty"_s);
}

// Follows one upload through the result, the cached list, the notification and the object that
// arrives on the player.
TEST_F(MtpTest, UploadSendsTheTagsAndTheRightFileType) {
    connectTo(makeStore(Family::Mtp, 1));
    // Reads the list first so that a cached one exists; the upload is then expected to append to
    // it, and cachedTrackList()->back() needs it.
    ASSERT_TRUE(run([this] { return njb->tracks(); }));
    std::shared_ptr<Track> track = localTrack(u"song.mp3"_s, 300000);
    // An empty genre and a year of 0 are passed on as they are. A missing title, artist or album,
    // in contrast, arrives as "Unknown title" and so on.
    track->setGenre(u""_s);
    track->setYear(0);
    track->setTrackNumber(9);
    track->setImage(QImage(10, 10, QImage::Format_RGB32));
    std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->uploadTrack(track); });
    ASSERT_TRUE(result->success()) << result->extendedErrorString().toStdString();
    EXPECT_TRUE(statesSpeedIfAny(result->resultString())) << result->resultString().toStdString();
    // The picture is released once the upload is over, even though it was set before the call.
    EXPECT_TRUE(track->image().isNull());
    // Compares pointers: the cache takes the uploaded Track object itself, which now carries its
    // new id.
    EXPECT_EQ(njb->cachedTrackList()->back(), track);
    EXPECT_EQ(count(Notifications::trackListModified), 1);
    EXPECT_TRUE(njb->njbErrorString().isNull());

    // Taken after the last engine call and held while object points into the store.
    auto lock = store->lock();
    const StoreObject* object = store->find(track->itemID());
    ASSERT_TRUE(object);
    EXPECT_EQ(object->format, kFormatMp3);
    EXPECT_EQ(object->title, "Unknown title");
    EXPECT_EQ(object->artist, "Unknown artist");
    EXPECT_EQ(object->album, "Unknown album");
    EXPECT_EQ(object->genre, "");
    EXPECT_EQ(object->year, 0u);
    EXPECT_EQ(object->trackNumber, 9u);
    // The 61 seconds set by localTrack, times 1000.
    EXPECT_EQ(object->durationMs, 61000u);
    EXPECT_EQ(object->name, "song.mp3");
    EXPECT_EQ(track->filename(), u"song.mp3"_s) << "the record names the file as the player holds it";
    EXPECT_EQ(object->parentId, store->rootFolder("Music")->id);
    EXPECT_EQ(contentOf(*object), readFile(track->fullPath()));
}

// Uploads two tracks of one album, deletes them one after the other and looks at the album object
// after each step. Then it shows the two cases in which no album is made: a track without album
// text, and album files switched off.
TEST_F(MtpTest, AlbumsKeptInStepWithUploadsAndDeletions) {
    connectTo(makeStore(Family::Mtp));
    njb->setUploadAlbumArt(true);
    njb->setAlbumArtWidth(100);
    njb->setAlbumArtHeight(100);
    std::shared_ptr<Track> first = localTrack(u"1.mp3"_s, 2000);
    first->setAlbum(u"Blue"_s);
    // Twice as wide as high, while the wanted size is square. The player must get exactly 100 by
    // 100, so the picture is fitted to the size and its proportions are not kept.
    QImage art(400, 200, QImage::Format_RGB32);
    art.fill(Qt::blue);
    first->setImage(art);
    std::shared_ptr<Track> second = localTrack(u"2.mp3"_s, 2000);
    // Differs from the first track's album only in case. Both must end in one album, which keeps
    // the spelling it was created with, "Blue".
    second->setAlbum(u"blue"_s);
    ASSERT_TRUE(run([&] { return njb->uploadTrack(first); })->success());
    ASSERT_TRUE(run([&] { return njb->uploadTrack(second); })->success());

    EXPECT_EQ(operations(0x9811).size(), 2u); // the album's references, at its creation and its update
    auto albums = objectsOfKind(*store, StoreObject::Kind::Album);
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums[0]->title, "Blue");
    // The references stand in upload order.
    EXPECT_EQ(albums[0]->references, (std::vector<std::uint32_t>{first->itemID(), second->itemID()}));
    ASSERT_TRUE(albums[0]->picture);
    EXPECT_EQ(albums[0]->picture->width, 100u);
    EXPECT_EQ(albums[0]->picture->height, 100u);
    EXPECT_EQ(albums[0]->picture->format, kFormatJpeg);
    // The picture is decoded as well, because the stated width and height could be right while the
    // data is not a JPEG of that size.
    const QByteArray jpeg = bytesOf(albums[0]->picture->content);
    EXPECT_EQ(QImage::fromData(jpeg, "JPEG").size(), QSize(100, 100));
    ASSERT_EQ(njb->albums()->size(), 1u);

    // Deleting one of two tracks sends the album with the other; deleting the last deletes the album.
    second->setAlbum(u"BLUE"_s);
    ASSERT_TRUE(run([&] { return njb->deleteTrack(first); })->success());
    // Fetched again after each change: the pointers from before belong to the store as it was.
    albums = objectsOfKind(*store, StoreObject::Kind::Album);
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums[0]->references, (std::vector<std::uint32_t>{second->itemID()}));
    Log::Capture log;
    ASSERT_TRUE(run([&] { return njb->deleteTrack(second); })->success());
    EXPECT_TRUE(objectsOfKind(*store, StoreObject::Kind::Album).empty());
    EXPECT_TRUE(njb->albums()->empty());
    EXPECT_TRUE(log.containsPrefix(u"deleting empty album with id "_s));

    // A track without album text makes no album calls, uploaded or deleted.
    constexpr std::uint32_t kSetObjectReferences = testbed::mtp::OC::SetObjectReferences;
    constexpr std::uint32_t kGetObjectReferences = testbed::mtp::OC::GetObjectReferences;
    std::shared_ptr<Track> loose = localTrack(u"loose.mp3"_s, 2000);
    // Has a picture but no album. Even with album art switched on, a picture alone must not create
    // an album.
    loose->setImage(art);
    // The uploads above have sent reference operations too; without clearing, the two checks for
    // none would fail.
    testbed::VirtualBus::instance().clearTrace();
    ASSERT_TRUE(run([&] { return njb->uploadTrack(loose); })->success());
    ASSERT_TRUE(run([&] { return njb->deleteTrack(loose); })->success());
    EXPECT_TRUE(operations(kSetObjectReferences).empty());
    EXPECT_TRUE(operations(kGetObjectReferences).empty());
    EXPECT_TRUE(objectsOfKind(*store, StoreObject::Kind::Album).empty());

    // Without album files nothing album-like is sent.
    njb->setCreateAlbumFiles(false);
    std::shared_ptr<Track> third = localTrack(u"3.mp3"_s, 2000);
    third->setAlbum(u"Green"_s);
    ASSERT_TRUE(run([&] { return njb->uploadTrack(third); })->success());
    EXPECT_TRUE(objectsOfKind(*store, StoreObject::Kind::Album).empty());
}

// Changes the tags of the first listed track and checks the cache, the store object and the album
// made for the new picture. A second change then names an original that the cache no longer holds.
TEST_F(MtpTest, TagChangeReplacesTheCachedTrackAndSendsArtWhenThereIsSome) {
    connectTo(makeStore(Family::Mtp, 3));
    njb->setUploadAlbumArt(true);
    njb->setAlbumArtWidth(64);
    njb->setAlbumArtHeight(64);
    std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
    ASSERT_TRUE(list && !list->empty());
    std::shared_ptr<Track> from = list->front();
    auto edited = Track::initWithTrack(*from);
    // The id is set separately after the copy. It ties the edited track to the object on the
    // player, which is looked up by the same id below.
    edited->setItemID(from->itemID());
    edited->setTitle(u"Edited \u00e9"_s);
    edited->setAlbum(u"Art Album"_s);
    edited->setYear(2005);
    edited->setTrackNumber(12);
    QImage art(64, 32, QImage::Format_RGB32);
    art.fill(Qt::green);
    edited->setImage(art);
    ASSERT_TRUE(run([&] { return njb->changeTrackTagTo(edited, from); })->success());
    // The edited track takes the place of the old one at the front, so the order of the list is
    // unchanged.
    EXPECT_EQ(njb->cachedTrackList()->front(), edited);
    {
        auto lock = store->lock();
        const StoreObject* object = store->find(from->itemID());
        // The two bytes c3 a9 are UTF-8 for U+00E9, the letter set above: the title has to survive
        // the way to the player and back into a byte string.
        EXPECT_EQ(object->title, "Edited \xc3\xa9");
        EXPECT_EQ(object->year, 2005u);
        EXPECT_EQ(object->trackNumber, 12u);
    }
    auto albums = objectsOfKind(*store, StoreObject::Kind::Album);
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_TRUE(albums[0]->picture);

    // A tag change whose original has left the cache still succeeds and leaves the cache alone.
    Log::Capture log;
    auto stray = Track::initWithTrack(*edited);
    stray->setItemID(edited->itemID());
    // from left the cache with the first change, when edited took its place. The change still goes
    // to the player, but there is no entry to replace, so edited stays at the front.
    ASSERT_TRUE(run([&] { return njb->changeTrackTagTo(stray, from); })->success());
    EXPECT_EQ(njb->cachedTrackList()->front(), edited);
    EXPECT_FALSE(log.lines().empty());
}

// Both the wanted name and the first alternative are taken. An underscore is added before the
// extension until a name is free: song.mp3 and song_.mp3 exist, so the download becomes
// song__.mp3, and the track's path is updated to say so.
TEST_F(MtpTest, DownloadNeverOverwritesAndKeepsTheBytes) {
    connectTo(makeStore(Family::Mtp));
    std::shared_ptr<Track> track = addStoreTrack(200000);
    QFile(writeLocalFile(scratch.filePath(u"song.mp3"_s), 10)).close();
    QFile(writeLocalFile(scratch.filePath(u"song_.mp3"_s), 10)).close();
    track->setFullPath(scratch.filePath(u"song.mp3"_s));
    std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->downloadTrack(track); });
    ASSERT_TRUE(result->success()) << result->extendedErrorString().toStdString();
    EXPECT_TRUE(statesSpeedIfAny(result->resultString())) << result->resultString().toStdString();
    EXPECT_EQ(track->fullPath(), scratch.filePath(u"song__.mp3"_s));
    auto lock = store->lock();
    EXPECT_EQ(readFile(track->fullPath()), contentOf(*store->find(track->itemID())));
    // The existing file still has its 10 bytes, so it was not replaced by the 200000 bytes of the
    // track.
    EXPECT_EQ(readFile(scratch.filePath(u"song.mp3"_s)).size(), 10);
    // The two files from before and the download; a fourth would be a partial file left behind.
    EXPECT_EQ(localEntries(), 3);
}

// The user's cancel can arrive at any progress call; libmtp can abandon a download cleanly only from the
// third and an upload from the second, so an earlier cancel waits for that call. Either way the task ends
// "Cancelled", nothing half-written is left, and the session goes on working.
struct CancelCase {
    // Used as the last part of the test's name, so it has to consist of letters, digits or
    // underscores.
    const char* name;
    bool upload;
    int progressCalls; // the calls a transfer of 1 MB makes
};

class MtpCancelTest : public MtpTest, public ::testing::WithParamInterface<CancelCase> {};

// For each progress call of the transfer, cancels there and then runs the same transfer again
// without a cancel. The second run shows that the session was left usable; its result is removed
// so that each round starts from the same state.
TEST_P(MtpCancelTest, CancelledAtEachProgressCall) {
    const CancelCase& c = GetParam();
    connectTo(makeStore(Family::Mtp));
    std::shared_ptr<Track> stored;
    // The upload branch looks at the cached list, which exists only after a listing. The download
    // branch needs an object on the player instead.
    if (c.upload)
        ASSERT_TRUE(run([this] { return njb->tracks(); }));
    else
        stored = addStoreTrack(1 << 20);
    for (int call = 1; call <= c.progressCalls; ++call) {
        // Each upload round writes a file of its own name, while the download rounds share one
        // stored track.
        std::shared_ptr<Track> track = c.upload ? localTrack(u"up%1.mp3"_s.arg(call), 1 << 20) : stored;
        // Captures track by reference and is run twice: first to be cancelled, then to complete
        // with the same Track object.
        auto transfer = [&] { return c.upload ? njb->uploadTrack(track) : njb->downloadTrack(track); };
        if (!c.upload)
            track->setFullPath(scratch.filePath(u"cancel.mp3"_s));
        cancelling.reports = 0;
        cancelling.cancelAt = call;
        std::shared_ptr<NJBTransactionResult> result = run(transfer);
        // A cancel counts as a success, because the user asked for it. The text alone tells it
        // from a finished transfer.
        EXPECT_TRUE(result->success()) << call;
        EXPECT_EQ(result->resultString(), u"Cancelled"_s) << call;
        if (c.upload) {
            // An id of 0 means that the track is not on the player; it must not keep the id of an
            // object that was removed again.
            EXPECT_EQ(track->itemID(), 0u) << call;
            EXPECT_TRUE(njb->cachedTrackList()->empty()) << call;
        } else {
            // No file at all may be there: the finished download of the round before was deleted
            // at the end of that round.
            EXPECT_EQ(localEntries(), 0) << call;
            EXPECT_TRUE(mtp().sessionOpen()) << call;
        }
        // Switched off before the repeat, which goes on counting in reports and could otherwise be
        // cancelled as well.
        cancelling.cancelAt = 0;
        if (!c.upload)
            track->setFullPath(scratch.filePath(u"check.mp3"_s));
        std::shared_ptr<NJBTransactionResult> again = run(transfer);
        ASSERT_TRUE(again->success()) << call << ": " << again->extendedErrorString().toStdString();
        if (c.upload) {
            // Exactly one track, the repeat's. A copy left by the cancelled upload would make it
            // two.
            EXPECT_EQ(objectsOfKind(*store, StoreObject::Kind::Track).size(), 1u) << call;
            // Empties the player and the cached list again, on which the next round's checks rely.
            ASSERT_TRUE(run([&] { return njb->deleteTrack(track); })->success());
        } else {
            EXPECT_EQ(readFile(track->fullPath()).size(), 1 << 20);
            QFile::remove(track->fullPath());
        }
    }
}

// A download makes five progress calls and an upload four, so the tests together cancel nine
// times. The lambda replaces the number in the test's name with the case name.
INSTANTIATE_TEST_SUITE_P(Transfers, MtpCancelTest,
                         ::testing::Values(CancelCase{"Download", false, 5}, CancelCase{"Upload", true, 4}),
                         [](const ::testing::TestParamInfo<CancelCase>& which) {
                             return std::string(which.param.name);
                         });

// Sent to the root, libmtp guesses a storage and pushes entries of its own before the cancelled one.
TEST_F(MtpTest, CancelledUploadIsRecognisedWhereverItStandsOnTheErrorStack) {
    auto made = makeStore(Family::Mtp, 0, 1);
    // Without default folders and with the root as target, the upload has no folder that could
    // tell it the storage.
    made->mtp.defaultFolders = false;
    connectTo(made);
    auto file = std::make_shared<DataFile>();
    file->setFullPath(writeLocalFile(scratch.filePath(u"root.bin"_s), 1 << 20));
    file->setSize(1 << 20);
    cancelling.reports = 0;
    // The third call lies after the second, so the cancel takes effect at once and does not have
    // to wait.
    cancelling.cancelAt = 3;
    std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->uploadFile(file, u"\\"_s); });
    EXPECT_TRUE(result->success());
    EXPECT_EQ(result->resultString(), u"Cancelled"_s);
    // The entries pushed during the cancelled upload are gone from the error stack; they must not
    // turn up in a later call's text.
    EXPECT_TRUE(njb->njbErrorString().isNull());
    cancelling.cancelAt = 0;
    ASSERT_TRUE(run([&] { return njb->uploadFile(file, u"\\"_s); })->success());
    // The file the store was made with plus the completed upload. The cancelled one has left no
    // object.
    EXPECT_EQ(objectsOfKind(*store, StoreObject::Kind::File).size(), 2u);
}

// Here the cancel comes from the main thread while another thread downloads, not from inside a
// progress call as in the other tests.
TEST_F(MtpTest, CancelOnABandwidthLimitedBus) {
    connectTo(makeStore(Family::Mtp));
    std::shared_ptr<Track> track = addStoreTrack(4 << 20);
    // Slows the transfer of 4 MiB down so that it is still running when the cancel is given; a
    // limit of 0 lifts it again.
    testbed::VirtualBus::instance().setBandwidthLimit(1 << 20);
    track->setFullPath(scratch.filePath(u"slow.mp3"_s));
    std::atomic<bool> done{false};
    std::shared_ptr<NJBTransactionResult> result;
    // Writes result before it sets done, and the main thread reads result only after seeing done
    // and joining.
    std::thread worker([&] {
        result = njb->downloadTrack(track);
        done = true;
    });
    // Waits for the sixth positive report, well past the calls at which a download cannot be
    // abandoned yet.
    serveUntil([&] { return cancelling.reports > 5; }, 20000);
    njb->cancelCurrentTransaction();
    // The main thread has to keep serving while the worker winds up. Joining at once could block
    // both, since the worker makes calls into the main thread.
    EXPECT_TRUE(serveUntil([&] { return done.load(); }, 20000));
    worker.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->resultString(), u"Cancelled"_s);
    EXPECT_EQ(localEntries(), 0);
    testbed::VirtualBus::instance().setBandwidthLimit(0);
    track->setFullPath(scratch.filePath(u"fast.mp3"_s));
    EXPECT_TRUE(run([&] { return njb->downloadTrack(track); })->success());
}

// While a download runs the journal names its partial file, so that a program killed in the middle finds it
// at the next start; the entry ends with the download, here a cancelled one.
TEST_F(MtpTest, ARunningDownloadIsJournalledUntilItEnds) {
    // Kept so that the last line can put it back for the tests that follow.
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    // Set before the connection and the download, so that the journal lies in the scratch folder
    // and the entries counted below are this test's own.
    qputenv("XDG_STATE_HOME", QFile::encodeName(scratch.filePath(u"state"_s)));
    connectTo(makeStore(Family::Mtp));
    std::shared_ptr<Track> track = addStoreTrack(4 << 20);
    testbed::VirtualBus::instance().setBandwidthLimit(1 << 20);
    track->setFullPath(scratch.filePath(u"slow.mp3"_s));
    std::shared_ptr<NJBTransactionResult> result;
    // The flag returned tells when the task has ended. The task writes to result by reference, so
    // the test must not leave before the flag is set.
    std::shared_ptr<std::atomic<bool>> done = startTask([&] { result = njb->downloadTrack(track); });
    serveUntil([&] { return cancelling.reports > 3; }, 20000);
    const QDir journal(TransferJournal::folder());
    const QStringList entries = journal.entryList(QDir::Files);
    // One running transfer makes one entry.
    ASSERT_EQ(entries.size(), 1);
    QFile entry(journal.filePath(entries.front()));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString partial = QJsonDocument::fromJson(entry.readAll()).object().value(u"partial"_s).toString();
    EXPECT_TRUE(TransferJournal::isPartialName(QFileInfo(partial).fileName())) << partial.toStdString();
    // The partial file lies in the folder the download is meant for, under a name that the journal
    // recognises as partial.
    EXPECT_EQ(QFileInfo(partial).absolutePath(), QFileInfo(scratch.path()).absoluteFilePath());
    EXPECT_TRUE(QFileInfo::exists(partial));
    // The partial file and the entry were both seen to exist before this, so their absence below
    // is the work of the cancelled download.
    njb->cancelCurrentTransaction();
    EXPECT_TRUE(serveUntil([&] { return done->load(); }, 20000));
    testbed::VirtualBus::instance().setBandwidthLimit(0);
    EXPECT_TRUE(journal.entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(partial));
    qputenv("XDG_STATE_HOME", oldState);
}

// An upload cut off in its data phase while the program is killed: the killed program's journal entry (the
// running one's, copied with the pid of a process that has ended) names the object the player kept. At the
// next connection the object is found by its id and removed only when the answer is yes and it is still the
// incomplete copy; an object that has since become another file is kept.
TEST_F(MtpTest, AnUploadCutOffByAKillIsFoundByIdAtTheNextConnection) {
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(scratch.filePath(u"state"_s)));
    // The child ends at once and so supplies a process id that did exist and is now over. It
    // leaves through _exit, which skips the exit handlers and buffered output copied from the
    // parent.
    const pid_t ended = ::fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        ::_exit(0);
    // Waiting also removes the ended child from the process table; until then its id would still
    // count as that of an existing process.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // What happens to the kept copy before or after the next connection: the user has it removed,
    // the user keeps it, or it has become another file in the meantime.
    enum class Then { Remove, Keep, Replaced };
    for (const Then then : {Then::Remove, Then::Keep, Then::Replaced}) {
        SCOPED_TRACE(int(then));
        std::shared_ptr<testbed::Store> made = makeStore(Family::Mtp);
        // The player then holds on to an object whose data stopped half-way; without this there
        // would be nothing to find.
        made->mtp.keepsUnfinishedObjects = true;
        connectTo(made);
        std::shared_ptr<Track> track = localTrack(u"x.mp3"_s, 4 << 20);
        MtpFault fault;
        fault.operation = kSendObject;
        fault.phase = MtpFault::Phase::Data;
        fault.action = MtpFault::Action::Unplug;
        // The cable goes after 3 MiB of 4 MiB, that is 3145728 of 4194304 bytes, so the copy is
        // clearly incomplete but not empty.
        fault.byteOffset = 3 << 20;
        mtp().faults().add(fault);
        // Leaves time to read the journal entry while the upload is still on its way to the point
        // where it is cut.
        testbed::VirtualBus::instance().setBandwidthLimit(2 << 20);
        std::shared_ptr<NJBTransactionResult> result;
        std::shared_ptr<std::atomic<bool>> done = startTask([&] { result = njb->uploadTrack(track); });
        const QDir journal(TransferJournal::folder());
        // Entries are made under another name and renamed: only a whole one is read.
        const QStringList entries{u"*.json"_s};
        // The wait includes the entry's appearance: the upload runs on another thread and may not
        // have written it yet.
        ASSERT_TRUE(serveUntil([&] { return journal.entryList(entries, QDir::Files).size() == 1; }, 20000));
        QFile running(journal.filePath(journal.entryList(entries, QDir::Files).front()));
        ASSERT_TRUE(running.open(QIODevice::ReadOnly));
        QJsonObject entry = QJsonDocument::fromJson(running.readAll()).object();
        // Only the process id is changed. Object id, name and size stay those of the real upload,
        // so the entry looks like one left by a program that has ended.
        entry[u"pid"_s] = qint64(ended);
        QFile killed(journal.filePath(u"killed.json"_s));
        ASSERT_TRUE(killed.open(QIODevice::WriteOnly));
        killed.write(QJsonDocument(entry).toJson());
        killed.close();
        // Lets the upload run into the unplugging; the store is inspected after that.
        ASSERT_TRUE(serveUntil([&] { return done->load(); }, 20000));
        testbed::VirtualBus::instance().setBandwidthLimit(0);
        EXPECT_FALSE(result->success());
        // This program saw its own upload fail, so its entry is gone. The copy made above remains,
        // as it would after a kill.
        EXPECT_EQ(journal.entryList(QDir::Files), QStringList{u"killed.json"_s});

        const StoreObject* left = objectNamed(*store, "x.mp3");
        ASSERT_TRUE(left);
        const std::uint32_t id = left->id;
        // The id was in the journal while the data was still being sent, so it is known even if
        // the program does not live to see the end.
        EXPECT_EQ(entry.value(u"object"_s).toInteger(), qint64(id));
        if (then == Then::Replaced) {
            auto lock = store->lock();
            // The object keeps its id and gets another name. The id alone would still match, so
            // this case shows that the name is compared too.
            store->find(id)->name = "x (mine).mp3";
        }
        // The same store is plugged in once more, which stands for the user connecting the player
        // again.
        plug(store);
        connect();
        const std::vector<NJB::InterruptedUpload> found = run([&] { return njb->interruptedUploads(); });
        if (then == Then::Replaced) {
            EXPECT_TRUE(found.empty());
            EXPECT_TRUE(objectNamed(*store, "x (mine).mp3"));
        } else {
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].objectID, id);
            EXPECT_EQ(found[0].name, u"x.mp3"_s);
            EXPECT_EQ(found[0].size, quint64(4 << 20));
            // held is what the player really has of the file and size what was meant to be sent; a
            // held equal to size would be a complete copy.
            EXPECT_LT(found[0].held, found[0].size);
            if (then == Then::Remove) {
                EXPECT_TRUE(run([&] { return njb->removeInterruptedUpload(found[0]); })->success());
                EXPECT_FALSE(objectNamed(*store, "x.mp3"));
            } else {
                // A static call made without run(): keeping the copy needs no connection and only
                // settles the question.
                NJB::keepInterruptedUpload(found[0]);
                EXPECT_TRUE(objectNamed(*store, "x.mp3"));
            }
        }
        // In all three cases the entry is used up, so the same copy is not asked about a second
        // time.
        EXPECT_TRUE(journal.entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(run([&] { return njb->interruptedUploads(); }).empty());
        // The next round plugs in a store of its own and needs the bus free.
        unplug();
    }
    qputenv("XDG_STATE_HOME", oldState);
}

// The disconnect at quit runs on the main thread while the worker is in the middle of a transfer: it asks the
// transfer to stop, serves the worker's calls into the main thread meanwhile, and only then lets go of the
// player.
TEST_F(MtpTest, QuitDisconnectWaitsForTheTransferInProgress) {
    connectTo(makeStore(Family::Mtp));
    std::shared_ptr<Track> track = addStoreTrack(4 << 20);
    testbed::VirtualBus::instance().setBandwidthLimit(1 << 20);
    // The slow bus and the wait for four reports put the disconnect in the middle of the transfer.
    track->setFullPath(scratch.filePath(u"quit.mp3"_s));
    std::shared_ptr<NJBTransactionResult> result;
    std::shared_ptr<std::atomic<bool>> done = startTask([&] { result = njb->downloadTrack(track); });
    serveUntil([&] { return cancelling.reports > 3; }, 20000);
    // If the download were already over, the disconnect would have nothing to wait for and the
    // test would prove nothing.
    ASSERT_FALSE(done->load());
    // Called directly and not through run(), because the program quits on its main thread.
    njb->disconnect();
    // The state has changed and the notification has been sent by the time disconnect() returns.
    EXPECT_FALSE(njb->isConnected());
    EXPECT_EQ(count(Notifications::disconnected), 1);
    EXPECT_TRUE(serveUntil([&] { return done->load(); }, 20000));
    EXPECT_EQ(result->resultString(), u"Cancelled"_s);
    EXPECT_EQ(localEntries(), 0);
    testbed::VirtualBus::instance().setBandwidthLimit(0);
    // The player is still plugged in; a new connection shows that it was let go of properly.
    connect();
}

struct UnplugCase {
    // Names the test and also selects the branch in the test body, so a new case needs a branch
    // there or falls into the download one.
    const char* name;
    std::uint16_t operation;
    MtpFault::Phase phase;
    // Which occurrence of the operation the fault strikes, counted from 1.
    int occurrence;
};
// GoogleTest calls this to show the parameter; without it a failure would print the struct's raw
// bytes. It has to stand in the same namespace as the struct to be found.
void PrintTo(const UnplugCase& c, std::ostream* os) {
    *os << c.name;
}

class MtpUnplugTest : public MtpTest, public ::testing::WithParamInterface<UnplugCase> {};

// A player pulled out in the middle of an operation: the operation fails saying so, nothing half-made is
// kept or cached, the connection is dropped as a disconnect drops it, and Connect works again.
TEST_P(MtpUnplugTest, OperationFailsAsADisconnectionAndTheNextConnectWorks) {
    auto made = makeStore(Family::Mtp, 30);
    made->mtp.getObjectPropList = false; // the listing then asks the player property by property
    connectTo(made);
    std::shared_ptr<Track> remote = addStoreTrack(1 << 20);
    // Counted with the track just added: 30 + 1 = 31. The same number must be on the player after
    // the cut and in the list after the next connection.
    const std::size_t tracksBefore = objectsOfKind(*store, StoreObject::Kind::Track).size();
    MtpFault fault;
    fault.operation = GetParam().operation;
    fault.occurrence = GetParam().occurrence;
    fault.phase = GetParam().phase;
    fault.action = MtpFault::Action::Unplug;
    // For the two transfers the cable goes after 100000 of 1048576 bytes.
    fault.byteOffset = 100000;
    mtp().faults().add(fault);
    const std::string which = GetParam().name;
    if (which == "listing") {
        // A listing that breaks off gives no list at all; a shortened one could be taken for the
        // player's full contents.
        EXPECT_FALSE(run([this] { return njb->tracks(); }));
    } else if (which == "upload") {
        std::shared_ptr<Track> track = localTrack(u"u.mp3"_s, 1 << 20);
        std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->uploadTrack(track); });
        EXPECT_FALSE(result->success());
        EXPECT_EQ(result->resultString(), u"The player was disconnected"_s);
        EXPECT_FALSE(result->extendedErrorString().isEmpty());
        // The track must not look as if it were on the player, whichever step the upload had
        // reached.
        EXPECT_EQ(track->itemID(), 0u);
    } else {
        remote->setFullPath(scratch.filePath(u"d.mp3"_s));
        std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->downloadTrack(remote); });
        EXPECT_FALSE(result->success());
        EXPECT_EQ(result->resultString(), u"The player was disconnected"_s);
        EXPECT_FALSE(result->extendedErrorString().isEmpty());
        // The partial download is deleted although the connection it came through is gone.
        EXPECT_EQ(localEntries(), 0);
    }
    EXPECT_FALSE(njb->isConnected());
    EXPECT_EQ(njb->status(), 1);
    EXPECT_EQ(count(Notifications::disconnected), 1);
    // The cache belongs to the lost connection and goes with it.
    EXPECT_FALSE(njb->cachedTrackList());
    EXPECT_EQ(objectsOfKind(*store, StoreObject::Kind::Track).size(), tracksBefore);
    // The fault has done its work with the first connection; the same store is plugged in again
    // and behaves normally.
    plug(store);
    connect();
    std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), tracksBefore);
    // A title lost in the broken listing would show up here as an empty one.
    for (const std::shared_ptr<Track>& track : *list)
        EXPECT_FALSE(track->title().isEmpty()) << track->itemID();
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, MtpUnplugTest,
    ::testing::Values(UnplugCase{"listing", kGetObjectPropValue, MtpFault::Phase::Command, 40},
                      UnplugCase{"upload", kSendObject, MtpFault::Phase::Data, 1},
                      UnplugCase{"download", kGetObject, MtpFault::Phase::Data, 1}),
    [](const ::testing::TestParamInfo<UnplugCase>& which) { return std::string(which.param.name); });

// A player with an internal storage and a nearly full card: the disk figures are the two storages' sums with
// each one's listed, and an upload is checked against the room of the storage it goes to, not of the first
// or the largest.
TEST_F(MtpTest, TwoStoragesCountTogetherAndAnUploadNeedsRoomOnItsOwn) {
    auto made = makeStore(Family::Mtp);
    // The ull suffix matters: 8 << 30 does not fit in an int.
    made->storages.front().capacity = 8ull << 30;
    testbed::Storage card;
    card.id = 0x00020001;
    card.description = "SD card";
    card.capacity = 1ull << 30;
    // Sets the room left on the card directly: 10000 bytes, whatever it holds. The two upload
    // sizes below lie on either side of it.
    card.freeOverride = 10000;
    made->storages.push_back(card);
    {
        auto lock = made->lock();
        StoreObject folder;
        folder.kind = StoreObject::Kind::Folder;
        folder.storageId = card.id;
        folder.name = "Docs";
        folder.format = 0x3001;
        made->add(folder);
    }
    connectTo(made);
    // Fetches the figures afresh; the getters below then read what this call stored.
    run([this] { njb->updateDiskSpace(); });
    // Takes the card's 10000 bytes off the sum. Comparing the rest with the first storage's own
    // figure below shows that the sum is made of just these two.
    const quint64 internalFree = njb->freeDiskSpace() - 10000;
    EXPECT_EQ(njb->totalDiskSpace(), (8ull << 30) + (1ull << 30));
    const std::vector<NJB::StorageSpace> spaces = njb->storageSpaces();
    ASSERT_EQ(spaces.size(), 2u);
    EXPECT_EQ(spaces[0].name, u"Internal storage"_s);
    EXPECT_EQ(spaces[0].total, 8ull << 30);
    EXPECT_EQ(spaces[0].free, internalFree);
    EXPECT_EQ(spaces[1].name, u"SD card"_s);
    EXPECT_EQ(spaces[1].total, 1ull << 30);
    EXPECT_EQ(spaces[1].free, 10000u);

    // The uploads name their targets by path, so the folders are read first.
    ASSERT_TRUE(run([this] { return njb->dataFiles(); }));
    // Uploads a new file of the given size into a folder whose path begins with the storage's
    // name.
    const auto upload = [&](const QString& name, qsizetype size, const QString& folder) {
        auto file = std::make_shared<DataFile>();
        file->setFullPath(writeLocalFile(scratch.filePath(name), size));
        file->setFilename(name);
        file->setSize(quint64(size));
        file->fileTypeFromExtension();
        return run([&] { return njb->uploadFile(file, folder); });
    };
    // 20000 bytes do not fit the card's 10000. The internal storage has gigabytes free, so a check
    // against the sum or the largest storage would let this pass.
    std::shared_ptr<NJBTransactionResult> refused = upload(u"big.txt"_s, 20000, u"\\SD card\\Docs\\"_s);
    EXPECT_FALSE(refused->success());
    EXPECT_TRUE(refused->resultString().startsWith(u"The player is full"_s))
        << refused->resultString().toStdString();
    // Refused before anything was sent, so not even an empty object was made.
    EXPECT_FALSE(objectNamed(*store, "big.txt"));
    // The same file fits the internal storage, and a small one the card.
    EXPECT_TRUE(upload(u"big.txt"_s, 20000, u"\\Internal storage\\"_s)->success());
    EXPECT_TRUE(upload(u"small.txt"_s, 2000, u"\\SD card\\Docs\\"_s)->success());
    const StoreObject* small = objectNamed(*store, "small.txt");
    ASSERT_TRUE(small);
    // The object lies on the card itself; a fitting size alone would not show where it went.
    EXPECT_EQ(small->storageId, card.id);
}

// libmtp answers no file list for a player without files; its folders are still the tree, and cached.
TEST_F(MtpTest, APlayerWithoutFilesListsItsFolders) {
    connectTo(makeStore(Family::Mtp, 0, 0));
    std::shared_ptr<Directory> root = run([this] { return njb->dataFiles(); });
    ASSERT_TRUE(root);
    // asFolder gives null for an item that is no folder, so this checks at once that the entry
    // exists and what it is.
    EXPECT_TRUE(Directory::asFolder(root->itemWithPath(QStringList{u"Music"_s})));
    // The listing counts as complete and is cached even though it contains no file.
    EXPECT_EQ(njb->cachedDataFileList(), root);
}

// Takes one tree through upload, download, folder creation and deletion, and checks after each
// step that the tree in memory agrees with the store.
TEST_F(MtpTest, DataFilesFoldersUploadsAndDeletes) {
    connectTo(makeStore(Family::Mtp, 2, 4));
    std::shared_ptr<Directory> root = run([this] { return njb->dataFiles(); });
    ASSERT_TRUE(root);
    // The same object comes back, so the second call did not build a new tree.
    EXPECT_EQ(run([this] { return njb->dataFiles(); }), root);
    ASSERT_TRUE(Directory::asFolder(root->itemWithPath(QStringList{u"Music"_s})));

    auto file = std::make_shared<DataFile>();
    file->setFullPath(writeLocalFile(scratch.filePath(u"notes.txt"_s), 3000));
    file->setFilename(u"notes.txt"_s);
    file->setSize(3000);
    file->fileTypeFromExtension();
    // Neither New nor Sub exists yet; the upload creates the folders on its way, outermost first.
    std::shared_ptr<NJBTransactionResult> up = run([&] { return njb->uploadFile(file, u"\\New\\Sub\\"_s); });
    ASSERT_TRUE(up->success()) << up->extendedErrorString().toStdString();
    // Looked up in the root obtained before the upload: the tree is changed in place, so a holder
    // of the old pointer sees the new folders.
    std::shared_ptr<Directory> fresh = Directory::asFolder(root->itemWithPath(QStringList{u"New"_s}));
    std::shared_ptr<Directory> sub = Directory::asFolder(root->itemWithPath(QStringList{u"New"_s, u"Sub"_s}));
    ASSERT_TRUE(fresh && sub);
    EXPECT_EQ(sub->itemWithDescription(u"notes.txt"_s), file);
    {
        auto lock = store->lock();
        const StoreObject* remoteFile = store->find(file->itemID());
        ASSERT_TRUE(remoteFile);
        // Follows the chain upwards: the file lies in Sub, Sub lies in New, and New lies at the
        // root, whose id is 0.
        EXPECT_EQ(remoteFile->parentId, sub->itemID());
        EXPECT_EQ(store->find(sub->itemID())->parentId, fresh->itemID());
        EXPECT_EQ(store->find(fresh->itemID())->parentId, 0u);
        EXPECT_EQ(contentOf(*remoteFile), readFile(file->fullPath()));
    }

    auto back = std::make_shared<DataFile>();
    back->setItemID(file->itemID());
    back->setSize(3000);
    // The path is that of the local original, which is still there, so the download has to move
    // aside to notes_.txt.
    back->setFullPath(scratch.filePath(u"notes.txt"_s));
    ASSERT_TRUE(run([&] { return njb->downloadFile(back); })->success());
    EXPECT_EQ(back->fullPath(), scratch.filePath(u"notes_.txt"_s));
    EXPECT_EQ(readFile(back->fullPath()), readFile(file->fullPath()));

    auto folder = std::make_shared<Directory>(u"Made"_s);
    ASSERT_TRUE(run([&] { return njb->createFolder(folder, u"\\New\\"_s); })->success());
    EXPECT_EQ(fresh->itemWithDescription(u"Made"_s), folder);

    Log::Capture log;
    // Without the parent folder the object is deleted from the player, but the tree is not
    // touched: sub still lists the file.
    ASSERT_TRUE(run([&] { return njb->deleteFile(file, nullptr); })->success());
    EXPECT_TRUE(log.containsPrefix(u"Cache not being updated since parentDir nil when deleting file"_s));
    // The object is already gone, so the player refuses. The parent given this time makes no
    // difference, and the failure carries both the program's text and the details.
    std::shared_ptr<NJBTransactionResult> gone = run([&] { return njb->deleteFile(file, sub); });
    EXPECT_FALSE(gone->success());
    EXPECT_EQ(gone->resultString(), u"error deleting file"_s);
    EXPECT_FALSE(gone->extendedErrorString().isEmpty());
}

// Two storages with a same-named root folder keep their trees apart, each under an entry named as the player
// names the storage: each folder holds its own files, an upload lands on the storage and in the folder
// chosen, and a walk of the tree reaches every file.
TEST_F(MtpTest, SeveralStoragesKeepTheirTreesApart) {
    auto made = makeStore(Family::Mtp);
    testbed::Storage card;
    card.id = 0x00020001;
    card.description = "SD card";
    card.capacity = 1ull << 30;
    made->storages.push_back(card);
    const std::uint32_t internalID = made->storages.front().id;
    // From storage id to the id of the Docs folder on that storage; the two folders are told apart
    // by it later.
    std::map<std::uint32_t, std::uint32_t> docs;
    {
        auto lock = made->lock();
        for (const auto& [storage, name] :
             {std::pair{internalID, "internal.txt"}, std::pair{card.id, "card.txt"}}) {
            StoreObject folder;
            folder.kind = StoreObject::Kind::Folder;
            folder.storageId = storage;
            folder.name = "Docs";
            folder.format = 0x3001;
            // The folder is added before its file because the file needs the folder's id as its
            // parent.
            docs[storage] = made->add(folder).id;
            StoreObject file;
            file.storageId = storage;
            file.parentId = docs[storage];
            file.name = name;
            file.format = 0x3004;
            // The storage id serves as the seed, so the two files have the same size but different
            // bytes. Fetching the wrong one would be noticed.
            file.content = testbed::Content::synthetic(500, storage);
            made->add(file);
        }
    }
    connectTo(made);
    std::shared_ptr<Directory> root = run([this] { return njb->dataFiles(); });
    ASSERT_TRUE(root);
    // With two storages the root holds the storages themselves; folders and files must not appear
    // beside them.
    EXPECT_FALSE(root->itemWithPath({u"Docs"_s}));
    EXPECT_FALSE(root->itemWithPath({u"internal.txt"_s}));
    const QString internalName = QString::fromStdString(made->storages.front().description);
    std::shared_ptr<Directory> internalDocs =
        Directory::asFolder(root->itemWithPath({internalName, u"Docs"_s}));
    std::shared_ptr<Directory> cardDocs = Directory::asFolder(root->itemWithPath({u"SD card"_s, u"Docs"_s}));
    ASSERT_TRUE(internalDocs && cardDocs);
    EXPECT_EQ(internalDocs->itemID(), docs[internalID]);
    EXPECT_EQ(cardDocs->itemID(), docs[card.id]);
    // Exactly one item each: had the two folders of the same name been merged, one of them would
    // hold both files.
    ASSERT_EQ(internalDocs->itemCount(), 1u);
    ASSERT_EQ(cardDocs->itemCount(), 1u);
    EXPECT_EQ(internalDocs->itemAtIndex(0)->description(), u"internal.txt"_s);
    EXPECT_EQ(cardDocs->itemAtIndex(0)->description(), u"card.txt"_s);

    // An upload into the internal Docs goes there, not to the card's.
    auto file = std::make_shared<DataFile>();
    file->setFullPath(writeLocalFile(scratch.filePath(u"up.txt"_s), 2000));
    file->setFilename(u"up.txt"_s);
    file->setSize(2000);
    file->fileTypeFromExtension();
    std::shared_ptr<NJBTransactionResult> up =
        run([&] { return njb->uploadFile(file, u"\\%1\\Docs\\"_s.arg(internalName)); });
    ASSERT_TRUE(up->success()) << up->extendedErrorString().toStdString();
    EXPECT_EQ(internalDocs->itemWithDescription(u"up.txt"_s), file);
    {
        auto lock = store->lock();
        const StoreObject* sent = store->find(file->itemID());
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->storageId, internalID);
        // The parent id is what tells the two Docs folders apart, since their names are equal.
        EXPECT_EQ(sent->parentId, docs[internalID]);
    }
    // A folder made at a storage's top lands at that storage's root.
    auto folder = std::make_shared<Directory>(u"New"_s);
    ASSERT_TRUE(run([&] { return njb->createFolder(folder, u"\\SD card\\"_s); })->success());
    {
        auto lock = store->lock();
        const StoreObject* madeFolder = store->find(folder->itemID());
        ASSERT_TRUE(madeFolder);
        EXPECT_EQ(madeFolder->storageId, card.id);
        // A parent of 0 is the top of a storage. Both storages have it, so the storage id has to
        // be checked along with it.
        EXPECT_EQ(madeFolder->parentId, 0u);
    }
    // The root itself is no place on the player.
    auto stray = std::make_shared<DataFile>(*file);
    // A copy of the uploaded record with the id taken away, so that it counts as a file not yet
    // sent.
    stray->setItemID(0);
    // On a player with one storage this path means that storage's top. Here it could mean either,
    // so the upload is refused instead of guessing.
    std::shared_ptr<NJBTransactionResult> refused = run([&] { return njb->uploadFile(stray, u"\\"_s); });
    EXPECT_FALSE(refused->success());
    EXPECT_EQ(refused->resultString(), u"Choose one of the player's storages to copy to"_s);

    // Read afresh, both storages' files are there to fetch, with their own bytes.
    run([this] { njb->disconnect(); });
    connect();
    root = run([this] { return njb->dataFiles(); });
    ASSERT_TRUE(root);
    std::vector<std::shared_ptr<DataFile>> found;
    // The folders still to visit. Each round takes the last one and adds its subfolders, so the
    // walk needs no recursion and ends when none is left.
    std::vector<std::shared_ptr<Directory>> pending{root};
    while (!pending.empty()) {
        std::shared_ptr<Directory> at = pending.back();
        pending.pop_back();
        for (const std::shared_ptr<MyItem>& item : *at) {
            // Folders are tried first and files second; anything that is neither is passed over.
            if (std::shared_ptr<Directory> sub = Directory::asFolder(item))
                pending.push_back(sub);
            else if (auto data = std::dynamic_pointer_cast<DataFile>(item))
                found.push_back(data);
        }
    }
    QStringList names;
    for (const std::shared_ptr<DataFile>& remote : found) {
        names << remote->filename();
        auto back = std::make_shared<DataFile>();
        back->setItemID(remote->itemID());
        back->setSize(remote->size());
        // The prefix keeps the downloads clear of the local up.txt, which would force another
        // name.
        back->setFullPath(scratch.filePath(u"back-"_s + remote->filename()));
        ASSERT_TRUE(run([&] { return njb->downloadFile(back); })->success());
        // Taken after the download and released at the end of each round, so that it is not held
        // while the engine works with the player.
        auto lock = store->lock();
        EXPECT_EQ(readFile(back->fullPath()), contentOf(*store->find(remote->itemID())));
    }
    names.sort();
    // Sorted beforehand, since the order of the walk does not matter. The folder made on the card
    // must not be among the files.
    EXPECT_EQ(names, (QStringList{u"card.txt"_s, u"internal.txt"_s, u"up.txt"_s}));
}

// Takes a playlist through its states: created, saved again unchanged, renamed, read back and
// deleted twice. An empty playlist goes along to show that having no tracks is no obstacle.
TEST_F(MtpTest, PlaylistsCreatedRenamedAndDeleted) {
    connectTo(makeStore(Family::Mtp, 10));
    std::shared_ptr<PlaylistList> none = run([this] { return njb->playlists(); });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
    ASSERT_GE(list->size(), 3u);

    auto playlist = std::make_shared<Playlist>();
    playlist->setName(u"Road"_s);
    // Deliberately not the order of the track list, so that references stored in list order would
    // fail the comparison.
    const std::vector<std::uint32_t> order{(*list)[2]->itemID(), (*list)[0]->itemID(), (*list)[1]->itemID()};
    for (std::uint32_t id : order) {
        // A track with nothing but an id is enough for a playlist, because only the ids are stored
        // on the player.
        auto placeholder = std::make_shared<Track>();
        placeholder->setItemID(id);
        playlist->addTrack(placeholder);
    }
    ASSERT_TRUE(run([&] { return njb->updatePlaylist(playlist); })->success());
    // The save marks the playlist as unchanged, and this mark lets the next save do nothing.
    EXPECT_EQ(playlist->state(), Playlist::StateUnchanged);
    ASSERT_NE(playlist->playlistID(), 0u);
    {
        auto lock = store->lock();
        const StoreObject* object = store->find(playlist->playlistID());
        ASSERT_TRUE(object);
        EXPECT_EQ(object->references, order);
        EXPECT_EQ(object->parentId, store->rootFolder("Playlists")->id);
    }

    testbed::VirtualBus::instance().clearTrace();
    EXPECT_TRUE(run([&] { return njb->updatePlaylist(playlist); })->success());
    // Saving an unchanged playlist succeeds without a single operation.
    EXPECT_TRUE(testbed::VirtualBus::instance().trace().empty());

    playlist->setName(u"Renamed"_s);
    ASSERT_TRUE(run([&] { return njb->updatePlaylist(playlist); })->success());
    auto empty = std::make_shared<Playlist>();
    empty->setName(u"Nothing"_s);
    ASSERT_TRUE(run([&] { return njb->updatePlaylist(empty); })->success());
    std::shared_ptr<PlaylistList> read = run([this] { return njb->playlists(); });
    ASSERT_EQ(read->size(), 2u);
    std::shared_ptr<Playlist> renamed;
    for (const auto& candidate : *read) {
        if (candidate->playlistID() == playlist->playlistID())
            renamed = candidate;
    }
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->name(), u"Renamed"_s);
    // The rename has kept all three tracks, even though they were only placeholders with ids.
    EXPECT_EQ(renamed->trackCount(), 3u);

    ASSERT_TRUE(run([&] { return njb->deletePlaylist(playlist); })->success());
    ASSERT_TRUE(run([&] { return njb->deletePlaylist(empty); })->success());
    EXPECT_TRUE(run([this] { return njb->playlists(); })->empty());
    // The playlist object still holds its old id, but the player no longer has it, so the second
    // deletion fails.
    std::shared_ptr<NJBTransactionResult> again = run([&] { return njb->deletePlaylist(playlist); });
    EXPECT_EQ(again->resultString(), u"error deleting playlist"_s);
}

// Names from the player are outside input: they never crash the program and never lead a download out of
// the folder it writes into.
TEST_F(MtpTest, HostileNamesFromThePlayer) {
    auto made = makeStore(Family::Mtp);
    // Seven names: with a separator, the parent folder, a climb of two levels, control characters,
    // bytes that are not UTF-8, one much longer than a file name may be, and an empty one.
    const std::string names[] = {"a/b",
                                 "..",
                                 "../../escape",
                                 std::string("ctl\x01\x1f\x7f", 6),
                                 "bad\xff\xfe utf8",
                                 std::string(100000, 'n'),
                                 ""};
    {
        auto lock = made->lock();
        // Each name is given to a file, a folder, a track and a playlist, all at the root, so that
        // every listing meets it.
        for (const std::string& name : names) {
            StoreObject file;
            file.kind = StoreObject::Kind::File;
            file.name = name;
            file.format = 0x3000;
            file.content = testbed::Content::synthetic(100, 1);
            made->add(file);
            StoreObject folder;
            folder.kind = StoreObject::Kind::Folder;
            folder.name = name;
            folder.format = 0x3001;
            made->add(folder);
            StoreObject track;
            track.kind = StoreObject::Kind::Track;
            track.name = name;
            track.title = name;
            track.artist = name;
            track.format = kFormatMp3;
            track.content = testbed::Content::synthetic(100, 2);
            made->add(track);
            StoreObject playlist;
            playlist.kind = StoreObject::Kind::Playlist;
            playlist.name = name;
            playlist.format = 0xBA05;
            made->add(playlist);
        }
    }
    connectTo(made);
    std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
    ASSERT_TRUE(list);
    EXPECT_TRUE(run([this] { return njb->playlists(); }));
    std::shared_ptr<Directory> root = run([this] { return njb->dataFiles(); });
    ASSERT_TRUE(root);

    // Seven tracks for seven names: none is dropped for its name, not even the empty one.
    EXPECT_EQ(list->size(), std::size(names));
    // Downloads go one level below the scratch folder, which leaves room to notice an escape. From
    // here "../../escape" leads to a file beside the scratch folder, and a single step up leads
    // into it; both places are checked below.
    QDir(scratch.path()).mkdir(u"into"_s);
    int files = 0;
    for (const std::shared_ptr<MyItem>& item : root->contents()) {
        // Folders are no DataFile and are left out, so the count below does not include them.
        auto file = std::dynamic_pointer_cast<DataFile>(item);
        if (!file)
            continue;
        ++files;
        expectDownloadStaysInside(file, scratch.filePath(u"into/"_s));
    }
    // 3 * 7 = 21 entries, which also shows that the loop did try the downloads.
    EXPECT_EQ(files, 3 * int(std::size(names))); // the tracks and playlists are files as well
    EXPECT_FALSE(QFile::exists(scratch.filePath(u"escape"_s)));
    EXPECT_FALSE(QFile::exists(QDir(scratch.path()).absoluteFilePath(u"../escape"_s)));
}

} // namespace

namespace {

// The player refuses or garbles an operation: each one fails with its own text and libmtp's, changes nothing
// in the caches, and the session goes on.
TEST_F(MtpTest, RefusedOperationsFailWithTheirTexts) {
    auto made = makeStore(Family::Mtp, 3);
    connectTo(made);
    std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
    ASSERT_TRUE(list && list->size() == 3);
    std::shared_ptr<Directory> root = run([this] { return njb->dataFiles(); });
    ASSERT_TRUE(root);

    // One refused operation. The call is stored and not made here, because the fault has to be in
    // place first.
    struct Case {
        const char* what;
        MtpFault fault;
        std::function<std::shared_ptr<NJBTransactionResult>()> operation;
        QString text;
    };
    // Builds a fault that answers the operation with an error code instead of carrying it out. The
    // two uploads pass a code of their own; the other cases use the default.
    const auto refuse = [](std::uint16_t operation, std::uint16_t code = 0x2002) {
        MtpFault fault;
        fault.operation = operation;
        fault.action = MtpFault::Action::Respond;
        fault.responseCode = code;
        return fault;
    };
    MtpFault truncated;
    truncated.operation = kGetObject;
    truncated.phase = MtpFault::Phase::Data;
    truncated.action = MtpFault::Action::Truncate;
    // The data stops after 5000 bytes, so the download does begin and leaves something to clean
    // up.
    truncated.byteOffset = 5000;

    std::shared_ptr<Track> target = (*list)[0];
    auto edited = Track::initWithTrack(*target);
    edited->setItemID(target->itemID());
    // A title that must not reach the player; the last line looks for it.
    edited->setTitle(u"Never"_s);
    auto playlist = std::make_shared<Playlist>();
    playlist->addTrack(target);
    auto folder = std::make_shared<Directory>(u"Refused"_s);
    std::shared_ptr<Track> upload = localTrack(u"refused.mp3"_s, 50000);
    auto document = std::make_shared<DataFile>();
    // The same local file serves both uploads, which keeps the number of local files at one.
    document->setFullPath(upload->fullPath());
    document->setSize(50000);
    // Taken before the cases run, to compare with the number after the failed file upload.
    const std::size_t files = objectsOfKind(*store, StoreObject::Kind::File).size();

    const Case cases[] = {
        {"download cut short", truncated,
         [&] {
             // Set when the case runs. The target file must not exist afterwards, as the count of
             // local files shows.
             target->setFullPath(scratch.filePath(u"cut.mp3"_s));
             return njb->downloadTrack(target);
         },
         u"Error downloading file"_s},
        {"track upload on a full player", refuse(kSendObject, 0x200C),
         [&] { return njb->uploadTrack(upload); },
         u"Error uploading file; the incomplete copy was removed"_s},
        {"file upload on a full player", refuse(kSendObject, 0x200C),
         [&] { return njb->uploadFile(document, u"\\"_s); },
         u"Error uploading file; the incomplete copy was removed"_s},
        {"tag change", refuse(0x9806), [&] { return njb->changeTrackTagTo(edited, target); },
         u"Could not update track info"_s},
        {"deletion", refuse(0x100B), [&] { return njb->deleteTrack(target); }, u"error deleting track"_s},
        {"playlist creation", refuse(0x9808), [&] { return njb->updatePlaylist(playlist); },
         u"Could not create new playlist"_s},
        {"folder creation", refuse(0x9808), [&] { return njb->createFolder(folder, u"\\"_s); },
         u"Could not create folder with parent ID 0x0000."_s},
        {"owner name", refuse(0x1016), [&] { return njb->setOwnerString(u"x"_s); },
         u"Could not set device friendly name"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before and after each case, so a fault that was not used up cannot strike the
        // next operation.
        mtp().faults().clear();
        mtp().faults().add(c.fault);
        std::shared_ptr<NJBTransactionResult> result = run(c.operation);
        EXPECT_FALSE(result->success());
        EXPECT_EQ(result->resultString(), c.text);
        // The program's own text is compared word for word; of the details it is only demanded
        // that there are some.
        EXPECT_FALSE(result->extendedErrorString().isEmpty());
        EXPECT_TRUE(njb->njbErrorString().isNull()) << "the error stack is emptied";
        EXPECT_EQ(localEntries(), 1) << "only the upload's own file";
        mtp().faults().clear();
    }
    // By now an upload, a tag change and a deletion have failed, and none of them may have touched
    // the cached list.
    EXPECT_EQ(*njb->cachedTrackList(), *list);
    EXPECT_EQ(upload->itemID(), 0u);
    EXPECT_EQ(playlist->playlistID(), 0u);
    EXPECT_EQ(root->itemWithDescription(u"Refused"_s), nullptr);
    // The half-sent file is deleted again. (libmtp does not tell which object a failed track send made.)
    EXPECT_EQ(objectsOfKind(*store, StoreObject::Kind::File).size(), files);
    auto lock = store->lock();
    EXPECT_NE(store->find(target->itemID())->title, "Never");
}

} // namespace

namespace {

constexpr std::uint16_t kGetObjectReferences = testbed::mtp::OC::GetObjectReferences;
constexpr std::uint16_t kDeleteObject = testbed::mtp::OC::DeleteObject;

// Makes the player refuse the operation in the given phase. Left as it is, the fault strikes once,
// so the same call made again succeeds; callers that want it to strike each time set occurrence to
// 0.
MtpFault refusal(std::uint16_t operation, MtpFault::Phase phase = MtpFault::Phase::Command) {
    MtpFault fault;
    fault.operation = operation;
    fault.phase = phase;
    fault.action = MtpFault::Action::Respond;
    fault.responseCode = 0x2002;
    return fault;
}

// A playlist and an album whose references cannot be read come back from libmtp without tracks: they are
// never taken for empty ones, so nothing is stored back over them or deleted, and the reason of the failed
// read does not turn up in the error text of a later, unrelated call.
TEST_F(MtpTest, UnreadReferencesNeverEmptyPlaylistsOrAlbums) {
    auto made = makeStore(Family::Mtp, 12);
    std::vector<std::uint32_t> ids;
    std::uint32_t playlistID = 0;
    std::uint32_t albumID = 0;
    {
        auto lock = made->lock();
        // The twelve track ids in the store's order. The playlist gets all of them and the album
        // the first four.
        for (const StoreObject* track : made->ofKind(StoreObject::Kind::Track))
            ids.push_back(track->id);
        StoreObject playlist;
        playlist.kind = StoreObject::Kind::Playlist;
        playlist.name = "Road.pla";
        playlist.title = "Road";
        playlist.format = 0xBA05;
        playlist.parentId = made->rootFolder("Playlists")->id;
        playlist.references = ids;
        playlistID = made->add(playlist).id;
        StoreObject album;
        album.kind = StoreObject::Kind::Album;
        album.name = "Blue.alb";
        album.title = "Blue";
        album.format = 0xBA03;
        album.parentId = made->rootFolder("Albums")->id;
        album.references.assign(ids.begin(), ids.begin() + 4);
        albumID = made->add(album).id;
        for (std::size_t i = 0; i < 4; ++i)
            made->find(ids[i])->album = "Blue";
    }
    // Returns a copy made under the lock, so the result stays valid while the engine goes on. An
    // object that no longer exists gives an empty list, which would fail the comparisons below as
    // well.
    const auto references = [&](std::uint32_t id) {
        auto lock = store->lock();
        const StoreObject* object = store->find(id);
        return object ? object->references : std::vector<std::uint32_t>{};
    };
    plug(made);
    // Has to be added after plugging, when the player exists, and before connecting, when the
    // albums are read.
    mtp().faults().add(refusal(kGetObjectReferences)); // the album listing at connection
    connect();
    // No list at all: an empty one would claim that the player has no albums.
    EXPECT_FALSE(njb->albums());

    mtp().faults().add(refusal(kGetObjectReferences));
    // The first reading fails as a whole. The fault is then used up, and the second reading finds
    // the playlist with all twelve tracks.
    EXPECT_FALSE(run([this] { return njb->playlists(); }));
    std::shared_ptr<PlaylistList> playlists = run([this] { return njb->playlists(); });
    ASSERT_TRUE(playlists);
    ASSERT_EQ(playlists->size(), 1u);
    EXPECT_EQ(playlists->front()->trackCount(), ids.size());

    // Uploading into the album and deleting one of its tracks while its references cannot be read.
    std::shared_ptr<Track> added = localTrack(u"more.mp3"_s, 3000);
    added->setAlbum(u"Blue"_s);
    MtpFault always = refusal(kGetObjectReferences);
    // An occurrence of 0 makes the refusal permanent until the faults are cleared.
    always.occurrence = 0;
    mtp().faults().add(always);
    // The track goes; the row fails for the album it could not be put in.
    std::shared_ptr<NJBTransactionResult> upload = run([&] { return njb->uploadTrack(added); });
    EXPECT_FALSE(upload->success());
    EXPECT_EQ(upload->resultString(), u"Uploaded, but the album \"Blue\" could not be updated"_s);
    {
        auto lock = store->lock();
        // The track itself is on the player, although the result is a failure on account of the
        // album.
        EXPECT_TRUE(store->find(added->itemID()));
    }
    auto first = std::make_shared<Track>();
    // An id and an album text are all that the deletion has to go by.
    first->setItemID(ids[0]);
    first->setAlbum(u"Blue"_s);
    ASSERT_TRUE(run([&] { return njb->deleteTrack(first); })->success());
    // Three of the four references are left, ids 1 to 3. The program could not read the list and
    // so cannot have written a shortened one; only the deleted track has dropped out. The playlist
    // likewise keeps eleven of its twelve.
    EXPECT_EQ(references(albumID), std::vector<std::uint32_t>(ids.begin() + 1, ids.begin() + 4));
    EXPECT_EQ(references(playlistID), std::vector<std::uint32_t>(ids.begin() + 1, ids.end()));

    // The next failure reports its own errors only.
    mtp().faults().clear();
    EXPECT_FALSE(run([this] { return njb->playlists(); }) == nullptr);
    mtp().faults().add(always);
    // Lets the album listing fail once more, so that errors about references have been raised
    // before the unrelated deletion.
    run([this] { njb->downloadAlbumList(); });
    mtp().faults().clear();
    mtp().faults().add(refusal(kDeleteObject));
    auto second = std::make_shared<Track>();
    second->setItemID(ids[1]);
    std::shared_ptr<NJBTransactionResult> refused = run([&] { return njb->deleteTrack(second); });
    EXPECT_FALSE(refused->success());
    EXPECT_EQ(refused->resultString(), u"error deleting track"_s);
    EXPECT_FALSE(refused->extendedErrorString().isEmpty());
    // The deletion was refused for its own reason. The word "references" could only come from the
    // failed listing before it.
    EXPECT_FALSE(refused->extendedErrorString().contains(u"references"_s))
        << refused->extendedErrorString().toStdString();
    EXPECT_TRUE(njb->isConnected());
}

struct SendCase {
    const char* name;
    // The size of the file sent, which also decides how many progress reports an upload makes.
    qsizetype size;
};
void PrintTo(const SendCase& c, std::ostream* os) {
    *os << c.name;
}

class MtpSendTest : public MtpTest, public ::testing::WithParamInterface<SendCase> {};

// Whenever an upload is cancelled, at any progress call up to the last one, or fails once its data has
// arrived, the player holds no new object, and the next upload works.
TEST_P(MtpSendTest, FailedOrCancelledUploadLeavesNothing) {
    connectTo(makeStore(Family::Mtp));
    ASSERT_TRUE(run([this] { return njb->tracks(); }));
    // Counts objects of all kinds, so a stray album or folder would be noticed as well as a track.
    const auto objects = [this] {
        auto lock = store->lock();
        return store->objects().size();
    };
    const std::size_t before = objects();

    std::shared_ptr<Track> counted = localTrack(u"counted.mp3"_s, GetParam().size);
    cancelling.reports = 0;
    ASSERT_TRUE(run([&] { return njb->uploadTrack(counted); })->success());
    // The number is measured and not written down, because it depends on the size of the file.
    const int calls = cancelling.reports;
    ASSERT_GE(calls, 1);
    ASSERT_TRUE(run([&] { return njb->deleteTrack(counted); })->success());
    // The counting upload has to leave no trace, or the comparisons below would start from the
    // wrong number.
    ASSERT_EQ(objects(), before);

    for (int call = 1; call <= calls; ++call) {
        SCOPED_TRACE(call);
        std::shared_ptr<Track> track = localTrack(u"c%1.mp3"_s.arg(call), GetParam().size);
        cancelling.reports = 0;
        cancelling.cancelAt = call;
        std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->uploadTrack(track); });
        // Switched off right after the call, so that the uploads after the loop are not cancelled.
        cancelling.cancelAt = 0;
        EXPECT_TRUE(result->success());
        EXPECT_EQ(result->resultString(), u"Cancelled"_s);
        EXPECT_EQ(objects(), before);
        EXPECT_TRUE(njb->cachedTrackList()->empty());
    }

    // Refused in the response, the data has already arrived and must be removed again; refused at
    // the command, none has been sent. The text is the same for both.
    for (MtpFault::Phase phase : {MtpFault::Phase::Response, MtpFault::Phase::Command}) {
        std::shared_ptr<Track> track = localTrack(u"refused.mp3"_s, GetParam().size);
        mtp().faults().add(refusal(kSendObject, phase));
        std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->uploadTrack(track); });
        EXPECT_FALSE(result->success());
        EXPECT_EQ(result->resultString(), u"Error uploading file; the incomplete copy was removed"_s);
        EXPECT_FALSE(result->extendedErrorString().isEmpty());
        EXPECT_EQ(objects(), before);
    }

    // Sent over the same connection that has seen all the cancels and refusals.
    std::shared_ptr<Track> last = localTrack(u"last.mp3"_s, GetParam().size);
    last->setTitle(u"Last"_s);
    ASSERT_TRUE(run([&] { return njb->uploadTrack(last); })->success());
    auto lock = store->lock();
    const StoreObject* object = store->find(last->itemID());
    ASSERT_TRUE(object);
    EXPECT_EQ(object->title, "Last");
    EXPECT_EQ(contentOf(*object), readFile(last->fullPath()));
}

INSTANTIATE_TEST_SUITE_P(Sizes, MtpSendTest,
                         ::testing::Values(SendCase{"small", 100}, SendCase{"large", 100000}),
                         [](const ::testing::TestParamInfo<SendCase>& which) {
                             return std::string(which.param.name);
                         });

} // namespace

// The player pulled out at every protocol step of a track upload and of a data-file upload, as a cable is
// pulled at any moment: libmtp neither crashes nor hangs, the row says the player was disconnected, and
// whatever the player kept is named in the row. The same player plugged in again then takes the upload.
TEST_F(MtpTest, AnUnplugAtAnyStepOfAnUploadIsReportedAsADisconnection) {
    // Makes a fresh record for the same local file name each time, since an upload changes the
    // record it is given. It calls the engine directly, so callers wrap it in run().
    const auto upload = [&](bool track) {
        if (track) {
            std::shared_ptr<Track> sent = localTrack(u"cut.mp3"_s, 40000);
            sent->setTitle(u"Cut"_s);
            sent->setArtist(u"Cable"_s);
            return njb->uploadTrack(sent);
        }
        auto file = std::make_shared<DataFile>();
        file->setFullPath(writeLocalFile(scratch.filePath(u"cut.txt"_s), 40000));
        file->setFilename(u"cut.txt"_s);
        file->setSize(40000);
        file->fileTypeFromExtension();
        return njb->uploadFile(file, u"\\"_s);
    };
    for (const bool track : {true, false}) {
        connectTo(makeStore(Family::Mtp));
        // Leaves the album operations out, so that the steps recorded are those of the upload
        // itself.
        njb->setCreateAlbumFiles(false);
        // Drops the connection's own operations. The fault is later added after connecting too, so
        // both count from the same point.
        testbed::VirtualBus::instance().clearTrace();
        ASSERT_TRUE(run([&] { return upload(track); })->success());
        // An operation code together with its running number for that code, which is just what a
        // fault needs to strike this one step.
        std::vector<std::pair<std::uint16_t, int>> steps;
        std::map<std::uint32_t, int> seen;
        // Not the property description reads (9802) that libmtp's send makes before its SendObjectPropList
        // (9808): a failed one frees the previous description's buffers again, which libmtp cannot survive.
        bool listSent = false;
        for (const testbed::TraceEntry& entry : testbed::VirtualBus::instance().trace()) {
            if (entry.kind != testbed::TraceEntry::Kind::Operation)
                continue;
            // Counted even when the step is left out, so that the numbers of later ones stay
            // right. Were two reads of 9802 to come before 9808 and one after it, the list would
            // hold only the third, with number 3.
            ++seen[entry.code];
            listSent = listSent || entry.code == 0x9808;
            if (entry.code != 0x9802 || listSent)
                steps.emplace_back(std::uint16_t(entry.code), seen[entry.code]);
        }
        run([this] { njb->disconnect(); });
        testbed::VirtualBus::instance().reset();
        // Guards against an empty or very short list, with which the loop below would pass without
        // testing anything.
        ASSERT_GT(steps.size(), 3u);
        const std::string name = track ? "cut.mp3" : "cut.txt";
        for (const auto& [operation, occurrence] : steps) {
            for (const MtpFault::Phase phase : {MtpFault::Phase::Command, MtpFault::Phase::Data}) {
                SCOPED_TRACE(testing::Message()
                             << (track ? "track" : "file") << " 0x" << std::hex << operation << std::dec
                             << " #" << occurrence << " phase " << int(phase));
                // A new store for each step, so any object of this name found afterwards was left
                // by this very upload.
                connectTo(makeStore(Family::Mtp));
                njb->setCreateAlbumFiles(false);
                // Kept so that the test can ask later whether the cable was really pulled on this
                // device; plugged itself changes with the next plug().
                const testbed::PluggedDevicePtr pulled = plugged;
                MtpFault fault;
                fault.operation = operation;
                fault.occurrence = occurrence;
                fault.phase = phase;
                fault.action = MtpFault::Action::Unplug;
                // Only a few bytes into the data, so that short data phases are cut as well.
                fault.byteOffset = 4;
                mtp().faults().add(fault);
                const std::shared_ptr<NJBTransactionResult> result = run([&] { return upload(track); });
                const std::string said =
                    (result->resultString() + u" "_s + result->extendedErrorString()).toStdString();
                // Every step has a command; not every one has a data phase.
                EXPECT_TRUE(!pulled->plugged() || phase == MtpFault::Phase::Data) << said;
                const StoreObject* kept = objectNamed(*store, name);
                // Success is possible in two ways: the step has no data phase, so the fault did
                // not strike, or the upload had already been confirmed when it did.
                if (result->success()) {
                    // The copy was read back before the cable went.
                    ASSERT_TRUE(kept) << said;
                    EXPECT_EQ(kept->content.size(), 40000u);
                } else {
                    EXPECT_EQ(result->resultString(), u"The player was disconnected"_s) << said;
                    if (kept) {
                        // The user has to learn of a copy that is still on the player, so the text
                        // or the details must mention it.
                        EXPECT_NE(said.find("on the player"), std::string::npos) << said;
                    }
                    EXPECT_FALSE(njb->isConnected()) << said;
                }
                run([this] { njb->disconnect(); });
                testbed::VirtualBus::instance().reset();
                // The same store, with whatever the cut has left in it. A leftover copy must not
                // stand in the way of the new upload.
                plug(store);
                connect();
                EXPECT_TRUE(run([&] { return upload(track); })->success());
                run([this] { njb->disconnect(); });
                testbed::VirtualBus::instance().reset();
            }
        }
    }
}

namespace {

constexpr std::uint16_t kSetReferences = testbed::mtp::OC::SetObjectReferences;

class MtpAlbumBatchTest : public MtpTest {
protected:
    // A small track for the album tests. Without an artist argument the artist stays empty.
    std::shared_ptr<Track> albumTrack(const QString& name, const QString& album, const QString& artist = {}) {
        std::shared_ptr<Track> track = localTrack(name, 1500);
        track->setAlbum(album);
        track->setArtist(artist);
        return track;
    }
    // The pointers lead into the store and describe it as it is now; callers ask again after each
    // change.
    std::vector<const StoreObject*> albumsOnPlayer() {
        return objectsOfKind(*store, StoreObject::Kind::Album);
    }
    // Compares the title exactly, case included, so the tests can also tell under which spelling
    // an album was created. Null when there is none.
    const StoreObject* albumTitled(const std::string& title) {
        for (const StoreObject* album : albumsOnPlayer())
            if (album->title == title)
                return album;
        return nullptr;
    }
};

// A batch upload only collects what its albums need; the album step at the end writes each album
// once. The test watches the player before, during and after that step.
TEST_F(MtpAlbumBatchTest, EachAlbumOfABatchIsWrittenOnceWithAllItsTracks) {
    connectTo(makeStore(Family::Mtp));
    njb->setUploadAlbumArt(true);
    njb->setAlbumArtWidth(32);
    njb->setAlbumArtHeight(32);
    // An album the player already holds, made by an upload of its own.
    std::shared_ptr<Track> earlier = albumTrack(u"0.mp3"_s, u"Blue"_s);
    ASSERT_TRUE(run([&] { return njb->uploadTrack(earlier); })->success());

    // Five tracks, two albums: 1 and 3 belong to the existing "Blue" and 2 and 4 to a new "red",
    // whatever the case, and the last one to none.
    std::vector<std::shared_ptr<Track>> batch = {
        albumTrack(u"1.mp3"_s, u"BLUE"_s, u"One"_s), albumTrack(u"2.mp3"_s, u"red"_s, u"Two"_s),
        albumTrack(u"3.mp3"_s, u"Blue"_s, u"Three"_s), albumTrack(u"4.mp3"_s, u"Red"_s, u"Four"_s),
        albumTrack(u"5.mp3"_s, u""_s)};
    QImage art(64, 64, QImage::Format_RGB32);
    art.fill(Qt::red);
    // Just one of the two red tracks has a picture, which is enough for the album to get one.
    batch[1]->setImage(art);
    PendingAlbums albums;
    // Leaves out the earlier upload, which has written its album at once.
    testbed::VirtualBus::instance().clearTrace();
    for (const std::shared_ptr<Track>& track : batch)
        ASSERT_TRUE(run([&] { return njb->uploadBatchTrack(track, albums); })->success());
    EXPECT_TRUE(operations(kSetReferences).empty()) << "no album is written while the batch uploads";
    ASSERT_EQ(albumsOnPlayer().size(), 1u);
    // Although two more tracks of this album are on the player by now, it still lists only the
    // first.
    EXPECT_EQ(albumTitled("Blue")->references, std::vector<std::uint32_t>{earlier->itemID()});

    // One reading of the disk usage for each upload, before it; the step reads what the last one left.
    constexpr std::uint16_t kGetStorageInfo = testbed::mtp::OC::GetStorageInfo;
    // Five readings for five uploads: the trace was cleared just before the batch, so nothing else
    // is counted.
    EXPECT_EQ(operations(kGetStorageInfo).size(), batch.size());
    std::shared_ptr<NJBTransactionResult> step = run([&] { return njb->updateAlbums(albums); });
    ASSERT_TRUE(step->success()) << step->resultString().toStdString();
    EXPECT_EQ(step->resultString(), u"2 albums updated"_s);
    // One write for each album, not one for each of the four tracks.
    EXPECT_EQ(operations(kSetReferences).size(), 2u);
    {
        auto lock = store->lock();
        // The step changes the free space by writing albums, and the figure shown must agree with
        // the store afterwards.
        EXPECT_EQ(njb->freeDiskSpace(), store->freeBytes(store->storages.front().id));
    }
    {
        auto lock = store->lock();
        ASSERT_EQ(albumsOnPlayer().size(), 2u);
        const StoreObject* blue = albumTitled("Blue");
        // Created under the spelling of the first track that named it; the later "Red" did not
        // change it. In the same way "BLUE" joined the existing "Blue".
        const StoreObject* red = albumTitled("red");
        ASSERT_TRUE(blue && red);
        // The reference from before comes first, followed by the batch's tracks in upload order.
        EXPECT_EQ(blue->references,
                  (std::vector<std::uint32_t>{earlier->itemID(), batch[0]->itemID(), batch[2]->itemID()}));
        // The artist is that of the album's last track in the batch, here the third track and for
        // the other album the fourth.
        EXPECT_EQ(blue->artist, "Three");
        EXPECT_EQ(red->references, (std::vector<std::uint32_t>{batch[1]->itemID(), batch[3]->itemID()}));
        EXPECT_EQ(red->artist, "Four");
        ASSERT_TRUE(red->picture);
        EXPECT_EQ(red->picture->width, 32u);
        EXPECT_FALSE(blue->picture);
    }
    std::shared_ptr<AlbumList> known = run([&] { return njb->albums(); });
    ASSERT_EQ(known->size(), 2u);
    // A successful step uses up what was collected, so it can be called again without writing
    // twice.
    EXPECT_TRUE(albums.isEmpty());
    // The step once more has nothing left to write.
    EXPECT_EQ(run([&] { return njb->updateAlbums(albums); })->resultString(), u"No album to update"_s);
}

// The album step that cannot write an album names it and the tracks it lacks; the tracks stay, the other
// albums of the batch are written, and the album as the program knows it stays what the player holds.
TEST_F(MtpAlbumBatchTest, AFailedAlbumStepNamesTheAlbumAndItsTracks) {
    struct Case {
        const char* name;
        // Run after the tracks have been uploaded and before the album step, so the step alone
        // meets the trouble.
        std::function<void()> breakStep;
        // A part of the detailed error text; the main text is the same in all cases.
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"references refused",
         [this] {
             MtpFault fault = refusal(kSetReferences);
             // Strikes at each attempt, so the step cannot succeed by trying again.
             fault.occurrence = 0;
             mtp().faults().add(fault);
         },
         "could not be updated"},
        {"disconnected", [this] { run([&] { njb->disconnect(); }); }, "Not connected"},
        {"unplugged", [this] { unplug(); }, "The player was disconnected"},
        {"connected again",
         [this] {
             // The same player is connected again, but what was collected belongs to the
             // connection before. The step must refuse it, because ids could mean something else
             // now.
             run([&] { njb->disconnect(); });
             connect();
         },
         "no longer connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        connectTo(makeStore(Family::Mtp));
        std::shared_ptr<Track> earlier = albumTrack(u"0.mp3"_s, u"Blue"_s);
        ASSERT_TRUE(run([&] { return njb->uploadTrack(earlier); })->success());
        PendingAlbums albums;
        std::shared_ptr<Track> first = albumTrack(u"first.mp3"_s, u"Blue"_s);
        std::shared_ptr<Track> second = albumTrack(u"second.mp3"_s, u"Blue"_s);
        for (const std::shared_ptr<Track>& track : {first, second})
            ASSERT_TRUE(run([&] { return njb->uploadBatchTrack(track, albums); })->success());
        c.breakStep();
        std::shared_ptr<NJBTransactionResult> step = run([&] { return njb->updateAlbums(albums); });
        mtp().faults().clear();
        EXPECT_FALSE(step->success());
        // Names both tracks, so the user can see which ones lack their album even when the cause
        // was a lost connection.
        EXPECT_EQ(
            step->resultString(),
            u"The album \"Blue\" was not updated; the player holds these tracks without it: 'first.mp3', 'second.mp3'"_s);
        EXPECT_NE(step->extendedErrorString().indexOf(QString::fromUtf8(c.reason)), -1)
            << step->extendedErrorString().toStdString();
        {
            auto lock = store->lock();
            EXPECT_TRUE(store->find(first->itemID()) && store->find(second->itemID()));
            // The album on the player still has the one track from before the batch.
            EXPECT_EQ(albumTitled("Blue")->references, std::vector<std::uint32_t>{earlier->itemID()});
        }
        // Only the cases that still have a connection can be asked for the albums.
        if (njb->isConnected()) {
            std::shared_ptr<AlbumList> known = run([&] { return njb->albums(); });
            ASSERT_EQ(known->size(), 1u);
            // One track and not three: the failed step must not leave the two new tracks in the
            // album as the program knows it.
            EXPECT_EQ(known->front()->trackCount(), 1u);
            run([&] { njb->disconnect(); });
        }
        // Frees the bus for the next case, which plugs in a store of its own.
        unplug();
    }
}

} // namespace
