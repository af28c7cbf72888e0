// The device classes the MTP player presents, through the real libmtp: libmtp must take the path it takes on
// such a device (its table entry, its extension flags), and the player must behave as the class does.
#include "MtpFixture.h"
#include "store/Profiles.h"

#include <chrono>
#include <fcntl.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <set>

namespace testbed::test {
namespace {

// From libmtp's device-flags.h (not installed): the flag that keeps libmtp from the whole-store property
// list.
constexpr std::uint32_t kBrokenGetObjPropList = 0x00000004;

// One row of expectations for the parameterised test. Only `name` is given to the player, as the
// profile to apply; the other fields are compared with what libmtp reports, which operations the
// player saw, and what the bus recorded on release.
struct ProfileCase {
    const char* name;
    std::uint16_t vendorId, productId;
    const char* tableVendor; // libmtp's table entry, nullptr: not in the table
    bool tableFlagsBrokenList;
    bool wholeStoreList; // libmtp asks for the property list of all objects at once
    // What libmtp asks per track when it lists them (0: nothing, the whole-store list had it all): for a
    // table entry with the Android flags one property at a time; for the unlisted phone, whose flags come
    // from its extensions only after libmtp took the table's (none), the property list of that one object.
    std::uint16_t perTrack;
    // How libmtp lets go of it: releasing the interface (not on the Sansas, which lock up), resetting the
    // device (the Android and Sony flag sets).
    bool releasesInterface;
    bool resets;
    // Tracks have a rating and a use count (a phone's media store keeps neither).
    bool ratingAndUseCount;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ProfileCase. Without it a failing case is reported as the raw bytes of the struct.
void PrintTo(const ProfileCase& c, std::ostream* os) {
    *os << c.name;
}

class ProfileTest : public MtpFixture, public ::testing::WithParamInterface<ProfileCase> {
protected:
    void SetUp() override {
        MtpFixture::SetUp();
        // A profile that can't be applied ends the set-up with a fatal failure, and GoogleTest
        // then skips the test body instead of running it against a player of no class.
        ASSERT_TRUE(applyMtpProfile(*store, GetParam().name));
        // Set after the profile, so that it overrides whatever latency the profile brings and the
        // suite does not wait on each transaction.
        store->mtp.transactionLatencyUs = 0;
    }
};

// Walks libmtp's linked list and keeps a pointer to each node, in the order of the list. A null
// list gives an empty vector. The nodes stay allocated, so the caller has to pass the vector to
// destroy().
std::vector<LIBMTP_track_t*> tracksOf(LIBMTP_mtpdevice_t* device) {
    std::vector<LIBMTP_track_t*> out;
    for (LIBMTP_track_t* t = LIBMTP_Get_Tracklisting_With_Callback(device, nullptr, nullptr); t; t = t->next)
        out.push_back(t);
    return out;
}

// LIBMTP_destroy_track_t frees one node and not those after it. Going by the vector means no
// `next` is read from a node already freed, and clearing it leaves no dangling pointers behind.
void destroy(std::vector<LIBMTP_track_t*>& tracks) {
    for (LIBMTP_track_t* t : tracks)
        LIBMTP_destroy_track_t(t);
    tracks.clear();
}

TEST_P(ProfileTest, LibmtpListsThePlayerByTheDevicesOwnPath) {
    const ProfileCase& c = GetParam();
    // The store is filled before plugging, because libmtp may read the whole of it while it opens
    // the device. The tracks must differ in rating or use count, which the check on `kept` below
    // relies on.
    populate(*store, {.tracks = 12, .files = 2, .playlists = 1, .albums = false, .art = false, .seed = 3});
    plug();

    LIBMTP_raw_device_t* raw = nullptr;
    int n = 0;
    ASSERT_EQ(LIBMTP_Detect_Raw_Devices(&raw, &n), LIBMTP_ERROR_NONE);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(raw[0].device_entry.vendor_id, c.vendorId);
    EXPECT_EQ(raw[0].device_entry.product_id, c.productId);
    // With no vendor to compare, the row is for a device outside libmtp's table, and the check
    // becomes that detection gave it no flags at all.
    if (c.tableVendor)
        EXPECT_STREQ(raw[0].device_entry.vendor, c.tableVendor);
    else
        EXPECT_EQ(raw[0].device_entry.device_flags, 0u) << "found by probing, with no table flags";
    // Masks out the one flag: it is set for "android", "sansa" and "walkman" and clear for the
    // others. "zen" has it clear and still does not get the whole-store list, so this field and
    // `wholeStoreList` are separate expectations.
    EXPECT_EQ((raw[0].device_entry.device_flags & kBrokenGetObjPropList) != 0, c.tableFlagsBrokenList);
    std::free(raw);

    bool android = false;
    for (LIBMTP_device_extension_t* e = device->extensions; e; e = e->next)
        android = android || (std::string(e->name) == "android.com" && e->major == 1 && e->minor == 0);
    // rfind with position 0 is a prefix test: "android" and "android-unlisted" both give 0, while
    // "sansa" gives npos. So both phones must announce the extension in version 1.0, and no other
    // class may.
    EXPECT_EQ(android, std::string(c.name).rfind("android", 0) == 0);

    // Marks where opening the device ended. Operations from this index on were caused by the
    // listing alone, which is what the per-track counts below are about.
    const std::size_t opened = player->operations().size();
    std::vector<LIBMTP_track_t*> tracks = tracksOf(device);
    // Sets make the comparison independent of the order in which libmtp lists the tracks. Equal
    // titles would collapse into one, so `expected.size()` below is the number of distinct titles.
    std::set<std::string> titles;
    std::set<std::pair<std::uint16_t, std::uint32_t>> usage;
    for (LIBMTP_track_t* t : tracks) {
        // libmtp leaves the title null when it got none, and a std::string must not be built from
        // a null pointer.
        titles.insert(t->title ? t->title : "");
        usage.insert({t->rating, t->usecount});
    }
    destroy(tracks);
    std::set<std::string> expected;
    std::set<std::pair<std::uint16_t, std::uint32_t>> kept;
    for (const StoreObject* t : store->ofKind(StoreObject::Kind::Track)) {
        expected.insert(t->title);
        kept.insert({t->rating, t->useCount});
    }
    EXPECT_EQ(titles, expected);
    // Where the player has no such properties, libmtp reads none: the store's figures never reach it.
    ASSERT_GT(kept.size(), 1u) << "the population gives the tracks ratings and use counts";
    // Tracks that all read as rating 0 and use count 0 collapse into this single pair, so one
    // track with any other figure makes the comparison fail.
    const std::set<std::pair<std::uint16_t, std::uint32_t>> none{{0, 0}};
    EXPECT_EQ(usage, c.ratingAndUseCount ? kept : none);

    bool wholeStore = false;
    for (const auto& op : player->operations()) {
        // The first parameter is the object handle and the fifth the depth; the special value in
        // either makes the request reach beyond a single object. The size is tested first so that
        // the fifth parameter exists when it is read. All operations are searched, those of the
        // opening included, since that is when libmtp asks for the list.
        if (op.code == mtp::OC::GetObjPropList && op.params.size() == 5 &&
            (op.params[0] == mtp::HANDLER_SPECIAL || op.params[4] == mtp::HANDLER_SPECIAL))
            wholeStore = true;
    }
    EXPECT_EQ(wholeStore, c.wholeStoreList);
    // Without it libmtp walks the folders and asks object by object.
    EXPECT_EQ(sawOperation(mtp::OC::GetObjectInfo), !c.wholeStoreList);
    std::size_t perTrack = 0, listing = 0;
    // `auto` makes this a copy, so the loop works on a fixed record and `opened` remains a valid
    // index into it.
    const auto ops = player->operations();
    for (std::size_t i = opened; i < ops.size(); ++i) {
        ++listing;
        if (ops[i].code == c.perTrack)
            ++perTrack;
    }
    // A row with 0 expects the listing to cause no operation of any kind, so the total is checked.
    // Otherwise the count is a lower bound only: libmtp may ask for several properties of one
    // track, each in a request of its own.
    if (c.perTrack == 0)
        EXPECT_EQ(listing, 0u);
    else
        EXPECT_GE(perTrack, expected.size());
    // Only a result of 1 counts as supported; an error result is treated like a plain no.
    for (const LIBMTP_property_t property : {LIBMTP_PROPERTY_Rating, LIBMTP_PROPERTY_UseCount})
        EXPECT_EQ(LIBMTP_Is_Property_Supported(device, property, LIBMTP_FILETYPE_MP3) == 1,
                  c.ratingAndUseCount)
            << property;

    // Clears what opening and listing left in the trace, so that a release or reset found below
    // can only come from closing the device.
    VirtualBus::instance().clearTrace();
    release();
    bool released = false, reset = false;
    for (const TraceEntry& e : VirtualBus::instance().trace()) {
        released = released || e.kind == TraceEntry::Kind::ReleaseInterface;
        reset = reset || e.kind == TraceEntry::Kind::Reset;
    }
    EXPECT_EQ(released, c.releasesInterface);
    EXPECT_EQ(reset, c.resets);
}

// The three booleans that end each row are `releasesInterface`, `resets` and `ratingAndUseCount`,
// in that order. The "sansa" row ends in false, false, true: no interface release, no reset, but
// ratings and use counts are there. The order of the values must follow the fields of ProfileCase,
// as the compiler can't tell one boolean from another.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ProfileTest,
    ::testing::Values(ProfileCase{"ideal", 0x045e, 0x0622, "Microsoft", false, true, 0, true, false, true},
                      ProfileCase{"android", 0x18d1, 0x4e41, "Google Inc (for Asus)", true, false,
                                  mtp::OC::GetObjectPropValue, true, true, false},
                      ProfileCase{"android-unlisted", 0x2a70, 0xf00e, nullptr, false, false,
                                  mtp::OC::GetObjPropList, true, true, false},
                      ProfileCase{"sansa", 0x0781, 0x74c0, "SanDisk", true, false,
                                  mtp::OC::GetObjectPropValue, false, false, true},
                      ProfileCase{"walkman", 0x054c, 0x0385, "Sony", true, false, mtp::OC::GetObjectPropValue,
                                  true, true, true},
                      ProfileCase{"zen", 0x041e, 0x4157, "Creative", false, false, mtp::OC::GetObjPropList,
                                  true, false, true},
                      ProfileCase{"mtpz", 0x045e, 0x0710, "Microsoft", false, true, 0, true, false, true}),
    [](const auto& p) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, so
        // "android-unlisted" becomes "android_unlisted".
        std::string name = p.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// An Android phone as its media scanner keeps it.
class AndroidTest : public MtpFixture {
protected:
    void SetUp() override {
        MtpFixture::SetUp();
        applyMtpProfile(*store, "android");
        store->mtp.transactionLatencyUs = 0;
    }

