#include "device/NJB.h"
#include "device/NJBPrivate.h"
#include "engine/StatusCode.h"
#include "model/DataFile.h"
#include "model/Directory.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QStringList playerPath(const QString& text) {
    return Directory::normalizePathArray(text.split(u'\\'));
}

// Copies libmtp's folder tree into the directory, in the order a recursion over sibling then child would
// take, but without recursion: a player can report folder chains of any depth.
void libmtpFolder_tToDir(LIBMTP_folder_t* folder, const std::shared_ptr<Directory>& directory) {
    std::vector<std::pair<LIBMTP_folder_t*, std::shared_ptr<Directory>>> pending;
    pending.emplace_back(folder, directory);
    while (!pending.empty()) {
        auto [node, into] = std::move(pending.back());
        pending.pop_back();
        for (; node; node = node->sibling) {
            const QString name = node->name ? device::fromLibraryText(node->name) : u"(unnamed directory)"_s;
            std::shared_ptr<Directory> made = into->addNewDirectory(QStringList{name});
            made->setItemID(node->folder_id);
            if (node->child)
                pending.emplace_back(node->child, made);
        }
    }
}

} // namespace

std::shared_ptr<Directory> NJB::dataFiles() {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return nullptr;
    {
        std::lock_guard guard(m_dataFileListLock);
        if (m_cachedDataFileList)
            return m_cachedDataFileList;
    }

    m_downloadingFiles.store(true);
    auto root = std::make_shared<Directory>();
    // Errors left by earlier calls would read as this listing's.
    clearErrors();
    QString failed;
    if (!m_mtpDevice.load()) {
        // libnjb clears its errors when the next call starts, so each step is checked before the next one.
        NJB_Reset_Get_Datafile_Tag(d->njb);
        failed = pendingErrors();
        while (failed.isNull()) {
            njb_datafile_t* tag = NJB_Get_Datafile_Tag(d->njb);
            failed = pendingErrors();
            if (!tag)
                break;
            device::NJBDatafile record(tag);
            const bool latin1 = d->njbFirstGeneration();
            const QString name = record->filename ? device::fromNJBText(record->filename, latin1) : u""_s;
            const QStringList path =
                record->folder ? playerPath(device::fromNJBText(record->folder, latin1)) : QStringList();
            if (name == u"."_s) {
                if (path.isEmpty())
                    continue;
                const QString folderName = path.last();
                const QStringList parentPath = path.mid(0, path.size() - 1);
                std::shared_ptr<Directory> parent = Directory::asFolder(root->itemWithPath(parentPath));
                if (!parent || !parent->containsItemWithName(folderName)) {
                    auto folder = std::make_shared<Directory>(folderName);
                    folder->setItemID(record->dfid);
                    root->addItem(folder, parentPath);
                }
            } else {
                auto file = std::make_shared<DataFile>();
                file->setFilename(name);
                file->setSize(record->filesize);
                file->setItemID(record->dfid);
                root->addItem(file, path);
            }
        }
        // A protocol-3 player's listing is read whole at the reset: what a failed one holds is let go.
        while (!failed.isNull() && m_protocol3.load()) {
            device::NJBDatafile rest(NJB_Get_Datafile_Tag(d->njb));
            if (!rest)
                break;
        }
    } else {
        LIBMTP_mtpdevice_t* mtp = d->device.get();
        {
            device::MTPFolder folders(LIBMTP_Get_Folder_List(mtp));
            libmtpFolder_tToDir(folders.get(), root);
        }
        failed = pendingErrors();
        std::map<quint32, std::shared_ptr<Directory>> map = root->flatten();
        const std::atomic<bool> neverCancel{false};
        const device::ProgressContext context{&m_downloadingFiles, &neverCancel};
        LIBMTP_file_t* chain = failed.isNull()
                                   ? LIBMTP_Get_Filelisting_With_Callback(mtp, device::mtp_progress, &context)
                                   : nullptr;
        // No chain and no error is a player without files: its folders are the whole tree.
        while (chain) {
            device::MTPFile record = device::takeFirst<device::MTPFile>(chain);
            auto file = std::make_shared<DataFile>();
            if (record->filename)
                file->setFilename(device::fromLibraryText(record->filename));
            file->setSize(record->filesize);
            file->setItemID(record->item_id);
            file->setFileType(device::fileTypeFromLibmtp(record->filetype));
            auto parent = map.find(record->parent_id);
            (parent != map.end() ? parent->second : root)->addItem(file);
        }
        if (failed.isNull())
            failed = pendingErrors();
    }
    m_downloadingFiles.store(false);
    if (!failed.isNull()) {
        Log::write(u"Could not read the data files: %1"_s.arg(failed));
        playerWasLost();
        return nullptr;
    }
    {
        std::lock_guard guard(m_dataFileListLock);
        m_cachedDataFileList = root;
    }
    return root;
}

std::shared_ptr<Directory> NJB::cachedDataFileList() const {
    std::lock_guard guard(m_dataFileListLock);
    if (m_downloadingFiles.load())
        return nullptr;
    return m_cachedDataFileList;
}

std::shared_ptr<NJBTransactionResult> NJB::downloadFile(const std::shared_ptr<DataFile>& file) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load() || !file)
        return NJBTransactionResult::initWithSuccess(false);
    QString fullPath = file->fullPath();
    std::shared_ptr<NJBTransactionResult> result = downloadToPath(file->itemID(), file->size(), fullPath);
    file->setFullPath(fullPath);
    return result;
}

