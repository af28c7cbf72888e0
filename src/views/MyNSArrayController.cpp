/*
 * Keeps two lists of shared items, the full content and the rows a table shows, and derives the
 * second from the first by the search text and a stable sort on the current column. New content or
 * columns reset the model, while added and removed items are reported as row changes. A new order
 * or search goes through a layout change that carries persistent indexes and the selection along
 * by item pointer. Sorting, inserting and the checks that skip needless sorting share one key
 * function and one comparison, so a change to either affects them together.
 */
#include "views/MyNSArrayController.h"

#include <QItemSelectionModel>
#include <QLineEdit>

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace {

// Answers below, at or above zero. Keys of different kinds are ordered by their place in the
// variant, so a number comes before a text; this keeps the order consistent when one column yields
// both. "Abba" and "ABBA" compare as equal, which leaves their order to the stable sort.
int compareKeys(const MyNSArrayController::SortKey& a, const MyNSArrayController::SortKey& b) {
    if (a.index() != b.index())
        return a.index() < b.index() ? -1 : 1;
    if (const auto* number = std::get_if<quint64>(&a)) {
        // The numbers are compared, not subtracted: 3 - 5 in unsigned arithmetic would wrap to a
        // huge positive value.
        const quint64 other = std::get<quint64>(b);
        return *number < other ? -1 : (*number > other ? 1 : 0);
    }
    return QString::compare(std::get<QString>(a), std::get<QString>(b), Qt::CaseInsensitive);
}

} // namespace

// The selection model is a child of this model, so it is deleted with it and needs no cleanup of
// its own.
MyNSArrayController::MyNSArrayController(QObject* parent)
    : QAbstractTableModel(parent), m_selectionModel(new QItemSelectionModel(this, this)) {}

MyNSArrayController::~MyNSArrayController() = default;

void MyNSArrayController::setColumns(std::vector<Column> columns) {
    beginResetModel();
    m_columns = std::move(columns);
    // The sort column is kept by position, not by identifier. If column 4 was sorted and only
    // three columns arrive, the table falls back to content order; currentSortKey relies on the
    // index being in range.
    if (m_sortColumn >= int(m_columns.size()))
        m_sortColumn = -1;
    m_arrangedObjects = arrangeObjects(m_content);
    endResetModel();
}

void MyNSArrayController::search(const QLineEdit* sender) {
    setSearchString(sender ? sender->text() : QString());
    rearrangeObjects();
}

// The reset makes the selection model drop its selection, unlike rearrangeObjects, which keeps it.
// Null entries stay in the content but get no row.
void MyNSArrayController::setContent(ItemList content) {
    beginResetModel();
    m_content = std::move(content);
    m_arrangedObjects = arrangeObjects(m_content);
    endResetModel();
}

void MyNSArrayController::removeAll() {
    setContent({});
}

