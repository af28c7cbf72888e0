/*
 * Checks ID3Tagger against real files in a temporary folder: what it reads from MP3, WMA and WAV
 * files, what it refuses, and what writing changes on disk. Tests build a file with TagLib, ffmpeg
 * or hand-made bytes, run the tagger on its path, then compare the returned Track, or reopen the
 * file by other means to see what was stored. Reading expects the file name to choose the format,
 * a null Track for whatever is not a regular file, and a Track with path, type and size when the
 * content cannot be parsed. Writing expects unrelated tag content and audio bytes to survive.
 */
#include "tags/ID3Tagger.h"

#include "ImageFixtures.h"
#include "TagFixtures.h"
#include "platform/Log.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <attachedpictureframe.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <sys/stat.h>
#include <textidentificationframe.h>

using namespace Qt::StringLiterals;
using namespace TagFixtures;

using ImageFixtures::png;

namespace {

// Goes through UTF-8, so accented text such as "Für Elise" reaches TagLib whole. qs makes the
// opposite trip.
TagLib::String tl(const QString& text) {
    return TagLib::String(text.toUtf8().toStdString(), TagLib::String::UTF8);
}

// The true asks TagLib for UTF-8, which is what fromStdString expects; the default Latin-1 bytes
// would garble accented letters.
QString qs(const TagLib::String& text) {
    return QString::fromStdString(text.to8Bit(true));
}

// A file that cannot be opened gives an empty array, just as an empty file does, so callers that
// care also check for content.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An MP3 file cut apart by hand, independently of TagLib: the leading ID3v2 tag, the audio frames and the
// trailing ID3v1 tag (either tag empty when missing).
struct Mp3Layout {
    // Header, frames and padding of the tag together, so the three parts joined in order give the
    // file back.
    QByteArray id3v2;
    QByteArray audio;
    QByteArray id3v1;
};

// Finds the borders of the audio from the tag header at the front and the fixed 128-byte block at
// the back. Being independent of TagLib, it can show that a write by TagLib left the audio bytes
// alone.
Mp3Layout splitMp3(const QByteArray& bytes) {
    Mp3Layout layout;
    qsizetype start = 0;
    if (bytes.size() >= 10 && bytes.startsWith("ID3")) {
        // Plain char may be signed, so a byte of 0x80 or more would turn negative without the step
        // through unsigned char and spoil the arithmetic.
        const auto b = [&bytes](int i) {
            return static_cast<qsizetype>(static_cast<unsigned char>(bytes[i]));
        };
        // ID3v2 sizes carry seven bits in a byte, hence shifts by 7, 14 and 21. Size bytes 0, 0,
        // 2, 1 give 2 * 128 + 1 = 257.
        const qsizetype size = (b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9);
        // The stored size leaves out the ten-byte header, and also the ten-byte footer that flag
        // 0x10 announces. With size 257 the audio starts at 267, or at 277 with a footer.
        start = 10 + size + ((b(5) & 0x10) ? 10 : 0);
        layout.id3v2 = bytes.left(start);
    }
    qsizetype end = bytes.size();
    // An ID3v1 tag is exactly the last 128 bytes and starts with "TAG". Measuring from start keeps
    // bytes of the leading tag from being taken for it.
    if (end - start >= 128 && bytes.mid(end - 128, 3) == "TAG") {
        layout.id3v1 = bytes.mid(end - 128);
        end -= 128;
    }
    layout.audio = bytes.mid(start, end - start);
    return layout;
}

// The values that the writing tests store and then look for. They must fit ID3v1 too, as one test
// reads them back from there: texts of at most 30 Latin-1 characters, a genre from the standard
// list and a track number that fits a byte. Track 5 differs from the 3 that the files start with,
// so a write that did nothing shows up.
std::shared_ptr<Track> editedTrack(const QString& file) {
    auto track = std::make_shared<Track>();
    track->setFullPath(file);
    track->setTitle(u"Nuevo título"_s);
    track->setArtist(u"Artista"_s);
    track->setAlbum(u"Álbum"_s);
    track->setGenre(u"Rock"_s);
    track->setYear(2001);
    track->setTrackNumber(5);
    return track;
}

// GoogleTest builds a new fixture for each test, so tests may reuse file names without meeting one
// another's files.
class ID3TaggerTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    // About ten seconds of MP3 frames, with an ID3v2 tag that edit fills.
    template <class Edit>
    QString mp3(const char* name, Edit edit) {
        // The frames must be on disk before TagLib opens the file, since saving puts the tag in
        // front of them. MPEG::File is chosen explicitly, so name may carry any extension and the
        // content is still MP3. The mpeg object closes the file on return, before the tagger gets
        // the path.
        const QString file = path(name);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // cannot be used in a function that returns a QString.
        EXPECT_TRUE(writeFile(file, mp3Frames(384)));
        TagLib::MPEG::File mpeg(QFile::encodeName(file).constData());
        // Passing true makes TagLib create the tag when the file has none, so there is always one
        // to dereference.
        edit(*mpeg.ID3v2Tag(true));
        EXPECT_TRUE(mpeg.save(TagLib::MPEG::File::ID3v2));
        return file;
    }

