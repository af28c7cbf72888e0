#include "FileSystemBrowser.h"

#include "FileSystemBrowserCell.h"
#include "FileSystemBrowserPreview.h"
#include "FileSystemBrowserWalk.h"
#include "RemovedRows.h"
#include "platform/HomeFolder.h"
#include "platform/Log.h"

#include <QColumnView>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QScrollBar>

#include <algorithm>
#include <sys/stat.h>
#include <utility>

struct FileSystemBrowser::Item {
    // As shown, and as the file system holds it.
    QString name;
    QByteArray rawName;
    Item* parent = nullptr;
    int row = 0;
    bool isDirectory = true;
    bool readable = true;
    bool listed = false;
    bool iconLoaded = false;
    QIcon icon;
    std::vector<std::unique_ptr<Item>> children;
};

namespace {

// The widths the view keeps for the columns it opens later; folders nest deeper than this only rarely.
constexpr int kRememberedColumns = 32;
// A change is listed this long after the first one of a run, with whatever else changed meanwhile: a folder
// that never stops changing (a busy /tmp on the way to the shown one) is listed a few times a second and
// holds no other folder's change back.
constexpr int kChangePauseMs = 250;

} // namespace

FileSystemBrowser::FileSystemBrowser(QObject* parent)
    : FileSystemBrowser(nullptr, QStringLiteral("/"), parent) {}

FileSystemBrowser::FileSystemBrowser(QColumnView* view, const QString& location, QObject* parent)
    : QAbstractItemModel(parent), m_root(std::make_unique<Item>()) {
    m_root->name = QStringLiteral("/");
    m_root->rawName = "/";
    m_selectionModel = new QItemSelectionModel(this, this);
    connect(m_selectionModel, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { onCurrentChanged(current); });
    connect(m_selectionModel, &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_quiet)
            browserClick();
    });
    m_changedTimer.setSingleShot(true);
    m_changedTimer.setInterval(kChangePauseMs);
    connect(&m_changedTimer, &QTimer::timeout, this, [this] { relistChangedFolders(); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& folder) {
        m_changedFolders.insert(folder);
        if (!m_changedTimer.isActive())
            m_changedTimer.start();
    });
    setBrowser(view);
    setBaseLocation(location);
}

FileSystemBrowser::~FileSystemBrowser() = default;

void FileSystemBrowser::setRootFolder(const QString& path) {
    m_quiet = true;
    beginResetModel();
    m_root->children.clear();
    m_root->listed = false;
    m_root->name = path == u"/" ? path : QDir::cleanPath(path);
    m_root->rawName = QFile::encodeName(m_root->name);
    endResetModel();
    m_selectionModel->clear();
    m_quiet = false;
    watchShownFolders();
}

void FileSystemBrowser::setBrowser(QColumnView* view) {
    if (m_browser)
        m_browser->removeEventFilter(this);
    m_browser = view;
    if (!view)
        return;
    view->installEventFilter(this);
    // The view hands its delegate and selection mode to each column it makes, the first one included.
    view->setItemDelegate(new FileSystemBrowserCell(view));
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setModel(this);
    view->setSelectionModel(m_selectionModel);
    // A chosen file gets a column of its own (the view makes one for an entry without children): it shows
    // what the file is rather than nothing.
    auto* preview = new FileSystemBrowserPreview(view);
    view->setPreviewWidget(preview);
    connect(view, &QColumnView::updatePreviewWidget, preview,
            [this, preview](const QModelIndex& index) { preview->showFile(absolutePath(index)); });
    // Narrower columns than the view's own default, so that a few levels fit beside each other; long names
    // are shortened in the middle by the cell.
    view->setColumnWidths(QList<int>(kRememberedColumns, view->fontMetrics().averageCharWidth() * 30));
    // The columns opened at the start location are laid out only once the view is shown, each widening the
    // strip: until the user scrolls or chooses, the view keeps to the strip's right end, where the start
    // folder's column is.
    QScrollBar* strip = view->horizontalScrollBar();
    connect(strip, &QScrollBar::rangeChanged, this, [this, strip](int, int maximum) {
        if (m_followStartColumn)
            strip->setValue(maximum);
    });
    connect(strip, &QScrollBar::actionTriggered, this, [this] { m_followStartColumn = false; });
}

