#pragma once

#include "tools/SyncPlan.h"

#include <QAbstractTableModel>

// The rows of a sync's preview: the songs to add first, then the player's tracks the folder does not hold,
// the files that cannot be sent and the songs the player holds already. Each of the player's tracks that the
// source does not hold says whether it goes or stays.
class SyncPreviewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { ActionColumn, SongColumn, DetailColumn, ColumnCount };
    enum class Kind { Add, Remove, CannotSend, AlreadyThere };

    explicit SyncPreviewModel(QObject* parent = nullptr);

    // The whole content is replaced.
    void setPlan(std::shared_ptr<const SyncPlan> plan);
    const std::shared_ptr<const SyncPlan>& plan() const { return m_plan; }
    // Whether the tracks not in the folder are removed; their rows say which.
    void setRemoveNotInFolder(bool remove);
    bool removeNotInFolder() const { return m_removeNotInFolder; }

    Kind kindAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // Where the row falls in its part of the plan.
    std::size_t offsetIn(int row, Kind kind) const;
    QString relative(const QString& path) const;
    QString keepText() const;

    std::shared_ptr<const SyncPlan> m_plan;
    bool m_removeNotInFolder = false;
};
