#pragma once

#include "model/Track.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QIODevice;

// Reads the tags of a WMA file from its ASF header objects; the media data is never touched.
class WMATagger {
public:
    // What the header yields; texts are UTF-8, none where the header holds none.
    struct TagRecord {
        std::optional<QByteArray> artist;
        std::optional<QByteArray> title;
        std::optional<QByteArray> album;
        std::optional<QByteArray> genre;
        quint32 year = 0;
        quint32 length = 0;
        quint32 trackNumber = 0;
    };

    // A track with the file's size, type 2 and the tags found; null when the file's status cannot be read or
    // it is not a regular file.
    static std::shared_ptr<Track> readTrack(const QString& path);
    // Reads the header from the start of device, never more than the device holds.
    static TagRecord readTags(QIODevice& device);
};