    // The tag takes ownership of the frame, so it is not deleted here. Repeated calls append,
    // which lets a test store several pictures in a known order.
    void addPicture(TagLib::ID3v2::Tag& tag, const QByteArray& bytes) {
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setMimeType("image/png");
        frame->setPicture(TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size())));
        tag.addFrame(frame);
    }

    // Writes TRCK as raw text, since TagLib's setTrack takes a number and cannot express "3/12".
    // Old frames go first so that a single one remains.
    static void setTrackFrame(TagLib::ID3v2::Tag& tag, const char* text) {
        tag.removeFrames("TRCK");
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TRCK", TagLib::String::Latin1);
        frame->setText(text);
        tag.addFrame(frame);
    }

    // Gives the text of the first TRCK frame, total included, which Track::trackNumber does not
    // show. An empty string means there is no such frame. The file is opened afresh, so the result
    // is what was saved, and the tag created by true is not written back.
    static std::string trackFrame(const QString& file) {
        TagLib::MPEG::File mpeg(QFile::encodeName(file).constData());
        const auto& frames = mpeg.ID3v2Tag(true)->frameListMap()["TRCK"];
        return frames.isEmpty() ? std::string() : frames.front()->toString().to8Bit();
    }

    // Deletes the folder and its contents when the fixture is destroyed.
    QTemporaryDir m_dir;
};

