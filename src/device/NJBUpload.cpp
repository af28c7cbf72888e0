/*
 * Sends one audio file to the player, proves that it arrived whole and brings the program's
 * records up to date. Single and batch uploads share one path that holds m_libraryLock from the
 * first check to the last record. Its helpers answer null for "go on", while a result from them
 * ends the upload, except for an album failure, which is kept until the end. The free space read
 * before the send is needed again after it, to check the copy, so that reading has to come first.
 */
#include "device/DeviceBackend.h"
#include "device/EmbeddedArtCopy.h"
#include "device/LibraryRecords.h"
#include "device/NJB.h"
#include "device/PendingAlbums.h"
#include "device/TransferProgress.h"
#include "device/UploadSource.h"
#include "engine/StatusCode.h"
#include "model/Album.h"
#include "model/FilesizeFormatter.h"
#include "platform/Log.h"
#include "platform/Notifications.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>

using namespace Qt::StringLiterals;

std::shared_ptr<NJBTransactionResult> NJB::uploadTrack(const std::shared_ptr<Track>& track) {
    return uploadTrackWithAlbum(track, nullptr);
}

// The track's album is collected in `albums` instead of being updated on the player after each
// track.
std::shared_ptr<NJBTransactionResult> NJB::uploadBatchTrack(const std::shared_ptr<Track>& track,
                                                            PendingAlbums& albums) {
    return uploadTrackWithAlbum(track, &albums);
}

