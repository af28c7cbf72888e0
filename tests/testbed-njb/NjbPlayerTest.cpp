// The virtual NJB players through the real libnjb, for a protocol-3 model of each header kind and the first
// generation.
#include "NjbTestSupport.h"
#include "njb/Njb3Player.h"

#include <ctime>
#include <functional>

using namespace testbed;
using namespace njbtest;

namespace {

using NjbPlayerTest = NjbTest;

// Gives two lowercase digits per byte, so 0x0a becomes "0a" and the result can be compared with
// the id text in the store. The buffer holds the two digits and the terminator.
std::string hex(const std::uint8_t* bytes, std::size_t n) {
    std::string out;
    char buf[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        out += buf;
    }
    return out;
}

// Shared by all transfers that use countProgress, so it has to be set to 0 before each one that is
// checked.
int callbackCalls = 0;
// Returning 0 lets the transfer go on.
int countProgress(u_int64_t, u_int64_t, const char*, unsigned, void*) {
    ++callbackCalls;
    return 0;
}

// The identity is written before connect(), so whatever libnjb reads while connecting already has
// these values.
TEST_P(NjbPlayerTest, ReportsIdentityFromTheStore) {
    store->identity.model = "Virtual Jukebox";
    store->identity.firmwareVersion = "1.2.3";
    store->identity.hardwareRevision = "4.5.6";
    store->identity.sdmiId = "00112233445566778899aabbccddeeff";
    connect();

    // Name type 0 is the model's fixed type name; type 1 is the name the player itself reports,
    // here the store's model text.
    EXPECT_STREQ(NJB_Get_Device_Name(njb, 0), GetParam().typeName);
    EXPECT_STREQ(NJB_Get_Device_Name(njb, 1), "Virtual Jukebox");
    std::uint8_t id[16] = {};
    ASSERT_EQ(NJB_Get_SDMI_ID(njb, id), 0);
    EXPECT_EQ(hex(id, 16), "00112233445566778899aabbccddeeff");
    // release starts at 9, so the 0 expected from the first generation shows that the call wrote
    // it.
    std::uint8_t major = 0, minor = 0, release = 9;
    ASSERT_EQ(NJB_Get_Firmware_Revision(njb, &major, &minor, &release), 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 2);
    if (protocol3()) {
        EXPECT_EQ(release, 3);
        ASSERT_EQ(NJB_Get_Hardware_Revision(njb, &major, &minor, &release), 0);
        // Folds the three numbers into one check: 4 * 100 + 5 * 10 + 6 = 456. This is unambiguous
        // only while each part is a single digit.
        EXPECT_EQ(major * 100 + minor * 10 + release, 456);
    } else {
        EXPECT_EQ(release, 0); // the first generation has no release number
    }
}

// The power state changes in the store while the session stays open, so each answer has to come
// from the player's present state and not from a value read at connect time.
TEST_P(NjbPlayerTest, ReportsEachPowerState) {
    connect();
    struct Case {
        bool charging, aux;
        int level;
        int expectCharging, expectAux, expectLevelProtocol3, expectLevelNjb1;
    };
    // The first generation reports no level: 100 on mains power with a full battery, -1 otherwise.
    const Case cases[] = {
        {true, true, 40, 1, 1, 40, -1},
        {false, true, 100, 0, 1, 100, 100},
        {false, false, 87, 0, 0, 87, -1},
    };
    for (const Case& c : cases) {
        {
            // The lock covers only the three writes and is released before libnjb queries the
            // player.
            auto guard = store->lock();
            store->power.charging = c.charging;
            store->power.auxPower = c.aux;
            store->power.batteryLevel = c.level;
        }
        SCOPED_TRACE(c.level);
        EXPECT_EQ(NJB_Get_Battery_Charging(njb), c.expectCharging);
        EXPECT_EQ(NJB_Get_Auxpower(njb), c.expectAux);
        EXPECT_EQ(NJB_Get_Battery_Level(njb), protocol3() ? c.expectLevelProtocol3 : c.expectLevelNjb1);
    }
}

TEST_P(NjbPlayerTest, DiskUsageFollowsTheContent) {
    store->storages.front().capacity = 8ull << 30;
    // 3 GiB of 8 GiB leaves 5 GiB free. Both the total and the free space exceed 32 bits, so a
    // count cut to 32 bits would show: 5 GiB would come back as 1 GiB.
    addTrack("Big", 3ull << 30);
    connect();
    u_int64_t total = 0, free = 0;
    ASSERT_EQ(NJB_Get_Disk_Usage(njb, &total, &free), 0) << errors();
    EXPECT_EQ(total, 8ull << 30);
    // Protocol 3 counts in KiB.
    EXPECT_EQ(free, protocol3() ? ((5ull << 30) / 1024) * 1024 : 5ull << 30);
}

// Checks the text in the store and the text read back separately, so two conversion errors that
// cancel out would still be seen. The Ω appears only in the protocol-3 text because Latin-1 has no
// code for it, while ë exists in both.
TEST_P(NjbPlayerTest, OwnerRoundTripsAsText) {
    connect();
    // The first generation keeps Latin-1; protocol 3 keeps UCS-2.
    const std::string owner = protocol3() ? "Zoë Ωmega" : "Zoë's jukebox";
    ASSERT_EQ(NJB_Set_Owner_String(njb, owner.c_str()), 0) << errors();
    EXPECT_EQ(store->owner, owner);
    char* back = NJB_Get_Owner_String(njb);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(back), owner);
    std::free(back);
}

