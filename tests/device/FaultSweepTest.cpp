#include "DeviceFixture.h"
#include "model/DataFile.h"
#include "model/Directory.h"
#include "model/Playlist.h"
#include "mtp/MtpPlayer.h"
#include "njb/NjbFault.h"
#include "njb/NjbPlayer.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::StoreObject;

namespace {

enum class Edit { Create, ChangeTracks, Rename, Delete };
// How the injected fault strikes: the player refuses the command (nothing is done), or it carries the command
// out and its answer is lost (NJB) or says it failed (MTP).
// Or its answer arrives cut short, or the cable is pulled as it arrives.
enum class Strike { Refused, LostAnswer, ShortAnswer, Unplug };
using Held = std::multiset<std::pair<std::string, std::vector<std::uint32_t>>>;
using SweepCase = std::tuple<Family, Edit, Strike>;

// The protocol commands traced since the trace was cleared, each with its occurrence among its kind. libmtp
// itself goes wrong after a failed property description read (0x1014, 0x9802: it uses or frees a descriptor
// it never set), so those are counted but not struck.
std::vector<std::pair<std::uint32_t, int>> tracedCommands(Family family) {
    std::vector<std::pair<std::uint32_t, int>> commands;
    std::map<std::uint32_t, int> seen;
    for (const testbed::TraceEntry& entry : testbed::VirtualBus::instance().trace()) {
        if (entry.kind != testbed::TraceEntry::Kind::Operation)
            continue;
        const int occurrence = ++seen[entry.code];
        if (family != Family::Mtp || (entry.code != 0x1014 && entry.code != 0x9802))
            commands.emplace_back(entry.code, occurrence);
    }
    return commands;
}

// Makes the n-th `command` after now fail once as `strike` says.
void inject(testbed::UsbDevice& player, Family family, Strike strike, std::uint32_t command, int occurrence) {
    if (family == Family::Mtp) {
        testbed::MtpFault fault;
        fault.operation = std::uint16_t(command);
        fault.occurrence = occurrence;
        fault.phase = strike == Strike::Refused || strike == Strike::Unplug
                          ? testbed::MtpFault::Phase::Command
                          : testbed::MtpFault::Phase::Response;
        fault.action = strike == Strike::ShortAnswer ? testbed::MtpFault::Action::Truncate
                       : strike == Strike::Unplug    ? testbed::MtpFault::Action::Unplug
                                                     : testbed::MtpFault::Action::Respond;
        fault.byteOffset = 8;
        fault.responseCode = 0x2002;
        static_cast<testbed::MtpPlayer&>(player).faults().add(fault);
        return;
    }
    testbed::NjbFault fault;
    fault.command = command;
    fault.occurrence = occurrence;
    fault.kind = strike == Strike::Refused  ? testbed::NjbFault::Kind::Status
                 : strike == Strike::Unplug ? testbed::NjbFault::Kind::Unplug
                                            : testbed::NjbFault::Kind::DropReply;
    fault.status = family == Family::Njb1 ? 0x01 : 0x0002;
    static_cast<testbed::NjbPlayer&>(player).addFault(fault);
}

void clearFaults(testbed::UsbDevice& player, Family family) {
    if (family == Family::Mtp)
        static_cast<testbed::MtpPlayer&>(player).faults().clear();
    else
        static_cast<testbed::NjbPlayer&>(player).clearFaults();
}

std::string familyName(Family family) {
    return family == Family::Mtp ? "mtp" : family == Family::Njb3 ? "njb3" : "njb1";
}

std::string strikeName(Strike strike) {
    return strike == Strike::Refused       ? "refused"
           : strike == Strike::LostAnswer  ? "lostanswer"
           : strike == Strike::ShortAnswer ? "shortanswer"
                                           : "unplug";
}

// Every protocol command of a playlist edit, each failing once in turn: what the row says must be what the
// player holds, nothing may stay there that the row does not name, and the next edit must store the list.
class PlaylistFaultSweep : public DeviceTest, public ::testing::WithParamInterface<SweepCase> {
protected:
    Family family() const { return std::get<0>(GetParam()); }
    Edit edit() const { return std::get<1>(GetParam()); }