// A null `batch` means a single upload: its album is written at once and the disk usage is read
// again at the end.
std::shared_ptr<NJBTransactionResult> NJB::uploadTrackWithAlbum(const std::shared_ptr<Track>& track,
                                                                PendingAlbums* batch) {
    Log::write(u"uploading track"_s);
    // Held through the transfer too, so a listing in tracks() waits for it. finishUpload takes
    // m_trackListLock inside this lock, the same order as in tracks().
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return NJBTransactionResult::initWithSuccess(false,
                                                     QCoreApplication::translate("NJB", "Not connected"));
    if (!track || track->fullPath().isEmpty())
        return NJBTransactionResult::initWithSuccess(false,
                                                     QCoreApplication::translate("NJB", "Filename empty"));
    if (auto refused = refusalFor(track.get()))
        return refused;
    markRead(*track);

    setStatus(StatusCode::UploadingTrack);
    // Time counts from here, so the speed finishUpload reports also covers preparing the file, the
    // checks and the album work.
    const quint64 mark = device::startMark();
    const QString fullPath = track->fullPath();
    const QByteArray path = device::localPath(fullPath);
    // Taken from the original path, so the name of a copy made for the art never reaches the
    // player.
    const QByteArray name = device::localPath(nameForPlayer(QFileInfo(fullPath).fileName()));
    if (path.isEmpty() || name.isEmpty())
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "Could not understand path %1").arg(fullPath));

    // A player without albums shows a track's art only from inside its file: art the file does not carry
    // itself (an iTunes track's) goes inside a copy, which is what is sent.
    const bool artInside = !m_backend->hasAlbums() && m_uploadAlbumArt.load() && !track->image().isNull();
    // Other file types, and an MP3 for which no copy results, go out as the original file.
    // Declared before `source`, the copy outlives it.
    const std::unique_ptr<EmbeddedArtCopy> withArt = artInside && track->fileType() == MyItem::FileTypeMP3
                                                         ? EmbeddedArtCopy::make(fullPath, track->image())
                                                         : nullptr;
    const UploadSource source(withArt ? withArt->path() : fullPath);
    if (!source.isOpen())
        return NJBTransactionResult::initWithSuccess(false, source.refusal());
    // What is sent, and checked on the player, is the file as it is now.
    const quint64 size = source.size();
    // The record may be one a table shows (an iTunes track): it is written only when it is wrong.
    if (track->filesize() != size)
        track->setFilesize(size);
    // Filled by checkRoomFor before anything is sent; checkSentCopy needs the figure from before
    // the send.
    quint64 freeBefore = 0;
    if (std::shared_ptr<NJBTransactionResult> refused = checkRoomFor(size, freeBefore))
        return refused;
    quint64 total = 0;
    quint64 free = 0;
    // What the previous upload of the batch left, read just now.
    const bool usageShown = batch && m_backend->diskUsageOfLastReading(total, free);
    // The reading checkRoomFor just made serves the display as well, and finishUpload then skips
    // its own: one reading less for each track of a batch.
    if (usageShown)
        takeDiskUsage(total, free);
    // endTransfer comes before the result is looked at, so a failed or cancelled send ends the
    // transfer too.
    device::beginTransfer(QFileInfo(fullPath).fileName());
    std::shared_ptr<NJBTransactionResult> stopped = m_backend->sendTrack(*track, source, name);
    device::endTransfer();
    if (stopped)
        return stopped;
    if (std::shared_ptr<NJBTransactionResult> wrong =
            checkSentCopy(track->itemID(), true, size, QFileInfo(fullPath).fileName(), freeBefore))
        return wrong;
    std::shared_ptr<NJBTransactionResult> albumFailed;
    // The album work has to precede finishUpload, which empties the track's image.
    if (batch && m_backend->hasAlbums() && m_createAlbumFiles.load()) {
        batch->add(track, m_uploadAlbumArt.load() ? track->image() : QImage());
    } else if (m_backend->hasAlbums() && m_createAlbumFiles.load()) {
        std::shared_ptr<Album> album;
        // A failure here does not return: the track is already on the player and must still enter
        // the cached list.
        albumFailed = addTrackToAlbum(track, track->album(), album);
        if (album && m_uploadAlbumArt.load())
            uploadAlbumArt(track->image(), album);
    }
    std::shared_ptr<NJBTransactionResult> done = finishUpload(track, mark, !usageShown);
    if (done->success())
        done = NJBTransactionResult::initWithSuccess(
            true, storedAs(track->filename(), QFileInfo(fullPath).fileName(), done->resultString()));
    // takeBatchNote is asked last, so only a successful upload with art meant for the file can use
    // up the batch's note.
    if (done->success() && artInside && (!batch || batch->takeBatchNote()))
        done = NJBTransactionResult::initWithSuccess(
            true, done->resultString() + u' ' +
                      QCoreApplication::translate("NJB", "The player keeps no albums: the art goes inside "
                                                         "the files."));
    // The track stays on the player; the row fails for its album.
    if (albumFailed && done->success())
        return NJBTransactionResult::initWithSuccess(
            false,
            QCoreApplication::translate("NJB", "Uploaded, but the album \"%1\" could not be updated")
                .arg(track->album()),
            albumFailed->extendedErrorString());
    return done;
}

std::shared_ptr<NJBTransactionResult> NJB::finishUpload(const std::shared_ptr<Track>& track, quint64 mark,
                                                        bool readDiskUsage) {
    // Read before the disk usage, whose reading would otherwise lower the reported speed.
    const double seconds = device::secondsSince(mark);
    if (readDiskUsage)
        updateDiskSpace();
    // The art went with the upload; the record lets it go (written only when there is some, as above).
    if (!track->image().isNull())
        track->setImage(QImage());
    if (!track->itcFilePath().isEmpty())
        track->setItcFilePath(u""_s);
    {
        // Without a cached list there is nothing to extend; the next tracks() reads the new track
        // from the player. The list grows in place and stays the one the index was built for, so
        // the index must get the track too or heldSong would miss it. Where no index is current,
        // heldSong builds one from the longer list.
        std::lock_guard guard(m_trackListLock);
        if (m_cachedTrackList) {
            m_cachedTrackList->push_back(track);
            if (SongIndex* index = currentSongIndex())
                index->append(track);
        }
    }
    // Posted after m_trackListLock is released, since a receiver may ask for cachedTrackList(),
    // which takes it.
    postNotification(Notifications::trackListModified);
    return NJBTransactionResult::initWithSuccess(true, speedString(track->filesize(), seconds));
}