void FileSystemBrowser::setBaseLocation(const QString& location) {
    const QString expanded = HomeFolder::expandTilde(location);
    m_baseLocation = expanded;

    m_quiet = true;
    m_selectionModel->clear();
    if (m_root->listed)
        relist(QModelIndex());

    QString below = m_baseLocation;
    if (m_root->name != u"/")
        below = below.startsWith(m_root->name + u'/') ? below.mid(m_root->name.size()) : QString();
    if (!below.startsWith(u'/')) {
        m_quiet = false;
        watchShownFolders();
        return;
    }
    QModelIndex folder;
    for (const QString& component : below.split(u'/', Qt::SkipEmptyParts)) {
        // Making a folder current opens it (onCurrentChanged); the root column is opened here.
        if (canFetchMore(folder))
            fetchMore(folder);
        const Item* item = itemFor(folder);
        const auto found = std::find_if(item->children.begin(), item->children.end(),
                                        [&](const auto& child) { return child->name == component; });
        if (found == item->children.end())
            break;
        const QModelIndex next = index(static_cast<int>(found - item->children.begin()), 0, folder);
        m_selectionModel->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect);
        folder = next;
    }
    m_quiet = false;
    m_followStartColumn = true;
    watchShownFolders();
}

void FileSystemBrowser::reloadData() {
    const QModelIndex current = m_selectionModel->currentIndex();
    m_quiet = true;
    relist(current.isValid() ? current.parent() : QModelIndex());
    m_quiet = false;
    watchShownFolders();
}

QString FileSystemBrowser::path() const {
    const QModelIndex current = m_selectionModel->currentIndex();
    if (!current.isValid())
        return m_root->name;
    if (m_selectionModel->isSelected(current))
        return pathOf(itemFor(current));
    const QModelIndexList cells = selectedCells();
    if (!cells.isEmpty())
        return pathOf(itemFor(cells.last()));
    return pathOf(itemFor(current.parent()));
}

QString FileSystemBrowser::pathToColumn(int column) const {
    std::vector<const Item*> chain;
    for (const Item* item = itemFor(m_selectionModel->currentIndex()); item != m_root.get();
         item = item->parent)
        chain.push_back(item);
    std::reverse(chain.begin(), chain.end());
    if (column <= 0 || chain.empty())
        return m_root->name;
    return pathOf(chain[std::min(static_cast<std::size_t>(column), chain.size()) - 1]);
}

int FileSystemBrowser::selectedColumn() const {
    QModelIndex current = m_selectionModel->currentIndex();
    int column = -1;
    for (; current.isValid(); current = current.parent())
        ++column;
    return column;
}

QString FileSystemBrowser::directory() const {
    if (directorySelected())
        return path();
    const int column = selectedColumn();
    return column > 0 ? pathToColumn(column) : m_root->name;
}

bool FileSystemBrowser::isDirectory() const {
    return QFileInfo(path()).isDir();
}

bool FileSystemBrowser::directorySelected() const {
    const QModelIndexList cells = selectedCells();
    return std::any_of(cells.begin(), cells.end(),
                       [this](const QModelIndex& cell) { return itemFor(cell)->isDirectory; });
}

QStringList FileSystemBrowser::selectedFilesWithRecursion(bool flag) const {
    QStringList files;
    for (const QByteArray& raw : selectedRawFilesWithRecursion(flag))
        files.append(QFile::decodeName(raw));
    return files;
}

QList<QByteArray> FileSystemBrowser::selectedRawFilesWithRecursion(bool flag) const {
    QList<QByteArray> files;
    for (const QModelIndex& cell : selectedCells()) {
        const Item* item = itemFor(cell);
        if (flag)
            addContentsOfPath(rawPathOf(item), files);
        else if (!item->isDirectory)
            files.append(rawPathOf(item));
    }
    return files;
}

QList<QByteArray> FileSystemBrowser::selectedRawPaths() const {
    QList<QByteArray> paths;
    for (const QModelIndex& cell : selectedCells())
        paths.append(rawPathOf(itemFor(cell)));
    return paths;
}

void FileSystemBrowser::addContentsOfNode(const FileSystemBrowserNode& node, QStringList& list) const {
    QList<QByteArray> raw;
    addContentsOfPath(QFile::encodeName(node.absolutePath()), raw);
    for (const QByteArray& path : raw)
        list.append(QFile::decodeName(path));
}

