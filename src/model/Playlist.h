#pragma once

#include "model/MyItem.h"
#include "model/Track.h"

#include <QString>

#include <mutex>
#include <vector>

// A playlist on the player. Its own operations take no lock: whoever edits it, or reads it to send it, holds
// lock() for that step (Playlist is BasicLockable, so std::lock_guard<Playlist> works).
class Playlist : public MyItem {
public:
    // The change states, numbered as libnjb takes them.
    enum State : quint32 {
        StateNew = 0,
        StateUnchanged = 1,
        StateNameChanged = 2,
        StateTracksChanged = 3,
    };

    Playlist();
    Playlist(const Playlist&) = delete;
    Playlist& operator=(const Playlist&) = delete;

    quint32 playlistID() const { return m_playlistID; }
    void setPlaylistID(quint32 playlistID) { m_playlistID = playlistID; }
    QString name() const { return m_name; }
    void setName(const QString& name);
    quint32 state() const { return m_state; }
    void setState(quint32 state) { m_state = state; }
    // After a write that did not store `unstored` on the player: the playlist is marked as needing that
    // write again, joined with any edit made while it ran (a playlist the player never took stays new).
    void keepUnstored(quint32 unstored);
    TrackList& tracks() { return m_tracks; }
    const TrackList& tracks() const { return m_tracks; }
    std::size_t trackCount() const { return m_tracks.size(); }

    void addTrack(std::shared_ptr<Track> track);
    void deleteTrack(const std::shared_ptr<Track>& track);
    void deleteTrackWithID(quint32 id);
    void deleteTracks(const TrackList& list);
    // Removes exactly the given positions (in any order; repeated or out-of-range ones are ignored), so the
    // same track standing elsewhere in the list stays where it is.
    void deleteTracksAtIndexes(std::vector<std::size_t> indexes);
    // Moves the tracks at the given positions (any order; repeated or out-of-range ones are ignored), in
    // their order, to stand before the track at `destination` of the list as it was (at the end for the
    // size or more). Answers the new position of the first moved track, or npos when the order is the same.
    std::size_t moveTracksAtIndexes(std::vector<std::size_t> indexes, std::size_t destination);
    void swapTrackWithNextAtIndex(std::size_t index);
    void swapTrackWithPreviousAtIndex(std::size_t index);
    // Replaces each placeholder track by the record of the same itemID in list; placeholders not found are
    // logged and kept.
    void fillTrackInfoFromList(const TrackList& list);

    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }

    QString description() const override;

private:
    void markTracksChanged();

    quint32 m_playlistID = 0;
    TrackList m_tracks;
    QString m_name;
    quint32 m_state = StateNew;
    std::mutex m_lock;
};
