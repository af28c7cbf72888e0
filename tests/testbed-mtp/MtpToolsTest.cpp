// libmtp's own tools as independent clients of the virtual MTP player, run through pelrin-virtual-player.
#include "store/Store.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace testbed::test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    // Stays -1 when the shell could not be started or did not exit normally, which no real exit
    // status, 0 to 255, can be confused with.
    int status = -1;
    std::string output; // stdout and stderr together
};

// Inside single quotes the shell takes everything literally except the quote itself. Each one
// therefore closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
// An empty string becomes '', which still counts as an argument.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

Outcome shell(const std::string& command) {
    Outcome r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return r;
    // The output is read to its end before pclose(), because a command that fills the pipe would
    // otherwise block or be cut off. Appending by length keeps zero bytes in the output.
    std::array<char, 65536> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        r.output.append(buf.data(), n);
    int status = ::pclose(p);
    // pclose() returns a wait status, not an exit code: an exit with 3 has to be unpacked by
    // WEXITSTATUS, and a shell ended by a signal has no exit code at all.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Counts matches that do not overlap, since the search goes on behind the last one: "aa" is found
// twice in "aaaa". The text sought must not be empty, or the position would stop advancing and the
// loop would not end.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The tests and the tools run in separate processes and share nothing but the player directory. A
// test creates the player, runs tools against it through mtp(), and then loads the directory with
// stored() to see what they changed.
class MtpToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The process id and the test name keep tests that run in parallel apart. What an earlier
        // process with the same id left behind is removed first.
        dir = fs::temp_directory_path() / ("pelrin-mtp-tools-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        // This is just the path. The directory itself must not exist yet, because the create
        // command refuses a player that is already there.
        player = dir / "player";
    }
    void TearDown() override { fs::remove_all(dir); }

    // The arguments go to the shell as they are, so callers quote paths and may use shell syntax
    // on purpose.
    Outcome tool(const std::string& args) { return shell(quote(PELRIN_VIRTUAL_PLAYER) + " " + args); }
    // ASSERT_EQ returns from the function it stands in, so this one has to be void. A failure ends
    // create() and is recorded, with the tool's output as the message.
    void create(const std::string& options) {
        Outcome r = tool("create " + quote(player.string()) + " --mtp " + options);
        ASSERT_EQ(r.status, 0) << r.output;
    }
    // Runs an mtp tool against the player; the tools live on PATH (/usr/bin).
    Outcome mtp(const std::string& command) {
        // The command follows the double dash unquoted, so the shell splits it into words; an
        // argument with spaces needs quote().
        return tool("run " + quote(player.string()) + " -- " + command);
    }
    // Loads the directory anew on each call, so a Store fetched before a tool ran does not show
    // its changes. Object pointers belong to the Store they came from and must not outlive it.
    std::shared_ptr<Store> stored() { return Store::load(player); }
    // The same seed and size give the same bytes again. The temporary stream is closed at the end
    // of its statement, so the file is complete before a tool opens it.
    fs::path local(const std::string& name, std::size_t size, std::uint64_t seed) {
        std::vector<std::uint8_t> bytes(size);
        Content::generate(seed, 0, bytes);
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
        return p;
    }
    static std::vector<std::uint8_t> bytesOf(const fs::path& p) {
        // Opening at the end makes tellg() give the file size, which sizes the buffer before the
        // read starts again from 0. A file that cannot be opened yields an empty vector, which
        // differs from the non-empty content the tests expect.
        std::ifstream in(p, std::ios::binary | std::ios::ate);
        if (!in)
            return {};
        std::vector<std::uint8_t> out(static_cast<std::size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
        return out;
    }

    // Holds everything a test writes, the player directory included, so removing it cleans up
    // after the test.
    fs::path dir;
    fs::path player;
};

TEST_F(MtpToolsTest, DetectReportsTheIdentity) {
    // The battery, capacity and name checked below are not passed here, so they are the defaults
    // of the create command.
    create("--tracks 2");
    Outcome r = mtp("mtp-detect");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Manufacturer: Pelrin"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Model: Virtual Player"), std::string::npos);
    EXPECT_NE(r.output.find("Vendor extension description: microsoft.com: 1.0;"), std::string::npos);
    EXPECT_NE(r.output.find("Friendly name: Pelrin Player"), std::string::npos);
    EXPECT_NE(r.output.find("Battery level 80 of 100"), std::string::npos);
    EXPECT_NE(r.output.find("MaxCapacity: 16000000000"), std::string::npos);
    EXPECT_NE(r.output.find("ISO MPEG-1 Audio Layer 3"), std::string::npos);
}

