/*
 * Edits a playlist's tracks and name in memory and records in m_state how much of it still has to
 * be stored. Track edits go through markTracksChanged, and a state that asks for more is not
 * lowered by a smaller edit. Filling in track records leaves the state alone, since it swaps
 * placeholders for fuller records of the same IDs. The functions take no lock themselves, so the
 * caller holds it around each step.
 */
#include "model/Playlist.h"

#include "platform/Log.h"

#include <algorithm>

using namespace Qt::StringLiterals;

Playlist::Playlist() : m_name(u"New Playlist"_s) {}

void Playlist::setName(const QString& name) {
    m_name = name.isNull() ? u""_s : name;
    // Only an unchanged playlist moves to StateNameChanged; a new one or one with changed tracks
    // keeps its stronger state.
    if (m_state == StateUnchanged)
        m_state = StateNameChanged;
}

// The stronger of the two states wins, in the order new, tracks changed, name changed. The numbers
// do not follow that order (new is 0), so a plain maximum would not do. With a name change
// unstored and tracks edited meanwhile, the result is StateTracksChanged.
void Playlist::keepUnstored(quint32 unstored) {
    if (unstored == StateNew || m_state == StateNew)
        m_state = StateNew;
    else if (unstored == StateTracksChanged || m_state == StateTracksChanged)
        m_state = StateTracksChanged;
    else if (unstored == StateNameChanged || m_state == StateNameChanged)
        m_state = StateNameChanged;
}

void Playlist::markTracksChanged() {
    if (m_state != StateNew)
        m_state = StateTracksChanged;
}

void Playlist::addTrack(std::shared_ptr<Track> track) {
    if (track)
        m_tracks.push_back(std::move(track));
    markTracksChanged();
}

// Removes every place where this same object stands, unlike deleteTracks, which removes one place
// for each element of its list.
void Playlist::deleteTrack(const std::shared_ptr<Track>& track) {
    std::erase(m_tracks, track);
    markTracksChanged();
}

void Playlist::deleteTrackWithID(quint32 id) {
    // The ID only finds the first match; what is erased is each entry pointing to that same
    // object. The local pointer keeps the track alive meanwhile.
    if (std::shared_ptr<Track> track = itemWithID(m_tracks, id))
        std::erase(m_tracks, track);
    markTracksChanged();
}

// The list must not be this playlist's own tracks(), because erasing would invalidate the loop
// over it.
void Playlist::deleteTracks(const TrackList& list) {
    for (const std::shared_ptr<Track>& track : list) {
        auto position = std::find(m_tracks.begin(), m_tracks.end(), track);
        if (position == m_tracks.end()) {
            Log::write(u"track not found in deleteTracks:!"_s);
            continue;
        }
        m_tracks.erase(position);
    }
    markTracksChanged();
}

void Playlist::deleteTracksAtIndexes(std::vector<std::size_t> indexes) {
    std::sort(indexes.begin(), indexes.end());
    // A repeated position would otherwise also erase the track that moved into the gap.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // From the back, so the positions still to remove do not move.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        if (*it < m_tracks.size())
            m_tracks.erase(m_tracks.begin() + static_cast<std::ptrdiff_t>(*it));
    markTracksChanged();
}

std::size_t Playlist::moveTracksAtIndexes(std::vector<std::size_t> indexes, std::size_t destination) {
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    std::erase_if(indexes, [this](std::size_t index) { return index >= m_tracks.size(); });
    if (indexes.empty())
        return std::size_t(-1);
    destination = std::min(destination, m_tracks.size());
    TrackList moved;
    TrackList kept;
    // Counts the moved tracks that stood before the destination, since taking them out shifts it
    // forward. With A B C D E, positions 0 and 3 and destination 2, kept is B C E and one moved
    // track stood before, so A D goes in at 1: B A D C E.
    std::size_t movedBefore = 0;
    for (std::size_t i = 0, next = 0; i < m_tracks.size(); ++i) {
        if (next < indexes.size() && indexes[next] == i) {
            moved.push_back(m_tracks[i]);
            movedBefore += i < destination ? 1 : 0;
            ++next;
        } else {
            kept.push_back(m_tracks[i]);
        }
    }
    const std::size_t at = destination - movedBefore;
    kept.insert(kept.begin() + std::ptrdiff_t(at), moved.begin(), moved.end());
    // Compares the pointers in order; a move that changes nothing leaves the state alone, so it
    // causes no store.
    if (kept == m_tracks)
        return std::size_t(-1);
    m_tracks = std::move(kept);
    markTracksChanged();
    return at;
}

void Playlist::swapTrackWithNextAtIndex(std::size_t index) {
    if (index + 1 == m_tracks.size()) {
        Log::write(u"index == [self trackCount]-1 in swapTrackWithNextAtIndex:!"_s);
        return;
    }
    if (index + 1 > m_tracks.size())
        return;
    std::swap(m_tracks[index], m_tracks[index + 1]);
    markTracksChanged();
}

void Playlist::swapTrackWithPreviousAtIndex(std::size_t index) {
    // Checked first because index - 1 would wrap around to the largest std::size_t.
    if (index == 0) {
        Log::write(u"index == 0 in swapTrackWithPreviousAtIndex:!"_s);
        return;
    }
    swapTrackWithNextAtIndex(index - 1);
}

void Playlist::fillTrackInfoFromList(const TrackList& list) {
    for (std::shared_ptr<Track>& entry : m_tracks) {
        const quint32 id = entry ? entry->itemID() : 0;
        // Entries with the same ID end up sharing one record, the first match in the list.
        if (std::shared_ptr<Track> full = itemWithID(list, id)) {
            entry = std::move(full);
        } else {
            // The entry stays as it was read: a list that lacks the track must not drop it from what the
            // next store sends.
            Log::write(u"itemID not recognised: %1"_s.arg(static_cast<qint32>(id)));
        }
    }
}

QString Playlist::description() const {
    QString trackInfo = u"("_s;
    for (std::size_t i = 0; i < m_tracks.size(); ++i) {
        trackInfo += i == 0 ? u"\n    "_s : u",\n    "_s;
        if (m_tracks[i])
            trackInfo += m_tracks[i]->description();
    }
    trackInfo += u"\n)"_s;
    // All texts go into one arg() call, so a "%1" in a name or title is not taken for a
    // placeholder.
    return u"Name: %1, ID: %2, Tracks: %3, State: %4, track info: \n%5"_s.arg(
        m_name, QString::number(m_playlistID), QString::number(m_tracks.size()),
        QString::number(static_cast<qint32>(m_state)), trackInfo);
}
