/*
 * Shows a folder tree in columns through an item model that keeps its own tree of nodes, filled
 * one folder at a time. Making a folder current or giving it a column fetches its entries once;
 * later reloads compare the listed folders with their present contents and announce only the
 * differences, so indexes of surviving rows stay usable. What is chosen lives in the selection
 * model alone, and the path, name and item queries are worked out from its current index by
 * climbing parents. Tree changes made through setTree and reloadColumns raise m_quiet, which holds
 * back singleClick.
 */
#include "MyNSBrowser.h"

#include "model/Directory.h"
#include "views/FileSystemBrowserCell.h"
#include "views/RemovedRows.h"

#include <QAbstractItemModel>
#include <QFileIconProvider>
#include <QItemSelectionModel>
#include <QListView>
#include <QScrollBar>

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// One row of the model, or the root above column 0. Model indexes carry a node's address, so nodes
// are held by unique_ptr: when siblings are inserted or erased the vector moves pointers, while
// the nodes stay put.
struct Node {
    std::shared_ptr<MyItem> item;
    QString name;
    Node* parent = nullptr;
    // Place within the parent's children, kept so that parent() needs no search. It has to be
    // renumbered after each insertion or removal.
    int row = 0;
    bool isFolder = false;
    // Tells an opened folder that is empty from one not read yet; both have no children.
    bool listed = false;
    std::vector<std::unique_ptr<Node>> children;
};

} // namespace

// The rows of each opened folder are a copy of its entries taken under the tree's lock, so the view never
// reads a folder while the worker changes it.
class MyNSBrowser::Model : public QAbstractItemModel {
public:
    // The root stands for the invalid index. makeNode never builds it, so its folder mark is set
    // here.
    explicit Model(QObject* parent) : QAbstractItemModel(parent) { m_root.isFolder = true; }

    void setTree(std::shared_ptr<Directory> root, TreeReader reader) {
        // A model reset would drop the selection and the open columns, so the same root is only
        // compared again. The new reader is stored first because the reload already reads through
        // it.
        if (root && root == m_tree) {
            m_reader = std::move(reader);
            reloadAll();
            return;
        }
        beginResetModel();
        m_tree = std::move(root);
        m_reader = std::move(reader);
        // entriesOf finds the folder through the node's item, so this comes before the root is
        // filled.
        m_root.item = m_tree;
        m_root.children.clear();
        // The root column is filled within the reset: views answer a reset by asking for rows at once.
        m_root.listed = m_tree != nullptr;
        for (const auto& entry : entriesOf(&m_root))
            m_root.children.push_back(makeNode(entry, &m_root, int(m_root.children.size())));
        endResetModel();
    }
    const std::shared_ptr<Directory>& tree() const { return m_tree; }

    // Goes from the root down through listed folders with a stack of its own. A folder's children
    // are pushed only after its relist, so a node that relist has just destroyed is never on the
    // stack. Unlisted folders are passed over and read when they are opened.
    void reloadAll() {
        std::vector<Node*> pending{&m_root};
        while (!pending.empty()) {
            Node* node = pending.back();
            pending.pop_back();
            relist(node);
            for (const auto& child : node->children) {
                if (child->listed)
                    pending.push_back(child.get());
            }
        }
    }