TEST_F(MtpToolsTest, ListingToolsShowEveryObject) {
    create("--tracks 12 --files 5 --playlists 2 --albums --seed 4");
    auto s = stored();
    ASSERT_NE(s, nullptr);

    Outcome tracks = mtp("mtp-tracks");
    ASSERT_EQ(tracks.status, 0) << tracks.output;
    // mtp-tracks prints this label once per track, so counting it checks the number, and the
    // titles below check that they are the right ones.
    EXPECT_EQ(count(tracks.output, "Track ID:"), s->ofKind(StoreObject::Kind::Track).size());
    for (const StoreObject* t : s->ofKind(StoreObject::Kind::Track))
        EXPECT_NE(tracks.output.find("Title: " + t->title), std::string::npos) << t->title;

    Outcome files = mtp("mtp-files");
    ASSERT_EQ(files.status, 0) << files.output;
    // mtp-files also lists tracks, playlists and albums, so the expected number is everything
    // except the folders.
    std::size_t nonFolders = s->objects().size() - s->ofKind(StoreObject::Kind::Folder).size();
    EXPECT_EQ(count(files.output, "File ID:"), nonFolders);

    Outcome folders = mtp("mtp-folders");
    Outcome tree = mtp("mtp-filetree");
    ASSERT_EQ(folders.status, 0) << folders.output;
    ASSERT_EQ(tree.status, 0) << tree.output;
    for (const auto& [id, o] : s->objects()) {
        // The tree shows the id, a space and the name, while mtp-folders puts a tab after the id;
        // the trailing tab keeps id 12 from matching the start of 123.
        std::string line = std::to_string(id) + " " + o.name;
        EXPECT_NE(tree.output.find(line), std::string::npos) << line;
        if (o.kind == StoreObject::Kind::Folder) {
            EXPECT_NE(folders.output.find(std::to_string(id) + "\t"), std::string::npos) << o.name;
        }
    }

    Outcome playlists = mtp("mtp-playlists");
    ASSERT_EQ(playlists.status, 0) << playlists.output;
    for (const StoreObject* p : s->ofKind(StoreObject::Kind::Playlist))
        EXPECT_NE(playlists.output.find("Name: " + p->title), std::string::npos) << p->title;

    Outcome albums = mtp("mtp-albums");
    ASSERT_EQ(albums.status, 0) << albums.output;
    auto albumObjects = s->ofKind(StoreObject::Kind::Album);
    EXPECT_EQ(count(albums.output, "Album ID:"), albumObjects.size());
    for (const StoreObject* a : albumObjects)
        EXPECT_NE(albums.output.find("Name:   " + a->title), std::string::npos) << a->title;
}