// Null with `known` false means the backend has no figure to give, which is no failure; only a
// reading that went wrong gives a result.
std::shared_ptr<NJBTransactionResult> NJB::readFreeSpace(quint64& free, quint32 storageID, bool& known) {
    free = 0;
    known = false;
    switch (m_backend->readSendableSpace(free, storageID)) {
    case DeviceBackend::Reading::Unavailable:
        return nullptr;
    case DeviceBackend::Reading::Failed: {
        const QString errors = njbErrorString();
        Log::write(errors);
        return failure(QCoreApplication::translate("NJB", "The player's free space could not be read"),
                       errors);
    }
    case DeviceBackend::Reading::Read:
        known = true;
        return nullptr;
    }
    return nullptr;
}

std::shared_ptr<NJBTransactionResult> NJB::checkRoomFor(quint64 size, quint64& freeBefore,
                                                        quint32 storageID) {
    bool known = false;
    if (std::shared_ptr<NJBTransactionResult> failed = readFreeSpace(freeBefore, storageID, known))
        return failed;
    // Comes before the test of `known`, so the limit holds even where the free space cannot be
    // told.
    if (std::shared_ptr<NJBTransactionResult> refused = sendLimitRefusal(1, size))
        return refused;
    // An unknown space lets the send go ahead. An exact fit passes: with 5000 bytes free, 5000 go
    // and 5001 are refused.
    if (!known || size <= freeBefore)
        return nullptr;
    // A full player would answer the send with a text that says nothing of space.
    return NJBTransactionResult::initWithSuccess(
        false,
        QCoreApplication::translate("NJB", "The player is full: %1 free, %2 needed")
            .arg(FilesizeFormatter::filesizeString(freeBefore), FilesizeFormatter::filesizeString(size)));
}

// Null accepts the copy. `track` tells the backend whether to delete a track or a data file, and
// `freeBefore` lets one that cannot read a single item work from the change in free space.
std::shared_ptr<NJBTransactionResult> NJB::checkSentCopy(quint32 itemID, bool track, quint64 size,
                                                         const QString& name, quint64 freeBefore) {
    quint64 held = 0;
    quint64 unit = 1;
    const DeviceBackend::Reading reading = m_backend->readSentSize(itemID, freeBefore, held, unit);
    const bool read = reading == DeviceBackend::Reading::Read;
    // The larger is reduced by the smaller because unsigned numbers would wrap. With a unit of
    // 1024 and 5000000 bytes sent, 4999168 held is 832 short and passes, while 4998144 is 1856
    // short and fails. A unit of 1 demands equality.
    if (read && (held > size ? held - size : size - held) < unit)
        return nullptr;
    // A backend that cannot measure leaves the send's own success standing. A failed reading goes
    // on below, and the unproven copy is removed.
    if (reading == DeviceBackend::Reading::Unavailable)
        return nullptr;
    // Fetched before the removal, which may clear the pending errors.
    const QString readErrors = njbErrorString();
    const bool removed = m_backend->removeSentObject(itemID, track, freeBefore);
    const QLocale locale;
    QString text;
    if (read && removed)
        text = QCoreApplication::translate("NJB",
                                           "The player holds %1 of %2 bytes of '%3'; the copy was removed")
                   .arg(locale.toString(held), locale.toString(size), name);
    else if (read)
        text =
            QCoreApplication::translate(
                "NJB", "The player holds %1 of %2 bytes of '%3'; the copy could not be removed and is still "
                       "on the player")
                .arg(locale.toString(held), locale.toString(size), name);
    else if (removed)
        text = QCoreApplication::translate(
                   "NJB", "What the player holds of '%1' could not be read; the copy was removed")
                   .arg(name);
    else
        text = QCoreApplication::translate("NJB", "What the player holds of '%1' could not be read; the copy "
                                                  "could not be removed and may still be on the player")
                   .arg(name);
    Log::write(text);
    // The removal, or a copy left behind, changes the free space last shown.
    updateDiskSpace();
    return failure(text, readErrors);
}
