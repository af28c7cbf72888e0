// After the device object has changed a player, the libraries' own command-line clients read the same store
// through pelrin-virtual-player and must show exactly what was intended.
#include "DeviceFixture.h"
#include "LibraryTools.h"
#include "model/DataFile.h"
#include "model/Directory.h"
#include "model/Playlist.h"

#include <QFile>
#include <QRegularExpression>

#include <libmtp.h>

#include <map>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::StoreObject;

namespace {

using LibraryTools::Record;
using LibraryTools::records;
using LibraryTools::recordWith;

// Each test drives one player from start to end: open() saves a store to disk and connects the
// device object to it, the helpers change it through njb, and close() lets the player go. Only
// then do the tools read the directory. The values that the helpers write are repeated as literals
// in the tests, so a change in one place needs the same change in the other.
class ToolCrossCheck : public DeviceTest {
protected:
    // ASSERT_* can stand only in a function that returns nothing, so the result goes out through
    // the members. The helpers that return an object use EXPECT_* instead.
    void open(Family family, int tracks, int files) {
        directory = scratch.filePath(u"player"_s);
        auto made = makeStore(family, tracks, files);
        // commit() in close() names no directory, so the store has to be tied to this one before
        // the player is used.
        ASSERT_TRUE(made->saveTo(directory.toStdString()));
        plug(made);
        connect();
        // The tests index into this list, so its size is checked here against the number of tracks
        // the store was made with.
        list = run([this] { return njb->tracks(); });
        ASSERT_TRUE(list && list->size() == std::size_t(tracks));
    }

    // The order matters: the device object disconnects first, then the player is unplugged, and
    // the commit comes last so that it takes in whatever the session wrote. A tool run before this
    // call could read an older state.
    void close() {
        run([this] { njb->disconnect(); });
        unplug();
        store->commit();
    }

    // The title ends in a non-ASCII letter so that the tests also cover the text encoding. The
    // caller finds the tools' record by the track's item ID, so the upload has to have put the
    // player's ID into this same object.
    std::shared_ptr<Track> uploaded() {
        auto track = std::make_shared<Track>();
        track->setFullPath(writeLocalFile(scratch.filePath(u"cross.mp3"_s), 120000));
        track->setFilesize(120000);
        track->setFileType(MyItem::FileTypeMP3);
        track->setTitle(u"Cross Title \u00e9"_s);
        track->setArtist(u"Cross Artist"_s);
        track->setAlbum(u"Cross Album"_s);
        track->setGenre(u"Rock"_s);
        track->setYear(2004);
        track->setTrackNumber(7);
        track->setLength(245);
        std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->uploadTrack(track); });
        EXPECT_TRUE(result->success()) << result->extendedErrorString().toStdString();
        return track;
    }

    // Makes an edited copy and leaves the original as it was, since the change call takes both the
    // new and the old tags. The copy carries the same item ID, by which the tests find the record
    // later. The length is not touched, so it must come out of the tools unchanged.
    std::shared_ptr<Track> retagged(const std::shared_ptr<Track>& from) {
        auto edited = Track::initWithTrack(*from);
        edited->setItemID(from->itemID());
        edited->setTitle(u"Retagged"_s);
        edited->setArtist(u"New Artist"_s);
        edited->setAlbum(u"New Album"_s);
        edited->setGenre(u"Jazz"_s);
        edited->setYear(1987);
        edited->setTrackNumber(3);
        EXPECT_TRUE(run([&] { return njb->changeTrackTagTo(edited, from); })->success());
        return edited;
    }

    // Stores the playlist twice through one object: first with one track under its first name,
    // then renamed and with the remaining tracks. This covers both creating and updating. The list
    // must hold at least one track, as the first is read without a check.
    std::shared_ptr<Playlist> storedPlaylist(const TrackList& tracks) {
        auto playlist = std::make_shared<Playlist>();
        playlist->setName(u"Cross List"_s);
        playlist->addTrack(tracks[0]);
        EXPECT_TRUE(run([&] { return njb->updatePlaylist(playlist); })->success());
        playlist->setName(u"Cross Renamed"_s);
        // Starts at 1 because track 0 went in before the first update.
        for (std::size_t i = 1; i < tracks.size(); ++i)
            playlist->addTrack(tracks[i]);
        EXPECT_TRUE(run([&] { return njb->updatePlaylist(playlist); })->success());
        return playlist;
    }

    std::shared_ptr<DataFile> uploadedFile() {
        auto file = std::make_shared<DataFile>();
        file->setFullPath(writeLocalFile(scratch.filePath(u"cross.txt"_s), 4321));
        file->setFilename(u"cross.txt"_s);
        file->setSize(4321);
        // Called after the path and name are set, since the extension comes from them. The MTP
        // test expects the type for plain text.
        file->fileTypeFromExtension();
        EXPECT_TRUE(run([&] { return njb->uploadFile(file, u"\\Docs\\Deep\\"_s); })->success());
        return file;
    }

    QString directory;
    // Tracks as the device object read them after connecting. Tests retag the first and delete the
    // second; in a store of three the last stays as it was.
    std::shared_ptr<TrackList> list;
};

