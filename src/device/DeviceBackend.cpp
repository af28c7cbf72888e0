/*
 * Holds backend code that calls no USB library itself: album and artwork answers that do nothing,
 * a search for one object, and the results for tags that were not taken. The search works through
 * readTracks and readDataFiles, which report a failure by a string that is not null. The cancel
 * flag and the lost-player answer come straight from the device object.
 */
#include "device/DeviceBackend.h"

#include "device/NJB.h"
#include "model/Directory.h"

#include <QCoreApplication>

#include <algorithm>
#include <vector>

QString DeviceBackend::pendingErrors() {
    return hasPendingErrors() ? takeErrors() : QString();
}

// The null string is what counts as success for the other reads here, so the list simply stays as
// it came.
QString DeviceBackend::readAlbums(AlbumList&) {
    return QString();
}

// Neither the id nor the error text is filled in, so a caller has only the false to go by.
bool DeviceBackend::writeAlbum(const Album::MTPAlbumFields&, bool, quint32&, QString&) {
    return false;
}

bool DeviceBackend::deleteAlbum(quint32) {
    return false;
}

bool DeviceBackend::albumArtLimits(ArtLimits&) {
    return false;
}

bool DeviceBackend::sendAlbumArt(quint32, QByteArray&, quint32, quint32) {
    return false;
}

// Reads the whole track list or file tree to look for one id. held means something only with
// Reading::Read; after Failed it is false without the object being known to be gone.
DeviceBackend::Reading DeviceBackend::readObjectHeld(quint32 itemID, bool track, bool& held) {
    const std::atomic<bool> noThrottle{false};
    held = false;
    clearErrors();
    if (track) {
        TrackList list;
        if (!readTracks(
                 list, noThrottle, [](std::size_t, std::size_t) { return true; }, TrackList())
                 .isNull())
            return Reading::Failed;
        held =
            std::any_of(list.begin(), list.end(), [&](const auto& t) { return t && t->itemID() == itemID; });
        return Reading::Read;
    }
    auto root = std::make_shared<Directory>();
    if (!readDataFiles(root, noThrottle).isNull())
        return Reading::Failed;
    // Folders wait on this list instead of in recursive calls, and their own ids are not compared.
    // With folder A and then file 12 in the root, a search for 12 puts A on the list, matches the
    // file and ends without looking into A.
    std::vector<std::shared_ptr<Directory>> pending{root};
    while (!pending.empty() && !held) {
        const std::shared_ptr<Directory> at = pending.back();
        pending.pop_back();
        for (std::size_t i = 0; i < at->itemCount() && !held; ++i) {
            const std::shared_ptr<MyItem> entry = at->itemAtIndex(i);
            if (std::shared_ptr<Directory> folder = Directory::asFolder(entry))
                pending.push_back(folder);
            else
                held = entry && entry->itemID() == itemID;
        }
    }
    return Reading::Read;
}

bool DeviceBackend::playerWasLost() {
    return m_device.playerWasLost();
}

// A reference to the device's own flag, so a change made through it is seen by the device at once.
std::atomic<bool>& DeviceBackend::cancelFlag() {
    return m_device.m_cancelCurrentTransaction;
}

// Compares these six fields exactly, including upper and lower case; other differences between the
// tracks do not count.
bool DeviceBackend::sameTags(const Track& held, const Track& wanted) {
    return held.title() == wanted.title() && held.artist() == wanted.artist() &&
           held.album() == wanted.album() && held.genre() == wanted.genre() && held.year() == wanted.year() &&
           held.trackNumber() == wanted.trackNumber();
}

std::shared_ptr<NJBTransactionResult> DeviceBackend::checkHeldTags(const Track&) {
    return NJBTransactionResult::initWithSuccess(
        false, QCoreApplication::translate("NJB", "The player's tags cannot be read one track at a time"));
}

std::shared_ptr<NJBTransactionResult> DeviceBackend::tagsNotTaken(const Track* held,
                                                                  const QString& unread) const {
    const QString text = QCoreApplication::translate("NJB", "The player did not take the new tags");
    // A failed read is reported first, because held then says nothing about the player. Only after
    // a good read does a null held mean that the track is gone.
    if (!unread.isNull())
        return m_device.failure(text, unread);
    if (!held)
        return m_device.failure(text,
                                QCoreApplication::translate("NJB", "The player no longer lists the track."));
    return m_device.failure(
        text, QCoreApplication::translate("NJB",
                                          "The player holds \"%1\" by \"%2\" from \"%3\" (%4, %5, track %6).")
                  .arg(held->title(), held->artist(), held->album(), held->genre())
                  .arg(held->year())
                  .arg(held->trackNumber()));
}