    Held held() const {
        auto lock = store->lock();
        Held answer;
        for (const StoreObject* playlist : objectsOfKind(*store, StoreObject::Kind::Playlist))
            answer.insert({family() == Family::Mtp ? playlist->title : playlist->name, playlist->references});
        return answer;
    }

    // A player with four tracks and the playlist "Mix" of the first two, connected, its lists read.
    void setUpPlayer() {
        auto made = makeStore(family(), 4);
        std::vector<std::uint32_t> ids;
        for (const StoreObject* track : objectsOfKind(*made, StoreObject::Kind::Track))
            ids.push_back(track->id);
        StoreObject mix;
        mix.kind = StoreObject::Kind::Playlist;
        mix.format = 0xBA05;
        mix.name = family() == Family::Mtp ? "Mix.pla" : "Mix";
        mix.title = "Mix";
        mix.references = {ids[0], ids[1]};
        if (family() == Family::Mtp) {
            mix.storageId = made->storages.front().id;
            mix.parentId = made->rootFolder("Playlists")->id;
        }
        made->add(mix);
        plug(made);
        connect();
        tracks = run([this] { return njb->tracks(); });
        ASSERT_TRUE(tracks && tracks->size() == 4);
        std::shared_ptr<PlaylistList> read = run([this] { return njb->playlists(); });
        ASSERT_TRUE(read && read->size() == 1);
        mixRecord = read->front();
        created = std::make_shared<Playlist>();
        created->setName(u"Evening"_s);
        created->addTrack((*tracks)[2]);
        created->addTrack((*tracks)[0]);
    }

    // Applies the edit to the records and answers what the player should hold afterwards.
    Held prepareEdit() {
        const auto id = [this](int i) { return (*tracks)[std::size_t(i)]->itemID(); };
        switch (edit()) {
        case Edit::Create:
            return {{"Mix", {id(0), id(1)}}, {"Evening", {id(2), id(0)}}};
        case Edit::ChangeTracks:
            mixRecord->addTrack((*tracks)[3]);
            return {{"Mix", {id(0), id(1), id(3)}}};
        case Edit::Rename:
            mixRecord->setName(u"Morning"_s);
            return {{"Morning", {id(0), id(1)}}};
        case Edit::Delete:
            return {};
        }
        return {};
    }

    std::shared_ptr<NJBTransactionResult> runEdit() {
        return run([this] {
            switch (edit()) {
            case Edit::Create:
                return njb->updatePlaylist(created);
            case Edit::ChangeTracks:
            case Edit::Rename:
                return njb->updatePlaylist(mixRecord);
            case Edit::Delete:
                return njb->deletePlaylist(mixRecord);
            }
            return NJBTransactionResult::initWithSuccess(false);
        });
    }

    const std::shared_ptr<Playlist>& record() const { return edit() == Edit::Create ? created : mixRecord; }

    // The commands the edit sends when nothing fails, each with its occurrence among its kind.
    std::vector<std::pair<std::uint32_t, int>> commandsOfACleanEdit() {
        setUpPlayer();
        prepareEdit();
        testbed::VirtualBus::instance().clearTrace();
        EXPECT_TRUE(runEdit()->success());
        const auto commands = tracedCommands(family());
        run([this] { njb->disconnect(); });
        testbed::VirtualBus::instance().reset();
        return commands;
    }

