/*
 * Checks that ID3Tagger and AudioFileTagger read tags, length and cover art from FLAC, Ogg and MP4
 * files, and what they give for bare, misnamed, damaged or foreign ones. The suite setup encodes
 * each entry of formats() with ffmpeg, adds Ogg art through TagLib and keeps the resulting bytes
 * in two maps keyed by the format's name. Each fixture test then writes those bytes, whole, cut or
 * prefixed, under a name of its choice and reads them back. The last two tests need no files: they
 * call AudioFileTagger directly on bytes and strings.
 */
#include "tags/AudioFileTagger.h"

#include "ImageFixtures.h"
#include "TagFixtures.h"
#include "platform/Log.h"
#include "tags/ID3Tagger.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <flacpicture.h>
#include <functional>
#include <map>
#include <oggflacfile.h>
#include <opusfile.h>
#include <sys/stat.h>
#include <tbytevectorstream.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

using namespace Qt::StringLiterals;
using namespace TagFixtures;

using ImageFixtures::png;

namespace {

// The texts mix accents, Japanese and an emoji outside the 16-bit range, so a reader that took
// UTF-8 for Latin-1 would fail the comparison.
const QString kTitle = u"Ünïcødé ‹title› 日本語 😀"_s;
const QString kArtist = u"Björk Guðmundsdóttir"_s;
const QString kAlbum = u"Début"_s;
const QString kGenre = u"Électronique"_s;

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::string joined(const Log::Capture& capture) {
    std::string out;
    for (const QString& line : capture.lines())
        out += line.toStdString() + '\n';
    return out;
}

// The date and the track carry more than one number on purpose: expectAllTags() wants 2001 from
// 2001-05-03 and 3 from 3/12.
QStringList tagArguments() {
    return {u"-metadata"_s, u"title="_s + kTitle, u"-metadata"_s, u"artist="_s + kArtist,
            u"-metadata"_s, u"album="_s + kAlbum, u"-metadata"_s, u"genre="_s + kGenre,
            u"-metadata"_s, u"date=2001-05-03"_s, u"-metadata"_s, u"track=3/12"_s};
}

// Adds art to an Ogg file as the METADATA_BLOCK_PICTURE comments that Ogg muxers cannot write: a back
// cover first, then the front cover that the reader should choose.
template <class OggFile>
bool addOggPictures(const QString& path, const QByteArray& back, const QByteArray& front) {
    OggFile file(QFile::encodeName(path).constData());
    if (!file.isValid())
        return false;
    for (const auto& [bytes, type] : {std::pair{back, TagLib::FLAC::Picture::BackCover},
                                      std::pair{front, TagLib::FLAC::Picture::FrontCover}}) {
        // Not deleted here, since addPicture() hands the picture over to the comment.
        auto* picture = new TagLib::FLAC::Picture;
        picture->setType(type);
        picture->setMimeType("image/png");
        picture->setData(TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size())));
        file.tag()->addPicture(picture);
    }
    return file.save();
}

struct Format {
    // Also the key into s_tagged and s_bare and part of the encoded file's name, so it must be
    // unique; the extension is not, as AAC and ALAC share m4a.
    const char* name;
    const char* extension;
    QStringList codec;
    // Whether ffmpeg embeds the art as an attached picture; otherwise it is written with TagLib.
    bool muxesArt;
    // The type expected on the track. The three Ogg codecs share one value, so it does not tell
    // them apart.
    qint32 fileType;
    // Takes the path, the back cover and the front cover. Left empty for the formats that have
    // muxesArt set.
    std::function<bool(const QString&, const QByteArray&, const QByteArray&)> addArt;
};

// The list is built on the first call and then shared. FLAC must stay first, because the test with
// the ID3v2 prefix takes front() as its format.
const std::vector<Format>& formats() {
    static const std::vector<Format> list = {
        {"FLAC", "flac", {u"-c:a"_s, u"flac"_s}, true, MyItem::FileTypeFLAC, {}},
        {"Vorbis",
         "ogg",
         {u"-c:a"_s, u"libvorbis"_s},
         false,
         MyItem::FileTypeOGG,
         addOggPictures<TagLib::Ogg::Vorbis::File>},
        {"Opus",
         "opus",
         {u"-c:a"_s, u"libopus"_s},
         false,
         MyItem::FileTypeOGG,
         addOggPictures<TagLib::Ogg::Opus::File>},
        {"OggFLAC",
         "oga",
         {u"-c:a"_s, u"flac"_s},
         false,
         MyItem::FileTypeOGG,
         addOggPictures<TagLib::Ogg::FLAC::File>},
        {"AAC", "m4a", {u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"32k"_s}, true, MyItem::FileTypeMP4, {}},
        {"ALAC", "m4a", {u"-c:a"_s, u"alac"_s}, true, MyItem::FileTypeMP4, {}},
    };
    return list;
}

