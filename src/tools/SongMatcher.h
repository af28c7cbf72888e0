#pragma once

#include "model/Track.h"

#include <memory>

// Tells whether a song about to be uploaded is on the player already, by the rules the duplicate finder
// follows, made strict: the same title, artist, album and track number (spaces around them and case aside),
// and a length within a second, or, for a file sent as it is, the same size.
class SongMatcher {
public:
    // converted: the file sent is a conversion of the song, whose size says nothing of the player's copy.
    static bool sameSong(const Track& song, const Track& held, bool converted);
    // The first of the player's tracks that holds the song; null when none does.
    static std::shared_ptr<Track> findOnPlayer(const Track& song, const TrackList& onPlayer, bool converted);
};