void FileSystemBrowser::addContentsOfPath(const QByteArray& path, QList<QByteArray>& list) {
    const std::atomic<bool> never{false};
    std::atomic<qsizetype> found{0};
    list.append(FileSystemBrowserWalk::collect({path}, never, found).files);
}

QString FileSystemBrowser::absolutePath(const QModelIndex& index) const {
    return pathOf(itemFor(index));
}

QByteArray FileSystemBrowser::rawAbsolutePath(const QModelIndex& index) const {
    return rawPathOf(itemFor(index));
}

bool FileSystemBrowser::isBrowserWidget(const QWidget* widget) const {
    return m_browser && widget && (widget == m_browser || m_browser->isAncestorOf(widget));
}

QModelIndex FileSystemBrowser::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || parent.column() > 0)
        return {};
    const Item* folder = itemFor(parent);
    if (static_cast<std::size_t>(row) >= folder->children.size())
        return {};
    return createIndex(row, 0, folder->children[static_cast<std::size_t>(row)].get());
}

QModelIndex FileSystemBrowser::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    return indexFor(itemFor(child)->parent);
}

int FileSystemBrowser::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    return static_cast<int>(itemFor(parent)->children.size());
}

int FileSystemBrowser::columnCount(const QModelIndex& parent) const {
    return parent.column() > 0 ? 0 : 1;
}

bool FileSystemBrowser::hasChildren(const QModelIndex& parent) const {
    // Folders are never leaves, even before they are listed or when they turn out empty.
    return parent.column() <= 0 && itemFor(parent)->isDirectory;
}

QVariant FileSystemBrowser::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    Item* item = itemFor(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item->name;
    case Qt::DecorationRole:
        if (!item->iconLoaded) {
            item->icon = FileSystemBrowserNode::iconForEntry(rawPathOf(item), item->isDirectory);
            item->iconLoaded = true;
        }
        return item->icon;
    default:
        return {};
    }
}

Qt::ItemFlags FileSystemBrowser::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Item* item = itemFor(index);
    // Unreadable entries are shown dimmed and cannot be chosen.
    Qt::ItemFlags flags = item->readable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    if (!item->isDirectory)
        flags |= Qt::ItemNeverHasChildren;
    else if (item->readable && m_dropAction)
        flags |= Qt::ItemIsDropEnabled;
    return flags;
}

void FileSystemBrowser::setDropAction(const QString& format, DropAction action) {
    m_dropFormat = format;
    m_dropAction = std::move(action);
}

QStringList FileSystemBrowser::mimeTypes() const {
    return m_dropAction ? QStringList{m_dropFormat} : QStringList{};
}

Qt::DropActions FileSystemBrowser::supportedDropActions() const {
    return Qt::CopyAction;
}

QString FileSystemBrowser::dropFolder(const QModelIndex& parent) const {
    // A drop onto a file lands beside it: the view hands on the file's folder then, since files take none.
    // Downloads are written under text names: a folder whose path is not valid text takes none.
    const Item* item = itemFor(parent);
    if (!item->isDirectory || !item->readable || !FileSystemBrowserNode::isTextPath(rawPathOf(item)))
        return {};
    return pathOf(item);
}

bool FileSystemBrowser::canDropMimeData(const QMimeData* data, Qt::DropAction action, int, int,
                                        const QModelIndex& parent) const {
    if (!m_dropAction || !data || action != Qt::CopyAction || !data->hasFormat(m_dropFormat))
        return false;
    const QString folder = dropFolder(parent);
    return !folder.isNull() && m_dropAction(data, folder, false);
}

bool FileSystemBrowser::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                     const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    return m_dropAction(data, dropFolder(parent), true);
}

bool FileSystemBrowser::canFetchMore(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return false;
    const Item* item = itemFor(parent);
    return item->isDirectory && !item->listed;
}

void FileSystemBrowser::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent))
        return;
    Item* folder = itemFor(parent);
    folder->listed = true;
    relist(parent);
}

FileSystemBrowser::Item* FileSystemBrowser::itemFor(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Item*>(index.internalPointer()) : m_root.get();
}

QModelIndex FileSystemBrowser::indexFor(const Item* item) const {
    if (!item || item == m_root.get())
        return {};
    return createIndex(item->row, 0, const_cast<Item*>(item));
}

