/*
 * Changes the tags inside a track's file on the player by sending a newly tagged copy and then
 * deleting the old object. The steps run from harmless to final: prepare and check a local copy,
 * send it, check what arrived, move the playlists over, and delete the old copy last. Each stage
 * has its own way back, keptOld before the new object exists, withdraw once it does, and undoAll
 * once playlists have changed. The cached track list is touched only after the old copy is gone.
 */
#include "device/DeviceBackend.h"
#include "device/LibraryRecords.h"
#include "device/NJB.h"
#include "device/TransferProgress.h"
#include "device/UploadSource.h"
#include "engine/StatusCode.h"
#include "model/Playlist.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "tags/ID3Tagger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A playlist that held the old track, with its references as the player held them.
struct HeldPlaylist {
    // One of the playlists read afresh for this resend, not an object that the caller holds.
    std::shared_ptr<Playlist> playlist;
    // Copied before any entry is exchanged, so it still points to the old track.
    TrackList before;
};

// Compares the six tags that matter here. It serves twice: to recognise the user's own file as the
// player's, and to prove that the new tags reached the copy.
bool sameFileTags(const Track& held, const Track& wanted) {
    return held.title() == wanted.title() && held.artist() == wanted.artist() &&
           held.album() == wanted.album() && held.genre() == wanted.genre() && held.year() == wanted.year() &&
           held.trackNumber() == wanted.trackNumber();
}

} // namespace

