#include "device/NJB.h"
#include "device/NJBPrivate.h"
#include "engine/StatusCode.h"
#include "model/Album.h"
#include "platform/Log.h"
#include "platform/Notifications.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace Qt::StringLiterals;

namespace device {

namespace {
// libnjb packs a first-generation tag into a 1024-byte buffer: its five texts together must stay well below.
constexpr int firstGenerationTagText = 120;
} // namespace

char* libraryCopy(const QByteArray& text) {
    char* copy = static_cast<char*>(std::malloc(std::size_t(text.size()) + 1));
    if (copy) {
        std::memcpy(copy, text.constData(), std::size_t(text.size()));
        copy[text.size()] = '\0';
    }
    return copy;
}

QByteArray localPath(const QString& path) {
    QByteArray encoded = QFile::encodeName(path);
    if (encoded.contains('\0'))
        return QByteArray();
    return encoded;
}

void discardUnfinishedObject(LIBMTP_mtpdevice_t* device, uint32_t objectID) {
    if (objectID == 0)
        return;
    LIBMTP_Delete_Object(device, objectID);
    LIBMTP_Clear_Errorstack(device);
}

std::shared_ptr<NJBTransactionResult> failedSendResult(NJB& njb, LIBMTP_mtpdevice_t* device,
                                                       uint32_t objectID) {
    if (errorStackHasCancel(device)) {
        LIBMTP_Clear_Errorstack(device);
        discardUnfinishedObject(device, objectID);
        waitAfterCancel();
        return NJBTransactionResult::initWithSuccess(true, QCoreApplication::translate("NJB", "Cancelled"));
    }
    Log::write(u"Error uploading file"_s);
    const QString text = njb.njbErrorString();
    Log::write(text);
    discardUnfinishedObject(device, objectID);
    return njb.failure(u"Error uploading file"_s, text);
}

void waitAfterCancel() {
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

NJBSongid songidStructFromTrack(const Track& track, bool firstGeneration) {
    const int limit = firstGeneration ? firstGenerationTagText : 511;
    NJBSongid songid(NJB_Songid_New());
    const QString codec = track.njbCodec();
    if (!codec.isNull())
        NJB_Songid_Addframe(songid.get(), NJB_Songid_Frame_New_Codec(codec.toUtf8().constData()));
    if (track.filesize() != 0)
        NJB_Songid_Addframe(songid.get(),
                            NJB_Songid_Frame_New_Uint32("FILE SIZE", u_int32_t(track.filesize())));
    const auto addText = [&](const char* label, const QString& text) {
        if (!text.isNull())
            NJB_Songid_Addframe(songid.get(), NJB_Songid_Frame_New_String(
                                                  label, njbText(text, firstGeneration, limit).constData()));
    };
    // libnjb refuses to send a first-generation player a track without a title, so an untagged file would
    // never get there: it goes as an MTP upload does.
    addText("TITLE", firstGeneration && track.title().isEmpty() ? u"Unknown title"_s : track.title());
    addText("ALBUM", track.album());
    addText("ARTIST", track.artist());
    addText("GENRE", track.genre());
    NJB_Songid_Addframe(songid.get(), NJB_Songid_Frame_New_Uint16("YEAR", u_int16_t(track.year())));
    NJB_Songid_Addframe(songid.get(),
                        NJB_Songid_Frame_New_Uint16("TRACK NUM", u_int16_t(track.trackNumber())));
    NJB_Songid_Addframe(songid.get(), NJB_Songid_Frame_New_Uint16("LENGTH", u_int16_t(track.length())));
    if (!track.fullPath().isEmpty())
        addText("FNAME", QFile::decodeName(localPath(track.fullPath())));
    return songid;
}

MTPTrack libmtpTrack_tFromTrack(const Track& track) {
    MTPTrack record(LIBMTP_new_track_t());
    const auto textOr = [](const QString& text, const char* fallback) {
        return text.isEmpty() ? QByteArray(fallback) : text.toUtf8();
    };
    record->filetype = fileTypeToLibmtp(track.fileType());
    record->title = libraryCopy(textOr(track.title(), "Unknown title"));
    record->album = libraryCopy(textOr(track.album(), "Unknown album"));
    record->artist = libraryCopy(textOr(track.artist(), "Unknown artist"));
    record->genre = libraryCopy(track.genre().toUtf8());
    char date[32];
    std::snprintf(date, sizeof date, "%.04d0101T000000.0", int(track.year()));
    record->date = libraryCopy(QByteArray(date));
    record->tracknumber = uint16_t(track.trackNumber());
    record->duration = uint32_t(track.length() * 1000u);
    record->filesize = track.filesize();
    record->filename = track.filename().isEmpty() ? nullptr : libraryCopy(track.filename().toUtf8());
    record->rating = uint16_t(track.rating());
    record->item_id = track.itemID();
    return record;
}

} // namespace device

std::shared_ptr<NJBTransactionResult> NJB::uploadTrack(const std::shared_ptr<Track>& track) {
    Log::write(u"uploading track"_s);
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return NJBTransactionResult::initWithSuccess(false,
                                                     QCoreApplication::translate("NJB", "Not connected"));
    if (!track || track->fullPath().isEmpty())
        return NJBTransactionResult::initWithSuccess(false,
                                                     QCoreApplication::translate("NJB", "Filename empty"));

    setStatus(StatusCode::UploadingTrack);
    const quint64 mark = device::startMark();
    const QString fullPath = track->fullPath();
    const QByteArray path = device::localPath(fullPath);
    const QByteArray name = device::localPath(QFileInfo(fullPath).fileName());
    if (path.isEmpty() || name.isEmpty())
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "Could not understand path %1").arg(fullPath));

    if (!m_mtpDevice.load()) {
        enableTurbo();
        device::NJBSongid tag = device::songidStructFromTrack(*track, d->njbFirstGeneration());
        u_int32_t trackID = 0;
        clearErrors();
        m_cancelCurrentTransaction.store(false);
        if (NJB_Send_Track(d->njb, path.constData(), tag.get(), device::progress, &m_cancelCurrentTransaction,
                           &trackID) == -1) {
            // libnjb deletes the half-sent track itself on protocol-3 players, not on the first generation.
            if (m_cancelCurrentTransaction.load() && trackID != 0 && d->njbFirstGeneration())
                NJB_Delete_Track(d->njb, trackID);
            return device::failedNJBTransferResult(*this, m_cancelCurrentTransaction.load());
        }
        track->setItemID(trackID);
        return finishUpload(track, mark);
    }

    if (!isSupportedFileType(track->fileType()))
        return NJBTransactionResult::initWithSuccess(
            false,
            QCoreApplication::translate(
                "NJB", "Your player does not support this file type: please convert to a different type"));
    if (!isAudioType(track->fileType()))
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate(
                       "NJB", "You can't upload non-music files in the music tab - please use the data tab"));

    device::MTPTrack record = device::libmtpTrack_tFromTrack(*track);
    std::free(record->filename);
    record->filename = device::libraryCopy(name);
    record->parent_id = musicAssoc();

    LIBMTP_mtpdevice_t* mtp = d->device.get();
    LIBMTP_Clear_Errorstack(mtp);
    m_cancelCurrentTransaction.store(false);
    const std::atomic<bool> noThrottle{false};
    const device::ProgressContext context{&noThrottle, &m_cancelCurrentTransaction,
                                          device::firstCancellableUploadCall};
    // Sent as a file and tagged afterwards, which is what libmtp's track send does inside, except that a file
    // send tells the new object's identifier even when it fails: whatever the player made of a failed or
    // cancelled upload can then be deleted again.
    device::MTPFile file(LIBMTP_new_file_t());
    file->filetype = record->filetype;
    file->filesize = record->filesize;
    file->filename = device::libraryCopy(name);
    file->parent_id = record->parent_id;
    file->storage_id = record->storage_id;
    file->item_id = 0;
    if (LIBMTP_Send_File_From_File(mtp, path.constData(), file.get(), device::mtp_progress, &context) != 0)
        return device::failedSendResult(*this, mtp, file->item_id);
    record->item_id = file->item_id;
    record->parent_id = file->parent_id;
    record->storage_id = file->storage_id;
    LIBMTP_Clear_Errorstack(mtp);
    if (LIBMTP_Update_Track_Metadata(mtp, record.get()) != 0)
        return device::failedSendResult(*this, mtp, file->item_id);
    // libmtp leaves entries of its storage guess on the stack even when the send succeeds.
    LIBMTP_Clear_Errorstack(mtp);
    track->setItemID(record->item_id);
    if (m_createAlbumFiles.load()) {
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
