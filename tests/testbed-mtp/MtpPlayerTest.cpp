// The virtual MTP player through the real libmtp: identity, listings, transfers, objects and events.
#include "MtpFixture.h"

#include <chrono>
#include <set>
#include <thread>

// libmtp loses some of its own buffers on cancelled and failed transfers; those are not the player's leaks.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook by name and drops a leak when a frame of its allocation stack
    // lies in libmtp.so. What LIBMTP_new_track_t and its like hand out falls under the rule too,
    // so a destroy call left out of a test goes unreported.
    return "leak:libmtp.so\n";
}

namespace testbed::test {
namespace {

using Clock = std::chrono::steady_clock;

TEST_F(MtpFixture, IdentityAndDevicePropertiesReachLibmtp) {
    // The store is set up before plug(), so the values are in place when libmtp opens the device
    // and reads its description.
    store->identity.model = "Jukebox X";
    store->identity.serialNumber = "SN-0042";
    store->identity.deviceVersion = "1.2.3_4.5";
    store->identity.friendlyName = "Kitchen";
    store->power.batteryLevel = 7;
    store->power.batteryMaximum = 10;
    plug();

    // The getters return a heap string that the caller owns, so the lambda copies it and frees it.
    // A null becomes "(null)", which fails the comparison with a readable message instead of
    // building a std::string from a null pointer.
    auto text = [](char* s) {
        std::string out = s ? s : "(null)";
        std::free(s);
        return out;
    };
    EXPECT_EQ(text(LIBMTP_Get_Modelname(device)), "Jukebox X");
    EXPECT_EQ(text(LIBMTP_Get_Serialnumber(device)), "SN-0042");
    EXPECT_EQ(text(LIBMTP_Get_Deviceversion(device)), "1.2.3_4.5");
    EXPECT_EQ(text(LIBMTP_Get_Friendlyname(device)), "Kitchen");
    // Both start at 0 and the expected values 10 and 7 differ, so a call that fills neither, or
    // swaps the two, is caught.
    std::uint8_t max = 0, level = 0;
    ASSERT_EQ(LIBMTP_Get_Batterylevel(device, &max, &level), 0);
    EXPECT_EQ(max, 10);
    EXPECT_EQ(level, 7);

    // The new name is checked in the store, which shows that the write reached the player, and
    // again through libmtp, which shows what a later read returns.
    ASSERT_EQ(LIBMTP_Set_Friendlyname(device, "Living room"), 0);
    EXPECT_EQ(store->identity.friendlyName, "Living room");
    EXPECT_EQ(text(LIBMTP_Get_Friendlyname(device)), "Living room");
}

TEST_F(MtpFixture, UnadvertisedPropertiesAreNotAsked) {
    // An empty name counts as a property the player does not have. libmtp then answers both calls
    // by itself, with null for the read and -1 for the write.
    store->identity.friendlyName.clear();
    store->power.batteryAdvertised = false;
    plug();
    // Opening the device has already sent operations. Clearing the log after plug() makes an empty
    // log at the end mean that neither call below sent one.
    player->clearOperations();
    EXPECT_EQ(LIBMTP_Get_Friendlyname(device), nullptr);
    EXPECT_EQ(LIBMTP_Set_Friendlyname(device, "x"), -1);
    EXPECT_TRUE(player->operations().empty());
}

TEST_F(MtpFixture, SupportedFiletypesAreTheConfiguredFormats) {
    store->mtp.playbackFormats = {mtp::OFC::MP3, mtp::OFC::WMA, mtp::OFC::Association,
                                  mtp::OFC::AbstractAudioVideoPlaylist};
    plug();
    std::uint16_t* types = nullptr;
    std::uint16_t n = 0;
    ASSERT_EQ(LIBMTP_Get_Supported_Filetypes(device, &types, &n), 0);
    // A set makes the comparison independent of the order in which libmtp reports the types. The
    // array belongs to the caller and is freed once it has been copied.
    std::set<int> got(types, types + n);
    std::free(types);
    EXPECT_EQ(got, (std::set<int>{LIBMTP_FILETYPE_MP3, LIBMTP_FILETYPE_WMA, LIBMTP_FILETYPE_FOLDER,
                                  LIBMTP_FILETYPE_PLAYLIST}));

    // A format the player does not take is refused and leaves nothing behind.
    auto before = store->objects().size();
    // WAV is not among the four formats set above, which is what makes this send fail. The object
    // count taken before it would show a half-made object that stayed behind.
    auto path = writeLocal("a.wav", pattern(1000));
    LIBMTP_track_t* t = LIBMTP_new_track_t();
    // LIBMTP_destroy_track_t frees the strings of the struct, so they have to come from strdup and
    // cannot be literals.
    t->filename = strdup("a.wav");
    t->filesize = 1000;
    t->filetype = LIBMTP_FILETYPE_WAV;
    t->storage_id = store->storages.front().id;
    t->parent_id = folderId("Music");
    EXPECT_NE(LIBMTP_Send_Track_From_File(device, path.c_str(), t, nullptr, nullptr), 0);
    LIBMTP_destroy_track_t(t);
    EXPECT_EQ(store->objects().size(), before);
}

TEST_F(MtpFixture, StorageFreeSpaceFollowsContents) {
    store->storages.front().capacity = 50'000'000;
    plug();
    ASSERT_EQ(LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED), 0);
    ASSERT_NE(device->storage, nullptr);
    EXPECT_EQ(device->storage->MaxCapacity, 50'000'000u);
    // LIBMTP_Get_Storage rebuilds device->storage with the figures of that moment. The free space
    // is therefore kept as a number here, and the call is repeated after the send before the list
    // is read again.
    std::uint64_t freeBefore = device->storage->FreeSpaceInBytes;
    EXPECT_EQ(freeBefore, 50'000'000u);

