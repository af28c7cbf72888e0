#pragma once

#include "views/DragDropTableView.h"
#include "views/FileSystemBrowserWalk.h"
#include "views/MyTableTab.h"

#include <QTemporaryDir>
#include <QTimer>

#include <memory>

class ContextMenu;
class FileSystemBrowser;
class PendingAlbums;
class QAbstractItemView;
class QMimeData;
class QColumnView;
class QPushButton;
class QSplitter;

// A view with the player on one side and the computer's file system on the other, and buttons that copy
// between them and delete on the side the user works in. The subclass says what copying and deleting one
// item means; this base decides which side is active, what is enabled, and deletes local files itself.
class MyFileTab : public MyTableTab, public DragDropTableView::DropDelegate {
    Q_OBJECT
public:
    // Which side the keyboard focus last went to.
    enum ActiveObject { DeviceSide = 0, LocalBrowser = 1, OtherControl = 2 };
    // What a drag of player items out of the device side carries: the items stay with the view.
    static constexpr const char* playerItemsMimeType = "application/x-pelrin-player-items";

    explicit MyFileTab(QWidget* parent = nullptr);
    ~MyFileTab() override;

    QColumnView* fileBrowser() const { return m_fileBrowser; }
    // Null until awakeFromNib.
    FileSystemBrowser* browser() const { return m_browser.get(); }
    DragDropTableView* dropTable() const;
    QPushButton* copyToNJBButton() const { return m_copyToNJBButton; }
    QPushButton* copyFromNJBButton() const { return m_copyFromNJBButton; }
    QPushButton* deleteFromActiveObjectButton() const { return m_deleteFromActiveObjectButton; }
    // Shown while the files of a copy are looked for.
    QPushButton* stopFindingFilesButton() const { return m_stopFindingFilesButton; }
    QSplitter* splitter() const { return m_splitter; }
    int activeObject() const { return m_activeObject; }
    void setActiveObject(int value) { m_activeObject = value; }

    void awakeFromNib() override;
    void activate() override;
    void deactivate() override;
    void NJBConnected(const Notification& notification) override;
    void NJBDisconnected(const Notification& notification) override;

    // What the subclass fills in; nothing here.
    virtual QString browserPathFromPreferences() const;
    virtual void copyFileToNJB(const QString& path);
    // Called before the files of one copy to the player are handed to copyFileToNJB.
    virtual void copyToNJBStarts() {}
    // For each folder of a copy that holds nothing, after the copy's files; nothing here.
    virtual void copyEmptyFolderToNJB(const QString& path);
    void copyDroppedPathsToNJB(const QList<QByteArray>& rawPaths) override;
    virtual void copyFileFromNJB(const std::shared_ptr<MyItem>& item);
    virtual void deleteFromNJB(const std::shared_ptr<MyItem>& item);
    virtual void showDrawerInfo();
    virtual void applicationTerminating(const Notification& notification);
    virtual void fileSystemBrowserFileClick(const QString& path);
    virtual void fileSystemBrowserDirectoryClick(const QString& path);

    virtual bool canDelete() const;
    bool menuShouldDelete() const override;
    bool canCopyToNJB() const override;
    bool canCopyFromNJB() const override;

    void enableTransfers();
    void disableTransfers();
    void onFirstResponderChange(QWidget* responder) override;
    void tableViewSelectionDidChange(QAbstractItemView* source) override;
    // A header click re-sorts the table, so the drawer no longer shows the selection.
    virtual void tableHeaderClicked(int column);

    // The mouse on either side. A context menu holds what applies to the clicked row or entry, which the
    // press has made part of the selection; a double click shows a player item in the drawer and copies a
    // local file to the player.
    virtual void deviceContextMenu(const QPoint& globalPosition);
    virtual void deviceDoubleClick();
    void localBrowserContextMenu(const QModelIndex& index, const QPoint& globalPosition);
    void localBrowserDoubleClick(const QModelIndex& index);
    // Opens the drawer on the device side's selection, when the drawer has something to show of it.
    void showInDrawer();
    virtual bool canShowInDrawer() const;
    // Opens the drawer on the local file.
    void showLocalFileInDrawer(const QString& path);
    // Shows the folder that holds path in the desktop's file manager; whether the desktop took the request.
    static bool openContainingFolder(const QString& path);
    // Player items dragged onto a folder of the local browser: whether the drag is one this view takes, and
    // with `perform` the downloads into that folder.
    virtual bool dropPlayerItems(const QMimeData* mime, const QString& folder, bool perform);