    std::shared_ptr<TrackList> tracks;
    std::shared_ptr<Playlist> mixRecord;
    std::shared_ptr<Playlist> created;
};

TEST_P(PlaylistFaultSweep, ResultMatchesThePlayerAndTheNextEditWorks) {
    const auto commands = commandsOfACleanEdit();
    ASSERT_FALSE(commands.empty());
    for (const auto& [command, occurrence] : commands) {
        SCOPED_TRACE(testing::Message()
                     << "command 0x" << std::hex << command << std::dec << " #" << occurrence);
        setUpPlayer();
        const Held before = held();
        const Held expected = prepareEdit();
        inject(*player, family(), std::get<2>(GetParam()), command, occurrence);
        const std::shared_ptr<NJBTransactionResult> result = runEdit();
        clearFaults(*player, family());
        const Held now = held();
        const QString said = result->resultString() + u" "_s + result->extendedErrorString();
        // libmtp cannot name an object whose creation it took for failed; the row says so, and that empty
        // list is all it may leave.
        const bool unnamed = said.contains(u"may hold an empty playlist"_s);
        const auto withoutUnnamed = [&](Held list) {
            if (const auto empty = list.find({"Evening", {}}); unnamed && empty != list.end())
                list.erase(empty);
            return list;
        };
        if (result->success()) {
            EXPECT_EQ(now, expected) << said.toStdString();
        } else {
            EXPECT_FALSE(said.trimmed().isEmpty());
            // A failure leaves the player as it was, unless the row tells what is left there.
            if (withoutUnnamed(now) != before) {
                EXPECT_TRUE(said.contains(u"holds"_s)) << said.toStdString();
            }
        }
        ASSERT_TRUE(njb->isConnected());
        // The record names what the player holds, and still wants storing when it is not stored.
        const std::shared_ptr<Playlist>& edited = record();
        if (edit() != Edit::Delete) {
            std::lock_guard guard(*edited);
            if (result->success())
                EXPECT_EQ(edited->state(), Playlist::StateUnchanged);
            else
                EXPECT_NE(edited->state(), Playlist::StateUnchanged);
            if (edited->playlistID() != 0) {
                const StoreObject* named = store->find(edited->playlistID());
                EXPECT_TRUE(named && named->kind == StoreObject::Kind::Playlist);
            } else {
                EXPECT_EQ(edited->state(), Playlist::StateNew);
            }
        }
        // The next edit stores the list whatever the failure left.
        const std::shared_ptr<NJBTransactionResult> again = runEdit();
        if (!(result->success() && edit() == Edit::Delete)) {
            EXPECT_TRUE(again->success())
                << again->resultString().toStdString() << " " << again->extendedErrorString().toStdString();
            EXPECT_EQ(withoutUnnamed(held()), expected);
        }
        run([this] { njb->disconnect(); });
        testbed::VirtualBus::instance().reset();
    }
}

std::string sweepName(const testing::TestParamInfo<SweepCase>& info) {
    const char* edits[] = {"create", "tracks", "rename", "delete"};
    return familyName(std::get<0>(info.param)) + "_" + edits[int(std::get<1>(info.param))] + "_" +
           strikeName(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    AllFamilies, PlaylistFaultSweep,
    ::testing::Combine(::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1),
                       ::testing::Values(Edit::Create, Edit::ChangeTracks, Edit::Rename, Edit::Delete),
                       ::testing::Values(Strike::Refused, Strike::LostAnswer, Strike::ShortAnswer)),
    sweepName);

using TagCase = std::tuple<Family, Strike>;

// Every command of a tag change failing once in turn: the row succeeds only when the player lists the new
// tags, and otherwise says what it holds.
class TagChangeFaultSweep : public DeviceTest, public ::testing::WithParamInterface<TagCase> {
protected:
    std::shared_ptr<NJBTransactionResult> changeTitle(const std::shared_ptr<Track>& track,
                                                      const QString& title) {
        auto edited = Track::initWithTrack(*track);
        edited->setItemID(track->itemID());
        edited->setTitle(title);
        edited->setYear(1999);
        return run([&] { return njb->changeTrackTagTo(edited, track); });
    }
    std::shared_ptr<Track> connectedTrack() {
        plug(makeStore(std::get<0>(GetParam()), 2));
        connect();
        std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
        return list && !list->empty() ? list->front() : nullptr;
    }
    std::pair<std::string, quint32> heldTag(quint32 id) const {
        auto lock = store->lock();
        const StoreObject* track = store->find(id);
        return track ? std::pair{track->title, track->year} : std::pair{std::string(), 0u};
    }
};

TEST_P(TagChangeFaultSweep, ResultMatchesTheTagsThePlayerHolds) {
    std::vector<std::pair<std::uint32_t, int>> commands;
    {
        std::shared_ptr<Track> track = connectedTrack();
        ASSERT_TRUE(track);
        testbed::VirtualBus::instance().clearTrace();
        ASSERT_TRUE(changeTitle(track, u"Clean"_s)->success());
        commands = tracedCommands(std::get<0>(GetParam()));
        run([this] { njb->disconnect(); });
        testbed::VirtualBus::instance().reset();
    }
    ASSERT_FALSE(commands.empty());
    for (const auto& [command, occurrence] : commands) {
        SCOPED_TRACE(testing::Message()
                     << "command 0x" << std::hex << command << std::dec << " #" << occurrence);
        std::shared_ptr<Track> track = connectedTrack();
        ASSERT_TRUE(track);
        const auto before = heldTag(track->itemID());
        inject(*player, std::get<0>(GetParam()), std::get<1>(GetParam()), command, occurrence);
        const std::shared_ptr<NJBTransactionResult> result = changeTitle(track, u"Faulted"_s);
        clearFaults(*player, std::get<0>(GetParam()));
        const auto now = heldTag(track->itemID());
        const std::string said =
            (result->resultString() + u" "_s + result->extendedErrorString()).toStdString();
        if (result->success()) {
            EXPECT_EQ(now, (std::pair<std::string, quint32>{"Faulted", 1999u})) << said;
        } else if (now != before) {
            // The row tells the tags the player was left with.
            EXPECT_NE(said.find(now.first), std::string::npos) << said;
        }
        ASSERT_TRUE(njb->isConnected());
        EXPECT_TRUE(changeTitle(track, u"Again"_s)->success());
        EXPECT_EQ(heldTag(track->itemID()).first, "Again");
        run([this] { njb->disconnect(); });
        testbed::VirtualBus::instance().reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Njb, TagChangeFaultSweep,
                         ::testing::Combine(::testing::Values(Family::Njb3, Family::Njb1),
                                            ::testing::Values(Strike::Refused, Strike::LostAnswer,
                                                              Strike::ShortAnswer)),
                         [](const testing::TestParamInfo<TagCase>& param) {
                             return familyName(std::get<0>(param.param)) + "_" +
                                    strikeName(std::get<1>(param.param));
                         });

using AlbumCase = std::tuple<bool, Strike>; // a new album or an existing one

// Every command of an upload's album step failing once in turn (MTP): the track stays, the row fails for
// the album only when the album does not hold the track, no empty album is left, and the next upload into
// the album works.
class AlbumFaultSweep : public DeviceTest, public ::testing::WithParamInterface<AlbumCase> {
protected:
    bool newAlbum() const { return std::get<0>(GetParam()); }
    std::string albumName() const { return newAlbum() ? "Green" : "Blue"; }

    std::shared_ptr<Track> localTrack(const QString& name) {
        auto track = std::make_shared<Track>();
        track->setFullPath(writeLocalFile(scratch.filePath(name), 3000));
        track->setFilesize(3000);
        track->setFileType(MyItem::FileTypeMP3);
        track->setTitle(name);
        track->setAlbum(QString::fromStdString(albumName()));
        return track;
    }
    std::shared_ptr<NJBTransactionResult> upload(const std::shared_ptr<Track>& track) {
        return run([&] { return njb->uploadTrack(track); });
    }
    // Connected, with the album "Blue" of one track already there.
    void setUpPlayer(bool albums = true) {
        plug(makeStore(Family::Mtp));
        connect();
        njb->setCreateAlbumFiles(albums);
        auto first = localTrack(u"first.mp3"_s);
        first->setAlbum(u"Blue"_s);
        ASSERT_TRUE(upload(first)->success());
        firstID = first->itemID();
    }
    std::vector<const StoreObject*> albumsNamed(const std::string& name) const {
        std::vector<const StoreObject*> found;
        for (const StoreObject* album : objectsOfKind(*store, StoreObject::Kind::Album))
            if (album->title == name)
                found.push_back(album);
        return found;
    }
    std::vector<std::pair<std::uint32_t, int>> albumStepCommands() {
        const auto uploadCommands = [this](bool albums) {
            setUpPlayer(albums);
            testbed::VirtualBus::instance().clearTrace();
            EXPECT_TRUE(upload(localTrack(u"clean.mp3"_s))->success());
            auto commands = tracedCommands(Family::Mtp);
            run([this] { njb->disconnect(); });
            testbed::VirtualBus::instance().reset();
            return commands;
        };
        // The album step is what an upload with albums sends beyond one without, before the disk reading that
        // ends the upload (the free space is also read before the send).
        const auto bare = uploadCommands(false);
        const auto withAlbum = uploadCommands(true);
        const auto diskReading = [](const auto& commands) {
            const auto last = std::find_if(commands.rbegin(), commands.rend(),
                                           [](const auto& c) { return c.first == 0x1004; });
            return last == commands.rend() ? commands.end() : std::prev(last.base());
        };
        const auto start = withAlbum.begin() + (diskReading(bare) - bare.begin());
        return {start, diskReading(withAlbum)};
    }
    quint32 firstID = 0;
};

TEST_P(AlbumFaultSweep, TheRowTellsWhetherTheAlbumHoldsTheTrack) {
    const auto commands = albumStepCommands();
    ASSERT_FALSE(commands.empty());
    for (const auto& [command, occurrence] : commands) {
        SCOPED_TRACE(testing::Message()
                     << "command 0x" << std::hex << command << std::dec << " #" << occurrence);
        setUpPlayer();
        inject(*player, Family::Mtp, std::get<1>(GetParam()), command, occurrence);
        auto track = localTrack(u"second.mp3"_s);
        const std::shared_ptr<NJBTransactionResult> result = upload(track);
        clearFaults(*player, Family::Mtp);
        const std::string said =
            (result->resultString() + u" "_s + result->extendedErrorString()).toStdString();
        ASSERT_NE(track->itemID(), 0u) << said;
        // libmtp cannot name an album whose creation it took for failed; the row says so, and that empty
        // album is all it may leave.
        const bool unnamed = said.find("may hold an empty album") != std::string::npos;
        const auto albumsHolding = [&] {
            std::vector<const StoreObject*> found;
            for (const StoreObject* album : albumsNamed(albumName()))
                if (!unnamed || !album->references.empty())
                    found.push_back(album);
            return found;
        };
        std::vector<std::uint32_t> holds;
        {
            auto lock = store->lock();
            EXPECT_TRUE(store->find(track->itemID())) << "the track stays: " << said;
            const auto albums = albumsHolding();
            EXPECT_LE(albums.size(), 1u) << said;
            for (const StoreObject* album : objectsOfKind(*store, StoreObject::Kind::Album))
                if (!unnamed || album->title != albumName()) {
                    EXPECT_FALSE(album->references.empty()) << "an empty album is left: " << said;
                }
            if (!albums.empty())
                holds = albums.front()->references;
        }
        std::vector<std::uint32_t> asked = {track->itemID()};
        if (!newAlbum())
            asked.insert(asked.begin(), firstID);
        if (result->success()) {
            EXPECT_EQ(holds, asked) << said;
        } else {
            EXPECT_NE(said.find("could not be updated"), std::string::npos) << said;
            EXPECT_NE(holds, asked) << "the album holds the track, yet the row failed: " << said;
        }
        // The next upload into the album works, and the album holds what the rows said.
        auto next = localTrack(u"third.mp3"_s);
        EXPECT_TRUE(upload(next)->success());
        if (!result->success())
            asked.pop_back();
        asked.push_back(next->itemID());
        {
            auto lock = store->lock();
            const auto albums = albumsHolding();
            ASSERT_EQ(albums.size(), 1u);
            EXPECT_EQ(albums.front()->references, asked);
        }
        run([this] { njb->disconnect(); });
        testbed::VirtualBus::instance().reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Mtp, AlbumFaultSweep,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Strike::Refused, Strike::LostAnswer,
                                                              Strike::ShortAnswer)),
                         [](const testing::TestParamInfo<AlbumCase>& param) {
                             return std::string(std::get<0>(param.param) ? "newalbum_" : "existingalbum_") +
                                    strikeName(std::get<1>(param.param));
                         });

enum class Transfer { TrackUpload, TrackDelete, FileUpload, FileDelete };
using TransferCase = std::tuple<Family, Transfer, Strike>;
// What the player holds of its tracks and data files: kind, name and size, by id.
using Files = std::map<std::uint32_t, std::tuple<StoreObject::Kind, std::string, std::uint64_t>>;

// Every protocol command of a track or data-file upload or deletion failing once in turn, the cable pulled
// among them: a row that succeeds names what the player now holds, a failed one leaves the player as it was
// or says what is left there, and nothing else appears or goes.
class TransferFaultSweep : public DeviceTest, public ::testing::WithParamInterface<TransferCase> {
protected:
    Family family() const { return std::get<0>(GetParam()); }
    Transfer transfer() const { return std::get<1>(GetParam()); }
    bool upload() const { return transfer() == Transfer::TrackUpload || transfer() == Transfer::FileUpload; }
    bool onTracks() const {
        return transfer() == Transfer::TrackUpload || transfer() == Transfer::TrackDelete;
    }