TEST_F(MtpToolsTest, SendGetAndDeleteATrack) {
    create("--tracks 1 --files 0 --playlists 0");
    fs::path song = local("song.mp3", 77'777, 1);
    // The duration is given in seconds and stored in milliseconds: 180 must come back as 180,000.
    Outcome send = mtp("mtp-sendtr -q -t " + quote("New Song") +
                       " -a Artist -l Album -c MP3 -g Jazz -n 7 -y 2003 -d 180 " + quote(song.string()) +
                       " /Music/song.mp3");
    ASSERT_EQ(send.status, 0) << send.output;
    auto s = stored();
    // The player already holds a track from create, so the new one is found by its title. The
    // pointer stays null if the send stored nothing under it.
    const StoreObject* track = nullptr;
    for (const StoreObject* t : s->ofKind(StoreObject::Kind::Track)) {
        if (t->title == "New Song")
            track = t;
    }
    ASSERT_NE(track, nullptr) << send.output;
    EXPECT_EQ(track->artist, "Artist");
    EXPECT_EQ(track->genre, "Jazz");
    EXPECT_EQ(track->trackNumber, 7u);
    EXPECT_EQ(track->year, 2003u);
    EXPECT_EQ(track->durationMs, 180'000u);
    EXPECT_EQ(track->parentId, s->rootFolder("Music")->id);
    EXPECT_EQ(track->content.readAll(), bytesOf(song));
    // The id is copied because the later steps need it as text for the tools and for a lookup in a
    // newly loaded store.
    std::uint32_t id = track->id;

    fs::path back = dir / "back.mp3";
    Outcome get = mtp("mtp-getfile " + std::to_string(id) + " " + quote(back.string()));
    ASSERT_EQ(get.status, 0) << get.output;
    EXPECT_EQ(bytesOf(back), bytesOf(song));

    Outcome del = mtp("mtp-delfile -n " + std::to_string(id));
    ASSERT_EQ(del.status, 0) << del.output;
    // The loaded store is gone at the end of this statement, which does no harm because its result
    // is just compared with null.
    EXPECT_EQ(stored()->find(id), nullptr);
}

TEST_F(MtpToolsTest, SendFileNewFolderAndNewPlaylist) {
    create("--tracks 3 --files 0 --playlists 0");
    // 1012 bytes and the 12-byte header make 1024, exactly two packets of 512, so the tool meets
    // the transfer that ends on a full packet.
    fs::path doc = local("notes.txt", 1012, 2);
    Outcome send = mtp("mtp-sendfile " + quote(doc.string()) + " notes.txt");
    ASSERT_EQ(send.status, 0) << send.output;
    auto s = stored();
    const StoreObject* file = s->findChild(0, "notes.txt");
    ASSERT_NE(file, nullptr) << send.output;
    EXPECT_EQ(file->content.readAll(), bytesOf(doc));

    Outcome folder = mtp("mtp-newfolder Stuff 0 0");
    ASSERT_EQ(folder.status, 0) << folder.output;
    // Assigning a new store releases the previous one, so the file pointer from above must not be
    // used from here on.
    s = stored();
    const StoreObject* stuff = s->rootFolder("Stuff");
    ASSERT_NE(stuff, nullptr) << folder.output;

    auto tracks = s->ofKind(StoreObject::Kind::Track);
    // The third track goes before the first, so the comparison below also proves that the playlist
    // keeps the order of the -i options.
    std::uint32_t a = tracks[2]->id, b = tracks[0]->id;
    Outcome pl = mtp("mtp-newplaylist -i " + std::to_string(a) + " -i " + std::to_string(b) + " -n Evening");
    ASSERT_EQ(pl.status, 0) << pl.output;
    s = stored();
    const StoreObject* playlist = nullptr;
    for (const StoreObject* p : s->ofKind(StoreObject::Kind::Playlist)) {
        if (p->title == "Evening")
            playlist = p;
    }
    ASSERT_NE(playlist, nullptr) << pl.output;
    EXPECT_EQ(playlist->references, (std::vector<std::uint32_t>{a, b}));
    Outcome listed = mtp("mtp-playlists");
    EXPECT_NE(listed.output.find("Name: Evening"), std::string::npos) << listed.output;
}

TEST_F(MtpToolsTest, AlbumArtIsStoredOnTheAlbum) {
    create("--tracks 4 --files 0 --playlists 0 --albums --art");
    auto s = stored();
    // The id is taken before the tool runs, from a track that create made; the new album must end
    // up referring to exactly this one.
    std::uint32_t track = s->ofKind(StoreObject::Kind::Track).front()->id;
    fs::path art = local("cover.jpg", 4321, 3);
    Outcome r = mtp("mtp-albumart -i " + std::to_string(track) + " -n " + quote("Cover Test") + " " +
                    quote(art.string()));
    ASSERT_EQ(r.status, 0) << r.output;
    s = stored();
    // The album options of create may have made albums with pictures of their own, so the new one
    // is picked by its title and not by its position.
    const StoreObject* album = nullptr;
    for (const StoreObject* a : s->ofKind(StoreObject::Kind::Album)) {
        if (a->title == "Cover Test")
            album = a;
    }
    ASSERT_NE(album, nullptr) << r.output;
    ASSERT_TRUE(album->picture.has_value());
    EXPECT_EQ(album->picture->content.readAll(), bytesOf(art));
    EXPECT_EQ(album->references, (std::vector<std::uint32_t>{track}));
}

// libmtp grows its listing arrays one entry at a time; under AddressSanitizer every such realloc copies and
// poisons the whole array, so fifty thousand tracks would take hours there. The smaller store takes the same
// path.
#if defined(__SANITIZE_ADDRESS__)
constexpr unsigned largeStoreTracks = 5'000;
#else
constexpr unsigned largeStoreTracks = 50'000;
#endif

TEST_F(MtpToolsTest, ALargeSyntheticStoreIsListed) {
    create("--tracks " + std::to_string(largeStoreTracks) + " --files 0 --playlists 0 --seed 2");
    // Synthetic content: the store holds the tags, not the files.
    std::uintmax_t used = 0;
    // Adds up the regular files. At 50,000 tracks the limit of 100,000,000 bytes allows 2,000
    // bytes per track, enough for tags but far too little for audio.
    for (const auto& e : fs::recursive_directory_iterator(player))
        used += e.is_regular_file() ? e.file_size() : 0;
    EXPECT_LT(used, 100'000'000u);
    Outcome r = mtp("mtp-tracks");
    // The message is cut to its first 2,000 characters, because the full listing of so many tracks
    // would swamp the test log.
    ASSERT_EQ(r.status, 0) << r.output.substr(0, 2000);
    EXPECT_EQ(count(r.output, "Track ID:"), std::size_t(largeStoreTracks));
}

TEST_F(MtpToolsTest, AnMtpAndAnNjbPlayerShareOneBus) {
    create("--tracks 2");
    fs::path njb = dir / "njb";
    ASSERT_EQ(tool("create " + quote(njb.string()) + " --njb3 --tracks 3").status, 0);
    // run takes several player directories before the double dash and puts them on one bus. Each
    // family's tool must then find its own player and not stumble over the other.
    std::string both = quote(player.string()) + " " + quote(njb.string());
    Outcome detect = tool("run " + both + " -- mtp-detect");
    ASSERT_EQ(detect.status, 0) << detect.output;
    EXPECT_NE(detect.output.find("Found 1 device(s)"), std::string::npos) << detect.output;
    EXPECT_NE(detect.output.find("Model: Virtual Player"), std::string::npos);
    Outcome handshake = tool("run " + both + " -- njb-handshake");
    ASSERT_EQ(handshake.status, 0) << handshake.output;
    EXPECT_NE(handshake.output.find("NOMAD Jukebox 3"), std::string::npos) << handshake.output;
}

TEST_F(MtpToolsTest, ShowAndCreateCommands) {
    create("--tracks 5 --files 2 --playlists 1 --seed 8");
    Outcome show = tool("show " + quote(player.string()));
    ASSERT_EQ(show.status, 0) << show.output;
    EXPECT_NE(show.output.find("family: mtp"), std::string::npos);
    EXPECT_NE(show.output.find("usb: 045e:0622"), std::string::npos);
    EXPECT_NE(show.output.find("5 tracks, 1 playlists"), std::string::npos) << show.output;
    auto s = stored();
    for (const StoreObject* t : s->ofKind(StoreObject::Kind::Track))
        EXPECT_NE(show.output.find(t->title), std::string::npos);

    // An existing player is never overwritten, and bad arguments are refused.
    EXPECT_NE(tool("create " + quote(player.string()) + " --mtp").status, 0);
    // Neither --mtp nor --njb3 is given here, and the next call has a track count that is not a
    // number.
    EXPECT_NE(tool("create " + quote((dir / "other").string()) + " --tracks 3").status, 0);
    EXPECT_NE(tool("create " + quote((dir / "other").string()) + " --mtp --tracks many").status, 0);
    EXPECT_NE(tool("run " + quote((dir / "missing").string()) + " -- true").status, 0);
    // run answers the command's own exit status.
    EXPECT_EQ(tool("run " + quote(player.string()) + " -- sh -c 'exit 3'").status, 3);
}

// The player of a running command is pulled out and plugged in again by the plug/unplug commands and by the
// signals to run, and the command sees each as a hot-plug event; --bus-speed reaches the bus.
TEST_F(MtpToolsTest, APlayerIsPluggedAndUnpluggedWhileTheCommandRuns) {
    create("--tracks 1");
    // The probe receives the path of the player program and the player directory, which are what
    // it needs to issue plug and unplug commands while run is active.
    Outcome r = tool("run " + quote(player.string()) + " --bus-speed 2.5 -- " + quote(PELRIN_HOTPLUG_PROBE) +
                     " " + quote(PELRIN_VIRTUAL_PLAYER) + " " + quote(player.string()));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("bus speed 2500000"), std::string::npos) << r.output;
    // There is one more arrival than departures: the player arrives when it is first seen, then
    // leaves twice and comes back twice.
    EXPECT_EQ(count(r.output, "arrived 045e:0622"), 3u) << r.output;
    EXPECT_EQ(count(r.output, "left 045e:0622"), 2u) << r.output;
    EXPECT_NE(r.output.find("done"), std::string::npos);
    EXPECT_FALSE(fs::exists(player / ".control")) << "run cleans up after itself";

    // Without a running player there is nobody to tell.
    Outcome idle = tool("unplug " + quote(player.string()));
    // Status 1 stands for a player that is not running or not there, and 2 for an argument that is
    // refused, such as the speed of 0 below.
    EXPECT_EQ(idle.status, 1);
    EXPECT_NE(idle.output.find("no running player"), std::string::npos) << idle.output;
    EXPECT_EQ(tool("run " + quote(player.string()) + " --bus-speed 0 -- true").status, 2);
    EXPECT_EQ(tool("run " + quote((dir / "nothing").string()) + " -- true").status, 1);
}

// A request to end run reaches its command, and run ends with the command's own status: nothing of a
// stopped run is left running.
TEST_F(MtpToolsTest, ARequestToEndRunReachesItsCommand) {
    create("--tracks 1");
    // The script creates this file once its trap is set. Sending the signal earlier could end the
    // shell before it is able to answer with 7.
    const fs::path started = dir / "started";
    const fs::path script = dir / "stop.sh";
    // The script's own programs run without the player's libraries, which are not what is checked here; it
    // ends by itself after 20 s, so that a request that does not reach it leaves nothing behind.
    std::ofstream(script) << "unset LD_PRELOAD\n"
                          << "trap 'echo got TERM; exit 7' TERM\n"
                          << "touch " << quote(started.string()) << "\n"
                          << "n=0; while [ $n -lt 400 ]; do sleep 0.05; n=$((n + 1)); done; exit 9\n";
    // run goes to the background and its process id is kept. After at most 10 seconds of waiting
    // for the marker file it gets the signal, and the closing wait makes its exit status that of
    // the whole line. timeout needs a program to start, so the polling loop is wrapped in its own
    // sh -c and quoted a second time.
    Outcome r = shell(quote(PELRIN_VIRTUAL_PLAYER) + " run " + quote(player.string()) + " -- sh " +
                      quote(script.string()) + " & run=$!; timeout 10 sh -c " +
                      quote("until [ -e " + quote(started.string()) + " ]; do sleep 0.05; done") +
                      "; kill -TERM $run; wait $run");
    // 7 comes from the trap; 9 would mean that the script ran through its 400 pauses of 0.05 s
    // without seeing the signal.
    EXPECT_EQ(r.status, 7) << r.output;
    EXPECT_NE(r.output.find("got TERM"), std::string::npos) << r.output;
}

// A player made with a profile presents that device to libmtp's own tools, and lock and unlock reach the
// player of a running command.
TEST_F(MtpToolsTest, AProfileReachesTheToolsAndLockReachesTheRunningPlayer) {
    // Three refusals, all with status 2: a profile that does not exist, an option that does not go
    // with the profile, and a profile on a player of the other family.
    EXPECT_EQ(tool("create " + quote((dir / "a").string()) + " --mtp --profile nonesuch").status, 2);
    EXPECT_EQ(tool("create " + quote((dir / "b").string()) + " --mtp --profile android --albums").status, 2);
    EXPECT_EQ(tool("create " + quote((dir / "c").string()) + " --njb3 --profile android").status, 2);
    create("--tracks 3 --profile android --latency-ms 0");
    Outcome shown = tool("show " + quote(player.string()));
    EXPECT_NE(shown.output.find("usb: 18d1:4e41"), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("profile: android\n"), std::string::npos) << shown.output;

    Outcome detect = mtp("mtp-detect");
    ASSERT_EQ(detect.status, 0) << detect.output;
    EXPECT_NE(detect.output.find("Google Inc (for Asus)"), std::string::npos) << detect.output;
    EXPECT_NE(detect.output.find("android.com: 1.0"), std::string::npos) << detect.output;
    Outcome tracks = mtp("mtp-tracks");
    EXPECT_EQ(count(tracks.output, "Track ID:"), 3u) << tracks.output;

    const std::string json = quote((player / "player.json").string());
    // Builds a shell command that polls player.json until the locked entry has the wanted value,
    // for at most 10 seconds. When the time is up, timeout returns a non-zero status, which breaks
    // the && chain it is used in.
    auto waitFor = [&](const char* state) {
        return "timeout 10 sh -c " + quote(std::string("until grep -q '\"locked\": ") + state + "' " + json +
                                           "; do sleep 0.05; done");
    };
    const std::string self = quote(PELRIN_VIRTUAL_PLAYER) + " ";
    // Each change has to show up in player.json before the next command is sent; otherwise the
    // wait for false could succeed before the lock had taken effect.
    const std::string steps = self + "lock " + quote(player.string()) + " && " + waitFor("true") + " && " +
                              self + "unlock " + quote(player.string()) + " && " + waitFor("false");
    // The steps are quoted as one argument, so the outer shell passes the && chain to the probe
    // instead of running it itself.
    Outcome r = tool("run " + quote(player.string()) + " -- " + quote(PELRIN_HOTPLUG_PROBE) + " " +
                     quote(PELRIN_VIRTUAL_PLAYER) + " " + quote(player.string()) + " " + quote(steps));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("done"), std::string::npos) << r.output;
}

