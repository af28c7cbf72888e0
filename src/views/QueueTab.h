#pragma once

#include "engine/QueueTabItem.h"
#include "views/MyTab.h"

#include <QIcon>
#include <QVariant>

#include <limits>
#include <unordered_map>

class NJBTransactionResult;
class QPushButton;
class QTableView;
class QueueTableModel;
class StatusDisplayer;

// The queue view: one row for every user-visible task since the program started, in queue order, following
// the worker by the task notifications. Queued and running rows can be cancelled.
class QueueTab : public MyTab {
    Q_OBJECT
public:
    static constexpr const char* columnIdentifiers[] = {"Type", "Description", "Status", "Result"};

    explicit QueueTab(QWidget* parent = nullptr);
    ~QueueTab() override;

    QString label() const override;
    bool fillsDrawer() const override { return false; }
    void setStatusDisplayer(std::shared_ptr<StatusDisplayer> displayer) {
        m_statusDisplayer = std::move(displayer);
    }

    // Listens for the task notifications instead of starting disconnected.
    void awakeFromNib() override;
    // Reloads the table; the base rule does not apply to this view.
    void activate() override;

    void addItem(const std::shared_ptr<NJBQueueItem>& task,
                 const std::vector<std::shared_ptr<NJBQueueItem>>& subItems, const QString& description);
    // A row for a task that ran without one, as the user is to see how it ended: a step that runs unseen
    // while it succeeds is listed once it fails. Not counted among the tasks to do.
    void addFinishedItem(const std::shared_ptr<NJBQueueItem>& task, const QString& description,
                         const std::shared_ptr<NJBTransactionResult>& result);
    void taskStarting(const Notification& notification);
    void taskComplete(const Notification& notification);

    std::vector<std::shared_ptr<QueueTabItem>> selectedItemsToCancel() const;
    bool menuShouldCancelQueuedItem() const;
    void menuCancelQueuedItem();
    // Cancels the rows of those tasks that are still waiting, as the user's cancel does; rows that have run
    // or are running stay as they are.
    void cancelQueuedTasks(const std::vector<std::shared_ptr<NJBQueueItem>>& tasks);
    // Takes the finished and failed rows out of the list; waiting, running and cancelled rows stay.
    void clearFinished();
    QPushButton* clearFinishedButton() const { return m_clearFinishedButton; }
    // The cancel command and "Clear Finished" for the rows chosen, at that place of the table's viewport.
    void queueContextMenu(const QPoint& at);

    int numberOfRowsInTableView() const { return int(m_queueItems.size()); }
    // The cell by column identifier: texts, and for "Status" the text with the state image as decoration.
    QVariant tableView(const QString& column, int row, int role = Qt::DisplayRole) const;

    const std::vector<std::shared_ptr<QueueTabItem>>& queueItems() const { return m_queueItems; }
    int currentTaskIndex() const { return m_currentTaskIndex; }
    QTableView* queueTable() const { return m_queueTable; }
    QIcon imageForStatus(int state) const;

Q_SIGNALS:
    void selectionChanged();

private:
    void reloadData();
    // Gives the row the state and result text of how its task ended.
    void takeResult(QueueTabItem& row, std::shared_ptr<NJBTransactionResult> result) const;
    void reloadRow(int row);
    void reloadChangedRows();
    // Cancels the rows through the engine; answers how many of them the worker will skip.
    unsigned cancelRows(const std::vector<std::shared_ptr<QueueTabItem>>& rows);
    bool validRow(int index) const { return index >= 0 && index < int(m_queueItems.size()); }

    std::vector<std::shared_ptr<QueueTabItem>> m_queueItems;
    QTableView* m_queueTable;
    QPushButton* m_clearFinishedButton = nullptr;
    QueueTableModel* m_model;
    std::shared_ptr<StatusDisplayer> m_statusDisplayer;
    int m_currentTaskIndex = -1;
    std::unordered_map<const NJBQueueItem*, int> m_rowOfTask;
    bool m_scrollPending = false;
    // The rows changed since the table was last told, and whether it is to be told.
    int m_changedFirst = std::numeric_limits<int>::max();
    int m_changedLast = -1;
    bool m_rowsChangePending = false;
    QIcon m_imageQueued;
    QIcon m_imageRunning;
    QIcon m_imageSuccess;
    QIcon m_imageFailure;
    QIcon m_imageCancelled;
};
