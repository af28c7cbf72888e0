#pragma once

#include "model/Track.h"

#include <QHash>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

// The player's tracks by the fields SongMatcher wants equal, kept beside a track list so that the check of an
// upload against the player looks at a handful of tracks rather than at every one. It answers what
// SongMatcher::findOnPlayer answers over the list: the first track in the list's order that holds the song.
// The records are taken as they are when added; one whose tags change is replaced by another record, as the
// device object does it.
class SongIndex {
public:
    // The index of `list`, in its order.
    void build(const TrackList& list);
    void clear();
    // The track joins at the list's end.
    void append(const std::shared_ptr<Track>& track);
    void remove(const std::shared_ptr<Track>& track);
    // `replacement` takes `old`'s place in the list.
    void replace(const std::shared_ptr<Track>& old, const std::shared_ptr<Track>& replacement);
    std::shared_ptr<Track> findOnPlayer(const Track& song, bool converted) const;
    std::size_t size() const { return std::size_t(m_places.size()); }

    // What two tracks must share to be the same song: their title, artist and album as SongMatcher compares
    // them (spaces around them and case aside) and their track number.
    static QString key(const Track& track);

private:
    // Where a track stands in the list: a number that grows along it, so that a bucket keeps the list's
    // order.
    using Place = quint64;
    void insert(const std::shared_ptr<Track>& track, Place place);

    QHash<QString, std::vector<std::pair<Place, std::shared_ptr<Track>>>> m_buckets;
    QHash<const Track*, std::pair<QString, Place>> m_places;
    Place m_next = 0;
};
