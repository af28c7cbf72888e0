#include "AudioFixtures.h"
#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "mtp/MtpCodes.h"
#include "platform/Log.h"
#include "tags/ID3Tagger.h"
#include "tools/AudioConverter.h"
#include "tools/ConversionCache.h"
#include "views/MusicTab.h"
#include "views/QueueTab.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testbed::Family;

static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// An MTP player that plays MP3 and WMA only, as most players that are not phones do.
void mp3Only(testbed::Store& store) {
    using namespace testbed::mtp;
    store.mtp.playbackFormats = {OFC::Undefined, OFC::Association, OFC::MP3, OFC::WMA,
                                 OFC::AbstractAudioAlbum};
}

class ConvertedUploadTest : public UiTest, public ::testing::WithParamInterface<Family> {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Every case starts with an empty cache: what an earlier case converted is not found.
        QDir(ConversionCache::defaultFolder()).removeRecursively();
        settings().setString(u"musicTabDir"_s, scratch.path());
        settings().setInteger(u"startupTab"_s, MainController::MusicView);
    }
    void openConnected(Family family) {
        plug(family, 0, family == Family::Mtp ? mp3Only : std::function<void(testbed::Store&)>{});
        start();
        controller->windowMain()->resize(1400, 800);
        controller->windowMain()->show();
        ASSERT_TRUE(connect());
        ASSERT_TRUE(drained());
    }
    MusicTab& music() const { return *static_cast<MusicTab*>(controller->musicTab()); }
    bool drop(const QStringList& paths) { return dropFiles(music().njbTable()->viewport(), paths); }
    // The queue row of the upload of path.
    int uploadRow(const QString& path) const {
        const auto& rows = queue().queueItems();
        for (std::size_t row = 0; row < rows.size(); ++row)
            if (rows[row]->description() == u"Uploading track '%1'"_s.arg(path))
                return int(row);
        return -1;
    }
    QString song(const char* name, const AudioFixtures::Song& kind, double seconds, const char* title,
                 unsigned track) {
        const QString path = scratch.filePath(QString::fromUtf8(name) + QLatin1StringView(kind.suffix));
        AudioFixtures::Tags tags{
            QString::fromUtf8(title), u"Artist"_s, u"Album"_s, u"Rock"_s, track, 2020, {}};
        tags.art = QImage(32, 32, QImage::Format_RGB32);
        tags.art.fill(Qt::red);
        EXPECT_EQ(AudioFixtures::writeSong(path, kind, seconds, tags), QString());
        return path;
    }
    std::vector<testbed::StoreObject> playerTracks() const {
        auto lock = store->lock();
        std::vector<testbed::StoreObject> tracks;
        for (const auto& [id, object] : store->objects())
            if (object.kind == testbed::StoreObject::Kind::Track)
                tracks.push_back(object);
        return tracks;
    }
    // What the player holds for the title, written out and read as a local file would be.
    QString playerCopy(const testbed::StoreObject& object) {
        const QString path = scratch.filePath(u"back-%1.mp3"_s.arg(object.id));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        const std::vector<std::uint8_t> bytes = object.content.readAll();
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }
};

std::string familyName(const ::testing::TestParamInfo<Family>& info) {
    return info.param == Family::Mtp ? "Mtp" : info.param == Family::Njb3 ? "Protocol3" : "FirstGeneration";
}

} // namespace

