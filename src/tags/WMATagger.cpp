/*
 * Walks the object list of an ASF header and gathers tags from three kinds of object into one
 * TagRecord, which readTrack copies into a Track. readTags checks the fixed header prefix, loads
 * the remainder of the header into memory and steps from object to object by their stated sizes,
 * handing each recognised one to its reader. The readers check offsets against the object's size
 * and stop where the data no longer fits. Whatever was collected before a stop is kept, so a
 * damaged header can still yield some tags.
 */
#include "tags/WMATagger.h"

#include "tags/Utf16Converter.h"

#include <QFile>
#include <QIODevice>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {
using Guid = unsigned char[16];

constexpr Guid kHeaderObject = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kFileProperties = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr Guid kContentDescription = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr Guid kExtendedContentDescription = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                              0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};

// Sixteen bytes of GUID, eight of size, four of object count and two reserved. The object prefix
// below is just GUID and size, and both sizes count their own prefix.
constexpr std::size_t kHeaderPrefix = 30;
constexpr std::size_t kObjectPrefix = 24;

quint16 le16(const unsigned char* p) {
    return static_cast<quint16>(p[0] | (p[1] << 8));
}

// Each byte is widened to unsigned before shifting; as a promoted int, a top byte of 0x80 or more
// would be shifted into the sign bit.
quint32 le32(const unsigned char* p) {
    return static_cast<quint32>(p[0]) | (static_cast<quint32>(p[1]) << 8) |
           (static_cast<quint32>(p[2]) << 16) | (static_cast<quint32>(p[3]) << 24);
}

quint64 le64(const unsigned char* p) {
    return static_cast<quint64>(le32(p)) | (static_cast<quint64>(le32(p + 4)) << 32);
}

bool sameGuid(const unsigned char* p, const Guid& guid) {
    return std::memcmp(p, guid, sizeof(Guid)) == 0;
}

// The unsigned decimal number at the start of a text, after optional white space; 0 when there is none.
quint32 leadingNumber(const std::optional<QByteArray>& text) {
    if (!text)
        return 0;
    qsizetype i = 0;
    while (i < text->size() && std::isspace(static_cast<unsigned char>(text->at(i))))
        ++i;
    quint64 value = 0;
    for (; i < text->size() && text->at(i) >= '0' && text->at(i) <= '9'; ++i) {
        value = value * 10 + static_cast<quint64>(text->at(i) - '0');
        // Saturates instead of wrapping. Checking after each digit also keeps the 64-bit value
        // from overflowing, however long the run of digits is.
        if (value > 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
    }
    return static_cast<quint32>(value);
}

// Offsets count from the start of the object, prefix included: the play duration is the 64-bit
// field at 64 and the flags are at 88, hence the minimum of 92 bytes.
void readFileProperties(const unsigned char* object, std::size_t size, WMATagger::TagRecord& record) {
    if (size < 92)
        return;
    // Bit 0 is the broadcast flag, under which the duration is not valid, so length is left as it
    // was.
    if (le32(object + 88) & 1) {
        std::fputs("Stream had broadcast flag set: length tag is invalid.\n", stdout);
        std::fflush(stdout);
        return;
    }
    // The duration is in units of 100 nanoseconds and the division drops the fraction: 2155000000
    // becomes 215 seconds.
    record.length = static_cast<quint32>(le64(object + 64) / 10000000u);
}

// Five 16-bit lengths fill bytes 24 to 33 and the texts follow in the same order, title first.
// Only title and author are used, and neither replaces a value already in the record, so an artist
// from an extended description read earlier stays.
void readContentDescription(const unsigned char* object, std::size_t size, WMATagger::TagRecord& record) {
    if (size < 34)
        return;
    const std::size_t titleLength = le16(object + 24);
    const std::size_t authorLength = le16(object + 26);
    if (34 + titleLength > size)
        return;
    if (titleLength != 0 && !record.title)
        record.title = Utf16Converter::toUtf8(object + 34, titleLength);
    if (34 + titleLength < size && authorLength != 0 && !record.artist &&
        34 + titleLength + authorLength <= size)
        record.artist = Utf16Converter::toUtf8(object + 34 + titleLength, authorLength);
}

// Each entry is a name length, the name, a value type, a value length and the value. Artist is
// assigned outright here, so a descriptor takes precedence over the author of a content
// description read earlier.
void readExtendedContentDescription(const unsigned char* object, std::size_t size,
                                    WMATagger::TagRecord& record) {
    if (size < 26)
        return;
    const quint16 count = le16(object + 24);
    bool trackNumberSeen = false;
    std::size_t pos = 26;
    for (quint16 read = 0; read < count && pos < size; ++read) {
        // A name or value that runs past the object ends the walk.
        if (pos + 2 > size)
            return;
        const std::size_t nameLength = le16(object + pos);
        const std::size_t namePos = pos + 2;
        // The 4 covers the value type and value length, which are read before the value itself can
        // be checked.
        if (namePos + nameLength + 4 > size)
            return;
        const quint16 type = le16(object + namePos + nameLength);
        const std::size_t valueLength = le16(object + namePos + nameLength + 2);
        const std::size_t valuePos = namePos + nameLength + 4;
        if (valuePos + valueLength > size)
            return;
        // Moves on before decoding, so that an entry skipped for an unreadable name still advances
        // the walk.
        pos = valuePos + valueLength;

        const std::optional<QByteArray> name = Utf16Converter::toUtf8(object + namePos, nameLength);
        if (!name)
            continue;
        // A WM/TrackNumber or TrackNumber entry outranks WM/Track in either order: WM/Track 4
        // after WM/TrackNumber 5 leaves 5, and WM/Track 4 before it is overwritten. A plain Track
        // entry is not held back by the flag and replaces whatever was there.
        const bool isTrackNumber = *name == "WM/TrackNumber" || *name == "TrackNumber";
        const bool isWMTrack = *name == "WM/Track";
        const bool isTrack = *name == "Track";
        if (type == 0) {
            const std::optional<QByteArray> value = Utf16Converter::toUtf8(object + valuePos, valueLength);
            if (*name == "WM/Genre" || *name == "Genre")
                record.genre = value;
            else if (*name == "WM/AlbumArtist" || *name == "Artist")
                record.artist = value;
            else if (*name == "WM/AlbumTitle" || *name == "Album")
                record.album = value;
            else if (*name == "WM/Year" || *name == "Year")
                record.year = leadingNumber(value);
            else if (isTrackNumber) {
                record.trackNumber = leadingNumber(value);
                trackNumberSeen = true;
            } else if ((isWMTrack && !trackNumberSeen) || isTrack)
                record.trackNumber = leadingNumber(value);
        } else if (type == 3 && valueLength >= 4) {
            // Type 3 is a 32-bit integer; of the fields wanted here, only track numbers are taken
            // in this form.
            const quint32 value = le32(object + valuePos);
            if (isTrackNumber) {
                record.trackNumber = value;
                trackNumberSeen = true;
            } else if ((isWMTrack && !trackNumberSeen) || isTrack)
                record.trackNumber = value;
        }
    }
}
} // namespace

