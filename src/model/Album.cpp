/*
 * Builds the album record, giving a null track entry the identifier 0 so that the identifiers keep
 * their positions in the list.
 */
#include "model/Album.h"

Album::MTPAlbumFields Album::mtpAlbumFields(const Track& track) const {
    MTPAlbumFields fields;
    fields.albumID = albumID();
    fields.name = name().toUtf8();
    fields.artist = track.artist().toUtf8();
    fields.genre = track.genre().toUtf8();
    fields.tracks.reserve(trackCount());
    for (const std::shared_ptr<Track>& entry : tracks())
        fields.tracks.push_back(entry ? entry->itemID() : 0);
    return fields;
}
