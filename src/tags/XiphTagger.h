#pragma once

#include "model/Track.h"
#include "tags/AudioFormat.h"

namespace TagLib {
class IOStream;
}

// Reads the Xiph comments, length and album art of FLAC, Ogg Vorbis, Opus and Ogg FLAC streams. Art is a
// FLAC picture block or a comment's METADATA_BLOCK_PICTURE, the front cover before any other picture.
class XiphTagger {
public:
    // Fills track from stream read as container; false, leaving track as it was, when it does not parse.
    static bool readTags(TagLib::IOStream& stream, AudioFormat::Container container, Track& track);
};
