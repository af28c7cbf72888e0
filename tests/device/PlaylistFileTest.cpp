// Playlists on a phone: each one is also an .m3u8 file beside the music, and the phone's own playlist files
// come back as playlists. Through the real libmtp against the virtual phone.
#include "DeviceFixture.h"
#include "model/Playlist.h"
#include "mtp/MtpCodes.h"
#include "mtp/MtpPlayer.h"
#include "store/Profiles.h"

#include <algorithm>
#include <ostream>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::StoreObject;

namespace {

class PlaylistFileTest : public DeviceTest {
protected:
    // A phone (latency 0) with three tracks: Music/a.mp3, Music/Ann/b.mp3 and Download/c.mp3; `configure`
    // adds to it before it is plugged in. Without `list`, the playlists name the tracks by their identifiers
    // alone, as a playlist listing gives them.
    void openPhone(const std::string& profile = "android",
                   const std::function<void(testbed::Store&)>& configure = {}, bool list = true) {
        auto made = testbed::Store::create(Family::Mtp);
        ASSERT_TRUE(testbed::applyMtpProfile(*made, profile));
        made->mtp.transactionLatencyUs = 0;
        made->ensureDefaultFolders();
        {
            auto lock = made->lock();
            const auto folder = [&](const std::string& name, std::uint32_t parent) {
                for (const auto& [id, object] : made->objects())
                    if (object.kind == StoreObject::Kind::Folder && object.name == name &&
                        object.parentId == parent)
                        return id;
                StoreObject made_;
                made_.kind = StoreObject::Kind::Folder;
                made_.format = testbed::mtp::OFC::Association;
                made_.name = name;
                made_.parentId = parent;
                return made->add(made_).id;
            };
            music = folder("Music", 0);
            const std::uint32_t ann = folder("Ann", music);
            const std::uint32_t download = folder("Download", 0);
            const auto track = [&](const char* name, std::uint32_t parent, const char* title,
                                   const char* artist, std::uint32_t ms) {
                StoreObject t;
                t.kind = StoreObject::Kind::Track;
                t.format = testbed::mtp::OFC::MP3;
                t.name = name;
                t.parentId = parent;
                t.title = title;
                t.artist = artist;
                t.durationMs = ms;
                t.content = testbed::Content::synthetic(4000, t.durationMs);
                return made->add(t).id;
            };
            a = track("a.mp3", music, "A", "Ann", 61'000);
            b = track("b.mp3", ann, "B", "Ann", 122'000);
            c = track("c.mp3", download, "C", "", 5'000);
        }
        if (configure)
            configure(*made);
        plug(made);
        connect();
        if (!list) {
            listed = std::make_shared<TrackList>();
            for (std::uint32_t id : {a, b, c}) {
                listed->push_back(std::make_shared<Track>());
                listed->back()->setItemID(id);
            }
            return;
        }
        listed = run([this] { return njb->tracks(); });
        ASSERT_TRUE(listed);
        ASSERT_EQ(listed->size(), 3u);
    }

    std::shared_ptr<Track> listedTrack(std::uint32_t id) const {
        for (const std::shared_ptr<Track>& track : *listed)
            if (track->itemID() == id)
                return track;
        return nullptr;
    }

    std::shared_ptr<Playlist> playlistOf(const QString& name, const std::vector<std::uint32_t>& ids) const {
        auto playlist = std::make_shared<Playlist>();
        playlist->setName(name);
        for (std::uint32_t id : ids)
            playlist->addTrack(listedTrack(id));
        return playlist;
    }

    // The playlist files the phone holds, by name, with their folder and bytes.
    struct HeldFile {
        std::uint32_t id;
        std::uint32_t parent;
        QByteArray bytes;
    };
    std::map<std::string, HeldFile> files() const {
        std::map<std::string, HeldFile> found;
        auto lock = store->lock();
        for (const auto& [id, object] : store->objects())
            if (object.kind == StoreObject::Kind::File && object.name.find(".m3u") != std::string::npos)
                found[object.name] = {id, object.parentId, contentOf(object)};
        return found;
    }

    std::vector<const StoreObject*> abstractPlaylists() const {
        return objectsOfKind(*store, StoreObject::Kind::Playlist);
    }

    static std::vector<std::uint32_t> idsOf(const Playlist& playlist) {
        std::vector<std::uint32_t> ids;
        for (const std::shared_ptr<Track>& track : playlist.tracks())
            ids.push_back(track->itemID());
        return ids;
    }

    // Where in the phone's operations the object was deleted, and where the last send before it began.
    std::size_t deletionOf(std::uint32_t id) const {
        const auto ops = static_cast<testbed::MtpPlayer&>(*player).operations();
        for (std::size_t i = 0; i < ops.size(); ++i)
            if (ops[i].code == testbed::mtp::OC::DeleteObject && !ops[i].params.empty() &&
                ops[i].params[0] == id)
                return i;
        return ops.size();
    }
    std::size_t lastSendBefore(std::size_t end) const {
        const auto ops = static_cast<testbed::MtpPlayer&>(*player).operations();
        std::size_t found = ops.size();
        for (std::size_t i = 0; i < end && i < ops.size(); ++i)
            if (ops[i].code == testbed::mtp::OC::SendObject && ops[i].response == testbed::mtp::RC::OK)
                found = i;
        return found;
    }

    std::shared_ptr<TrackList> listed;
    std::uint32_t music = 0, a = 0, b = 0, c = 0;
};

const QByteArray roadFile = "#EXTM3U\n"
                            "#EXTINF:122,Ann - B\nAnn/b.mp3\n"
                            "#EXTINF:61,Ann - A\na.mp3\n"
                            "#EXTINF:5,C\n../Download/c.mp3\n";

TEST_F(PlaylistFileTest, CreateRenameReorderAndDeleteChangeTheFileAndTheAbstractPlaylist) {
    openPhone();
    std::shared_ptr<Playlist> road = playlistOf(u"Road"_s, {b, a, c});
    std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->updatePlaylist(road); });
    ASSERT_TRUE(result->success()) << result->resultString().toStdString() << " "
                                   << result->extendedErrorString().toStdString();
    EXPECT_EQ(road->state(), Playlist::StateUnchanged);
    // No "Playlists" folder on the phone: the file goes into Music, beside the tracks it names.
    auto held = files();
    ASSERT_EQ(held.size(), 1u);
    ASSERT_TRUE(held.contains("Road.m3u8"));
    EXPECT_EQ(held["Road.m3u8"].parent, music);
    EXPECT_EQ(held["Road.m3u8"].bytes, roadFile);
    ASSERT_EQ(abstractPlaylists().size(), 1u);
    EXPECT_EQ(road->playlistID(), abstractPlaylists()[0]->id);
    EXPECT_EQ(abstractPlaylists()[0]->references, (std::vector<std::uint32_t>{b, a, c}));

    // Listed again, the abstract playlist and its file are one playlist.
    std::shared_ptr<PlaylistList> read = run([this] { return njb->playlists(); });
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front()->name(), u"Road"_s);
    EXPECT_EQ(read->front()->playlistID(), road->playlistID());
    EXPECT_EQ(idsOf(*read->front()), (std::vector<std::uint32_t>{b, a, c}));