    Node* nodeFor(const QModelIndex& index) const {
        return index.isValid() ? static_cast<Node*>(index.internalPointer()) : const_cast<Node*>(&m_root);
    }
    // The inverse of nodeFor: the root gives the invalid index, which is how top-level rows come
    // to have no parent.
    QModelIndex indexFor(const Node* node) const {
        if (!node || node == &m_root)
            return {};
        return createIndex(node->row, 0, const_cast<Node*>(node));
    }
    const Node* root() const { return &m_root; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override {
        if (column != 0 || row < 0 || parent.column() > 0)
            return {};
        const Node* folder = nodeFor(parent);
        if (std::size_t(row) >= folder->children.size())
            return {};
        return createIndex(row, 0, folder->children[std::size_t(row)].get());
    }
    QModelIndex parent(const QModelIndex& child) const override {
        return child.isValid() ? indexFor(nodeFor(child)->parent) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.column() > 0 ? 0 : int(nodeFor(parent)->children.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.column() > 0 ? 0 : 1;
    }
    // Answers from the kind of item and not from the row count, which is 0 for a folder until it
    // is fetched. Otherwise the view would take an unread folder for an empty one.
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override {
        return parent.column() <= 0 && nodeFor(parent)->isFolder;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        const Node* node = nodeFor(index);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return node->name;
        case Qt::DecorationRole:
            return node->isFolder ? m_folderIcon : m_fileIcon;
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (!nodeFor(index)->isFolder)
            flags |= Qt::ItemNeverHasChildren;
        return flags;
    }
    // True until the first fetch of a folder, even if that fetch finds nothing. Later changes come
    // in through reloadAll. The root is marked listed by setTree and needs no fetch.
    bool canFetchMore(const QModelIndex& parent) const override {
        if (parent.column() > 0 || !m_tree)
            return false;
        const Node* node = nodeFor(parent);
        return node->isFolder && !node->listed;
    }
    void fetchMore(const QModelIndex& parent) override {
        if (!canFetchMore(parent))
            return;
        Node* node = nodeFor(parent);
        // Set before the call, since relist leaves unlisted folders alone.
        node->listed = true;
        relist(node);
    }

private:
    // Name and kind are taken once, so data() and flags() answer from the node without going back
    // to the item.
    static std::unique_ptr<Node> makeNode(const std::shared_ptr<MyItem>& item, Node* parent, int row) {
        auto made = std::make_unique<Node>();
        made->item = item;
        made->name = item->description();
        made->isFolder = Directory::asFolder(item) != nullptr;
        made->parent = parent;
        made->row = row;
        return made;
    }

    // The reader must run the callback before it returns, because the result is handed back right
    // after. Without a reader the folder is read directly.
    ItemList entriesOf(const Node* node) const {
        std::shared_ptr<Directory> folder = Directory::asFolder(node->item);
        if (!folder)
            return {};
        ItemList entries;
        if (m_reader)
            m_reader([&] { entries = folder->contents(); });
        else
            entries = folder->contents();
        return entries;
    }

    // Rows whose item left the folder are removed, new items inserted where the folder has them; the
    // folder's order of the items that stay does not change, since entries are only inserted and removed.
    void relist(Node* node) {
        if (!node->isFolder || !node->listed || !m_tree)
            return;
        const QModelIndex parent = indexFor(node);
        const ItemList entries = entriesOf(node);
        // Entries are matched by object and not by name, so two entries with the same name remain
        // separate rows.
        std::unordered_map<const MyItem*, std::size_t> position;
        position.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i)
            position.emplace(entries[i].get(), i);
        auto& children = node->children;
        const auto gone = [&](int row) { return !position.contains(children[std::size_t(row)]->item.get()); };
        // Both ends of a run are inclusive while erase excludes its end, hence the + 1: a run from
        // 2 to 4 erases rows 2, 3 and 4.
        forEachRunOfRemovedRows(int(children.size()), gone, [&](int first, int last) {
            beginRemoveRows(parent, first, last);
            children.erase(children.begin() + first, children.begin() + last + 1);
            // Renumbered before endRemoveRows, because views may ask for parents as soon as the
            // removal is announced, and parent() relies on these numbers.
            for (std::size_t row = std::size_t(first); row < children.size(); ++row)
                children[row]->row = int(row);
            endRemoveRows();
        });
        // Walks the remaining rows and the entries side by side. With rows A, D and entries A, B,
        // C, D, A matches and both counters become 1; the run then ends at 3 where D matches, so B
        // and C go in as rows 1 to 2, and both counters stand at 3 for D.
        std::size_t at = 0;
        for (std::size_t next = 0; next < entries.size();) {
            if (at < children.size() && children[at]->item == entries[next]) {
                ++at;
                ++next;
                continue;
            }
            std::size_t end = next;
            // Neighbouring new entries are gathered into one announced insertion. Once no rows are
            // left to match, the run reaches to the end of the entries.
            while (end < entries.size() && !(at < children.size() && children[at]->item == entries[end]))
                ++end;
            beginInsertRows(parent, int(at), int(at + (end - next) - 1));
            // Row 0 is only a filler here; the loop below numbers the new nodes together with
            // those pushed down.
            for (std::size_t i = next; i < end; ++i)
                children.insert(children.begin() + std::ptrdiff_t(at + (i - next)),
                                makeNode(entries[i], node, 0));
            for (std::size_t row = at; row < children.size(); ++row)
                children[row]->row = int(row);
            endInsertRows();
            at += end - next;
            next = end;
        }
    }

    std::shared_ptr<Directory> m_tree;
    TreeReader m_reader;
    Node m_root;
    QIcon m_folderIcon = QFileIconProvider().icon(QAbstractFileIconProvider::Folder);
    QIcon m_fileIcon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
};

namespace {

// Used twice: as the fixed width of the preview column and as the room NameColumn leaves for it.
constexpr int previewColumnWidth = 24;

// A column whose width hint is that of its widest name, from a narrow column up to what leaves a narrow
// column and the column beside it in sight.
class NameColumn : public QListView {
public:
    static constexpr int narrowest = 140;