// A FLAC and an Opus song reach a player that plays neither as MP3s that carry their tags and length; the row
// said "Converting Track" before it said "Uploading Track".
TEST_P(ConvertedUploadTest, SongsThePlayerCannotPlayArriveAsMp3WithTheirTags) {
    const Family family = GetParam();
    openConnected(family);
    const QString flac = song("first", AudioFixtures::kFlac, 2.0, "First Söng", 1);
    const QString opus = song("second", AudioFixtures::kOpus, 1.0, "Second Song", 2);
    ASSERT_TRUE(drop({flac, opus}));
    ASSERT_TRUE(filesFound());
    ASSERT_GE(uploadRow(opus), 0);
    EXPECT_EQ(queue().tableView(u"Type"_s, uploadRow(opus)).toString(), u"Converting Track"_s);
    ASSERT_TRUE(drained());
    for (int row : {uploadRow(flac), uploadRow(opus)}) {
        EXPECT_EQ(rowState(row), QueueTabItem::Finished) << rowResult(row).toStdString();
        EXPECT_EQ(queue().tableView(u"Type"_s, row).toString(), u"Uploading Track"_s);
    }

    const std::vector<testbed::StoreObject> tracks = playerTracks();
    ASSERT_EQ(tracks.size(), 2u);
    for (const testbed::StoreObject& object : tracks) {
        SCOPED_TRACE(object.title);
        const bool first = object.title == "First Söng";
        EXPECT_EQ(object.name, first ? "first.mp3" : "second.mp3");
        if (family == Family::Mtp)
            EXPECT_EQ(object.format, testbed::mtp::OFC::MP3);
        else
            EXPECT_EQ(object.codec, "MP3");
        EXPECT_EQ(object.artist, "Artist");
        EXPECT_EQ(object.album, "Album");
        EXPECT_EQ(object.trackNumber, first ? 1u : 2u);
        EXPECT_NEAR(double(object.durationMs), first ? 2000 : 1000, 1000);
        const QString copy = playerCopy(object);
        const AudioConverter::Probe probe = AudioConverter::probe(copy);
        EXPECT_TRUE(probe.mp3) << probe.error.toStdString();
        EXPECT_NEAR(probe.seconds, first ? 2.0 : 1.0, 0.1);
        const std::shared_ptr<Track> tags = ID3Tagger(copy).readTrack();
        ASSERT_TRUE(tags);
        EXPECT_EQ(tags->title().toStdString(), object.title);
        EXPECT_EQ(tags->album(), u"Album"_s);
        // Only the FLAC fixture carries art.
        EXPECT_EQ(tags->image().isNull(), !first);
    }
    EXPECT_TRUE(music().trackListUpToDate());
}

// Cancel while the song is converted stops the conversion, and so does Cancel of the next row, whose
// conversion runs ahead of it: nothing reaches the player and no file of either conversion is left.
TEST_P(ConvertedUploadTest, CancelDuringTheConversionLeavesNothing) {
    openConnected(GetParam());
    const QString running = song("long", AudioFixtures::kFlac, 120.0, "Long Song", 1);
    const QString queued = song("longer", AudioFixtures::kFlac, 120.0, "Longer Song", 2);
    ASSERT_TRUE(drop({running, queued}));
    ASSERT_TRUE(filesFound());
    const int first = uploadRow(running), second = uploadRow(queued);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(waitFor([&] { return rowState(first) == QueueTabItem::Running; }));
    EXPECT_EQ(rowState(second), QueueTabItem::Queued);
    EXPECT_EQ(queue().tableView(u"Type"_s, first).toString(), u"Converting Track"_s);
    QItemSelectionModel& selection = *queue().queueTable()->selectionModel();
    selection.clearSelection();
    for (int row : {first, second})
        selection.select(queue().queueTable()->model()->index(row, 0),
                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
    queue().menuCancelQueuedItem();
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowState(first), QueueTabItem::Cancelled);
    EXPECT_EQ(rowState(second), QueueTabItem::Cancelled);
    EXPECT_TRUE(playerTracks().empty());
    // The conversions stop on their own threads soon after; what they wrote goes with them.
    EXPECT_TRUE(waitFor(
        [] {
            QDirIterator left(ConversionCache::defaultFolder(), QDir::Files | QDir::Hidden,
                              QDirIterator::Subdirectories);
            return !left.hasNext();
        },
        5000));
}

// A player pulled out while a song is converted for it fails the row with the reason; the cache holds
// nothing half-written: a conversion that ended is whole, one that was stopped left nothing.
TEST_P(ConvertedUploadTest, UnplugDuringTheConversionFailsTheRowAndLeavesNothingHalfWritten) {
    openConnected(GetParam());
    const QString flac = song("long", AudioFixtures::kFlac, 120.0, "Long Song", 1);
    ASSERT_TRUE(drop({flac}));
    ASSERT_TRUE(filesFound());
    const int row = uploadRow(flac);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(waitFor([&] { return rowState(row) == QueueTabItem::Running; }));
    unplug();
    ASSERT_TRUE(waitFor([&] { return rowState(row) == QueueTabItem::Error; }));
    EXPECT_TRUE(rowResult(row) == u"Not connected"_s ||
                rowResult(row).startsWith(u"The player was disconnected"_s))
        << rowResult(row).toStdString();
    EXPECT_TRUE(waitFor(
        [] {
            return QDir(ConversionCache::defaultFolder())
                       .entryList(QDir::Hidden | QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot) ==
                   QDir(ConversionCache::defaultFolder()).entryList(QDir::Files);
        },
        5000));
    for (const QFileInfo& kept : QDir(ConversionCache::defaultFolder()).entryInfoList(QDir::Files)) {
        const AudioConverter::Probe probe = AudioConverter::probe(kept.filePath());
        EXPECT_TRUE(probe.mp3);
        EXPECT_NEAR(probe.seconds, 120.0, 0.5);
    }
}