// `track` carries the new tags, `from` is the track as the player holds it. When the exchange
// succeeds, `track` has the new object's ID and takes the place of `from` in the cached list. When
// the new copy is withdrawn, `track` gets the old ID back.
std::shared_ptr<NJBTransactionResult> NJB::resendTrackWithTags(const std::shared_ptr<Track>& track,
                                                               const std::shared_ptr<Track>& from) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load() || !track || !from)
        return NJBTransactionResult::initWithSuccess(false,
                                                     QCoreApplication::translate("NJB", "Not connected"));
    if (auto refused = refusalFor(from.get()))
        return refused;
    setStatus(StatusCode::UpdatingTrackTag);
    const quint32 oldID = from->itemID();
    clearErrors();
    QString name;
    quint64 heldSize = 0;
    // Name and size come from the player itself, not from `from`, because the size decides whether
    // a local file can stand in for the held one.
    if (!m_backend->readObjectInfo(oldID, name, heldSize))
        return failure(QCoreApplication::translate("NJB", "The track was not sent again"),
                       QCoreApplication::translate("NJB", "The player no longer lists the track."));
    // What every failure from here on says: nothing of the player's track has changed.
    const auto keptOld = [&](const QString& why, const QString& detail = QString()) {
        const QString text =
            QCoreApplication::translate("NJB", "The player keeps '%1' with its old tags: %2").arg(name, why);
        Log::write(text);
        return failure(text, detail);
    };
    // Lower-cased first, so 'SONG.MP3' passes as well.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix != u"mp3"_s)
        return keptOld(QCoreApplication::translate("NJB", "tags are written only into MP3 files"));

    // The folder and the copy in it go when this object is destroyed. It is declared before the
    // upload source, so the source is destroyed first.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return keptOld(QCoreApplication::translate("NJB", "no temporary folder could be made"),
                       scratch.errorString());
    QString copy = QDir(scratch.path()).filePath(name);
    // The user's own file, when it is the one the player holds (its size and its tags as the player listed
    // them), saves receiving it; the new tags go into a copy either way, never into the user's file.
    const QString local = from->fullPath();
    bool copied = false;
    // The cheap size test comes before reading tags. If the size, the tags or the copying itself
    // fails, the file is received from the player instead.
    if (!local.isEmpty() && QFileInfo(local).isFile() && quint64(QFileInfo(local).size()) == heldSize) {
        const std::shared_ptr<Track> mine = ID3Tagger(local).readTrack();
        copied = mine && sameFileTags(*mine, *from) && QFile::copy(local, copy);
    }
    if (!copied) {
        std::shared_ptr<NJBTransactionResult> received = downloadToPath(oldID, heldSize, copy);
        if (!received || !received->success())
            return keptOld(QCoreApplication::translate("NJB", "its file could not be received"),
                           received ? received->resultString() + u" "_s + received->extendedErrorString()
                                    : QString());
        // A cancelled download reports success with this text, so success alone does not prove
        // that the file arrived. Nothing has been sent yet, and the cancel is passed on as it is.
        if (received->resultString() == QCoreApplication::translate("NJB", "Cancelled"))
            return NJBTransactionResult::initWithSuccess(true, received->resultString());
    }
    Log::write(u"Sending track %1 again from %2"_s.arg(oldID).arg(copied ? local : u"a copy of its file"_s));

    // The scratch path goes into a separate track object, so `track` never points into the
    // temporary folder.
    const std::shared_ptr<Track> tagged = Track::initWithTrack(*track);
    tagged->setFullPath(copy);
    if (ID3Tagger::writeTags(*tagged) != ID3Tagger::Written::Yes)
        return keptOld(QCoreApplication::translate("NJB", "the new tags could not be written into its file"));
    // The tags are read back before anything is sent, so a file that did not take them costs no
    // transfer.
    if (const std::shared_ptr<Track> written = ID3Tagger(copy).readTrack();
        !written || !sameFileTags(*written, *track))
        return keptOld(QCoreApplication::translate("NJB", "the new tags could not be written into its file"));

    // Opened only after tagging, because new tags can change the file's length. From here on this
    // size counts, not the one the player reported.
    const UploadSource source(copy);
    if (!source.isOpen())
        return keptOld(source.refusal());
    const quint64 size = source.size();
    track->setFilesize(size);
    track->setFileType(from->fileType());
    quint64 freeBefore = 0;
    // The old copy stays until the end, so room is asked for the whole new file and not just for
    // the difference. The free space noted here also serves the later checks on the sent object.
    if (std::shared_ptr<NJBTransactionResult> refused = checkRoomFor(size, freeBefore))
        return keptOld(refused->resultString(), refused->extendedErrorString());
    // The old ID must not pass for the new one: after the send, the ID is read back from this same
    // track.
    track->setItemID(0);
    device::beginTransfer(name);
    // Under the rules every upload's name follows: a player that keeps names unique holds the old one still.
    std::shared_ptr<NJBTransactionResult> stopped =
        m_backend->sendTrack(*track, source, device::localPath(nameForPlayer(name)));
    device::endTransfer();
    if (stopped) {
        // Null means that the file was sent. Otherwise the old ID returns first, and a stop that
        // counts as success, such as a cancel, is handed on without the failure text.
        track->setItemID(oldID);
        if (stopped->success())
            return stopped;
        return keptOld(stopped->resultString(), stopped->extendedErrorString());
    }
    const quint32 newID = track->itemID();
    if (std::shared_ptr<NJBTransactionResult> wrong = checkSentCopy(newID, true, size, name, freeBefore)) {
        track->setItemID(oldID);
        return keptOld(wrong->resultString(), wrong->extendedErrorString());
    }
    // The new copy goes again whenever a later step fails; what the row says then names what is left.
    const auto withdraw = [&](const QString& why, const QString& detail) {
        track->setItemID(oldID);
        if (m_backend->removeSentObject(newID, true, freeBefore))
            return keptOld(why, detail);
        const QString text =
            QCoreApplication::translate("NJB", "The player keeps '%1' with its old tags, and "
                                               "a new copy with the new tags could not be "
                                               "removed: %2")
                .arg(name, why);
        Log::write(text);
        updateDiskSpace();
        return failure(text, detail);
    };
    clearErrors();
    // Asked with the new ID in `track`, so it is the sent object that is checked, before any
    // playlist depends on it.
    if (std::shared_ptr<NJBTransactionResult> notTaken = m_backend->checkHeldTags(*track))
        return withdraw(QCoreApplication::translate("NJB", "the new copy does not show the new tags"),
                        notTaken->extendedErrorString());

    // The playlists are read afresh: the new copy takes the old one's place in each one that holds it.
    PlaylistList playlists;
    clearErrors();
    if (const QString unread = m_backend->readPlaylists(playlists); !unread.isNull())
        return withdraw(QCoreApplication::translate("NJB", "the playlists could not be read"), unread);
    std::vector<HeldPlaylist> changed;
    // Goes through all the changed playlists even when one fails, and returns the names of those
    // that could not be put back. An empty list means that the new copy is free to go.
    const auto restorePlaylists = [&]() -> QStringList {
        QStringList left;
        for (HeldPlaylist& held : changed) {
            std::unique_lock guard(*held.playlist);
            held.playlist->tracks() = held.before;
            held.playlist->setState(Playlist::StateTracksChanged);
            clearErrors();
            std::shared_ptr<NJBTransactionResult> put = m_backend->writePlaylist(*held.playlist, guard);
            if (!put || !put->success())
                left.push_back(held.playlist->name());
        }
        return left;
    };
    // The new copy may be withdrawn only when every playlist is back on the old one; otherwise
    // those left over would refer to an object that no longer exists.
    const auto undoAll = [&](const QString& why, const QString& detail) {
        const QStringList left = restorePlaylists();
        if (left.isEmpty())
            return withdraw(why, detail);
        // A playlist that already refers to the new copy keeps it, and so does the player.
        track->setItemID(newID);
        const QString text = QCoreApplication::translate(
                                 "NJB", "'%1' was sent again with its new tags, but %2; the player holds "
                                        "both copies, and the playlists %3 refer to the new one")
                                 .arg(name, why, left.join(u", "_s));
        Log::write(text);
        return failure(text, detail);
    };
    for (const std::shared_ptr<Playlist>& playlist : playlists) {
        std::unique_lock guard(*playlist);
        TrackList& tracks = playlist->tracks();
        // Playlists without the old track are not written at all.
        if (std::none_of(tracks.begin(), tracks.end(), [&](const std::shared_ptr<Track>& entry) {
                return entry && entry->itemID() == oldID;
            }))
            continue;
        HeldPlaylist held{playlist, tracks};
        // Each occurrence is exchanged and the order stays: A, old, B, old becomes A, new, B, new.
        for (std::shared_ptr<Track>& entry : tracks)
            if (entry && entry->itemID() == oldID)
                entry = track;
        playlist->setState(Playlist::StateTracksChanged);
        clearErrors();
        std::shared_ptr<NJBTransactionResult> put = m_backend->writePlaylist(*playlist, guard);
        // Recorded before the result is looked at, so that `changed` also includes a playlist
        // whose write failed.
        changed.push_back(std::move(held));
        if (!put || !put->success())
            return undoAll(
                QCoreApplication::translate("NJB", "the playlist \"%1\" could not take the new copy")
                    .arg(playlist->name()),
                put ? put->extendedErrorString() : QString());
    }

    clearErrors();
    // The first step that cannot be taken back, hence its place after all the playlists.
    std::shared_ptr<NJBTransactionResult> notDeleted = m_backend->deleteTrack(oldID);
    bool held = true;
    const DeviceBackend::Reading reading =
        m_connected.load() ? m_backend->readObjectHeld(oldID, true, held) : DeviceBackend::Reading::Failed;
    // What the player shows outweighs what the deletion reported: an object read as gone is
    // accepted even after a reported error, and one still held is a failure even without one. Only
    // when no reading is available does the deletion's own answer decide. A lost connection counts
    // as a failed reading.
    if (reading == DeviceBackend::Reading::Failed || (reading == DeviceBackend::Reading::Read && held) ||
        (reading == DeviceBackend::Reading::Unavailable && notDeleted))
        return undoAll(QCoreApplication::translate("NJB", "the old copy could not be deleted"),
                       notDeleted ? notDeleted->extendedErrorString() : QString());
    clearErrors();

    markRead(*track);
    // The track points to the user's own file again, if `from` had one; that file still has its
    // old tags.
    track->setFullPath(from->fullPath());
    std::shared_ptr<NJBTransactionResult> albumFailed;
    if (m_backend->hasAlbums() && m_createAlbumFiles.load() && !track->album().isEmpty()) {
        // The album objects held the old copy, which the player let go with it.
        m_albums.reset();
        std::shared_ptr<Album> album;
        // A failure here undoes nothing, since the old copy is already gone. It is kept for the
        // final answer while the lists are brought up to date.
        albumFailed = addTrackToAlbum(track, track->album(), album);
    }
    updateDiskSpace();
    {
        std::lock_guard guard(m_trackListLock);
        if (m_cachedTrackList) {
            // Matches the very object `from`, not an equal ID, so the new track takes over the old
            // one's row. The index follows under the same lock.
            std::replace(m_cachedTrackList->begin(), m_cachedTrackList->end(), from, track);
            if (SongIndex* index = currentSongIndex())
                index->replace(from, track);
        }
    }
    postNotification(Notifications::trackListModified);
    QString places;
    // Every playlist counted here was written successfully, because a failed write has already
    // returned.
    if (!changed.empty())
        places = u" "_s + QCoreApplication::translate("NJB", "It keeps its place in %n playlist(s).", nullptr,
                                                      int(changed.size()));
    // This failure differs from the earlier ones: the exchange is complete and `track` has its new
    // ID; only the album is behind.
    if (albumFailed)
        return NJBTransactionResult::initWithSuccess(
            false,
            QCoreApplication::translate(
                "NJB", "Sent again with the new tags, but the album \"%1\" could not be updated")
                    .arg(track->album()) +
                places,
            albumFailed->extendedErrorString());
    return NJBTransactionResult::initWithSuccess(
        true, QCoreApplication::translate("NJB", "Sent again with the new tags.") + places);
}
