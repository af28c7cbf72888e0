// The store: its directory format, synthetic content and the generated population.
#include "store/Store.h"

#include "store/Profiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace testbed::test {
namespace {

namespace fs = std::filesystem;

// Gives each test a path of its own under the system's temporary folder. SetUp clears that path
// but does not create it, so a test starts with no directory there: saveTo has to make one, and a
// load before any save must fail.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs of the test program apart, and the test's name keeps
        // the tests of one run apart.
        dir = fs::temp_directory_path() / ("pelrin-store-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that crashed before TearDown may have left files under the same process
        // id and name.
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Gives the whole file as a string, or an empty one when it cannot be opened, so a search in
    // the result then simply finds nothing.
    static std::string text(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

TEST_F(StoreTest, EverythingSurvivesADirectoryRoundTrip) {
    auto s = Store::create(Family::Njb3);
    s->owner = "Ada";
    s->clockOffset = -3600;
    // This value needs 57 bits. A double holds 53, so the low digits would change if the counter
    // went through a floating-point JSON number on its way to disk and back.
    s->njbLibraryCounter = 0x0123456789ABCDEFull;
    s->power = {55, 100, true, true, false};
    s->identity.vendorId = 0x041e;
    s->identity.productId = 0x4110;
    StoreObject t;
    t.kind = StoreObject::Kind::Track;
    t.name = "x.mp3";
    // Characters of two and three UTF-8 bytes show that the text is neither cut nor re-encoded.
    t.title = "Ünïcode ♪";
    t.artist = "A";
    t.codec = "MP3";
    t.year = 1999;
    t.trackNumber = 3;
    t.durationMs = 123'456;
    t.protectedFile = true;
    t.extra["FNAME"] = "x.mp3";
    t.content = Content::bytes({1, 2, 3, 4, 5});
    std::uint32_t track = s->add(t).id;
    StoreObject big;
    big.kind = StoreObject::Kind::File;
    big.name = "big.bin";
    // The size is above 4,294,967,295 and the seed is above the largest signed 64-bit value, so a
    // 32-bit size or a signed seed would not come back the same.
    big.content = Content::synthetic(5'000'000'000ull, 0xFFFFFFFFFFFFFFF1ull);
    std::uint32_t file = s->add(big).id;
    StoreObject pl;
    pl.kind = StoreObject::Kind::Playlist;
    pl.name = pl.title = "Mine";
    // The same track is listed twice on purpose: a playlist may repeat an entry, so references
    // must keep both order and duplicates.
    pl.references = {track, track};
    pl.picture = Picture{mtp::OFC::EXIF_JPEG, 10, 20, Content::bytes({9, 9})};
    std::uint32_t playlist = s->add(pl).id;
    ASSERT_TRUE(s->saveTo(dir));

    auto l = Store::load(dir);
    // The checks below dereference the store, so a failed load has to end the test here.
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->family, Family::Njb3);
    EXPECT_EQ(l->owner, "Ada");
    EXPECT_EQ(l->clockOffset, -3600);
    EXPECT_EQ(l->njbLibraryCounter, 0x0123456789ABCDEFull);
    EXPECT_EQ(l->power.batteryLevel, 55);
    EXPECT_TRUE(l->power.charging);
    EXPECT_EQ(l->identity.productId, 0x4110);
    // The test never sets this field, so it is compared with what the saved store holds instead of
    // a constant.
    EXPECT_EQ(l->identity.sdmiId, s->identity.sdmiId);
    const StoreObject* lt = l->find(track);
    ASSERT_NE(lt, nullptr);
    EXPECT_EQ(lt->title, "Ünïcode ♪");
    EXPECT_EQ(lt->year, 1999u);
    EXPECT_EQ(lt->durationMs, 123'456u);
    EXPECT_TRUE(lt->protectedFile);
    EXPECT_EQ(lt->extra.at("FNAME"), "x.mp3");
    EXPECT_EQ(lt->content.readAll(), (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(l->find(file)->content.size(), 5'000'000'000ull);
    EXPECT_EQ(l->find(file)->content.seed(), 0xFFFFFFFFFFFFFFF1ull);
    EXPECT_EQ(l->find(playlist)->references, (std::vector<std::uint32_t>{track, track}));
    EXPECT_EQ(l->find(playlist)->picture->content.readAll(), (std::vector<std::uint8_t>{9, 9}));
    // The id counter has to come back as well; if it started over, a new object could take an id
    // that is already in use.
    EXPECT_EQ(l->nextId(), s->nextId());
    // Synthetic content costs no disk.
    EXPECT_FALSE(fs::exists(dir / "data" / std::to_string(file)));
    // Reads the raw file, since a round trip alone would also pass if the family were written
    // under some other key or spelling.
    EXPECT_NE(text(dir / "player.json").find("\"family\": \"njb3\""), std::string::npos);

    // A deleted object's data file goes at the next save.
    ASSERT_TRUE(l->remove(track));
    // Removing the track also takes out both of its entries in the playlist, so no reference
    // points at an object that is gone.
    EXPECT_TRUE(l->find(playlist)->references.empty());
    // No path is given here: a loaded store remembers its directory and commits back to it.
    l->commit();
    EXPECT_FALSE(fs::exists(dir / "data" / std::to_string(track)));
}

TEST_F(StoreTest, UnreadableDirectoriesAreReported) {
    std::string error;
    // Nothing exists at the path yet, so the message has to name the file that could not be read.
    EXPECT_EQ(Store::load(dir, &error), nullptr);
    EXPECT_NE(error.find("player.json"), std::string::npos);
    fs::create_directories(dir);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before load reads it.
    std::ofstream(dir / "player.json") << "{\"family\": \"zune\"}";
    EXPECT_EQ(Store::load(dir, &error), nullptr);
    EXPECT_NE(error.find("family"), std::string::npos);
}

// A profile's settings survive a round trip, and a file that only names a profile gets the rest from it.
TEST_F(StoreTest, AProfileIsKeptAndGivesTheDefaultsOfWhatTheFileLeavesOut) {
    auto s = Store::create(Family::Mtp);
    ASSERT_TRUE(applyMtpProfile(*s, "android"));
    // Differs from the 3000 the profile gives, as the bare file below shows, so a load that
    // reapplied the profile over the saved settings would be noticed.
    s->mtp.transactionLatencyUs = 1500;
    s->mtp.locked = true;
    ASSERT_TRUE(s->saveTo(dir));
    auto l = Store::load(dir);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->profile, "android");
    EXPECT_EQ(l->identity.vendorId, 0x18d1);
    EXPECT_EQ(l->mtp.vendorExtension, s->mtp.vendorExtension);
    EXPECT_EQ(l->mtp.playbackFormats, s->mtp.playbackFormats);
    EXPECT_FALSE(l->mtp.wholeStorePropList);
    EXPECT_TRUE(l->mtp.scannedTags);
    EXPECT_FALSE(l->mtp.ratingAndUseCount);
    EXPECT_FALSE(l->mtp.sendObjectPropList);
    EXPECT_EQ(l->mtp.transactionLatencyUs, 1500u);
    EXPECT_TRUE(l->mtp.locked);

    // Opening the stream truncates the saved file. What remains names the profile and one setting,
    // so identity, model and latency can only come from the profile, while locked comes from the
    // file.
    std::ofstream(dir / "player.json")
        << R"({"family": "mtp", "profile": "android", "mtp": {"locked": true}})";
    auto bare = Store::load(dir);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->identity.productId, 0x4e41);
    EXPECT_EQ(bare->identity.model, "Nexus 7");
    EXPECT_TRUE(bare->mtp.scannedTags);
    EXPECT_FALSE(bare->mtp.ratingAndUseCount);
    EXPECT_EQ(bare->mtp.transactionLatencyUs, 3000u);
    EXPECT_TRUE(bare->mtp.locked);

    // The family is valid here, so the load gets as far as the profile and has to fail on that
    // name.
    std::ofstream(dir / "player.json") << R"({"family": "mtp", "profile": "zune"})";
    std::string error;
    EXPECT_EQ(Store::load(dir, &error), nullptr);
    EXPECT_NE(error.find("unknown profile zune"), std::string::npos) << error;
}

TEST_F(StoreTest, SyntheticContentReadsTheSameAtAnyOffset) {
    // The size is not a multiple of 8 or of 4096, so the content ends in the middle of any such
    // block.
    Content c = Content::synthetic(10'007, 42);
    auto all = c.readAll();
    ASSERT_EQ(all.size(), 10'007u);
    // The offsets cover the start, unaligned places, both sides of an 8-byte step, a read that
    // crosses 4096 and one that runs into the end.
    for (std::uint64_t offset : {0ull, 1ull, 7ull, 8ull, 4095ull, 10'000ull}) {
        std::vector<std::uint8_t> part(13);
        std::size_t n = c.read(offset, part);
        // A read near the end is short: from 10,000 only 7 of the 13 bytes asked for are left.
        ASSERT_EQ(n, std::min<std::size_t>(13, all.size() - offset));
        EXPECT_TRUE(std::equal(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(n),
                               all.begin() + static_cast<std::ptrdiff_t>(offset)));
    }
    EXPECT_NE(Content::synthetic(10'007, 43).readAll(), all);
    std::vector<std::uint8_t> none(4);
    // Reading exactly at the end is not an error; it gives no bytes.
    EXPECT_EQ(c.read(10'007, none), 0u);
}

TEST_F(StoreTest, PopulationIsRealisticAndFollowsTheSeed) {
    auto a = Store::create(Family::Mtp);
    populate(*a, {.tracks = 40, .files = 7, .playlists = 3, .albums = true, .art = true, .seed = 9});
    auto tracks = a->ofKind(StoreObject::Kind::Track);
    ASSERT_EQ(tracks.size(), 40u);
    std::set<std::string> artists, albums;
    for (const StoreObject* t : tracks) {
        EXPECT_FALSE(t->title.empty());
        EXPECT_FALSE(t->genre.empty());
        EXPECT_GE(t->year, 1960u);
        EXPECT_LE(t->year, 2025u);
        EXPECT_GE(t->trackNumber, 1u);
        EXPECT_GT(t->durationMs, 60'000u);
        EXPECT_GT(t->content.size(), 100'000u);
        EXPECT_LE(t->rating, 100);
        EXPECT_EQ(t->parentId, a->rootFolder("Music")->id);
        artists.insert(t->artist);
        albums.insert(t->album);
    }
    EXPECT_GT(artists.size(), 1u);
    EXPECT_EQ(a->ofKind(StoreObject::Kind::File).size(), 7u);
    EXPECT_EQ(a->ofKind(StoreObject::Kind::Playlist).size(), 3u);
    auto albumObjects = a->ofKind(StoreObject::Kind::Album);
    // One album object for each distinct album name among the tracks, neither duplicates nor
    // albums without tracks.
    EXPECT_EQ(albumObjects.size(), albums.size());
    for (const StoreObject* al : albumObjects) {
        ASSERT_TRUE(al->picture.has_value());
        auto jpeg = al->picture->content.readAll();
        ASSERT_GT(jpeg.size(), 4u);
        // FF D8 is the marker that opens every JPEG stream, so the art is at least recognisable as
        // an image file.
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
    }
    for (const StoreObject* p : a->ofKind(StoreObject::Kind::Playlist)) {
        for (std::uint32_t r : p->references)
            EXPECT_EQ(a->find(r)->kind, StoreObject::Kind::Track);
    }

    auto b = Store::create(Family::Mtp);
    populate(*b, {.tracks = 40, .files = 7, .playlists = 3, .albums = true, .art = true, .seed = 9});
    auto c = Store::create(Family::Mtp);
    populate(*c, {.tracks = 40, .files = 7, .playlists = 3, .albums = true, .art = true, .seed = 10});
    // Reduces a store to one line per track, in order, so that two populations can be compared
    // without looking at ids or dates.
    auto titles = [](const Store& s) {
        std::vector<std::string> out;
        for (const StoreObject* t : s.ofKind(StoreObject::Kind::Track))
            out.push_back(t->title + "|" + t->artist + "|" + std::to_string(t->content.size()));
        return out;
    };
    // Equal options and seed give the same tracks in the same order. The third store differs only
    // in its seed, so its tracks must differ.
    EXPECT_EQ(titles(*a), titles(*b));
    EXPECT_NE(titles(*a), titles(*c));

    // The first generation has no folders: its data files sit at the root.
    auto n = Store::create(Family::Njb1);
    populate(*n, {.tracks = 5, .files = 4, .playlists = 1, .albums = false, .art = false, .seed = 1});
    EXPECT_TRUE(n->ofKind(StoreObject::Kind::Folder).empty());
    for (const StoreObject* f : n->ofKind(StoreObject::Kind::File))
        EXPECT_EQ(f->parentId, 0u);
}

} // namespace
} // namespace testbed::test
