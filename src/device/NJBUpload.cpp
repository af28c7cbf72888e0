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
    if (m_backend->hasAlbums() && m_createAlbumFiles.load()) {
        std::shared_ptr<Album> album = addTrack(track, track->album());
        if (m_uploadAlbumArt.load())
            uploadAlbumArt(track->image(), album);
    }
    return finishUpload(track, mark);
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
