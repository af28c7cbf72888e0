/*
 * Feeds arbitrary bytes to WMATagger::readTags through an in-memory device and ignores the result,
 * so only a crash, hang or sanitizer report counts as a finding. The seeds start the fuzzer from
 * well-formed headers and a few awkward ones.
 */
#include "FuzzSupport.h"
#include "TagFixtures.h"
#include "tags/WMATagger.h"

#include <QBuffer>

using namespace Qt::StringLiterals;
using namespace TagFixtures::Asf;

// The bytes 00 DE are a low surrogate with no partner in little-endian UTF-16; the last seed
// passes 0xFFFFFFFF alongside a single object.
FuzzSeeds fuzzSeeds() {
    return {
        {"full.asf", header({fileProperties(2'345'678'900ull), streamProperties(),
                             contentDescription(utf16(u"Title"_s), utf16(u"Author"_s)),
                             extendedContentDescription(
                                 {text(u"WM/AlbumTitle"_s, u"Album"_s), text(u"WM/Genre"_s, u"Jazz"_s),
                                  text(u"WM/Year"_s, u"2004-05-01"_s), number(u"WM/TrackNumber"_s, 5),
                                  number(u"WM/Track"_s, 4), text(u"Track"_s, u"7"_s)})})},
        {"broadcast.asf", header({fileProperties(1, true)})},
        {"surrogates.asf", header({contentDescription(utf16(u"a😀"_s), QByteArray("\x00\xDE", 2))})},
        {"count.asf", header({contentDescription(utf16(u"T"_s), {})}, 0xFFFFFFFF)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    WMATagger::readTags(buffer);
    return 0;
}
