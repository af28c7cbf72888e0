/*
 * Lists the player's data files as a Directory tree and uploads files, creates folders and deletes
 * items in it. The tree is read once through the backend and cached in m_cachedDataFileList; later
 * changes are made on the player first and then in the tree. m_libraryLock covers whole
 * operations, while m_dataFileListLock is held just for short looks at the tree, so that
 * cachedDataFileList need not wait for a transfer. uploadFile builds on the rest: it gets the tree
 * from dataFiles, makes absent folders with createFolder, then sends and checks the copy.
 */
#include "device/DeviceBackend.h"
#include "device/LibraryRecords.h"
#include "device/NJB.h"
#include "device/TransferProgress.h"
#include "device/UploadSource.h"
#include "engine/StatusCode.h"
#include "model/DataFile.h"
#include "model/Directory.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Paths on the player are split at backslashes, not slashes: "Docs\May" gives the parts "Docs" and
// "May" to be normalized.
QStringList playerPath(const QString& text) {
    return Directory::normalizePathArray(text.split(u'\\'));
}

} // namespace

// Returns the cached tree, or reads it from the player when there is none. The result is the
// shared tree itself, not a copy, so its contents must be used under m_dataFileListLock. Null
// means not connected or a failed reading, and a failed reading is not cached, so the next call
// tries again.
std::shared_ptr<Directory> NJB::dataFiles() {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return nullptr;
    {
        std::lock_guard guard(m_dataFileListLock);
        if (m_cachedDataFileList)
            return m_cachedDataFileList;
    }

    // While this flag is set cachedDataFileList answers null. It is also handed to the backend,
    // and must be cleared before either outcome is handled.
    m_downloadingFiles.store(true);
    auto root = std::make_shared<Directory>();
    // Errors left by earlier calls would read as this listing's.
    clearErrors();
    const QString failed = m_backend->readDataFiles(root, m_downloadingFiles);
    m_downloadingFiles.store(false);
    if (!failed.isNull()) {
        Log::write(u"Could not read the data files: %1"_s.arg(failed));
        playerWasLost();
        return nullptr;
    }
    markRead(*root);
    {
        // The tree is published only when complete and marked as read; until then no other thread
        // can reach it through the cache.
        std::lock_guard guard(m_dataFileListLock);
        m_cachedDataFileList = root;
    }
    return root;
}

// Answers from memory without m_libraryLock, so a caller is not held up by a running transfer.
// Null can mean that nothing was read yet or that a reading is under way.
std::shared_ptr<Directory> NJB::cachedDataFileList() const {
    std::lock_guard guard(m_dataFileListLock);
    if (m_downloadingFiles.load())
        return nullptr;
    return m_cachedDataFileList;
}

// Tells whether the root's entries are storages, recognized as folders with item ID 0 but a
// storage ID. In that case nothing can be put in the root itself. The method takes the list lock,
// so callers release it first.
bool NJB::holdsStorages(const Directory& root) {
    std::lock_guard guard(m_dataFileListLock);
    for (const std::shared_ptr<MyItem>& item : root) {
        if (item->itemID() == 0 && item->storageID() != 0 && Directory::asFolder(item))
            return true;
    }
    return false;
}

QString NJB::storageNeeded() {
    return QCoreApplication::translate("NJB", "Choose one of the player's storages to copy to");
}

// downloadToPath may change the name to avoid an existing file, so the path is written back to the
// record whether the download succeeded or not.
std::shared_ptr<NJBTransactionResult> NJB::downloadFile(const std::shared_ptr<DataFile>& file) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load() || !file)
        return NJBTransactionResult::initWithSuccess(false);
    if (auto refused = refusalFor(file.get()))
        return refused;
    QString fullPath = file->fullPath();
    std::shared_ptr<NJBTransactionResult> result = downloadToPath(file->itemID(), file->size(), fullPath);
    file->setFullPath(fullPath);
    return result;
}

