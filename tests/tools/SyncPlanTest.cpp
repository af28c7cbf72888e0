/*
 * Checks how SyncPlan::make sorts the songs of a folder, an iTunes library or one of its playlists
 * against the player's track list: to add, already there, or not sendable with a reason, and apart
 * from these the player's tracks that no song matched. The files are made in a temporary tree; for
 * a folder their own tags are compared, for a library what its entries say. The routes decide
 * which types are sent as they are and which are converted, and that changes both the matching and
 * the bytes needed. Failed and stopped plans are covered too.
 */
#include "tools/SyncPlan.h"

#include "ITunesLibraryXml.h"
#include "TagFixtures.h"
#include "TempTree.h"
#include "tags/ID3Tagger.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Length and size stay 0 for tracks that only supply tags for a file; the player's tracks set
// them, since the matching reads them.
std::shared_ptr<Track> tags(const QString& title, quint32 number, quint32 length = 0, quint64 size = 0) {
    auto track = std::make_shared<Track>();
    track->setTitle(title);
    track->setArtist(u"Artist"_s);
    track->setAlbum(u"Album"_s);
    track->setTrackNumber(number);
    track->setLength(length);
    track->setFilesize(size);
    return track;
}

// An MP3 of about `seconds` of silence carrying the tags.
QString mp3(const TempTree& tree, const QString& name, const std::shared_ptr<Track>& track, int seconds) {
    // The audio has to be on disk before the tags are written, because writeTrack works on the
    // file at the track's full path. Three seconds are 3 * 38 = 114 frames.
    const QString path = tree.file(name, TagFixtures::mp3Frames(seconds * 38));
    track->setFullPath(path);
    // EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(ID3Tagger::writeTrack(*track)) << name.toStdString();
    return path;
}

SyncPlan::Routes mp3Routes(bool converted) {
    SyncPlan::Routes routes;
    (converted ? routes.converted : routes.asIs).insert(MyItem::FileTypeMP3);
    // Set for both kinds of route, since the iTunes test adds a converted type to routes that send
    // MP3 as it is. The round rate makes sizes easy to follow: 61 seconds need 61000 bytes.
    routes.convertedBytesPerSecond = 1000;
    return routes;
}

// Names the list that holds the path, asking them in a fixed order: a path in two lists is
// reported only for the first. "absent" means that the plan does not mention the file in any of
// the three.
QString where(const SyncPlan& plan, const QString& path) {
    auto in = [&](const std::vector<SyncPlan::Song>& songs) {
        return std::any_of(songs.begin(), songs.end(),
                           [&](const SyncPlan::Song& s) { return s.path == path; });
    };
    return in(plan.toAdd())          ? u"add"_s
           : in(plan.alreadyThere()) ? u"there"_s
           : in(plan.cannotSend())   ? u"cannot"_s
                                     : u"absent"_s;
}