WMATagger::TagRecord WMATagger::readTags(QIODevice& device) {
    TagRecord record;
    unsigned char prefix[kHeaderPrefix];
    if (device.read(reinterpret_cast<char*>(prefix), kHeaderPrefix) != static_cast<qint64>(kHeaderPrefix))
        return record;
    // The high half of the 64-bit size must be zero, since only the low half is used below.
    if (!sameGuid(prefix, kHeaderObject) || le32(prefix + 20) != 0)
        return record;
    const quint32 headerSize = le32(prefix + 16);
    const quint32 objectCount = le32(prefix + 24);
    if (headerSize < kHeaderPrefix)
        return record;
    // The stated size includes the 30 bytes already read, so a header of 5000 bytes leaves 4970 to
    // load.
    const qint64 restSize = static_cast<qint64>(headerSize) - static_cast<qint64>(kHeaderPrefix);
    // A forged size must not make us allocate more than the file holds.
    if (!device.isSequential() && device.size() - device.pos() < restSize)
        return record;
    const QByteArray rest = device.read(restSize);
    // Sequential devices skip the size check above, so their short reads are caught here.
    if (rest.size() != restSize)
        return record;

    const auto* header = reinterpret_cast<const unsigned char*>(rest.constData());
    const std::size_t headerEnd = static_cast<std::size_t>(rest.size());
    std::size_t pos = 0;
    for (quint32 i = 0; i < objectCount; ++i) {
        if (pos + kObjectPrefix > headerEnd)
            break;
        const unsigned char* object = header + pos;
        if (le32(object + 20) != 0)
            break;
        const std::size_t objectSize = le32(object + 16);
        // An object smaller than its own prefix would keep the walk in place.
        if (objectSize < kObjectPrefix || objectSize > headerEnd - pos)
            break;
        if (sameGuid(object, kFileProperties))
            readFileProperties(object, objectSize, record);
        else if (sameGuid(object, kContentDescription))
            readContentDescription(object, objectSize, record);
        else if (sameGuid(object, kExtendedContentDescription))
            readExtendedContentDescription(object, objectSize, record);
        pos += objectSize;
    }
    return record;
}

std::shared_ptr<Track> WMATagger::readTrack(const QString& path) {
    struct stat status {};
    // A folder or pipe named like a WMA file is not one; opening a pipe would block.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    auto track = std::make_shared<Track>();
    track->setFilesize(static_cast<quint64>(status.st_size));
    track->setFileType(MyItem::FileTypeWMA);
    track->setFullPath(path);

    // Keeps its defaults when the file cannot be opened; the track then carries just path, type
    // and size, with zero for the numbers.
    TagRecord record;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        record = readTags(file);
    if (record.title)
        track->setTitle(QString::fromUtf8(*record.title));
    if (record.artist)
        track->setArtist(QString::fromUtf8(*record.artist));
    if (record.album)
        track->setAlbum(QString::fromUtf8(*record.album));
    if (record.genre)
        track->setGenre(QString::fromUtf8(*record.genre));
    track->setTrackNumber(record.trackNumber);
    track->setYear(record.year);
    track->setLength(record.length);
    return track;
}
