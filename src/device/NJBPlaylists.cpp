/*
 * Lists the player's playlists, stores changed ones and deletes them. Listed playlists hold
 * placeholder tracks that carry only an item ID, and they start as unchanged; updatePlaylist later
 * uses that state to decide whether anything must be sent. Storing copies the playlist into a
 * library record under the playlist's own lock, lets go of that lock for the slow transfer and
 * takes it again to write back the ID. The library lock is taken before a playlist's lock
 * throughout.
 */
#include "device/NJB.h"
#include "device/NJBPrivate.h"
#include "model/Playlist.h"
#include "platform/Log.h"

#include <cstring>

using namespace Qt::StringLiterals;

std::shared_ptr<PlaylistList> NJB::playlists() {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return nullptr;
    auto list = std::make_shared<PlaylistList>();
    // Errors left by earlier calls would read as this listing's.
    clearErrors();
    // Stays null as long as no step has failed. One failure discards the whole listing, so callers
    // get either a complete list or nullptr.
    QString failed;
    if (!m_mtpDevice.load()) {
        // libnjb clears its errors when the next call starts, so each step is checked before the next one.
        NJB_Reset_Get_Playlist(d->njb);
        failed = pendingErrors();
        while (failed.isNull()) {
            njb_playlist_t* entry = NJB_Get_Playlist(d->njb);
            // A null entry can mean the end of the list or an error, so the errors are fetched
            // before the loop is left.
            failed = pendingErrors();
            if (!entry)
                break;
            device::NJBPlaylist record(entry);
            auto playlist = std::make_shared<Playlist>();
            if (record->name)
                playlist->setName(device::fromNJBText(record->name, d->njbFirstGeneration()));
            playlist->setPlaylistID(record->plid);
            NJB_Playlist_Reset_Gettrack(record.get());
            while (njb_playlist_track_t* track = NJB_Playlist_Gettrack(record.get())) {
                // The listing gives only track IDs. Title, artist and the rest have to be looked
                // up by ID in the track list.
                auto placeholder = std::make_shared<Track>();
                placeholder->setItemID(track->trackid);
                playlist->addTrack(std::move(placeholder));
            }
            // Set last, once name, ID and tracks are filled in, so that a playlist fresh from the
            // player does not count as edited.
            playlist->setState(Playlist::StateUnchanged);
            list->push_back(std::move(playlist));
        }
        // A protocol-3 player's listing is read whole at the reset: what a failed one holds is let go.
        while (!failed.isNull() && m_protocol3.load()) {
            // The handle frees each record as it goes out of scope; the loop ends when libnjb has
            // no more to give.
            device::NJBPlaylist rest(NJB_Get_Playlist(d->njb));
            if (!rest)
                break;
        }
    } else {
        LIBMTP_playlist_t* chain = LIBMTP_Get_Playlist_List(d->device.get());
        while (chain) {
            // Detaches the head of the chain and moves chain on to the next record, so each one is
            // freed alone at the end of its round.
            device::MTPPlaylist record = device::takeFirst<device::MTPPlaylist>(chain);
            auto playlist = std::make_shared<Playlist>();
            playlist->setPlaylistID(record->playlist_id);
            if (record->name)
                playlist->setName(device::fromLibraryText(record->name));
            for (uint32_t i = 0; record->tracks && i < record->no_tracks; ++i) {
                auto placeholder = std::make_shared<Track>();
                placeholder->setItemID(record->tracks[i]);
                playlist->addTrack(std::move(placeholder));
            }
            playlist->setState(Playlist::StateUnchanged);
            list->push_back(std::move(playlist));
        }
        // A playlist whose references could not be read comes back empty, with the reason on the stack: it
        // must never be taken for the real one and stored back.
        failed = pendingErrors();
    }
    if (!failed.isNull()) {
        Log::write(u"Could not read the playlists: %1"_s.arg(failed));
        playerWasLost();
        return nullptr;
    }
    return list;
}