ItemList MyNSArrayController::selectedObjects() const {
    // Selection ranges come in no particular order and may cover the same row through different
    // columns. Ranges 5-6, 2-2 and 5-5 give the rows 2, 5, 6 after sorting and removing repeats.
    std::vector<int> rows;
    for (const QItemSelectionRange& range : m_selectionModel->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    ItemList selected;
    selected.reserve(rows.size());
    for (int row : rows) {
        if (row >= 0 && row < int(m_arrangedObjects.size()))
            selected.push_back(m_arrangedObjects[std::size_t(row)]);
    }
    return selected;
}

void MyNSArrayController::addSelectedObjects(const ItemList& items) {
    // Without a column there is no valid index to build a range from, so nothing can be selected.
    if (items.empty() || m_arrangedObjects.empty() || m_columns.empty())
        return;
    std::unordered_set<const MyItem*> wanted;
    for (const auto& item : items)
        wanted.insert(item.get());
    // Neighbouring wanted rows are joined into one range, which keeps the selection small: rows 2,
    // 3, 4 and 7 become the ranges 2-4 and 7-7. Only column 0 is named, as the Rows flag widens
    // each range to full rows.
    QItemSelection selection;
    const int last = int(m_arrangedObjects.size());
    for (int row = 0; row < last; ++row) {
        if (!wanted.count(m_arrangedObjects[std::size_t(row)].get()))
            continue;
        int end = row;
        while (end + 1 < last && wanted.count(m_arrangedObjects[std::size_t(end + 1)].get()))
            ++end;
        selection.select(index(row, 0), index(end, 0));
        row = end;
    }
    if (!selection.isEmpty())
        m_selectionModel->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

bool MyNSArrayController::passesSearch(const MyItem& item) const {
    // An empty search keeps everything without asking the items.
    return m_searchString.isEmpty() || item.matchesString(m_searchString);
}

// An empty function means content order, and callers test for it before use. That is the answer
// without a sort column, and also for a column with neither a sort key nor a display function.
std::function<MyNSArrayController::SortKey(const MyItem&)> MyNSArrayController::currentSortKey() const {
    if (m_sortColumn < 0)
        return {};
    const Column& column = m_columns[std::size_t(m_sortColumn)];
    if (column.sortKey)
        return column.sortKey;
    if (!column.display)
        return {};
    // The display function is captured by copy, so the key does not depend on the column it came
    // from.
    return [display = column.display](const MyItem& item) -> SortKey {
        const QVariant value = display(item);
        // Integers are compared as numbers, so 9 comes before 10. Other types go by their text,
        // where "10" comes before "9"; a column of such values needs its own sortKey to sort by
        // size.
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return value.toULongLong();
        default:
            return value.toString();
        }
    };
}

// The list must hold no null items, since each one is dereferenced for its key; filteredObjects
// sees to that.
void MyNSArrayController::sortArranged(ItemList& list) const {
    const auto key = currentSortKey();
    if (!key || list.size() < 2)
        return;
    // Each key is computed once, not once per comparison.
    std::vector<SortKey> keys;
    keys.reserve(list.size());
    for (const auto& item : list)
        keys.push_back(key(*item));
    // Row numbers are sorted instead of the items, so that the keys can stay where they are. Keys
    // C, A, B turn the order 0, 1, 2 into 1, 2, 0.
    std::vector<quint32> order(list.size());
    std::iota(order.begin(), order.end(), 0u);
    if (m_sortOrder == Qt::AscendingOrder) {
        std::stable_sort(order.begin(), order.end(),
                         [&keys](quint32 a, quint32 b) { return compareKeys(keys[a], keys[b]) < 0; });
    } else {
        // Descending order turns the comparison round instead of reversing an ascending result, so
        // equal keys keep their content order in both directions.
        std::stable_sort(order.begin(), order.end(),
                         [&keys](quint32 a, quint32 b) { return compareKeys(keys[a], keys[b]) > 0; });
    }
    ItemList sorted;
    sorted.reserve(list.size());
    // Each position occurs once in the order, so moving the items out of the old list takes none
    // of them twice.
    for (quint32 i : order)
        sorted.push_back(std::move(list[i]));
    list = std::move(sorted);
}

// Drops null entries, which lets the sorting and order checks dereference freely, and keeps the
// content order that the stable sort falls back on for equal keys.
ItemList MyNSArrayController::filteredObjects(const ItemList& objects) const {
    ItemList filtered;
    filtered.reserve(objects.size());
    const bool narrowed = !m_searchString.isEmpty();
    for (const auto& item : objects) {
        if (item && (!narrowed || item->matchesString(m_searchString)))
            filtered.push_back(item);
    }
    return filtered;
}

ItemList MyNSArrayController::arrangeObjects(const ItemList& objects) const {
    ItemList arranged = filteredObjects(objects);
    sortArranged(arranged);
    return arranged;
}

// Finds out in a pass over the keys and a pass over the positions, without sorting. Any doubt
// answers false, which costs the caller a sort but never leaves a wrong order on screen.
bool MyNSArrayController::isArrangementOf(const ItemList& filtered) const {
    if (filtered.size() != m_arrangedObjects.size())
        return false;
    const auto key = currentSortKey();
    if (!key)
        return filtered == m_arrangedObjects;
    // The factor turns the comparison round for descending order, so that a positive result means
    // a wrong pair either way.
    const int direction = m_sortOrder == Qt::AscendingOrder ? 1 : -1;
    std::vector<bool> tiedWithPrevious(m_arrangedObjects.size(), false);
    bool ties = false;
    SortKey previous;
    for (std::size_t i = 0; i < m_arrangedObjects.size(); ++i) {
        SortKey current = key(*m_arrangedObjects[i]);
        if (i > 0) {
            const int c = direction * compareKeys(previous, current);
            if (c > 0)
                return false;
            // For the keys A, B, B, C only the third row is marked, as it ties with the row above
            // it.
            tiedWithPrevious[i] = c == 0;
            ties = ties || c == 0;
        }
        previous = std::move(current);
    }
    // Sorted; it is the stable sort of the filtered list if it holds the same items and equal keys keep their
    // order in it.
    std::unordered_map<const MyItem*, std::size_t> positions;
    positions.reserve(filtered.size());
    for (std::size_t i = 0; i < filtered.size(); ++i) {
        // An item that is in the list twice has no single position to compare with, so the
        // question is left to a real sort.
        if (!positions.emplace(filtered[i].get(), i).second)
            return false;
    }
    std::vector<bool> seen(filtered.size(), false);
    std::size_t previousPosition = 0;
    for (std::size_t i = 0; i < m_arrangedObjects.size(); ++i) {
        const auto found = positions.find(m_arrangedObjects[i].get());
        // The lists are equally long and the filtered one has no repeats, so an item met twice
        // here means that another is absent.
        if (found == positions.end() || seen[found->second])
            return false;
        seen[found->second] = true;
        // Tied rows whose items stand at positions 4 and then 2 of the filtered list are in the
        // wrong order; the stable sort would put position 2 first.
        if (ties && tiedWithPrevious[i] && found->second < previousPosition)
            return false;
        previousPosition = found->second;
    }
    return true;
}

// Takes the two steps of arrangeObjects separately, so that the order check fits between them and
// an unchanged table causes no signals.
void MyNSArrayController::rearrangeObjects() {
    ItemList arranged = filteredObjects(m_content);
    // Installing a list and then arranging it again should not sort it twice.
    if (isArrangementOf(arranged))
        return;
    sortArranged(arranged);
    installArrangement(std::move(arranged));
}

void MyNSArrayController::installArrangement(ItemList arranged) {
    if (arranged == m_arrangedObjects)
        return;
    const bool hadSelection = m_selectionModel->hasSelection();
    // Has to be read before the list changes, since selectedObjects translates selected rows into
    // items through the current arrangement.
    const ItemList selected = hadSelection ? selectedObjects() : ItemList{};

    // This comes before the persistent indexes are read, because views and the selection model may
    // create more of them in answer to the signal.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    if (!from.isEmpty()) {
        std::unordered_map<const MyItem*, int> newRows;
        newRows.reserve(arranged.size());
        for (std::size_t row = 0; row < arranged.size(); ++row)
            newRows.emplace(arranged[row].get(), int(row));
        QModelIndexList to;
        to.reserve(from.size());
        // Each old index leads through its row to the item and from there to the new row, keeping
        // its column: (5, 3) becomes (2, 3) if the item moved from row 5 to row 2. Items without a
        // new row get an invalid index.
        for (const QModelIndex& old : from) {
            const auto found = old.row() < int(m_arrangedObjects.size())
                                   ? newRows.find(m_arrangedObjects[std::size_t(old.row())].get())
                                   : newRows.end();
            to.push_back(found == newRows.end() ? QModelIndex() : createIndex(found->second, old.column()));
        }
        changePersistentIndexList(from, to);
    }
    // Replaced only now, as the mapping above still needed the old rows.
    m_arrangedObjects = std::move(arranged);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);

    if (!hadSelection)
        return;
    // The selection model's own restoring drops a whole-table selection of a large table, so the items are
    // selected again by identity.
    std::unordered_set<const MyItem*> wanted;
    for (const auto& item : selected)
        wanted.insert(item.get());
    QItemSelection selection;
    // Counts the rows selected again. If five items were selected and the search let three of them
    // through, the count falls short and the change is announced below.
    std::size_t kept = 0;
    const int last = int(m_arrangedObjects.size());
    for (int row = 0; row < last; ++row) {
        if (!wanted.count(m_arrangedObjects[std::size_t(row)].get()))
            continue;
        int end = row;
        while (end + 1 < last && wanted.count(m_arrangedObjects[std::size_t(end + 1)].get()))
            ++end;
        kept += std::size_t(end - row + 1);
        selection.select(index(row, 0), index(end, 0));
        row = end;
    }
    // Clears first, so that whatever the selection model restored during the layout change does
    // not mix with this selection.
    m_selectionModel->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Rows that left the arranged list left the selection without a report of their own.
    if (kept < selected.size())
        Q_EMIT m_selectionModel->selectionChanged({}, {});
}