    // A short MP3 (MPEG-1 layer III frames, 128 kbit/s, 44.1 kHz) with an ID3v2 tag when `title` is given.
    std::filesystem::path mp3(const std::string& name, const std::string& title, const std::string& artist) {
        std::vector<std::uint8_t> frames;
        // At this bit rate and sample rate an unpadded frame is 144 * 128000 / 44100 = 417 bytes,
        // rounded down. Forty frames of 1152 samples last about 1.04 seconds, enough for a
        // duration above 0 to be read from the audio.
        for (int i = 0; i < 40; ++i) {
            std::vector<std::uint8_t> frame(417, 0);
            frame[0] = 0xFF;
            frame[1] = 0xFB;
            frame[2] = 0x90;
            frame[3] = 0x00;
            frames.insert(frames.end(), frame.begin(), frame.end());
        }
        auto path = writeLocal(name, frames);
        // An empty title leaves the file without a tag, and `artist` is then ignored.
        if (!title.empty()) {
            TagLib::MPEG::File file(path.c_str());
            // Passing true makes TagLib create the tag if the file has none; the file object owns
            // it. The encoding has to be named, since TagLib otherwise takes a std::string as
            // Latin-1 and would garble "Título".
            file.ID3v2Tag(true)->setTitle(TagLib::String(title, TagLib::String::UTF8));
            file.ID3v2Tag(true)->setArtist(TagLib::String(artist, TagLib::String::UTF8));
            file.ID3v2Tag(true)->setAlbum("From The File");
            EXPECT_TRUE(file.save(TagLib::MPEG::File::ID3v2));
        }
        return path;
    }

