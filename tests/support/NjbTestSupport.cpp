/*
 * Gives each test a store, a virtual player on a virtual bus, and libnjb talking to that player as
 * if to a real device. SetUp prepares an empty bus, the store and a scratch folder; connect then
 * plugs the player and opens it, and the listing helpers work only after that. These helpers copy
 * libnjb's records into plain values and free the originals, so results stay valid after
 * disconnect.
 */
#include "NjbTestSupport.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <unistd.h>

using namespace testbed;

// libnjb 2.2.7 itself leaks small blocks (its per-open state, error stacks, converted strings); those are not
// ours to find.
extern "C" const char* __lsan_default_suppressions() {
    // The pattern is matched against the function, file and module names in a leak's stack, so
    // this covers blocks allocated with libnjb.so among the callers.
    return "leak:libnjb.so\n";
}

namespace njbtest {

// GoogleTest builds the test's name from this, so the names in kModels must be unique and hold
// only letters, digits and underscores.
std::string modelName(const ::testing::TestParamInfo<Model>& info) {
    return info.param.name;
}

void NjbTest::SetUp() {
    NJB_Set_Unicode(NJB_UC_UTF8);
    VirtualBus::instance().reset();
    store = Store::create(GetParam().family);
    store->identity.productId = GetParam().productId;
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Parameterized tests have a slash in their name, which would make a nested folder:
    // "Lists/Njb3" becomes "Lists_Njb3".
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    // The process ID keeps test processes running side by side apart. Any folder left by an
    // earlier process with the same ID is removed first.
    dir = std::filesystem::temp_directory_path() / ("njbtest-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
}

void NjbTest::TearDown() {
    // libnjb has to release and close the device while it is still on the bus, so this precedes
    // the reset.
    disconnect();
    VirtualBus::instance().reset();
    std::filesystem::remove_all(dir);
}

// A failed assertion only leaves this method, not the test that called it; a test that must stop
// there has to check for a fatal failure.
void NjbTest::connect() {
    player = makeNjbPlayerFor(store);
    ASSERT_TRUE(player);
    plugged = VirtualBus::instance().plug(player);
    int n = 0;
    ASSERT_EQ(NJB_Discover(njbs, 0, &n), 0);
    ASSERT_EQ(n, 1);
    // Set before opening, because errors() reads the stack through this pointer if the open fails.
    njb = &njbs[0];
    ASSERT_EQ(NJB_Open(njb), 0) << errors();
    // Set before the capture, so TearDown still closes the device when the capture fails.
    opened = true;
    ASSERT_EQ(NJB_Capture(njb), 0) << errors();
}

// The flag makes a second call harmless, so a test may disconnect itself before TearDown does. The
// release undoes the capture and must come before the close.
void NjbTest::disconnect() {
    if (opened) {
        NJB_Release(njb);
        NJB_Close(njb);
        opened = false;
    }
}

std::string NjbTest::errors() {
    std::string out;
    // Before connect has found a device there is no stack to read, and the result is empty.
    if (!njb) {
        return out;
    }
    NJB_Error_Reset_Geterror(njb);
    while (const char* e = NJB_Error_Geterror(njb)) {
        out += out.empty() ? "" : "; ";
        out += e;
    }
    return out;
}

// Only title, size and seed vary; the other fields are fixed, so tests can compare against them. A
// title "Song" gives the file name "Song.mp3".
StoreObject& NjbTest::addTrack(const std::string& title, std::uint64_t size, std::uint64_t seed) {
    StoreObject t;
    t.kind = StoreObject::Kind::Track;
    t.format = 0x3009;
    t.title = title;
    t.artist = "Artist";
    t.album = "Album";
    t.genre = "Rock";
    t.codec = "MP3";
    t.name = title + ".mp3";
    t.year = 1999;
    t.trackNumber = 3;
    t.durationMs = 215000;
    t.content = Content::synthetic(size, seed);
    return store->add(std::move(t));
}

std::vector<ListedItem> NjbTest::listTracks() {
    std::vector<ListedItem> out;
    // Restarts the listing; without it the loop would have no defined first track. The same
    // pattern of reset, then get until null, is used for files and playlists.
    NJB_Reset_Get_Track_Tag(njb);
    while (njb_songid_t* song = NJB_Get_Track_Tag(njb)) {
        ListedItem item;
        item.id = song->trid;
        NJB_Songid_Reset_Getframe(song);
        while (njb_songid_frame_t* f = NJB_Songid_Getframe(song)) {
            std::string value;
            if (f->type == NJB_TYPE_STRING) {
                value = f->data.strval ? f->data.strval : "";
            } else if (f->type == NJB_TYPE_UINT16) {
                value = std::to_string(f->data.u_int16_val);
            } else {
                value = std::to_string(f->data.u_int32_val);
            }
            // emplace keeps the first value if a label occurs twice in one track.
            item.frames.emplace(f->label, value);
        }
        NJB_Songid_Destroy(song);
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<NjbTest::ListedFile> NjbTest::listDataFiles() {
    std::vector<ListedFile> out;
    NJB_Reset_Get_Datafile_Tag(njb);
    while (njb_datafile_t* df = NJB_Get_Datafile_Tag(njb)) {
        out.push_back(ListedFile{df->dfid, df->filename ? df->filename : "",
                                 df->folder ? df->folder : "(none)", df->filesize, df->flags});
        NJB_Datafile_Destroy(df);
    }
    return out;
}

std::vector<NjbTest::ListedPlaylist> NjbTest::listPlaylists() {
    std::vector<ListedPlaylist> out;
    NJB_Reset_Get_Playlist(njb);
    while (njb_playlist_t* pl = NJB_Get_Playlist(njb)) {
        ListedPlaylist p{pl->plid, pl->name ? pl->name : "", {}};
        NJB_Playlist_Reset_Gettrack(pl);
        while (njb_playlist_track_t* t = NJB_Playlist_Gettrack(pl)) {
            p.tracks.push_back(t->trackid);
        }
        // The track entries belong to the playlist, so they are read before it is destroyed.
        NJB_Playlist_Destroy(pl);
        out.push_back(std::move(p));
    }
    return out;
}

// The stream closes on return, so the bytes are written out before the caller uses the path.
std::filesystem::path NjbTest::writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::filesystem::path path = dir / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<std::uint8_t> NjbTest::readFile(const std::filesystem::path& path) {
    // Opening at the end makes tellg give the file's size; the seek back to 0 is then needed
    // before reading. A file that cannot be opened gives the same empty result as an empty one.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return {};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::vector<std::uint8_t> NjbTest::pattern(std::size_t size, unsigned seed) {
    // This generator's sequence is fixed by the C++ standard, so a size and seed give the same
    // bytes on any platform.
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> out(size);
    for (auto& b : out) {
        b = static_cast<std::uint8_t>(gen());
    }
    return out;
}

// Counts over the whole trace, connecting included; to measure one step, take the difference of
// the counts before and after it.
std::size_t NjbTest::operations(std::uint32_t code) {
    std::size_t n = 0;
    for (const TraceEntry& e : VirtualBus::instance().trace()) {
        if (e.kind == TraceEntry::Kind::Operation && e.code == code) {
            ++n;
        }
    }
    return n;
}

} // namespace njbtest