    ASSERT_NE(sendFile(pattern(100'000), "blob.bin", 0), 0u);
    ASSERT_EQ(LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED), 0);
    // 50,000,000 - 100,000 leaves 49,900,000: the content bytes are charged and nothing is added
    // for the object itself.
    EXPECT_EQ(device->storage->FreeSpaceInBytes, freeBefore - 100'000);
}

TEST_F(MtpFixture, SeveralStoragesKeepTheirOwnObjectsAndSpace) {
    Storage card;
    card.id = 0x00020001;
    card.description = "Card";
    card.capacity = 2'000'000;
    // The card is appended before plug(), so it becomes the second entry of libmtp's list and is
    // reached through storage->next.
    store->storages.push_back(card);
    plug();
    ASSERT_EQ(LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED), 0);
    ASSERT_NE(device->storage, nullptr);
    ASSERT_NE(device->storage->next, nullptr);
    EXPECT_STREQ(device->storage->next->StorageDescription, "Card");
    std::uint64_t internalFree = store->freeBytes(0x00010001);

    std::uint32_t id = sendFile(pattern(300'000), "on-card.bin", 0, nullptr, nullptr, card.id);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(store->find(id)->storageId, card.id);
    // 2,000,000 - 300,000 = 1,700,000, while the first storage must keep the figure taken before
    // the send.
    EXPECT_EQ(store->freeBytes(card.id), 1'700'000u);
    EXPECT_EQ(store->freeBytes(0x00010001), internalFree);
    // 1,800,000 bytes would fit an empty card but not the 1,700,000 left, so the refusal depends
    // on the earlier file being counted. sendFile answers 0 when a send fails.
    EXPECT_EQ(sendFile(pattern(1'800'000), "too-big.bin", 0, nullptr, nullptr, card.id), 0u);
}

TEST_F(MtpFixture, FullStorageRefusesASend) {
    store->storages.front().capacity = 10'000;
    plug();
    auto before = store->objects().size();
    // 20,000 bytes exceed the capacity of 10,000. The 5,000 bytes sent afterwards show that the
    // refusal used up no space and left the session working.
    EXPECT_EQ(sendFile(pattern(20'000), "big.bin", 0), 0u);
    EXPECT_EQ(store->objects().size(), before);
    EXPECT_NE(sendFile(pattern(5'000), "small.bin", 0), 0u);
}

// The fast 9805 listing and the fallback libmtp uses for players without a working GetObjectPropList.
class ListingTest : public MtpFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(ListingTest, TracksFilesAndFoldersMatchTheStore) {
    // The flag is set before plug() because libmtp learns which operations a player supports when
    // it opens the device.
    store->mtp.getObjectPropList = GetParam();
    populate(*store, {.tracks = 14, .files = 6, .playlists = 2, .albums = false, .art = false, .seed = 3});
    plug();

    LIBMTP_track_t* tracks = LIBMTP_Get_Tracklisting_With_Callback(device, nullptr, nullptr);
    std::size_t n = 0;
    // Tracks are matched by id, so the order of the listing does not matter. A track missing from
    // the listing cannot be noticed inside the loop; comparing n with the store afterwards catches
    // it.
    for (LIBMTP_track_t* t = tracks; t; t = t->next, ++n) {
        const StoreObject* o = store->find(t->item_id);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->kind, StoreObject::Kind::Track);
        EXPECT_STREQ(t->title, o->title.c_str());
        EXPECT_STREQ(t->artist, o->artist.c_str());
        EXPECT_STREQ(t->album, o->album.c_str());
        EXPECT_STREQ(t->genre, o->genre.c_str());
        EXPECT_STREQ(t->filename, o->name.c_str());
        EXPECT_EQ(t->tracknumber, o->trackNumber);
        EXPECT_EQ(t->duration, o->durationMs);
        EXPECT_EQ(t->filesize, o->content.size());
        EXPECT_EQ(t->rating, o->rating);
        EXPECT_EQ(t->usecount, o->useCount);
        EXPECT_EQ(t->parent_id, folderId("Music"));
        // libmtp gives the date as text that begins with the year, as in 19970922T000000, while
        // the store keeps the year alone, so the first four characters are compared.
        EXPECT_EQ(std::string(t->date).substr(0, 4), std::to_string(o->year));
    }
    // The destroy call frees a single node, so next has to be read before it.
    while (tracks) {
        LIBMTP_track_t* next = tracks->next;
        LIBMTP_destroy_track_t(tracks);
        tracks = next;
    }
    EXPECT_EQ(n, store->ofKind(StoreObject::Kind::Track).size());

    std::size_t files = 0;
    // This listing holds tracks and playlists as well as plain files and leaves out folders, hence
    // the expected count of objects minus folders. Nodes are freed on the way, so the loop header
    // has no step of its own.
    for (LIBMTP_file_t* f = LIBMTP_Get_Filelisting_With_Callback(device, nullptr, nullptr); f;) {
        const StoreObject* o = store->find(f->item_id);
        ASSERT_NE(o, nullptr);
        EXPECT_STREQ(f->filename, o->name.c_str());
        EXPECT_NE(o->kind, StoreObject::Kind::Folder);
        EXPECT_EQ(f->filesize, o->content.size());
        EXPECT_EQ(f->parent_id, o->parentId);
        LIBMTP_file_t* next = f->next;
        LIBMTP_destroy_file_t(f);
        f = next;
        ++files;
    }
    EXPECT_EQ(files, store->objects().size() - store->ofKind(StoreObject::Kind::Folder).size());

    std::set<std::string> folders;
    LIBMTP_folder_t* root = LIBMTP_Get_Folder_List(device);
    // The stack holds the heads of sibling chains still to be walked. A null head, from a folder
    // without children or from an empty tree, ends the inner loop at once, so nulls can be pushed
    // unchecked.
    std::vector<LIBMTP_folder_t*> stack{root};
    while (!stack.empty()) {
        LIBMTP_folder_t* f = stack.back();
        stack.pop_back();
        for (; f; f = f->sibling) {
            folders.insert(f->name);
            stack.push_back(f->child);
        }
    }
    // One call frees the whole tree, names included, which is why the names were copied into the
    // set first.
    LIBMTP_destroy_folder_t(root);
    std::set<std::string> expected;
    for (const StoreObject* f : store->ofKind(StoreObject::Kind::Folder))
        expected.insert(f->name);
    // Folders are compared by name alone, so two folders of the same name would count as one on
    // both sides.
    EXPECT_EQ(folders, expected);

    // The fallback walks the folders with 1007 and 1008 instead.
    EXPECT_EQ(sawOperation(mtp::OC::GetObjPropList), GetParam());
    // The log is not cleared in this test. With the fast listing in place, a single
    // GetObjectHandles from the track, file or folder listing is enough to fail.
    EXPECT_EQ(sawOperation(mtp::OC::GetObjectHandles), !GetParam());
}

// The strings become part of the test names, so they have to be distinct and may hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Paths, ListingTest, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "GetObjectPropList" : "HandlesAndInfo"; });

// Sizes around the packet boundaries of both directions: the 12-byte header plus the payload lands on, just
// before or just after a multiple of 512, and on libmtp's 16384-byte chunks.
class TransferSizeTest : public MtpFixture, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(TransferSizeTest, SentBytesAreStoredAndComeBackUnchanged) {
    plug();
    auto bytes = pattern(GetParam(), GetParam());
    std::uint32_t id = sendFile(bytes, "file.bin", 0);
    ASSERT_NE(id, 0u);
    const StoreObject* o = store->find(id);
    ASSERT_NE(o, nullptr);
    // The stored bytes are checked before they are read back, so a failure shows which direction
    // broke.
    EXPECT_EQ(o->content.readAll(), bytes);

    auto back = dir / "back.bin";
    ASSERT_EQ(LIBMTP_Get_File_To_File(device, id, back.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(readLocal(back), bytes);
    // If the two sides disagreed about where a transfer ends, they would fall out of step. The
    // open session shows that the player came through both directions without ending it.
    EXPECT_TRUE(player->sessionOpen());
}

// With the header, 499, 500 and 501 make 511, 512 and 513 bytes; 1012 makes 1024, 16372 makes
// 16384, and 16884 makes 16896, which is 33 x 512. A bulk transfer that ends on a full packet has
// no short packet to mark its end, which is the delicate case. Size 0 leaves the header alone.
INSTANTIATE_TEST_SUITE_P(Sizes, TransferSizeTest,
                         ::testing::Values(0, 1, 499, 500, 501, 512, 1012, 1013, 16372, 16384, 16884, 100'000,
                                           1 << 20));

TEST_F(MtpFixture, SyntheticContentIsServedFromItsSeed) {
    StoreObject f;
    f.kind = StoreObject::Kind::File;
    f.name = "synthetic.bin";
    // The odd length avoids a packet boundary: 300,001 + 12 = 300,013 bytes are 585 full packets
    // of 512 and a last one of 493.
    f.content = Content::synthetic(300'001, 99);
    std::uint32_t id = store->add(f).id;
    plug();
    auto back = dir / "s.bin";
    ASSERT_EQ(LIBMTP_Get_File_To_File(device, id, back.c_str(), nullptr, nullptr), 0);
    // Content::generate fills the buffer it is given, so the vector needs its full size
    // beforehand.
    std::vector<std::uint8_t> expected(300'001);
    Content::generate(99, 0, expected);
    EXPECT_EQ(readLocal(back), expected);
}

// Sending a track and retagging it, with and without the property-list operations.
class TrackPathTest : public MtpFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(TrackPathTest, SendAndRetagATrack) {
    // The first flag decides how the track is sent, the second how it is retagged. Both are set
    // before plug(), so libmtp sees them when it opens the device.
    store->mtp.sendObjectPropList = GetParam();
    store->mtp.setObjectPropList = GetParam();
    plug();
    auto bytes = pattern(40'000);
    auto path = writeLocal("song.mp3", bytes);
    LIBMTP_track_t* t = LIBMTP_new_track_t();
    t->filename = strdup("song.mp3");
    // MTP carries strings as UTF-16 and the store is compared in UTF-8, so the accented letters
    // exercise a conversion that plain ASCII would hardly test.
    t->title = strdup("Título");
    t->artist = strdup("Björk");
    t->album = strdup("Homogenic");
    t->genre = strdup("Electronic");
    // The store is expected to keep the year, 1997, from the first four digits.
    t->date = strdup("19970922T000000");
    t->tracknumber = 4;
    t->duration = 215'000;
    t->rating = 80;
    t->filesize = bytes.size();
    t->filetype = LIBMTP_FILETYPE_MP3;
    t->storage_id = store->storages.front().id;
    t->parent_id = folderId("Music");
    ASSERT_EQ(LIBMTP_Send_Track_From_File(device, path.c_str(), t, nullptr, nullptr), 0);
    // libmtp writes the id of the new object into t->item_id. The update further down relies on
    // the same field to find the object.
    const StoreObject* o = store->find(t->item_id);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->kind, StoreObject::Kind::Track);
    EXPECT_EQ(o->parentId, folderId("Music"));
    EXPECT_EQ(o->title, "Título");
    EXPECT_EQ(o->artist, "Björk");
    EXPECT_EQ(o->album, "Homogenic");
    EXPECT_EQ(o->year, 1997u);
    EXPECT_EQ(o->trackNumber, 4u);
    EXPECT_EQ(o->durationMs, 215'000u);
    EXPECT_EQ(o->rating, 80);
    EXPECT_EQ(o->content.readAll(), bytes);

    // The struct owns its title, so the old string is freed before the pointer is replaced.
    std::free(t->title);
    t->title = strdup("Jóga");
    t->rating = 100;
    ASSERT_EQ(LIBMTP_Update_Track_Metadata(device, t), 0);
    EXPECT_EQ(store->find(t->item_id)->title, "Jóga");
    EXPECT_EQ(store->find(t->item_id)->rating, 100);
    LIBMTP_destroy_track_t(t);

    // The first pair of checks belongs to the send and the second to the retagging. Requiring one
    // operation of a pair and ruling out the other also catches a run that mixes both paths.
    EXPECT_EQ(sawOperation(mtp::OC::SendObjectPropList), GetParam());
    EXPECT_EQ(sawOperation(mtp::OC::SendObjectInfo), !GetParam());
    EXPECT_EQ(sawOperation(mtp::OC::SetObjPropList), GetParam());
    EXPECT_EQ(sawOperation(mtp::OC::SetObjectPropValue), !GetParam());
}

INSTANTIATE_TEST_SUITE_P(Paths, TrackPathTest, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "PropertyLists" : "ObjectInfo"; });

TEST_F(MtpFixture, FoldersAreCreatedAndDeletedWithTheirContents) {
    plug();
    std::uint32_t storage = store->storages.front().id;
    // LIBMTP_Create_Folder takes a non-const char* and may alter the text, so the names are
    // writable arrays and not literals.
    char a[] = "Outer", b[] = "Inner";
    std::uint32_t outer = LIBMTP_Create_Folder(device, a, 0, storage);
    ASSERT_NE(outer, 0u);
    std::uint32_t inner = LIBMTP_Create_Folder(device, b, outer, storage);
    ASSERT_NE(inner, 0u);
    std::uint32_t file = sendFile(pattern(3000), "deep.txt", inner);
    ASSERT_NE(file, 0u);
    ASSERT_NE(store->find(inner), nullptr);
    EXPECT_EQ(store->find(inner)->parentId, outer);
    EXPECT_EQ(store->find(file)->parentId, inner);

    // One delete of the outer folder must also remove the inner folder and the file two levels
    // down. Repeating it fails because the id no longer exists.
    ASSERT_EQ(LIBMTP_Delete_Object(device, outer), 0);
    EXPECT_EQ(store->find(outer), nullptr);
    EXPECT_EQ(store->find(inner), nullptr);
    EXPECT_EQ(store->find(file), nullptr);
    EXPECT_NE(LIBMTP_Delete_Object(device, outer), 0);
}

TEST_F(MtpFixture, PlaylistsAndAlbumsWithTheirReferencesAndArt) {
    populate(*store, {.tracks = 6, .files = 0, .playlists = 0, .albums = false, .art = false, .seed = 5});
    plug();
    // The rest of the test picks tracks by index, up to tracks[5], so populate() above has to
    // create at least six.
    std::vector<std::uint32_t> tracks;
    for (const StoreObject* t : store->ofKind(StoreObject::Kind::Track))
        tracks.push_back(t->id);

    LIBMTP_playlist_t* pl = LIBMTP_new_playlist_t();
    pl->name = strdup("Mix");
    pl->no_tracks = 2;
    // The playlist struct owns its name and its track array, and its destroy call releases both
    // with free, hence malloc and strdup.
    pl->tracks = static_cast<std::uint32_t*>(std::malloc(2 * sizeof(std::uint32_t)));
    // Index 3 goes before index 1 so that a player that sorted the references would fail the check
    // below.
    pl->tracks[0] = tracks[3];
    pl->tracks[1] = tracks[1];
    pl->storage_id = store->storages.front().id;
    ASSERT_EQ(LIBMTP_Create_New_Playlist(device, pl), 0);
    const StoreObject* stored = store->find(pl->playlist_id);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->kind, StoreObject::Kind::Playlist);
    EXPECT_EQ(stored->parentId, folderId("Playlists"));
    EXPECT_EQ(stored->references, (std::vector<std::uint32_t>{tracks[3], tracks[1]}));

    std::free(pl->name);
    pl->name = strdup("Mix 2");
    pl->tracks[0] = tracks[0];
    ASSERT_EQ(LIBMTP_Update_Playlist(device, pl), 0);
    EXPECT_EQ(store->find(pl->playlist_id)->title, "Mix 2");
    EXPECT_EQ(store->find(pl->playlist_id)->references, (std::vector<std::uint32_t>{tracks[0], tracks[1]}));
    // The destroy call frees pl, so the id needed later is saved first.
    std::uint32_t playlistId = pl->playlist_id;
    LIBMTP_destroy_playlist_t(pl);

    LIBMTP_playlist_t* listed = LIBMTP_Get_Playlist_List(device);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->playlist_id, playlistId);
    EXPECT_STREQ(listed->name, "Mix 2");
    EXPECT_EQ(listed->no_tracks, 2u);
    // The null next proves that there is exactly one playlist, and it also makes the single
    // destroy call below enough to free the list.
    EXPECT_EQ(listed->next, nullptr);
    LIBMTP_destroy_playlist_t(listed);

    LIBMTP_album_t* album = LIBMTP_new_album_t();
    album->name = strdup("Collected");
    album->artist = strdup("Various");
    album->no_tracks = 3;
    album->tracks = static_cast<std::uint32_t*>(std::malloc(3 * sizeof(std::uint32_t)));
    for (int i = 0; i < 3; ++i)
        album->tracks[i] = tracks[static_cast<std::size_t>(i)];
    album->storage_id = store->storages.front().id;
    ASSERT_EQ(LIBMTP_Create_New_Album(device, album), 0);
    std::uint32_t albumId = album->album_id;
    LIBMTP_destroy_album_t(album);
    ASSERT_NE(store->find(albumId), nullptr);
    EXPECT_EQ(store->find(albumId)->parentId, folderId("Albums"));
    EXPECT_EQ(store->find(albumId)->artist, "Various");
    EXPECT_EQ(store->find(albumId)->references.size(), 3u);

    // These bytes are not a real JPEG. The test relies on the picture passing through undecoded,
    // with its type and dimensions taken from the fields of the sample.
    auto jpeg = pattern(5000, 11);
    LIBMTP_filesampledata_t* sample = LIBMTP_new_filesampledata_t();
    sample->filetype = LIBMTP_FILETYPE_JPEG;
    sample->width = 120;
    sample->height = 90;
    sample->size = jpeg.size();
    sample->data = static_cast<char*>(std::malloc(jpeg.size()));
    std::memcpy(sample->data, jpeg.data(), jpeg.size());
    ASSERT_EQ(LIBMTP_Send_Representative_Sample(device, albumId, sample), 0);
    LIBMTP_destroy_filesampledata_t(sample);
    const StoreObject* a = store->find(albumId);
    // The ASSERT ends the test before an empty optional could be dereferenced.
    ASSERT_TRUE(a->picture.has_value());
    EXPECT_EQ(a->picture->content.readAll(), jpeg);
    EXPECT_EQ(a->picture->width, 120u);
    EXPECT_EQ(a->picture->height, 90u);

    LIBMTP_filesampledata_t* back = LIBMTP_new_filesampledata_t();
    ASSERT_EQ(LIBMTP_Get_Representative_Sample(device, albumId, back), 0);
    // The size is asserted first so that memcmp stays within the buffer libmtp returned.
    ASSERT_EQ(back->size, jpeg.size());
    EXPECT_EQ(std::memcmp(back->data, jpeg.data(), jpeg.size()), 0);
    LIBMTP_destroy_filesampledata_t(back);

    LIBMTP_album_t* albums = LIBMTP_Get_Album_List(device);
    ASSERT_NE(albums, nullptr);
    EXPECT_STREQ(albums->name, "Collected");
    EXPECT_EQ(albums->no_tracks, 3u);
    // Filing one more track into the album.
    albums->tracks = static_cast<std::uint32_t*>(std::realloc(albums->tracks, 4 * sizeof(std::uint32_t)));
    // The realloc kept the first three ids, but the fourth slot is uninitialised until this line.
    // It has to be filled before no_tracks grows to 4 and the update reads it.
    albums->tracks[3] = tracks[5];
    albums->no_tracks = 4;
    ASSERT_EQ(LIBMTP_Update_Album(device, albums), 0);
    LIBMTP_destroy_album_t(albums);
    EXPECT_EQ(store->find(albumId)->references,
              (std::vector<std::uint32_t>{tracks[0], tracks[1], tracks[2], tracks[5]}));

    // Deleting a track takes it out of the playlist.
    ASSERT_EQ(LIBMTP_Delete_Object(device, tracks[1]), 0);
    EXPECT_EQ(store->find(playlistId)->references, (std::vector<std::uint32_t>{tracks[0]}));
}

TEST_F(MtpFixture, EventsArriveSynchronouslyAndAsynchronously) {
    plug();
    // The event is posted before the read because LIBMTP_Read_Event blocks until one arrives.
    player->postEvent(mtp::EC::ObjectAdded, {42});
    LIBMTP_event_t event = LIBMTP_EVENT_NONE;
    std::uint32_t param = 0;
    ASSERT_EQ(LIBMTP_Read_Event(device, &event, &param), 0);
    EXPECT_EQ(event, LIBMTP_EVENT_OBJECT_ADDED);
    EXPECT_EQ(param, 42u);

    struct Seen {
        int calls = 0;
        LIBMTP_event_t event = LIBMTP_EVENT_NONE;
        std::uint32_t param = 0;
    } seen;
    // A lambda without captures converts to the C function pointer libmtp wants, so the result
    // travels through data. Calls are counted even when the read failed, so a failure shows up as
    // one call with the event still NONE.
    auto callback = [](int ret, LIBMTP_event_t e, std::uint32_t p, void* data) {
        auto* s = static_cast<Seen*>(data);
        ++s->calls;
        if (ret == 0) {
            s->event = e;
            s->param = p;
        }
    };
    ASSERT_EQ(LIBMTP_Read_Event_Async(device, callback, &seen), 0);
    // Nothing has been posted, so this wait has to run out after its 20 ms without reaching the
    // callback. The read stays pending, and seen must stay alive until it completes.
    timeval tv{0, 20'000};
    int completed = 0;
    ASSERT_EQ(LIBMTP_Handle_Events_Timeout_Completed(&tv, &completed), 0);
    EXPECT_EQ(seen.calls, 0); // nothing posted yet
    player->postEvent(mtp::EC::ObjectRemoved, {7});
    // One second is an upper limit: the call returns as soon as it has handled the event.
    tv = {1, 0};
    ASSERT_EQ(LIBMTP_Handle_Events_Timeout_Completed(&tv, &completed), 0);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.event, LIBMTP_EVENT_OBJECT_REMOVED);
    EXPECT_EQ(seen.param, 7u);
}

TEST_F(MtpFixture, UnplugWakesAnEventReadThatWaitsForever) {
    plug();
    // libmtp waits on the interrupt endpoint with no timeout; the bus must stay usable meanwhile.
    std::thread other([this] {
        // The pause gives the main thread time to enter LIBMTP_Read_Event, so that the unplug
        // meets a read already waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // A bus that held its lock for the whole wait would block this call, and with it the
        // unplug that is to end the wait.
        EXPECT_EQ(VirtualBus::instance().devices().size(), 1u);
        VirtualBus::instance().unplug(plugged);
    });
    LIBMTP_event_t event = LIBMTP_EVENT_NONE;
    std::uint32_t param = 0;
    EXPECT_NE(LIBMTP_Read_Event(device, &event, &param), 0);
    // Destroying a joinable std::thread ends the process, so the join must come first. It also
    // makes sure unplug() has returned before the device list is checked.
    other.join();
    EXPECT_TRUE(VirtualBus::instance().devices().empty());
}

TEST_F(MtpFixture, UnknownIdentityIsFoundByProbing) {
    store->identity.vendorId = 0x1209;
    store->identity.productId = 0x0001;
    populate(*store, {.tracks = 3, .files = 1, .playlists = 0, .albums = false, .art = false, .seed = 1});
    plug();
    LIBMTP_raw_device_t* raw = nullptr;
    int n = 0;
    ASSERT_EQ(LIBMTP_Detect_Raw_Devices(&raw, &n), LIBMTP_ERROR_NONE);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(raw[0].device_entry.vendor_id, 0x1209);
    // The flags come from the entry in libmtp's device table, so 0 fits a device that was found
    // without one.
    EXPECT_EQ(raw[0].device_entry.device_flags, 0u);
    std::free(raw);
    LIBMTP_track_t* tracks = LIBMTP_Get_Tracklisting_With_Callback(device, nullptr, nullptr);
    int count = 0;
    while (tracks) {
        LIBMTP_track_t* next = tracks->next;
        LIBMTP_destroy_track_t(tracks);
        tracks = next;
        ++count;
    }
    EXPECT_EQ(count, 3);
}

TEST_F(MtpFixture, QuirkFlagsOfATableIdentityChangeWhatLibmtpAsks) {
    // ZEN Micro: libmtp never asks this one for the property list of all objects.
    store->identity.vendorId = 0x041e;
    store->identity.productId = 0x4130;
    populate(*store, {.tracks = 2, .files = 0, .playlists = 0, .albums = false, .art = false, .seed = 1});
    plug();
    // Property lists of single objects remain allowed; a request fails the test when its first
    // parameter is HANDLER_SPECIAL. The check for empty params has to come before the index.
    for (const auto& op : player->operations())
        EXPECT_FALSE(op.code == mtp::OC::GetObjPropList && !op.params.empty() &&
                     op.params[0] == mtp::HANDLER_SPECIAL);
    EXPECT_TRUE(sawOperation(mtp::OC::GetObjectHandles));
}

TEST_F(MtpFixture, BandwidthLimitStretchesATransfer) {
    StoreObject f;
    f.kind = StoreObject::Kind::File;
    f.name = "one-megabyte.bin";
    f.content = Content::synthetic(1'000'000, 1);
    std::uint32_t id = store->add(f).id;
    plug();
    // At 4,000,000 bytes per second, 1,000,000 bytes take 250 ms, and the bound of 240 ms leaves a
    // little slack. The limit is set after plug(), so opening the device is not slowed down.
    VirtualBus::instance().setBandwidthLimit(4'000'000);
    auto start = Clock::now();
    ASSERT_EQ(LIBMTP_Get_File_To_File(device, id, (dir / "x").c_str(), nullptr, nullptr), 0);
    // A lower bound only: the limit must hold the transfer back at least this long.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(240));
}

TEST_F(MtpFixture, ChangesAreSavedToTheStoreDirectory) {
    // saveTo() ties the store to the directory: it is not called again after the send, yet the new
    // file has to be there when the directory is loaded.
    ASSERT_TRUE(store->saveTo(dir / "player"));
    plug();
    std::uint32_t id = sendFile(pattern(2048), "kept.bin", 0);
    ASSERT_NE(id, 0u);
    // The player is released before the directory is read, and the reload builds a separate Store,
    // so the checks see what is on disk and not what was in memory.
    release();
    auto reloaded = Store::load(dir / "player");
    ASSERT_NE(reloaded, nullptr);
    ASSERT_NE(reloaded->find(id), nullptr);
    EXPECT_EQ(reloaded->find(id)->name, "kept.bin");
    EXPECT_EQ(reloaded->find(id)->content.readAll(), pattern(2048));
}

} // namespace
} // namespace testbed::test