    // Sends the file with host metadata that differs from the file's own tags, so a test can tell
    // which of the two the player kept. Returns the new object's id, or 0 when the send failed.
    // The device must be plugged in already.
    std::uint32_t sendTrack(const std::filesystem::path& path, const char* title) {
        LIBMTP_track_t* t = LIBMTP_new_track_t();
        // The strings are allocated with strdup because LIBMTP_destroy_track_t frees them along
        // with the track.
        t->title = strdup(title);
        t->artist = strdup("Said By The Host");
        t->album = strdup("Host Album");
        t->filename = strdup(path.filename().c_str());
        t->filesize = std::filesystem::file_size(path);
        t->filetype = LIBMTP_FILETYPE_MP3;
        t->parent_id = folderId("Music");
        t->storage_id = store->storages.front().id;
        int rc = LIBMTP_Send_Track_From_File(device, path.c_str(), t, nullptr, nullptr);
        // libmtp fills in `item_id` on a successful send. It is copied out before the track that
        // holds it is destroyed.
        std::uint32_t id = rc == 0 ? t->item_id : 0;
        LIBMTP_destroy_track_t(t);
        return id;
    }
};

TEST_F(AndroidTest, ASentTrackHasTheTagsOfItsFileAndTheHostChangesNone) {
    plug();
    const std::uint32_t tagged =
        sendTrack(mp3("tagged.mp3", "Título del archivo", "Artista"), "Said By The Host");
    // With no tag to read, the title comes from the file name less its extension and the artist
    // stays empty. The title the host passed is used in neither case.
    const std::uint32_t bare = sendTrack(mp3("No Tag Here.mp3", "", ""), "Said By The Host");
    ASSERT_NE(tagged, 0u) << ::testing::PrintToString(errors());
    ASSERT_NE(bare, 0u);

    // Reads the values back from the player through libmtp; the struct used for sending still held
    // the host's words and would prove nothing.
    LIBMTP_track_t* t = LIBMTP_Get_Trackmetadata(device, tagged);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->title, "Título del archivo");
    EXPECT_STREQ(t->artist, "Artista");
    EXPECT_STREQ(t->album, "From The File");
    EXPECT_GT(t->duration, 0u) << "the length of the audio itself";
    EXPECT_EQ(store->find(bare)->title, "No Tag Here");
    EXPECT_EQ(store->find(bare)->artist, "");

