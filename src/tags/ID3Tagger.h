#pragma once

#include "model/Track.h"

#include <QString>

#include <memory>

class QIODevice;

// Reads a local audio file into a Track (MP3 through TagLib, WMA through WMATagger, WAV from its header) and
// writes edited tags back into MP3 files. Made for one file, then dropped.
class ID3Tagger {
public:
    ID3Tagger() = default;
    explicit ID3Tagger(const QString& filename) : m_filename(filename) {}
    static std::shared_ptr<ID3Tagger> initWithFilename(const QString& filename);

    QString filename() const { return m_filename; }
    void setFilename(const QString& filename) { m_filename = filename; }

    // Null when the file's status cannot be read or it is not a regular file.
    std::shared_ptr<Track> readTrack() const;
    // Whether writeTrack would write into the file at path: only regular MP3 files are tagged, since
    // TagLib's MPEG writer damages every other kind of file.
    static bool canWriteTags(const QString& path);
    // Writes track's tags into the file at its fullPath; false, with a log line for a file of another type,
    // when nothing or not all of it was written.
    static bool writeTrack(const Track& track);

    // Playing time in whole seconds from the byte rate of the fmt chunk and the size of the data chunk,
    // rounded up; 0 when unknown.
    static quint32 wavFileLength(const QString& path);
    static quint32 wavLength(QIODevice& device, const QString& pathForLog);
    // text without its trailing zero characters; null for a null or empty text.
    static QString trimTagString(const QString& text);

private:
    QString m_filename;
};
