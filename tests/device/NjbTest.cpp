/*
 * Runs the NJB device code against a simulated player on a virtual bus and compares what each call
 * reports with what the simulated store really holds. A test builds a store, plugs it in and
 * connects before it sends requests; the requests go through run or startTask, and the store is
 * changed or read directly under its lock. Tests written with TEST_P run once per player family
 * and branch on GetParam() where the two behave differently, while those written with TEST_F fix
 * the family themselves. Faults queued on the player break off or disturb a chosen command, and
 * the trace of the bus shows which commands were sent.
 */
#include "DeviceFixture.h"
#include "model/DataFile.h"
#include "model/Directory.h"
#include "model/Playlist.h"
#include "njb/Njb3Player.h"
#include "njb/NjbFault.h"
#include "njb/NjbPlayer.h"
#include "platform/Notifications.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::StoreObject;

namespace {

// Both NJB families: the protocol-3 players and the first generation.
class NjbDeviceTest : public DeviceTest, public ::testing::WithParamInterface<Family> {
protected:
    // The identity and owner must be in the store before plug() and connect(), because the tests
    // expect the connected device to report these exact values. With the default counts the player
    // starts without tracks, files or playlists.
    void connectTo(int tracks = 0, int files = 0, int playlists = 0) {
        auto made = makeStore(GetParam(), tracks, files, playlists);
        made->identity.firmwareVersion = "1.2.3";
        made->identity.hardwareRevision = "4.5.6";
        made->identity.sdmiId = "0AFF00112233445566778899AABBCCDD";
        made->owner = "Owner";
        plug(made);
        connect();
    }
    // The cast is unchecked. It holds because connectTo builds the store for one of the two NJB
    // families; call it only once a player is plugged in, as it dereferences the player.
    testbed::NjbPlayer& njbPlayer() { return static_cast<testbed::NjbPlayer&>(*player); }
};

TEST_P(NjbDeviceTest, ConnectReadsTheIdentity) {
    connectTo();
    EXPECT_FALSE(njb->isMTPDevice());
    EXPECT_EQ(njb->isProtocol3Device(), GetParam() == Family::Njb3);
    EXPECT_EQ(njb->status(), 0);
    EXPECT_EQ(count(Notifications::connected), 1);
    EXPECT_EQ(njb->deviceString(),
              GetParam() == Family::Njb3 ? u"NOMAD Jukebox 3"_s : u"NOMAD Jukebox (1)"_s);
    EXPECT_EQ(njb->deviceIDString(), u"0AFF00112233445566778899AABBCCDD"_s);
    // Firmware and hardware revision are compared for the protocol-3 family alone; the first
    // generation is held to no particular text here.
    if (GetParam() == Family::Njb3) {
        EXPECT_EQ(njb->firmwareVersionString(), u"1.2.3"_s);
        EXPECT_EQ(njb->deviceVersionString(), u"4.5.6"_s);
    }
    EXPECT_GT(njb->totalDiskSpace(), 0u);
    EXPECT_EQ(njb->njbErrorString(), u""_s);
    EXPECT_EQ(run([this] { return njb->ownerString(); }), u"Owner"_s);
}

TEST_P(NjbDeviceTest, BatteryStates) {
    struct Case {
        bool charging;
        bool aux;
        const char* text;
    };
    // Charging takes precedence over external power: {true, false} and {true, true} both read
    // "Charging". External power changes the text only while the battery is not charging.
    const Case cases[] = {{true, true, "Charging"},
                          {true, false, "Charging"},
                          {false, true, "Battery charged or not present"},
                          {false, false, "Running off battery"}};
    connectTo();
    for (const Case& c : cases) {
        {
            // The lock covers just the two writes and is released at the end of this block, before
            // the request that makes the simulated player answer from the same store.
            auto lock = store->lock();
            store->power.charging = c.charging;
            store->power.auxPower = c.aux;
        }
        EXPECT_EQ(run([this] { return njb->batteryStatus(); }), QString::fromLatin1(c.text))
            << c.charging << c.aux;
    }
}

TEST_P(NjbDeviceTest, ClockAndOwnerRoundTrip) {
    connectTo();
    // The argument is an offset in seconds from the computer's clock, not a time of day: 3600 puts
    // the player one hour ahead.
    ASSERT_TRUE(run([this] { return njb->setTime(3600); })->success());
    const QDateTime clock = run([this] { return njb->jukeboxTime(); });
    ASSERT_TRUE(clock.isValid());
    // secsTo() is positive when the player's clock is the later one, so the expected value is
    // +3600. The tolerance of 5 seconds covers the time that passes between setting the clock,
    // reading it back and taking the current time.
    EXPECT_NEAR(double(QDateTime::currentDateTime().secsTo(clock)), 3600.0, 5.0);

    // Texts the player's buffers cannot hold are cut, never overflowed; characters a first-generation
    // player cannot store become question marks.
    const QString names[] = {u"J\u00fcrgen"_s, QString(5000, u'x'), u"\u03a9"_s, u""_s};
    for (const QString& name : names) {
        std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->setOwnerString(name); });
        ASSERT_TRUE(result->success()) << result->resultString().toStdString();
        const QString back = run([this] { return njb->ownerString(); });
        if (name.size() < 100 && (GetParam() == Family::Njb3 || name.toLatin1() == name.toUtf8())) {
            EXPECT_EQ(back.trimmed(), name);
        }
        // The limit counts UTF-8 bytes, not characters, and applies to each of the names on both
        // families, whether or not the text was compared above.
        EXPECT_LE(back.toUtf8().size(), 128);
    }
}

