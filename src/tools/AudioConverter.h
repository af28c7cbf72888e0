#pragma once

#include "model/Track.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

// Turns a file a player cannot play (FLAC, Ogg Vorbis, Opus, M4A, anything FFmpeg decodes) into an MP3
// through libavformat, libavcodec (libmp3lame) and libswresample, in process, and gives it the tags and art
// of the source as ID3v2.3, which every player that reads tags understands. The result is written under a
// temporary name, read back and only then renamed into place, so that a failed or stopped conversion leaves
// nothing.
class AudioConverter {
public:
    enum class Quality { VbrV0, VbrV2, VbrV4, Cbr320, Cbr256, Cbr192, Cbr128 };
    static constexpr Quality defaultQuality = Quality::VbrV2;
    static std::vector<Quality> qualities();
    // The text the preferences show.
    static QString qualityName(Quality quality);
    // The stable name stored in the settings and part of the conversion cache's key.
    static QString qualityKey(Quality quality);
    static std::optional<Quality> qualityFromKey(const QString& key);

    // Converts source into an MP3 at destination (which must not exist yet) carrying the tags and art of
    // tags. Null on success; otherwise what went wrong, with nothing left at destination or beside it. cancel
    // is read between packets: when it turns true the conversion stops and answers cancelledText().
    static QString convertToMp3(const QString& source, const QString& destination, Quality quality,
                                const Track& tags, const std::atomic<bool>& cancel);
    static QString cancelledText();

    // What a file holds, as libavformat reads it: whether its audio is MP3 and how long it plays.
    struct Probe {
        QString error; // null when the file opened and holds an audio stream
        bool mp3 = false;
        double seconds = 0;
    };
    static Probe probe(const QString& path);
};