    // An update is answered with success and changes nothing; the file name is the host's to change.
    free(t->title);
    // The track owns its strings: the old one has been freed, and the new one is freed when the
    // track is destroyed.
    t->title = strdup("Changed");
    free(t->genre);
    t->genre = strdup("Changed");
    EXPECT_EQ(LIBMTP_Update_Track_Metadata(device, t), 0);
    EXPECT_EQ(store->find(tagged)->title, "Título del archivo");
    EXPECT_EQ(store->find(tagged)->genre, "");
    // This changes the object's file name and not its title, which is why it takes effect where
    // the metadata update did not.
    EXPECT_EQ(LIBMTP_Set_Track_Name(device, t, "renamed.mp3"), 0);
    EXPECT_EQ(store->find(tagged)->name, "renamed.mp3");
    LIBMTP_destroy_track_t(t);
    // Fetched anew, because `t` still carries the "Changed" title put there by the test.
    LIBMTP_track_t* again = LIBMTP_Get_Trackmetadata(device, tagged);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->title, "Título del archivo");
    LIBMTP_destroy_track_t(again);
}

TEST_F(AndroidTest, PlaylistsButNoAlbums) {
    populate(*store, {.tracks = 3, .files = 0, .playlists = 0, .albums = false, .art = false, .seed = 1});
    plug();
    std::vector<std::uint32_t> ids;
    for (const StoreObject* t : store->ofKind(StoreObject::Kind::Track))
        ids.push_back(t->id);

    LIBMTP_album_t* album = LIBMTP_new_album_t();
    album->name = strdup("Nope");
    // Allocated with malloc, as LIBMTP_destroy_album_t releases the array with free. The same
    // holds for the playlist's array below.
    album->tracks = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t)));
    album->tracks[0] = ids.front();
    album->no_tracks = 1;
    album->storage_id = store->storages.front().id;
    EXPECT_NE(LIBMTP_Create_New_Album(device, album), 0);
    LIBMTP_destroy_album_t(album);
    EXPECT_TRUE(store->ofKind(StoreObject::Kind::Album).empty());

    LIBMTP_playlist_t* list = LIBMTP_new_playlist_t();
    list->name = strdup("Road");
    list->tracks = static_cast<std::uint32_t*>(std::malloc(ids.size() * sizeof(std::uint32_t)));
    std::copy(ids.begin(), ids.end(), list->tracks);
    list->no_tracks = static_cast<std::uint32_t>(ids.size());
    list->storage_id = store->storages.front().id;
    EXPECT_EQ(LIBMTP_Create_New_Playlist(device, list), 0);
    LIBMTP_destroy_playlist_t(list);
    auto playlists = store->ofKind(StoreObject::Kind::Playlist);
    ASSERT_EQ(playlists.size(), 1u);
    // Compares vectors, so the playlist must refer to the tracks in the order in which they were
    // sent.
    EXPECT_EQ(playlists.front()->references, ids);
    // libmtp sends this playlist's ObjectInfo with its protection status uninitialised; the phone drops it.
    EXPECT_FALSE(playlists.front()->protectedFile);
    EXPECT_EQ(LIBMTP_Delete_Object(device, playlists.front()->id), 0);
    // Asks the store again, since `playlists` holds pointers taken before the object was deleted.
    EXPECT_TRUE(store->ofKind(StoreObject::Kind::Playlist).empty());
}

