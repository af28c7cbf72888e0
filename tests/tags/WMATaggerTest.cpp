/*
 * Tests the WMA tag reader on ASF headers assembled in memory from the fixture builders. Tests of
 * whole tracks write the bytes to a temporary file and go through readTrack, while the others pass
 * them to readTags in a buffer and look at the returned record. The later tests build a valid
 * header first and then overwrite single size or length bytes, so they depend on the builders'
 * exact byte layout. Text fields in the record are optional, and a missing one differs from an
 * empty one; missing numbers read as 0.
 */
#include "tags/WMATagger.h"

#include "TagFixtures.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;
using namespace TagFixtures;
using namespace TagFixtures::Asf;

namespace {

// QBuffer needs a pointer to a non-const array and does not own it, so the copy is declared first
// and outlives the buffer.
WMATagger::TagRecord read(const QByteArray& bytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return WMATagger::readTags(buffer);
}

// Wraps the expected text in an optional, so that comparing it with a record field fails when the
// field is absent. The text ends at its first zero byte.
std::optional<QByteArray> u8(const char* text) {
    return QByteArray(text);
}

// The play duration counts units of 100 ns: 2,345,678,900 of them are 234.56789 seconds, and the
// track keeps the whole 234. The year is likewise the leading number of "2004-05-01".
TEST(WMATagger, ReadTrackFillsTheTrackFromTheHeader) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"song.wma"_s);
    const QByteArray file =
        header({fileProperties(2'345'678'900ull), streamProperties(),
                contentDescription(utf16(u"Título"_s), utf16(u"Author"_s)),
                extendedContentDescription(
                    {text(u"WM/AlbumTitle"_s, u"Album ✓"_s), text(u"WM/Genre"_s, u"Jazz"_s),
                     text(u"WM/Year"_s, u"2004-05-01"_s), number(u"WM/TrackNumber"_s, 9)})}) +
        dataObject(1000);
    ASSERT_TRUE(writeFile(path, file));

    const std::shared_ptr<Track> track = WMATagger::readTrack(path);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->title(), u"Título"_s);
    EXPECT_EQ(track->artist(), u"Author"_s);
    EXPECT_EQ(track->album(), u"Album ✓"_s);
    EXPECT_EQ(track->genre(), u"Jazz"_s);
    EXPECT_EQ(track->year(), 2004u);
    EXPECT_EQ(track->trackNumber(), 9u);
    EXPECT_EQ(track->length(), 234u);
    EXPECT_EQ(track->fileType(), 2);
    EXPECT_EQ(track->filesize(), static_cast<quint64>(file.size()));
    EXPECT_EQ(track->fullPath(), path);
    // Reading sets the full path but leaves the separate file name null and the item id at 0.
    EXPECT_TRUE(track->filename().isNull());
    EXPECT_EQ(track->itemID(), 0u);
}

// A file that cannot be found gives no track at all, whereas one that exists without an ASF header
// still gives a track. Its size is 4 + 200 = 204 bytes, and its title is empty but not null.
TEST(WMATagger, MissingFileGivesNullAndForeignFileOnlyPathTypeAndSize) {
    QTemporaryDir dir;
    EXPECT_EQ(WMATagger::readTrack(dir.filePath(u"missing.wma"_s)), nullptr);

    const QString path = dir.filePath(u"fake.wma"_s);
    ASSERT_TRUE(writeFile(path, QByteArray("ID3\x03") + QByteArray(200, 'x')));
    const std::shared_ptr<Track> track = WMATagger::readTrack(path);
    ASSERT_NE(track, nullptr);
    EXPECT_TRUE(track->title().isEmpty());
    EXPECT_FALSE(track->title().isNull());
    EXPECT_EQ(track->length(), 0u);
    EXPECT_EQ(track->filesize(), 204u);
    EXPECT_EQ(track->fileType(), 2);
}

// The artist from the descriptors beats the author of the Content Description in either order, so
// the outcome must not depend on which object is read last. The title still comes from the Content
// Description.
TEST(WMATagger, DescriptorArtistWinsWhicheverObjectComesFirst) {
    const QByteArray description = contentDescription(utf16(u"T"_s), utf16(u"Author"_s));
    const QByteArray descriptors = extendedContentDescription({text(u"WM/AlbumArtist"_s, u"Band"_s)});
    EXPECT_EQ(read(header({description, descriptors})).artist, u8("Band"));
    EXPECT_EQ(read(header({descriptors, description})).artist, u8("Band"));
    EXPECT_EQ(read(header({descriptors, description})).title, u8("T"));
    // The first Content Description keeps its title and author.
    EXPECT_EQ(read(header({description, contentDescription(utf16(u"U"_s), utf16(u"V"_s))})).artist,
              u8("Author"));
}

struct TrackNumberCase {
    const char* name;
    std::vector<Descriptor> descriptors;
    // 0 stands for a record without a usable track number.
    quint32 expected;
};
void PrintTo(const TrackNumberCase& c, std::ostream* os) {
    *os << c.name;
}