// One folder against one player listing: each file lands where the matching rule puts it, and whatever the
// player holds that no file matched is listed as not in the folder.
TEST(SyncPlan, SortsEveryFileAndEveryPlayerTrack) {
    TempTree tree;
    const QString same = mp3(tree, u"a/same.mp3"_s, tags(u"Same"_s, 1), 3);
    const QString sizeOnly = mp3(tree, u"a/b/size only.mp3"_s, tags(u"Size Only"_s, 2), 3);
    const QString fresh = mp3(tree, u"fresh.mp3"_s, tags(u"Fresh"_s, 3), 2);
    const QString untitled = mp3(tree, u"untitled.mp3"_s, tags(QString(), 4), 2);
    const QString hidden = mp3(tree, u".hidden/song.mp3"_s, tags(u"Fresh"_s, 5), 1);
    const QString text = tree.file(u"notes.txt"_s);
    const QString noAudio = tree.file(u"not really.mp3"_s, "just text");
    const QString pipe = tree.path(u"pipe.mp3"_s);
    // Opening a pipe for reading blocks until something writes to it, so a plan that tried to read
    // this one would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    // The size of 1 cannot match the file, so this pair rests on the tags and the length of about
    // three seconds.
    const std::shared_ptr<Track> sameHeld = tags(u" same "_s, 1, 3, 1);
    // The length is far off, but the size is the file's: the same file, as long as it is sent as it is.
    const std::shared_ptr<Track> sizeHeld = tags(u"SIZE ONLY"_s, 2, 60, quint64(QFileInfo(sizeOnly).size()));
    // Number, length and size fit the untitled file, so only the missing title keeps them apart.
    // The track must therefore turn up as not in the folder.
    const std::shared_ptr<Track> untitledHeld = tags(QString(), 4, 2, quint64(QFileInfo(untitled).size()));
    const std::shared_ptr<Track> elsewhere = tags(u"Only on the player"_s, 9, 100, 4000);
    const TrackList onPlayer{sameHeld, sizeHeld, untitledHeld, elsewhere};

    struct Case {
        const char* what;
        QString path;
        QString asIs, converted;
    };
    const Case cases[] = {
        {"same tags, length within a second", same, u"there"_s, u"there"_s},
        {"same tags and size only", sizeOnly, u"there"_s, u"add"_s},
        {"not on the player", fresh, u"add"_s, u"add"_s},
        {"no title matches nothing", untitled, u"add"_s, u"add"_s},
        {"hidden folders are left out", hidden, u"absent"_s, u"absent"_s},
        {"a type the player takes in no way", text, u"cannot"_s, u"cannot"_s},
        {"an MP3 name without MP3 audio", noAudio, u"cannot"_s, u"cannot"_s},
        {"a named pipe", pipe, u"cannot"_s, u"cannot"_s},
    };
    const std::atomic<bool> stop{false};
    // The same tree is planned twice, with MP3 sent as it is and then converted, because equal
    // sizes count only for the first.
    for (const bool converted : {false, true}) {
        SyncPlan::Progress progress;
        const SyncPlan plan = SyncPlan::make(tree.root(), onPlayer, mp3Routes(converted), stop, &progress);
        ASSERT_FALSE(plan.cancelled());
        // Eight entries were made, and the one in the hidden folder is not counted. The text file,
        // the false MP3 and the pipe do count, as found and as read.
        EXPECT_EQ(progress.found.load(), 7);
        EXPECT_EQ(progress.read.load(), 7);
        for (const Case& c : cases)
            EXPECT_EQ(where(plan, c.path), converted ? c.converted : c.asIs)
                << c.what << (converted ? " (converted)" : " (as it is)");

        // The sets hold addresses, so the plan has to hand back the very track objects it was
        // given; their order is left open.
        std::set<const Track*> notInFolder;
        for (const auto& track : plan.notInFolder())
            notInFolder.insert(track.get());
        std::set<const Track*> expected{elsewhere.get(), untitledHeld.get()};
        // Once converted, the file's size says nothing about the player's copy, and 60 seconds are
        // too far from 3, so this track is left unmatched.
        if (converted)
            expected.insert(sizeHeld.get());
        EXPECT_EQ(notInFolder, expected);

        quint64 needed = 0;
        for (const SyncPlan::Song& song : plan.toAdd()) {
            EXPECT_EQ(song.converted, converted);
            // A converted song's size is worked out from its length and the rate, while a song
            // sent as it is needs the size of its file.
            EXPECT_EQ(song.bytes,
                      converted ? song.track->length() * 1000u : quint64(QFileInfo(song.path).size()));
            needed += song.bytes;
        }
        EXPECT_EQ(plan.bytesNeeded(), needed);
        for (const SyncPlan::Song& song : plan.cannotSend())
            EXPECT_FALSE(song.reason.isEmpty()) << song.path.toStdString();
    }
}