TEST_P(NjbPlayerTest, ClockRoundTripsAndMovesTheStoreClock) {
    connect();
    // A leap day with its true weekday: 29 February 2024 was a Thursday, day 4 when Sunday is 0.
    njb_time_t t{};
    t.year = 2024;
    t.month = 2;
    t.day = 29;
    t.weekday = 4;
    t.hours = 13;
    t.minutes = 45;
    t.seconds = 30;
    ASSERT_EQ(NJB_Set_Time(njb, &t), 0) << errors();
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 2024 is 124 and February is 1.
    tm.tm_year = 124;
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_hour = 13;
    tm.tm_min = 45;
    tm.tm_sec = 30;
    // timegm reads the fields as UTC, so the test does not depend on the host's time zone. The
    // store clock keeps running after it is set, hence the tolerance of 5 seconds.
    EXPECT_NEAR(static_cast<double>(store->clockNow()), static_cast<double>(timegm(&tm)), 5.0);
    njb_time_t* back = NJB_Get_Time(njb);
    ASSERT_NE(back, nullptr) << errors();
    EXPECT_EQ(back->year, 2024);
    EXPECT_EQ(back->month, 2);
    EXPECT_EQ(back->day, 29);
    EXPECT_EQ(back->weekday, 4);
    EXPECT_EQ(back->hours, 13);
    // Seconds are not compared because the clock has moved on. Starting at 13:45:30 leaves half a
    // minute before the minute would change.
    EXPECT_EQ(back->minutes, 45);
    NJB_Destroy_Time(back);
}

TEST_P(NjbPlayerTest, ListsTrackTagsAsStored) {
    StoreObject& plain = addTrack("Plain Song", 123456);
    // plain is read again after this second insertion, so the test relies on references from
    // addTrack staying valid while more objects are added.
    StoreObject& fancy = addTrack("Ünïcode Ω", 777);
    fancy.codec = "WMA";
    fancy.artist = "Björk";
    // Lengths are listed in whole seconds and cut, not rounded: 61999 ms must come back as 61,
    // where rounding would give 62.
    fancy.durationMs = 61999;
    fancy.year = 2003;
    fancy.trackNumber = 12;
    fancy.protectedFile = true;
    const std::uint32_t plainId = plain.id, fancyId = fancy.id;
    connect();
    // Has to come before the listing, since it sets how much libnjb asks for with each track.
    NJB_Get_Extended_Tags(njb, 1);

    const std::vector<ListedItem> tracks = listTracks();
    ASSERT_EQ(tracks.size(), 2u) << errors();
    EXPECT_EQ(tracks[0].id, plainId);
    EXPECT_EQ(tracks[0].frames.at("TITLE"), "Plain Song");
    // Album, genre, length, year and track number are values that addTrack fills in by itself, so
    // changing its defaults breaks these lines.
    EXPECT_EQ(tracks[0].frames.at("ALBUM"), "Album");
    EXPECT_EQ(tracks[0].frames.at("GENRE"), "Rock");
    EXPECT_EQ(tracks[0].frames.at("CODEC"), "MP3");
    EXPECT_EQ(tracks[0].frames.at("FILE SIZE"), "123456");
    EXPECT_EQ(tracks[0].frames.at("LENGTH"), "215");
    EXPECT_EQ(tracks[0].frames.at("YEAR"), "1999");
    EXPECT_EQ(tracks[0].frames.at("TRACK NUM"), "3");
    EXPECT_EQ(tracks[0].frames.at("FNAME"), "Plain Song.mp3");
    // An unprotected track has no PlayOnly frame at all, rather than one with "0". count() is used
    // because at() would throw on the missing key.
    EXPECT_EQ(tracks[0].frames.count("PlayOnly"), 0u);

    EXPECT_EQ(tracks[1].id, fancyId);
    // Text beyond Latin-1 survives both protocols in UTF-8 mode (the first generation through UNI_ frames).
    EXPECT_EQ(tracks[1].frames.at("TITLE"), "Ünïcode Ω");
    EXPECT_EQ(tracks[1].frames.at("ARTIST"), "Björk");
    EXPECT_EQ(tracks[1].frames.at("CODEC"), "WMA");
    EXPECT_EQ(tracks[1].frames.at("LENGTH"), "61");
    EXPECT_EQ(tracks[1].frames.at("YEAR"), "2003");
    EXPECT_EQ(tracks[1].frames.at("TRACK NUM"), "12");
    EXPECT_EQ(tracks[1].frames.at("PlayOnly"), "1");
    EXPECT_EQ(errors(), "");
}