class WMATrackNumber : public ::testing::TestWithParam<TrackNumberCase> {};

// The body is put together by hand because extendedContentDescription takes an initializer list,
// which cannot be made from the parameter's vector. Its layout must match that builder: a count,
// then for each descriptor the name length in bytes, the name, the type, the value length and the
// value.
TEST_P(WMATrackNumber, Precedence) {
    const auto& d = GetParam().descriptors;
    QByteArray body;
    put16(body, static_cast<quint16>(d.size()));
    for (const Descriptor& descriptor : d) {
        const QByteArray name = utf16(descriptor.name);
        put16(body, static_cast<quint16>(name.size()));
        body.append(name);
        put16(body, descriptor.type);
        put16(body, static_cast<quint16>(descriptor.value.size()));
        body.append(descriptor.value);
    }
    EXPECT_EQ(read(header({object(kExtendedContentDescription, body)})).trackNumber, GetParam().expected);
}

// WM/Track yields to a track number given by WM/TrackNumber or TrackNumber, before or after it,
// while a later plain Track replaces the value. That holds even when its text has no leading
// number: 5 followed by "x1" ends as 0. Text may start with a space and go on after the digits, so
// " 3/10" gives 3. A 32-bit number with only two bytes of value is not used.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, WMATrackNumber,
    ::testing::Values(
        TrackNumberCase{
            "TrackThenTrackNumber", {number(u"WM/Track"_s, 4), number(u"WM/TrackNumber"_s, 5)}, 5},
        TrackNumberCase{
            "TrackNumberThenTrack", {number(u"WM/TrackNumber"_s, 5), number(u"WM/Track"_s, 4)}, 5},
        TrackNumberCase{
            "TextTrackNumberThenTrack", {text(u"TrackNumber"_s, u"5"_s), text(u"WM/Track"_s, u"4"_s)}, 5},
        TrackNumberCase{"PlainTrackOverrides", {number(u"WM/TrackNumber"_s, 5), number(u"Track"_s, 7)}, 7},
        TrackNumberCase{"WMTrackAsItIs", {text(u"WM/Track"_s, u" 3/10"_s)}, 3},
        TrackNumberCase{"CaseCounts", {number(u"wm/tracknumber"_s, 5)}, 0},
        TrackNumberCase{"TextWithoutNumber", {number(u"Track"_s, 5), text(u"Track"_s, u"x1"_s)}, 0},
        TrackNumberCase{"ShortNumberIsSkipped", {Descriptor{u"Track"_s, 3, QByteArray("\x05\x00", 2)}}, 0}),
    [](const ::testing::TestParamInfo<TrackNumberCase>& param) { return std::string(param.param.name); });

// With both Genre and WM/Genre present the record holds "Pop". The year skips the leading tab and
// space and stops after 1999. The type 1 descriptor and the Comment match no checked field, and
// title and artist stay unset because nothing supplies them.
TEST(WMATagger, DescriptorValues) {
    const WMATagger::TagRecord record = read(header({extendedContentDescription(
        {text(u"Genre"_s, u"Rock"_s), text(u"WM/Genre"_s, u"Pop"_s), text(u"Album"_s, u"A"_s),
         text(u"Year"_s, u"\t 1999 remaster"_s), Descriptor{u"WM/Picture"_s, 1, QByteArray(40, 'p')},
         text(u"Comment"_s, u"ignored"_s)})}));
    EXPECT_EQ(record.genre, u8("Pop"));
    EXPECT_EQ(record.album, u8("A"));
    EXPECT_EQ(record.year, 1999u);
    EXPECT_FALSE(record.title);
    EXPECT_FALSE(record.artist);
}

TEST(WMATagger, InvalidTextEmptiesTheFieldAndPrintsTheDiagnostic) {
    // A lone low surrogate, DE00, and a terminating zero unit. The explicit length is needed
    // because the bytes contain zeros.
    const QByteArray lone("\x00\xDE\x00\x00", 4);
    ::testing::internal::CaptureStdout();
    const WMATagger::TagRecord record = read(header(
        {contentDescription(lone, utf16(u"Who"_s)),
         extendedContentDescription({text(u"WM/Genre"_s, u"Pop"_s), Descriptor{u"WM/Genre"_s, 0, lone},
                                     text(u"WM/Year"_s, u"1990"_s), Descriptor{u"Year"_s, 0, lone}})}));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(record.title);
    EXPECT_EQ(record.artist, u8("Who"));
    // The invalid genre comes after a valid one and clears it instead of leaving "Pop" in place;
    // the year goes from 1990 back to 0 in the same way.
    EXPECT_FALSE(record.genre);
    EXPECT_EQ(record.year, 0u);
    // Looks for a substring, since several texts in this header are invalid and the output may
    // hold the diagnostic more than once.
    EXPECT_NE(out.find("Invalid sequence in conversion input"), std::string::npos);
}