TEST_F(ID3TaggerTest, ReadsMP3TagsLengthAndFirstPicture) {
    // The upper-case extension is deliberate: the type must be recognised whatever the case.
    const QString file = mp3("Song.MP3", [this](TagLib::ID3v2::Tag& tag) {
        tag.setTitle(tl(u"Für Elise"_s));
        tag.setArtist(tl(u"Beethoven"_s));
        tag.setAlbum(tl(u"Klavier"_s));
        tag.setGenre(tl(u"Classical"_s));
        tag.setTrack(7);
        tag.setYear(1810);
        // The pictures differ in size and colour, so the checks on 2 x 3 and red prove that the
        // first one was taken.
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
    // readTrack sets the full path and leaves the separate file name null.
    EXPECT_TRUE(track->filename().isNull());
    ASSERT_FALSE(track->image().isNull());
    EXPECT_EQ(track->image().size(), QSize(2, 3));
    EXPECT_EQ(track->image().pixelColor(0, 0), QColor(Qt::red));
}

// The quick read gives the very texts, numbers and size of the whole one, and nothing of the audio or the
// art, wherever the tags stand: a small ID3v2 tag, one larger than what is read ahead (its art), an ID3v1
// tag alone at the end, both (the ID3v1 one filling what the ID3v2 one lacks), none, and a file shorter than
// any tag.
TEST_F(ID3TaggerTest, ReadingTheTagsAloneGivesTheWholeReadsTags) {
    // Builds one file with the chosen combination of tags. The two tags get different titles and
    // track numbers, and the album and year go to the ID3v1 tag alone, so a result tells which tag
    // it came from.
    auto tagged = [this](const char* name, bool v2, bool v1, bool art) {
        const QString file = path(name);
        EXPECT_TRUE(writeFile(file, mp3Frames(384)));
        TagLib::MPEG::File mpeg(QFile::encodeName(file).constData());
        if (v2) {
            TagLib::ID3v2::Tag& tag = *mpeg.ID3v2Tag(true);
            // The spaces around the title would expose any difference in trimming between the two
            // reads.
            tag.setTitle(tl(u" Für Elise "_s));
            tag.setArtist(tl(u"Beethoven"_s));
            tag.setTrack(7);
            // Bytes that do not pack: the tag outgrows what is read ahead of it.
            if (art) {
                // 80 << 10 is 81920 bytes. They are no decodable image, which does not matter as
                // the quick read must ignore the art.
                QByteArray picture(80 << 10, Qt::Uninitialized);
                for (qsizetype i = 0; i < picture.size(); ++i)
                    picture[i] = char((i * 7919) >> 3);
                addPicture(tag, picture);
            }
        }
        if (v1) {
            TagLib::ID3v1::Tag& tag = *mpeg.ID3v1Tag(true);
            tag.setTitle("Old Title");
            tag.setAlbum("Klavier");
            tag.setYear(1810);
            tag.setTrack(3);
        }
        // The mask names the tags to store: one, both, or 0 for a file of bare audio frames.
        EXPECT_TRUE(mpeg.save((v2 ? TagLib::MPEG::File::ID3v2 : 0) | (v1 ? TagLib::MPEG::File::ID3v1 : 0)));
        return file;
    };
    const QString files[] = {
        tagged("v2.mp3", true, false, false),    tagged("art.mp3", true, false, true),
        tagged("v1.mp3", false, true, false),    tagged("both.mp3", true, true, false),
        tagged("none.mp3", false, false, false),
    };
    EXPECT_GT(QFileInfo(files[1]).size(), 64 << 10);
    for (const QString& file : files) {
        // The whole read serves as the reference, so this loop shows agreement, not correctness;
        // the fixed values after it pin that down.
        const std::shared_ptr<Track> whole = ID3Tagger(file).readTrack();
        const std::shared_ptr<Track> tags = ID3Tagger(file).readTags();
        ASSERT_TRUE(whole && tags) << file.toStdString();
        EXPECT_EQ(tags->title(), whole->title()) << file.toStdString();
        EXPECT_EQ(tags->artist(), whole->artist()) << file.toStdString();
        EXPECT_EQ(tags->album(), whole->album()) << file.toStdString();
        EXPECT_EQ(tags->year(), whole->year()) << file.toStdString();
        EXPECT_EQ(tags->trackNumber(), whole->trackNumber()) << file.toStdString();
        EXPECT_EQ(tags->filesize(), whole->filesize()) << file.toStdString();
        // These two differ from the whole read on purpose: a length would need the audio, and an
        // image the art.
        EXPECT_EQ(tags->length(), 0u);
        EXPECT_TRUE(tags->image().isNull());
    }
    // Two reads that were both empty would also agree, hence some known values: track 7 from the
    // ID3v2 tag, the album that was given to the ID3v1 tag of both.mp3, and the title of the file
    // with ID3v1 alone.
    EXPECT_EQ(ID3Tagger(files[0]).readTags()->trackNumber(), 7u);
    EXPECT_EQ(ID3Tagger(files[3]).readTags()->album(), u"Klavier"_s);
    EXPECT_EQ(ID3Tagger(files[2]).readTags()->title(), u"Old Title"_s);

    const QString tiny = path("tiny.mp3");
    // Starts like an ID3v2 tag but ends before its ten-byte header is complete. It still gives a
    // Track, with the size of 3 and no title.
    ASSERT_TRUE(writeFile(tiny, "ID3"));
    const std::shared_ptr<Track> cut = ID3Tagger(tiny).readTags();
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->title().isEmpty());
    EXPECT_EQ(cut->filesize(), 3u);
    // A named pipe is no file: no read waits for a writer.
    const QString pipe = path("pipe.mp3");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(ID3Tagger(pipe).readTags(), nullptr);
    EXPECT_EQ(ID3Tagger(m_dir.filePath(u"missing.mp3"_s)).readTags(), nullptr);
}

TEST_F(ID3TaggerTest, TrailingZeroCharactersAreTrimmed) {
    const QString file = mp3("zeros.mp3", [](TagLib::ID3v2::Tag& tag) {
        // The explicit length keeps the zeros, as a wstring made from the bare literal would stop
        // at the first. Six characters and two zeros make 8; the trimming must drop the zeros and
        // leave the space.
        tag.setTitle(TagLib::String(std::wstring(L"Title \0\0", 8)));
        tag.setArtist(TagLib::String(std::wstring(L"\0\0\0", 3)));
    });
    const std::shared_ptr<Track> track = ID3Tagger(file).readTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->title(), u"Title "_s);
    EXPECT_TRUE(track->artist().isEmpty());
    // Text made up of zeros alone becomes empty but not null, so a field that was present stays
    // distinguishable from a null string.
    EXPECT_FALSE(track->artist().isNull());
    EXPECT_TRUE(track->image().isNull());
}