TEST_F(AndroidTest, ALockedPhoneShowsNoStorageUntilItIsUnlocked) {
    populate(*store, {.tracks = 4, .files = 1, .playlists = 0, .albums = false, .art = false, .seed = 1});
    // Has to be set before plugging, so that libmtp already meets a locked phone when it opens the
    // device.
    store->mtp.locked = true;
    plug();
    // Opened all the same; asking for the storages again answers the failure of an empty list.
    EXPECT_EQ(device->storage, nullptr);
    EXPECT_EQ(LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED), -1);
    EXPECT_EQ(device->storage, nullptr);
    std::vector<LIBMTP_track_t*> tracks = tracksOf(device);
    EXPECT_TRUE(tracks.empty());
    destroy(tracks);

    // Unlocks through the player and not by writing the store's flag, so that the player raises
    // the event read next. The last check of the test confirms that this clears the flag too.
    player->setLocked(false);
    LIBMTP_event_t event = LIBMTP_EVENT_NONE;
    std::uint32_t param = 0;
    ASSERT_EQ(LIBMTP_Read_Event(device, &event, &param), 0);
    EXPECT_EQ(event, LIBMTP_EVENT_STORE_ADDED);
    EXPECT_EQ(param, store->storages.front().id);
    // No replug: the storage is there when asked again, and a new look at the same attachment lists the
    // tracks.
    ASSERT_EQ(LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED), 0);
    ASSERT_NE(device->storage, nullptr);
    EXPECT_EQ(device->storage->id, store->storages.front().id);
    // Closes and reopens the device without another plug(), so the tracks are found by a new
    // session on the same attachment.
    release();
    device = LIBMTP_Get_First_Device();
    ASSERT_NE(device, nullptr);
    tracks = tracksOf(device);
    EXPECT_EQ(tracks.size(), 4u);
    destroy(tracks);
    EXPECT_FALSE(store->mtp.locked);
}

// Ten battery queries at 20 ms each must take at least 200 ms. There is no upper bound, so a slow
// machine can't fail the test.
TEST_F(AndroidTest, EveryTransactionTakesTheLatency) {
    // Undoes the zero from SetUp, and is set before plugging so that it already applies when the
    // device is opened.
    store->mtp.transactionLatencyUs = 20'000;
    plug();
    // The clock starts after plug(), otherwise the transactions of the opening would count towards
    // the 200 ms.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        std::uint8_t level = 0, maximum = 0;
        ASSERT_EQ(LIBMTP_Get_Batterylevel(device, &maximum, &level), 0);
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
}

class QuirkTest : public MtpFixture {
protected:
    // The order matters: the profile comes first, because the population depends on it (a ZEN's
    // playlists get their own extension), and the plug last, so that libmtp opens a filled player.
    // Expects a store no profile was applied to yet.
    void use(const char* profile) {
        applyMtpProfile(*store, profile);
        populate(*store, {.tracks = 2, .files = 1, .playlists = 0, .albums = false, .art = false, .seed = 2});
        plug();
    }
    // Counts the attempts to set one property on any object since the player began recording,
    // whether or not they succeeded. The property code is the second parameter; the size test
    // comes first to keep that access in range.
    std::size_t setsOf(std::uint16_t property) const {
        std::size_t n = 0;
        for (const auto& op : player->operations())
            n += op.code == mtp::OC::SetObjectPropValue && op.params.size() >= 2 && op.params[1] == property;
        return n;
    }
};

