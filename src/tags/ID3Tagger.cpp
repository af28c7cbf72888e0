#include "tags/ID3Tagger.h"

#include "platform/Log.h"
#include "tags/AudioFileTagger.h"
#include "tags/WMATagger.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QImageWriter>

#include <attachedpictureframe.h>
#include <cstring>
#include <fcntl.h>
#include <fileref.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <optional>
#include <sys/stat.h>
#include <tag.h>
#include <tiostream.h>
#include <tstring.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
QString tagText(const TagLib::String& text) {
    const std::string utf8 = text.to8Bit(true);
    // The explicit size keeps NUL characters in the text, so that trimTagString can cut those at
    // the end. A null result becomes empty, so a missing field reads as an empty string.
    const QString trimmed =
        ID3Tagger::trimTagString(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    return trimmed.isNull() ? u""_s : trimmed;
}

// Pipes, devices and folders are never read or written: a pipe would block the reader, and a folder named
// like a song is not one.
bool isRegularFile(const QByteArray& path, struct stat& status) {
    // stat follows symbolic links, so a link to a regular file passes. The filled status also
    // gives readTrack the file size.
    return ::stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isRegularFile(const QString& path) {
    struct stat status {};
    return isRegularFile(QFile::encodeName(path), status);
}

TagLib::String taglibText(const QString& text) {
    return TagLib::String(text.toUtf8().toStdString(), TagLib::String::UTF8);
}

QImage firstPicture(TagLib::MPEG::File& file) {
    // False means that no tag is created when the file has none.
    TagLib::ID3v2::Tag* id3v2 = file.ID3v2Tag(false);
    if (!id3v2)
        return {};
    const TagLib::ID3v2::FrameList& pictures = id3v2->frameListMap()["APIC"];
    if (pictures.isEmpty())
        return {};
    auto* frame = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
    if (!frame)
        return {};
    // fromRawData does not copy, so this vector must stay alive until decodeArt returns.
    const TagLib::ByteVector bytes = frame->picture();
    return Track::decodeArt(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// The tag fields of an MPEG file's tags.
void readTagFields(TagLib::Tag* tag, TagLib::ID3v2::Tag* id3v2, Track& track) {
    // The tag of an MPEG file answers from its ID3v2 tag first, then APE, then ID3v1; asking the ID3v2 tag
    // directly gives the same values without the union asking it twice for each of them.
    auto text = [tag, id3v2](TagLib::String (TagLib::Tag::*field)() const) {
        if (id3v2) {
            TagLib::String value = (id3v2->*field)();
            if (!value.isEmpty())
                return tagText(value);
        }
        return tagText((tag->*field)());
    };
    auto number = [tag, id3v2](unsigned int (TagLib::Tag::*field)() const) {
        const unsigned int value = id3v2 ? (id3v2->*field)() : 0;
        return value != 0 ? value : (tag->*field)();
    };
    track.setTitle(text(&TagLib::Tag::title));
    track.setArtist(text(&TagLib::Tag::artist));
    track.setAlbum(text(&TagLib::Tag::album));
    track.setGenre(text(&TagLib::Tag::genre));
    track.setTrackNumber(number(&TagLib::Tag::track));
    track.setYear(number(&TagLib::Tag::year));
}

// A read-only stream over an open file that keeps its first and last bytes: reading the tags seeks between
// the ID3v2 tag at the start and the ID3v1 and APE tags at the end, and through the C library's file streams
// each of those seeks is a system call and a refill, and every open and close takes a lock that all threads
// share. The bytes between are read where they are asked for.
class HeadAndTailStream : public TagLib::IOStream {
public:
    HeadAndTailStream(const QByteArray& path, int fd, long length)
        : m_path(path), m_fd(fd), m_length(length) {}

    TagLib::FileName name() const override { return m_path.constData(); }
    TagLib::ByteVector readBlock(unsigned long wanted) override {
        if (m_position >= m_length)
            return {};
        const long count = std::min(long(wanted), m_length - m_position);
        TagLib::ByteVector bytes = m_position + count <= kHead ? piece(m_head, 0, count)
                                   : m_position >= tailStart() ? piece(m_tail, tailStart(), count)
                                                               : readAt(m_position, count);
        m_position += long(bytes.size());
        return bytes;
    }
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return m_fd >= 0; }
    void seek(long offset, Position from) override {
        const long base = from == Beginning ? 0 : from == Current ? m_position : m_length;
        if (base + offset >= 0)
            m_position = base + offset;
    }
    long tell() const override { return m_position; }
    long length() override { return m_length; }
    void truncate(long) override {}

private:
    static constexpr long kHead = 4 << 10;
    static constexpr long kTail = 1 << 10;

    long tailStart() const { return std::max(0L, m_length - kTail); }
    TagLib::ByteVector readAt(long at, long count) const {
        TagLib::ByteVector bytes(static_cast<unsigned int>(count));
        const ssize_t read = ::pread(m_fd, bytes.data(), std::size_t(count), off_t(at));
        bytes.resize(static_cast<unsigned int>(std::max<ssize_t>(read, 0)));
        return bytes;
    }
    // count bytes at the position, out of the part of the file that starts at start, which is read the
    // first time it is needed.
    TagLib::ByteVector piece(std::optional<TagLib::ByteVector>& part, long start, long count) {
        if (!part)
            part = readAt(start, start == 0 ? std::min(kHead, m_length) : m_length - start);
        const long offset = m_position - start;
        if (offset + count > long(part->size()))
            return readAt(m_position, count);
        return part->mid(static_cast<unsigned int>(offset), static_cast<unsigned int>(count));
    }

    QByteArray m_path;
    int m_fd;
    long m_length;
    long m_position = 0;
    std::optional<TagLib::ByteVector> m_head, m_tail;
};

// False when TagLib found no MPEG audio to time. Without `whole`, only the tags' texts and numbers are read:
// no length, no art. With `mpegAudio`, whether the file holds MPEG audio frames, as hasMP3Audio tells it.
bool readMP3(const QByteArray& path, Track& track, bool whole = true, bool* mpegAudio = nullptr) {
    TagLib::FileRef ref(path.constData(), whole, TagLib::AudioProperties::Average);
    auto* mpeg = ref.isNull() ? nullptr : dynamic_cast<TagLib::MPEG::File*>(ref.file());
    if (mpegAudio)
        *mpegAudio = mpeg && mpeg->isValid() && mpeg->firstFrameOffset() >= 0;
    if (ref.isNull() || !ref.tag())
        return false;
    readTagFields(ref.tag(), mpeg ? mpeg->ID3v2Tag(false) : nullptr, track);
    if (!whole)
        return true;
    const TagLib::AudioProperties* properties = ref.audioProperties();
    if (properties)
        track.setLength(static_cast<quint32>(properties->lengthInSeconds()));

    // For an MP3 file the FileRef already holds the parsed MPEG file; a second open would read the same tag.
    if (mpeg) {
        track.setImage(firstPicture(*mpeg));
    } else {
        TagLib::MPEG::File mpegFile(path.constData(), true, TagLib::AudioProperties::Average);
        track.setImage(firstPicture(mpegFile));
    }
    return properties && properties->lengthInMilliseconds() > 0;
}
} // namespace

std::shared_ptr<Track> ID3Tagger::readTrack() const {
    return readTrackLookingForAudio(nullptr);
}

std::shared_ptr<Track> ID3Tagger::readTrack(bool& mpegAudio) const {
    mpegAudio = false;
    return readTrackLookingForAudio(&mpegAudio);
}

std::shared_ptr<Track> ID3Tagger::readTrackLookingForAudio(bool* mpegAudio) const {
    auto track = std::make_shared<Track>();
    track->setFullPath(m_filename);
    track->fileTypeFromExtension();
    if (track->fileType() == MyItem::FileTypeWMA)
        return WMATagger::readTrack(m_filename);
    if (AudioFileTagger::readsFileType(track->fileType()))
        return AudioFileTagger::readTrack(m_filename);

    const QByteArray path = QFile::encodeName(m_filename);
    struct stat status {};
    if (!isRegularFile(path, status))
        return nullptr;
    track->setFilesize(static_cast<quint64>(status.st_size));

    if (track->fileType() == MyItem::FileTypeMP3) {
        // Only a name without MPEG audio behind it is looked into further: an MP3 file costs nothing more.
        if (!readMP3(path, *track, true, mpegAudio) &&
            AudioFormat::sniffFile(m_filename) != AudioFormat::Container::Unknown)
            return AudioFileTagger::readTrack(m_filename);
    } else if (track->fileType() == MyItem::FileTypeWAV) {
        track->setTitle(QFileInfo(m_filename).completeBaseName());
        track->setLength(wavFileLength(m_filename));
    }
    return track;
}

std::shared_ptr<Track> ID3Tagger::readTags() const {
    if (MyItem::fileTypeForPath(m_filename) != MyItem::FileTypeMP3)
        return readTrack();
    const QByteArray path = QFile::encodeName(m_filename);
    // Opened before it is looked at, without waiting: opening a named pipe would wait for a writer.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat status {};
    if (fd < 0 ? !isRegularFile(path, status) : ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    auto track = std::make_shared<Track>();
    track->setFullPath(m_filename);
    track->fileTypeFromExtension();
    track->setFilesize(static_cast<quint64>(status.st_size));
    // A file that cannot be opened has its size and no tags, as TagLib would leave it.
    if (fd < 0)
        return track;
    {
        HeadAndTailStream stream(path, fd, long(status.st_size));
        TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (file.isValid() && file.tag())
            readTagFields(file.tag(), file.ID3v2Tag(false), *track);
    }
    ::close(fd);
    return track;
}

quint32 ID3Tagger::wavFileLength(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Log::write(u"Cannot open file :%1"_s.arg(path));
        return 0;
    }
    return wavLength(file, path);
}

quint32 ID3Tagger::wavLength(QIODevice& device, const QString& pathForLog) {
    auto read = [&device](qint64 offset, unsigned char* bytes, qint64 count) {
        // A short read counts as failure, which is what ends the chunk walk at the end of the
        // file.
        return device.seek(offset) && device.read(reinterpret_cast<char*>(bytes), count) == count;
    };
    auto le32 = [](const unsigned char* bytes) {
        return static_cast<quint32>(bytes[0]) | (static_cast<quint32>(bytes[1]) << 8) |
               (static_cast<quint32>(bytes[2]) << 16) | (static_cast<quint32>(bytes[3]) << 24);
    };
    unsigned char riff[12];
    if (!read(0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return 0;
    // Encoders put other chunks (LIST, fact, JUNK) before or between fmt and data, so walk them all.
    std::optional<quint32> bytesPerSecond;
    std::optional<quint32> dataSize;
    qint64 offset = 12;
    // The first chunk of each kind counts. The offset grows by at least 8 each round, so the walk
    // ends even on odd data.
    while (!bytesPerSecond || !dataSize) {
        unsigned char chunk[8];
        if (!read(offset, chunk, 8))
            return 0;
        const quint32 size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !bytesPerSecond) {
            unsigned char rate[4];
            // The rate lies 8 bytes into the chunk's body, after its 8-byte header, hence offset +
            // 16. The body needs at least 12 bytes to hold these four.
            if (size < 12 || !read(offset + 16, rate, 4))
                return 0;
            bytesPerSecond = le32(rate);
        } else if (std::memcmp(chunk, "data", 4) == 0 && !dataSize) {
            dataSize = size;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14. The 64-bit
        // sum cannot wrap for a large 32-bit size.
        offset += 8 + static_cast<qint64>(size) + (size & 1);
    }
    if (*bytesPerSecond == 0) {
        Log::write(u"bytesPerSecond == 0 in file %1"_s.arg(pathForLog));
        return 0;
    }
    // Rounds up to whole seconds: 10 bytes at 4 per second give 2 + 1 = 3. Testing the remainder
    // avoids the overflow that adding before the division could cause.
    return *dataSize / *bytesPerSecond + (*dataSize % *bytesPerSecond != 0 ? 1 : 0);
}

// Empty or null input gives null, while text made up of NULs alone gives an empty string. NULs
// inside the text stay: only those at the end are cut.
QString ID3Tagger::trimTagString(const QString& text) {
    if (text.isEmpty())
        return {};
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QChar(u'\0'))
        --end;
    return end == 0 ? u""_s : text.left(end);
}

bool ID3Tagger::canWriteTags(const QString& path) {
    // Goes by extension and kind of file; the contents are examined by hasMP3Audio and again by
    // writeTrack.
    return MyItem::fileTypeForPath(path) == MyItem::FileTypeMP3 && isRegularFile(path);
}

bool ID3Tagger::hasMP3Audio(const QString& path) {
    if (!isRegularFile(path))
        return false;
    // False skips reading the audio properties, as only the position of the first frame is needed;
    // it is negative when there is none.
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    return file.isValid() && file.firstFrameOffset() >= 0;
}

bool ID3Tagger::writeTrack(const Track& track) {
    return writeTags(track) == Written::Yes;
}

ID3Tagger::Written ID3Tagger::writeTags(const Track& track) {
    const QString& fullPath = track.fullPath();
    if (MyItem::fileTypeForPath(fullPath) != MyItem::FileTypeMP3) {
        Log::write(u"Tags are only written into MP3 files, not into %1"_s.arg(fullPath));
        return Written::NotMP3;
    }
    if (!isRegularFile(fullPath))
        return Written::Failed;
    const QByteArray path = QFile::encodeName(fullPath);
    // One open and one save: writing needs no audio properties, and the file's tag answers for its ID3v2
    // and ID3v1 tags together (TagLib makes both when the file has neither).
    TagLib::MPEG::File mpeg(path.constData(), false);
    // TagLib opens any file named .mp3 as MPEG and would write its tags into, say, a renamed WMA file.
    if (!mpeg.isValid() || mpeg.firstFrameOffset() < 0) {
        Log::write(u"Tags are only written into MP3 files, not into %1"_s.arg(fullPath));
        return Written::NotMP3;
    }
    TagLib::Tag* tag = mpeg.tag();
    TagLib::ID3v2::Tag* id3v2 = mpeg.ID3v2Tag(true);
    if (!tag || !id3v2)
        return Written::Failed;
    tag->setTitle(taglibText(track.title()));
    tag->setArtist(taglibText(track.artist()));
    tag->setAlbum(taglibText(track.album()));
    tag->setGenre(taglibText(track.genre()));
    tag->setYear(track.year());
    // A number written as "n/total" keeps its total.
    const TagLib::ID3v2::FrameList& frames = id3v2->frameListMap()["TRCK"];
    bool keptTotal = false;
    if (!frames.isEmpty()) {
        const QString number = QString::fromLatin1(frames.front()->toString().toCString(false));
        const QStringList parts = number.split(u'/');
        if (parts.size() == 2) {
            const QString text = u"%1/%2"_s.arg(track.trackNumber()).arg(parts.at(1));
            frames.front()->setText(TagLib::String(text.toLatin1().toStdString(), TagLib::String::Latin1));
            keptTotal = true;
        }
    }
    if (!keptTotal)
        id3v2->setTrack(track.trackNumber());
    // Saving copies into the ID3v1 tag only what it lacks, so its old number would stay.
    if (TagLib::ID3v1::Tag* id3v1 = mpeg.ID3v1Tag(false))
        id3v1->setTrack(track.trackNumber());
    return mpeg.save() ? Written::Yes : Written::Failed;
}

bool ID3Tagger::hasEmbeddedArt(const QString& path) {
    if (!canWriteTags(path))
        return false;
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(false) : nullptr;
    return tag && !tag->frameListMap()["APIC"].isEmpty();
}

bool ID3Tagger::embedArt(const QString& path, const QImage& art) {
    if (art.isNull() || !canWriteTags(path) || !hasMP3Audio(path))
        return false;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    if (!buffer.open(QIODevice::WriteOnly) || !writer.write(art))
        return false;
    {
        TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
        TagLib::ID3v2::Tag* tag = file.isValid() ? file.ID3v2Tag(true) : nullptr;
        if (!tag)
            return false;
        auto* picture = new TagLib::ID3v2::AttachedPictureFrame;
        picture->setMimeType("image/jpeg");
        picture->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        picture->setPicture(TagLib::ByteVector(jpeg.constData(), unsigned(jpeg.size())));
        tag->addFrame(picture);
        if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v3))
            return false;
    }
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    return file.isValid() && !firstPicture(file).isNull();
}