TEST_P(NjbDeviceTest, TrackListMatchesThePlayer) {
    connectTo(8);
    Log::Capture log;
    std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
    ASSERT_TRUE(list);
    const auto stored = objectsOfKind(*store, StoreObject::Kind::Track);
    ASSERT_EQ(list->size(), stored.size());
    // Tracks are matched by ID, so the test does not depend on the order in which the player lists
    // them.
    for (const StoreObject* object : stored) {
        std::shared_ptr<Track> track = itemWithID(*list, object->id);
        ASSERT_TRUE(track) << object->id;
        EXPECT_EQ(track->title(), QString::fromStdString(object->title));
        EXPECT_EQ(track->artist(), QString::fromStdString(object->artist));
        EXPECT_EQ(track->album(), QString::fromStdString(object->album));
        EXPECT_EQ(track->genre(), QString::fromStdString(object->genre));
        EXPECT_EQ(track->year(), object->year);
        EXPECT_EQ(track->trackNumber(), object->trackNumber);
        // The store keeps milliseconds and the track whole seconds, so the division drops the
        // remainder: 2999 ms would be a length of 2.
        EXPECT_EQ(track->length(), object->durationMs / 1000);
        EXPECT_EQ(track->filesize(), object->content.size());
        // The expected type codes are 2 for WMA, 0 for WAV and 1 for whatever else the store
        // holds.
        const qint32 expectedType = object->codec == "WMA" ? 2 : object->codec == "WAV" ? 0 : 1;
        EXPECT_EQ(track->fileType(), expectedType);
    }
    EXPECT_TRUE(log.contains(u"leaving [NJB tracks]"_s));

    // Emptied here so that an empty trace after the second call proves it was answered from the
    // cache without any traffic to the player.
    testbed::VirtualBus::instance().clearTrace();
    log.clear();
    std::shared_ptr<TrackList> again = run([this] { return njb->tracks(); });
    EXPECT_TRUE(log.contains(u"[NJB tracks] returning cachedTrackList"_s));
    EXPECT_TRUE(testbed::VirtualBus::instance().trace().empty());
    // The shared pointers differ while the lists compare equal: each call hands out a list object
    // of its own, so a caller does not hold the same list as an earlier caller.
    EXPECT_NE(again, list);
    EXPECT_EQ(*again, *list);
    std::shared_ptr<TrackList> cached = njb->cachedTrackList();
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, *list);
}

