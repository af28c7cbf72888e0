#pragma once

#include <QString>

class QIODevice;

// What a file's first bytes say it holds, whatever its name says: the containers whose tags TagLib reads
// beside MP3 and WMA.
class AudioFormat {
public:
    enum class Container { Unknown, FLAC, OggVorbis, OggOpus, OggFLAC, MP4 };

    // Reads from the start of device; Unknown for anything else, a damaged start included.
    static Container sniff(QIODevice& device);
    // Unknown as well when the file cannot be opened.
    static Container sniffFile(const QString& path);
    // The file-type code the program files the container under (FLAC, OGG or MP4); 43 for Unknown.
    static qint32 fileType(Container container);
    // The container's name, for log lines.
    static QString name(Container container);
};