// A second run of a player that is running already lists it too, and leaves the first run its control: the
// plug and unplug commands still reach the first, and its FIFO is there until it ends.
TEST_F(MtpToolsTest, ASecondRunOfARunningPlayerLeavesTheFirstItsControl) {
    create("--tracks 3");
    // test -p comes after the inner run has ended, so it fails if that run removed the FIFO on its
    // way out.
    const std::string second = quote(PELRIN_VIRTUAL_PLAYER) + " run " + quote(player.string()) +
                               " -- mtp-tracks && test -p " + quote((player / ".control").string());
    Outcome r = tool("run " + quote(player.string()) + " -- " + quote(PELRIN_HOTPLUG_PROBE) + " " +
                     quote(PELRIN_VIRTUAL_PLAYER) + " " + quote(player.string()) + " " + quote(second));
    ASSERT_EQ(r.status, 0) << r.output;
    // The listing comes from the inner run, so three matches show that the player could be listed
    // a second time while the outer run still had it.
    EXPECT_EQ(count(r.output, "Track ID:"), 3u) << r.output;
    EXPECT_NE(r.output.find("is run by another process as well"), std::string::npos) << r.output;
    // These are the same counts as for a run on its own, so the second run neither swallowed a
    // plug or unplug command nor added an event to the first.
    EXPECT_EQ(count(r.output, "arrived 045e:0622"), 3u) << r.output;
    EXPECT_EQ(count(r.output, "left 045e:0622"), 2u) << r.output;
    EXPECT_NE(r.output.find("done"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(player / ".control"));
}

} // namespace
} // namespace testbed::test
