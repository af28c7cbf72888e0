/*
 * Reads, writes and deletes the player's playlists through the backend. Each method holds the
 * library lock throughout; where a playlist's own lock is needed as well, it is taken second, and
 * that order must stay the same everywhere.
 */
#include "device/DeviceBackend.h"
#include "device/NJB.h"
#include "model/Playlist.h"
#include "platform/Log.h"

using namespace Qt::StringLiterals;

std::shared_ptr<PlaylistList> NJB::playlists(QString* notes) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return nullptr;
    auto list = std::make_shared<PlaylistList>();
    // Errors left by earlier calls would read as this listing's.
    clearErrors();
    // A null text means success; an empty text that is not null still counts as a failure.
    const QString failed = m_backend->readPlaylists(*list);
    if (!failed.isNull()) {
        Log::write(u"Could not read the playlists: %1"_s.arg(failed));
        playerWasLost();
        return nullptr;
    }
    for (const std::shared_ptr<Playlist>& playlist : *list)
        markRead(*playlist);
    // The notes are taken from the backend even when the caller has no use for them.
    const QString told = m_backend->takePlaylistNotes();
    if (notes)
        *notes = told;
    return list;
}

std::shared_ptr<NJBTransactionResult> NJB::updatePlaylist(const std::shared_ptr<Playlist>& playlist) {
    std::lock_guard lock(m_libraryLock);
    if (!playlist)
        return NJBTransactionResult::initWithSuccess(false);
    if (auto refused = refusalFor(playlist.get()))
        return refused;
    std::unique_lock guard(*playlist);
    // Checked before the connection, so an unchanged playlist succeeds even with no player there.
    if (playlist->state() == Playlist::StateUnchanged)
        return NJBTransactionResult::initWithSuccess(true);
    if (!m_connected.load())
        return NJBTransactionResult::initWithSuccess(false);

    // The held guard goes along, which gives the backend control of the playlist's lock during the
    // write.
    return m_backend->writePlaylist(*playlist, guard);
}

std::shared_ptr<NJBTransactionResult> NJB::deletePlaylist(const std::shared_ptr<Playlist>& playlist) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load() || !playlist)
        return NJBTransactionResult::initWithSuccess(false);
    if (auto refused = refusalFor(playlist.get()))
        return refused;
    quint32 playlistID = 0;
    {
        // The playlist is locked only while its ID is copied, not during the deletion.
        std::lock_guard guard(*playlist);
        playlistID = playlist->playlistID();
    }
    clearErrors();
    return m_backend->deletePlaylist(playlistID);
}