// Each format encoded once for the whole suite, with every tag and the art, and with neither.
class AudioFileTaggerTest : public ::testing::Test {
protected:
    // The assertions end the setup at the first failed encoding, and the formats after it then
    // have no bytes in the maps.
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        const QString front = s_dir->filePath(u"front.png"_s);
        ASSERT_TRUE(writeFile(front, png(Qt::green, {4, 3})));
        for (const Format& f : formats()) {
            const QString tagged = s_dir->filePath(
                u"%1-tagged.%2"_s.arg(QLatin1StringView(f.name), QLatin1StringView(f.extension)));
            QStringList args = f.codec + QStringList{u"-ac"_s, u"1"_s} + tagArguments();
            // ffmpegTone() puts these after its own input, so the tone is input 0 and the picture
            // input 1, which is what the two maps refer to. They have to precede the codec and tag
            // arguments: ffmpeg applies options to the next file named, so output options placed
            // before this -i would go to the picture.
            if (f.muxesArt)
                args = QStringList{u"-i"_s,          front,     u"-map"_s,
                                   u"0:a"_s,         u"-map"_s, u"1:v"_s,
                                   u"-c:v"_s,        u"copy"_s, u"-disposition:v"_s,
                                   u"attached_pic"_s} +
                       args;
            ASSERT_TRUE(ffmpegTone(3, args, tagged)) << f.name;
            if (f.addArt) {
                ASSERT_TRUE(f.addArt(tagged, png(Qt::red, {2, 2}), png(Qt::green, {4, 3}))) << f.name;
            }
            const QString bare = s_dir->filePath(
                u"%1-bare.%2"_s.arg(QLatin1StringView(f.name), QLatin1StringView(f.extension)));
            ASSERT_TRUE(
                ffmpegTone(3, f.codec + QStringList{u"-ac"_s, u"1"_s, u"-map_metadata"_s, u"-1"_s}, bare))
                << f.name;
            // Kept in memory so that a test can cut or prefix its own copy without touching what
            // the others read.
            s_tagged[f.name] = readAll(tagged);
            s_bare[f.name] = readAll(bare);
        }
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }

    // Writes into the folder of the current test. A failed write is recorded, but the path is
    // still returned.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    // Shared by the tests that expect a complete read. The length of 3 is the duration in seconds
    // passed to ffmpegTone().
    static void expectAllTags(const Track& track, const Format& f) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(track.title(), kTitle);
        EXPECT_EQ(track.artist(), kArtist);
        EXPECT_EQ(track.album(), kAlbum);
        EXPECT_EQ(track.genre(), kGenre);
        EXPECT_EQ(track.year(), 2001u);
        EXPECT_EQ(track.trackNumber(), 3u);
        EXPECT_EQ(track.length(), 3u);
        EXPECT_EQ(track.fileType(), f.fileType);
        EXPECT_EQ(track.filesize(), static_cast<quint64>(QFileInfo(track.fullPath()).size()));
        // Stops here on a missing image, before its pixels are asked for. The front cover is green
        // and 4 by 3, the back cover red and 2 by 2, so size and colour both show which one was
        // chosen.
        ASSERT_FALSE(track.image().isNull());
        EXPECT_EQ(track.image().size(), QSize(4, 3));
        EXPECT_EQ(track.image().pixelColor(0, 0), QColor(Qt::green));
    }

    // Static because the encoded files outlive the single test, while m_dir is made anew for each
    // one.
    static QTemporaryDir* s_dir;
    static std::map<std::string, QByteArray> s_tagged;
    static std::map<std::string, QByteArray> s_bare;
    QTemporaryDir m_dir;
};

QTemporaryDir* AudioFileTaggerTest::s_dir = nullptr;
std::map<std::string, QByteArray> AudioFileTaggerTest::s_tagged;
std::map<std::string, QByteArray> AudioFileTaggerTest::s_bare;

TEST_F(AudioFileTaggerTest, EveryFormatGivesItsTagsLengthAndFrontCover) {
    for (const Format& f : formats()) {
        // The extension is in capitals, as in Song.FLAC, so recognising it must not depend on
        // case. AAC and ALAC both become Song.M4A; the second replaces the first, which has been
        // read by then.
        const QString path =
            file(u"Song.%1"_s.arg(QString::fromLatin1(f.extension).toUpper()), s_tagged[f.name]);
        const std::shared_ptr<Track> track = ID3Tagger(path).readTrack();
        ASSERT_NE(track, nullptr) << f.name;
        EXPECT_EQ(track->fullPath(), path);
        expectAllTags(*track, f);
    }
}