TEST_F(QuirkTest, ASansaTakesAlbumArtWithoutDimensionsAndKeepsItsDates) {
    use("sansa");
    std::vector<std::uint32_t> ids;
    for (const StoreObject* t : store->ofKind(StoreObject::Kind::Track))
        ids.push_back(t->id);
    LIBMTP_album_t* album = LIBMTP_new_album_t();
    album->name = strdup("Covers");
    album->tracks = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t)));
    album->tracks[0] = ids.front();
    album->no_tracks = 1;
    album->storage_id = store->storages.front().id;
    ASSERT_EQ(LIBMTP_Create_New_Album(device, album), 0);
    // Kept aside because the album struct that holds it is destroyed on the next line, while the
    // id is needed for the artwork.
    const std::uint32_t albumId = album->album_id;
    LIBMTP_destroy_album_t(album);

    std::vector<std::uint8_t> jpeg = pattern(3000, 9);
    LIBMTP_filesampledata_t* sample = LIBMTP_new_filesampledata_t();
    sample->filetype = LIBMTP_FILETYPE_JPEG;
    // Dimensions are given on purpose: the count of 0 further down then shows that libmtp withheld
    // them, not that it had none to send.
    sample->width = sample->height = 100;
    sample->size = jpeg.size();
    sample->data = static_cast<char*>(std::malloc(jpeg.size()));
    // libmtp frees `data` together with the sample, so it must be a malloc'd copy and not the
    // vector's own buffer.
    std::memcpy(sample->data, jpeg.data(), jpeg.size());
    EXPECT_EQ(LIBMTP_Send_Representative_Sample(device, albumId, sample), 0);
    LIBMTP_destroy_filesampledata_t(sample);
    ASSERT_TRUE(store->find(albumId)->picture);
    EXPECT_EQ(store->find(albumId)->picture->content.readAll(), jpeg);
    // libmtp leaves the dimensions alone on this player; set anyway, they fail.
    EXPECT_EQ(setsOf(mtp::OPC::RepresentativeSampleHeight) + setsOf(mtp::OPC::RepresentativeSampleWidth), 0u);
    EXPECT_NE(LIBMTP_Set_Object_u32(device, albumId, LIBMTP_PROPERTY_RepresentativeSampleHeight, 100), 0);

    // Rating and use count are the host's to write; the date stays what it was when the file was sent.
    LIBMTP_track_t* t = LIBMTP_Get_Trackmetadata(device, ids.front());
    ASSERT_NE(t, nullptr);
    t->rating = 80;
    t->usecount = 5;
    EXPECT_EQ(LIBMTP_Update_Track_Metadata(device, t), 0);
    LIBMTP_destroy_track_t(t);
    EXPECT_EQ(store->find(ids.front())->rating, 80);
    EXPECT_EQ(store->find(ids.front())->useCount, 5u);
    EXPECT_EQ(setsOf(mtp::OPC::DateModified), 0u);
    const std::int64_t modified = store->find(ids.front())->modified;
    // The call is answered with success although the date stays the same, so the return value
    // alone doesn't show whether a date was taken; the store has to be looked at.
    EXPECT_EQ(LIBMTP_Set_Object_String(device, ids.front(), LIBMTP_PROPERTY_DateModified, "20200101T000000"),
              0);
    EXPECT_EQ(store->find(ids.front())->modified, modified);

    // Its FAT volume takes no colon in a name.
    const std::size_t before = store->objects().size();
    EXPECT_EQ(sendFile(pattern(10), "a:b.txt", 0), 0u);
    EXPECT_EQ(store->objects().size(), before);
    // The same bytes in the same place under a name with a dash are taken, so it was the colon
    // that had the first file refused.
    EXPECT_NE(sendFile(pattern(10), "a-b.txt", 0), 0u);
}

TEST_F(QuirkTest, AWalkmanRefusesASecondFileOfOneNameAndLibmtpRenamesTracks) {
    use("walkman");
    auto path = writeLocal("Song.mp3", pattern(4000, 4));
    // Sends the same local file under the same name each time, with only the folder differing. The
    // stated size has to match the 4000 bytes written above. Returns 0 on failure.
    auto sendTrack = [&](std::uint32_t parent) {
        LIBMTP_track_t* t = LIBMTP_new_track_t();
        t->title = strdup("Song");
        t->filename = strdup("Song.mp3");
        t->filesize = 4000;
        t->filetype = LIBMTP_FILETYPE_MP3;
        t->parent_id = parent;
        t->storage_id = store->storages.front().id;
        const int rc = LIBMTP_Send_Track_From_File(device, path.c_str(), t, nullptr, nullptr);
        const std::uint32_t id = rc == 0 ? t->item_id : 0;
        LIBMTP_destroy_track_t(t);
        return id;
    };
    const std::uint32_t first = sendTrack(folderId("Music"));
    // The first copy is in Music and this one goes to the root, yet it is renamed: the name has to
    // be unique on the whole player and not just within a folder.
    const std::uint32_t second = sendTrack(0);
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(store->find(first)->name, "Song.mp3");
    EXPECT_EQ(store->find(second)->name, "Song_1.mp3");
    // A plain file send does not rename, and the player refuses the name it has already, in any folder.
    const std::size_t before = store->objects().size();
    EXPECT_EQ(sendFile(pattern(10), "Song.mp3", folderId("Playlists")), 0u);
    EXPECT_EQ(store->objects().size(), before);
}