// QString compares null and empty as equal, so the difference needs isNull: null input stays null,
// while input of nothing but zeros gives an empty string that is not null. Spaces are kept, even
// one that stood before a zero.
TEST(TrimTagString, Cases) {
    EXPECT_TRUE(ID3Tagger::trimTagString(QString()).isNull());
    EXPECT_TRUE(ID3Tagger::trimTagString(u""_s).isNull());
    EXPECT_EQ(ID3Tagger::trimTagString(QString(u"\0\0"_s)), u""_s);
    EXPECT_FALSE(ID3Tagger::trimTagString(QString(u"\0"_s)).isNull());
    EXPECT_EQ(ID3Tagger::trimTagString(QString(u" a \0"_s)), u" a "_s);
}

TEST_F(ID3TaggerTest, MP3ContentUnderAnotherNameGivesPathTypeAndSizeOnly) {
    // The expected type code follows from the name alone, and a name without an extension has a
    // code as well.
    const std::pair<const char*, qint32> cases[] = {
        {"song.ogg", 3}, {"song.flac", 31}, {"song.m4a", 5}, {"x", 43}};
    for (const auto& [name, code] : cases) {
        // Real MP3 content with a tag: under these names only FLAC, Ogg and MP4 content is read.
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
    // The ASF header is enough here: there is no audio behind it, and the title can only come from
    // its content description.
    ASSERT_TRUE(writeFile(file, header({contentDescription(utf16(u"From ASF"_s), {})})));
    const std::shared_ptr<Track> track = ID3Tagger(file).readTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->title(), u"From ASF"_s);
    EXPECT_EQ(track->fileType(), 2);
}

TEST_F(ID3TaggerTest, MissingFileGivesNull) {
    // Asked under two extensions, as the name decides which reader is used. A tagger made without
    // a path also gives null.
    EXPECT_EQ(ID3Tagger(path("missing.mp3")).readTrack(), nullptr);
    EXPECT_EQ(ID3Tagger(path("missing.ogg")).readTrack(), nullptr);
    EXPECT_EQ(ID3Tagger().readTrack(), nullptr);
}

TEST_F(ID3TaggerTest, UnparsableMP3KeepsPathTypeAndSize) {
    const QString file = path("noise.mp3");
    // No tag and no MPEG frame can be found in these bytes. The file exists, though, so the result
    // is a Track with the basics and not null.
    ASSERT_TRUE(writeFile(file, QByteArray(100, 'n')));
    const std::shared_ptr<Track> track = ID3Tagger(file).readTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(track->title().isEmpty());
    EXPECT_EQ(track->filesize(), 100u);
    EXPECT_EQ(track->fileType(), 1);
}

