#pragma once

#include "model/Track.h"

namespace TagLib {
class IOStream;
}

// Reads the iTunes-style tags, length and cover (the first covr image) of an MP4 file, AAC or ALAC.
class MP4Tagger {
public:
    // Fills track from stream; false, leaving track as it was, when it does not parse as MP4.
    static bool readTags(TagLib::IOStream& stream, Track& track);
};