TEST_P(NjbDeviceTest, UploadDownloadRetagAndDeleteATrack) {
    connectTo(2);
    // The list has to be read first, since the upload, retag and delete below are checked by their
    // effect on the cached list.
    ASSERT_TRUE(run([this] { return njb->tracks(); }));
    auto track = std::make_shared<Track>();
    track->setFullPath(writeLocalFile(scratch.filePath(u"up.mp3"_s), 150000));
    track->setFilesize(150000);
    track->setTitle(u"Upload \u00dc"_s);
    track->setArtist(u"Art"_s);
    track->setAlbum(u"Alb"_s);
    track->setGenre(u"Pop"_s);
    track->setYear(1999);
    track->setTrackNumber(4);
    track->setLength(33);
    track->setFileType(MyItem::FileTypeMP3);
    std::shared_ptr<NJBTransactionResult> up = run([&] { return njb->uploadTrack(track); });
    ASSERT_TRUE(up->success()) << up->resultString().toStdString();
    EXPECT_TRUE(statesSpeedIfAny(up->resultString())) << up->resultString().toStdString();
    // An ID other than 0 shows that the player took the track; the upload writes it into the
    // object that was passed in. The steps below use it to find the stored copy.
    ASSERT_NE(track->itemID(), 0u);
    // The cache gains the uploaded object itself at its end, not a copy, so later changes to that
    // object also show in the cache.
    EXPECT_EQ(njb->cachedTrackList()->back(), track);
    EXPECT_EQ(count(Notifications::trackListModified), 1);
    {
        auto lock = store->lock();
        const StoreObject* object = store->find(track->itemID());
        ASSERT_TRUE(object);
        EXPECT_EQ(object->title, "Upload \xc3\x9c");
        EXPECT_EQ(object->artist, "Art");
        EXPECT_EQ(object->album, "Alb");
        EXPECT_EQ(object->genre, "Pop");
        EXPECT_EQ(object->year, 1999u);
        EXPECT_EQ(object->trackNumber, 4u);
        EXPECT_EQ(object->durationMs / 1000, 33u);
        EXPECT_EQ(object->codec, "MP3");
        EXPECT_EQ(contentOf(*object), readFile(track->fullPath()));
    }

    auto copy = std::make_shared<Track>();
    // The item ID, size and target path are all that is filled in here; the download needs no
    // title or other tags.
    copy->setItemID(track->itemID());
    copy->setFilesize(150000);
    copy->setFullPath(track->fullPath()); // taken: the download must pick another name
    std::shared_ptr<NJBTransactionResult> down = run([&] { return njb->downloadTrack(copy); });
    ASSERT_TRUE(down->success()) << down->resultString().toStdString();
    // The underscore goes before the extension, so "up.mp3" becomes "up_.mp3". The path chosen is
    // written back into the track, and the existing local file stays as it was, which the next
    // comparison relies on.
    EXPECT_EQ(copy->fullPath(), scratch.filePath(u"up_.mp3"_s));
    EXPECT_EQ(readFile(copy->fullPath()), readFile(track->fullPath()));

    auto edited = Track::initWithTrack(*track);
    // The retagged track must carry the same ID, as it stands for the same stored object; the
    // checks below look that ID up in the store.
    edited->setItemID(track->itemID());
    edited->setTitle(u"New title"_s);
    edited->setYear(2001);
    // The new tags come first and the track they replace second. On success the cache holds the
    // new object in the place of the old one, so later calls should be given edited rather than
    // track.
    std::shared_ptr<NJBTransactionResult> tag = run([&] { return njb->changeTrackTagTo(edited, track); });
    ASSERT_TRUE(tag->success()) << tag->resultString().toStdString();
    EXPECT_EQ(njb->cachedTrackList()->back(), edited);
    {
        auto lock = store->lock();
        EXPECT_EQ(store->find(track->itemID())->title, "New title");
        EXPECT_EQ(store->find(track->itemID())->year, 2001u);
    }

    ASSERT_TRUE(run([&] { return njb->deleteTrack(edited); })->success());
    EXPECT_EQ(itemWithID(*njb->cachedTrackList(), track->itemID()), nullptr);
    {
        auto lock = store->lock();
        EXPECT_EQ(store->find(track->itemID()), nullptr);
    }
    // The count stood at 1 after the upload. Two more have come since, which fits one for the
    // retag and one for the delete, as the download does not alter the list.
    EXPECT_EQ(count(Notifications::trackListModified), 3);
}

// A file without tags, as many are: the first generation cannot take an empty title and gets the stand-in.
TEST_P(NjbDeviceTest, UntaggedTrackUploads) {
    connectTo(0);
    ASSERT_TRUE(run([this] { return njb->tracks(); }));
    auto track = std::make_shared<Track>();
    track->setFullPath(writeLocalFile(scratch.filePath(u"untagged.mp3"_s), 20000));
    track->setFilesize(20000);
    track->setFileType(MyItem::FileTypeMP3);
    track->setLength(12);
    std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->uploadTrack(track); });
    ASSERT_TRUE(result->success()) << result->resultString().toStdString();
    // This lock is held until the test ends, which is possible because no further request is made
    // to the player.
    auto lock = store->lock();
    const StoreObject* object = store->find(track->itemID());
    ASSERT_TRUE(object);
    EXPECT_EQ(object->title, GetParam() == Family::Njb1 ? "Unknown title" : "");
    EXPECT_EQ(contentOf(*object), readFile(track->fullPath()));
}

TEST_P(NjbDeviceTest, FailedUploadReportsTheLibraryTextAndChangesNothing) {
    connectTo(1);
    ASSERT_TRUE(run([this] { return njb->tracks(); }));
    auto track = std::make_shared<Track>();
    track->setFullPath(writeLocalFile(scratch.filePath(u"t.mp3"_s), 1000));
    track->setFilesize(1000);
    track->setFileType(MyItem::FileTypeMP3);
    track->setLength(0); // libnjb refuses a track of no length
    std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->uploadTrack(track); });
    EXPECT_FALSE(result->success());
    EXPECT_FALSE(result->resultString().isEmpty());
    // ID 0 means that the player has not stored the track, so a failed upload has to leave it that
    // way. The cached list likewise keeps its single original entry.
    EXPECT_EQ(track->itemID(), 0u);
    EXPECT_EQ(njb->cachedTrackList()->size(), 1u);
    EXPECT_EQ(njb->njbErrorString(), u""_s);
}