// The read that also looks for MPEG audio tells what the check of its own tells, with the same tags.
TEST_F(ID3TaggerTest, ReadingTellsWhetherAnMP3NameHoldsMpegAudioAsTheCheckDoes) {
    const QString tagged = mp3("tagged.mp3", [](TagLib::ID3v2::Tag& tag) { tag.setTitle("Tagged"); });
    ASSERT_TRUE(writeFile(path("frames.mp3"), mp3Frames(8)));
    ASSERT_TRUE(writeFile(path("noise.mp3"), QByteArray(5000, 'n')));
    ASSERT_TRUE(writeFile(path("empty.mp3"), QByteArray()));
    // Real MP3 frames under a WAV name: the expected answer is false, because the name is judged
    // before the content.
    ASSERT_TRUE(writeFile(path("frames.wav"), mp3Frames(8)));
    const struct {
        QString file;
        bool audio;
    } cases[] = {{tagged, true},
                 {path("frames.mp3"), true},
                 {path("noise.mp3"), false},
                 {path("empty.mp3"), false},
                 {path("frames.wav"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Starts out as the wrong answer, so the test fails if readTrack leaves the argument
        // untouched in either the true or the false case.
        bool audio = !c.audio;
        const std::shared_ptr<Track> read = ID3Tagger(c.file).readTrack(audio);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(audio, c.audio);
        // hasMP3Audio is compared for the .mp3 names alone; the WAV case concerns the read.
        if (c.file.endsWith(u".mp3"_s)) {
            EXPECT_EQ(audio, ID3Tagger::hasMP3Audio(c.file));
        }
        EXPECT_EQ(read->title(), ID3Tagger(c.file).readTrack()->title());
    }
}

TEST_F(ID3TaggerTest, WavLengthAndTitle) {
    struct Case {
        quint32 bytesPerSecond;
        quint32 dataSize;
        quint32 length;
    };
    // Length is data size over byte rate, rounded up: 1764001 / 176400 is just over 10 and gives
    // 11, while 1764000 gives exactly 10. The last two cases guard the arithmetic: rounding up by
    // adding the rate minus one in 32 bits would wrap for 0xFFFFFFFF, where the answer must be 1.
    for (const Case& c : {Case{176400, 1764001, 11}, Case{176400, 1764000, 10}, Case{176400, 0, 0},
                          Case{1, 0xFFFFFFFF, 0xFFFFFFFF}, Case{0xFFFFFFFF, 0xFFFFFFFF, 1}}) {
        // Two dots in the name show that the title loses just the last suffix.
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
    // Must exist before the read, since the message is logged during it. It stays active to the
    // end of the test and also catches the message about the missing file.
    Log::Capture capture;
    const std::shared_ptr<Track> track = ID3Tagger(zero).readTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->length(), 0u);
    EXPECT_EQ(track->title(), u"zero"_s);
    EXPECT_TRUE(capture.contains(u"bytesPerSecond == 0 in file %1"_s.arg(zero)));

    const QString shortFile = path("short.wav");
    // Cut to 43 bytes, the header is incomplete, and the length must come out as 0 even though the
    // byte rate is valid.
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
    // The number is replaced by 5 and a total is kept if the old text is a plain number/total:
    // "3/12" becomes "5/12". A text with a second slash is not understood as such, so "3/12/1"
    // becomes "5", as does a file with no TRCK frame (nullptr).
    for (const Case& c : {Case{"3/12", "5/12"}, Case{"3", "5"}, Case{"3/12/1", "5"}, Case{nullptr, "5"}}) {
        const QString file = mp3("edit.mp3", [&c](TagLib::ID3v2::Tag& tag) {
            // A field that Track does not supply here, used to show that writing edits the
            // existing tag instead of replacing it.
            tag.setComment("keep me");
            if (c.before)
                setTrackFrame(tag, c.before);
        });
        EXPECT_TRUE(ID3Tagger::writeTrack(*editedTrack(file)));

        EXPECT_EQ(trackFrame(file), c.after) << (c.before ? c.before : "none");
        const std::shared_ptr<Track> read = ID3Tagger(file).readTrack();
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->title(), u"Nuevo título"_s);
        EXPECT_EQ(read->artist(), u"Artista"_s);
        EXPECT_EQ(read->album(), u"Álbum"_s);
        EXPECT_EQ(read->genre(), u"Rock"_s);
        EXPECT_EQ(read->year(), 2001u);
        EXPECT_EQ(read->trackNumber(), 5u);
        // Opened with TagLib directly, so the check of the comment does not depend on the tagger's
        // own reading.
        TagLib::MPEG::File mpeg(QFile::encodeName(file).constData());
        EXPECT_EQ(mpeg.tag()->comment(), "keep me");
    }
}

TEST_F(ID3TaggerTest, WriteTrackToAMissingFileDoesNothing) {
    Track track;
    track.setFullPath(path("missing.mp3"));
    track.setTitle(u"x"_s);
    // Both the question beforehand and the write itself must refuse, and the write must not create
    // the file.
    EXPECT_FALSE(ID3Tagger::canWriteTags(track.fullPath()));
    EXPECT_EQ(ID3Tagger::writeTags(track), ID3Tagger::Written::Failed);
    EXPECT_FALSE(QFile::exists(track.fullPath()));
}

TEST_F(ID3TaggerTest, WritingIsRefusedForEveryTypeButMP3) {
    struct Case {
        const char* name;
        QStringList codec;
        // What canWriteTags answers. It goes by the name of an existing regular file, so it can
        // say true where writeTags then finds other content and returns NotMP3.
        bool offeredByName;
    };
    // Where -f is given, it forces a container that does not match the extension, as ffmpeg would
    // otherwise choose it from the output name.
    const Case cases[] = {
        {"song.wma", {u"-c:a"_s, u"wmav2"_s, u"-b:a"_s, u"32k"_s}, false},
        {"song.WAV", {u"-c:a"_s, u"pcm_s16le"_s}, false},
        {"song.flac", {u"-c:a"_s, u"flac"_s}, false},
        // MP3 audio in a file whose name says otherwise is not written either, as it is not read.
        {"song.ogg", {u"-c:a"_s, u"libmp3lame"_s, u"-f"_s, u"mp3"_s}, false},
        // Only the writer opens the file, and finds no MPEG audio in it.
        {"wma inside.mp3", {u"-c:a"_s, u"wmav2"_s, u"-b:a"_s, u"32k"_s, u"-f"_s, u"asf"_s}, true},
    };
    for (const Case& c : cases) {
        const QString file = path(c.name);
        ASSERT_TRUE(
            ffmpegTone(1, c.codec + QStringList{u"-ac"_s, u"1"_s, u"-metadata"_s, u"title=Old"_s}, file))
            << c.name;
        // Taken before the attempt, so that the comparison afterwards covers the whole file: a
        // refused write must not alter a single byte.
        const QByteArray before = readAll(file);
        EXPECT_EQ(ID3Tagger::canWriteTags(file), c.offeredByName) << c.name;
        Log::Capture capture;
        EXPECT_EQ(ID3Tagger::writeTags(*editedTrack(file)), ID3Tagger::Written::NotMP3) << c.name;
        EXPECT_TRUE(capture.contains(u"Tags are only written into MP3 files, not into %1"_s.arg(file)))
            << c.name;
        EXPECT_TRUE(readAll(file) == before) << c.name << ": file changed";
    }
    // The opposite case, so that a canWriteTags which always refused would not pass.
    const QString mp3File = mp3("Song.MP3", [](TagLib::ID3v2::Tag&) {});
    EXPECT_TRUE(ID3Tagger::canWriteTags(mp3File));
}

TEST_F(ID3TaggerTest, WritingAnMP3KeepsItsAudioAndUpdatesBothTags) {
    // The flags describe the tags present before the write. Afterwards both kinds are expected in
    // every layout.
    struct Layout {
        const char* name;
        QStringList tags;
        bool id3v2;
        bool id3v1;
    };
    const Layout layouts[] = {
        {"both", {u"-id3v2_version"_s, u"3"_s, u"-write_id3v1"_s, u"1"_s}, true, true},
        {"id3v2.4", {u"-id3v2_version"_s, u"4"_s, u"-write_id3v1"_s, u"0"_s}, true, false},
        // ffmpeg writes no ID3v1 tag without an ID3v2 one: the leading tag is cut off below.
        {"id3v1", {u"-id3v2_version"_s, u"3"_s, u"-write_id3v1"_s, u"1"_s}, false, true},
    };
    // Old values differ from those of editedTrack in all fields, so none can pass by being left
    // over. The track carries a total to see whether it survives.
    const QStringList encode = {u"-ac"_s,       u"1"_s,
                                u"-c:a"_s,      u"libmp3lame"_s,
                                u"-b:a"_s,      u"32k"_s,
                                u"-metadata"_s, u"title=Old title"_s,
                                u"-metadata"_s, u"artist=Old artist"_s,
                                u"-metadata"_s, u"album=Old album"_s,
                                u"-metadata"_s, u"genre=Jazz"_s,
                                u"-metadata"_s, u"date=1999"_s,
                                u"-metadata"_s, u"track=3/12"_s};
    for (const Layout& l : layouts) {
        const QString file = path("encoded.mp3");
        ASSERT_TRUE(ffmpegTone(3, encode + l.tags, file)) << l.name;
        if (!l.id3v2) {
            // Writing back just the audio and the trailing tag leaves a file with ID3v1 alone.
            const Mp3Layout encoded = splitMp3(readAll(file));
            ASSERT_TRUE(writeFile(file, encoded.audio + encoded.id3v1));
        }
        const Mp3Layout before = splitMp3(readAll(file));
        // Makes sure that the file really has the layout under test; otherwise the checks after
        // the write would prove nothing about it.
        ASSERT_EQ(!before.id3v2.isEmpty(), l.id3v2) << l.name;
        ASSERT_EQ(!before.id3v1.isEmpty(), l.id3v1) << l.name;
        // Three seconds at 32 kbit/s are about 12000 bytes, so this catches a file with hardly any
        // audio, for which the comparison of the frames would mean little.
        ASSERT_GT(before.audio.size(), 4000) << l.name;

        EXPECT_TRUE(ID3Tagger::canWriteTags(file)) << l.name;
        EXPECT_TRUE(ID3Tagger::writeTrack(*editedTrack(file))) << l.name;

        const Mp3Layout after = splitMp3(readAll(file));
        // Compared as a bool, so a failure does not print thousands of bytes.
        EXPECT_TRUE(after.audio == before.audio) << l.name << ": audio frames changed";
        TagLib::MPEG::File mpeg(QFile::encodeName(file).constData());
        ASSERT_TRUE(mpeg.isValid()) << l.name;
        TagLib::ID3v2::Tag* id3v2 = mpeg.ID3v2Tag(false);
        ASSERT_NE(id3v2, nullptr) << l.name;
        EXPECT_EQ(qs(id3v2->title()), u"Nuevo título"_s) << l.name;
        EXPECT_EQ(qs(id3v2->artist()), u"Artista"_s) << l.name;
        EXPECT_EQ(qs(id3v2->album()), u"Álbum"_s) << l.name;
        EXPECT_EQ(qs(id3v2->genre()), u"Rock"_s) << l.name;
        EXPECT_EQ(id3v2->year(), 2001u) << l.name;
        // The total of 12 can be kept only where a TRCK frame held it. ID3v1 stores a bare number,
        // so that layout ends up with "5".
        EXPECT_EQ(trackFrame(file), l.id3v2 ? "5/12" : "5") << l.name;
        TagLib::ID3v1::Tag* id3v1 = mpeg.ID3v1Tag(false);
        ASSERT_NE(id3v1, nullptr) << l.name;
        EXPECT_EQ(qs(id3v1->title()), u"Nuevo título"_s) << l.name;
        EXPECT_EQ(qs(id3v1->artist()), u"Artista"_s) << l.name;
        EXPECT_EQ(qs(id3v1->album()), u"Álbum"_s) << l.name;
        EXPECT_EQ(qs(id3v1->genre()), u"Rock"_s) << l.name;
        EXPECT_EQ(id3v1->year(), 2001u) << l.name;
        EXPECT_EQ(id3v1->track(), 5u) << l.name;
        EXPECT_EQ(mpeg.audioProperties()->lengthInSeconds(), 3) << l.name;
    }
}

TEST_F(ID3TaggerTest, WavLengthComesFromTheChunksWhereverTheyStand) {
    // ffmpeg puts a LIST chunk with its name between the fmt and data chunks.
    const QString encoded = path("encoded.wav");
    ASSERT_TRUE(ffmpegTone(10, {u"-ac"_s, u"1"_s, u"-c:a"_s, u"pcm_u8"_s}, encoded));
    const QByteArray bytes = readAll(encoded);
    // Confirms that ffmpeg produced the order this test is about. A reader expecting the data size
    // at a fixed offset would take it from the LIST chunk.
    ASSERT_GT(bytes.indexOf("LIST"), 0);
    ASSERT_GT(bytes.indexOf("data"), bytes.indexOf("LIST"));
    const std::shared_ptr<Track> track = ID3Tagger(encoded).readTrack();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->length(), 10u);

    struct Case {
        const char* name;
        QByteArray file;
        quint32 length;
    };
    // A byte rate of 4 makes the nine data bytes of its case last 2.25 seconds, rounded up to 3.
    // That case also has data first and an odd size, so the padding byte must be skipped to reach
    // the fmt chunk.
    QByteArray fmtWithExtension = fmtBody(4);
    put16(fmtWithExtension, 0);
    // Apart from its first four bytes this is a valid file of 1764000 / 176400 = 10 seconds, so
    // the expected 0 is due to the signature alone.
    QByteArray notRiff = riffWave({riffChunk("fmt ", fmtBody(176400)), riffChunk("data", {}, 1764000)});
    notRiff.replace(0, 4, "RIFX");
    // Data chunks with an empty body and a size declare more than the file holds; the length
    // follows the declared size. The fmt chunk cut to 10 bytes ends inside the byte rate, which
    // takes up bytes 8 to 11. For the chunk reaching past the end, 20 + 0xFFFFFFF0 would wrap to 4
    // in 32 bits and lead back into the file, where it must end the search with 0.
    const Case cases[] = {
        {"LIST first",
         riffWave({riffChunk("LIST", QByteArray(26, 'x')), riffChunk("fmt ", fmtBody(176400)),
                   riffChunk("data", {}, 1764001)}),
         11},
        {"odd chunk padded",
         riffWave({riffChunk("fmt ", fmtBody(176400)), riffChunk("junk", QByteArray(3, 'j')),
                   riffChunk("data", {}, 1764000)}),
         10},
        {"data before an extended fmt",
         riffWave({riffChunk("data", QByteArray(9, '\0')), riffChunk("fmt ", fmtWithExtension)}), 3},
        {"no data chunk", riffWave({riffChunk("fmt ", fmtBody(176400))}), 0},
        {"no fmt chunk", riffWave({riffChunk("data", {}, 1000)}), 0},
        {"fmt too short",
         riffWave({riffChunk("fmt ", fmtBody(176400).left(10)), riffChunk("data", {}, 1000)}), 0},
        {"chunk reaching past the end",
         riffWave({riffChunk("LIST", {}, 0xFFFFFFF0u), riffChunk("fmt ", fmtBody(176400)),
                   riffChunk("data", {}, 1000)}),
         0},
        {"not RIFF", notRiff, 0},
    };
    for (const Case& c : cases) {
        const QString file = path("chunks.wav");
        ASSERT_TRUE(writeFile(file, c.file));
        EXPECT_EQ(ID3Tagger::wavFileLength(file), c.length) << c.name;
    }
}

