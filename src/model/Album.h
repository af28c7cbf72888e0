#pragma once

#include "model/Playlist.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

// An album object on an MTP player; its album identifier is the playlist identifier.
class Album : public Playlist {
public:
    // What an MTP album record is filled with when track is being added to the album. The device code turns
    // it into the library's record; the texts are UTF-8.
    struct MTPAlbumFields {
        quint32 albumID = 0;
        QByteArray name;
        QByteArray artist;
        QByteArray genre;
        std::vector<uint32_t> tracks;
    };

    quint32 albumID() const { return playlistID(); }
    void setAlbumID(quint32 albumID) { setPlaylistID(albumID); }

    // The album's identifier, name and track identifiers in order, with the artist and genre of track.
    MTPAlbumFields mtpAlbumFields(const Track& track) const;
};
