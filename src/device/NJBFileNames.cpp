/*
 * Settles what a file may be called on the player, whether a copy fits there, and what the user is
 * told when the stored name differs. The name search draws on two caches, the track list and the
 * tree of data files, each read under its own lock, one after the other. The room checks answer
 * with result objects, and checkRoomForCopy asks sendLimitRefusal on its way, where null stands
 * for no objection.
 */
#include "device/DeviceBackend.h"
#include "device/NJB.h"
#include "model/DataFile.h"
#include "model/Directory.h"
#include "model/FilesizeFormatter.h"
#include "platform/Log.h"
#include "tools/PlayerFileNames.h"

#include <QCoreApplication>
#include <QSet>

using namespace Qt::StringLiterals;

// Both sides of the comparison are case-folded, so with 'Song.mp3' held, 'SONG.mp3' counts as
// taken too. The name returned keeps its own case.
QString NJB::nameForPlayer(const QString& wanted) {
    const DeviceBackend::NameRules rules = m_backend->nameRules();
    const QString acceptable = PlayerFileNames::acceptableName(wanted, rules.sevenBit);
    if (!rules.unique)
        return acceptable;
    // Every file of the player counts, wherever it is: a track the listing of data files has not seen yet
    // is in the track list. FAT, under most such players, tells no case from another.
    if (!cachedDataFileList())
        dataFiles();
    QSet<QString> held;
    {
        std::lock_guard guard(m_trackListLock);
        if (m_cachedTrackList)
            for (const std::shared_ptr<Track>& track : *m_cachedTrackList)
                held.insert(track->filename().toCaseFolded());
    }
    {
        std::lock_guard guard(m_dataFileListLock);
        // A stack of folders still to visit replaces recursion. Only items that are not folders
        // add their names, so a folder's name never blocks a file's.
        std::vector<std::shared_ptr<Directory>> pending;
        if (m_cachedDataFileList)
            pending.push_back(m_cachedDataFileList);
        while (!pending.empty()) {
            const std::shared_ptr<Directory> folder = std::move(pending.back());
            pending.pop_back();
            for (const std::shared_ptr<MyItem>& item : folder->contents()) {
                if (std::shared_ptr<Directory> inner = Directory::asFolder(item))
                    pending.push_back(std::move(inner));
                else if (item)
                    held.insert(item->description().toCaseFolded());
            }
        }
    }
    return PlayerFileNames::uniqueName(
        acceptable, [&](const QString& name) { return held.contains(name.toCaseFolded()); });
}

// Null means that neither limit is exceeded. A value equal to its limit passes: with room for 5
// objects, 5 files go and 6 are refused.
std::shared_ptr<NJBTransactionResult> NJB::sendLimitRefusal(quint64 files, quint64 bytes) const {
    const DeviceBackend::SendLimits limits = m_backend->lastSendLimits();
    if (files > limits.freeObjects)
        return NJBTransactionResult::initWithSuccess(
            false,
            QCoreApplication::translate("NJB", "The player has room for %1 more files; this copy has %2")
                .arg(limits.freeObjects)
                .arg(files));
    if (bytes > limits.largestFile)
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "The player takes files of up to %1; this one has %2")
                       .arg(FilesizeFormatter::filesizeString(limits.largestFile),
                            FilesizeFormatter::filesizeString(bytes)));
    return nullptr;
}

// The total in `bytes` is held against the free space, `largest` against the limit for a single
// file. Files of 2, 3 and 4 MB make a total of 9 MB and a largest of 4 MB.
std::shared_ptr<NJBTransactionResult> NJB::checkRoomForCopy(quint64 files, quint64 bytes, quint64 largest) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return NJBTransactionResult::initWithSuccess(false,
                                                     QCoreApplication::translate("NJB", "Not connected"));
    quint64 free = 0;
    bool known = false;
    if (std::shared_ptr<NJBTransactionResult> failed = readFreeSpace(free, 0, known))
        return failed;
    if (std::shared_ptr<NJBTransactionResult> refused = sendLimitRefusal(files, largest))
        return refused;
    // Free space that is not known refuses nothing.
    if (known && bytes > free)
        return NJBTransactionResult::initWithSuccess(
            false,
            QCoreApplication::translate("NJB", "The player has %1 free; this copy needs %2")
                .arg(FilesizeFormatter::filesizeString(free), FilesizeFormatter::filesizeString(bytes)));
    return NJBTransactionResult::initWithSuccess(true);
}

// With 'b.mp3' held for a wanted 'a.mp3' and the result text 'Done', this gives "Stored as
// 'b.mp3'. Done". An empty held name counts as no difference.
QString NJB::storedAs(const QString& held, const QString& wanted, const QString& resultText) {
    if (held.isEmpty() || held == wanted)
        return resultText;
    const QString stored = QCoreApplication::translate("NJB", "Stored as '%1'").arg(held);
    return resultText.isEmpty() ? stored : u"%1. %2"_s.arg(stored, resultText);
}
