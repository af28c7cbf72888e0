#include "tags/MP4Tagger.h"

#include "tags/AudioFileTagger.h"

#include <mp4coverart.h>
#include <mp4file.h>
#include <mp4item.h>
#include <mp4tag.h>

bool MP4Tagger::readTags(TagLib::IOStream& stream, Track& track) {
    TagLib::MP4::File file(&stream, true, TagLib::AudioProperties::Average);
    TagLib::MP4::Tag* tag = file.isValid() ? file.tag() : nullptr;
    // A file cut before its movie header holds no tracks: there is nothing of it to play.
    if (!tag || !file.audioProperties())
        return false;
    track.setTitle(AudioFileTagger::text(tag->title()));
    track.setArtist(AudioFileTagger::text(tag->artist()));
    track.setAlbum(AudioFileTagger::text(tag->album()));
    track.setGenre(AudioFileTagger::text(tag->genre()));
    // TagLib reads a full date ("2001-05-03T00:00:00Z") as no year.
    const TagLib::StringList day = tag->item("\251day").toStringList();
    track.setYear(day.isEmpty() ? 0 : AudioFileTagger::leadingNumber(day.front()));
    track.setTrackNumber(tag->track());
    track.setLength(static_cast<quint32>((file.audioProperties()->lengthInMilliseconds() + 500) / 1000));
    const TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
    if (covers.isEmpty()) {
        track.setImage(QImage());
    } else {
        const TagLib::ByteVector bytes = covers.front().data();
        track.setImage(Track::decodeArt(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))));
    }
    return true;
}