TEST_P(NjbPlayerTest, OverlongTextsAreCutToWhatThePlayerKeeps) {
    const std::string longText(2000, 'x');
    // Built in a loop because the std::string fill constructor repeats a single byte, and Ω takes
    // two in UTF-8.
    const std::string longUnicode = [] {
        std::string s;
        for (int i = 0; i < 600; ++i) {
            s += "Ω";
        }
        return s;
    }();
    const std::uint32_t id = addTrack(longText, 100).id;
    store->find(id)->artist = longUnicode;
    store->owner = longText;
    // A normal track after the overlong one: if the cut record had a wrong length, this title
    // would be read from the wrong place.
    addTrack("After", 100);
    connect();
    const std::vector<ListedItem> tracks = listTracks();
    ASSERT_EQ(tracks.size(), 2u) << errors();
    EXPECT_EQ(tracks[0].frames.at("TITLE"), longText.substr(0, 255));
    EXPECT_TRUE(longUnicode.starts_with(tracks[0].frames.at("ARTIST")));
    // The artist's exact cut is left open. It must be a prefix of the original and keep at least
    // 170 characters, which at 2 bytes each is 340 of the 1200 bytes.
    EXPECT_GE(tracks[0].frames.at("ARTIST").size(), 170u * 2);
    EXPECT_EQ(tracks[1].frames.at("TITLE"), "After");
    char* owner = NJB_Get_Owner_String(njb);
    ASSERT_NE(owner, nullptr) << errors();
    EXPECT_TRUE(longText.starts_with(owner));
    std::free(owner);
    // One more command after the overlong owner, to show that its reply left nothing behind that
    // upsets the next exchange.
    u_int64_t total = 0, free = 0;
    EXPECT_EQ(NJB_Get_Disk_Usage(njb, &total, &free), 0) << errors();
}

TEST_P(NjbPlayerTest, EmptyListingsEndAtOnceWithoutError) {
    connect();
    EXPECT_TRUE(listTracks().empty());
    EXPECT_TRUE(listDataFiles().empty());
    EXPECT_TRUE(listPlaylists().empty());
    // libnjb ends a listing with a null item, which is also what a failure looks like. Only the
    // error state tells an empty player from a failed listing.
    EXPECT_FALSE(NJB_Error_Pending(njb)) << errors();
}

