#include "DeviceFixture.h"
#include "device/TrackListCache.h"
#include "model/Album.h"
#include "model/DataFile.h"
#include "model/Directory.h"
#include "model/Playlist.h"
#include "model/Track.h"
#include "mtp/MtpCodes.h"
#include "store/Profiles.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTimeZone>

#include <map>
#include <string>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::StoreObject;

namespace {

constexpr std::uint16_t kGetObjectPropValue = testbed::mtp::OC::GetObjectPropValue;
constexpr int kTracks = 600;

// A player of each kind the track listing treats apart: libmtp's own listing (the ideal player's whole-store
// list, the unlisted phone's list per object), the listed phone read property by property, and libnjb.
struct ListingCase {
    const char* name;
    Family family;
    const char* profile; // MTP only
    bool inSteps;        // rows come in batches of at most NJB::trackBatchSize while the listing runs
};

class TrackListingTest : public DeviceTest, public ::testing::WithParamInterface<ListingCase> {
protected:
    void plugPlayer() {
        std::shared_ptr<testbed::Store> made = makeStore(GetParam().family, kTracks);
        if (GetParam().profile) {
            ASSERT_TRUE(testbed::applyMtpProfile(*made, GetParam().profile));
            made->mtp.transactionLatencyUs = 0;
        }
        plug(made);
        connect();
    }

    std::map<std::uint32_t, const StoreObject*> storeTracks() const {
        std::map<std::uint32_t, const StoreObject*> byId;
        for (const StoreObject* object : objectsOfKind(*store, StoreObject::Kind::Track))
            byId[object->id] = object;
        return byId;
    }

