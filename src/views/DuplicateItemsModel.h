#pragma once

#include "model/Track.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>

// The rows of the duplicates table: the search result as it stands, a track in as many rows as it holds
// positions. The list is shared with the view that owns it; every change goes through here so the table hears
// of it.
class DuplicateItemsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DuplicateItemsModel(QObject* parent = nullptr);

    // The column identifiers, in the table's order.
    static const QStringList& columnIdentifiers();
    // The cell of a track in the column with that identifier; an unknown identifier is logged and gives an
    // empty cell.
    static QVariant cellValue(const Track& track, const QString& identifier);

    // Replaces the whole content; null shows an empty table.
    void setArray(std::shared_ptr<TrackList> list);
    const std::shared_ptr<TrackList>& array() const { return m_array; }
    std::shared_ptr<Track> trackAt(int row) const;
    // Removes every row holding the track itself.
    void removeTrack(const std::shared_ptr<Track>& track);
    // Puts replacement in the first row holding old; answers whether there was one.
    bool replaceTrack(const std::shared_ptr<Track>& old, std::shared_ptr<Track> replacement);
    // The cells may have changed under the same records.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::shared_ptr<TrackList> m_array;
};
