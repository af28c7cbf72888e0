#include "tags/ID3Tagger.h"

#include "TagFixtures.h"
#include "platform/Log.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <attachedpictureframe.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <textidentificationframe.h>

using namespace Qt::StringLiterals;
using namespace TagFixtures;

namespace {

QByteArray png(QColor color, QSize size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TagLib::String tl(const QString& text) {
    return TagLib::String(text.toUtf8().toStdString(), TagLib::String::UTF8);
}

class ID3TaggerTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    // About ten seconds of MP3 frames, with an ID3v2 tag that edit fills.
    template <class Edit>
    QString mp3(const char* name, Edit edit) {
        const QString file = path(name);
        EXPECT_TRUE(writeFile(file, mp3Frames(384)));
        TagLib::MPEG::File mpeg(QFile::encodeName(file).constData());
        edit(*mpeg.ID3v2Tag(true));
        EXPECT_TRUE(mpeg.save(TagLib::MPEG::File::ID3v2));
        return file;
    }

    void addPicture(TagLib::ID3v2::Tag& tag, const QByteArray& bytes) {
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/png");
        frame->setPicture(TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size())));
        tag.addFrame(frame);
    }

    static void setTrackFrame(TagLib::ID3v2::Tag& tag, const char* text) {
        tag.removeFrames("TRCK");
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TRCK", TagLib::String::Latin1);
        frame->setText(text);
        tag.addFrame(frame);
    }

    static std::string trackFrame(const QString& file) {
        TagLib::MPEG::File mpeg(QFile::encodeName(file).constData());
        const auto& frames = mpeg.ID3v2Tag(true)->frameListMap()["TRCK"];
        return frames.isEmpty() ? std::string() : frames.front()->toString().to8Bit();
    }

    QTemporaryDir m_dir;
};

TEST_F(ID3TaggerTest, ReadsMP3TagsLengthAndFirstPicture) {
    const QString file = mp3("Song.MP3", [this](TagLib::ID3v2::Tag& tag) {
        tag.setTitle(tl(u"Für Elise"_s));
        tag.setArtist(tl(u"Beethoven"_s));
        tag.setAlbum(tl(u"Klavier"_s));
        tag.setGenre(tl(u"Classical"_s));
        tag.setTrack(7);
        tag.setYear(1810);
        addPicture(tag, png(Qt::red, {2, 3}));
        addPicture(tag, png(Qt::green, {5, 5}));
    });
    const std::shared_ptr<Track> track = ID3Tagger(file).readTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->title(), u"Für Elise"_s);
    EXPECT_EQ(track->artist(), u"Beethoven"_s);
    EXPECT_EQ(track->album(), u"Klavier"_s);
    EXPECT_EQ(track->genre(), u"Classical"_s);
    EXPECT_EQ(track->trackNumber(), 7u);
    EXPECT_EQ(track->year(), 1810u);
    EXPECT_EQ(track->length(), 10u);
    EXPECT_EQ(track->fileType(), 1);
    EXPECT_EQ(track->filesize(), static_cast<quint64>(QFileInfo(file).size()));
    EXPECT_EQ(track->fullPath(), file);
    EXPECT_TRUE(track->filename().isNull());
    ASSERT_FALSE(track->image().isNull());
    EXPECT_EQ(track->image().size(), QSize(2, 3));
    EXPECT_EQ(track->image().pixelColor(0, 0), QColor(Qt::red));
}

TEST_F(ID3TaggerTest, TrailingZeroCharactersAreTrimmed) {
    const QString file = mp3("zeros.mp3", [](TagLib::ID3v2::Tag& tag) {
        tag.setTitle(TagLib::String(std::wstring(L"Title \0\0", 8)));
        tag.setArtist(TagLib::String(std::wstring(L"\0\0\0", 3)));
    });
    const std::shared_ptr<Track> track = ID3Tagger(file).readTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->title(), u"Title "_s);
    EXPECT_TRUE(track->artist().isEmpty());
    EXPECT_FALSE(track->artist().isNull());
    EXPECT_TRUE(track->image().isNull());
}

TEST(TrimTagString, Cases) {
    EXPECT_TRUE(ID3Tagger::trimTagString(QString()).isNull());
    EXPECT_TRUE(ID3Tagger::trimTagString(u""_s).isNull());
    EXPECT_EQ(ID3Tagger::trimTagString(QString(u"\0\0"_s)), u""_s);
    EXPECT_FALSE(ID3Tagger::trimTagString(QString(u"\0"_s)).isNull());
    EXPECT_EQ(ID3Tagger::trimTagString(QString(u" a \0"_s)), u" a "_s);
}

TEST_F(ID3TaggerTest, TypesOtherThanMP3WAVAndWMAGivePathTypeAndSizeOnly) {
    const std::pair<const char*, qint32> cases[] = {
        {"song.ogg", 3}, {"song.flac", 31}, {"song.m4a", 5}, {"x", 43}};
    for (const auto& [name, code] : cases) {
        // Real MP3 content with a tag, so only the name decides that it is not read.
        const QString file = mp3(name, [](TagLib::ID3v2::Tag& tag) { tag.setTitle("Hidden"); });
        const std::shared_ptr<Track> track = ID3Tagger(file).readTrack();
        ASSERT_NE(track, nullptr) << name;
        EXPECT_EQ(track->fileType(), code) << name;
        EXPECT_TRUE(track->title().isEmpty()) << name;
        EXPECT_EQ(track->length(), 0u) << name;
        EXPECT_EQ(track->filesize(), static_cast<quint64>(QFileInfo(file).size())) << name;
    }
}