TEST_F(AudioFileTaggerTest, MissingTagsGiveEmptyFieldsAndTheLengthStill) {
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        // One capture for each format, in place before the read, so that a logged line is blamed
        // on the right one. Absent tags are normal and must log nothing.
        Log::Capture capture;
        const std::shared_ptr<Track> track =
            ID3Tagger(file(u"bare.%1"_s.arg(QLatin1StringView(f.extension)), s_bare[f.name])).readTrack();
        ASSERT_NE(track, nullptr);
        for (const QString& text : {track->title(), track->artist(), track->album(), track->genre()}) {
            EXPECT_TRUE(text.isEmpty());
            // Empty and null are different states of a QString, and an absent tag has to give the
            // former.
            EXPECT_FALSE(text.isNull());
        }
        EXPECT_EQ(track->year(), 0u);
        EXPECT_EQ(track->trackNumber(), 0u);
        EXPECT_EQ(track->length(), 3u);
        EXPECT_TRUE(track->image().isNull());
        EXPECT_EQ(track->fileType(), f.fileType);
        EXPECT_TRUE(capture.lines().empty()) << joined(capture);
    }
}

TEST_F(AudioFileTaggerTest, TheContentDecidesWhereTheNameLies) {
    struct Case {
        const char* format;
        const char* name;
    };
    // Among them a name of no type at all, and an MP3 name, which is looked into only because it holds no
    // MPEG audio.
    const Case cases[] = {{"FLAC", "flac.ogg"}, {"Vorbis", "vorbis.flac"}, {"Opus", "opus.m4a"},
                          {"AAC", "aac.opus"},  {"ALAC", "alac"},          {"FLAC", "flac.mp3"},
                          {"Opus", "opus.mp3"}, {"AAC", "aac.mp4.mp3"},    {"Vorbis", "vorbis.aac"}};
    for (const Case& c : cases) {
        // The result is dereferenced unchecked, so each format named in the cases must exist in
        // formats(). The std::string makes the comparison one of text rather than of pointers.
        const Format& f = *std::find_if(formats().begin(), formats().end(), [&](const Format& format) {
            return c.format == std::string(format.name);
        });
        const std::shared_ptr<Track> track =
            ID3Tagger(file(QString::fromLatin1(c.name), s_tagged[f.name])).readTrack();
        ASSERT_NE(track, nullptr) << c.name;
        SCOPED_TRACE(c.name);
        expectAllTags(*track, f);
    }
    // A tagger's ID3v2 tag (padding only here) in front of a FLAC stream, under a name of no type.
    QByteArray id3("ID3\x03\x00\x00\x00\x00\x01\x00", 10);
    // The size field of an ID3v2 header holds seven bits in each byte, so 00 00 01 00 means 1 *
    // 128 + 0 = 128, the number of bytes appended here. The two must change together.
    id3.append(QByteArray(128, '\0'));
    const std::shared_ptr<Track> prefixed =
        ID3Tagger(file(u"id3 flac"_s, id3 + s_tagged["FLAC"])).readTrack();
    ASSERT_NE(prefixed, nullptr);
    SCOPED_TRACE("ID3v2 before FLAC");
    expectAllTags(*prefixed, formats().front());
}

TEST_F(AudioFileTaggerTest, DamagedOrForeignContentGivesNoTagsAndSaysWhy) {
    struct Case {
        const char* name;
        QByteArray bytes;
        qint32 fileType;
        QString line; // %1 is the path
    };
    std::vector<Case> cases;
    for (const Format& f : formats()) {
        const QByteArray& whole = s_tagged[f.name];
        // Cut inside the tags, and again before any of the stream's own headers are whole.
        const qsizetype title = whole.indexOf(kTitle.toUtf8());
        // The cuts are measured from the title, so it must be present as plain UTF-8 in each
        // container. Cutting three bytes into it keeps "Ün", as Ü takes two bytes.
        ASSERT_GT(title, 0) << f.name;
        // Filled in two steps. The two-argument arg() replaces both places in one pass and puts a
        // literal %1 back into the first, which is left for the path; a plain arg(container) would
        // have filled %1 instead.
        const QString damaged = u"%1 is a damaged or cut-short %2 file; its tags are not read"_s;
        const QString container = f.fileType == MyItem::FileTypeFLAC  ? u"FLAC"_s
                                  : f.fileType == MyItem::FileTypeMP4 ? u"MP4"_s
                                  : std::string(f.name) == "Opus"     ? u"Opus"_s
                                  : std::string(f.name) == "OggFLAC"  ? u"Ogg FLAC"_s
                                                                      : u"Ogg Vorbis"_s;
        cases.push_back({f.name, whole.left(title + 3), f.fileType, damaged.arg(u"%1"_s, container)});
        // For FLAC, the marker, the block header and the stream info take 4 + 4 + 34 = 42 bytes,
        // so 40 bytes end just short of them.
        cases.push_back({f.name, whole.left(40), f.fileType, damaged.arg(u"%1"_s, container)});
    }
    // The cases with this line carry the FLAC type, which gives them a .flac name below: the name
    // promises audio, so its absence is worth a line.
    const QString foreign = u"%1 holds no FLAC, Ogg or MP4 audio; its tags are not read"_s;
    cases.push_back({"text", "This is a letter, not a song.", MyItem::FileTypeFLAC, foreign});
    cases.push_back({"empty", QByteArray(), MyItem::FileTypeFLAC, foreign});
    cases.push_back({"Ogg of another codec", "OggS\0\x02" + QByteArray(20, '\0') + "\x01\x08\x80theora",
                     MyItem::FileTypeFLAC, foreign});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All Ogg codecs get the name broken.ogg here, so the Opus and Ogg FLAC in the expected
        // lines can only come from the content.
        const QString extension = c.fileType == MyItem::FileTypeFLAC  ? u"flac"_s
                                  : c.fileType == MyItem::FileTypeMP4 ? u"m4a"_s
                                                                      : u"ogg"_s;
        const QString path = file(u"broken."_s + extension, c.bytes);
        Log::Capture capture;
        const std::shared_ptr<Track> track = ID3Tagger(path).readTrack();
        ASSERT_NE(track, nullptr);
        EXPECT_TRUE(track->title().isEmpty());
        EXPECT_TRUE(track->artist().isEmpty());
        EXPECT_EQ(track->trackNumber(), 0u);
        EXPECT_TRUE(track->image().isNull());
        // The type and the file size must be set even though no tags could be read.
        EXPECT_EQ(track->fileType(), c.fileType);
        EXPECT_EQ(track->filesize(), static_cast<quint64>(c.bytes.size()));
        EXPECT_TRUE(capture.contains(c.line.arg(path))) << joined(capture);
    }
}