std::shared_ptr<NJBTransactionResult> NJB::updatePlaylist(const std::shared_ptr<Playlist>& playlist) {
    std::lock_guard lock(m_libraryLock);
    if (!playlist)
        return NJBTransactionResult::initWithSuccess(false);
    std::unique_lock guard(*playlist);
    // Comes before the connection check, so an unchanged playlist is a success even with no player
    // attached.
    if (playlist->state() == Playlist::StateUnchanged)
        return NJBTransactionResult::initWithSuccess(true);
    if (!m_connected.load())
        return NJBTransactionResult::initWithSuccess(false);

    if (!m_mtpDevice.load()) {
        device::NJBPlaylist record(NJB_Playlist_New());
        NJB_Playlist_Set_Name(record.get(),
                              device::njbText(playlist->name(), d->njbFirstGeneration()).constData());
        record->plid = playlist->playlistID();
        for (const std::shared_ptr<Track>& track : playlist->tracks())
            NJB_Playlist_Addtrack(record.get(), NJB_Playlist_Track_New(track ? track->itemID() : 0),
                                  NJB_PL_END);
        // The state is handed over as a bare number, from which libnjb chooses between creating,
        // renaming and rewriting. The values of Playlist's states therefore have to agree with
        // libnjb's.
        record->_state = int(playlist->state());
        // Reset before the lock is released: an edit made during the transfer can then mark the
        // playlist as changed again without that mark being wiped out afterwards.
        playlist->setState(Playlist::StateUnchanged);
        guard.unlock();
        clearErrors();
        if (NJB_Update_Playlist(d->njb, record.get()) == -1) {
            record.reset();
            const QString text = njbErrorString();
            Log::write(text);
            return failure(text);
        }
        guard.lock();
        // libnjb can give the playlist a new ID while storing it. Without this copy, a later
        // update or deletion would address the old one.
        playlist->setPlaylistID(record->plid);
        guard.unlock();
        return NJBTransactionResult::initWithSuccess(true);
    }

    LIBMTP_mtpdevice_t* mtp = d->device.get();
    device::MTPPlaylist record(LIBMTP_new_playlist_t());
    // Only a reference, so it may be used just while guard is held; everything needed from it is
    // copied into the record before the unlock.
    const TrackList& tracks = playlist->tracks();
    record->name = device::libraryCopy(playlist->name().toUtf8());
    record->playlist_id = playlist->playlistID();
    record->no_tracks = uint32_t(tracks.size());
    if (!tracks.empty()) {
        // Allocated with malloc because the record owns the array and libmtp releases it with
        // free.
        record->tracks = static_cast<uint32_t*>(std::malloc(tracks.size() * sizeof(uint32_t)));
        if (!record->tracks)
            record->no_tracks = 0;
        for (uint32_t i = 0; record->tracks && i < record->no_tracks; ++i)
            record->tracks[i] = tracks[i] ? tracks[i]->itemID() : 0;
    }
    record->parent_id = mtp->default_playlist_folder;
    // Kept because the next line overwrites the state, and the choice between creating and
    // updating depends on it.
    const quint32 old = playlist->state();
    playlist->setState(Playlist::StateUnchanged);
    guard.unlock();

    const bool create = old == Playlist::StateNew;
    LIBMTP_Clear_Errorstack(mtp);
    const int answer =
        create ? LIBMTP_Create_New_Playlist(mtp, record.get()) : LIBMTP_Update_Playlist(mtp, record.get());
    if (answer != 0) {
        record.reset();
        const QString text = njbErrorString();
        Log::write(text);
        return failure(create ? u"Could not create new playlist"_s : u"Could not update playlist"_s, text);
    }
    guard.lock();
    // After a creation this is the ID the player has just assigned; the playlist needs it for its
    // next update or deletion.
    playlist->setPlaylistID(record->playlist_id);
    guard.unlock();
    return NJBTransactionResult::initWithSuccess(true);
}

std::shared_ptr<NJBTransactionResult> NJB::deletePlaylist(const std::shared_ptr<Playlist>& playlist) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load() || !playlist)
        return NJBTransactionResult::initWithSuccess(false);
    quint32 playlistID = 0;
    {
        // The playlist is locked only while its ID is copied, so other threads can go on using it
        // during the deletion.
        std::lock_guard guard(*playlist);
        playlistID = playlist->playlistID();
    }
    clearErrors();
    if (!m_mtpDevice.load()) {
        if (NJB_Delete_Playlist(d->njb, playlistID) == -1) {
            const QString text = njbErrorString();
            Log::write(text);
            return failure(text);
        }
        return NJBTransactionResult::initWithSuccess(true);
    }
    // To MTP a playlist is an object like any other, so the general delete call serves; the tracks
    // it refers to are objects of their own and stay.
    if (LIBMTP_Delete_Object(d->device.get(), playlistID) != 0) {
        Log::write(u"error deleting playlist"_s);
        const QString text = njbErrorString();
        Log::write(text);
        return failure(u"error deleting playlist"_s, text);
    }
    return NJBTransactionResult::initWithSuccess(true);
}
