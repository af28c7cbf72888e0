/*
 * Turns a path into a Track by trusting the file's bytes over its name. readTrack checks the
 * file's status, takes a first type from the extension, then lets AudioFormat sniff the container;
 * a known container replaces that type and its stream goes to readTags, which hands it to
 * XiphTagger or MP4Tagger. text and leadingNumber convert single tag values for such readers.
 */
#include "tags/AudioFileTagger.h"

#include "platform/Log.h"
#include "tags/ID3Tagger.h"
#include "tags/MP4Tagger.h"
#include "tags/XiphTagger.h"

#include <QFile>

#include <sys/stat.h>
#include <tfilestream.h>
#include <tstring.h>

using namespace Qt::StringLiterals;

bool AudioFileTagger::readsFileType(qint32 code) {
    switch (code) {
    case MyItem::FileTypeOGG:
    case MyItem::FileTypeMP4:
    case MyItem::FileTypeFLAC:
    case MyItem::FileTypeAAC:
    case MyItem::FileTypeUnknown:
        return true;
    default:
        return false;
    }
}

std::shared_ptr<Track> AudioFileTagger::readTrack(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    // A pipe would block the reader, and a folder named like a song is not one.
    if (::stat(encoded.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    auto track = std::make_shared<Track>();
    track->setFullPath(path);
    track->fileTypeFromExtension();
    track->setFilesize(static_cast<quint64>(status.st_size));

    const AudioFormat::Container container = AudioFormat::sniffFile(path);
    // Unknown also covers a file that could not be opened for sniffing; the track still goes back
    // with its path, size and the type its name gave.
    if (container == AudioFormat::Container::Unknown) {
        // A name of no known type promises nothing; one of these containers' names does.
        if (track->fileType() != MyItem::FileTypeUnknown && track->fileType() != MyItem::FileTypeAAC)
            Log::write(u"%1 holds no FLAC, Ogg or MP4 audio; its tags are not read"_s.arg(path));
        return track;
    }
    // Set before the tags are parsed, so the content's type stands even when the open or the parse
    // below fails.
    track->setFileType(AudioFormat::fileType(container));
    TagLib::FileStream stream(encoded.constData(), true);
    if (!stream.isOpen()) {
        Log::write(u"Cannot open file :%1"_s.arg(path));
        return track;
    }
    if (!readTags(stream, container, *track))
        Log::write(u"%1 is a damaged or cut-short %2 file; its tags are not read"_s.arg(
            path, AudioFormat::name(container)));
    return track;
}

bool AudioFileTagger::readTags(TagLib::IOStream& stream, AudioFormat::Container container, Track& track) {
    bool read = false;
    switch (container) {
    case AudioFormat::Container::FLAC:
    case AudioFormat::Container::OggVorbis:
    case AudioFormat::Container::OggOpus:
    case AudioFormat::Container::OggFLAC:
        read = XiphTagger::readTags(stream, container, track);
        break;
    case AudioFormat::Container::MP4:
        read = MP4Tagger::readTags(stream, track);
        break;
    case AudioFormat::Container::Unknown:
        break;
    }
    // Set here too because a caller may come with a track that never went through readTrack; after
    // a failed parse the type stays as it was.
    if (read)
        track.setFileType(AudioFormat::fileType(container));
    return read;
}

QString AudioFileTagger::text(const TagLib::String& value) {
    const std::string utf8 = value.to8Bit(true);
    const QString trimmed =
        ID3Tagger::trimTagString(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    // trimTagString returns null for empty input, so an absent tag is turned into an empty string
    // here.
    return trimmed.isNull() ? u""_s : trimmed;
}

quint32 AudioFileTagger::leadingNumber(const TagLib::String& value) {
    const std::string text = value.to8Bit(true);
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    quint64 number = 0;
    // Capping at each digit keeps the product within 64 bits however long the text is:
    // "4294967296" gives 4294967295, while "3/12" stops at the slash and gives 3.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        number = std::min<quint64>(0xFFFFFFFFu, number * 10 + static_cast<quint64>(text[i] - '0'));
    return static_cast<quint32>(number);
}