QString FileSystemBrowser::pathOf(const Item* item) const {
    if (item == m_root.get())
        return m_root->name;
    QStringList names;
    for (; item != m_root.get(); item = item->parent)
        names.prepend(item->name);
    return (m_root->name == u"/" ? QString() : m_root->name) + u'/' + names.join(u'/');
}

QByteArray FileSystemBrowser::rawPathOf(const Item* item) const {
    if (item == m_root.get())
        return m_root->rawName;
    QList<QByteArray> names;
    for (; item != m_root.get(); item = item->parent)
        names.prepend(item->rawName);
    return (m_root->rawName == "/" ? QByteArray() : m_root->rawName) + '/' + names.join('/');
}

QModelIndexList FileSystemBrowser::selectedCells() const {
    const QModelIndex current = m_selectionModel->currentIndex();
    if (!current.isValid())
        return {};
    const QModelIndex column = current.parent();
    QModelIndexList cells;
    for (const QModelIndex& selected : m_selectionModel->selectedIndexes()) {
        if (selected.parent() == column)
            cells.append(selected);
    }
    std::sort(cells.begin(), cells.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    return cells;
}

void FileSystemBrowser::openFolder(const QModelIndex& parent) {
    if (canFetchMore(parent))
        fetchMore(parent);
    else
        relist(parent);
}

// Brings a listed folder in line with the disk: rows that went away are removed, new ones inserted where the
// order puts them, and the rows that stay keep their place, their selection and what is open below them.
void FileSystemBrowser::relist(const QModelIndex& parent) {
    Item* folder = itemFor(parent);
    if (!folder->isDirectory || !folder->listed)
        return;
    const QByteArray folderPath = rawPathOf(folder);
    const QByteArray prefix = folderPath == "/" ? QByteArray() : folderPath;
    const std::vector<FileSystemBrowserNode::Entry> entries =
        FileSystemBrowserNode::listFolder(folderPath, false);
    auto& children = folder->children;

    QHash<QByteArray, bool> kinds;
    kinds.reserve(static_cast<qsizetype>(entries.size()));
    for (const auto& entry : entries)
        kinds.insert(entry.rawName, entry.isDirectory);
    const auto gone = [&](int row) {
        const Item& child = *children[static_cast<std::size_t>(row)];
        const auto kind = kinds.constFind(child.rawName);
        return kind == kinds.constEnd() || *kind != child.isDirectory;
    };
    forEachRunOfRemovedRows(static_cast<int>(children.size()), gone, [&](int first, int last) {
        beginRemoveRows(parent, first, last);
        children.erase(children.begin() + first, children.begin() + last + 1);
        // Views ask for the parents of rows below the kept ones while the removal ends.
        for (std::size_t row = static_cast<std::size_t>(first); row < children.size(); ++row)
            children[row]->row = static_cast<int>(row);
        endRemoveRows();
    });

    std::size_t at = 0;
    for (std::size_t next = 0; next < entries.size();) {
        if (at < children.size() && children[at]->rawName == entries[next].rawName) {
            Item& kept = *children[at];
            const bool readable = FileSystemBrowserNode::isReadablePath(prefix + '/' + kept.rawName);
            if (readable != kept.readable) {
                kept.readable = readable;
                const QModelIndex changed = createIndex(static_cast<int>(at), 0, &kept);
                Q_EMIT dataChanged(changed, changed);
            }
            ++at;
            ++next;
            continue;
        }
        std::size_t end = next;
        while (end < entries.size() &&
               (at >= children.size() || children[at]->rawName != entries[end].rawName))
            ++end;
        std::vector<std::unique_ptr<Item>> added;
        for (std::size_t i = next; i < end; ++i) {
            auto item = std::make_unique<Item>();
            item->name = entries[i].name;
            item->rawName = entries[i].rawName;
            item->parent = folder;
            item->isDirectory = entries[i].isDirectory;
            item->readable = FileSystemBrowserNode::isReadablePath(prefix + '/' + item->rawName);
            added.push_back(std::move(item));
        }
        const int first = static_cast<int>(at);
        beginInsertRows(parent, first, first + static_cast<int>(added.size()) - 1);
        children.insert(children.begin() + first, std::make_move_iterator(added.begin()),
                        std::make_move_iterator(added.end()));
        for (std::size_t row = at; row < children.size(); ++row)
            children[row]->row = static_cast<int>(row);
        endInsertRows();
        at += added.size();
        next = end;
    }
}

void FileSystemBrowser::browserClick() {
    m_followStartColumn = false;
    if (!m_clickTarget)
        return;
    const QString clicked = path();
    const QModelIndex current = m_selectionModel->currentIndex();
    const QModelIndexList cells = selectedCells();
    const Item* chosen = m_selectionModel->isSelected(current) ? itemFor(current)
                         : !cells.isEmpty()                    ? itemFor(cells.last())
                                                               : itemFor(current.parent());
    if (chosen->isDirectory) {
        if (m_clickDirectoryAction)
            m_clickDirectoryAction(clicked);
    } else if (m_clickFileAction) {
        m_clickFileAction(clicked);
    }
}

void FileSystemBrowser::onCurrentChanged(const QModelIndex& current) {
    if (!current.isValid() || !itemFor(current)->isDirectory)
        return;
    // An opened folder is listed now, and listed again each time it is opened, so that it shows the disk as
    // it is.
    const bool wasQuiet = m_quiet;
    m_quiet = true;
    openFolder(current);
    m_quiet = wasQuiet;
    watchShownFolders();
}

bool FileSystemBrowser::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_browser && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        if (event->type() == QEvent::Show) {
            // What changed while nothing was watched is found by listing the shown folders again.
            // The shown folders are taken as they are, not as the watcher took them: a watch refused (the
            // user's inotify limits) must not keep the browser from showing the disk.
            for (const QString& folder : watchShownFolders())
                m_changedFolders.insert(folder);
            relistChangedFolders();
        } else {
            watchShownFolders();
        }
    }
    return QAbstractItemModel::eventFilter(watched, event);
}

