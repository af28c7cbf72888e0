/*
 * Passes arbitrary bytes to Track::imageFromItcData, with seeds that place a small PNG, BMP or
 * JPEG behind a filler header.
 */
#include "FuzzSupport.h"
#include "model/Track.h"

#include <QBuffer>
#include <QImage>

namespace {
QByteArray itc(const QImage& image, const char* format) {
    // The image starts at offset 492, after filler that holds no real fields. The header_only seed
    // ends exactly there, leaving no image data.
    QByteArray bytes(492, 'h');
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes + encoded;
}
} // namespace

FuzzSeeds fuzzSeeds() {
    QImage art(8, 6, QImage::Format_ARGB32);
    art.fill(Qt::blue);
    return {
        {"png.itc", itc(art, "PNG")},
        {"bmp.itc", itc(art, "BMP")},
        {"jpeg.itc", itc(art, "JPEG")},
        {"header_only.itc", QByteArray(492, 'h')},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Track::imageFromItcData(bytes);
    return 0;
}