    NameColumn(QWidget* viewport) : QListView(viewport), m_viewport(viewport) {}
    // The viewport is measured at each call, so the upper bound follows the browser's present
    // width.
    QSize sizeHint() const override {
        const QSize hint = QListView::sizeHint();
        const int names =
            sizeHintForColumn(0) + 2 * frameWidth() + verticalScrollBar()->sizeHint().width() + 8;
        // The outer max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. A viewport of 600 allows up to 436; one of 250 would give 86, which is raised
        // to 140.
        const int widest = std::max(narrowest, m_viewport->width() - narrowest - previewColumnWidth);
        return {std::clamp(names, narrowest, widest), hint.height()};
    }

private:
    QWidget* m_viewport;
};

} // namespace

// initializeColumn gives the column the browser's model and has to come before setRootIndex, which
// accepts only an index of the view's own model. The fetch fills a folder that is opened for the
// first time.
QAbstractItemView* MyNSBrowser::makeColumn(const QModelIndex& rootIndex) {
    // As QColumnView's own, with a column of the names' width.
    auto* column = new NameColumn(viewport());
    initializeColumn(column);
    column->setRootIndex(rootIndex);
    if (model()->canFetchMore(rootIndex))
        model()->fetchMore(rootIndex);
    return column;
}

MyNSBrowser::MyNSBrowser(QWidget* parent) : ColumnBrowserView(parent), m_model(new Model(this)) {
    // Drawn as the local browser's cells are; the view hands its delegate to every column it makes.
    setItemDelegate(new FileSystemBrowserCell(this));
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setModel(m_model);
    // A chosen file opens no column, and the drawer shows what there is to say of it: the column beside it
    // is kept narrow, so that the folder's own column and its parent's stay in sight.
    auto* preview = new QWidget;
    setPreviewWidget(preview);
    // Qt puts the widget inside a preview column it offers no accessor for, so the column is found
    // by climbing to the nearest item view. The loop must stop there: the browser is an item view
    // too, further up, and would get the fixed width as well.
    for (QWidget* up = preview->parentWidget(); up; up = up->parentWidget())
        if (auto* column = qobject_cast<QAbstractItemView*>(up)) {
            column->setFixedWidth(previewColumnWidth);
            break;
        }
    // Connected after setModel, which creates the selection model used here. Fetching on a change
    // of current cell lists a folder even before a column is made for it.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid() && m_model->canFetchMore(current))
            m_model->fetchMore(current);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_quiet)
            Q_EMIT singleClick();
    });
}

MyNSBrowser::~MyNSBrowser() = default;

void MyNSBrowser::setTree(std::shared_ptr<Directory> root, TreeReader reader) {
    // Removing a selected row changes the selection, which would otherwise be reported as a click.
    m_quiet = true;
    m_model->setTree(std::move(root), std::move(reader));
    m_quiet = false;
}

const std::shared_ptr<Directory>& MyNSBrowser::tree() const {
    return m_model->tree();
}

void MyNSBrowser::reloadColumns() {
    m_quiet = true;
    m_model->reloadAll();
    m_quiet = false;
}

// The text before the first "/" is dropped, so the path has to begin with one: "Music/Live" would
// give only Live. A closing "/" leaves an empty last name.
QStringList MyNSBrowser::pathComponents(const QString& path) {
    if (path.isEmpty())
        return {};
    QStringList components = path.split(u'/');
    components.removeFirst();
    return components;
}

// Climbs from the current cell to column 0, putting each name in front of those already found.
QStringList MyNSBrowser::pathComponents() const {
    QStringList names;
    for (QModelIndex index = selectionModel()->currentIndex(); index.isValid(); index = index.parent())
        names.prepend(m_model->nodeFor(index)->name);
    return names;
}

QString MyNSBrowser::path() const {
    if (!hasCurrentCell())
        return QString();
    return u"/"_s + pathComponents().join(u'/');
}

// Column 2 gives the names from columns 0 and 1, which lead to the folder listed in column 2. A
// negative column is raised to 0, since mid() takes a length of -1 as everything to the end.
QStringList MyNSBrowser::pathComponentsToColumn(int column) const {
    return pathComponents().mid(0, std::max(column, 0));
}

QStringList MyNSBrowser::containingPathComponents() const {
    QStringList names = pathComponents();
    // A leaf is a valid current cell, so there is at least one name to remove.
    if (currentCellIsLeaf())
        names.removeLast();
    return names;
}