    Files held() const {
        auto lock = store->lock();
        Files answer;
        for (const auto& [id, object] : store->objects())
            if (object.kind == StoreObject::Kind::Track || object.kind == StoreObject::Kind::File)
                answer[id] = {object.kind, object.name, object.content.size()};
        return answer;
    }

    // A player with two tracks and two data files, connected, the list the transfer acts on read.
    void setUpPlayer() {
        plug(makeStore(family(), 2, 2));
        connect();
        njb->setCreateAlbumFiles(false);
        if (onTracks()) {
            std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
            ASSERT_TRUE(list && list->size() == 2);
            target = list->front();
        } else {
            root = run([this] { return njb->dataFiles(); });
            ASSERT_TRUE(root);
            target.reset();
            std::vector<std::shared_ptr<Directory>> pending{root};
            while (!pending.empty() && !target) {
                std::shared_ptr<Directory> at = pending.back();
                pending.pop_back();
                for (std::size_t i = 0; i < at->itemCount() && !target; ++i) {
                    if (std::shared_ptr<Directory> folder = Directory::asFolder(at->itemAtIndex(i)))
                        pending.push_back(folder);
                    else if (at->itemAtIndex(i)->itemID() != 0)
                        std::tie(target, holder) = std::pair{at->itemAtIndex(i), at};
                }
            }
            ASSERT_TRUE(target);
        }
    }

