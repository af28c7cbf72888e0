#include "tags/ID3Tagger.h"

#include "platform/Log.h"
#include "tags/WMATagger.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <attachedpictureframe.h>
#include <fileref.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <sys/stat.h>
#include <tag.h>
#include <tstring.h>

using namespace Qt::StringLiterals;

namespace {
QString tagText(const TagLib::String& text) {
    const std::string utf8 = text.to8Bit(true);
    const QString trimmed =
        ID3Tagger::trimTagString(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    return trimmed.isNull() ? u""_s : trimmed;
}

TagLib::String taglibText(const QString& text) {
    return TagLib::String(text.toUtf8().toStdString(), TagLib::String::UTF8);
}

QImage firstPicture(TagLib::MPEG::File& file) {
    TagLib::ID3v2::Tag* id3v2 = file.ID3v2Tag(false);
    if (!id3v2)
        return {};
    const TagLib::ID3v2::FrameList& pictures = id3v2->frameListMap()["APIC"];
    if (pictures.isEmpty())
        return {};
    auto* frame = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(pictures.front());
    if (!frame)
        return {};
    const TagLib::ByteVector bytes = frame->picture();
    return Track::decodeArt(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

void readMP3(const QByteArray& path, Track& track) {
    TagLib::FileRef ref(path.constData(), true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.tag())
        return;
    TagLib::Tag* tag = ref.tag();
    // The tag of an MPEG file answers from its ID3v2 tag first, then APE, then ID3v1; asking the ID3v2 tag
    // directly gives the same values without the union asking it twice for each of them.
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file());
    TagLib::ID3v2::Tag* id3v2 = mpeg ? mpeg->ID3v2Tag(false) : nullptr;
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
    if (const TagLib::AudioProperties* properties = ref.audioProperties())
        track.setLength(static_cast<quint32>(properties->lengthInSeconds()));

    // For an MP3 file the FileRef already holds the parsed MPEG file; a second open would read the same tag.
    if (mpeg) {
        track.setImage(firstPicture(*mpeg));
        return;
    }
    TagLib::MPEG::File mpegFile(path.constData(), true, TagLib::AudioProperties::Average);
    track.setImage(firstPicture(mpegFile));
}
} // namespace

std::shared_ptr<ID3Tagger> ID3Tagger::initWithFilename(const QString& filename) {
    return std::make_shared<ID3Tagger>(filename);
}

std::shared_ptr<Track> ID3Tagger::readTrack() const {
    auto track = std::make_shared<Track>();
    track->setFullPath(m_filename);
    track->fileTypeFromExtension();
    if (track->fileType() == MyItem::FileTypeWMA)
        return WMATagger::readTrack(m_filename);

    const QByteArray path = QFile::encodeName(m_filename);
    struct stat status {};
    if (::stat(path.constData(), &status) != 0)
        return nullptr;
    track->setFilesize(static_cast<quint64>(status.st_size));

    if (track->fileType() == MyItem::FileTypeMP3) {
        readMP3(path, *track);
    } else if (track->fileType() == MyItem::FileTypeWAV) {
        track->setTitle(QFileInfo(m_filename).completeBaseName());
        track->setLength(wavFileLength(m_filename));
    }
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
    auto read32 = [&device](qint64 offset, quint32& value) {
        unsigned char bytes[4];
        if (!device.seek(offset) || device.read(reinterpret_cast<char*>(bytes), 4) != 4)
            return false;
        value = static_cast<quint32>(bytes[0]) | (static_cast<quint32>(bytes[1]) << 8) |
                (static_cast<quint32>(bytes[2]) << 16) | (static_cast<quint32>(bytes[3]) << 24);
        return true;
    };
    quint32 bytesPerSecond = 0;
    quint32 dataSize = 0;
    if (!read32(28, bytesPerSecond) || !read32(40, dataSize))
        return 0;
    if (bytesPerSecond == 0) {
        Log::write(u"bytesPerSecond == 0 in file %1"_s.arg(pathForLog));
        return 0;
    }
    return dataSize / bytesPerSecond + (dataSize % bytesPerSecond != 0 ? 1 : 0);
}

QString ID3Tagger::trimTagString(const QString& text) {
    if (text.isEmpty())
        return {};
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QChar(u'\0'))
        --end;
    return end == 0 ? u""_s : text.left(end);
}

void ID3Tagger::writeTrack(const Track& track) {
    const QByteArray path = QFile::encodeName(track.fullPath());
    TagLib::FileRef ref(path.constData(), true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.tag())
        return;
    TagLib::Tag* tag = ref.tag();
    tag->setTitle(taglibText(track.title()));
    tag->setArtist(taglibText(track.artist()));
    tag->setAlbum(taglibText(track.album()));
    tag->setGenre(taglibText(track.genre()));
    tag->setYear(track.year());
    ref.save();

    TagLib::MPEG::File mpeg(path.constData(), true, TagLib::AudioProperties::Average);
    if (TagLib::ID3v2::Tag* id3v2 = mpeg.ID3v2Tag(false)) {
        const TagLib::ID3v2::FrameList& frames = id3v2->frameListMap()["TRCK"];
        bool keptTotal = false;
        if (!frames.isEmpty()) {
            const QString number = QString::fromLatin1(frames.front()->toString().toCString(false));
            const QStringList parts = number.split(u'/');
            if (parts.size() == 2) {
                const QString text = u"%1/%2"_s.arg(track.trackNumber()).arg(parts.at(1));
                frames.front()->setText(
                    TagLib::String(text.toLatin1().toStdString(), TagLib::String::Latin1));
                keptTotal = true;
            }
        }
        if (!keptTotal)
            id3v2->setTrack(track.trackNumber());
        mpeg.save();
    } else {
        tag->setTrack(track.trackNumber());
        ref.save();
    }
}