// The iTunes library's entries are compared by what the library says of them, each file once; the entries of
// which no song can be sent say why; a playlist holds only its own entries.
TEST(SyncPlan, ITunesLibraryAndPlaylistSortEveryEntry) {
    TempTree tree;
    // The file's own tags are not the library's: the library's are what an upload sends and what is compared.
    const QString held = mp3(tree, u"music/held.mp3"_s, tags(u"Tag Title"_s, 1), 2);
    const QString fresh = mp3(tree, u"music/fresh.mp3"_s, tags(u"Fresh"_s, 2), 2);
    // Four bytes hold no sound to measure, so the length for this entry can only come from the
    // library.
    const QString aac = tree.file(u"music/lossless.m4a"_s, "ftyp");
    const QString outside = mp3(tree, u"elsewhere/outside.mp3"_s, tags(u"Outside"_s, 3), 1);
    const QString noAudio = tree.file(u"music/not really.mp3"_s, "just text");
    const QString booklet = tree.file(u"music/booklet.pdf"_s, "%PDF");
    const QString gone = tree.path(u"music/gone.mp3"_s);

    ITunesLibraryXml library;
    library.setMusicFolder(tree.path(u"music"_s));
    // The library gives lengths in milliseconds: 2000 here matches the two seconds of the track on
    // the player.
    const int heldID = library.add({held, u"Library Title"_s, u"Artist"_s, u"Album"_s, 1, 2000});
    const int freshID = library.add({fresh, u"Fresh"_s, u"Artist"_s, u"Album"_s, 2, 2000});
    library.add({aac, u"Lossless"_s, u"Artist"_s, u"Album"_s, 4, 61000});
    // This file lies outside the library's music folder and must be planned all the same, since
    // the entries decide and not the folder.
    library.add({outside, u"Outside"_s, u"Artist"_s, u"Album"_s, 3, 1000});
    library.add({noAudio, u"Not Really"_s, u"Artist"_s, u"Album"_s, 5, 1000});
    library.add({booklet, u"Booklet"_s});
    const int goneID = library.add({gone, u"Gone"_s});
    library.add({u"http://radio.example/stream"_s, u"Radio"_s, {}, {}, 0, 0, true});
    library.add({QString(), u"No File"_s});
    // The fresh song is entered twice, to show that the plan takes a file once. The missing file
    // is in the playlist too, so that it has one entry to refuse.
    library.addPlaylist(u"Road"_s, u"BBBB000000000001"_s, {freshID, heldID, freshID, goneID});
    ASSERT_TRUE(library.write(tree.root()));

    // The title agrees with the library's entry and not with the file's own tag, so a plan that
    // compared the file's tags would find no match.
    const std::shared_ptr<Track> heldOnPlayer = tags(u"library title"_s, 1, 2, 1);
    const std::shared_ptr<Track> other = tags(u"Only on the player"_s, 9, 100, 4000);
    SyncPlan::Routes routes = mp3Routes(false);
    // MP3 goes as it is and MP4 converted, so one plan has to handle both routes side by side.
    routes.converted.insert(MyItem::FileTypeMP4);
    const std::atomic<bool> stop{false};
    using Kind = SyncPlan::Source::Kind;

    const SyncPlan whole =
        SyncPlan::make({Kind::ITunesLibrary, tree.root(), {}, {}}, {heldOnPlayer, other}, routes, stop);
    ASSERT_TRUE(whole.error().isNull()) << whole.error().toStdString();
    // The folder is the music folder named inside the library, not the directory given as the
    // source.
    EXPECT_EQ(whole.folder(), tree.path(u"music"_s));
    struct Case {
        QString path;
        QString where, reason;
    };
    // An entry is looked up by its path or address; the one without a file has neither and is
    // known by its title, "No File".
    const Case cases[] = {
        {held, u"there"_s, {}},
        {fresh, u"add"_s, {}},
        {aac, u"add"_s, {}},
        {outside, u"add"_s, {}},
        {noAudio, u"cannot"_s, u"The file holds no MP3 audio"_s},
        {booklet, u"cannot"_s, u"The library's entry is no audio file"_s},
        {gone, u"cannot"_s, u"The file is missing on disk"_s},
        {u"http://radio.example/stream"_s, u"cannot"_s, u"The library's entry is no file on this computer"_s},
        {u"No File"_s, u"cannot"_s, u"The library's entry names no file"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(where(whole, c.path), c.where) << c.path.toStdString();
        for (const SyncPlan::Song& song : whole.cannotSend())
            if (song.path == c.path) {
                EXPECT_EQ(song.reason, c.reason) << c.path.toStdString();
            }
    }
    // The five are the false MP3, the booklet, the missing file, the stream and the entry without
    // a file. A further refusal not in the table would show up here.
    EXPECT_EQ(whole.cannotSend().size(), 5u);
    for (const SyncPlan::Song& song : whole.toAdd())
        if (song.path == aac) {
            EXPECT_TRUE(song.converted);
            // The library's 61000 milliseconds are 61 seconds, at 1000 bytes each.
            EXPECT_EQ(song.bytes, 61u * 1000u);
            EXPECT_EQ(song.track->title(), u"Lossless"_s);
        }
    ASSERT_EQ(whole.notInFolder().size(), 1u);
    EXPECT_EQ(whole.notInFolder().front(), other);

    // The playlist is asked for by the id it was added with; the name beside it is what the error
    // text quotes when the id is not found.
    const SyncPlan road =
        SyncPlan::make({Kind::ITunesPlaylist, tree.root(), u"BBBB000000000001"_s, u"Road"_s},
                       {heldOnPlayer, other}, routes, stop);
    ASSERT_TRUE(road.error().isNull()) << road.error().toStdString();
    ASSERT_EQ(road.toAdd().size(), 1u);
    EXPECT_EQ(road.toAdd().front().path, fresh);
    EXPECT_EQ(where(road, held), u"there"_s);
    EXPECT_EQ(where(road, gone), u"cannot"_s);
    EXPECT_EQ(road.cannotSend().size(), 1u);
    // The library has this file but the playlist does not, so it must appear in none of the lists.
    EXPECT_EQ(where(road, outside), u"absent"_s);

    // A playlist gone from the library, and a library that cannot be read, give no plan but why.
    const SyncPlan lost =
        SyncPlan::make({Kind::ITunesPlaylist, tree.root(), u"FFFF000000000000"_s, u"Lost"_s},
                       {heldOnPlayer, other}, routes, stop);
    EXPECT_EQ(lost.error(), u"The iTunes library holds the playlist 'Lost' no more"_s);
    // The library was written to the root, so the music folder holds none to read. Only the start
    // of the error is compared, as the cause follows it.
    const SyncPlan none = SyncPlan::make({Kind::ITunesLibrary, tree.path(u"music"_s), {}, {}},
                                         {heldOnPlayer, other}, routes, stop);
    EXPECT_TRUE(none.error().startsWith(u"The iTunes library could not be read: "_s))
        << none.error().toStdString();
    // The player's tracks must not be listed either: without a readable source all of them would
    // look as if they were not in the folder.
    for (const SyncPlan* failed : {&lost, &none})
        EXPECT_TRUE(failed->toAdd().empty() && failed->notInFolder().empty() && failed->cannotSend().empty());
}

// A stop set before the walk ends it at once, with nothing to send.
TEST(SyncPlan, StoppedPlanHoldsNothing) {
    TempTree tree;
    mp3(tree, u"song.mp3"_s, tags(u"Song"_s, 1), 1);
    // The flag is already set when the call starts, and the tree holds a song that would otherwise
    // be added, so an empty list shows that the stop took effect.
    const std::atomic<bool> stop{true};
    const SyncPlan plan = SyncPlan::make(tree.root(), {}, mp3Routes(false), stop);
    EXPECT_TRUE(plan.cancelled());
    EXPECT_TRUE(plan.toAdd().empty());
}

} // namespace