QSet<QString> FileSystemBrowser::watchShownFolders() {
    QSet<QString> shown;
    const auto watch = [&](const Item* folder) {
        if (!folder->isDirectory || !folder->listed)
            return;
        // The watcher names folders by text; one whose path is not text is listed again when opened.
        const QByteArray raw = rawPathOf(folder);
        if (FileSystemBrowserNode::isTextPath(raw))
            shown.insert(QFile::decodeName(raw));
    };
    // Hidden, the view shows nothing to keep up to date.
    const QColumnView* view = m_browser.data();
    const bool visible = !view || view->isVisible();
    if (visible) {
        watch(m_root.get());
        for (const Item* item = itemFor(m_selectionModel->currentIndex()); item != m_root.get();
             item = item->parent)
            watch(item);
    }
    QSet<QString> added = shown;
    const QStringList watched = m_watcher.directories();
    QStringList gone;
    for (const QString& folder : watched) {
        if (!added.remove(folder))
            gone.append(folder);
    }
    if (!gone.isEmpty())
        m_watcher.removePaths(gone);
    if (!added.isEmpty()) {
        const QStringList refused = m_watcher.addPaths(QStringList(added.begin(), added.end()));
        if (!refused.isEmpty())
            Log::write(
                QStringLiteral(
                    "The local browser cannot watch %1 for changes; it lists them again when they are opened")
                    .arg(refused.join(QStringLiteral(", "))));
    }
    return shown;
}

void FileSystemBrowser::relistChangedFolders() {
    const QSet<QString> changed = std::exchange(m_changedFolders, {});
    const auto hasChanged = [&](const Item* item) {
        return changed.contains(QFile::decodeName(rawPathOf(item)));
    };
    // Outer folders first: a folder that went away goes with its parent's listing, and then needs nothing
    // more.
    std::vector<QPersistentModelIndex> folders;
    for (const Item* item = itemFor(m_selectionModel->currentIndex()); item != m_root.get();
         item = item->parent) {
        if (hasChanged(item))
            folders.emplace(folders.begin(), indexFor(item));
    }
    m_quiet = true;
    if (hasChanged(m_root.get()))
        relist(QModelIndex());
    for (const QPersistentModelIndex& folder : folders) {
        if (folder.isValid())
            relist(folder);
    }
    m_quiet = false;
    watchShownFolders();
}

const QString& FileSystemBrowser::rootFolder() const {
    return m_root->name;
}
