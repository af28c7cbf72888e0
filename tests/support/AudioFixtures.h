#pragma once

#include <QImage>
#include <QString>

// Short songs of the common formats, encoded in process through FFmpeg's libraries (no program is started,
// so the cases run under ThreadSanitizer as well) and tagged through TagLib.
namespace AudioFixtures {

struct Song {
    const char* encoder; // FFmpeg's name: flac, libvorbis, libopus, aac, alac
    const char* muxer;   // flac, ogg, ipod
    const char* suffix;  // .flac, .ogg, .opus, .m4a
};
inline constexpr Song kFlac{"flac", "flac", ".flac"};
inline constexpr Song kVorbis{"libvorbis", "ogg", ".ogg"};
inline constexpr Song kOpus{"libopus", "ogg", ".opus"};
inline constexpr Song kAac{"aac", "ipod", ".m4a"};

struct Tags {
    QString title, artist, album, genre;
    unsigned track = 0, year = 0;
    QImage art; // FLAC only: a front cover picture block
};

// Writes a stereo tone of `seconds` to path; null on success, else what failed.
QString writeSong(const QString& path, const Song& song, double seconds, const Tags& tags);

} // namespace AudioFixtures
