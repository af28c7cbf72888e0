/*
 * Fetches objects from the player to local files, and changes or deletes tracks on it. A download
 * goes to a hidden partial file, is measured, and is then moved to a free name without replacing
 * anything. Tag changes and deletions are made on the player first, then carried over to the
 * albums, and last to the cached track list and its song index, after which a notification is
 * posted. Whole operations run under m_libraryLock, while m_trackListLock is taken just for the
 * change to the list and index.
 */
#include "device/DeviceBackend.h"
#include "device/LibraryRecords.h"
#include "device/NJB.h"
#include "device/TransferProgress.h"
#include "model/Album.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "platform/TransferJournal.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// lstat does not follow links, so a symbolic link whose target is gone still counts as an entry
// and its name is not reused. A path that cannot be encoded counts as absent.
bool entryExists(const QString& path) {
    const QByteArray encoded = device::localPath(path);
    struct stat status;
    return !encoded.isEmpty() && ::lstat(encoded.constData(), &status) == 0;
}

// A download must land inside the folder its path names: a ".." component, as a name from the player can
// bring, is refused.
bool isSafeDownloadPath(const QString& path) {
    if (path.isEmpty() || device::localPath(path).isEmpty())
        return false;
    // Whole components are compared, so "a..b" is accepted while "x/../y" is refused. The last one
    // must be a real file name: a trailing slash leaves it empty.
    const QStringList components = path.split(u'/');
    return !components.contains(u".."_s) && !components.last().isEmpty() && components.last() != u"."_s;
}

// The partial file of a download, beside its destination and hidden.
QString partialPath(const QString& destination) {
    static std::atomic<unsigned> counter{0};
    // Staying in the destination's folder keeps the partial on the same file system, which both
    // the rename and the hard link need.
    const qsizetype slash = destination.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : destination.left(slash + 1);
    QString candidate;
    // The process ID and the counter separate downloads that run at the same time; the check for
    // an existing entry covers a file left behind by an earlier process with the same ID.
    do {
        candidate = folder + u".pelrin-%1-%2.part"_s.arg(::getpid()).arg(counter.fetch_add(1));
    } while (entryExists(candidate));
    return candidate;
}

void removeFile(const QString& path) {
    const QByteArray encoded = device::localPath(path);
    if (!encoded.isEmpty())
        ::unlink(encoded.constData());
}

// Moves the finished download to its name without ever replacing a file that appeared there meanwhile.
bool moveIntoPlace(const QString& partial, QString& destination) {
    // Each time the name turns out to be taken, a new one is chosen and tried, at most 100 times.
    // `destination` is changed in place, so the caller learns the final name. After a false return
    // the caller reads errno for the reason.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray from = device::localPath(partial);
        const QByteArray to = device::localPath(destination);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EEXIST) {
            destination = NJB::uniqueFilename(destination);
            continue;
        }
        // EINVAL and ENOSYS mean that this kind of rename is not supported here, which is worth
        // another way; other errors would only come back.
        if (errno != EINVAL && errno != ENOSYS)
            return false;
        // A file system without that rename: a hard link does not replace either.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return true;
        }
        if (errno == EEXIST) {
            destination = NJB::uniqueFilename(destination);
            continue;
        }
        // Neither call that refuses to replace a file has worked, so the name is checked by hand
        // just before the plain rename, which would overwrite.
        if (entryExists(destination))
            return false;
        return ::rename(from.constData(), to.constData()) == 0;
    }
    return false;
}

} // namespace

// Adds underscores before the extension until the name is free: "song.mp3" becomes "song_.mp3",
// then "song__.mp3". A name without an extension, such as ".hidden", gets them at its end. A dot
// in a folder name is not mistaken for an extension, as it lies before the last slash.
QString NJB::uniqueFilename(const QString& path) {
    QString candidate = path;
    while (entryExists(candidate)) {
        const qsizetype slash = candidate.lastIndexOf(u'/');
        const qsizetype dot = candidate.lastIndexOf(u'.');
        // A leading dot starts a hidden name, not an extension.
        if (dot > slash + 1)
            candidate = candidate.left(dot) + u'_' + candidate.mid(dot);
        else
            candidate += u'_';
    }
    return candidate;
}