TEST_F(ToolCrossCheck, MtpToolsSeeWhatTheDeviceObjectWrote) {
    open(Family::Mtp, 3, 2);
    std::shared_ptr<Track> added = uploaded();
    std::shared_ptr<Track> edited = retagged((*list)[0]);
    // The shared pointer keeps the track alive after its deletion, so that its ID can still be
    // looked up below.
    std::shared_ptr<Track> removed = (*list)[1];
    ASSERT_TRUE(run([&] { return njb->deleteTrack(removed); })->success());
    // The uploaded track comes first here and second in the libnjb test, so an order taken from
    // the IDs or from the track list could not satisfy both.
    std::shared_ptr<Playlist> playlist = storedPlaylist(TrackList{added, edited});
    std::shared_ptr<DataFile> file = uploadedFile();
    auto folder = std::make_shared<Directory>(u"Made Here"_s);
    // Runs after the file upload, which has already put a file below the same parent folder.
    ASSERT_TRUE(run([&] { return njb->createFolder(folder, u"\\Docs\\"_s); })->success());
    close();

    const std::vector<Record> tracks =
        records(LibraryTools::run(directory, {u"mtp-tracks"_s}), u"Track ID:"_s);
    const Record* up = recordWith(tracks, u"Track ID"_s, QString::number(added->itemID()));
    ASSERT_TRUE(up) << tracks.size();
    EXPECT_EQ(up->at(u"Title"_s), u"Cross Title \u00e9"_s);
    EXPECT_EQ(up->at(u"Artist"_s), u"Cross Artist"_s);
    EXPECT_EQ(up->at(u"Album"_s), u"Cross Album"_s);
    EXPECT_EQ(up->at(u"Genre"_s), u"Rock"_s);
    // An MTP date holds more than the year, so only its beginning is compared.
    EXPECT_TRUE(up->at(u"Date"_s).startsWith(u"2004"_s)) << up->at(u"Date"_s).toStdString();
    EXPECT_EQ(up->at(u"Track number"_s), u"7"_s);
    // The track holds seconds and the tool prints milliseconds: 245 becomes 245000.
    EXPECT_EQ(up->at(u"Duration"_s), u"245000 milliseconds"_s);
    EXPECT_EQ(up->at(u"Filetype"_s), QString::fromUtf8(LIBMTP_Get_Filetype_Description(LIBMTP_FILETYPE_MP3)));
    const Record* re = recordWith(tracks, u"Track ID"_s, QString::number(edited->itemID()));
    ASSERT_TRUE(re);
    EXPECT_EQ(re->at(u"Title"_s), u"Retagged"_s);
    EXPECT_EQ(re->at(u"Artist"_s), u"New Artist"_s);
    EXPECT_EQ(re->at(u"Album"_s), u"New Album"_s);
    EXPECT_EQ(re->at(u"Genre"_s), u"Jazz"_s);
    EXPECT_TRUE(re->at(u"Date"_s).startsWith(u"1987"_s));
    EXPECT_EQ(re->at(u"Track number"_s), u"3"_s);
    EXPECT_EQ(re->at(u"Duration"_s), u"%1 milliseconds"_s.arg(edited->length() * 1000));
    EXPECT_EQ(recordWith(tracks, u"Track ID"_s, QString::number(removed->itemID())), nullptr);
    // Three at the start, one uploaded and one deleted; retagging must not leave a second copy.
    EXPECT_EQ(tracks.size(), 3u);

    const QString playlists = LibraryTools::run(directory, {u"mtp-playlists"_s});
    const std::vector<Record> lists = records(playlists, u"Playlist ID:"_s);
    const Record* stored = recordWith(lists, u"Playlist ID"_s, QString::number(playlist->playlistID()));
    ASSERT_TRUE(stored) << playlists.toStdString();
    EXPECT_EQ(stored->at(u"Name"_s), u"Cross Renamed"_s);
    // The two members must stand on adjacent lines in the order they were added, which a search
    // for each one alone would not show.
    const QString members =
        u"%1: Cross Artist - Cross Title \u00e9\n      %2: New Artist - Retagged"_s.arg(added->itemID())
            .arg(edited->itemID());
    EXPECT_TRUE(playlists.contains(members)) << playlists.toStdString();

    const QString albums = LibraryTools::run(directory, {u"mtp-albums"_s});
    // The dot does not match a line break, so each ".*\n" steps over a single line. This ties the
    // count to Cross Album and not to an album further down.
    EXPECT_TRUE(
        albums.contains(QRegularExpression(u"Name:\\s+Cross Album\\s*\\n.*\\n.*\\n.*\\n\\s*Tracks: 1"_s)))
        << albums.toStdString();

    const QString folders = LibraryTools::run(directory, {u"mtp-folders"_s});
    // The tool indents a folder by two spaces for each level, so Deep must come directly below
    // Docs and one level deeper.
    EXPECT_TRUE(folders.contains(QRegularExpression(u"\\d+\\tDocs\\n\\d+\\t  Deep\\n"_s)))
        << folders.toStdString();
    EXPECT_TRUE(folders.contains(u"  Made Here"_s)) << folders.toStdString();
    const QString listing = LibraryTools::run(directory, {u"mtp-files"_s});
    const std::vector<Record> files = records(listing, u"File ID:"_s);
    const Record* sent = recordWith(files, u"Filename"_s, u"cross.txt"_s);
    ASSERT_TRUE(sent) << listing.toStdString();
    EXPECT_EQ(sent->at(u"File ID"_s), QString::number(file->itemID()));
    // The size line has no colon after its label, so it is looked up in the raw text. The space
    // after 4321 keeps a longer number such as 43210 from matching.
    EXPECT_TRUE(listing.contains(u"Filename: cross.txt\n   File size 4321 "_s));
    EXPECT_EQ(sent->at(u"Filetype"_s),
              QString::fromUtf8(LIBMTP_Get_Filetype_Description(LIBMTP_FILETYPE_TEXT)));
}

