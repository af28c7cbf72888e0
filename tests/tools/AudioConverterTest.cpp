/*
 * Runs real conversions to MP3 and judges them by reading the result back. Each case of the first
 * test writes a short tagged song, reads its tags into a Track, passes both to convertToMp3 and
 * checks the target with the converter's own probe, ID3Tagger and TagLib. An empty error string
 * stands for success. The second test takes the ways a conversion can end without a result: bad
 * input, a taken destination and a cancel flag set by another thread. The last one needs no files
 * and covers the quality keys.
 */
#include "tools/AudioConverter.h"

#include "AudioFixtures.h"
#include "tags/AudioFileTagger.h"
#include "tags/ID3Tagger.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// One row of the format table: the source to write, the quality to ask for and the bit rate to
// expect.
struct Case {
    const char* name;
    AudioFixtures::Song song;
    AudioConverter::Quality quality;
    int cbrKbps; // 0 for a variable rate
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of its raw bytes.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

// The artist is not plain ASCII and the title passed in may hold characters outside the basic
// plane, so a wrong text encoding in the ID3 frames shows up.
AudioFixtures::Tags tagsOf(const char* title) {
    AudioFixtures::Tags tags{
        QString::fromUtf8(title), u"Ünïcode Ärtist"_s, u"Album"_s, u"Jazz"_s, 7, 1999, {}};
    tags.art = QImage(40, 30, QImage::Format_RGB32);
    tags.art.fill(Qt::darkCyan);
    return tags;
}

class ConversionOfEachFormat : public ::testing::TestWithParam<Case> {
protected:
    QTemporaryDir dir;
};

// Each format the players lack becomes an MP3 of the same length that carries the source's tags (and art) as
// ID3v2.3, at the rate asked for.
TEST_P(ConversionOfEachFormat, GivesAnMp3WithTheTagsAndLength) {
    const Case& c = GetParam();
    const QString source = dir.filePath(u"song"_s + QLatin1StringView(c.song.suffix));
    ASSERT_EQ(AudioFixtures::writeSong(source, c.song, 1.5, tagsOf("Söng ☃ 😀")), QString());
    const std::shared_ptr<Track> read = AudioFileTagger::readTrack(source);
    ASSERT_TRUE(read);
    // Checks the source's own tags first, so that a failure further down points at the conversion
    // and not at the fixture.
    ASSERT_EQ(read->title(), u"Söng ☃ 😀"_s);

    const QString target = dir.filePath(u"song.mp3"_s);
    // Never set, so this conversion runs to its end.
    const std::atomic<bool> cancel{false};
    EXPECT_EQ(AudioConverter::convertToMp3(source, target, c.quality, *read, cancel), QString());

    const AudioConverter::Probe probe = AudioConverter::probe(target);
    EXPECT_EQ(probe.error, QString());
    EXPECT_TRUE(probe.mp3);
    // MP3 comes in whole frames and encoders add padding, so the length can only be close to that
    // of the source.
    EXPECT_NEAR(probe.seconds, 1.5, 0.1);
    const std::shared_ptr<Track> mp3 = ID3Tagger(target).readTrack();
    ASSERT_TRUE(mp3);
    EXPECT_EQ(mp3->title(), u"Söng ☃ 😀"_s);
    EXPECT_EQ(mp3->artist(), u"Ünïcode Ärtist"_s);
    EXPECT_EQ(mp3->album(), u"Album"_s);
    EXPECT_EQ(mp3->genre(), u"Jazz"_s);
    EXPECT_EQ(mp3->trackNumber(), 7u);
    EXPECT_EQ(mp3->year(), 1999u);
    // Only the presence of art is compared, and against what was read from the source, so the
    // check also holds for a format whose fixture carries none.
    EXPECT_EQ(mp3->image().isNull(), read->image().isNull());
    TagLib::MPEG::File file(QFile::encodeName(target).constData());
    ASSERT_TRUE(file.ID3v2Tag());
    EXPECT_EQ(file.ID3v2Tag()->header()->majorVersion(), 3u);
    // The allowed error is a twentieth in integer division: 12 kbit/s for 256 and 6 for 128.
    // Variable rates have no fixed figure to compare with and are skipped.
    if (c.cbrKbps) {
        // TagLib's figure is the file's size over its length, tags included.
        EXPECT_NEAR(file.audioProperties()->bitrate(), c.cbrKbps, c.cbrKbps / 20);
    }
    // Nothing but the source and the result is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Formats, ConversionOfEachFormat,
    ::testing::Values(Case{"FlacWithArt", AudioFixtures::kFlac, AudioConverter::Quality::VbrV2, 0},
                      Case{"Vorbis", AudioFixtures::kVorbis, AudioConverter::Quality::Cbr256, 256},
                      Case{"Opus48k", AudioFixtures::kOpus, AudioConverter::Quality::Cbr128, 128},
                      Case{"AacInM4a", AudioFixtures::kAac, AudioConverter::Quality::VbrV0, 0}),
    [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

// A conversion that fails or is stopped leaves nothing behind, not even its temporary file, and a file
// already at the destination is not overwritten.
TEST(AudioConverter, FailuresAndCancelLeaveNothing) {
    QTemporaryDir dir;
    const QString flac = dir.filePath(u"long.flac"_s);
    // Thirty seconds of sound give the cancel below a conversion that is still at work when the
    // flag changes.
    ASSERT_EQ(AudioFixtures::writeSong(flac, AudioFixtures::kFlac, 30, tagsOf("Long")), QString());
    const QString text = dir.filePath(u"notes.flac"_s);
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a song at all, only a name that says so\n");
    notes.close();
    const QString taken = dir.filePath(u"taken.mp3"_s);
    QFile takenFile(taken);
    ASSERT_TRUE(takenFile.open(QIODevice::WriteOnly));
    takenFile.write("keep");
    takenFile.close();
    // Hidden files are listed too, so a temporary file whose name starts with a dot would show as
    // a difference at the end.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    Track tags;
    tags.setTitle(u"Long"_s);

    const std::atomic<bool> keepGoing{false};
    EXPECT_TRUE(AudioConverter::convertToMp3(text, dir.filePath(u"a.mp3"_s), AudioConverter::defaultQuality,
                                             tags, keepGoing)
                    .startsWith(u"Could not convert"_s));
    // The source is good here, so the occupied destination is the only reason to fail; the old
    // content is read back to prove it was not touched.
    EXPECT_FALSE(
        AudioConverter::convertToMp3(flac, taken, AudioConverter::defaultQuality, tags, keepGoing).isNull());
    QFile kept(taken);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "keep");

    // Stopped while it runs, from another thread, as the queue's Cancel does.
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        // The short wait lets the conversion get under way, so that the flag is seen in the middle
        // of the work and not at the start.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        cancel.store(true);
    });
    const QString stopped = AudioConverter::convertToMp3(flac, dir.filePath(u"b.mp3"_s),
                                                         AudioConverter::Quality::VbrV0, tags, cancel);
    // The thread holds references to locals of this test, so it has to end before they go out of
    // scope.
    canceller.join();
    // A stop has a text of its own, which lets a caller tell it from a real failure.
    EXPECT_EQ(stopped, AudioConverter::cancelledText());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    EXPECT_FALSE(AudioConverter::probe(text).error.isNull());
}

TEST(AudioConverter, QualityKeysRoundTripAndUnknownOnesAreRefused) {
    for (AudioConverter::Quality quality : AudioConverter::qualities()) {
        EXPECT_EQ(AudioConverter::qualityFromKey(AudioConverter::qualityKey(quality)), quality);
        EXPECT_FALSE(AudioConverter::qualityName(quality).isEmpty());
    }
    EXPECT_EQ(AudioConverter::qualityKey(AudioConverter::defaultQuality), u"mp3-v2"_s);
    // An unknown key gives no value instead of quietly falling back to the default quality.
    EXPECT_EQ(AudioConverter::qualityFromKey(u"mp3-v9"_s), std::nullopt);
}

} // namespace
