#pragma once

#include <QString>

#include <memory>
#include <vector>

class NJBQueueItem;

// One row of the queue view: a user-visible task with its follow-up tasks, what the user is told about it and
// where it stands.
class QueueTabItem {
public:
    enum State { Queued = 0, Running = 1, Finished = 2, Error = 3, Cancelled = 4 };

    QueueTabItem(std::shared_ptr<NJBQueueItem> mainItem, std::vector<std::shared_ptr<NJBQueueItem>> subItems);

    const std::shared_ptr<NJBQueueItem>& mainItem() const { return m_mainItem; }
    const std::vector<std::shared_ptr<NJBQueueItem>>& subItems() const { return m_subItems; }
    int status() const { return m_status; }
    void setStatus(int state) { m_status = state; }
    const QString& description() const { return m_description; }
    void setDescription(const QString& text);
    const QString& resultString() const { return m_resultString; }
    void setResultString(const QString& text);

    // Cancels the task and every follow-up, in order, and marks the row cancelled. Called under the queue
    // lock.
    void cancel();

    // The localised text of a row state; "Unknown" (with a log line) for any other value.
    static QString statusStringForStatus(int state);

private:
    std::shared_ptr<NJBQueueItem> m_mainItem;
    std::vector<std::shared_ptr<NJBQueueItem>> m_subItems;
    QString m_description;
    QString m_resultString;
    int m_status = Queued;
};