TEST_P(NjbDeviceTest, DataFilesTreeUploadFoldersAndDelete) {
    connectTo(0, 4);
    std::shared_ptr<Directory> root = run([this] { return njb->dataFiles(); });
    ASSERT_TRUE(root);
    // Unlike tracks(), a repeated dataFiles() returns the same tree object. Uploads and deletions
    // change that tree in place, which is why root can be searched below without listing again.
    EXPECT_EQ(run([this] { return njb->dataFiles(); }), root);
    EXPECT_EQ(njb->cachedDataFileList(), root);

    auto file = std::make_shared<DataFile>();
    file->setFullPath(writeLocalFile(scratch.filePath(u"doc.txt"_s), 5000));
    file->setFilename(u"doc.txt"_s);
    file->setSize(5000);
    // The folder path uses backslashes and has one at both ends. Neither folder exists yet, so the
    // upload has to create New first and then Sub inside it.
    std::shared_ptr<NJBTransactionResult> up = run([&] { return njb->uploadFile(file, u"\\New\\Sub\\"_s); });
    std::shared_ptr<Directory> into = root;
    if (GetParam() == Family::Njb1) {
        // The first generation has no folders: libnjb refuses to make one.
        EXPECT_FALSE(up->success());
        EXPECT_EQ(up->resultString(), u"Could not create containing directory \\New\\"_s);
        EXPECT_EQ(file->itemID(), 0u);
        // A lone backslash is the top folder, where nothing needs creating, so the same file
        // object can be sent again after the refusal. The variable into still points at root,
        // which is right for this branch.
        up = run([&] { return njb->uploadFile(file, u"\\"_s); });
    } else {
        into = Directory::asFolder(root->itemWithPath(QStringList{u"New"_s, u"Sub"_s}));
        ASSERT_TRUE(into);
        // A folder the upload created carries an ID given by the player, in contrast to one known
        // merely from the folder texts of its files, which keeps 0.
        EXPECT_NE(Directory::asFolder(root->itemWithPath(QStringList{u"New"_s}))->itemID(), 0u);
    }
    ASSERT_TRUE(up->success()) << up->resultString().toStdString();
    EXPECT_EQ(into->itemWithDescription(u"doc.txt"_s), file);
    ASSERT_NE(file->itemID(), 0u);

    auto download = std::make_shared<DataFile>();
    download->setItemID(file->itemID());
    download->setSize(5000);
    download->setFullPath(scratch.filePath(u"back.txt"_s));
    ASSERT_TRUE(run([&] { return njb->downloadFile(download); })->success());
    EXPECT_EQ(readFile(download->fullPath()), readFile(file->fullPath()));

    // The containing folder is passed along because the file has to leave the local tree as well
    // as the player; the next check looks in that same folder.
    ASSERT_TRUE(run([&] { return njb->deleteFile(file, into); })->success());
    EXPECT_EQ(into->itemWithDescription(u"doc.txt"_s), nullptr);
    {
        auto lock = store->lock();
        EXPECT_EQ(store->find(file->itemID()), nullptr);
    }
}

TEST_P(NjbDeviceTest, PlaylistsStoredByState) {
    connectTo(4);
    std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
    // Four tracks are required because indexes 0, 2 and 3 are used below.
    ASSERT_TRUE(list && list->size() == 4);
    std::shared_ptr<PlaylistList> none = run([this] { return njb->playlists(); });
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    auto playlist = std::make_shared<Playlist>();
    playlist->setName(u"Mix"_s);
    // Track 2 goes in before track 0 so that the final comparison can tell playlist order from the
    // order of the track list.
    playlist->addTrack((*list)[2]);
    playlist->addTrack((*list)[0]);
    // A playlist not yet on the player is created by this call, which gives it an ID and resets
    // its state to unchanged. The same call further down handles an existing one, as the state
    // decides what is sent.
    ASSERT_TRUE(run([&] { return njb->updatePlaylist(playlist); })->success());
    EXPECT_EQ(playlist->state(), Playlist::StateUnchanged);
    EXPECT_NE(playlist->playlistID(), 0u);

    playlist->setName(u"Renamed"_s);
    playlist->addTrack((*list)[3]);
    ASSERT_TRUE(run([&] { return njb->updatePlaylist(playlist); })->success());
    std::shared_ptr<PlaylistList> read = run([this] { return njb->playlists(); });
    // One playlist, not two, shows that the second update replaced the stored one rather than
    // adding another under the new name.
    ASSERT_EQ(read->size(), 1u);
    const Playlist& back = *read->front();
    EXPECT_EQ(back.name(), u"Renamed"_s);
    EXPECT_EQ(back.state(), Playlist::StateUnchanged);
    std::vector<quint32> ids;
    for (const auto& track : back.tracks())
        ids.push_back(track->itemID());
    EXPECT_EQ(ids, (std::vector<quint32>{(*list)[2]->itemID(), (*list)[0]->itemID(), (*list)[3]->itemID()}));

    // The object that was read back is deleted, not the one built here, so an entry from a listing
    // must identify the stored playlist well enough by itself.
    ASSERT_TRUE(run([&] { return njb->deletePlaylist(read->front()); })->success());
    EXPECT_TRUE(run([this] { return njb->playlists(); })->empty());
}