    // Rename: a new file under the new name, sent and read back before the old one goes.
    const std::uint32_t roadID = held["Road.m3u8"].id;
    road = read->front();
    // As the view does: the listed playlist's entries become the track list's records.
    road->fillTrackInfoFromList(*listed);
    road->setName(u"Trip"_s);
    ASSERT_TRUE(run([&] { return njb->updatePlaylist(road); })->success());
    held = files();
    ASSERT_EQ(held.size(), 1u);
    ASSERT_TRUE(held.contains("Trip.m3u8"));
    EXPECT_EQ(held["Trip.m3u8"].bytes, roadFile);
    EXPECT_LT(lastSendBefore(deletionOf(roadID)), deletionOf(roadID));
    read = run([this] { return njb->playlists(); });
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front()->name(), u"Trip"_s);
    EXPECT_EQ(read->front()->playlistID(), road->playlistID());

    // Reorder under the same name: the new file is sent under a free name and takes the name once the old
    // one is gone.
    const std::uint32_t tripID = held["Trip.m3u8"].id;
    {
        std::lock_guard lock(*road);
        road->swapTrackWithNextAtIndex(0);
    }
    result = run([&] { return njb->updatePlaylist(road); });
    ASSERT_TRUE(result->success()) << result->extendedErrorString().toStdString();
    held = files();
    ASSERT_EQ(held.size(), 1u);
    ASSERT_TRUE(held.contains("Trip.m3u8"));
    EXPECT_NE(held["Trip.m3u8"].id, tripID);
    EXPECT_EQ(held["Trip.m3u8"].bytes, QByteArray("#EXTM3U\n#EXTINF:61,Ann - A\na.mp3\n#EXTINF:122,Ann - B\n"
                                                  "Ann/b.mp3\n#EXTINF:5,C\n../Download/c.mp3\n"));
    EXPECT_LT(lastSendBefore(deletionOf(tripID)), deletionOf(tripID));
    EXPECT_EQ(abstractPlaylists()[0]->references, (std::vector<std::uint32_t>{a, b, c}));