std::shared_ptr<NJBTransactionResult> NJB::uploadFile(const std::shared_ptr<DataFile>& file,
                                                      const QString& folder) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load() || !file)
        return NJBTransactionResult::initWithSuccess(false);
    const quint64 mark = device::startMark();
    setStatus(StatusCode::UploadingFile);

    const QString fullPath = file->fullPath();
    const QByteArray path = device::localPath(fullPath);
    const QString fileName = QFileInfo(fullPath).fileName();
    if (path.isEmpty() || fileName.isEmpty())
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "Could not understand path %1").arg(fullPath));

    std::shared_ptr<Directory> root = dataFiles();
    if (!root) {
        std::lock_guard guard(m_dataFileListLock);
        root = m_cachedDataFileList;
    }
    if (!root)
        return m_connected.load() ? NJBTransactionResult::initWithSuccess(false) : failure(QString());

    const QStringList components = playerPath(folder);
    std::shared_ptr<Directory> target = root;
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
    }

    if (!m_mtpDevice.load()) {
        enableTurbo();
        const bool firstGeneration = d->njbFirstGeneration();
        const QByteArray name = device::njbText(fileName, firstGeneration);
        const QByteArray folderText = device::njbText(folder, firstGeneration);
        u_int32_t fileID = 0;
        clearErrors();
        m_cancelCurrentTransaction.store(false);
        if (NJB_Send_File(d->njb, path.constData(), name.constData(), folderText.constData(),
                          device::progress, &m_cancelCurrentTransaction, &fileID) == -1) {
            // As with tracks: the first generation keeps what arrived of a stopped send as a whole file.
            if (m_cancelCurrentTransaction.load() && fileID != 0 && firstGeneration)
                NJB_Delete_Datafile(d->njb, fileID);
            return device::failedNJBTransferResult(*this, m_cancelCurrentTransaction.load());
        }
        file->setItemID(fileID);
    } else {
        LIBMTP_mtpdevice_t* mtp = d->device.get();
        device::MTPFile record(LIBMTP_new_file_t());
        record->filetype = device::fileTypeToLibmtp(qint32(quint16(file->fileType())));
        record->filesize = file->size();
        record->filename = device::libraryCopy(device::localPath(fileName));
        record->parent_id = target->itemID();
        LIBMTP_Clear_Errorstack(mtp);
        m_cancelCurrentTransaction.store(false);
        const std::atomic<bool> noThrottle{false};
        const device::ProgressContext context{&noThrottle, &m_cancelCurrentTransaction,
                                              device::firstCancellableUploadCall};
        if (LIBMTP_Send_File_From_File(mtp, path.constData(), record.get(), device::mtp_progress, &context) !=
            0)
            return device::failedSendResult(*this, mtp, record->item_id);
        LIBMTP_Clear_Errorstack(mtp);
        file->setItemID(record->item_id);
    }

    {
        std::lock_guard guard(m_dataFileListLock);
        target->addItem(file);
    }
    const double seconds = device::secondsSince(mark);
    updateDiskSpace();
    return NJBTransactionResult::initWithSuccess(true, speedString(file->size(), seconds));
}

std::shared_ptr<NJBTransactionResult> NJB::createFolder(const std::shared_ptr<Directory>& directory,
                                                        const QString& inDir) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load() || !directory)
        return NJBTransactionResult::initWithSuccess(false);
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

    quint32 folderID = 0;
    if (!m_mtpDevice.load()) {
        const QByteArray path = device::njbText(inDir + directory->name(), d->njbFirstGeneration());
        u_int32_t made = 0;
        clearErrors();
        if (NJB_Create_Folder(d->njb, path.constData(), &made) == -1) {
            const QString text = njbErrorString();
            Log::write(text);
            return failure(text);
        }
        folderID = made;
    } else {
        QByteArray name = directory->name().toUtf8();
        clearErrors();
        folderID = LIBMTP_Create_Folder(d->device.get(), name.data(), parent->itemID(), 0);
        if (folderID == 0) {
            const QString text = njbErrorString();
            Log::write(text);
            return failure(
                u"Could not create folder with parent ID 0x%1."_s.arg(parent->itemID(), 4, 16, QChar(u'0')),
                text);
        }
    }
    directory->setItemID(folderID);
    {
        std::lock_guard guard(m_dataFileListLock);
        parent->addItem(directory);
    }
    return NJBTransactionResult::initWithSuccess(true);
}

std::shared_ptr<NJBTransactionResult> NJB::deleteFile(const std::shared_ptr<MyItem>& item,
                                                      const std::shared_ptr<Directory>& fromDir) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load() || !item)
        return NJBTransactionResult::initWithSuccess(false);
    clearErrors();
    if (m_mtpDevice.load()) {
        if (LIBMTP_Delete_Object(d->device.get(), item->itemID()) != 0) {
            Log::write(u"error deleting file"_s);
            const QString text = njbErrorString();
            Log::write(text);
            return failure(u"error deleting file"_s, text);
        }
    } else if (item->itemID() != 0) {
        if (NJB_Delete_Datafile(d->njb, item->itemID()) == -1) {
            const QString text = njbErrorString();
            Log::write(text);
            return failure(text);
        }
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