// Pulling the player out in the middle of a listing, an upload or a download: the operation fails saying so,
// nothing half-written or half-read is kept, the connection is dropped as a disconnect drops it, and a new
// connection works once the player is back.
TEST_P(NjbDeviceTest, UnplugInTheMiddleOfAnOperation) {
    const bool pde = GetParam() == Family::Njb3;
    struct Case {
        const char* name;
        std::uint32_t command;
        int occurrence;
    };
    // The listing case has to stay first. Each pass ends by reading the tracks, which fills the
    // cache, and a cached list would be returned without sending the command that the fault waits
    // for.
    const Case cases[] = {
        {"listing", pde ? testbed::Njb3Op::List : testbed::Njb1Req::NextTrack, pde ? 1 : 2},
        {"upload", pde ? testbed::Njb3Op::SendChunk : testbed::Njb1Req::SendBlock, 2},
        {"download", pde ? testbed::Njb3Op::GetChunk : testbed::Njb1Req::ReceiveBlock, 2},
    };
    connectTo(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string which = c.name;
        std::shared_ptr<Track> remote;
        if (which != "listing") {
            std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
            ASSERT_TRUE(list && !list->empty());
            remote = list->front();
        }
        // Queued after the track list is in hand, so that the unplugging strikes the operation
        // under test and not the preparation for it.
        testbed::NjbFault fault;
        fault.command = c.command;
        fault.occurrence = c.occurrence;
        fault.kind = testbed::NjbFault::Kind::Unplug;
        njbPlayer().addFault(fault);
        // Notifications add up over the passes, so the count is taken before the operation and
        // exactly one more is expected afterwards.
        const int disconnections = count(Notifications::disconnected);
        if (which == "listing") {
            EXPECT_FALSE(run([this] { return njb->tracks(); }));
            EXPECT_FALSE(njb->cachedTrackList());
        } else if (which == "upload") {
            auto track = std::make_shared<Track>();
            track->setFullPath(writeLocalFile(scratch.filePath(u"up.mp3"_s), 200000));
            track->setFilesize(200000);
            track->setTitle(u"Up"_s);
            track->setLength(20);
            track->setFileType(MyItem::FileTypeMP3);
            std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->uploadTrack(track); });
            EXPECT_FALSE(result->success());
            EXPECT_EQ(result->resultString(), u"The player was disconnected"_s);
            EXPECT_FALSE(result->extendedErrorString().isEmpty());
            EXPECT_EQ(track->itemID(), 0u);
            // The source file is the test's own and is removed here, because the scratch folder
            // must be empty further down. The download branch removes nothing: the partial file
            // has to be cleared by the code under test.
            QFile::remove(track->fullPath());
        } else {
            remote->setFullPath(scratch.filePath(u"lost.mp3"_s));
            std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->downloadTrack(remote); });
            EXPECT_FALSE(result->success());
            EXPECT_EQ(result->resultString(), u"The player was disconnected"_s);
            EXPECT_FALSE(result->extendedErrorString().isEmpty());
        }
        EXPECT_FALSE(njb->isConnected());
        EXPECT_EQ(njb->status(), 1);
        EXPECT_EQ(count(Notifications::disconnected), disconnections + 1);
        // The store outlives the player that was pulled out, so it can still be inspected. Four
        // tracks mean that the interrupted upload left no entry behind.
        EXPECT_EQ(objectsOfKind(*store, StoreObject::Kind::Track).size(), 4u);
        EXPECT_EQ(QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
        // The same store is plugged in again, which gives the next pass a live connection and the
        // original four tracks.
        plug(store);
        connect();
        std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
        ASSERT_TRUE(list);
        EXPECT_EQ(list->size(), 4u);
    }
}

