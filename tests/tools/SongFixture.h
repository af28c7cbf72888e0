#pragma once

#include "model/Track.h"

#include <memory>

// A track record with the fields the song matching looks at.
inline std::shared_ptr<Track> song(const QString& title, const QString& artist, const QString& album,
                                   quint32 number, quint32 length, quint64 size) {
    auto track = std::make_shared<Track>();
    track->setTitle(title);
    track->setArtist(artist);
    track->setAlbum(album);
    track->setTrackNumber(number);
    track->setLength(length);
    track->setFilesize(size);
    return track;
}