// A binary search, which requires the arranged list to be in the current order already. A new B
// among A, B, B, C gets row 3, behind the equal keys; in content order the row is the end of the
// list.
int MyNSArrayController::insertionRow(const MyItem& item) const {
    const auto key = currentSortKey();
    if (!key)
        return int(m_arrangedObjects.size());
    const SortKey itemKey = key(item);
    const bool ascending = m_sortOrder == Qt::AscendingOrder;
    // After every equal key: the item is the last of the content, and the sort is stable.
    const auto at = std::upper_bound(m_arrangedObjects.begin(), m_arrangedObjects.end(), itemKey,
                                     [&](const SortKey& wanted, const std::shared_ptr<MyItem>& other) {
                                         const int c = compareKeys(wanted, key(*other));
                                         return ascending ? c < 0 : c > 0;
                                     });
    return int(at - m_arrangedObjects.begin());
}

// Finds the first row that holds the item, in linear time; -1 means it has no row, for instance
// because the search hides it.
int MyNSArrayController::arrangedRow(const MyItem* item) const {
    for (std::size_t row = 0; row < m_arrangedObjects.size(); ++row) {
        if (m_arrangedObjects[row].get() == item)
            return int(row);
    }
    return -1;
}

void MyNSArrayController::addObject(const std::shared_ptr<MyItem>& item) {
    if (!item)
        return;
    // The content takes the item even if the search hides it, so that it shows up once a later
    // search lets it through.
    m_content.push_back(item);
    if (!passesSearch(*item))
        return;
    const int row = insertionRow(*item);
    // The announcement has to surround the change to the arranged list, so that views and
    // persistent indexes shift their rows in step with it.
    beginInsertRows({}, row, row);
    m_arrangedObjects.insert(m_arrangedObjects.begin() + row, item);
    endInsertRows();
}

