/*
 * Adapts the playlists view to Qt's table model interface. Cells and edits go to the view under a
 * column identifier, while the row count is cached in m_rows and changes between Qt's begin and
 * end calls. The view changes its list first, then calls reloadData, reset or rowsWereRemoved to
 * bring the count into line. The table pointer goes along with each question, so setTable has to
 * come first.
 */
#include "views/PlaylistsTableModel.h"

#include "views/PlaylistsTab.h"

#include <algorithm>

PlaylistsTableModel::PlaylistsTableModel(PlaylistsTab* source, QStringList identifiers, QStringList captions,
                                         bool editable, QObject* parent)
    : QAbstractTableModel(parent)
    , m_source(source)
    , m_identifiers(std::move(identifiers))
    , m_captions(std::move(captions))
    , m_editable(editable) {}

// The difference in count is reported at the end of the list: going from 5 rows to 3 removes rows
// 3 and 4. The rows left are then announced as changed, since other contents may have moved into
// them.
void PlaylistsTableModel::reloadData() {
    const int rows = std::max(0, m_source->numberOfRowsInTableView(m_table));
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    if (m_rows > 0)
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
}

void PlaylistsTableModel::reset() {
    beginResetModel();
    m_rows = std::max(0, m_source->numberOfRowsInTableView(m_table));
    endResetModel();
}

void PlaylistsTableModel::rowsWereRemoved(const QList<int>& rows) {
    // From the back, so the rows still to report keep their numbers.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        // Rows {1, 3} of 5 leave as 3, then 1, and the count ends at 3. A number outside the count
        // is skipped, as Qt must not be told of rows it does not know.
        if (*it < 0 || *it >= m_rows)
            continue;
        beginRemoveRows({}, *it, *it);
        --m_rows;
        endRemoveRows();
    }
    reloadData();
}

int PlaylistsTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int PlaylistsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_identifiers.size());
}

QVariant PlaylistsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return m_source->tableView(m_table, m_identifiers.value(index.column()), index.row());
}

bool PlaylistsTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!m_editable || !index.isValid() || index.row() >= m_rows || role != Qt::EditRole)
        return false;
    m_source->tableView(m_table, value, m_identifiers.value(index.column()), index.row());
    Q_EMIT dataChanged(index, index);
    return true;
}

QVariant PlaylistsTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return m_captions.value(section);
}

Qt::ItemFlags PlaylistsTableModel::flags(const QModelIndex& index) const {
    // An invalid index gets the drop flag too, which covers the area below the last row.
    Qt::ItemFlags flags = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
    if (m_editable && index.isValid())
        flags |= Qt::ItemIsEditable;
    return flags;
}
