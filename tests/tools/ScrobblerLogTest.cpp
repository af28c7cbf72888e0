/*
 * Checks how the rise of use counts between two track lists becomes a list of plays with
 * worked-out start times, and how such plays become the text of a scrobbler log and then a file.
 * The player gives counts but no times, so the tests fix both the number of plays and where they
 * are placed between two connections. Tracks are built from an id, and plays are compared by those
 * ids or by their start in epoch seconds.
 */
#include "tools/ScrobblerLog.h"

#include "TempTree.h"
#include "platform/Log.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The title and the default file name follow from the id. Passing another name for the same id
// makes the object count as a different file.
std::shared_ptr<Track> track(quint32 id, quint32 useCount, quint32 length = 200, const char* name = nullptr) {
    auto made = std::make_shared<Track>();
    made->setItemID(id);
    made->setUseCount(useCount);
    made->setLength(length);
    made->setTitle(u"Song %1"_s.arg(id));
    made->setArtist(u"Artist"_s);
    made->setAlbum(u"Album"_s);
    made->setFilename(name ? QString::fromUtf8(name) : u"song%1.mp3"_s.arg(id));
    return made;
}

QDateTime at(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

// An id appears once per play, so a track played twice shows up twice and the order is compared as
// well.
std::vector<quint32> ids(const std::vector<ScrobblerLog::Play>& plays) {
    std::vector<quint32> found;
    for (const ScrobblerLog::Play& play : plays)
        found.push_back(play.track->itemID());
    return found;
}

// Which tracks' plays count: the rise of each count, all of a track not kept before, none where the count
// fell or the object is another file now.
TEST(ScrobblerLog, CountsEachTracksRiseSinceTheKeptList) {
    const TrackList earlier = {track(1, 5), track(2, 3), track(3, 9), track(4, 2, 200, "old.mp3")};
    const TrackList now = {track(1, 7), track(2, 3), track(3, 4), track(4, 1, 200, "new.mp3"), track(5, 2)};
    // The capture has to exist before the call, or the message about track 3 would be missed.
    Log::Capture log;
    const auto plays = ScrobblerLog::playsSince(earlier, now, at(1'000'000), at(2'000'000));
    // Track 1 rises from 5 to 7 and gives two plays, and track 2 stands still. Track 4 has a new
    // file name, so its count of 1 is taken whole although the old file had 2. Track 5 is new and
    // gives both of its plays.
    EXPECT_EQ(ids(plays), (std::vector<quint32>{1, 1, 4, 5, 5}));
    EXPECT_TRUE(log.contains(u"The use count of track 3 \"Song 3\" went down from 9 to 4 since the last "
                             u"connection: no plays are counted for it"_s));
    EXPECT_FALSE(log.containsPrefix(u"The use count of track 4"_s)) << "another file is a new track";
    EXPECT_TRUE(ScrobblerLog::playsSince(earlier, earlier, at(1'000'000), at(2'000'000)).empty());
}

// The plays' times: back to back up to the listing where there is room since the kept list, spread over
// the time between otherwise, a second apart when even that is too short; always increasing and before the
// listing.
TEST(ScrobblerLog, PlaysLieBetweenTheConnectionsInIncreasingOrder) {
    // A length of 0 is given one second, so the three plays need 100 + 100 + 1 = 201 seconds.
    const TrackList now = {track(1, 2, 100), track(2, 1, 0)};
    const TrackList none;
    struct Case {
        const char* what;
        qint64 keptAt, listedAt;
        std::vector<qint64> starts;
    };
    // With 100 seconds between the lists the 201 do not fit, so three plays divide the time into
    // four steps of 25. With only 2 seconds the one-second spacing wins, and the first play falls
    // at 19'997, a second before the kept list.
    const Case cases[] = {
        {"room enough", 10'000, 20'000, {20'000 - 201, 20'000 - 101, 20'000 - 1}},
        {"too short", 19'900, 20'000, {19'925, 19'950, 19'975}},
        {"less than a second each", 19'998, 20'000, {19'997, 19'998, 19'999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto plays = ScrobblerLog::playsSince(none, now, at(c.keptAt), at(c.listedAt));
        ASSERT_EQ(plays.size(), c.starts.size());
        for (std::size_t i = 0; i < plays.size(); ++i)
            EXPECT_EQ(plays[i].startedAt, c.starts[i]) << i;
    }
}

TEST(ScrobblerLog, TheFileHasTheHeaderAndOneLinePerPlay) {
    // Tabs separate the fields and line ends separate the plays, so either one inside a tag would
    // break the format; both are expected as spaces.
    std::shared_ptr<Track> odd = track(7, 1, 245);
    odd->setArtist(u"Tab\tArtist"_s);
    odd->setTitle(u"Zwei\nZeilen ü"_s);
    odd->setTrackNumber(3);
    std::shared_ptr<Track> bare = track(8, 1, 61);
    bare->setAlbum(QString());
    const QByteArray text =
        ScrobblerLog::text({{odd, 1'700'000'000}, {bare, 1'700'000'245}}, u"Pelrin 1.2"_s);
    const QList<QByteArray> lines = text.split('\n');
    ASSERT_EQ(lines.size(), 7) << text.toStdString(); // the last line end leaves an empty piece
    EXPECT_EQ(lines[0], "#AUDIOSCROBBLER/1.1");
    EXPECT_EQ(lines[1], "#TZ/UTC");
    EXPECT_EQ(lines[2], "#CLIENT/Pelrin 1.2");
    EXPECT_TRUE(lines[3].startsWith("# "));
    // The title is expected in UTF-8, and the line ends in a tab because the eighth field is left
    // empty.
    EXPECT_EQ(lines[4], QByteArray("Tab Artist\tAlbum\tZwei Zeilen \xc3\xbc\t3\t245\tL\t1700000000\t"));
    // The empty album and the track number that was not set keep their places as empty fields, so
    // later columns do not shift.
    EXPECT_EQ(lines[5], QByteArray("Artist\t\tSong 8\t\t61\tL\t1700000245\t"));
    EXPECT_EQ(lines[6], QByteArray());
    for (int line = 4; line < 6; ++line)
        EXPECT_EQ(lines[line].count('\t'), 7) << line;
}

TEST(ScrobblerLog, AWriteIsReadBackAndAFailureSaysWhy) {
    TempTree tree;
    const QString path = tree.path(u".scrobbler.log"_s);
    // The older content is there to show that a write replaces the file instead of adding to it.
    tree.file(u".scrobbler.log"_s, "an older log");
    const QByteArray text = ScrobblerLog::text({{track(1, 1), 1'000}}, u"Pelrin"_s);
    // A null string means success; on failure the string holds the reason, as for the missing
    // folder below.
    EXPECT_TRUE(ScrobblerLog::write(path, text).isNull());
    QFile back(path);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), text);
    EXPECT_FALSE(ScrobblerLog::write(tree.path(u"no folder/.scrobbler.log"_s), text).isEmpty());
}

} // namespace