// A current file "a" in Music gives "/Music/". A file in the root leaves no names, and that case
// is handled apart because joining would give "//".
QString MyNSBrowser::containingPath() const {
    if (!hasCurrentCell())
        return u"/"_s;
    const QStringList names = containingPathComponents();
    return names.isEmpty() ? u"/"_s : u"/"_s + names.join(u'/') + u'/';
}

bool MyNSBrowser::hasCurrentCell() const {
    return selectionModel()->currentIndex().isValid();
}

bool MyNSBrowser::currentCellIsLeaf() const {
    const QModelIndex current = selectionModel()->currentIndex();
    return current.isValid() && !m_model->nodeFor(current)->isFolder;
}

// Counts the steps up to the invalid index: a top-level cell gives 0, one inside it 1.
int MyNSBrowser::selectedColumn() const {
    int column = -1;
    for (QModelIndex index = selectionModel()->currentIndex(); index.isValid(); index = index.parent())
        ++column;
    return column;
}

// Selected cells outside the current cell's column are left out. A cell can be current without
// being selected, so the current one stands in when nothing else remains; the result is empty only
// without a current cell. The selection model promises no row order, hence the sort.
QModelIndexList MyNSBrowser::selectedCells() const {
    const QModelIndex current = selectionModel()->currentIndex();
    if (!current.isValid())
        return {};
    QModelIndexList cells;
    for (const QModelIndex& selected : selectionModel()->selectedIndexes()) {
        if (selected.parent() == current.parent())
            cells.append(selected);
    }
    if (cells.isEmpty())
        cells.append(current);
    std::sort(cells.begin(), cells.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    return cells;
}

QStringList MyNSBrowser::selectedCellTexts() const {
    QStringList texts;
    for (const QModelIndex& cell : selectedCells())
        texts.append(m_model->nodeFor(cell)->name);
    return texts;
}

// The returned pointers share ownership, so the items outlive a reload that removes their rows.
std::vector<std::shared_ptr<MyItem>> MyNSBrowser::selectedItems() const {
    std::vector<std::shared_ptr<MyItem>> items;
    for (const QModelIndex& cell : selectedCells())
        items.push_back(m_model->nodeFor(cell)->item);
    return items;
}

std::shared_ptr<MyItem> MyNSBrowser::currentItem() const {
    const QModelIndex current = selectionModel()->currentIndex();
    return current.isValid() ? m_model->nodeFor(current)->item : nullptr;
}

std::shared_ptr<Directory> MyNSBrowser::currentItemFolder() const {
    const QModelIndex current = selectionModel()->currentIndex();
    if (!current.isValid())
        return nullptr;
    // For a cell in column 0 the parent is the root node, whose item is the tree itself, so the
    // root folder is returned.
    const Node* parent = m_model->nodeFor(current)->parent;
    return parent ? Directory::asFolder(parent->item) : nullptr;
}

// Starts at the invalid index, the root, and goes down one name at a time, fetching each folder
// before searching it. The first of several equal names is taken. A file in the middle of the path
// has no rows, so the search below it fails. On failure the selection is untouched, but folders
// fetched on the way stay listed.
bool MyNSBrowser::selectPath(const QStringList& components) {
    if (components.isEmpty()) {
        // clear() drops the current index too; clearSelection() would leave it, and path() would
        // go on naming that cell.
        selectionModel()->clear();
        return true;
    }
    QModelIndex folder;
    QModelIndex found;
    for (const QString& name : components) {
        if (m_model->canFetchMore(folder))
            m_model->fetchMore(folder);
        found = QModelIndex();
        for (int row = 0; row < m_model->rowCount(folder); ++row) {
            const QModelIndex cell = m_model->index(row, 0, folder);
            if (m_model->nodeFor(cell)->name == name) {
                found = cell;
                break;
            }
        }
        if (!found.isValid())
            return false;
        folder = found;
    }
    selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect);
    return true;
}

// Without a current cell the root column is searched. The first row with the name is taken, and
// Select without a clear flag keeps the cells chosen before.
bool MyNSBrowser::addToSelection(const QString& name) {
    const QModelIndex current = selectionModel()->currentIndex();
    const QModelIndex column = current.isValid() ? current.parent() : QModelIndex();
    for (int row = 0; row < m_model->rowCount(column); ++row) {
        const QModelIndex cell = m_model->index(row, 0, column);
        if (m_model->nodeFor(cell)->name == name) {
            selectionModel()->setCurrentIndex(cell, QItemSelectionModel::Select);
            return true;
        }
    }
    return false;
}
