// An empty player filled from a local folder of real MP3 files dragged onto the music view's track table: one
// queue row per file, the table lists them, and the player holds exactly those tracks with their tags.
#include "StoryFixture.h"
#include "TempTree.h"
#include "model/Track.h"
#include "views/MusicTab.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace stories;

namespace {

struct LocalSong {
    QString file; // below the dropped folder
    QString title;
    QString artist;
    QString album;
    QString genre;
    quint32 trackNumber;
    quint32 year;
};

// A dropped folder's files go up depth first, in case-insensitive name order.
const std::vector<LocalSong> kFolder = {
    {u"01 Morning Tide.mp3"_s, u"Morning Tide"_s, u"Harbour Lights"_s, u"Coastline"_s, u"Folk"_s, 1, 2011},
    {u"02 Salt & Pepper.mp3"_s, u"Salt & Pepper"_s, u"Harbour Lights"_s, u"Coastline"_s, u"Folk"_s, 2, 2011},
    {u"Bonus/03 Ünder Wäter.mp3"_s, u"Ünder Wäter"_s, u"Harbour Lights"_s, u"Coastline (Bonus)"_s,
     u"Ambient"_s, 3, 2012},
};

// Seconds of a tone encoded by ffmpeg, started without fork(): under the thread sanitizer a forked child of
// this many-threaded process may not start threads of its own before it execs.
bool encodeTone(int seconds, const QStringList& arguments, const QString& out) {
    const QStringList all =
        QStringList{u"ffmpeg"_s,       u"-nostdin"_s,
                    u"-hide_banner"_s, u"-loglevel"_s,
                    u"error"_s,        u"-y"_s,
                    u"-f"_s,           u"lavfi"_s,
                    u"-i"_s,           u"sine=frequency=440:sample_rate=8000:duration=%1"_s.arg(seconds)} +
        arguments + QStringList{out};
    std::vector<QByteArray> bytes;
    for (const QString& argument : all)
        bytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && QFile::exists(out);
}

class FillPlayerScenario : public StoryTest, public ::testing::WithParamInterface<Family> {
protected:
    MusicTab& music() const { return *static_cast<MusicTab*>(controller->musicTab()); }

    // Two seconds of tone, encoded by ffmpeg with its own ID3 tags.
    QString encode(const LocalSong& song) {
        const QString path = local.path(u"Coastline/"_s + song.file);
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QStringList tags = {u"-metadata"_s, u"title="_s + song.title,
                                  u"-metadata"_s, u"artist="_s + song.artist,
                                  u"-metadata"_s, u"album="_s + song.album,
                                  u"-metadata"_s, u"genre="_s + song.genre,
                                  u"-metadata"_s, u"track=%1"_s.arg(song.trackNumber),
                                  u"-metadata"_s, u"date=%1"_s.arg(song.year)};
        EXPECT_TRUE(encodeTone(
            2, QStringList{u"-ac"_s, u"1"_s, u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"32k"_s} + tags, path))
            << path.toStdString();
        return path;
    }

    // A real drag of local files onto the track table, dropped where it was accepted.
    bool drop(const QStringList& paths) { return dropFiles(music().njbTable()->viewport(), paths); }

    TempTree local;
};

} // namespace

TEST_P(FillPlayerScenario, AFolderDroppedOnTheTrackTableFillsAnEmptyPlayer) {
    std::vector<QString> files;
    for (const LocalSong& song : kFolder)
        files.push_back(encode(song));
    plugSaved(GetParam());
    settings().setString(u"musicTabDir"_s, local.root());
    settings().setInteger(u"startupTab"_s, MainController::MusicView);
    openWindow();

    // Before the player is there, the table takes no drop.
    EXPECT_FALSE(drop({local.path(u"Coastline"_s)}));
    EXPECT_TRUE(queue().queueItems().empty());
    pressConnect();
    EXPECT_EQ(music().itemCountField()->text(), u"Selected 0 out of 0"_s);
    const std::size_t first = queue().queueItems().size();

    ASSERT_TRUE(drop({local.path(u"Coastline"_s)}));
    ASSERT_TRUE(filesFound());
    // One row per file as soon as the folder's files are found, in the folder's order.
    QStringList uploads;
    for (const QString& file : files)
        uploads << u"Uploading track '%1'"_s.arg(file);
    EXPECT_EQ(rowDescriptions(first), uploads);
    ASSERT_TRUE(drained());
    expectRowsFinished(first);
    for (std::size_t row = first; row < queue().queueItems().size(); ++row)
        EXPECT_TRUE(statesSpeedIfAny(rowResult(int(row)))) << rowResult(int(row)).toStdString();
    expectIdleStatusArea();

    // The table and its count line list the new tracks.
    QStringList titles;
    for (const LocalSong& song : kFolder)
        titles << song.title;
    titles.sort();
    QStringList shown = column(music().njbTable());
    shown.sort();
    EXPECT_EQ(shown, titles);
    EXPECT_EQ(music().itemCountField()->text(), u"Selected 0 out of 3"_s);

    // The player holds exactly those tracks, with the files' tags, lengths and sizes.
    const std::vector<PlayerTrack> held = playerTracks();
    ASSERT_EQ(held.size(), kFolder.size());
    for (std::size_t i = 0; i < kFolder.size(); ++i) {
        const LocalSong& song = kFolder[i];
        SCOPED_TRACE(song.title.toStdString());
        const auto found = std::find_if(held.begin(), held.end(),
                                        [&](const PlayerTrack& t) { return t.title == song.title; });
        ASSERT_NE(found, held.end());
        EXPECT_EQ(found->artist, song.artist);
        EXPECT_EQ(found->album, song.album);
        EXPECT_EQ(found->genre, song.genre);
        EXPECT_EQ(found->trackNumber, song.trackNumber);
        EXPECT_EQ(found->seconds, 2u);
        EXPECT_EQ(found->size, quint64(QFileInfo(files[i]).size()));
        // The table's record is the player's.
        const auto& content = music().arrayController()->content();
        EXPECT_TRUE(std::any_of(content.begin(), content.end(), [&](const auto& item) {
            const auto track = std::dynamic_pointer_cast<Track>(item);
            return track && track->itemID() == found->id && track->title() == song.title;
        }));
    }

    // After a reconnect the view reads the same tracks back from the player.
    auto tagsShown = [&] {
        QStringList shownTags;
        for (const auto& item : music().arrayController()->content()) {
            const auto track = std::static_pointer_cast<Track>(item);
            shownTags << u"%1|%2|%3|%4|%5|%6"_s
                             .arg(track->title(), track->artist(), track->album(), track->genre())
                             .arg(track->trackNumber())
                             .arg(track->itemID());
        }
        shownTags.sort();
        return shownTags;
    };
    const QStringList before = tagsShown();
    click(controller->connectButton());
    ASSERT_TRUE(drained());
    pressConnect();
    EXPECT_EQ(tagsShown(), before);
    EXPECT_EQ(music().itemCountField()->text(), u"Selected 0 out of 3"_s);

    // An MTP player also files the tracks into their albums.
    if (GetParam() == Family::Mtp) {
        std::map<QString, QString> albums;
        for (const LibraryTools::Record& album : LibraryTools::records(tool(u"mtp-albums"_s), u"Album ID:"_s))
            albums[album.at(u"Name"_s)] = album.at(u"Tracks"_s);
        EXPECT_EQ(albums,
                  (std::map<QString, QString>{{u"Coastline"_s, u"2"_s}, {u"Coastline (Bonus)"_s, u"1"_s}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Families, FillPlayerScenario, kFamilies, familyParamName);