// The title is 5 bytes, so the final '!' is half a unit and is dropped. The author starts after
// all 5 bytes, not after the 4 that were converted; otherwise it would not read as "A". Its length
// is even, so the diagnostic appears once.
TEST(WMATagger, OddTitleLengthDropsTheLastByte) {
    ::testing::internal::CaptureStdout();
    const WMATagger::TagRecord record =
        read(header({contentDescription(QByteArray("H\0i\0!", 5), QByteArray("A\0", 2))}));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Length is not even in get_ucs2_string!");
    EXPECT_EQ(record.title, u8("Hi"));
    EXPECT_EQ(record.artist, u8("A"));
}

TEST(WMATagger, PlayDurationAndBroadcastFlag) {
    EXPECT_EQ(read(header({fileProperties(2'345'678'900ull)})).length, 234u);
    // 99,999,999 units are just short of 10 seconds, which shows that the length is cut down and
    // not rounded.
    EXPECT_EQ(read(header({fileProperties(99'999'999ull)})).length, 9u);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(read(header({fileProperties(2'345'678'900ull, true)})).length, 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Stream had broadcast flag set: length tag is invalid.\n");
}

// Starts from a header that reads correctly, so each failure below comes from the one change made
// to it.
TEST(WMATagger, MalformedHeadersEndTheWalkSafely) {
    const QByteArray good = header({contentDescription(utf16(u"T"_s), {}), fileProperties(100'000'000)});
    EXPECT_EQ(read(good).title, u8("T"));
    EXPECT_EQ(read(good).length, 10u);

    // More objects announced than present: the walk ends at the end of the header.
    EXPECT_EQ(read(header({contentDescription(utf16(u"T"_s), {})}, 0xFFFFFFFF)).title, u8("T"));
    // Too few announced: the rest is not looked at.
    EXPECT_FALSE(read(header({fileProperties(1), contentDescription(utf16(u"T"_s), {})}, 1)).title);

    QByteArray foreign = good;
    foreign[0] = 0;
    EXPECT_FALSE(read(foreign).title);
    // The header's own prefix takes 30 bytes: a 16-byte GUID, an 8-byte size, a 4-byte count and
    // two single bytes. 29 bytes are one too few.
    EXPECT_FALSE(read(good.left(29)).title);

    // A header size beyond the file, or an upper size half that is not 0.
    QByteArray huge = good;
    // Bytes 16 to 23 hold the header size, lowest byte first, so these four make it 0x7FFFFFFF.
    huge[16] = '\xFF';
    huge[17] = '\xFF';
    huge[18] = '\xFF';
    huge[19] = '\x7F';
    EXPECT_FALSE(read(huge).title);
    QByteArray upper = good;
    upper[20] = 1;
    EXPECT_FALSE(read(upper).title);
    // With the last byte cut off, the declared size is one more than what is there, and even the
    // title that is still complete is not read.
    EXPECT_FALSE(read(good.left(good.size() - 1)).title);

    // An object whose size reaches past the header, or is smaller than its own prefix, ends the walk.
    QByteArray pastEnd = header({fileProperties(100'000'000), contentDescription(utf16(u"T"_s), {})});
    // The first object starts at 30 and its size at 30 + 16. Its 104 bytes are 0x68, and setting
    // the second byte to 0x10 makes that 0x1068, or 4200, far past the header's end. The duration
    // inside it is not used either.
    pastEnd[30 + 17] = '\x10';
    EXPECT_EQ(read(pastEnd).length, 0u);
    EXPECT_FALSE(read(pastEnd).title);
    QByteArray zeroSize =
        header({object(kStreamProperties, {}), contentDescription(utf16(u"T"_s), {})}, 1000);
    // An object without a body has size 24, which fits in the low byte, so clearing that byte
    // makes the size 0. Stepping on by 0 bytes would never leave this object, and the high object
    // count would not end the walk soon.
    zeroSize[30 + 16] = 0;
    EXPECT_FALSE(read(zeroSize).title);
}

TEST(WMATagger, StringLengthsPastTheirObjectAreNotRead) {
    // A title length beyond the object.
    QByteArray title = contentDescription(utf16(u"T"_s), utf16(u"A"_s));
    // Offset 24 is the low byte of the title length, right after the object's GUID and size. The
    // length goes from 4 to 64, but only 8 bytes of text follow the five length fields.
    title[24] = '\x40';
    EXPECT_FALSE(read(header({title})).title);

    // The second descriptor's value runs past the object: the first one still counts.
    QByteArray descriptors =
        extendedContentDescription({text(u"WM/Genre"_s, u"Pop"_s), text(u"WM/AlbumTitle"_s, u"Long"_s)});
    // Counts back from the end over the last value, 10 bytes with its terminator, and over the
    // 2-byte length in front of it. The length then becomes 127 instead of 10.
    const qsizetype valueLengthAt = descriptors.size() - utf16(u"Long"_s).size() - 2;
    descriptors[valueLengthAt] = '\x7F';
    const WMATagger::TagRecord record = read(header({descriptors}));
    EXPECT_EQ(record.genre, u8("Pop"));
    EXPECT_FALSE(record.album);
}

} // namespace