    std::shared_ptr<NJBTransactionResult> runTransfer() {
        switch (transfer()) {
        case Transfer::TrackUpload: {
            auto track = std::make_shared<Track>();
            track->setFullPath(writeLocalFile(scratch.filePath(u"sweep.mp3"_s), 3000));
            track->setFilesize(3000);
            track->setFileType(MyItem::FileTypeMP3);
            track->setTitle(u"Sweep"_s);
            track->setArtist(u"Fault"_s);
            track->setLength(61);
            sent = track;
            return run([&] { return njb->uploadTrack(track); });
        }
        case Transfer::FileUpload: {
            auto file = std::make_shared<DataFile>();
            file->setFullPath(writeLocalFile(scratch.filePath(u"sweep.txt"_s), 3000));
            file->setFilename(u"sweep.txt"_s);
            file->setSize(3000);
            file->fileTypeFromExtension();
            sent = file;
            return run([&] { return njb->uploadFile(file, u"\\"_s); });
        }
        case Transfer::TrackDelete:
            return run([&] { return njb->deleteTrack(std::static_pointer_cast<Track>(target)); });
        case Transfer::FileDelete:
            return run([&] { return njb->deleteFile(target, holder); });
        }
        return NJBTransactionResult::initWithSuccess(false);
    }