TEST_P(NjbPlayerTest, LongListingsComeInSeveralChunks) {
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 300; ++i) {
        ids.push_back(addTrack("Track number " + std::to_string(i), 1000 + i).id);
    }
    connect();
    // The cast gives null for the first generation, which has no listing chunks, so the limit is
    // set on protocol 3 alone.
    if (auto p3 = std::dynamic_pointer_cast<Njb3Player>(player)) {
        p3->setListingChunkLimit(4096);
    }
    // Cleared after connect(), so the counts below cover the listing only.
    VirtualBus::instance().clearTrace();
    const std::vector<ListedItem> tracks = listTracks();
    ASSERT_EQ(tracks.size(), ids.size()) << errors();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Comparing ids and titles by position shows that no track is lost, repeated or moved
        // where one chunk ends and the next begins.
        ASSERT_EQ(tracks[i].id, ids[i]);
        ASSERT_EQ(tracks[i].frames.at("TITLE"), "Track number " + std::to_string(i));
    }
    if (protocol3()) {
        // The 300 titles alone have 4690 characters, more than one 4096-byte chunk could hold even
        // at a byte each, and the other tags add to that. The first generation instead makes one
        // request per track.
        EXPECT_GT(operations(Njb3Op::List), 5u);
    } else {
        EXPECT_EQ(operations(Njb1Req::NextTrack), ids.size());
    }
}

// Each pass sends a file, checks tags and bytes in the store, then downloads it again. Checking
// the store in between tells a fault in sending from one in receiving. The passes share one
// session, so switching turbo between them is covered too.
TEST_P(NjbPlayerTest, SentTracksComeBackByteForByte) {
    StoreObject& before = addTrack("Already there", 5000);
    const std::uint32_t existing = before.id;
    connect();
    struct Case {
        std::size_t size;
        bool turbo;
    };
    // One block, several blocks, and more than one 1 MiB download chunk; turbo changes the block sizes.
    const Case cases[] = {{3000, true}, {200001, false}, {1200000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        NJB_Set_Turbo_Mode(njb, c.turbo ? NJB_TURBO_ON : NJB_TURBO_OFF);
        const std::vector<std::uint8_t> bytes = pattern(c.size, static_cast<unsigned>(c.size));
        const std::filesystem::path path = writeFile("up.mp3", bytes);
        njb_songid_t* song = NJB_Songid_New();
        NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Codec(NJB_CODEC_MP3));
        NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Filesize(static_cast<u_int32_t>(c.size)));
        NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Title("Upload Ü"));
        NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Artist("Art"));
        NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Length(33));
        NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Year(2001));
        u_int32_t id = 0;
        // Reset for each pass; otherwise calls from an earlier upload would satisfy the check
        // below.
        callbackCalls = 0;
        ASSERT_EQ(NJB_Send_Track(njb, path.c_str(), song, countProgress, nullptr, &id), 0) << errors();
        NJB_Songid_Destroy(song);
        EXPECT_GT(callbackCalls, 0);
        ASSERT_NE(id, 0u);
        // A new upload must get an id of its own and not take over the track that was there
        // before.
        ASSERT_NE(id, existing);
        {
            auto guard = store->lock();
            const StoreObject* t = store->find(id);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->title, "Upload Ü");
            EXPECT_EQ(t->artist, "Art");
            // The length frame is in seconds and the store keeps milliseconds: 33 becomes 33000.
            EXPECT_EQ(t->durationMs, 33000u);
            EXPECT_EQ(t->year, 2001u);
            EXPECT_TRUE(t->content.readAll() == bytes);
        }
        const std::filesystem::path out = dir / "down.mp3";
        // All passes download to the same path. Removing the old file keeps the comparison from
        // reading the previous pass's data; on the first pass there is nothing to remove, which is
        // no error.
        std::filesystem::remove(out);
        ASSERT_EQ(NJB_Get_Track(njb, id, static_cast<u_int32_t>(c.size), out.c_str(), nullptr, nullptr), 0)
            << errors();
        EXPECT_TRUE(readFile(out) == bytes);
    }
    // The existing track plus three uploads. Equal titles do not make an upload replace an earlier
    // one.
    EXPECT_EQ(listTracks().size(), 4u);
}

TEST_P(NjbPlayerTest, SyntheticTracksDownloadAsTheirGeneratedBytes) {
    StoreObject& t = addTrack("Synthetic", 150000, 42);
    const std::uint32_t id = t.id;
    // The expected bytes come from the store object itself, read in full before the session
    // starts, so the download is compared with its source.
    const std::vector<std::uint8_t> expected = t.content.readAll();
    connect();
    const std::filesystem::path out = dir / "synthetic.mp3";
    ASSERT_EQ(NJB_Get_Track(njb, id, 150000, out.c_str(), nullptr, nullptr), 0) << errors();
    EXPECT_TRUE(readFile(out) == expected);
}