    // Lists on the worker, keeping every batch handed on; `onBatch` runs on the worker after each.
    std::shared_ptr<TrackList> list(std::vector<std::shared_ptr<TrackList>>& batches, bool& stopped,
                                    const std::function<void()>& onBatch = {}) {
        return run([&] {
            return njb->tracks(
                [&](const std::shared_ptr<TrackList>& batch) {
                    batches.push_back(batch);
                    if (onBatch)
                        onBatch();
                },
                &stopped);
        });
    }
};

TEST_P(TrackListingTest, BatchesMakeUpTheListWithThePlayersTags) {
    plugPlayer();
    const std::size_t propertyReadsBefore = operations(kGetObjectPropValue).size();
    std::vector<std::shared_ptr<TrackList>> batches;
    bool stopped = true;
    std::shared_ptr<TrackList> tracks = list(batches, stopped);
    ASSERT_TRUE(tracks);
    EXPECT_FALSE(stopped);
    ASSERT_EQ(tracks->size(), std::size_t(kTracks));

    // The batches hold the records of the answer, in its order, each once.
    TrackList joined;
    for (const auto& batch : batches) {
        if (GetParam().inSteps) {
            EXPECT_LE(batch->size(), NJB::trackBatchSize);
        }
        joined.insert(joined.end(), batch->begin(), batch->end());
    }
    EXPECT_EQ(joined, *tracks);
    if (GetParam().inSteps) {
        EXPECT_GE(batches.size(), std::size_t(kTracks) / NJB::trackBatchSize + 1);
    }

    const auto expected = storeTracks();
    ASSERT_EQ(expected.size(), std::size_t(kTracks));
    for (const std::shared_ptr<Track>& track : *tracks) {
        const auto at = expected.find(track->itemID());
        ASSERT_NE(at, expected.end()) << track->itemID();
        const StoreObject& object = *at->second;
        EXPECT_EQ(track->title(), QString::fromStdString(object.title));
        EXPECT_EQ(track->artist(), QString::fromStdString(object.artist));
        EXPECT_EQ(track->album(), QString::fromStdString(object.album));
        EXPECT_EQ(track->genre(), QString::fromStdString(object.genre));
        EXPECT_EQ(track->year(), object.year);
        EXPECT_EQ(track->trackNumber(), object.trackNumber);
        EXPECT_EQ(track->length(), object.durationMs / 1000);
        EXPECT_EQ(track->filesize(), object.content.size());
    }

    // The phone read property by property is asked for what the list shows and each track's size, not for
    // the fourteen properties libmtp's own listing reads.
    if (GetParam().profile && std::string(GetParam().profile) == "android") {
        EXPECT_LE(operations(kGetObjectPropValue).size() - propertyReadsBefore, std::size_t(kTracks) * 9);
    }

    // The counts are in the status line, up to the end.
    const QString last = u"Reading tracks: %1 of "_s.arg(kTracks);
    bool counted = false;
    for (const QString& text : view.texts)
        counted = counted || text.startsWith(u"Reading tracks: "_s);
    EXPECT_TRUE(counted);
    if (GetParam().inSteps && GetParam().family == Family::Mtp) {
        EXPECT_NE(std::find(view.texts.begin(), view.texts.end(), last + QString::number(kTracks)),
                  view.texts.end());
    }
}

TEST_P(TrackListingTest, AStoppedListingIsNeitherKeptNorAnsweredAndTheNextOneIsWhole) {
    plugPlayer();
    std::vector<std::shared_ptr<TrackList>> batches;
    bool stopped = false;
    // The user's cancel arrives with the first rows.
    std::shared_ptr<TrackList> tracks = list(batches, stopped, [&] { njb->cancelCurrentTransaction(); });
    EXPECT_FALSE(tracks);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(njb->cachedTrackList());
    std::size_t read = 0;
    for (const auto& batch : batches)
        read += batch->size();
    if (GetParam().inSteps) {
        EXPECT_LT(read, std::size_t(kTracks));
    }
    EXPECT_TRUE(njb->isConnected());

    batches.clear();
    tracks = list(batches, stopped);
    ASSERT_TRUE(tracks);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(tracks->size(), std::size_t(kTracks));
    ASSERT_TRUE(njb->cachedTrackList());
    EXPECT_EQ(njb->cachedTrackList()->size(), std::size_t(kTracks));
}

INSTANTIATE_TEST_SUITE_P(
    Players, TrackListingTest,
    ::testing::Values(ListingCase{"ideal", Family::Mtp, "ideal", false},
                      ListingCase{"android", Family::Mtp, "android", true},
                      ListingCase{"android_unlisted", Family::Mtp, "android-unlisted", false},
                      ListingCase{"njb3", Family::Njb3, nullptr, true}),
    [](const ::testing::TestParamInfo<ListingCase>& param) { return std::string(param.param.name); });

// A disconnect from the window while a slow phone lists: the listing stops at the next track instead of
// running to its end, and nothing of it is kept.
TEST_F(DeviceTest, ADisconnectDuringTheListingStopsIt) {
    std::shared_ptr<testbed::Store> made = makeStore(Family::Mtp, 200);
    ASSERT_TRUE(testbed::applyMtpProfile(*made, "android"));
    made->mtp.transactionLatencyUs = 500;
    plug(made);
    connect();
    std::atomic<std::size_t> read{0};
    std::atomic<bool> answered{false};
    bool stopped = false;
    std::shared_ptr<std::atomic<bool>> done = startTask([&] {
        std::shared_ptr<TrackList> tracks =
            njb->tracks([&](const std::shared_ptr<TrackList>& batch) { read += batch->size(); }, &stopped);
        answered = bool(tracks);
    });
    ASSERT_TRUE(serveUntil([&] { return read.load() > 0; }));
    njb->disconnect();
    ASSERT_TRUE(serveUntil([&] { return done->load(); }));
    EXPECT_FALSE(answered.load());
    EXPECT_TRUE(stopped);
    EXPECT_LT(read.load(), std::size_t(200));
    EXPECT_FALSE(njb->isConnected());
    EXPECT_FALSE(njb->cachedTrackList());
}

// A phone whose property lists libmtp's table marks broken is listed folder by folder: its first rows come
// while later folders are still unlisted, and what needs every object (the data files, the playlists, the
// albums) lists them first when it comes before the tracks.
class FolderWalkTest : public DeviceTest {
protected:
    static constexpr int kFolders = 3;
    static constexpr int kPerFolder = 300;