    // What the player should hold after the transfer, from what it held before.
    Files expectedAfter(Files before) const {
        if (!upload()) {
            before.erase(target->itemID());
            return before;
        }
        before[sent->itemID()] = {onTracks() ? StoreObject::Kind::Track : StoreObject::Kind::File,
                                  onTracks() ? "sweep.mp3" : "sweep.txt", 3000u};
        return before;
    }

    void leave() {
        if (njb->isConnected())
            run([this] { njb->disconnect(); });
        testbed::VirtualBus::instance().reset();
    }

    std::shared_ptr<MyItem> target;
    std::shared_ptr<Directory> root;
    std::shared_ptr<Directory> holder;
    std::shared_ptr<MyItem> sent;
};

TEST_P(TransferFaultSweep, ResultMatchesWhatThePlayerHolds) {
    std::vector<std::pair<std::uint32_t, int>> commands;
    {
        setUpPlayer();
        const Files before = held();
        testbed::VirtualBus::instance().clearTrace();
        const std::shared_ptr<NJBTransactionResult> clean = runTransfer();
        ASSERT_TRUE(clean->success()) << clean->resultString().toStdString();
        EXPECT_EQ(held(), expectedAfter(before));
        commands = tracedCommands(family());
        leave();
    }
    ASSERT_FALSE(commands.empty());
    const Strike strike = std::get<2>(GetParam());
    for (const auto& [command, occurrence] : commands) {
        SCOPED_TRACE(testing::Message()
                     << "command 0x" << std::hex << command << std::dec << " #" << occurrence);
        setUpPlayer();
        const Files before = held();
        const testbed::PluggedDevicePtr struck = plugged;
        inject(*player, family(), strike, command, occurrence);
        sent.reset();
        const std::shared_ptr<NJBTransactionResult> result = runTransfer();
        clearFaults(*player, family());
        const Files now = held();
        const std::string said =
            (result->resultString() + u" "_s + result->extendedErrorString()).toStdString();
        if (result->success()) {
            EXPECT_EQ(now, expectedAfter(before)) << said;
        } else {
            EXPECT_FALSE(result->resultString().trimmed().isEmpty());
            if (strike == Strike::Unplug && !struck->plugged()) {
                EXPECT_EQ(result->resultString(), u"The player was disconnected"_s) << said;
            }
            // A failure leaves the player as it was, unless the row tells what is left there.
            if (now != before) {
                EXPECT_TRUE(said.find("holds") != std::string::npos ||
                            said.find("may hold") != std::string::npos ||
                            said.find("on the player") != std::string::npos ||
                            said.find("may or may not still hold") != std::string::npos)
                    << said;
                EXPECT_EQ(now.size(), before.size() + (upload() ? 1 : -1))
                    << "only the object sent or deleted changed";
            }
        }
        leave();
    }
}

std::string transferName(const testing::TestParamInfo<TransferCase>& info) {
    const char* transfers[] = {"trackupload", "trackdelete", "fileupload", "filedelete"};
    return familyName(std::get<0>(info.param)) + "_" + transfers[int(std::get<1>(info.param))] + "_" +
           strikeName(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(AllFamilies, TransferFaultSweep,
                         ::testing::Combine(::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1),
                                            ::testing::Values(Transfer::TrackUpload, Transfer::TrackDelete,
                                                              Transfer::FileUpload, Transfer::FileDelete),
                                            ::testing::Values(Strike::Refused, Strike::LostAnswer,
                                                              Strike::ShortAnswer, Strike::Unplug)),
                         transferName);

} // namespace
