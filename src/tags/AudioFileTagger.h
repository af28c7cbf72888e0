#pragma once

#include "model/Track.h"
#include "tags/AudioFormat.h"

#include <QString>

#include <memory>

namespace TagLib {
class IOStream;
class String;
} // namespace TagLib

// Reads FLAC, Ogg (Vorbis, Opus, FLAC) and MP4 (AAC, ALAC) files into a Track through XiphTagger and
// MP4Tagger, choosing by what the file holds: a name may lie, and TagLib would believe it.
class AudioFileTagger {
public:
    // Whether a file named for this type is looked into: the types of these containers, and names that say
    // nothing (no extension, or one of no known type).
    static bool readsFileType(qint32 code);
    // A track with the file's path and size; its type and tags are the content's when that is one of these
    // containers, else the type is the name's and nothing more is read. A container that does not parse
    // (damaged, cut short) gives no tags either. Both are said in a log line. Null when the file's status
    // cannot be read or it is not a regular file.
    static std::shared_ptr<Track> readTrack(const QString& path);
    // Fills track's tags, length, art and type from stream as container; false, with track's tags left as
    // they were, when it does not parse as one.
    static bool readTags(TagLib::IOStream& stream, AudioFormat::Container container, Track& track);

    // A tag text as the program holds it: trailing zero characters dropped, never null.
    static QString text(const TagLib::String& value);
    // The unsigned number at the start of a tag text ("2001-05-03", "3/12"), 0 without one.
    static quint32 leadingNumber(const TagLib::String& value);
};
