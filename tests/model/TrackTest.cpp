/*
 * Checks what a Track stores, copies, formats and matches, and how it finds its artwork. image()
 * gives the picture set on the track or, failing that, decodes the bytes after the first 492 of
 * the file named by the itc path. That decoding happens again on each call, and initWithTrack
 * turns its result into a picture the copy owns. The artwork tests write their files into a
 * temporary folder and use Log::Capture to tell a file that cannot be read from one that holds no
 * usable picture.
 */
#include "model/Track.h"

#include "platform/Log.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Qt tells a null string from an empty one. The texts in the loop start empty but not null, while
// the filename alone starts null.
TEST(Track, Defaults) {
    Track track;
    for (const QString& text : {track.title(), track.artist(), track.album(), track.genre(), track.fullPath(),
                                track.itcFilePath()}) {
        EXPECT_FALSE(text.isNull());
        EXPECT_TRUE(text.isEmpty());
    }
    EXPECT_TRUE(track.filename().isNull());
    EXPECT_EQ(track.fileType(), 6);
    EXPECT_EQ(track.itemID(), 0u);
    EXPECT_EQ(track.length(), 0u);
    EXPECT_EQ(track.trackNumber(), 0u);
    EXPECT_EQ(track.year(), 0u);
    EXPECT_EQ(track.filesize(), 0u);
    EXPECT_EQ(track.rating(), 0);
    EXPECT_TRUE(track.image().isNull());
    EXPECT_TRUE(track.dateAdded().isNull());
}

// Setting a null string stores an empty one, even for the filename, which was null before. The
// title is set to "x" first to show that a null also clears an earlier text.
TEST(Track, NullTextsAreStoredAsEmpty) {
    Track track;
    track.setTitle(u"x"_s);
    track.setTitle(QString());
    track.setFilename(QString());
    track.setArtist(QString());
    track.setItcFilePath(QString());
    for (const QString& text : {track.title(), track.filename(), track.artist(), track.itcFilePath()}) {
        EXPECT_FALSE(text.isNull());
        EXPECT_TRUE(text.isEmpty());
    }
}