    ASSERT_TRUE(run([&] { return njb->deletePlaylist(road); })->success());
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(abstractPlaylists().empty());
    EXPECT_TRUE(run([this] { return njb->playlists(); })->empty());
}

TEST_F(PlaylistFileTest, ThePhonesOwnFilesComeBackWithTheirLostLinesKept) {
    std::uint32_t mix = 0;
    openPhone("android", [&](testbed::Store& made) {
        auto lock = made.lock();
        StoreObject file;
        file.kind = StoreObject::Kind::File;
        file.format = testbed::mtp::OFC::M3UPlaylist;
        file.name = "Mix.m3u8";
        file.parentId = music;
        const std::string text = "#EXTM3U\r\n#EXTINF:61,Ann - A\r\na.mp3\r\n#EXTINF:9,Gone\r\ngone.mp3\r\n"
                                 "/storage/emulated/0/Download/c.mp3\r\nann/B.MP3\r\n";
        file.content = testbed::Content::bytes({text.begin(), text.end()});
        mix = made.add(file).id;
    });
    Log::Capture log;
    QString notes;
    std::shared_ptr<PlaylistList> read = run([&] { return njb->playlists(&notes); });
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    std::shared_ptr<Playlist> playlist = read->front();
    EXPECT_EQ(playlist->name(), u"Mix"_s);
    EXPECT_EQ(playlist->playlistID(), mix);
    EXPECT_EQ(idsOf(*playlist), (std::vector<std::uint32_t>{a, c, b}));
    const QString lost = u"The playlist file \"Mix.m3u8\" names 1 entries that are not on the player; they "
                         u"stay in the file: gone.mp3"_s;
    EXPECT_EQ(log.count(lost), 1);
    EXPECT_EQ(notes, u"1 line(s) of \"Mix.m3u8\" name nothing on the player and stay in the file."_s);
    run([&] { return njb->playlists(&notes); });
    EXPECT_EQ(log.count(lost), 1) << "reported once";
    EXPECT_TRUE(notes.isEmpty()) << "reported once";

    // An edit rewrites the file with the line that names nothing where it stood, and makes the abstract
    // twin the phone lists; both are one playlist from then on. Written from the listing's own records, as
    // a re-tag's resend writes it, each entry keeps the "#EXTINF" the file gave it.
    playlist = run([this] { return njb->playlists(); })->front();
    {
        TrackList& tracks = playlist->tracks();
        tracks.erase(tracks.begin() + 1);
    }
    playlist->setState(Playlist::StateTracksChanged);
    std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->updatePlaylist(playlist); });
    ASSERT_TRUE(result->success()) << result->extendedErrorString().toStdString();
    auto held = files();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held["Mix.m3u8"].bytes,
              QByteArray("#EXTM3U\n#EXTINF:61,Ann - A\na.mp3\n#EXTINF:9,Gone\ngone.mp3\nAnn/b.mp3\n"));
    // With the track list's records, the tags come from them.
    playlist->fillTrackInfoFromList(*listed);
    playlist->setName(u"Mix 2"_s);
    ASSERT_TRUE(run([&] { return njb->updatePlaylist(playlist); })->success());
    held = files();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held["Mix 2.m3u8"].bytes,
              QByteArray("#EXTM3U\n#EXTINF:61,Ann - A\na.mp3\n#EXTINF:9,Gone\ngone.mp3\n#EXTINF:122,Ann - B\n"
                         "Ann/b.mp3\n"));
    ASSERT_EQ(abstractPlaylists().size(), 1u);
    EXPECT_EQ(playlist->playlistID(), abstractPlaylists()[0]->id);
    read = run([this] { return njb->playlists(); });
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front()->playlistID(), playlist->playlistID());
    EXPECT_EQ(idsOf(*read->front()), (std::vector<std::uint32_t>{a, b}));

    // A track deleted from the phone: its line names nothing any more, and the file is left as it is.
    ASSERT_TRUE(run([&] { return njb->deleteTrack(listedTrack(a)); })->success());
    read = run([&] { return njb->playlists(&notes); });
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(idsOf(*read->front()), (std::vector<std::uint32_t>{b}));
    EXPECT_EQ(files().at("Mix 2.m3u8").bytes, held["Mix 2.m3u8"].bytes);
}

