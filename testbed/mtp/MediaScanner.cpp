/*
 * Reads a track's tags and audio figures with TagLib from bytes held in memory and writes them
 * into the object, wiping the old values first. Content that TagLib cannot read leaves the text
 * empty and the numbers zero, apart from the title, which falls back to the file name.
 */
#include "MediaScanner.h"

#include <audioproperties.h>
#include <fileref.h>
#include <tag.h>
#include <tbytevectorstream.h>
#include <tpropertymap.h>

namespace testbed {

void scanTags(StoreObject& track) {
    const std::vector<std::uint8_t> bytes = track.content.readAll();
    // Declared before the FileRef, which reads through this pointer without owning it, so the
    // stream is destroyed last.
    TagLib::ByteVectorStream stream(
        TagLib::ByteVector(reinterpret_cast<const char*>(bytes.data()), static_cast<unsigned>(bytes.size())));
    TagLib::FileRef file(&stream);
    auto text = [](const TagLib::String& s) { return s.to8Bit(true); };
    track.title.clear();
    track.artist.clear();
    track.album.clear();
    track.genre.clear();
    track.composer.clear();
    track.year = track.trackNumber = track.durationMs = track.bitrate = track.sampleRate = 0;
    track.channels = 0;
    if (!file.isNull() && file.tag()) {
        const TagLib::Tag* tag = file.tag();
        track.title = text(tag->title());
        track.artist = text(tag->artist());
        track.album = text(tag->album());
        track.genre = text(tag->genre());
        track.year = tag->year();
        track.trackNumber = tag->track();
        const TagLib::PropertyMap properties = tag->properties();
        if (properties.contains("COMPOSER") && !properties["COMPOSER"].isEmpty())
            track.composer = text(properties["COMPOSER"].front());
    }
    if (!file.isNull() && file.audioProperties()) {
        const TagLib::AudioProperties* audio = file.audioProperties();
        track.durationMs = static_cast<std::uint32_t>(audio->lengthInMilliseconds());
        // TagLib reports kilobits per second and the store keeps bits: 192 becomes 192000.
        track.bitrate = static_cast<std::uint32_t>(audio->bitrate()) * 1000;
        track.sampleRate = static_cast<std::uint32_t>(audio->sampleRate());
        track.channels = static_cast<std::uint16_t>(audio->channels());
    }
    if (track.title.empty()) {
        // "a.b.mp3" gives "a.b"; a name whose last dot comes first, such as ".mp3", is kept whole.
        const auto dot = track.name.rfind('.');
        track.title = dot == std::string::npos || dot == 0 ? track.name : track.name.substr(0, dot);
    }
}

} // namespace testbed
