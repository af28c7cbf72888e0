#pragma once

#include "FileSystemBrowserNode.h"

#include <QAbstractItemModel>
#include <QColumnView>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class QItemSelectionModel;
class QMimeData;
class QWidget;

// The local file system as a column browser: column 0 lists "/", each further column the folder selected in
// the one before. Hidden entries are left out and each folder is listed when it is opened, never in advance.
// Without a view it still answers addContentsOfNode. The folders that the columns show are watched (inotify,
// through Qt's watcher): what another program or a download adds or removes there shows by itself.
class FileSystemBrowser : public QAbstractItemModel {
    Q_OBJECT
public:
    using ClickAction = std::function<void(const QString& path)>;
    // A drop of `format` onto a folder, or into the folder a column lists: whether it is taken, and with
    // `perform` the drop itself.
    using DropAction = std::function<bool(const QMimeData* mime, const QString& folder, bool perform)>;

    // No view, opened at "/".
    explicit FileSystemBrowser(QObject* parent = nullptr);
    FileSystemBrowser(QColumnView* view, const QString& location, QObject* parent = nullptr);
    ~FileSystemBrowser() override;

    // Makes this the view's model, selection and cell drawing, and watches its clicks.
    void setBrowser(QColumnView* view);
    QColumnView* browser() const { return m_browser; }
    // The reactions are called only while the target lives.
    void setTarget(QObject* target) { m_clickTarget = target; }
    void setFileAction(ClickAction action) { m_clickFileAction = std::move(action); }
    void setDirectoryAction(ClickAction action) { m_clickDirectoryAction = std::move(action); }
    // Drops are refused until an action is set; the view's columns must take drops for any to arrive.
    void setDropAction(const QString& format, DropAction action);

    // The folder that column 0 lists: "/" unless a caller roots the browser lower (tests keep the model's
    // own checks inside a small tree that way).
    void setRootFolder(const QString& path);
    const QString& rootFolder() const;

    // Opens at location ("~" expanded), selecting its folders column by column as far as they exist and are
    // visible; a relative or empty location selects nothing.
    void setBaseLocation(const QString& location);
    const QString& baseLocation() const { return m_baseLocation; }
    // Lists the selected column's folder again so that added and removed entries show.
    void reloadData();

    // The absolute path of the current selection; "/" when nothing is selected.
    QString path() const;
    // The folder that a column lists: "/" for column 0.
    QString pathToColumn(int column) const;
    // The column of the current selection, -1 when there is none.
    int selectedColumn() const;
    QString directory() const;
    bool isDirectory() const;
    bool directorySelected() const;
    // The selected entries as absolute paths; with recursion every visible file below a selected folder takes
    // its place, otherwise selected folders are left out. The text form cannot name an entry whose name is
    // not valid UTF-8; the raw form, in the file system's bytes, names every one.
    QStringList selectedFilesWithRecursion(bool flag) const;
    QList<QByteArray> selectedRawFilesWithRecursion(bool flag) const;
    // The selected entries themselves, folders included.
    QList<QByteArray> selectedRawPaths() const;
    // Appends node's path when it is not a folder; for a folder every visible file at any depth below it,
    // depth first in name order, found as a copy finds them (FileSystemBrowserWalk), here on the caller's
    // thread.
    void addContentsOfNode(const FileSystemBrowserNode& node, QStringList& list) const;
    static void addContentsOfPath(const QByteArray& path, QList<QByteArray>& list);

    QItemSelectionModel* selectionModel() const { return m_selectionModel; }
    QString absolutePath(const QModelIndex& index) const;
    QByteArray rawAbsolutePath(const QModelIndex& index) const;
    // Whether widget is the browser view or one of its columns, for telling focus changes apart.
    bool isBrowserWidget(const QWidget* widget) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QStringList mimeTypes() const override;
    Qt::DropActions supportedDropActions() const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

protected:
    // A hidden browser watches nothing; shown again, it lists its columns anew.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item;

    Item* itemFor(const QModelIndex& index) const;
    QModelIndex indexFor(const Item* item) const;
    QString pathOf(const Item* item) const;
    QByteArray rawPathOf(const Item* item) const;
    // The folder a drop at that place goes into; null when there is none to take it.
    QString dropFolder(const QModelIndex& parent) const;
    QModelIndexList selectedCells() const;
    // Lists a folder the first time, and again each later time, so that it shows the disk as it is now.
    void openFolder(const QModelIndex& parent);
    void relist(const QModelIndex& parent);
    void browserClick();
    void onCurrentChanged(const QModelIndex& current);
    // Watches the root and each listed folder on the way to the current entry while the view is shown (or
    // when there is none), and no other; answers the folders that are shown.
    QSet<QString> watchShownFolders();
    void relistChangedFolders();

    QPointer<QColumnView> m_browser;
    QString m_baseLocation;
    QPointer<QObject> m_clickTarget;
    ClickAction m_clickFileAction;
    ClickAction m_clickDirectoryAction;
    QString m_dropFormat;
    DropAction m_dropAction;

    std::unique_ptr<Item> m_root;
    QItemSelectionModel* m_selectionModel = nullptr;
    // Set while the browser changes the selection itself: only the user's choices are clicks.
    bool m_quiet = false;
    bool m_followStartColumn = true;
    QFileSystemWatcher m_watcher;
    // A download or an unpacked archive changes a folder many times in a row: the changes are taken
    // together once they pause.
    QTimer m_changedTimer;
    QSet<QString> m_changedFolders;
};