// Sends a local file into `folder` on the player, making the folders that are absent. Cheap checks
// come first, so that an unreadable file or a full player is refused before any folder is made.
// The record joins the cached tree only after the copy was checked.
std::shared_ptr<NJBTransactionResult> NJB::uploadFile(const std::shared_ptr<DataFile>& file,
                                                      const QString& folder) {
    std::lock_guard lock(m_libraryLock);
    // Uploads queued behind the one that lost the player run too, and each row says why it failed.
    if (!m_connected.load())
        return NJBTransactionResult::initWithSuccess(false,
                                                     QCoreApplication::translate("NJB", "Not connected"));
    if (!file || file->fullPath().isEmpty())
        return NJBTransactionResult::initWithSuccess(false,
                                                     QCoreApplication::translate("NJB", "Filename empty"));
    if (auto refused = refusalFor(file.get()))
        return refused;
    markRead(*file);
    const quint64 mark = device::startMark();
    setStatus(StatusCode::UploadingFile);

    const QString fullPath = file->fullPath();
    const QByteArray path = device::localPath(fullPath);
    // The record's name, which may differ from the local one (a second copy kept under a new name).
    const QString fileName = file->filename().isEmpty() ? QFileInfo(fullPath).fileName() : file->filename();
    if (path.isEmpty() || fileName.isEmpty())
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "Could not understand path %1").arg(fullPath));

    const UploadSource source(fullPath);
    if (!source.isOpen())
        return NJBTransactionResult::initWithSuccess(false, source.refusal());
    const quint64 size = source.size();
    file->setSize(size);
    quint64 freeBefore = 0;
    // A first check without a storage, as the target folder is not known yet. It also fills
    // freeBefore, the figure checkSentCopy is given later.
    if (std::shared_ptr<NJBTransactionResult> refused = checkRoomFor(size, freeBefore))
        return refused;

    std::shared_ptr<Directory> root = dataFiles();
    // Even when a reading fails, a tree that is already cached can still serve to find the folder.
    if (!root) {
        std::lock_guard guard(m_dataFileListLock);
        root = m_cachedDataFileList;
    }
    if (!root)
        return m_connected.load()
                   ? NJBTransactionResult::initWithSuccess(
                         false,
                         QCoreApplication::translate("NJB", "The player's data files could not be read"))
                   : failure(QString());

    bool madeFolder = false;
    const QStringList components = playerPath(folder);
    // With no path parts the loop does not run and the target stays the root.
    std::shared_ptr<Directory> target = root;
    // Walks the path from the outside in. For the parts Docs, 2024, May it looks up Docs, then
    // Docs and 2024, then all three, and makes what it does not find. The order matters:
    // createFolder finds the parent in the cached tree, where the previous round has put it.
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QStringList partial = components.mid(0, i + 1);
        std::shared_ptr<MyItem> existing;
        {
            std::lock_guard guard(m_dataFileListLock);
            existing = root->itemWithPath(partial);
        }
        if (std::shared_ptr<Directory> found = Directory::asFolder(existing)) {
            target = found;
            continue;
        }
        auto directory = std::make_shared<Directory>(components.at(i));
        std::shared_ptr<NJBTransactionResult> made =
            createFolder(directory, Directory::stringFromPathArray(partial.mid(0, partial.size() - 1)));
        if (!made->success()) {
            if (!m_connected.load())
                return made;
            // The reason is taken from the library's own error text if there is one, then from the
            // extended error, and last from the plain result, so the message does not lack a
            // reason that was known.
            QString text = njbErrorString();
            if (text.isEmpty())
                text = made->extendedErrorString().isEmpty() ? made->resultString()
                                                             : made->extendedErrorString();
            Log::write(text);
            return NJBTransactionResult::initWithSuccess(
                false,
                u"Could not create containing directory %1"_s.arg(Directory::stringFromPathArray(partial)),
                text);
        }
        target = directory;
        madeFolder = true;
    }

    if (target == root && holdsStorages(*root))
        return NJBTransactionResult::initWithSuccess(false, storageNeeded());
    // The space the send starts from is read after the folders were made, on a player of several storages
    // from the one the file goes to.
    if (madeFolder || target->storageID() != 0) {
        // Replaces freeBefore with a reading for the target's storage. If no folder was made and
        // the target has no storage ID, the first reading still stands.
        if (std::shared_ptr<NJBTransactionResult> refused =
                checkRoomFor(size, freeBefore, target->storageID()))
            return refused;
    }
    file->setStorageID(target->storageID());
    const QString sentName = nameForPlayer(fileName);
    device::beginTransfer(sentName);
    std::shared_ptr<NJBTransactionResult> stopped =
        m_backend->sendFile(*file, source, sentName, folder, target->itemID());
    device::endTransfer();
    if (stopped)
        return stopped;
    if (std::shared_ptr<NJBTransactionResult> wrong =
            checkSentCopy(file->itemID(), false, size, sentName, freeBefore))
        return wrong;
    // The name the player holds: libmtp read the object's record back after the send.
    QString heldName = sentName;
    quint64 heldSize = 0;
    // A failed reading may have touched heldName, and an empty name is of no use, so both cases
    // fall back to the name that was sent.
    if (!m_backend->readObjectInfo(file->itemID(), heldName, heldSize) || heldName.isEmpty())
        heldName = sentName;
    file->setFilename(heldName);

    {
        std::lock_guard guard(m_dataFileListLock);
        target->addItem(file);
    }
    // The time is taken before the disk usage is read, so that this query does not lower the
    // reported speed.
    const double seconds = device::secondsSince(mark);
    updateDiskSpace();
    return NJBTransactionResult::initWithSuccess(
        true, storedAs(heldName, fileName, speedString(file->size(), seconds)));
}