// A new file that does not get to the phone as it was sent (refused, or its bytes changed on the way) goes
// again, and the old file stays where it was; the next edit writes the playlist whole.
TEST_F(PlaylistFileTest, AFileThatDidNotArriveAsSentLeavesTheOldOne) {
    openPhone();
    std::shared_ptr<Playlist> road = playlistOf(u"Road"_s, {b, a, c});
    ASSERT_TRUE(run([&] { return njb->updatePlaylist(road); })->success());
    const auto before = files();
    using testbed::MtpFault;
    struct Case {
        const char* what;
        MtpFault fault;
        const char* detail;
    };
    const Case cases[] = {
        {"refused",
         {.operation = testbed::mtp::OC::SendObjectInfo,
          .phase = MtpFault::Phase::Command,
          .action = MtpFault::Action::Respond,
          .responseCode = testbed::mtp::RC::StoreFull},
         "Store Full"},
        {"changed on the way",
         {.operation = testbed::mtp::OC::SendObject,
          .phase = MtpFault::Phase::Data,
          .action = MtpFault::Action::Corrupt,
          .byteOffset = 10},
         "The player holds \"Road (1).m3u8\" with 93 bytes that are not the ones sent."},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.what);
        static_cast<testbed::MtpPlayer&>(*player).faults().add(step.fault);
        {
            std::lock_guard lock(*road);
            road->swapTrackWithNextAtIndex(0);
        }
        std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->updatePlaylist(road); });
        EXPECT_FALSE(result->success());
        EXPECT_EQ(result->resultString(), u"Could not write the playlist file"_s);
        EXPECT_TRUE(result->extendedErrorString().contains(QString::fromUtf8(step.detail)))
            << result->extendedErrorString().toStdString();
        EXPECT_NE(road->state(), Playlist::StateUnchanged) << "marked for the next write";
        const auto now = files();
        ASSERT_EQ(now.size(), 1u);
        ASSERT_TRUE(now.contains("Road.m3u8"));
        EXPECT_EQ(now.at("Road.m3u8").bytes, before.at("Road.m3u8").bytes);
        EXPECT_EQ(now.at("Road.m3u8").id, before.at("Road.m3u8").id);
    }
    {
        std::lock_guard lock(*road);
        road->swapTrackWithNextAtIndex(1);
    }
    ASSERT_TRUE(run([&] { return njb->updatePlaylist(road); })->success());
    EXPECT_EQ(files().at("Road.m3u8").bytes,
              QByteArray(
                  "#EXTM3U\n#EXTINF:122,Ann - B\nAnn/b.mp3\n#EXTINF:5,C\n../Download/c.mp3\n#EXTINF:61,Ann - "
                  "A\na.mp3\n"));
}

// Players with playlist formats of their own keep what libmtp does for them; every phone gets the file.
struct ProfileCase {
    const char* profile;
    bool file;
    const char* abstractName;
};

[[maybe_unused]] void PrintTo(const ProfileCase& c, std::ostream* os) {
    *os << c.profile;
}

class PlaylistFileProfileTest : public PlaylistFileTest, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(PlaylistFileProfileTest, OnlyPhonesGetPlaylistFiles) {
    // Not listed: libmtp loses memory of its own in the one-object track listing of the ZEN and the unlisted
    // phone, which the sanitizer run would report.
    openPhone(GetParam().profile, {}, false);
    std::shared_ptr<Playlist> road = playlistOf(u"Road"_s, {b, a});
    ASSERT_TRUE(run([&] { return njb->updatePlaylist(road); })->success());
    EXPECT_EQ(files().size(), GetParam().file ? 1u : 0u);
    ASSERT_EQ(abstractPlaylists().size(), 1u);
    EXPECT_EQ(abstractPlaylists()[0]->name, GetParam().abstractName);
    std::shared_ptr<PlaylistList> read = run([this] { return njb->playlists(); });
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(idsOf(*read->front()), (std::vector<std::uint32_t>{b, a}));
}

INSTANTIATE_TEST_SUITE_P(Players, PlaylistFileProfileTest,
                         ::testing::Values(ProfileCase{"ideal", false, "Road.pla"},
                                           ProfileCase{"zen", false, "Road.zpl"},
                                           ProfileCase{"android-unlisted", true, "Road.pla"}),
                         [](const ::testing::TestParamInfo<ProfileCase>& param) {
                             std::string name = param.param.profile;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