    // The tracks in folders of their own under Music, as a phone filled folder by folder holds them.
    void plugPhone(const char* profile, int playlists) {
        auto made = testbed::Store::create(Family::Mtp);
        testbed::populate(
            *made,
            {.tracks = kFolders * kPerFolder, .files = 6, .playlists = playlists, .albums = playlists > 0});
        ASSERT_TRUE(testbed::applyMtpProfile(*made, profile));
        made->mtp.transactionLatencyUs = 0;
        {
            auto lock = made->lock();
            const StoreObject* music = made->rootFolder("Music");
            ASSERT_TRUE(music);
            std::vector<std::uint32_t> folders;
            for (int i = 0; i < kFolders; ++i) {
                StoreObject folder;
                folder.kind = StoreObject::Kind::Folder;
                folder.format = testbed::mtp::OFC::Association;
                folder.name = "Artist " + std::to_string(i);
                folder.parentId = music->id;
                folder.storageId = music->storageId;
                folders.push_back(made->add(std::move(folder)).id);
            }
            int placed = 0;
            for (const StoreObject* track : objectsOfKind(*made, StoreObject::Kind::Track))
                made->find(track->id)->parentId = folders[std::size_t(placed++ / kPerFolder)];
        }
        plug(made);
        connect();
    }
    std::size_t handleLists() const { return operations(testbed::mtp::OC::GetObjectHandles).size(); }
};

TEST_F(FolderWalkTest, RowsComeFolderByFolder) {
    plugPhone("android", 0);
    std::vector<std::size_t> listedAtBatch;
    std::size_t rows = 0;
    std::shared_ptr<TrackList> tracks = run([&] {
        return njb->tracks([&](const std::shared_ptr<TrackList>& batch) {
            rows += batch->size();
            listedAtBatch.push_back(handleLists());
        });
    });
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->size(), std::size_t(kFolders * kPerFolder));
    EXPECT_EQ(rows, tracks->size());
    ASSERT_GE(listedAtBatch.size(), 2u);
    // The first rows were handed on before the folders after the first were asked for their objects.
    EXPECT_LT(listedAtBatch.front(), handleLists());
    // Uploads go to the phone's Music folder, found as libmtp's cached open finds it.
    auto lock = store->lock();
    EXPECT_EQ(njb->musicAssoc(), store->rootFolder("Music")->id);
}

TEST_F(FolderWalkTest, WhatNeedsEveryObjectListsThemFirst) {
    plugPhone("sansa", 2);
    std::size_t files = 0;
    {
        auto lock = store->lock();
        for (const auto& [id, object] : store->objects())
            files += object.kind != StoreObject::Kind::Folder ? 1 : 0;
    }
    std::size_t albums = 0;
    {
        auto lock = store->lock();
        for (const auto& [id, object] : store->objects())
            albums += object.kind == StoreObject::Kind::Album ? 1 : 0;
    }
    ASSERT_GT(albums, 0u);
    // The connection left the albums for later, so that the first rows do not wait for every object.
    EXPECT_FALSE(njb->albums());
    std::shared_ptr<AlbumList> listedAlbums = run([this] {
        njb->downloadAlbumList();
        return njb->albums();
    });
    ASSERT_TRUE(listedAlbums);
    EXPECT_EQ(listedAlbums->size(), albums);
    std::shared_ptr<PlaylistList> playlists = run([this] { return njb->playlists(); });
    ASSERT_TRUE(playlists);
    EXPECT_EQ(playlists->size(), 2u);
    std::shared_ptr<Directory> root = run([this] { return njb->dataFiles(); });
    ASSERT_TRUE(root);
    std::size_t listed = 0;
    for (const auto& [id, folder] : root->flatten())
        for (const std::shared_ptr<MyItem>& item : *folder)
            listed += Directory::asFolder(item) ? 0 : 1;
    for (const std::shared_ptr<MyItem>& item : *root)
        listed += Directory::asFolder(item) ? 0 : 1;
    EXPECT_EQ(listed, files);
    // The walk is done once: the tracks come from what libmtp knows now.
    const std::size_t walked = handleLists();
    std::shared_ptr<TrackList> tracks = run([this] { return njb->tracks(); });
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->size(), std::size_t(kFolders * kPerFolder));
    EXPECT_EQ(handleLists(), walked);
}