TEST_F(ToolCrossCheck, NjbToolsSeeWhatTheDeviceObjectWrote) {
    open(Family::Njb3, 3, 1);
    std::shared_ptr<Track> added = uploaded();
    std::shared_ptr<Track> edited = retagged((*list)[0]);
    std::shared_ptr<Track> removed = (*list)[1];
    ASSERT_TRUE(run([&] { return njb->deleteTrack(removed); })->success());
    std::shared_ptr<Playlist> playlist = storedPlaylist(TrackList{edited, added});
    std::shared_ptr<DataFile> file = uploadedFile();
    close();

    const std::vector<Record> tracks = records(LibraryTools::run(directory, {u"njb-tracks"_s}), u"ID:"_s);
    const Record* up = recordWith(tracks, u"ID"_s, QString::number(added->itemID()));
    ASSERT_TRUE(up) << tracks.size();
    EXPECT_EQ(up->at(u"TITLE"_s), u"Cross Title \u00e9"_s);
    EXPECT_EQ(up->at(u"ARTIST"_s), u"Cross Artist"_s);
    EXPECT_EQ(up->at(u"ALBUM"_s), u"Cross Album"_s);
    EXPECT_EQ(up->at(u"GENRE"_s), u"Rock"_s);
    EXPECT_EQ(up->at(u"YEAR"_s), u"2004"_s);
    EXPECT_EQ(up->at(u"TRACK NUM"_s), u"7"_s);
    // This tool prints seconds, so the length is compared without the factor of 1000 used for MTP.
    EXPECT_EQ(up->at(u"LENGTH"_s), u"245"_s);
    EXPECT_EQ(up->at(u"CODEC"_s), u"MP3"_s);
    EXPECT_EQ(up->at(u"FILE SIZE"_s), u"120000"_s);
    const Record* re = recordWith(tracks, u"ID"_s, QString::number(edited->itemID()));
    ASSERT_TRUE(re);
    EXPECT_EQ(re->at(u"TITLE"_s), u"Retagged"_s);
    EXPECT_EQ(re->at(u"ARTIST"_s), u"New Artist"_s);
    EXPECT_EQ(re->at(u"ALBUM"_s), u"New Album"_s);
    EXPECT_EQ(re->at(u"GENRE"_s), u"Jazz"_s);
    EXPECT_EQ(re->at(u"YEAR"_s), u"1987"_s);
    EXPECT_EQ(re->at(u"TRACK NUM"_s), u"3"_s);
    EXPECT_EQ(re->at(u"LENGTH"_s), QString::number(edited->length()));
    EXPECT_EQ(recordWith(tracks, u"ID"_s, QString::number(removed->itemID())), nullptr);
    EXPECT_EQ(tracks.size(), 3u);

    const QString playlists = LibraryTools::run(directory, {u"njb-playlists"_s});
    EXPECT_TRUE(playlists.contains(u"Playlist: Cross Renamed"_s)) << playlists.toStdString();
    EXPECT_TRUE(playlists.contains(QRegularExpression(
        u"1 - track ID %1\\s*\\n\\s*2 - track ID %2"_s.arg(edited->itemID()).arg(added->itemID()))))
        << playlists.toStdString();
    // The first name must be gone: if the second update had stored a new playlist, the old one
    // would still be listed.
    EXPECT_FALSE(playlists.contains(u"Cross List"_s));

    const QString listing = LibraryTools::run(directory, {u"njb-files"_s});
    const std::vector<Record> files = records(listing, u"File ID"_s);
    const Record* sent = recordWith(files, u"Filename"_s, u"cross.txt"_s);
    ASSERT_TRUE(sent) << listing.toStdString();
    EXPECT_EQ(sent->at(u"File ID"_s), QString::number(file->itemID()));
    EXPECT_EQ(sent->at(u"Folder"_s), u"\\Docs\\Deep\\"_s);
    EXPECT_EQ(sent->at(u"Size"_s), u"4321 bytes"_s);
}

// libnjb lists the file name only from a first-generation player: the player shows the plain name, never
// the folder the file came from on this computer.
TEST_F(ToolCrossCheck, NjbTrackKeepsThePlainFileName) {
    open(Family::Njb1, 1, 0);
    std::shared_ptr<Track> added = uploaded();
    close();

    const QString output = LibraryTools::run(directory, {u"njb-tracks"_s});
    const auto listed = records(output, u"ID:"_s);
    const Record* up = recordWith(listed, u"ID"_s, QString::number(added->itemID()));
    ASSERT_TRUE(up) << output.toStdString();
    // Checked before at(), which throws on a missing key; this way the failure shows the tool's
    // output.
    ASSERT_EQ(up->count(u"FNAME"_s), 1u) << output.toStdString();
    EXPECT_EQ(up->at(u"FNAME"_s), u"cross.mp3"_s);
}

} // namespace
