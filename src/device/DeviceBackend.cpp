#include "device/DeviceBackend.h"

#include "device/NJB.h"
#include "model/Directory.h"

#include <algorithm>
#include <vector>

QString DeviceBackend::pendingErrors() {
    return hasPendingErrors() ? takeErrors() : QString();
}

QString DeviceBackend::readAlbums(AlbumList&) {
    return QString();
}

bool DeviceBackend::writeAlbum(const Album::MTPAlbumFields&, bool, quint32&, QString&) {
    return false;
}

bool DeviceBackend::deleteAlbum(quint32) {
    return false;
}

bool DeviceBackend::sendAlbumArt(quint32, QByteArray&, quint32, quint32) {
    return false;
}

DeviceBackend::Reading DeviceBackend::readObjectHeld(quint32 itemID, bool track, bool& held) {
    const std::atomic<bool> noThrottle{false};
    held = false;
    clearErrors();
    if (track) {
        TrackList list;
        if (!readTracks(list, noThrottle).isNull())
            return Reading::Failed;
        held =
            std::any_of(list.begin(), list.end(), [&](const auto& t) { return t && t->itemID() == itemID; });
        return Reading::Read;
    }
    auto root = std::make_shared<Directory>();
    if (!readDataFiles(root, noThrottle).isNull())
        return Reading::Failed;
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

std::atomic<bool>& DeviceBackend::cancelFlag() {
    return m_device.m_cancelCurrentTransaction;
}
