#include "tags/XiphTagger.h"

#include "tags/AudioFileTagger.h"

#include <algorithm>
#include <flacfile.h>
#include <flacpicture.h>
#include <id3v2framefactory.h>
#include <memory>
#include <oggflacfile.h>
#include <oggpageheader.h>
#include <opusfile.h>
#include <tag.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

namespace {
quint32 commentNumber(const TagLib::Ogg::XiphComment* comment, std::initializer_list<const char*> keys) {
    if (!comment)
        return 0;
    const TagLib::Ogg::FieldListMap& fields = comment->fieldListMap();
    for (const char* key : keys) {
        const auto found = fields.find(key);
        if (found != fields.end() && !found->second.isEmpty())
            return AudioFileTagger::leadingNumber(found->second.front());
    }
    return 0;
}

const TagLib::FLAC::Picture* chosenPicture(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
    for (const TagLib::FLAC::Picture* picture : pictures)
        if (picture->type() == TagLib::FLAC::Picture::FrontCover)
            return picture;
    return pictures.isEmpty() ? nullptr : pictures.front();
}

// A tag of any kind (a FLAC file's may be ID3), with the Xiph comment where there is one for the numbers:
// TagLib's own reading of DATE and TRACKNUMBER takes "2001-05-03" or "3/12" for no number at all.
void fill(const TagLib::Tag& tag, const TagLib::Ogg::XiphComment* comment,
          const TagLib::AudioProperties* properties, const TagLib::FLAC::Picture* picture, Track& track) {
    track.setTitle(AudioFileTagger::text(tag.title()));
    track.setArtist(AudioFileTagger::text(tag.artist()));
    track.setAlbum(AudioFileTagger::text(tag.album()));
    track.setGenre(AudioFileTagger::text(tag.genre()));
    const quint32 year = commentNumber(comment, {"DATE", "YEAR"});
    track.setYear(year != 0 ? year : tag.year());
    const quint32 number = commentNumber(comment, {"TRACKNUMBER"});
    track.setTrackNumber(number != 0 ? number : tag.track());
    track.setLength(properties ? static_cast<quint32>((properties->lengthInMilliseconds() + 500) / 1000) : 0);
    if (picture) {
        const TagLib::ByteVector bytes = picture->data();
        track.setImage(Track::decodeArt(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))));
    } else {
        track.setImage(QImage());
    }
}

// TagLib takes a page cut off by the end of the file for a whole one, and reads what there is of its packets.
bool endsWithAWholePage(TagLib::Ogg::File& file) {
    const TagLib::Ogg::PageHeader* last = file.lastPageHeader();
    const auto at = file.rfind("OggS");
    return last && at >= 0 && at + last->size() + last->dataSize() <= file.length();
}

template <class OggFile>
bool readOgg(TagLib::IOStream& stream, Track& track) {
    OggFile file(&stream, true, TagLib::AudioProperties::Average);
    TagLib::Ogg::XiphComment* comment = file.isValid() ? file.tag() : nullptr;
    if (!comment || !endsWithAWholePage(file))
        return false;
    fill(*comment, comment, file.audioProperties(), chosenPicture(comment->pictureList()), track);
    // A FLAC stream muxed into Ogg as it was encoded has no sample count in its stream info, which is where
    // TagLib looks; its last page's position counts the samples.
    const TagLib::AudioProperties* properties = file.audioProperties();
    if (track.length() == 0 && properties && properties->sampleRate() > 0) {
        const long long samples = file.lastPageHeader()->absoluteGranularPosition();
        if (samples > 0)
            track.setLength(static_cast<quint32>(std::min<long long>(
                0xFFFFFFFFll, (samples + properties->sampleRate() / 2) / properties->sampleRate())));
    }
    return true;
}
} // namespace

bool XiphTagger::readTags(TagLib::IOStream& stream, AudioFormat::Container container, Track& track) {
    switch (container) {
    case AudioFormat::Container::FLAC: {
        TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), true,
                                TagLib::AudioProperties::Average);
        if (!file.isValid() || !file.tag())
            return false;
        TagLib::Ogg::XiphComment* comment = file.xiphComment(false);
        TagLib::List<TagLib::FLAC::Picture*> pictures = file.pictureList();
        if (comment)
            pictures.append(comment->pictureList());
        fill(*file.tag(), comment, file.audioProperties(), chosenPicture(pictures), track);
        return true;
    }
    case AudioFormat::Container::OggVorbis:
        return readOgg<TagLib::Ogg::Vorbis::File>(stream, track);
    case AudioFormat::Container::OggOpus:
        return readOgg<TagLib::Ogg::Opus::File>(stream, track);
    case AudioFormat::Container::OggFLAC:
        return readOgg<TagLib::Ogg::FLAC::File>(stream, track);
    default:
        return false;
    }
}