// Receives one object into a file and returns the transfer speed as the result text. `fullPath` is
// changed to the name really used, already before the transfer and again if that name gets taken
// meanwhile. On each failure after the transfer began the partial file is removed.
std::shared_ptr<NJBTransactionResult> NJB::downloadToPath(quint32 itemID, quint64 size, QString& fullPath) {
    fullPath = uniqueFilename(fullPath);
    if (!isSafeDownloadPath(fullPath))
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "Could not understand path %1").arg(fullPath));
    const quint64 mark = device::startMark();
    const QString partial = partialPath(fullPath);
    const QByteArray path = device::localPath(partial);
    // Kept in a local variable so that the entry lives until the function returns, after the
    // partial was moved or removed.
    const TransferJournal::Entry journal = TransferJournal::beginDownload(partial, size);

    device::beginTransfer(QFileInfo(fullPath).fileName());
    std::shared_ptr<NJBTransactionResult> stopped = m_backend->receiveObject(itemID, size, path);
    device::endTransfer();
    if (stopped) {
        removeFile(partial);
        return stopped;
    }
    // A data phase that ends early still ends with the player's "OK": the bytes are counted here.
    struct stat written {};
    // A size of 0 skips the count, so such an object is accepted at whatever length arrived.
    // `written` starts zeroed, so the message reports 0 bytes when stat fails.
    if (size != 0 && (::stat(path.constData(), &written) != 0 || quint64(written.st_size) != size)) {
        const QString text = u"received %1 of %2 bytes"_s.arg(quint64(written.st_size)).arg(size);
        removeFile(partial);
        Log::write(u"Error downloading file"_s);
        Log::write(text);
        return NJBTransactionResult::initWithSuccess(false, u"Error downloading file"_s, text);
    }
    if (!moveIntoPlace(partial, fullPath)) {
        // The error text is taken before removeFile, whose unlink could overwrite errno.
        const QString text = QString::fromLocal8Bit(std::strerror(errno));
        removeFile(partial);
        Log::write(u"Error downloading file"_s);
        return NJBTransactionResult::initWithSuccess(false, u"Error downloading file"_s, text);
    }
    return NJBTransactionResult::initWithSuccess(true, speedString(size, device::secondsSince(mark)));
}

// The record takes over the path downloadToPath settled on, also after a failure.
std::shared_ptr<NJBTransactionResult> NJB::downloadTrack(const std::shared_ptr<Track>& track) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load() || !track)
        return NJBTransactionResult::initWithSuccess(false);
    if (auto refused = refusalFor(track.get()))
        return refused;
    QString fullPath = track->fullPath();
    std::shared_ptr<NJBTransactionResult> result =
        downloadToPath(track->itemID(), track->filesize(), fullPath);
    track->setFullPath(fullPath);
    return result;
}

// For callers that need no word on whether the tags themselves were written.
std::shared_ptr<NJBTransactionResult> NJB::changeTrackTagTo(const std::shared_ptr<Track>& track,
                                                            const std::shared_ptr<Track>& from) {
    bool tagsWritten = false;
    return changeTrackTag(track, from, tagsWritten);
}

// Writes the tags of `track` to the player in place of those in `from`, then brings albums, art,
// disk usage and the cached list up to date. `tagsWritten` tells two failures apart: false means
// the player's tags were not changed as asked, true that only the album step failed. `from` may be
// null, and then the rating and the albums are left alone.
std::shared_ptr<NJBTransactionResult> NJB::changeTrackTag(const std::shared_ptr<Track>& track,
                                                          const std::shared_ptr<Track>& from,
                                                          bool& tagsWritten) {
    std::lock_guard lock(m_libraryLock);
    tagsWritten = false;
    if (!m_connected.load() || !track)
        return NJBTransactionResult::initWithSuccess(false);
    if (auto refused = refusalFor(track.get()))
        return refused;
    if (auto refused = refusalFor(from.get()))
        return refused;
    // An edit changes tags, not the player's own figures, and libmtp writes every property the player has:
    // the rating goes back as the player holds it.
    if (from)
        track->setRating(from->rating());
    clearErrors();
    if (std::shared_ptr<NJBTransactionResult> failed = m_backend->writeTrackTag(*track)) {
        // The backend's answer is read again after a failed write, so that m_keepsFileTags follows
        // what the backend now says.
        m_keepsFileTags.store(m_backend->keepsFileTags());
        return failed;
    }
    tagsWritten = true;
    // The edited record now stands for the player's track on this connection.
    markRead(*track);
    std::shared_ptr<NJBTransactionResult> albumFailed;
    // The failure is kept, not returned at once: the tags are already on the player, so the cached
    // list must still be updated below.
    if (from)
        albumFailed = moveTrackToAlbum(track, from);
    // Runs after the move, so that the album named by the new tag can already exist. The result is
    // not used, and failed art does not make the edit fail.
    if (m_backend->hasAlbums() && m_createAlbumFiles.load() && m_uploadAlbumArt.load() &&
        !track->image().isNull())
        uploadAlbumArtForTrack(track);
    updateDiskSpace();
    {
        std::lock_guard guard(m_trackListLock);
        // List and index change under one lock, so a reader holding it does not see the new track
        // in one and the old in the other. The index is touched only if the list really held
        // `from`.
        if (m_cachedTrackList && replaceObject(*m_cachedTrackList, from, track))
            if (SongIndex* index = currentSongIndex())
                index->replace(from, track);
    }
    // Posted after the list lock is released, so that a receiver can take it to read the changed
    // list.
    postNotification(Notifications::trackListModified);
    // albumFailed is set only when `from` is present, so `from` can be used here. If the new album
    // name is empty, the message names the old album.
    if (albumFailed)
        return NJBTransactionResult::initWithSuccess(
            false,
            QCoreApplication::translate("NJB",
                                        "The tags were written, but the album \"%1\" could not be updated")
                .arg(track->album().isEmpty() ? from->album() : track->album()),
            albumFailed->extendedErrorString());
    return NJBTransactionResult::initWithSuccess(true);
}