// The second upload of a song, under another name, to the player or to another one, takes the MP3 kept
// from the first and sends it under its own name.
TEST_P(ConvertedUploadTest, ASongConvertedBeforeIsTakenFromTheCache) {
    settings().setBool(u"skipSongsOnPlayer"_s, false);
    openConnected(GetParam());
    const QString first = song("first", AudioFixtures::kFlac, 1.0, "Song", 1);
    const QString again = scratch.filePath(u"again.flac"_s);
    ASSERT_TRUE(QFile::copy(first, again));
    Log::Capture log;
    ASSERT_TRUE(drop({first}));
    ASSERT_TRUE(filesFound());
    ASSERT_TRUE(drained());
    ASSERT_TRUE(drop({again}));
    ASSERT_TRUE(filesFound());
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowState(uploadRow(first)), QueueTabItem::Finished)
        << rowResult(uploadRow(first)).toStdString();
    EXPECT_EQ(rowState(uploadRow(again)), QueueTabItem::Finished)
        << rowResult(uploadRow(again)).toStdString();

    const QString kept = ConversionCache().find(ConversionCache::keyFor(first, u"mp3-v2/1"_s));
    ASSERT_FALSE(kept.isNull());
    EXPECT_TRUE(log.contains(u"Converting %1 into %2"_s.arg(first, kept)));
    EXPECT_TRUE(log.contains(u"%1 was converted before: %2"_s.arg(again, kept)));
    EXPECT_FALSE(log.containsPrefix(u"Converting %1"_s.arg(again)));
    const std::vector<testbed::StoreObject> tracks = playerTracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].name, "first.mp3");
    EXPECT_EQ(tracks[1].name, "again.mp3");
    EXPECT_EQ(tracks[0].content.size(), quint64(QFileInfo(kept).size()));
    EXPECT_EQ(tracks[1].content.readAll(), tracks[0].content.readAll());
    // Only the kept file is left in the cache: the names the uploads sent went with them.
    EXPECT_TRUE(waitFor(
        [] {
            return QDir(ConversionCache::defaultFolder())
                       .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                       .size() == 1;
        },
        5000))
        << QDir(ConversionCache::defaultFolder())
               .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
               .join(u' ')
               .toStdString();
}

// A song the player holds already is left out, converted or not, and the row says so; it is not converted
// for nothing and the table shows it once.
TEST_P(ConvertedUploadTest, ASongOnThePlayerAlreadyIsLeftOut) {
    openConnected(GetParam());
    const QString flac = song("song", AudioFixtures::kFlac, 1.0, "Song", 1);
    ASSERT_TRUE(drop({flac}));
    ASSERT_TRUE(filesFound());
    ASSERT_TRUE(drained());
    ASSERT_EQ(rowState(uploadRow(flac)), QueueTabItem::Finished) << rowResult(uploadRow(flac)).toStdString();
    const QString kept = ConversionCache().find(ConversionCache::keyFor(flac, u"mp3-v2/1"_s));
    ASSERT_FALSE(kept.isNull());

    // The same song again under another name, and the MP3 it became, sent as it is.
    const QString again = scratch.filePath(u"again.flac"_s);
    const QString mp3 = scratch.filePath(u"as it is.mp3"_s);
    ASSERT_TRUE(QFile::copy(flac, again));
    ASSERT_TRUE(QFile::copy(kept, mp3));
    Log::Capture log;
    ASSERT_TRUE(drop({again, mp3}));
    ASSERT_TRUE(filesFound());
    ASSERT_TRUE(drained());
    for (const QString& path : {again, mp3}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(rowState(uploadRow(path)), QueueTabItem::Finished);
        EXPECT_EQ(rowResult(uploadRow(path)), u"Already on the player: 'Song'"_s);
    }
    EXPECT_TRUE(log.contains(u"%1 is on the player already, as 'Song'"_s.arg(again)));
    EXPECT_FALSE(log.containsPrefix(u"Converting %1"_s.arg(again)));
    EXPECT_EQ(playerTracks().size(), 1u);
    EXPECT_EQ(music().arrayController()->rowCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Players, ConvertedUploadTest,
                         ::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1), familyName);