// Follows two changes made through libnjb into both the next listing and the store, including
// their side effects on the track's content and on a playlist that refers to both tracks.
TEST_P(NjbPlayerTest, ReplacedTagsAndDeletedTracksReachTheStore) {
    const std::uint32_t keep = addTrack("Keep", 4000).id;
    const std::uint32_t drop = addTrack("Drop", 4000).id;
    StoreObject list;
    list.kind = StoreObject::Kind::Playlist;
    list.name = "Both";
    list.references = {keep, drop};
    const std::uint32_t listId = store->add(list).id;
    connect();

    njb_songid_t* song = NJB_Songid_New();
    NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Codec(NJB_CODEC_MP3));
    // Codec and size are given again although they do not change, because the new tag takes the
    // place of the whole old one.
    NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Filesize(4000));
    NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Title("Kept & renamed"));
    NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Artist("Someone Else"));
    NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Length(99));
    NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Tracknum(7));
    ASSERT_EQ(NJB_Replace_Track_Tag(njb, keep, song), 0) << errors();
    NJB_Songid_Destroy(song);
    ASSERT_EQ(NJB_Delete_Track(njb, drop), 0) << errors();

    const std::vector<ListedItem> tracks = listTracks();
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].id, keep);
    EXPECT_EQ(tracks[0].frames.at("TITLE"), "Kept & renamed");
    EXPECT_EQ(tracks[0].frames.at("ARTIST"), "Someone Else");
    EXPECT_EQ(tracks[0].frames.at("TRACK NUM"), "7");
    EXPECT_EQ(tracks[0].frames.at("FILE SIZE"), "4000");
    auto guard = store->lock();
    EXPECT_EQ(store->find(drop), nullptr);
    // Replacing the tag must not touch the audio data, so the size stays at 4000.
    EXPECT_EQ(store->find(keep)->content.size(), 4000u);
    // Deleting a track also takes it out of the playlists: {keep, drop} becomes {keep}, with no
    // reference left to a missing id.
    EXPECT_EQ(store->find(listId)->references, std::vector<std::uint32_t>{keep});
}