// What is kept between connections comes back as it was kept, and a file that is not a list kept for this
// player is ignored with a log line.
TEST(TrackListCacheTest, KeepsTheListAndIgnoresFilesThatAreNotItsOwn) {
    QTemporaryDir folder;
    const TrackListCache cache(folder.path());
    TrackList tracks;
    for (quint32 i = 1; i <= 3; ++i) {
        auto track = std::make_shared<Track>();
        track->setItemID(i * 7);
        track->setTitle(u"Title %1 ü"_s.arg(i));
        track->setArtist(u"Artist"_s);
        track->setAlbum(u"Album %1"_s.arg(i));
        track->setGenre(u"Genre"_s);
        track->setFilename(u"file%1.mp3"_s.arg(i));
        track->setFilesize(5'000'000'000ull + i);
        track->setFileType(MyItem::FileTypeMP3);
        track->setLength(180 + i);
        track->setTrackNumber(i);
        track->setYear(1990 + i);
        track->setRating(20 * qint32(i));
        track->setUseCount(100'000 * i);
        tracks.push_back(track);
    }
    const QDateTime keptAt = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    ASSERT_TRUE(cache.save(u"SERIAL-1"_s, tracks, keptAt));
    QDateTime loadedAt;
    std::shared_ptr<TrackList> back = cache.load(u"SERIAL-1"_s, &loadedAt);
    ASSERT_TRUE(back);
    EXPECT_EQ(loadedAt, keptAt);
    ASSERT_EQ(back->size(), tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& kept = *(*back)[i];
        const Track& made = *tracks[i];
        EXPECT_EQ(kept.itemID(), made.itemID());
        EXPECT_EQ(kept.title(), made.title());
        EXPECT_EQ(kept.artist(), made.artist());
        EXPECT_EQ(kept.album(), made.album());
        EXPECT_EQ(kept.genre(), made.genre());
        EXPECT_EQ(kept.filename(), made.filename());
        EXPECT_EQ(kept.filesize(), made.filesize());
        EXPECT_EQ(kept.fileType(), made.fileType());
        EXPECT_EQ(kept.length(), made.length());
        EXPECT_EQ(kept.trackNumber(), made.trackNumber());
        EXPECT_EQ(kept.year(), made.year());
        EXPECT_EQ(kept.rating(), made.rating());
        EXPECT_EQ(kept.useCount(), made.useCount());
        EXPECT_EQ(kept.connection(), 0u);
    }
    EXPECT_FALSE(cache.load(u"SERIAL-2"_s)) << "no list was kept for another player";

    QFile good(cache.pathFor(u"SERIAL-1"_s));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray kept = good.readAll();
    good.close();
    struct Bad {
        const char* what;
        QByteArray bytes;
        const char* why;
    };
    QByteArray otherVersion = kept;
    otherVersion[5] = char(otherVersion[5] + 1);
    const Bad bad[] = {
        {"foreign", QByteArray("{\"tracks\": []}\n"), "not a track list of this program"},
        {"other version", otherVersion, "not a track list of this program"},
        {"cut short", kept.left(kept.size() - 9), "damaged"},
        {"trailing bytes", kept + QByteArray("x"), "damaged"},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        QFile file(cache.pathFor(u"SERIAL-1"_s));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        Log::Capture log;
        EXPECT_FALSE(cache.load(u"SERIAL-1"_s));
        EXPECT_TRUE(log.contains(u"Ignoring the kept track list %1: %2"_s.arg(cache.pathFor(u"SERIAL-1"_s),
                                                                              QString::fromUtf8(c.why))));
    }
    // A list kept under another player's name in this player's file.
    ASSERT_TRUE(cache.save(u"SERIAL-2"_s, tracks));
    QFile::remove(cache.pathFor(u"SERIAL-1"_s));
    ASSERT_TRUE(QFile::copy(cache.pathFor(u"SERIAL-2"_s), cache.pathFor(u"SERIAL-1"_s)));
    Log::Capture log;
    EXPECT_FALSE(cache.load(u"SERIAL-1"_s));
    EXPECT_TRUE(log.containsPrefix(u"Ignoring the kept track list "_s));
}

class KeptListingTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        std::shared_ptr<testbed::Store> made = makeStore(Family::Mtp, 40);
        ASSERT_TRUE(testbed::applyMtpProfile(*made, "android"));
        made->mtp.transactionLatencyUs = 0;
        plug(made);
        connect();
    }
    void reconnect() {
        run([this] { njb->disconnect(); });
        connect();
    }
    std::size_t propertyReads() const { return operations(kGetObjectPropValue).size(); }
};