void MyNSArrayController::addObjects(const ItemList& items) {
    if (currentSortKey()) {
        for (const std::shared_ptr<MyItem>& item : items)
            addObject(item);
        return;
    }
    ItemList shown;
    shown.reserve(items.size());
    for (const std::shared_ptr<MyItem>& item : items) {
        if (!item)
            continue;
        m_content.push_back(item);
        if (passesSearch(*item))
            shown.push_back(item);
    }
    if (shown.empty())
        return;
    const int first = int(m_arrangedObjects.size());
    // The last row is inclusive: three new items below ten rows are announced as 10 to 12. An
    // empty batch would put the last row before the first, hence the return above.
    beginInsertRows({}, first, first + int(shown.size()) - 1);
    m_arrangedObjects.insert(m_arrangedObjects.end(), shown.begin(), shown.end());
    endInsertRows();
}

void MyNSArrayController::removeObject(const std::shared_ptr<MyItem>& item) {
    const auto at = std::find(m_content.begin(), m_content.end(), item);
    if (at == m_content.end())
        return;
    m_content.erase(at);
    // An item hidden by the search leaves the content without any signal, as no row goes with it.
    const int row = arrangedRow(item.get());
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_arrangedObjects.erase(m_arrangedObjects.begin() + row);
    endRemoveRows();
}

