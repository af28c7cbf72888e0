/*
 * Recognises a container by its magic bytes. sniffFile opens the file and passes it to sniff,
 * which reads one block from the start, tests it for Ogg, MP4 and FLAC in turn, and seeks again
 * only when an ID3v2 tag comes first. fileType and name then map the resulting Container to the
 * program's type code and to log text.
 */
#include "tags/AudioFormat.h"

#include "model/MyItem.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {
// An Ogg page header up to its segment table, the longest table, and the first bytes of the packet.
constexpr qint64 kOggHead = 27 + 255 + 8;

bool startsWith(const QByteArray& bytes, qsizetype at, const char* magic, qsizetype length) {
    return bytes.size() >= at + length &&
           std::memcmp(bytes.constData() + at, magic, static_cast<std::size_t>(length)) == 0;
}

AudioFormat::Container oggCodec(const QByteArray& page) {
    // Byte 26 is read next, so a shorter page has to stop here.
    if (page.size() < 27)
        return AudioFormat::Container::Unknown;
    // Byte 26 counts the segments, and the table holds one byte for each: with 1 segment the
    // packet starts at 28, with 255 at 282, where its 8 bytes still end within kOggHead.
    const qsizetype packet = 27 + static_cast<unsigned char>(page.at(26));
    if (startsWith(page, packet, "\x01vorbis", 7))
        return AudioFormat::Container::OggVorbis;
    if (startsWith(page, packet, "OpusHead", 8))
        return AudioFormat::Container::OggOpus;
    if (startsWith(page, packet, "\177FLAC", 5))
        return AudioFormat::Container::OggFLAC;
    return AudioFormat::Container::Unknown;
}
} // namespace

AudioFormat::Container AudioFormat::sniff(QIODevice& device) {
    if (!device.seek(0))
        return Container::Unknown;
    const QByteArray head = device.read(kOggHead);
    if (startsWith(head, 0, "OggS", 4))
        return oggCodec(head);
    // An MP4 file opens with a four-byte box size, so its magic sits at offset 4.
    if (startsWith(head, 4, "ftyp", 4))
        return Container::MP4;
    qint64 flacAt = 0;
    // Some taggers put an ID3v2 tag in front of a FLAC stream; its size is four 7-bit bytes.
    if (startsWith(head, 0, "ID3", 3) && head.size() >= 10) {
        auto b = [&head](int i) {
            return static_cast<qint64>(static_cast<unsigned char>(head.at(i)) & 0x7F);
        };
        // The stored size leaves out the 10-byte header and the optional 10-byte footer flagged by
        // 0x10: size bytes 0, 0, 2, 1 make 257, so the stream is looked for at 267, or at 277 with
        // a footer.
        flacAt = 10 + ((b(6) << 21) | (b(7) << 14) | (b(8) << 7) | b(9)) + ((head.at(5) & 0x10) ? 10 : 0);
    }
    // Zero means no ID3v2 tag was found, since one would give at least 10.
    if (flacAt == 0)
        return startsWith(head, 0, "fLaC", 4) ? Container::FLAC : Container::Unknown;
    if (!device.seek(flacAt))
        return Container::Unknown;
    // An MP3 file with an ID3v2 tag also gets this far and ends as Unknown, as does a file that
    // stops inside its tag.
    return device.read(4) == "fLaC" ? Container::FLAC : Container::Unknown;
}

AudioFormat::Container AudioFormat::sniffFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Container::Unknown;
    return sniff(file);
}

qint32 AudioFormat::fileType(Container container) {
    switch (container) {
    case Container::FLAC:
        return MyItem::FileTypeFLAC;
    case Container::OggVorbis:
    case Container::OggOpus:
    case Container::OggFLAC:
        // The three Ogg codecs share one type code, so only the Container still tells them apart.
        return MyItem::FileTypeOGG;
    case Container::MP4:
        return MyItem::FileTypeMP4;
    case Container::Unknown:
        break;
    }
    return MyItem::FileTypeUnknown;
}

QString AudioFormat::name(Container container) {
    switch (container) {
    case Container::FLAC:
        return u"FLAC"_s;
    case Container::OggVorbis:
        return u"Ogg Vorbis"_s;
    case Container::OggOpus:
        return u"Opus"_s;
    case Container::OggFLAC:
        return u"Ogg FLAC"_s;
    case Container::MP4:
        return u"MP4"_s;
    case Container::Unknown:
        break;
    }
    return u"unknown"_s;
}