// The second connection to an unchanged phone takes each track's tags from the list kept at the first,
// asking the player only what its objects are; an object that changed meanwhile is read afresh.
TEST_F(KeptListingTest, AReconnectReadsOnlyTheObjectsThatChanged) {
    std::shared_ptr<TrackList> first = run([this] { return njb->tracks(); });
    ASSERT_TRUE(first);
    const std::size_t firstReads = propertyReads();
    const QString kept = TrackListCache().pathFor(njb->deviceIDString());
    EXPECT_FALSE(QFile::exists(kept)) << "the list is kept when the connection ends";

    std::uint32_t changedID = 0;
    std::uint32_t retaggedID = 0;
    {
        auto lock = store->lock();
        StoreObject* object = store->find(first->front()->itemID());
        ASSERT_TRUE(object);
        changedID = object->id;
        object->title = "Retitled on the phone";
        object->content = testbed::Content::synthetic(object->content.size() + 1000, 99);
        // A re-tag that kept the file's name and size: only its modification date tells.
        StoreObject* retagged = store->find(first->back()->itemID());
        ASSERT_TRUE(retagged);
        retaggedID = retagged->id;
        retagged->title = "Retagged in place";
        retagged->modified += 60;
    }
    reconnect();
    EXPECT_TRUE(QFile::exists(kept));
    std::shared_ptr<TrackList> previous = njb->previousTrackList();
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->size(), first->size());
    for (const std::shared_ptr<Track>& track : *previous)
        EXPECT_EQ(track->connection(), NJB::uncheckedConnection);

    const std::size_t before = propertyReads();
    std::shared_ptr<TrackList> second = run([this] { return njb->tracks(); });
    ASSERT_TRUE(second);
    ASSERT_EQ(second->size(), first->size());
    // One size read per object (files and folders) by libmtp's object listing, and the changed tracks' own
    // tags.
    const std::size_t objects = [&] {
        auto lock = store->lock();
        return store->objects().size();
    }();
    EXPECT_LE(propertyReads() - before, objects + 2 * 8);
    EXPECT_LT(propertyReads() - before, (firstReads) / 3);
    for (const std::shared_ptr<Track>& track : *second) {
        EXPECT_EQ(track->connection(), njb->connectionId().number);
        if (track->itemID() == changedID) {
            EXPECT_EQ(track->title(), u"Retitled on the phone"_s);
        }
        if (track->itemID() == retaggedID) {
            EXPECT_EQ(track->title(), u"Retagged in place"_s);
        }
    }
}

// A command on a row of the list kept from an earlier connection is refused until it has been checked, and
// a write that changes the list drops what is kept at once; the disconnect keeps the list as it is then.
TEST_F(KeptListingTest, UncheckedRowsAreRefusedAndAWriteRenewsTheKeptList) {
    ASSERT_TRUE(run([this] { return njb->tracks(); }));
    reconnect();
    std::shared_ptr<TrackList> previous = njb->previousTrackList();
    ASSERT_TRUE(previous);
    const std::shared_ptr<Track> unchecked = previous->front();
    std::shared_ptr<NJBTransactionResult> refused = run([&] { return njb->deleteTrack(unchecked); });
    EXPECT_FALSE(refused->success());
    EXPECT_EQ(refused->resultString(), u"The list is still being checked against the player"_s);
    {
        auto lock = store->lock();
        EXPECT_TRUE(store->find(unchecked->itemID()));
    }

    std::shared_ptr<TrackList> live = run([this] { return njb->tracks(); });
    ASSERT_TRUE(live);
    const QString kept = TrackListCache().pathFor(njb->deviceIDString());
    ASSERT_TRUE(QFile::exists(kept));
    std::shared_ptr<Track> gone = live->front();
    ASSERT_TRUE(run([&] { return njb->deleteTrack(gone); })->success());
    EXPECT_FALSE(QFile::exists(kept)) << "a changed list is not kept as the player's";
    run([this] { njb->disconnect(); });
    std::shared_ptr<TrackList> back = TrackListCache().load(njb->deviceIDString());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), live->size() - 1);
    for (const std::shared_ptr<Track>& track : *back)
        EXPECT_NE(track->itemID(), gone->itemID());
}

} // namespace
