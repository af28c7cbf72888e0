/*
 * Finds objects that an upload left incomplete on the player, and lets each be deleted or kept.
 * The transfer journal supplies the candidates, and the player is asked about each object before
 * it is listed and again before it is deleted. A journal entry lives until its case is settled; a
 * deletion that fails leaves it in place, so the object can be listed again.
 */
#include "device/DeviceBackend.h"
#include "device/NJB.h"
#include "model/Track.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "platform/TransferJournal.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

// An object counts as incomplete while it has the journal's name and fewer bytes than the upload
// had: 3000 of 5000 is listed, 5000 of 5000 is not. Entries that do not match are forgotten here,
// so listing also tidies the journal.
std::vector<NJB::InterruptedUpload> NJB::interruptedUploads() {
    std::lock_guard lock(m_libraryLock);
    std::vector<InterruptedUpload> found;
    if (!m_connected.load())
        return found;
    for (const TransferJournal::StaleUpload& entry : TransferJournal::staleUploads(connectionId().player)) {
        QString name;
        quint64 held = 0;
        if (m_backend->readObjectInfo(entry.objectID, name, held) && name == entry.name && held < entry.size)
            found.push_back({entry.entryFile, entry.objectID, name, entry.size, held});
        else
            TransferJournal::forget(entry.entryFile);
    }
    return found;
}

std::shared_ptr<NJBTransactionResult> NJB::removeInterruptedUpload(const InterruptedUpload& upload) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return NJBTransactionResult::initWithSuccess(false,
                                                     QCoreApplication::translate("NJB", "Not connected"));
    QString name;
    quint64 held = 0;
    if (!m_backend->readObjectInfo(upload.objectID, name, held)) {
        TransferJournal::forget(upload.entryFile);
        return NJBTransactionResult::initWithSuccess(true);
    }
    // The player may have changed since the listing. An object with another name, or with all its
    // bytes, is no longer the leftover that was to be removed, so it stays.
    if (name != upload.name || held >= upload.size) {
        TransferJournal::forget(upload.entryFile);
        return NJBTransactionResult::initWithSuccess(
            false,
            QCoreApplication::translate("NJB", "The player's object %1 is now '%2' of %3 bytes; it was kept")
                .arg(upload.objectID)
                .arg(name)
                .arg(held));
    }
    Log::write(u"deleting the incomplete object %1 of an interrupted upload"_s.arg(upload.objectID));
    clearErrors();
    if (std::shared_ptr<NJBTransactionResult> failed = m_backend->deleteTrack(upload.objectID))
        return failed;
    // The object is looked up once more, since the entry may go only when the player no longer
    // lists it.
    if (m_backend->readObjectInfo(upload.objectID, name, held))
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "The player still holds %1 of %2 bytes of '%3'")
                       .arg(held)
                       .arg(upload.size)
                       .arg(upload.name));
    TransferJournal::forget(upload.entryFile);
    updateDiskSpace();
    {
        std::lock_guard guard(m_trackListLock);
        if (m_cachedTrackList)
            std::erase_if(*m_cachedTrackList, [&](const std::shared_ptr<Track>& track) {
                const bool gone = track && track->itemID() == upload.objectID;
                // The song index drops the track while the list still holds it, under the same
                // lock, so the two stay in step.
                if (SongIndex* index = gone ? currentSongIndex() : nullptr)
                    index->remove(track);
                return gone;
            });
    }
    postNotification(Notifications::trackListModified);
    return NJBTransactionResult::initWithSuccess(true);
}

// The object stays on the player; without its entry it is not listed as interrupted again.
void NJB::keepInterruptedUpload(const InterruptedUpload& upload) {
    TransferJournal::forget(upload.entryFile);
}