// Names and folder texts from the player are outside input: odd ones are listed, and a download never
// writes outside the folder it was given.
TEST_P(NjbDeviceTest, HostileNamesFromThePlayer) {
    auto made = makeStore(GetParam());
    // The byte 0xFF cannot occur in valid UTF-8, and the space after it ends the hex escape. The
    // 3000-character name goes beyond usual file name limits.
    const std::string names[] = {"..",           "../../escape",         "a/b", std::string("ctl\x01\x1f", 5),
                                 "bad\xff utf8", std::string(3000, 'n'), ""};
    {
        auto lock = made->lock();
        for (const std::string& name : names) {
            StoreObject file;
            file.kind = StoreObject::Kind::File;
            file.name = name;
            file.content = testbed::Content::synthetic(64, 5);
            made->add(file);
            StoreObject track;
            track.kind = StoreObject::Kind::Track;
            track.name = name;
            track.title = name;
            track.artist = name;
            track.codec = "MP3";
            track.durationMs = 1000;
            track.content = testbed::Content::synthetic(64, 6);
            made->add(track);
        }
    }
    plug(made);
    connect();
    std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
    ASSERT_TRUE(list);
    // Every name yields a listed track: an odd one may be altered for display but must not be
    // skipped or end the listing early.
    EXPECT_EQ(list->size(), std::size(names));
    EXPECT_TRUE(run([this] { return njb->playlists(); }));
    std::shared_ptr<Directory> root = run([this] { return njb->dataFiles(); });
    ASSERT_TRUE(root);
    // The target lies one level below the scratch folder, so a name that climbs out of it would
    // land in a place the test can look at.
    QDir(scratch.path()).mkdir(u"into"_s);
    std::vector<std::shared_ptr<DataFile>> files;
    std::vector<std::shared_ptr<Directory>> folders{root};
    // Walks the tree with a stack instead of recursion and collects files at any depth, since
    // separators in a name or folder text may put a file below the top level.
    while (!folders.empty()) {
        std::shared_ptr<Directory> folder = folders.back();
        folders.pop_back();
        for (const std::shared_ptr<MyItem>& item : folder->contents()) {
            if (auto sub = Directory::asFolder(item))
                folders.push_back(sub);
            else if (auto file = std::dynamic_pointer_cast<DataFile>(item))
                files.push_back(file);
        }
    }
    // Without this check an empty tree would let the download loop pass without testing anything.
    EXPECT_FALSE(files.empty());
    for (const std::shared_ptr<DataFile>& file : files)
        expectDownloadStaysInside(file, scratch.filePath(u"into/"_s));
    // From "into", the name "../../escape" leads to the parent of the scratch folder, which is the
    // path looked up here.
    EXPECT_FALSE(QFile::exists(QDir(scratch.path()).absoluteFilePath(u"../escape"_s)));
}

// A listing that loses a reply part-way is a failed listing on both families: it answers null, caches
// nothing, and the next request reads the player again, whole.
TEST_P(NjbDeviceTest, ListingThatLosesAReplyIsAFailureAndNotCached) {
    const bool pde = GetParam() == Family::Njb3;
    connectTo(40, 6, 3);
    // The small limit splits the listing of 40 tracks over several requests. The first case drops
    // the second reply, which would not exist if the whole listing came in one.
    if (pde)
        static_cast<testbed::Njb3Player&>(njbPlayer()).setListingChunkLimit(512);
    // On the protocol-3 family all listings share one command, and detail tells them apart: 2 for
    // tracks, 1 for playlists, 0 for data files. The first generation has a separate command for
    // each, so detail stays unset.
    struct Case {
        const char* name;
        std::uint32_t command;
        std::optional<std::uint32_t> detail;
        int occurrence;
    };
    const Case cases[] = {
        {"tracks", pde ? testbed::Njb3Op::List : testbed::Njb1Req::NextTrack,
         pde ? std::optional<std::uint32_t>(2) : std::nullopt, pde ? 2 : 10},
        {"tracks at the start", pde ? testbed::Njb3Op::List : testbed::Njb1Req::FirstTrack,
         pde ? std::optional<std::uint32_t>(2) : std::nullopt, 1},
        {"playlists", pde ? testbed::Njb3Op::List : testbed::Njb1Req::NextPlaylist,
         pde ? std::optional<std::uint32_t>(1) : std::nullopt, pde ? 1 : 2},
        {"data files", pde ? testbed::Njb3Op::List : testbed::Njb1Req::NextFile,
         pde ? std::optional<std::uint32_t>(0) : std::nullopt, pde ? 1 : 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string which = c.name;
        testbed::NjbFault fault;
        fault.command = c.command;
        fault.detail = c.detail;
        fault.occurrence = c.occurrence;
        fault.kind = testbed::NjbFault::Kind::DropReply;
        njbPlayer().addFault(fault);
        // Each branch makes the same request twice: the first loses a reply and must return null,
        // the second must return the complete list. A partial list kept from the first would show
        // up as a wrong count or a wrong cache.
        if (which == "playlists") {
            EXPECT_FALSE(run([this] { return njb->playlists(); }));
            std::shared_ptr<PlaylistList> again = run([this] { return njb->playlists(); });
            ASSERT_TRUE(again);
            EXPECT_EQ(again->size(), 3u);
        } else if (which == "data files") {
            EXPECT_FALSE(run([this] { return njb->dataFiles(); }));
            EXPECT_FALSE(njb->cachedDataFileList());
            std::shared_ptr<Directory> again = run([this] { return njb->dataFiles(); });
            ASSERT_TRUE(again);
            EXPECT_EQ(again, njb->cachedDataFileList());
        } else {
            EXPECT_FALSE(run([this] { return njb->tracks(); }));
            EXPECT_FALSE(njb->cachedTrackList());
            std::shared_ptr<TrackList> again = run([this] { return njb->tracks(); });
            ASSERT_TRUE(again);
            EXPECT_EQ(again->size(), 40u);
            EXPECT_EQ(njb->cachedTrackList()->size(), 40u);
            // Read afresh for the next case.
            connect();
        }
        // An empty queue proves that the fault really struck; otherwise a case could name a
        // command that was not sent. A lost reply, unlike an unplugged player, also leaves the
        // connection up.
        EXPECT_FALSE(njbPlayer().pendingFaults());
        EXPECT_TRUE(njb->isConnected());
    }
}

// A disk-usage reading that fails keeps the figures of the last one.
TEST_P(NjbDeviceTest, FailedDiskUsageReadingKeepsTheLastFigures) {
    connectTo(2);
    // These figures come from the connection itself, as nothing has asked for an update yet. Both
    // must be above 0, or the comparison at the end could not tell kept figures from cleared ones.
    const quint64 total = njb->totalDiskSpace();
    const quint64 free = njb->freeDiskSpace();
    ASSERT_GT(total, 0u);
    ASSERT_GT(free, 0u);
    testbed::NjbFault fault;
    // The protocol-3 family reads disk usage as one register among others, so the fault needs the
    // register as its detail; the first generation has a request of its own.
    if (GetParam() == Family::Njb3) {
        fault.command = testbed::Njb3Op::ReadRegister;
        fault.detail = testbed::Njb3Register::DiskUsage;
    } else {
        fault.command = testbed::Njb1Req::DiskUsage;
    }
    fault.kind = testbed::NjbFault::Kind::DropReply;
    njbPlayer().addFault(fault);
    run([this] { njb->updateDiskSpace(); });
    EXPECT_FALSE(njbPlayer().pendingFaults());
    EXPECT_EQ(njb->totalDiskSpace(), total);
    EXPECT_EQ(njb->freeDiskSpace(), free);
    EXPECT_TRUE(njb->isConnected());
}

// libnjb retries a first-generation upload's completion for up to 15 s, adding errors at every attempt: a
// player pulled out meanwhile fills its error stack, which must not overflow.
TEST_F(DeviceTest, Njb1UnpluggedWhileLibnjbWaitsForTheUploadsCompletion) {
    plug(makeStore(Family::Njb1, 1));
    connect();
    testbed::NjbFault fault;
    // The completion request follows the data, so the player disappears when the file has been
    // sent but not yet confirmed. The store must still show only its original track.
    fault.command = testbed::Njb1Req::TransferComplete;
    fault.kind = testbed::NjbFault::Kind::Unplug;
    // Set because libnjb repeats this request by design; the faults in the other tests leave it
    // alone.
    fault.allowRetryLoops = true;
    static_cast<testbed::NjbPlayer&>(*player).addFault(fault);
    auto track = std::make_shared<Track>();
    track->setFullPath(writeLocalFile(scratch.filePath(u"late.mp3"_s), 50000));
    track->setFilesize(50000);
    track->setTitle(u"Late"_s);
    track->setLength(5);
    track->setFileType(MyItem::FileTypeMP3);
    std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->uploadTrack(track); });
    EXPECT_FALSE(result->success());
    EXPECT_EQ(result->resultString(), u"The player was disconnected"_s);
    EXPECT_FALSE(njb->isConnected());
    EXPECT_EQ(objectsOfKind(*store, StoreObject::Kind::Track).size(), 1u);
    plug(store);
    connect();
    std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 1u);
}

