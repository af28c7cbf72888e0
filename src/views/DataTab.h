#pragma once

#include "engine/NJBQueueItem.h"
#include "views/MyFileTab.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class DataFile;
class Directory;
class MyNSBrowser;
class NJBTransactionResult;
class QLineEdit;
class QPushButton;

// The player's data files and folders beside the computer's file system: whole folders are copied both ways,
// folders are made and deleted on the player, every change a queued task. The device side is a column
// browser over the device object's cached tree.
class DataTab : public MyFileTab {
    Q_OBJECT
public:
    explicit DataTab(QWidget* parent = nullptr);
    ~DataTab() override;

    QString label() const override;

    MyNSBrowser* njbBrowser() const { return m_njbBrowser; }
    QLineEdit* newFolderText() const { return m_newFolderText; }
    QPushButton* newFolderButton() const { return m_newFolderButton; }
    const std::shared_ptr<Directory>& baseDir() const { return m_baseDir; }

    void activate() override;
    void NJBConnected(const Notification& notification) override;
    void NJBDisconnected(const Notification& notification) override;
    void onConnectAndActive() override;
    void onFirstResponderChange(QWidget* responder) override;

    QString browserPathFromPreferences() const override;
    void applicationTerminating(const Notification& notification) override;
    void fileSystemBrowserFileClick(const QString& path) override;
    void fileSystemBrowserDirectoryClick(const QString& path) override;
    void showDrawerInfo() override;
    void browserSingleClick();
    void controlTextDidChange();

    bool canDelete() const override;
    bool canCopyFromNJB() const override;
    bool canCreateFolder() const;
    bool canShowInDrawer() const override;

    // Queues the listing of the player's tree, shown by showNewDir on the main thread behind it.
    void loadFiles();
    void showNewDir(std::shared_ptr<Directory> tree);
    void reloadNJBDirs();

    void copyEmptyFolderToNJB(const QString& path) override;
    void copyFromNJB() override;
    void copyFromNJBDirectory(const std::shared_ptr<Directory>& folder, const QString& path);
    void copyFileFromNJB(const std::shared_ptr<MyItem>& item) override;
    void copyDataFileFromNJB(const std::shared_ptr<DataFile>& file);
    void addCreateDirToQueue(const QString& path);
    // Worker thread: makes the local folder; a folder that is there already, or cannot be made, is left so.
    static void createDir(const QString& path);
    void copyFileToNJB(const QString& path) override;
    void copyDataFileToNJB(const std::shared_ptr<MyItem>& item);
    void copyToNJBStarts() override;
    // What an upload onto a name that its folder on the player holds already does.
    enum class NameClash { KeepBoth, Replace, Skip };
    // "name (2).ext", "name (3).ext", ...: the first that `folder` does not hold; under the tree's lock.
    static QString freeName(const QString& name, const std::shared_ptr<Directory>& folder);

    using MyFileTab::deleteFromNJB;
    void deleteFromNJB() override;
    void deleteDir(const std::shared_ptr<Directory>& folder, const std::shared_ptr<Directory>& parent);
    // Queues the deletion of the item, by its id, and answers the task; null when nothing was queued.
    std::shared_ptr<NJBQueueItem> deleteFromNJB(const std::shared_ptr<MyItem>& item,
                                                const std::shared_ptr<Directory>& parent);
    void deleteFromNJB(const std::shared_ptr<MyItem>& item) override;
    void newFolder();

    // The player's folder path text of a "/"-path: "/Music/Live" gives "\Music\Live\", "/" and "" give "\".
    static QString makeNJBPathString(const QString& path);
    // The local names that player names get. A folder keeps its name but for "/" (which becomes "_"); a
    // file is cleaned as every downloaded file name is. Either way a name that is empty, "." or ".." has
    // each dot replaced by "_" ("_" and "__" for the dot names, "_" for the empty one), so no name can lead
    // out of the folder it is downloaded into.
    static QString localFolderName(const QString& name);
    static QString localFileName(const QString& name);

private:
    struct FolderCopy;

    std::shared_ptr<Directory> itemFolder(const QStringList& components) const;
    std::shared_ptr<Directory> selectionFolder() const;
    // Runs a read of the player's tree under the device object's guard against the worker's changes.
    void readTree(const std::function<void()>& read) const;
    QString relativeLocalPath(const QString& carried) const;
    // The listing of the player's tree with showNewDir behind it.
    std::shared_ptr<NJBQueueItem> listingTask(NJBQueueItem::HandOver when);
    // The listing that follows a change, skipped when the change fails.
    std::vector<std::shared_ptr<NJBQueueItem>> refreshPair(const std::shared_ptr<NJBQueueItem>& task);
    void queueFolderCreation(const QString& name, const QString& inDir, bool withParents);
    void copyFromNJBDirectory(const std::shared_ptr<Directory>& folder, const QString& path,
                              std::set<QString>& claimed);
    void stopFolderCopy(const std::shared_ptr<FolderCopy>& copy, std::size_t position);

    std::shared_ptr<Directory> m_baseDir;
    MyNSBrowser* m_njbBrowser;
    QLineEdit* m_newFolderText;
    QPushButton* m_newFolderButton;
    // The recursive download being queued, while copyFromNJBDirectory runs.
    std::shared_ptr<FolderCopy> m_folderCopy;
    // The answer given with "Apply to all" for the rest of the copy in progress.
    std::optional<NameClash> m_nameClashForAll;
};