void MyNSArrayController::replaceObject(const std::shared_ptr<MyItem>& old,
                                        const std::shared_ptr<MyItem>& replacement) {
    const auto at = std::find(m_content.begin(), m_content.end(), old);
    // One path serves two cases: an old item that is not in the content makes removeObject do
    // nothing and the replacement is appended, while a null replacement makes addObject do nothing
    // and only the removal remains.
    if (at == m_content.end() || !replacement) {
        removeObject(old);
        addObject(replacement);
        return;
    }
    // The replacement takes the old item's place in the content, so that among equal keys, and in the
    // list's own order, it stands where the old one stood.
    *at = replacement;
    const int row = arrangedRow(old.get());
    const bool passes = passesSearch(*replacement);
    if (row >= 0) {
        // The replacement goes into the old row before any rearranging, because installArrangement
        // reads the selected items from these rows; with the old item still there, the selection
        // would be lost.
        m_arrangedObjects[std::size_t(row)] = replacement;
        if (!m_columns.empty())
            Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
        // A run of re-tags must not arrange the whole table once per track when the rows stay put.
        if (passes && standsInOrder(row, std::size_t(at - m_content.begin())))
            return;
    } else if (!passes) {
        // Hidden before and hidden now, so no row changes.
        return;
    }
    // The row moves where its new keys or the search put it; the selection follows the item.
    rearrangeObjects();
}

// Looks only at the rows directly above and below, which is enough as long as the other rows are
// in order among themselves.
bool MyNSArrayController::standsInOrder(int row, std::size_t contentIndex) const {
    const auto key = currentSortKey();
    if (!key)
        return true;
    const SortKey own = key(*m_arrangedObjects[std::size_t(row)]);
    const int direction = m_sortOrder == Qt::AscendingOrder ? 1 : -1;
    // A linear search through the content, run only when a neighbour has an equal key.
    const auto contentPosition = [this](const MyItem* item) {
        return std::size_t(std::find_if(m_content.begin(), m_content.end(),
                                        [item](const auto& entry) { return entry.get() == item; }) -
                           m_content.begin());
    };
    // Against each neighbour: on the right side of it, and among equal keys in the list's own order.
    for (const int other : {row - 1, row + 1}) {
        if (other < 0 || other >= int(m_arrangedObjects.size()))
            continue;
        const MyItem* neighbour = m_arrangedObjects[std::size_t(other)].get();
        const int c = direction * compareKeys(key(*neighbour), own);
        const bool before = other < row;
        // A positive result means the neighbour belongs after this row, which is wrong for the one
        // above; a negative one is wrong for the one below.
        if (before ? c > 0 : c < 0)
            return false;
        // Among equal keys the content decides: with this item at content position 7, a tied
        // neighbour above it at position 9 means the row must move.
        if (c == 0 && (contentPosition(neighbour) < contentIndex) != before)
            return false;
    }
    return true;
}

void MyNSArrayController::sort(int column, Qt::SortOrder order) {
    // A column out of range, such as the -1 of a cleared sort indicator, becomes -1; the direction
    // is stored but has no effect in content order.
    m_sortColumn = column >= 0 && column < int(m_columns.size()) ? column : -1;
    m_sortOrder = order;
    rearrangeObjects();
}

int MyNSArrayController::rowCount(const QModelIndex& parent) const {
    // The model is a flat table, so a valid parent, meaning a cell, has no children.
    return parent.isValid() ? 0 : int(m_arrangedObjects.size());
}

int MyNSArrayController::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant MyNSArrayController::data(const QModelIndex& index, int role) const {
    // The index check also guarantees that the row and column below are within their lists.
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const Column& column = m_columns[std::size_t(index.column())];
    const auto& item = m_arrangedObjects[std::size_t(index.row())];
    return column.display && item ? column.display(*item) : QVariant();
}

QVariant MyNSArrayController::headerData(int section, Qt::Orientation orientation, int role) const {
    // Row headers and sections out of range are left to the base class, so the caption lookup
    // below stays within the columns.
    if (orientation != Qt::Horizontal || section < 0 || section >= int(m_columns.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_columns[std::size_t(section)].caption;
    // The first click on a header sorts up, the second down, the third goes back to the list's own order.
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags MyNSArrayController::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.isValid())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}