TEST_F(AudioFileTaggerTest, FilesNamedForNoKnownTypeAreReadOnlyWhenTheyHoldAudio) {
    Log::Capture capture;
    const std::shared_ptr<Track> plain = ID3Tagger(file(u"README"_s, "plain text")).readTrack();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->fileType(), MyItem::FileTypeUnknown);
    EXPECT_TRUE(plain->title().isEmpty());
    // A name that promises nothing is not worth a line.
    EXPECT_TRUE(capture.lines().empty());
    // A known type of another kind is not looked into.
    const std::shared_ptr<Track> text = ID3Tagger(file(u"song.txt"_s, s_tagged["FLAC"])).readTrack();
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->title().isEmpty());

    // A folder gives no track at all, whether or not its name has an audio extension, unlike a
    // plain file without tags, which gives an empty one.
    for (const char* name : {"folder.flac", "folder"}) {
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QString::fromLatin1(name))));
        EXPECT_EQ(ID3Tagger(m_dir.filePath(QString::fromLatin1(name))).readTrack(), nullptr) << name;
    }
    // Opening a pipe for reading waits for a writer, and there is none here, so a reader that
    // opened it before looking at its kind would hang the test.
    const QString fifo = m_dir.filePath(u"pipe.opus"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(ID3Tagger(fifo).readTrack(), nullptr);
}

TEST(AudioFileTaggerStream, ReadsFromMemoryAsFromAFile) {
    // What the fuzz target drives: the readers over bytes, here a cut FLAC header that claims more blocks.
    QByteArray flac("fLaC\x00\x00\x00\x22", 8);
    // The bytes of the stream info block, whose header above declares 0x22 = 34 of them.
    flac.append(QByteArray(34, '\x01'));
    // The header of a comment block: 0x84 is the last-block flag plus type 4, and the length FF FF
    // FF claims 16777215 bytes where none follow.
    flac.append(QByteArray("\x84\xFF\xFF\xFF", 4));
    TagLib::ByteVector bytes(flac.constData(), static_cast<unsigned int>(flac.size()));
    TagLib::ByteVectorStream stream(bytes);
    Track track;
    track.setTitle(u"kept"_s);
    // Besides returning false, a failed read must leave the track as it was, which the title set
    // beforehand shows.
    EXPECT_FALSE(AudioFileTagger::readTags(stream, AudioFormat::Container::FLAC, track));
    EXPECT_EQ(track.title(), u"kept"_s);
}

// Leading space is skipped and reading stops at the first character that is not a digit. Text
// without a leading number gives 0, and a number too large for 32 bits gives the largest value
// instead of wrapping round.
TEST(AudioFileTaggerNumbers, LeadingNumbers) {
    const std::pair<const char*, quint32> cases[] = {
        {"2001-05-03", 2001}, {" 3/12", 3}, {"07", 7}, {"", 0}, {"x1", 0}, {"99999999999", 0xFFFFFFFFu}};
    for (const auto& [text, number] : cases)
        EXPECT_EQ(AudioFileTagger::leadingNumber(TagLib::String(text)), number) << text;
}

} // namespace