// The disconnect at quit asks the NJB transfer to stop and waits for it, serving its progress reports; the
// half-written file goes.
TEST_F(DeviceTest, NjbQuitDisconnectStopsTheTransferFirst) {
    plug(makeStore(Family::Njb3, 1));
    connect();
    std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
    ASSERT_TRUE(list && list->size() == 1);
    std::shared_ptr<Track> track = list->front();
    track->setFullPath(scratch.filePath(u"slow.mp3"_s));
    // Derived from the track's own size so that the download is slow whatever that size is, and
    // set after the listing, which therefore runs unhindered.
    testbed::VirtualBus::instance().setBandwidthLimit(track->filesize() * 2);
    std::shared_ptr<NJBTransactionResult> result;
    // Started in the background, as run would not return before the download ended. The task
    // writes to result by reference, so result may be read only once the task is done.
    std::shared_ptr<std::atomic<bool>> done = startTask([&] { result = njb->downloadTrack(track); });
    // Waits for at least three progress reports above zero, so that the transfer is well under way
    // and a partial file can exist when the disconnect comes.
    serveUntil(
        [&] { return std::count_if(view.task.begin(), view.task.end(), [](double p) { return p > 0; }) > 2; },
        20000);
    ASSERT_FALSE(done->load());
    njb->disconnect();
    // Already true when disconnect() returns, which shows that it waited for the transfer instead
    // of leaving it running on a closed connection.
    EXPECT_TRUE(done->load());
    EXPECT_FALSE(njb->isConnected());
    ASSERT_TRUE(result);
    // A cancelled transfer counts as a success; the text alone tells it from a completed one.
    EXPECT_TRUE(result->success()) << result->resultString().toStdString();
    EXPECT_EQ(result->resultString(), u"Cancelled"_s);
    EXPECT_FALSE(QFileInfo::exists(track->fullPath()));
    // The bus is one shared instance, so the limit has to be lifted or it would slow down the
    // tests that follow.
    testbed::VirtualBus::instance().setBandwidthLimit(0);
}