TEST_F(ID3TaggerTest, SomethingThatIsNotARegularFileGivesNull) {
    for (const char* name : {"x.mp3", "x.wav", "x.wma", "x.ogg"}) {
        // A folder can carry any of these extensions, so the name alone must not be enough for
        // either reading or writing.
        const QString folder = path(name);
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_FALSE(ID3Tagger(folder).readTrack()) << name;
        EXPECT_FALSE(ID3Tagger::canWriteTags(folder)) << name;
        EXPECT_FALSE(ID3Tagger::writeTrack(*editedTrack(folder))) << name;
    }
    // Reading a pipe would wait for a writer that never comes.
    for (const char* name : {"pipe.mp3", "pipe.wav", "pipe.wma"}) {
        const QString fifo = path(name);
        // Nothing ever opens the other end, so a reader that opened the pipe in the usual blocking
        // way would hang the test instead of failing it.
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << name;
        EXPECT_FALSE(ID3Tagger(fifo).readTrack()) << name;
        EXPECT_FALSE(ID3Tagger::canWriteTags(fifo)) << name;
    }
    const QString target = mp3("target.mp3", [](TagLib::ID3v2::Tag& tag) { tag.setTitle("Linked"); });
    const QString link = path("link.mp3");
    // A symbolic link counts as what it points to: the check for a regular file must follow it, so
    // linked music stays readable and writable.
    ASSERT_TRUE(QFile::link(target, link));
    const std::shared_ptr<Track> linked = ID3Tagger(link).readTrack();
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->title(), u"Linked"_s);
    EXPECT_TRUE(ID3Tagger::canWriteTags(link));
}

} // namespace