// Creates `directory` inside the folder named by `inDir`, which must already be in the tree: an
// unknown parent is a failure, not a reason to create it. On success the record carries its new ID
// and is part of the cached tree, ready to be the parent of the next one.
std::shared_ptr<NJBTransactionResult> NJB::createFolder(const std::shared_ptr<Directory>& directory,
                                                        const QString& inDir) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return NJBTransactionResult::initWithSuccess(false,
                                                     QCoreApplication::translate("NJB", "Not connected"));
    if (!directory)
        return NJBTransactionResult::initWithSuccess(false);
    if (auto refused = refusalFor(directory.get()))
        return refused;
    markRead(*directory);
    std::shared_ptr<Directory> root = dataFiles();
    if (!root) {
        std::lock_guard guard(m_dataFileListLock);
        root = m_cachedDataFileList;
    }
    std::shared_ptr<Directory> parent;
    if (root) {
        std::lock_guard guard(m_dataFileListLock);
        parent = Directory::asFolder(root->itemWithPath(playerPath(inDir)));
    }
    if (!parent)
        return m_connected.load() ? NJBTransactionResult::initWithSuccess(false) : failure(QString());
    if (parent == root && holdsStorages(*root))
        return NJBTransactionResult::initWithSuccess(false, storageNeeded());

    quint32 folderID = 0;
    // The new folder lives on its parent's storage; the same storage ID goes to the backend below.
    directory->setStorageID(parent->storageID());
    if (std::shared_ptr<NJBTransactionResult> failed =
            m_backend->makeFolder(directory->name(), inDir, parent->itemID(), parent->storageID(), folderID))
        return failed;
    directory->setItemID(folderID);
    {
        std::lock_guard guard(m_dataFileListLock);
        parent->addItem(directory);
    }
    return NJBTransactionResult::initWithSuccess(true);
}

// Deletes an item from the player and then from `fromDir`. When the backend reports a failure for
// a file, the player is asked whether it still holds the object, and the method goes on as after a
// success if it does not.
std::shared_ptr<NJBTransactionResult> NJB::deleteFile(const std::shared_ptr<MyItem>& item,
                                                      const std::shared_ptr<Directory>& fromDir) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load() || !item)
        return NJBTransactionResult::initWithSuccess(false);
    if (auto refused = refusalFor(item.get()))
        return refused;
    if (auto refused = refusalFor(fromDir.get()))
        return refused;
    clearErrors();
    // For a folder the failure is returned as it is. For a file there are three outcomes: a failed
    // reading leaves the deletion undecided, an unavailable one or an object still held confirms
    // the failure, and an object that is gone lets the code go on. `held` starts as true so that
    // an unanswered question is not taken for a deletion.
    if (std::shared_ptr<NJBTransactionResult> failed = m_backend->deleteDataItem(*item)) {
        // The library's answer is not the proof: a deletion whose answer went astray may have happened.
        bool held = true;
        if (Directory::asFolder(item))
            return failed;
        const DeviceBackend::Reading reading = m_connected.load()
                                                   ? m_backend->readObjectHeld(item->itemID(), false, held)
                                                   : DeviceBackend::Reading::Failed;
        if (reading == DeviceBackend::Reading::Failed)
            return undecidedDeletion(failed, item->description());
        if (reading == DeviceBackend::Reading::Unavailable || held)
            return failed;
        Log::write(u"The player no longer holds file %1, though the deletion failed"_s.arg(item->itemID()));
        clearErrors();
    }
    if (fromDir) {
        std::lock_guard guard(m_dataFileListLock);
        fromDir->removeItem(item);
    } else {
        Log::write(
            u"Cache not being updated since parentDir nil when deleting file %1"_s.arg(item->description()));
    }
    updateDiskSpace();
    return NJBTransactionResult::initWithSuccess(true);
}