TEST_P(NjbPlayerTest, UnknownIdsFailAndLeaveThePlayerUsable) {
    connect();
    const std::filesystem::path out = dir / "never.mp3";
    struct Case {
        const char* what;
        // The calls are wrapped so that each one runs inside the loop, between its own trace and
        // its own follow-up check. They capture by reference and must not outlive the test.
        std::function<int()> call;
    };
    const Case cases[] = {
        {"delete track", [&] { return NJB_Delete_Track(njb, 4242); }},
        {"delete file", [&] { return NJB_Delete_Datafile(njb, 4242); }},
        {"get track", [&] { return NJB_Get_Track(njb, 4242, 1000, out.c_str(), nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), -1);
        const std::string text = errors();
        EXPECT_NE(text, "");
        // Only the track deletion has its exact text checked, which differs because each protocol
        // has its own code in libnjb. For the others, some error text is enough.
        if (std::string(c.what) == "delete track") {
            EXPECT_EQ(text, protocol3() ? "njb3_delete_item: bad status from Jukebox"
                                        : "njb_delete_track: track not found");
        }
        u_int64_t total = 0, free = 0;
        // A real query after each failure. Comparing the total with the store's capacity would
        // reveal an answer left over from the failed command.
        EXPECT_EQ(NJB_Get_Disk_Usage(njb, &total, &free), 0) << errors();
        EXPECT_EQ(total, store->storages.front().capacity);
    }
    // A failed download must not leave an empty or partial file at the target path.
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Takes one data file through upload, listing, download and deletion. The listing is checked
// before the download because it is what gives a caller the size that NJB_Get_File needs.
TEST_P(NjbPlayerTest, DataFilesRoundTrip) {
    connect();
    const std::vector<std::uint8_t> bytes = pattern(70000, 7);
    const std::filesystem::path path = writeFile("notes.txt", bytes);
    u_int32_t id = 0;
    ASSERT_EQ(NJB_Send_File(njb, path.c_str(), "notes.txt", "\\Docs\\Sub\\", nullptr, nullptr, &id), 0)
        << errors();
    ASSERT_NE(id, 0u);

    const std::vector<ListedFile> files = listDataFiles();
    ASSERT_EQ(files.size(), 1u) << errors();
    EXPECT_EQ(files[0].id, id);
    EXPECT_EQ(files[0].filename, "notes.txt");
    EXPECT_EQ(files[0].size, bytes.size());
    // The first generation has no folders.
    EXPECT_EQ(files[0].folder, protocol3() ? "\\Docs\\Sub\\" : "(none)");

    const std::filesystem::path out = dir / "back.txt";
    // The caller has to pass the size; here it is that of the bytes sent, which the listing has
    // just confirmed.
    ASSERT_EQ(NJB_Get_File(njb, id, static_cast<u_int32_t>(bytes.size()), out.c_str(), nullptr, nullptr), 0)
        << errors();
    EXPECT_TRUE(readFile(out) == bytes);

    ASSERT_EQ(NJB_Delete_Datafile(njb, id), 0) << errors();
    EXPECT_TRUE(listDataFiles().empty());
    auto guard = store->lock();
    EXPECT_EQ(store->find(id), nullptr);
}

TEST_P(NjbPlayerTest, PlaylistsAreCreatedRenamedRefilledAndDeleted) {
    const std::uint32_t a = addTrack("A", 100).id;
    const std::uint32_t b = addTrack("B", 100).id;
    const std::uint32_t c = addTrack("C", 100).id;
    connect();

    njb_playlist_t* pl = NJB_Playlist_New();
    NJB_Playlist_Set_Name(pl, "Mix");
    // Each track is added at the end, so the playlist order is a, b, c, and the later comparisons
    // depend on that order.
    for (std::uint32_t t : {a, b, c}) {
        NJB_Playlist_Addtrack(pl, NJB_Playlist_Track_New(t), NJB_PL_END);
    }
    ASSERT_EQ(NJB_Update_Playlist(njb, pl), 0) << errors();
    NJB_Playlist_Destroy(pl);
    std::vector<ListedPlaylist> lists = listPlaylists();
    ASSERT_EQ(lists.size(), 1u) << errors();
    EXPECT_EQ(lists[0].name, "Mix");
    EXPECT_EQ(lists[0].tracks, (std::vector<std::uint32_t>{a, b, c}));

    // Rename, then change the tracks, through the playlist libnjb hands out.
    NJB_Reset_Get_Playlist(njb);
    pl = NJB_Get_Playlist(njb);
    ASSERT_NE(pl, nullptr);
    // NJB_Update_Playlist decides what to send from what has changed in the playlist. Updating
    // after the rename and again after the removal makes these two separate operations; a single
    // update at the end would not test the rename by itself.
    NJB_Playlist_Set_Name(pl, "Mix 2");
    ASSERT_EQ(NJB_Update_Playlist(njb, pl), 0) << errors();
    NJB_Playlist_Deltrack_TrackID(pl, b);
    ASSERT_EQ(NJB_Update_Playlist(njb, pl), 0) << errors();
    NJB_Playlist_Destroy(pl);

    lists = listPlaylists();
    // Still one playlist: updates change the existing one and do not add a second. Removing b from
    // {a, b, c} keeps the order of the rest.
    ASSERT_EQ(lists.size(), 1u) << errors();
    EXPECT_EQ(lists[0].name, "Mix 2");
    EXPECT_EQ(lists[0].tracks, (std::vector<std::uint32_t>{a, c}));
    {
        auto guard = store->lock();
        const auto playlists = store->ofKind(StoreObject::Kind::Playlist);
        ASSERT_EQ(playlists.size(), 1u);
        EXPECT_EQ(playlists[0]->name, "Mix 2");
    }
    // The id comes from the latest listing, so the test does not assume that it stayed the same
    // through the updates.
    ASSERT_EQ(NJB_Delete_Playlist(njb, lists[0].id), 0) << errors();
    EXPECT_TRUE(listPlaylists().empty());
}

TEST_P(NjbPlayerTest, LargePlaylistsListWhole) {
    StoreObject list;
    list.kind = StoreObject::Kind::Playlist;
    list.name = "Everything";
    // 1203 is deliberately not a multiple of the page size: the pages hold 500, 500 and 203
    // tracks, so a last page that is only partly filled is covered.
    for (int i = 0; i < 1203; ++i) {
        list.references.push_back(addTrack("T" + std::to_string(i), 10).id);
    }
    // Copied before the list is moved into the store, since its references cannot be relied on
    // after the move.
    const std::vector<std::uint32_t> expected = list.references;
    store->add(std::move(list));
    connect();
    VirtualBus::instance().clearTrace();
    const std::vector<ListedPlaylist> lists = listPlaylists();
    ASSERT_EQ(lists.size(), 1u) << errors();
    EXPECT_EQ(lists[0].tracks, expected);
    if (protocol3()) {
        EXPECT_EQ(operations(Njb3Op::PlaylistTracks), 3u); // pages of 500
    }
}

INSTANTIATE_TEST_SUITE_P(Models, NjbPlayerTest, ::testing::ValuesIn(kModels), modelName);

// A fixture of its own, so that the suite can be instantiated for the first-generation model
// alone.
class Njb1CounterTest : public NjbTest {};

// The first generation checks a library counter at every capture; changes advance it, and it lasts.
TEST_P(Njb1CounterTest, LibraryCounterAdvancesOnChangeAndIsKept) {
    store->njbLibraryCounter = 7;
    const std::uint32_t id = addTrack("Gone", 100).id;
    connect();
    EXPECT_EQ(NJB_Get_NJB1_Libcounter(njb), 7u);
    ASSERT_EQ(NJB_Delete_Track(njb, id), 0) << errors();
    EXPECT_EQ(store->njbLibraryCounter, 8u);
    // Ends the session and takes the player off the bus, so the value read after the second
    // connect() cannot be one that libnjb still holds. The counter lives in the store and goes
    // from 7 to 8 with one deletion.
    disconnect();
    VirtualBus::instance().unplug(plugged);
    connect();
    EXPECT_EQ(NJB_Get_NJB1_Libcounter(njb), 8u);
    // Capturing again after the change must succeed with the advanced counter.
    EXPECT_EQ(NJB_Capture(njb), 0) << errors();
}

INSTANTIATE_TEST_SUITE_P(Models, Njb1CounterTest, ::testing::Values(kModels[2]), modelName);

// Folders exist on protocol-3 players only.
class Njb3FolderTest : public NjbTest {};

TEST_P(Njb3FolderTest, FoldersAreListedOnlyWhenCreated) {
    connect();
    const std::filesystem::path path = writeFile("deep.txt", pattern(10, 1));
    u_int32_t file = 0;
    ASSERT_EQ(NJB_Send_File(njb, path.c_str(), "deep.txt", "\\A\\B\\", nullptr, nullptr, &file), 0)
        << errors();
    std::vector<ListedFile> files = listDataFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].folder, "\\A\\B\\");

    u_int32_t folder = 0;
    ASSERT_EQ(NJB_Create_Folder(njb, "\\A\\", &folder), 0) << errors();
    ASSERT_NE(folder, 0u);
    files = listDataFiles();
    ASSERT_EQ(files.size(), 2u);
    // The entry is searched for by name because the test makes no assumption about where a folder
    // stands in the listing. The end check must come before the entry is used.
    const auto entry =
        std::find_if(files.begin(), files.end(), [](const ListedFile& f) { return f.filename == "."; });
    ASSERT_NE(entry, files.end());
    EXPECT_EQ(entry->id, folder);
    EXPECT_EQ(entry->folder, "\\A\\");

    // Deleting the folder's entry leaves the file inside where it was.
    ASSERT_EQ(NJB_Delete_Datafile(njb, folder), 0) << errors();
    files = listDataFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].id, file);
    EXPECT_EQ(files[0].folder, "\\A\\B\\");
}

TEST_P(Njb3FolderTest, AnEmptyFolderIsCreatedAndDeleted) {
    connect();
    u_int32_t folder = 0;
    ASSERT_EQ(NJB_Create_Folder(njb, "\\Music\\New\\", &folder), 0) << errors();
    std::vector<ListedFile> files = listDataFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename, ".");
    EXPECT_EQ(files[0].folder, "\\Music\\New\\");
    ASSERT_EQ(NJB_Delete_Datafile(njb, folder), 0) << errors();
    EXPECT_TRUE(listDataFiles().empty());
    auto guard = store->lock();
    EXPECT_EQ(store->find(folder), nullptr);
}

// The end of the range is excluded, so this takes kModels[0] and kModels[1] and leaves out the
// first-generation model at index 2. Reordering kModels would break this and the suites that pick
// by index.
INSTANTIATE_TEST_SUITE_P(Models, Njb3FolderTest, ::testing::ValuesIn(kModels, kModels + 2), modelName);

} // namespace
