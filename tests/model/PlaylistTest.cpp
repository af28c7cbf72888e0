/*
 * Checks how edits change a playlist's tracks and its state number, and how an Album hands its
 * data over for MTP. Tracks are shared pointers compared by identity, so one track may stand at
 * several positions and two objects with the same ID are still different tracks. Several tests set
 * the state after filling the list, so that only the edit under test can change it. Log::Capture
 * collects the log lines written while it lives, which is how edits that are turned down or only
 * partly done are observed.
 */
#include "model/Playlist.h"

#include "model/Album.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Makes a new object on each call: track(1) never equals an earlier track(1), and the tests for
// absent tracks depend on that.
std::shared_ptr<Track> track(quint32 id) {
    auto t = std::make_shared<Track>();
    t->setItemID(id);
    return t;
}

TEST(Playlist, Defaults) {
    Playlist playlist;
    EXPECT_EQ(playlist.name(), u"New Playlist"_s);
    EXPECT_EQ(playlist.playlistID(), 0u);
    EXPECT_EQ(playlist.state(), 0u);
    EXPECT_EQ(playlist.trackCount(), 0u);
    EXPECT_EQ(playlist.itemID(), 0u);
    EXPECT_EQ(playlist.fileType(), 43);
}

// One edit, named by a word that the test below maps to a call, with the state before it and the
// state expected after it.
struct StateCase {
    const char* edit;
    quint32 before;
    quint32 after;
};
void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.edit << " " << c.before << " -> " << c.after;
}

// Needs no members of its own; it only ties the tests to the StateCase parameter.
class PlaylistState : public ::testing::TestWithParam<StateCase> {};