// libnjb sends in blocks of 0xE000 bytes in turbo mode and of 0x2000 without; the setting is switched right
// before each transfer.
TEST_F(DeviceTest, NjbTransfersFollowTheTurboSetting) {
    plug(makeStore(Family::Njb3));
    connect();
    // Takes the maximum because the last block is usually shorter: 200000 bytes are three blocks
    // of 57344 and one of 27968 in turbo mode, or 24 of 8192 and one of 3392 without. The size
    // check keeps operations with fewer parameters from being read past their end.
    const auto largestBlock = [] {
        std::uint32_t largest = 0;
        for (const testbed::TraceEntry& entry : testbed::VirtualBus::instance().trace()) {
            if (entry.kind == testbed::TraceEntry::Kind::Operation &&
                entry.code == testbed::Njb3Op::SendChunk && entry.params.size() > 1)
                largest = std::max(largest, entry.params[1]);
        }
        return largest;
    };
    for (bool turbo : {false, true}) {
        njb->setTurbo(turbo);
        auto file = std::make_shared<DataFile>();
        file->setFullPath(writeLocalFile(scratch.filePath(u"t%1.bin"_s.arg(turbo)), 200000));
        file->setSize(200000);
        // Cleared on each pass so that the largest block found belongs to this upload and not to
        // the one before.
        testbed::VirtualBus::instance().clearTrace();
        ASSERT_TRUE(run([&] { return njb->uploadFile(file, u"\\"_s); })->success());
        EXPECT_EQ(largestBlock(), turbo ? 0xE000u : 0x2000u) << turbo;
    }
}

// A folder that only appears in its files' folder texts keeps ID 0; one listed by its own "." record carries
// that record's ID.
TEST_F(DeviceTest, NjbFolderTextsBecomeTheTree) {
    auto made = makeStore(Family::Njb3);
    std::uint32_t oldID = 0;
    std::uint32_t fileID = 0;
    {
        auto lock = made->lock();
        StoreObject docs;
        docs.kind = StoreObject::Kind::Folder;
        docs.name = "Docs";
        // Keeps the folder's own record out of the listing, so that Docs can be known only through
        // the folder texts of what lies in it.
        docs.extra["njb.unlisted"] = "1";
        const std::uint32_t docsID = made->add(docs).id;
        StoreObject file;
        file.kind = StoreObject::Kind::File;
        file.name = "a.txt";
        file.parentId = docsID;
        file.content = testbed::Content::synthetic(10, 1);
        fileID = made->add(file).id;
        StoreObject old;
        old.kind = StoreObject::Kind::Folder;
        old.name = "Old";
        old.parentId = docsID;
        oldID = made->add(old).id;
    }
    plug(made);
    connect();
    std::shared_ptr<Directory> root = run([this] { return njb->dataFiles(); });
    ASSERT_TRUE(root);
    ASSERT_EQ(root->itemCount(), 1u);
    std::shared_ptr<Directory> docs = Directory::asFolder(root->itemWithPath(QStringList{u"Docs"_s}));
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->itemID(), 0u);
    ASSERT_EQ(docs->itemCount(), 2u);
    // The tree keeps the file ahead of the folder, in the order in which they were added to the
    // store.
    EXPECT_EQ(docs->itemAtIndex(0)->description(), u"a.txt"_s);
    EXPECT_EQ(docs->itemAtIndex(0)->itemID(), fileID);
    std::shared_ptr<Directory> old = Directory::asFolder(docs->itemAtIndex(1));
    ASSERT_TRUE(old);
    EXPECT_EQ(old->name(), u"Old"_s);
    EXPECT_EQ(old->itemID(), oldID);

    // Deleting the folder that was never listed by itself sends nothing to the player.
    testbed::VirtualBus::instance().clearTrace();
    // The folder has ID 0, so there is nothing on the player to address: the call succeeds by
    // removing it from the local tree alone. The variable docs still holds the folder, which lets
    // the next deletion use it as the parent.
    EXPECT_TRUE(run([&] { return njb->deleteFile(docs, root); })->success());
    EXPECT_TRUE(operations(testbed::Njb3Op::DeleteItem).empty());
    EXPECT_EQ(root->itemCount(), 0u);
    EXPECT_TRUE(run([&] { return njb->deleteFile(old, docs); })->success());
    // The trace has not been cleared since before the first deletion, so this single command
    // belongs to Old, which has a record of its own.
    EXPECT_EQ(operations(testbed::Njb3Op::DeleteItem).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Families, NjbDeviceTest, ::testing::Values(Family::Njb3, Family::Njb1),
                         [](const ::testing::TestParamInfo<Family>& which) {
                             // The returned text becomes part of the test's name, so it must
                             // differ between the families and contain only characters that
                             // GoogleTest accepts there: letters, digits and underscores.
                             return std::string(testbed::toString(which.param));
                         });

} // namespace