    // Looks for the files below the browser's selection off the main thread, with the count in the status
    // line, and copies them once all are found; a second copy waits until then.
    void copyToNJB() override;
    bool isFindingFiles() const;
    // Ends the search; nothing of it is copied.
    void stopFindingFiles();
    void copyFromNJB() override;
    void deleteFromActiveObject();
    void menuDelete() override;
    // Asks, then deletes each selected item of the device table.
    virtual void deleteFromNJB();
    // Moves the selected local files to the trash; what no trash takes is removed only when the user agrees.
    void deleteFromFileSystem();

    // Main-thread follow-ups of the subclasses' device tasks.
    void addToArray(const std::shared_ptr<MyItem>& item);
    void removeFromArray(const std::shared_ptr<MyItem>& item);

    QString browserDirectory() const;
    // The folder whose contents keep their place below the player's folder in a copy: the folder of the
    // browser's chosen column when the copy was started.
    QString copyBaseFolder() const;
    // A path in the file system's bytes as one that Qt's file names open: itself when it is text, else a link
    // of the shown name to it.
    QString carriedPath(const QByteArray& rawPath);
    // The path the browser shows for one that carriedPath answered.
    QString shownLocalPath(const QString& path) const;
    // Every "/" and ":" becomes "_", so that a name built from player data is one file name.
    static QString replaceBadFilenameChars(const QString& text);

protected:
    // For a device pane other than the table (the data view's folder browser): it takes the table pane's
    // place, which is hidden. The tab takes ownership.
    void setDeviceWidget(QWidget* widget);
    bool isConnected() const;
    // Connected to a player that takes writes: uploads, deletions and tag changes are offered only then.
    bool isWritable() const;
    // The albums of the copy whose files are being handed on: while there is one, each track upload queued
    // keeps its album in it (albumsOfCopy answers it and counts the upload), and one album step queued behind
    // the copy's uploads writes each album once. Null outside a copy and when the player keeps no albums.
    void beginCopyAlbums();
    std::shared_ptr<PendingAlbums> albumsOfCopy();
    void endCopyAlbums();
    // Ahead of a copy of several files: a check on the worker, with the player's figures read afresh, that
    // the player takes as many files, as many bytes and the largest of them; a copy it does not take is
    // refused before its first file (the tasks queued until endCopyCheck, which queues them behind the check,
    // are cancelled) with a row that says why.
    void beginCopyCheck(const QList<QByteArray>& files);
    void endCopyCheck() { queueCopy(); }
    // Whether a file's size is what the player gets of it (not a file converted on the way).
    virtual bool sendsFileAsItIs(const QString& /*path*/) const { return true; }

    // The menu on the device side's selection: show in the drawer, copy to the computer, what the view adds,
    // delete.
    void addDeviceCommands(ContextMenu& menu);
    virtual void addViewCommands(ContextMenu& /*menu*/) {}

private:
    void throttleRepaint();
    void findFilesToCopy(const QList<QByteArray>& chosen);
    void showFilesFound();
    void filesFound();
    // A copy of more than a few files, or of a folder, goes ahead only when the user agrees to its count and
    // size.
    bool confirmCopy(const FileSystemBrowserWalk::Result& found) const;
    static constexpr qsizetype kCopiesWithoutAsking = 20;
    // Asks, naming each file, whether files that no trash takes are to be removed for good.
    bool confirmPermanentDeletion(const QList<QByteArray>& rawPaths);

    QColumnView* m_fileBrowser;
    QPushButton* m_copyToNJBButton;
    QPushButton* m_copyFromNJBButton;
    QPushButton* m_deleteFromActiveObjectButton;
    QPushButton* m_stopFindingFilesButton;
    std::unique_ptr<FileSystemBrowser> m_browser;
    int m_activeObject = DeviceSide;
    QSplitter* m_splitter;
    QTimer m_repaintTimer;
    std::unique_ptr<QTemporaryDir> m_standIns;
    std::unique_ptr<FileSystemBrowserWalk> m_walk;
    QTimer m_walkCountTimer;
    // The copy base of the copy whose files are being handed on, null otherwise.
    QString m_walkBase;
    std::shared_ptr<PendingAlbums> m_copyAlbums;
    bool m_copyUploadsTracks = false;
};
