#include "device/DeviceBackend.h"
#include "device/LibraryRecords.h"
#include "device/NJB.h"
#include "device/TransferProgress.h"
#include "engine/StatusCode.h"
#include "model/Album.h"
#include "platform/Log.h"
#include "platform/Notifications.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace Qt::StringLiterals;

std::shared_ptr<NJBTransactionResult> NJB::uploadTrack(const std::shared_ptr<Track>& track) {
    Log::write(u"uploading track"_s);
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
    const quint64 mark = device::startMark();
    const QString fullPath = track->fullPath();
    const QByteArray path = device::localPath(fullPath);
    const QByteArray name = device::localPath(QFileInfo(fullPath).fileName());
    if (path.isEmpty() || name.isEmpty())
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "Could not understand path %1").arg(fullPath));

    if (std::shared_ptr<NJBTransactionResult> stopped = m_backend->sendTrack(*track, path, name))
        return stopped;
    std::shared_ptr<NJBTransactionResult> albumFailed;
    if (m_backend->hasAlbums() && m_createAlbumFiles.load()) {
        std::shared_ptr<Album> album;
        albumFailed = addTrackToAlbum(track, track->album(), album);
        if (album && m_uploadAlbumArt.load())
            uploadAlbumArt(track->image(), album);
    }
    std::shared_ptr<NJBTransactionResult> done = finishUpload(track, mark);
    // The track stays on the player; the row fails for its album.
    if (albumFailed && done->success())
        return NJBTransactionResult::initWithSuccess(
            false,
            QCoreApplication::translate("NJB", "Uploaded, but the album \"%1\" could not be updated")
                .arg(track->album()),
            albumFailed->extendedErrorString());
    return done;
}

std::shared_ptr<NJBTransactionResult> NJB::finishUpload(const std::shared_ptr<Track>& track, quint64 mark) {
    const double seconds = device::secondsSince(mark);
    updateDiskSpace();
    track->setImage(QImage());
    track->setItcFilePath(u""_s);
    {
        std::lock_guard guard(m_trackListLock);
        if (m_cachedTrackList)
            m_cachedTrackList->push_back(track);
    }
    postNotification(Notifications::trackListModified);
    return NJBTransactionResult::initWithSuccess(true, speedString(track->filesize(), seconds));
}