// Deletes the track on the player, then takes it out of its album, the cached list and the index.
// As with files, a reported failure is checked against the player: it stands if the track is still
// held or cannot be looked up, is undecided if the reading fails, and is set aside if the track is
// gone.
std::shared_ptr<NJBTransactionResult> NJB::deleteTrack(const std::shared_ptr<Track>& track) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load() || !track)
        return NJBTransactionResult::initWithSuccess(false);
    if (auto refused = refusalFor(track.get()))
        return refused;
    clearErrors();
    if (std::shared_ptr<NJBTransactionResult> failed = m_backend->deleteTrack(track->itemID())) {
        // The library's answer is not the proof: a deletion whose answer went astray may have happened.
        bool held = true;
        const DeviceBackend::Reading reading = m_connected.load()
                                                   ? m_backend->readObjectHeld(track->itemID(), true, held)
                                                   : DeviceBackend::Reading::Failed;
        if (reading == DeviceBackend::Reading::Failed)
            return undecidedDeletion(failed, track->title());
        if (reading == DeviceBackend::Reading::Unavailable || held)
            return failed;
        Log::write(u"The player no longer holds track %1, though the deletion failed"_s.arg(track->itemID()));
        clearErrors();
    }
    // Album trouble is logged inside this call and does not change the result, since the track
    // itself is already gone.
    removeTrackFromAlbum(track);
    updateDiskSpace();
    {
        std::lock_guard guard(m_trackListLock);
        if (m_cachedTrackList && std::erase(*m_cachedTrackList, track) != 0)
            if (SongIndex* index = currentSongIndex())
                index->remove(track);
    }
    postNotification(Notifications::trackListModified);
    return NJBTransactionResult::initWithSuccess(true);
}

// Takes a deleted track out of the first album that bears its album name. It takes no lock, so the
// caller must hold m_libraryLock. An empty name, albums that cannot be read or an unknown album
// end it without an error.
void NJB::removeTrackFromAlbum(const std::shared_ptr<Track>& track) {
    if (track->album().isEmpty())
        return;
    if (!m_albums)
        downloadAlbumList();
    if (!m_albums)
        return;
    std::shared_ptr<Album> album;
    for (const std::shared_ptr<Album>& candidate : *m_albums) {
        if (candidate && candidate->name().compare(track->album(), Qt::CaseInsensitive) == 0) {
            album = candidate;
            break;
        }
    }
    if (!album)
        return;
    Log::write(u"deleting track from album"_s);
    album->deleteTrackWithID(track->itemID());
    clearErrors();
    // The album is written back while tracks remain in it, with fields built from the removed
    // track's record. When the last one has gone, the album itself is deleted from the player and
    // from m_albums.
    if (album->trackCount() > 0) {
        quint32 albumID = 0;
        if (!m_backend->writeAlbum(album->mtpAlbumFields(*track), false, albumID)) {
            Log::write(u"Could not update album"_s);
            Log::write(njbErrorString());
            playerWasLost();
        }
        return;
    }
    Log::write(u"deleting empty album with id %1"_s.arg(album->albumID()));
    if (!m_backend->deleteAlbum(album->albumID())) {
        Log::write(u"error deleting album file"_s);
        Log::write(njbErrorString());
        if (playerWasLost())
            return;
    }
    std::erase(*m_albums, album);
}
