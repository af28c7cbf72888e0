#pragma once

#include "model/Track.h"

#include <QImage>
#include <QString>

#include <memory>

class QIODevice;

// Reads a local audio file into a Track (MP3 through TagLib, WMA through WMATagger, WAV from its header,
// FLAC, Ogg and MP4 through AudioFileTagger, as are files whose name gives no known type) and writes edited
// tags back into MP3 files. Made for one file, then dropped.
class ID3Tagger {
public:
    ID3Tagger() = default;
    explicit ID3Tagger(const QString& filename) : m_filename(filename) {}

    QString filename() const { return m_filename; }
    void setFilename(const QString& filename) { m_filename = filename; }

    // Null when the file's status cannot be read or it is not a regular file.
    std::shared_ptr<Track> readTrack() const;
    // The same, telling from that one read whether a file named .mp3 holds MPEG audio frames, as hasMP3Audio
    // does; false for a file of any other name.
    std::shared_ptr<Track> readTrack(bool& mpegAudio) const;
    // For an MP3 file its tags and size alone, without the length and the art, which take reading the audio
    // and decoding the picture; any other file as readTrack reads it.
    std::shared_ptr<Track> readTags() const;
    // Whether tags may be written into the file at path: a regular file named .mp3. TagLib's MPEG writer
    // damages every other kind of file. Looks at the name and the file's status only.
    static bool canWriteTags(const QString& path);
    // Whether the file holds MPEG audio frames at all: a file that only carries the name (a renamed document,
    // an empty file) does not.
    static bool hasMP3Audio(const QString& path);
    // Writes track's tags into the file at its fullPath; false when nothing or not all of it was written.
    // A file that is not MP3 audio, by name or by content, is left untouched, with a log line.
    static bool writeTrack(const Track& track);
    // The same, telling a file that is no MP3 audio (left untouched) from a write that failed.
    enum class Written { Yes, NotMP3, Failed };
    static Written writeTags(const Track& track);

    // Whether the MP3 file at path carries a picture in its ID3v2 tag.
    static bool hasEmbeddedArt(const QString& path);
    // Writes art as the front cover into the ID3v2 tag of the MP3 file at path (as ID3v2.3, the version the
    // players read; the other frames stay) and reads it back; false when it is not there afterwards.
    static bool embedArt(const QString& path, const QImage& art);

    // Playing time in whole seconds from the byte rate of the fmt chunk and the size of the data chunk,
    // rounded up; 0 when unknown.
    static quint32 wavFileLength(const QString& path);
    static quint32 wavLength(QIODevice& device, const QString& pathForLog);
    // text without its trailing zero characters; null for a null or empty text.
    static QString trimTagString(const QString& text);

private:
    std::shared_ptr<Track> readTrackLookingForAudio(bool* mpegAudio) const;

    QString m_filename;
};
