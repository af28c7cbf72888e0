#pragma once

#include "model/Track.h"
#include "tools/DuplicateTrackFinder.h"

#include <QAbstractTableModel>
#include <QItemSelection>
#include <QStringList>

#include <memory>
#include <vector>

// The rows of the duplicates table: one row for each track of the search's groups, a group's rows side by
// side and every other group shaded, so that where one group ends and the next begins shows without sorting.
// A group goes as soon as it holds a single track: one track alone is no duplicate.
class DuplicateItemsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DuplicateItemsModel(QObject* parent = nullptr);

    // The column identifiers, in the table's order.
    static const QStringList& columnIdentifiers();
    // The cell of a track in the column with that identifier; an unknown identifier is logged and gives an
    // empty cell.
    static QVariant cellValue(const Track& track, const QString& identifier);

    // Replaces the whole content; null shows an empty table. Groups of fewer than two tracks are left out.
    void setGroups(const std::shared_ptr<DuplicateGroups>& groups);
    std::shared_ptr<Track> trackAt(int row) const;
    // The row of the track itself, or -1.
    int rowOf(const std::shared_ptr<Track>& track) const;
    // The group of a row, counted from 0 in the table's order, or -1.
    int groupOf(int row) const;
    int groupCount() const { return m_groupCount; }
    // Whether any row's track has a date added: most players' listings give none.
    bool anyDateAdded() const;
    // Every row but the first of each group, one range a group.
    QItemSelection allButFirstOfEachGroup() const;
    // Removes the track's row, and its group's last one once the group holds one track.
    void removeTrack(const std::shared_ptr<Track>& track);
    // Puts replacement in the row of old; answers whether there was one.
    bool replaceTrack(const std::shared_ptr<Track>& old, std::shared_ptr<Track> replacement);
    // The cells may have changed under the same records.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        std::shared_ptr<Track> track;
        int group;
    };
    // Rows first to last of the group that holds row.
    std::pair<int, int> groupRows(int row) const;
    void removeRows(int first, int last);

    std::vector<Row> m_rows;
    int m_groupCount = 0;
};