TEST(Track, InitWithTrackCopiesAllButRatingAndDateAdded) {
    Track source;
    source.setTitle(u"Help!"_s);
    source.setArtist(u"The Beatles"_s);
    source.setAlbum(u"Help!"_s);
    source.setGenre(u"Pop"_s);
    source.setFullPath(u"/m/help.mp3"_s);
    source.setTrackNumber(1);
    source.setYear(1965);
    // Larger than a signed 32-bit number can hold, so a narrower size field would be noticed.
    source.setFilesize(4'000'000'000ull);
    source.setLength(139);
    source.setFileType(1);
    source.setItemID(77);
    // No such file is expected to exist, so the picture compared below can only come from
    // setImage.
    source.setItcFilePath(u"/nowhere.itc"_s);
    QImage art(4, 4, QImage::Format_ARGB32);
    art.fill(Qt::red);
    source.setImage(art);
    source.setRating(80);
    source.setUseCount(12);
    source.setDateAdded(QDateTime::currentDateTimeUtc());

    const std::shared_ptr<Track> copy = Track::initWithTrack(source);
    EXPECT_EQ(copy->title(), u"Help!"_s);
    EXPECT_EQ(copy->artist(), u"The Beatles"_s);
    EXPECT_EQ(copy->album(), u"Help!"_s);
    EXPECT_EQ(copy->genre(), u"Pop"_s);
    EXPECT_EQ(copy->fullPath(), u"/m/help.mp3"_s);
    EXPECT_EQ(copy->trackNumber(), 1u);
    EXPECT_EQ(copy->year(), 1965u);
    EXPECT_EQ(copy->filesize(), 4'000'000'000ull);
    EXPECT_EQ(copy->length(), 139u);
    EXPECT_EQ(copy->fileType(), 1);
    EXPECT_EQ(copy->itemID(), 77u);
    EXPECT_EQ(copy->itcFilePath(), u"/nowhere.itc"_s);
    EXPECT_EQ(copy->image(), art);
    // The source's filename was never set and is still null, yet the copy's is not.
    EXPECT_FALSE(copy->filename().isNull());
    EXPECT_EQ(copy->rating(), 0);
    EXPECT_EQ(copy->useCount(), 12u);
    EXPECT_TRUE(copy->dateAdded().isNull());
}

TEST(Track, LengthString) {
    // Hours appear only from 3600 seconds on, and whole days are dropped: 90061 is 86400 + 3661,
    // which shows as 01:01:01.
    const std::pair<quint32, const char*> cases[] = {
        {0, "00:00"},       {59, "00:59"},      {61, "01:01"},       {3599, "59:59"},
        {3600, "01:00:00"}, {3661, "01:01:01"}, {86399, "23:59:59"}, {90061, "01:01:01"}};
    for (const auto& [seconds, text] : cases) {
        Track track;
        track.setLength(seconds);
        EXPECT_EQ(track.lengthString(), QString::fromUtf8(text)) << seconds;
    }
}

TEST(Track, NjbCodec) {
    // Several codes may share one name, and a code without a name gives UNKNOWN instead of an
    // empty text.
    const std::pair<qint32, const char*> cases[] = {{6, "MP3"}, {43, "MP3"}, {1, "MP3"},     {0, "WAV"},
                                                    {2, "WMA"}, {4, "AA"},   {12, "UNKNOWN"}};
    for (const auto& [code, text] : cases) {
        Track track;
        track.setFileType(code);
        EXPECT_EQ(track.njbCodec(), QString::fromUtf8(text)) << code;
    }
}

// Any part of a tag matches, whatever its case: "p!" is found in "Help!". The tags are searched
// one by one, so "Beatles!" misses although both "Beatles" and "!" occur. Filename, path and year
// do not count.
TEST(Track, MatchesStringSearchesTheFourTagsOnly) {
    Track track;
    track.setTitle(u"Help!"_s);
    track.setArtist(u"The Beatles"_s);
    track.setAlbum(u"Rubber Soul"_s);
    track.setGenre(u"Britpop"_s);
    track.setFilename(u"unique_name.mp3"_s);
    track.setFullPath(u"/home/zzz/x.mp3"_s);
    track.setYear(1965);
    for (const char* hit : {"beat", "HELP", "soul", "britPOP", "p!"})
        EXPECT_TRUE(track.matchesString(QString::fromUtf8(hit))) << hit;
    for (const char* miss : {"unique", "zzz", "1965", "Beatles!"})
        EXPECT_FALSE(track.matchesString(QString::fromUtf8(miss))) << miss;
}

TEST(Track, CompareByLengthIsUnsigned) {
    Track shortTrack, longTrack;
    shortTrack.setLength(5);
    // As a signed number this would be negative and sort below 5.
    longTrack.setLength(0x80000000u);
    EXPECT_EQ(shortTrack.compareByLength(longTrack), -1);
    EXPECT_EQ(longTrack.compareByLength(shortTrack), 1);
    EXPECT_EQ(longTrack.compareByLength(longTrack), 0);
    EXPECT_EQ(Track::compareUnsignedInts(0xFFFFFFFFu, 1), 1);
}

TEST(Track, DescriptionKeepsPercentSignsOfTags) {
    Track track;
    // The title contains %1, which is also a QString placeholder. Filling the text by one arg()
    // call after another would replace it with a later value, so the values have to go in without
    // being scanned again.
    track.setTitle(u"100%1 Pure"_s);
    track.setArtist(u"A"_s);
    track.setLength(75);
    track.setTrackNumber(3);
    track.setFileType(1);
    // 1536 / 1024 = 1.5, so the size is counted in units of 1024 bytes although the text says kB.
    track.setFilesize(1536);
    track.setItemID(12);
    track.setYear(1999);
    track.setFilename(u"f.mp3"_s);
    track.setFullPath(u"/p/f.mp3"_s);
    EXPECT_EQ(track.description(),
              u"Title: 100%1 Pure, Artist: A, Album: , Genre: , Length: 01:15, Track No: 3, File Type: MP3, "
              "Filesize: 1.5 kB, Track ID: 12, Year: 1999, Filename: f.mp3, Fullpath: /p/f.mp3"_s);
}

class ArtworkCache : public ::testing::Test {
protected:
    // Writing under a name already used replaces that file, which lets a test change the artwork
    // behind an unchanged path.
    QString writeFile(const char* name, const QByteArray& bytes) {
        const QString path = m_dir.filePath(QString::fromUtf8(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Encodes in memory, so that the tests can put any number of bytes in front of the picture.
    static QByteArray png(const QImage& image) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    QTemporaryDir m_dir;
};

TEST_F(ArtworkCache, ImageIsDecodedAfterTheHeaderOnEveryCall) {
    QImage art(3, 2, QImage::Format_ARGB32);
    art.fill(Qt::blue);
    // The content of the 492 leading bytes does not matter, only their number.
    const QString path = writeFile("art.itc", QByteArray(492, 'h') + png(art));
    Track track;
    track.setItcFilePath(path);
    const QImage first = track.image();
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSize(3, 2));
    EXPECT_EQ(first.pixelColor(1, 1), QColor(Qt::blue));

    // Not kept: a changed file is read again.
    QImage other(5, 5, QImage::Format_ARGB32);
    other.fill(Qt::green);
    writeFile("art.itc", QByteArray(492, 'h') + png(other));
    EXPECT_EQ(track.image().size(), QSize(5, 5));

    // A copy keeps the decoded art as its own image.
    const std::shared_ptr<Track> copy = Track::initWithTrack(track);
    // With the file gone, the copy can only answer from the picture it took over.
    QFile::remove(path);
    EXPECT_EQ(copy->image().size(), QSize(5, 5));
}

TEST_F(ArtworkCache, ShortOrUndecodableFilesGiveNoImageAndNoLogLine) {
    QImage art(3, 2, QImage::Format_ARGB32);
    art.fill(Qt::blue);
    // In turn: an empty file, a header with nothing after it, a picture without a header, a header
    // before bytes that are no picture, and a header one byte short, where decoding starts at the
    // second byte of the PNG and misses its signature.
    const QByteArray cases[] = {QByteArray(), QByteArray(492, 'h'), png(art),
                                QByteArray(492, 'h') + "not an image", QByteArray(491, 'h') + png(art)};
    for (const QByteArray& bytes : cases) {
        Log::Capture capture;
        Track track;
        track.setItcFilePath(writeFile("bad.itc", bytes));
        EXPECT_TRUE(track.image().isNull()) << bytes.size();
        // These files can all be opened, so they count as having no artwork, not as a read error;
        // the log line is kept for a file that cannot be read.
        EXPECT_TRUE(capture.lines().empty());
    }
}

TEST_F(ArtworkCache, MissingFileIsLogged) {
    Log::Capture capture;
    Track track;
    const QString path = m_dir.filePath(u"missing.itc"_s);
    track.setItcFilePath(path);
    EXPECT_TRUE(track.image().isNull());
    EXPECT_TRUE(capture.contains(u"cannot read itc file %1"_s.arg(path)));
}

TEST_F(ArtworkCache, ForgedImageSizeDoesNotExhaustMemory) {
    // A BMP header that claims 5000 x 5000 pixels of 32 bits (100 MB), more than any album art.
    QByteArray bmp(54, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    // BMP numbers are stored lowest byte first: 5000 is 0x1388 and becomes 88 13 00 00.
    auto put32 = [&bmp](int offset, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bmp[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // The file size is the 54 header bytes plus the 16 bytes of pixels that really follow. The
    // pixels start at 54, the second header is 40 bytes long, and then come width, height, one
    // plane and 32 bits per pixel.
    put32(2, 54 + 16);
    put32(10, 54);
    put32(14, 40);
    put32(18, 5000);
    put32(22, 5000);
    bmp[26] = 1;
    bmp[28] = 32;
    Track track;
    track.setItcFilePath(writeFile("huge.itc", QByteArray(492, 'h') + bmp + QByteArray(16, '\xff')));
    EXPECT_TRUE(track.image().isNull());
}

} // namespace