TEST_F(QuirkTest, AZenNamesPlaylistsZplTakesSmallJpegArtAndHoldsSoManyFiles) {
    use("zen");
    std::vector<std::uint32_t> ids;
    for (const StoreObject* t : store->ofKind(StoreObject::Kind::Track))
        ids.push_back(t->id);
    LIBMTP_playlist_t* list = LIBMTP_new_playlist_t();
    list->name = strdup("Road");
    list->tracks = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t)));
    list->tracks[0] = ids.front();
    list->no_tracks = 1;
    list->storage_id = store->storages.front().id;
    ASSERT_EQ(LIBMTP_Create_New_Playlist(device, list), 0);
    // The list was created as plain "Road", so the extension was added on the way. The id is read
    // here, before the list is destroyed.
    EXPECT_EQ(store->find(list->playlist_id)->name, "Road.zpl");
    LIBMTP_destroy_playlist_t(list);
    // A second store that is never plugged in: it checks that populate() itself names playlists by
    // the profile, without libmtp taking part.
    auto generated = Store::create(Family::Mtp);
    applyMtpProfile(*generated, "zen");
    populate(*generated, {.tracks = 3, .files = 0, .playlists = 1, .albums = false, .art = false, .seed = 1});
    ASSERT_EQ(generated->ofKind(StoreObject::Kind::Playlist).size(), 1u);
    EXPECT_TRUE(generated->ofKind(StoreObject::Kind::Playlist).front()->name.ends_with(".zpl"));

    LIBMTP_album_t* album = LIBMTP_new_album_t();
    album->name = strdup("Covers");
    album->tracks = static_cast<std::uint32_t*>(std::malloc(sizeof(std::uint32_t)));
    album->tracks[0] = ids.front();
    album->no_tracks = 1;
    album->storage_id = store->storages.front().id;
    ASSERT_EQ(LIBMTP_Create_New_Album(device, album), 0);
    const std::uint32_t albumId = album->album_id;
    LIBMTP_destroy_album_t(album);
    LIBMTP_filesampledata_t* format = nullptr;
    ASSERT_EQ(LIBMTP_Get_Representative_Sample_Format(device, LIBMTP_FILETYPE_ALBUM, &format), 0);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->filetype, LIBMTP_FILETYPE_JPEG);
    EXPECT_EQ(format->size, 20'480u);
    LIBMTP_destroy_filesampledata_t(format);
    // Sends album art of a chosen size whose first bytes either mark a JPEG or do not. The
    // declared type is JPEG in both cases, so a refusal can only be due to the size or to the
    // content.
    auto art = [&](std::size_t size, bool jpeg) {
        std::vector<std::uint8_t> bytes = pattern(size, 5);
        bytes[0] = jpeg ? 0xFF : 0x89;
        bytes[1] = jpeg ? 0xD8 : 0x50;
        bytes[2] = jpeg ? 0xFF : 0x4E;
        LIBMTP_filesampledata_t* sample = LIBMTP_new_filesampledata_t();
        sample->filetype = LIBMTP_FILETYPE_JPEG;
        sample->size = bytes.size();
        sample->data = static_cast<char*>(std::malloc(bytes.size()));
        std::memcpy(sample->data, bytes.data(), bytes.size());
        const int rc = LIBMTP_Send_Representative_Sample(device, albumId, sample);
        LIBMTP_destroy_filesampledata_t(sample);
        return rc;
    };
    // The limit reported above is 20,480 bytes. A JPEG of 30,000 is too large, and 10,000 bytes
    // that don't begin like a JPEG are refused despite fitting. Only the third attempt meets both
    // conditions, and until then the album has no picture.
    EXPECT_NE(art(30'000, true), 0);
    EXPECT_NE(art(10'000, false), 0);
    EXPECT_FALSE(store->find(albumId)->picture);
    EXPECT_EQ(art(10'000, true), 0);
    ASSERT_TRUE(store->find(albumId)->picture);
    EXPECT_EQ(store->find(albumId)->picture->content.size(), 10'000u);

    // One more file fits under the cap, the next one is refused as on a full player.
    store->mtp.maxFiles = static_cast<std::uint32_t>(store->ofKind(StoreObject::Kind::File).size() +
                                                     store->ofKind(StoreObject::Kind::Track).size() + 1);
    EXPECT_NE(sendFile(pattern(10), "last.txt", 0), 0u);
    const std::size_t before = store->objects().size();
    EXPECT_EQ(sendFile(pattern(10), "over.txt", 0), 0u);
    EXPECT_EQ(store->objects().size(), before);
}

// What libmtp reads of a storage's limits: the Sansa's FAT volume (DCF) takes no file of 4 GiB or more, the
// ZEN counts down the files it can still take, and a player of 7-bit names refuses any other.
TEST_F(QuirkTest, StorageInfoTellsTheFileSystemAndTheFilesLeftAndNamesFollowTheRule) {
    struct Case {
        const char* profile;
        std::uint16_t filesystem;
        bool countsFiles;
    };
    for (const Case c :
         {Case{"ideal", 0x0002, false}, Case{"sansa", 0x0003, false}, Case{"zen", 0x0002, true}}) {
        SCOPED_TRACE(c.profile);
        // Each round needs a player of its own. The old device is closed first, while the bus
        // still has it, then the bus is emptied and a new store replaces the old, so no objects or
        // settings carry over from the previous profile.
        release();
        VirtualBus::instance().reset();
        store = Store::create(Family::Mtp);
        use(c.profile);
        // Asks the player anew on each call, as the free-object figure changes with a send. libmtp
        // rebuilds its storage list every time, so a pointer from an earlier call must not be
        // kept.
        const auto storage = [&] {
            EXPECT_EQ(LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED), 0);
            return device->storage;
        };
        ASSERT_NE(storage(), nullptr);
        EXPECT_EQ(storage()->FilesystemType, c.filesystem);
        // Counted before the send below, so the figure afterwards is expected to be exactly one
        // lower. Players that don't count report 0xFFFFFFFF both times.
        const std::uint64_t held =
            store->ofKind(StoreObject::Kind::File).size() + store->ofKind(StoreObject::Kind::Track).size();
        EXPECT_EQ(storage()->FreeSpaceInObjects, c.countsFiles ? store->mtp.maxFiles - held : 0xFFFFFFFFu);
        ASSERT_NE(sendFile(pattern(10), "one more.txt", 0), 0u);
        EXPECT_EQ(storage()->FreeSpaceInObjects,
                  c.countsFiles ? store->mtp.maxFiles - held - 1 : 0xFFFFFFFFu);
        if (c.filesystem != 0x0003)
            continue;
        // Refused at the object's info, before a byte of data.
        const std::size_t before = store->objects().size();
        LIBMTP_file_t* big = LIBMTP_new_file_t();
        big->filename = strdup("big.bin");
        // 5 GiB, above the 4 GiB limit. The `ull` is needed because the value doesn't fit in 32
        // bits.
        big->filesize = 5ull << 30;
        big->filetype = LIBMTP_FILETYPE_UNKNOWN;
        big->storage_id = store->storages.front().id;
        // Supplies as many bytes as anyone asks for, so the send can't fail for want of data and
        // no huge file has to exist.
        const int fd = ::open("/dev/zero", O_RDONLY);
        EXPECT_NE(LIBMTP_Send_File_From_File_Descriptor(device, fd, big, nullptr, nullptr), 0);
        ::close(fd);
        LIBMTP_destroy_file_t(big);
        ASSERT_FALSE(player->operations().empty());
        // The refusal must be the last operation the player saw, which means libmtp did not go on
        // to send the object itself.
        EXPECT_EQ(player->operations().back().response, mtp::RC::Object_Too_Large);
        LIBMTP_Clear_Errorstack(device);
        EXPECT_EQ(store->objects().size(), before);
    }
    // Applies to the store of the last round, the ZEN, which is still plugged in. The rule is
    // changed on the running player and must hold from the next send on.
    store->mtp.fileNames = "7bit";
    // The escapes are the UTF-8 form of "é", which lies outside 7 bits. The plain "cafe.txt" shows
    // that other names still pass.
    EXPECT_EQ(sendFile(pattern(10), "caf\xc3\xa9.txt", 0), 0u);
    EXPECT_NE(sendFile(pattern(10), "cafe.txt", 0), 0u);
}

// Listing works in full, while fetching, updating, deleting and sending each have to fail. After
// every refused change the store is checked too, so that an error reply can't hide a change that
// took place.
TEST_F(QuirkTest, AnMtpzPlayerListsButRefusesReadsAndWrites) {
    use("mtpz");
    bool mtpz = false;
    for (LIBMTP_device_extension_t* e = device->extensions; e; e = e->next)
        mtpz = mtpz || std::string(e->name) == "microsoft.com/MTPZ";
    EXPECT_TRUE(mtpz);
    std::vector<LIBMTP_track_t*> tracks = tracksOf(device);
    ASSERT_EQ(tracks.size(), 2u);
    const std::uint32_t id = tracks.front()->item_id;
    // A copy of the title, not a reference into the store, so that a change made by the update
    // would show.
    const std::string title = store->find(id)->title;

    EXPECT_NE(LIBMTP_Get_File_To_File(device, id, (dir / "out.mp3").c_str(), nullptr, nullptr), 0);
    free(tracks.front()->title);
    tracks.front()->title = strdup("Changed");
    EXPECT_NE(LIBMTP_Update_Track_Metadata(device, tracks.front()), 0);
    destroy(tracks);
    EXPECT_EQ(store->find(id)->title, title);
    EXPECT_NE(LIBMTP_Delete_Object(device, id), 0);
    EXPECT_NE(store->find(id), nullptr);
    const std::size_t before = store->objects().size();
    EXPECT_EQ(sendFile(pattern(100), "new.txt", 0), 0u);
    EXPECT_EQ(store->objects().size(), before);
}

} // namespace
} // namespace testbed::test
