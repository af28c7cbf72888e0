#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <functional>

class PlaylistsTab;
class QTableView;

// The model of one of the playlists view's own tables. The view is the data source: rows, cells and edits
// are asked of it for the table this model belongs to.
class PlaylistsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Columns by identifier, with their captions.
    PlaylistsTableModel(PlaylistsTab* source, QStringList identifiers, QStringList captions, bool editable,
                        QObject* parent = nullptr);

    void setTable(QTableView* table) { m_table = table; }

    // Asks the view again. Rows that stay keep their selection; rows that went are reported as removed.
    void reloadData();
    // The view's list became another one: nothing of the old rows stays, the selection neither.
    void reset();
    // Takes these rows (ascending, no repeats) out of the view's list: `remove` takes the rows first..last
    // out, once for each run of neighbouring rows from the back, while the model reports that run's removal.
    void removeRows(const QList<int>& rows, const std::function<void(int first, int last)>& remove);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    PlaylistsTab* m_source;
    QTableView* m_table = nullptr;
    QStringList m_identifiers;
    QStringList m_captions;
    bool m_editable;
    // The rows the table was last told of.
    int m_rows = 0;
};
