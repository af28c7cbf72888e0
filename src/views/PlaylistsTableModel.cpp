/*
 * Serves a table whose content lives in the view: cells, edits and the row count are asked of the
 * source, and only the count last reported is kept here. That count moves between the begin and
 * end calls of Qt's model reports, so it agrees with what attached views and proxies were told.
 * setTable() has to come before the first reload, because the table pointer tells the source which
 * table is meant.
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

// Just the counts are compared, so a difference is reported at the end of the table: from 5 rows
// to 7 inserts 5..6, from 7 to 5 removes 5..6. The dataChanged that follows covers rows whose
// content moved.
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

void PlaylistsTableModel::removeRows(const QList<int>& rows,
                                     const std::function<void(int first, int last)>& remove) {
    // From the back, so the rows still to remove keep their numbers. The list changes between the begin
    // and the end of each report: views and proxies read the rows that go before they go.
    for (qsizetype end = rows.size(); end > 0;) {
        // For rows 1, 2, 5 the first pass takes 5..5 and the second 1..2.
        const int last = rows[end - 1];
        qsizetype start = end - 1;
        while (start > 0 && rows[start - 1] == rows[start] - 1)
            --start;
        const int first = rows[start];
        end = start;
        // A run reaching outside the reported rows is skipped whole, since Qt must not be told of
        // rows it does not know.
        if (first < 0 || last >= m_rows)
            continue;
        beginRemoveRows({}, first, last);
        remove(first, last);
        m_rows -= last - first + 1;
        endRemoveRows();
    }
    // Picks up any difference left between the source's count and m_rows, and refreshes the
    // remaining cells.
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
    if (!m_editable || !m_source->playlistNamesEditable() || !index.isValid() || index.row() >= m_rows ||
        role != Qt::EditRole)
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
    Qt::ItemFlags flags = QAbstractTableModel::flags(index) | Qt::ItemIsDropEnabled;
    if (m_editable && m_source->playlistNamesEditable() && index.isValid())
        flags |= Qt::ItemIsEditable;
    return flags;
}