TEST_F(ID3TaggerTest, WMAGoesToTheASFReader) {
    using namespace TagFixtures::Asf;
    const QString file = path("song.WMA");
    ASSERT_TRUE(writeFile(file, header({contentDescription(utf16(u"From ASF"_s), {})})));
    const std::shared_ptr<Track> track = ID3Tagger(file).readTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->title(), u"From ASF"_s);
    EXPECT_EQ(track->fileType(), 2);
}

TEST_F(ID3TaggerTest, MissingFileGivesNull) {
    EXPECT_EQ(ID3Tagger(path("missing.mp3")).readTrack(), nullptr);
    EXPECT_EQ(ID3Tagger(path("missing.ogg")).readTrack(), nullptr);
    EXPECT_EQ(ID3Tagger().readTrack(), nullptr);
}

TEST_F(ID3TaggerTest, UnparsableMP3KeepsPathTypeAndSize) {
    const QString file = path("noise.mp3");
    ASSERT_TRUE(writeFile(file, QByteArray(100, 'n')));
    const std::shared_ptr<Track> track = ID3Tagger(file).readTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(track->title().isEmpty());
    EXPECT_EQ(track->filesize(), 100u);
    EXPECT_EQ(track->fileType(), 1);
}

TEST_F(ID3TaggerTest, WavLengthAndTitle) {
    struct Case {
        quint32 bytesPerSecond;
        quint32 dataSize;
        quint32 length;
    };
    for (const Case& c : {Case{176400, 1764001, 11}, Case{176400, 1764000, 10}, Case{176400, 0, 0},
                          Case{1, 0xFFFFFFFF, 0xFFFFFFFF}, Case{0xFFFFFFFF, 0xFFFFFFFF, 1}}) {
        const QString file = path("My Song.v2.wav");
        ASSERT_TRUE(writeFile(file, wavHeader(c.bytesPerSecond, c.dataSize)));
        const std::shared_ptr<Track> track = ID3Tagger(file).readTrack();
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->length(), c.length) << c.dataSize;
        EXPECT_EQ(track->title(), u"My Song.v2"_s);
        EXPECT_EQ(track->fileType(), 0);
    }
}

TEST_F(ID3TaggerTest, WavWithoutByteRateOrTooShort) {
    const QString zero = path("zero.wav");
    ASSERT_TRUE(writeFile(zero, wavHeader(0, 1000)));
    Log::Capture capture;
    const std::shared_ptr<Track> track = ID3Tagger(zero).readTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->length(), 0u);
    EXPECT_EQ(track->title(), u"zero"_s);
    EXPECT_TRUE(capture.contains(u"bytesPerSecond == 0 in file %1"_s.arg(zero)));

    const QString shortFile = path("short.wav");
    ASSERT_TRUE(writeFile(shortFile, wavHeader(176400, 1000).left(43)));
    EXPECT_EQ(ID3Tagger::wavFileLength(shortFile), 0u);

    const QString missing = path("missing.wav");
    EXPECT_EQ(ID3Tagger::wavFileLength(missing), 0u);
    EXPECT_TRUE(capture.contains(u"Cannot open file :%1"_s.arg(missing)));
}

TEST_F(ID3TaggerTest, WriteTrackKeepsTheTotalOfTRCK) {
    struct Case {
        const char* before;
        const char* after;
    };
    for (const Case& c : {Case{"3/12", "5/12"}, Case{"3", "5"}, Case{"3/12/1", "5"}, Case{nullptr, "5"}}) {
        const QString file = mp3("edit.mp3", [&c](TagLib::ID3v2::Tag& tag) {
            tag.setComment("keep me");
            if (c.before)
                setTrackFrame(tag, c.before);
        });
        Track track;
        track.setFullPath(file);
        track.setTitle(u"Nuevo título"_s);
        track.setArtist(u"Artista"_s);
        track.setAlbum(u"Álbum"_s);
        track.setGenre(u"Rock"_s);
        track.setYear(2001);
        track.setTrackNumber(5);
        ID3Tagger::writeTrack(track);

        EXPECT_EQ(trackFrame(file), c.after) << (c.before ? c.before : "none");
        const std::shared_ptr<Track> read = ID3Tagger(file).readTrack();
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->title(), u"Nuevo título"_s);
        EXPECT_EQ(read->artist(), u"Artista"_s);
        EXPECT_EQ(read->album(), u"Álbum"_s);
        EXPECT_EQ(read->genre(), u"Rock"_s);
        EXPECT_EQ(read->year(), 2001u);
        EXPECT_EQ(read->trackNumber(), 5u);
        TagLib::MPEG::File mpeg(QFile::encodeName(file).constData());
        EXPECT_EQ(mpeg.tag()->comment(), "keep me");
    }
}

TEST_F(ID3TaggerTest, WriteTrackToAMissingFileDoesNothing) {
    Track track;
    track.setFullPath(path("missing.mp3"));
    track.setTitle(u"x"_s);
    ID3Tagger::writeTrack(track);
    EXPECT_FALSE(QFile::exists(track.fullPath()));
}

} // namespace