// State 0 stays 0 whatever the edit in the table. A rename raises 1 to 2 and leaves 2 and 3 alone,
// while adding, deleting or swapping tracks raises 1 or 2 to 3. Deleting an absent track still
// counts as a change, but swapping the last track with its missing successor does not, nor does
// filling in track information.
TEST_P(PlaylistState, EditChangesState) {
    const StateCase& c = GetParam();
    auto a = track(1);
    auto b = track(2);
    Playlist playlist;
    playlist.addTrack(a);
    playlist.addTrack(b);
    // Set after the two tracks are added, because adding would itself raise a state of 1 or 2.
    playlist.setState(c.before);
    // A std::string makes the comparisons below compare text instead of pointers. A word without a
    // branch ends in FAIL, so a new row cannot pass by doing nothing.
    const std::string edit = c.edit;
    if (edit == "rename")
        playlist.setName(u"Road"_s);
    else if (edit == "add")
        playlist.addTrack(track(3));
    else if (edit == "delete")
        playlist.deleteTrack(a);
    else if (edit == "deleteAbsent")
        playlist.deleteTrack(track(1));
    else if (edit == "deleteID")
        playlist.deleteTrackWithID(2);
    else if (edit == "deleteAbsentID")
        playlist.deleteTrackWithID(99);
    else if (edit == "deleteTracks")
        playlist.deleteTracks({a});
    else if (edit == "deleteAt")
        playlist.deleteTracksAtIndexes({1});
    else if (edit == "swap")
        playlist.swapTrackWithNextAtIndex(0);
    else if (edit == "swapLast")
        playlist.swapTrackWithNextAtIndex(1);
    else if (edit == "fill")
        playlist.fillTrackInfoFromList({a, b});
    else
        FAIL() << edit;
    EXPECT_EQ(playlist.state(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Edits, PlaylistState,
                         ::testing::Values(StateCase{"rename", 0, 0}, StateCase{"rename", 1, 2},
                                           StateCase{"rename", 2, 2}, StateCase{"rename", 3, 3},
                                           StateCase{"add", 0, 0}, StateCase{"add", 2, 3},
                                           StateCase{"add", 1, 3}, StateCase{"delete", 1, 3},
                                           StateCase{"delete", 0, 0}, StateCase{"deleteAbsent", 1, 3},
                                           StateCase{"deleteID", 2, 3}, StateCase{"deleteAbsentID", 1, 3},
                                           StateCase{"deleteTracks", 1, 3}, StateCase{"deleteAt", 1, 3},
                                           StateCase{"deleteAt", 0, 0}, StateCase{"swap", 1, 3},
                                           StateCase{"swap", 0, 0}, StateCase{"swapLast", 1, 1},
                                           StateCase{"fill", 1, 1}, StateCase{"fill", 2, 2}),
                         [](const ::testing::TestParamInfo<StateCase>& param) {
                             // The index keeps the names unique, as GoogleTest requires: the
                             // second row becomes rename_1_1. Only letters, digits and underscores
                             // may appear in them, so the words in the table must keep to these.
                             return std::string(param.param.edit) + "_" + std::to_string(param.param.before) +
                                    "_" + std::to_string(param.index);
                         });

TEST(Playlist, DeleteTrackRemovesEveryPositionButDeleteTracksOnlyTheFirst) {
    auto a = track(1);
    auto b = track(2);
    Playlist playlist;
    for (const auto& t : {a, b, a, b, a})
        playlist.addTrack(t);
    // Takes out one position for each track given: [a, b, a, b, a] loses its first a and its first
    // b. The deleteTrack call after it then removes both remaining a's and leaves [b].
    playlist.deleteTracks({a, b});
    EXPECT_EQ(playlist.tracks(), (TrackList{a, b, a}));
    playlist.deleteTrack(a);
    EXPECT_EQ(playlist.tracks(), (TrackList{b}));
}

// Positions 2 and 3 of [a, b, c, a]: the a at 0 stays, which deleteTracks({c, a}) would remove instead.
TEST(Playlist, DeleteTracksAtIndexesRemovesExactlyThosePositions) {
    auto a = track(1);
    auto b = track(2);
    auto c = track(3);
    Playlist playlist;
    for (const auto& t : {a, b, c, a})
        playlist.addTrack(t);
    // The indexes are out of order, name 3 twice and reach past the end with 9. Position 3 must go
    // only once, and deleting it must not shift what position 2 refers to.
    playlist.deleteTracksAtIndexes({3, 2, 3, 9});
    EXPECT_EQ(playlist.tracks(), (TrackList{a, b}));
    playlist.deleteTracksAtIndexes({});
    EXPECT_EQ(playlist.tracks(), (TrackList{a, b}));
}

// Moves by position in [a, b, c, d, a]: the tracks taken keep their order and land before the destination
// as the list stood; a move that leaves the order as it was changes nothing, not even the state.
TEST(Playlist, MoveTracksAtIndexesPutsThosePositionsBeforeTheDestination) {
    auto a = track(1);
    auto b = track(2);
    auto c = track(3);
    auto d = track(4);
    // The value returned when the order stays as it was; as the largest size_t it cannot be a real
    // position.
    const std::size_t none = std::size_t(-1);
    // The field first is the position in the new list at which the first of the moved tracks
    // lands.
    struct Case {
        std::vector<std::size_t> indexes;
        std::size_t destination;
        TrackList expected;
        std::size_t first;
    };
    // Row three, worked: positions 1 and 4 hold b and a, and without them [a, c, d] is left.
    // Destination 3 meant "before d" in the old list; b came from above it, so the place is now 2.
    // Putting b and a there gives [a, c, b, a, d] with first 2.
    const Case cases[] = {
        {{3}, 0, {d, a, b, c, a}, 0},       // up to the top
        {{0}, 5, {b, c, d, a, a}, 4},       // down to the end
        {{4, 1}, 3, {a, c, b, a, d}, 2},    // two apart, down, in list order
        {{3, 2}, 1, {a, c, d, b, a}, 1},    // a block up
        {{0, 2}, 99, {b, d, a, a, c}, 3},   // past the end is the end
        {{4}, 0, {a, a, b, c, d}, 0},       // the second a by its place, not its track
        {{1, 2}, 2, {a, b, c, d, a}, none}, // onto itself
        {{1, 2}, 3, {a, b, c, d, a}, none}, // just below itself
        {{7, 9}, 0, {a, b, c, d, a}, none}, // nothing there
    };
    for (const Case& move : cases) {
        Playlist playlist;
        for (const auto& t : {a, b, c, d, a})
            playlist.addTrack(t);
        // Set after the adds, so that the final check sees the effect of the move alone.
        playlist.setState(Playlist::StateUnchanged);
        SCOPED_TRACE(::testing::Message() << "destination " << move.destination);
        EXPECT_EQ(playlist.moveTracksAtIndexes(move.indexes, move.destination), move.first);
        EXPECT_EQ(playlist.tracks(), move.expected);
        EXPECT_EQ(playlist.state(),
                  move.first == none ? Playlist::StateUnchanged : Playlist::StateTracksChanged);
    }
}

TEST(Playlist, DeleteTrackWithIDRemovesEveryPositionOfTheFirstMatch) {
    auto a = track(4);
    auto sameID = track(4);
    Playlist playlist;
    for (const auto& t : {a, sameID, a})
        playlist.addTrack(t);
    // The first track with ID 4 is a, and both of its positions go. The track between them has the
    // same ID but is another object, so it stays.
    playlist.deleteTrackWithID(4);
    EXPECT_EQ(playlist.tracks(), (TrackList{sameID}));
}

TEST(Playlist, DeleteTracksLogsAbsentTracks) {
    auto a = track(1);
    Playlist playlist;
    playlist.addTrack(a);
    Log::Capture capture;
    // The new track(1) shares its ID with a but is not in the list. It costs one log line and does
    // not stop a, named after it, from being deleted.
    playlist.deleteTracks({track(1), a});
    EXPECT_EQ(capture.count(u"track not found in deleteTracks:!"_s), 1);
    EXPECT_EQ(playlist.trackCount(), 0u);
}

TEST(Playlist, SwappingAndItsBounds) {
    auto a = track(1);
    auto b = track(2);
    auto c = track(3);
    Playlist playlist;
    for (const auto& t : {a, b, c})
        playlist.addTrack(t);
    playlist.swapTrackWithNextAtIndex(0);
    EXPECT_EQ(playlist.tracks(), (TrackList{b, a, c}));
    playlist.swapTrackWithPreviousAtIndex(2);
    EXPECT_EQ(playlist.tracks(), (TrackList{b, c, a}));

    // The two edges log a line each, while the indexes 7 and 9 beyond the list are ignored
    // silently, so the count stays at 2.
    Log::Capture capture;
    playlist.swapTrackWithPreviousAtIndex(0);
    EXPECT_TRUE(capture.contains(u"index == 0 in swapTrackWithPreviousAtIndex:!"_s));
    playlist.swapTrackWithNextAtIndex(2);
    EXPECT_TRUE(capture.contains(u"index == [self trackCount]-1 in swapTrackWithNextAtIndex:!"_s));
    playlist.swapTrackWithNextAtIndex(7);
    playlist.swapTrackWithPreviousAtIndex(9);
    EXPECT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(playlist.tracks(), (TrackList{b, c, a}));

    // Here index 0 is not the last track but already out of range, and there is no pair to swap.
    Playlist empty;
    empty.swapTrackWithNextAtIndex(0);
    EXPECT_EQ(empty.trackCount(), 0u);
}

// A track missing from the list (a partial listing) keeps its placeholder, so storing the playlist again
// does not truncate it on the player.
TEST(Playlist, FillTrackInfoReplacesPlaceholdersAndKeepsUnknownOnes) {
    auto five = track(5);
    auto seven = track(7);
    five->setTitle(u"Five"_s);
    Playlist playlist;
    // ID 9 stands twice so that both positions are seen to keep their placeholder, with one log
    // line for each.
    for (quint32 id : {5u, 9u, 9u, 7u})
        playlist.addTrack(track(id));
    playlist.setState(Playlist::StateUnchanged);
    Log::Capture capture;
    // The list comes in another order than the playlist and holds a track 8 that the playlist
    // lacks: matching goes by ID, and nothing is added.
    playlist.fillTrackInfoFromList({seven, track(8), five});
    ASSERT_EQ(playlist.trackCount(), 4u);
    EXPECT_EQ(playlist.tracks()[0], five);
    EXPECT_EQ(playlist.tracks()[1]->itemID(), 9u);
    EXPECT_EQ(playlist.tracks()[2]->itemID(), 9u);
    EXPECT_EQ(playlist.tracks()[3], seven);
    EXPECT_EQ(playlist.state(), Playlist::StateUnchanged);
    EXPECT_EQ(capture.count(u"itemID not recognised: 9"_s), 2);
}

TEST(Playlist, Description) {
    Playlist playlist;
    playlist.setName(u"Mix"_s);
    // Above 2147483647, the largest signed 32-bit number, so formatting the ID as signed would
    // show a negative value.
    playlist.setPlaylistID(4000000000u);
    playlist.setState(3);
    EXPECT_EQ(playlist.description(),
              u"Name: Mix, ID: 4000000000, Tracks: 0, State: 3, track info: \n(\n)"_s);
    auto t = track(1);
    playlist.addTrack(t);
    EXPECT_EQ(playlist.description(),
              u"Name: Mix, ID: 4000000000, Tracks: 1, State: 3, track info: \n(\n    "_s + t->description() +
                  u"\n)"_s);
}

// Playlist has the lock and unlock calls that std::lock_guard needs, and the caller takes the lock
// around each edit. Two threads adding 2000 tracks each must give 4000; without the guard, the
// simultaneous adds would be a data race.
TEST(Playlist, LockGuardsEditsFromTwoThreads) {
    Playlist playlist;
    playlist.setState(1);
    auto edit = [&playlist] {
        for (int i = 0; i < 2000; ++i) {
            std::lock_guard guard(playlist);
            playlist.addTrack(track(static_cast<quint32>(i)));
        }
    };
    std::thread other(edit);
    edit();
    other.join();
    EXPECT_EQ(playlist.trackCount(), 4000u);
}

// Album ID and playlist ID are one value under two names: setting either shows through the other.
TEST(Album, IdentifierIsThePlaylistID) {
    Album album;
    album.setAlbumID(31);
    EXPECT_EQ(album.playlistID(), 31u);
    album.setPlaylistID(32);
    EXPECT_EQ(album.albumID(), 32u);
}

// Artist and genre come from the track passed in, the name and ID from the album itself. Texts are
// handed over as UTF-8 bytes.
TEST(Album, MTPAlbumFields) {
    Album album;
    album.setName(u"Kid A — Édition"_s);
    album.setAlbumID(12);
    Track added;
    added.setArtist(u"Radiohead"_s);
    added.setGenre(u"Électronique"_s);

    // Asked first while the album is still empty: the track passed in only describes the album and
    // is not listed among its tracks.
    Album::MTPAlbumFields fields = album.mtpAlbumFields(added);
    EXPECT_EQ(fields.albumID, 12u);
    EXPECT_TRUE(fields.tracks.empty());

    for (quint32 id : {9u, 3u, 9u})
        album.addTrack(track(id));
    fields = album.mtpAlbumFields(added);
    EXPECT_EQ(fields.name, u"Kid A — Édition"_s.toUtf8());
    EXPECT_EQ(fields.artist, QByteArray("Radiohead"));
    EXPECT_EQ(fields.genre, u"Électronique"_s.toUtf8());
    // The IDs keep the order of the album and its duplicate 9; they are neither sorted nor merged.
    EXPECT_EQ(fields.tracks, (std::vector<uint32_t>{9, 3, 9}));
}

} // namespace
