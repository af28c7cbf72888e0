#pragma once

#include "engine/MainThreadEndpoint.h"
#include "engine/NJBQueueItem.h"
#include "model/NJBTransactionResult.h"
#include "platform/NotificationCenter.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class Queue;
class QThread;
class StatusView;

// Reports to the user for the engine and the device object: the status line, the task and total progress bars
// and the disk-use text. It counts the user-visible tasks, and it is the way from the worker into the main
// thread for single calls and notifications.
class StatusDisplayer {
public:
    // Must be created on the main thread.
    explicit StatusDisplayer(StatusView* view = nullptr);
    ~StatusDisplayer();
    StatusDisplayer(const StatusDisplayer&) = delete;
    StatusDisplayer& operator=(const StatusDisplayer&) = delete;

    void setView(StatusView* view);
    void setMainThreadQueue(std::shared_ptr<Queue> queue);
    void setMainThreadQueueLock(std::shared_ptr<std::mutex> lock);
    void setMainThreadProxy(std::shared_ptr<MainThreadEndpoint> proxy);

    // The text of a status code; code 6 answers the current idle text.
    QString statusStringForStatus(int code) const;
    static bool isIdleStatus(int code);
    void setStatus(int code);
    // Shows a text in the status line; everything that writes the status line goes through here.
    void showText(const QString& text);
    QString idleString() const;
    void setIdleString(const QString& text);

    // Announces the task that starts ("PelrinTaskStarting" carries it, so that its row is found by identity).
    void startTask(const std::shared_ptr<NJBQueueItem>& task = nullptr);
    void incrementTaskCount();
    void cancelTasks(unsigned n);
    void taskComplete(const std::shared_ptr<NJBTransactionResult>& result);
    void setIdle();
    // Called by the worker while it holds the queue lock and has found the queue empty: fixes the counts that
    // the following setIdle() takes away.
    void queueFoundEmpty();
    bool isIdle() const { return m_taskCount.load() == 0; }
    unsigned taskCount() const { return m_taskCount.load(); }
    unsigned tasksComplete() const { return m_tasksComplete.load(); }

    // A report that would leave what is shown as it is makes no trip to the main thread.
    void updateTaskProgress(double progress);
    void updateTotalProgress(double progress);
    void displayTaskProgress(double number);
    void displayTotalProgress(double number);
    void updateDiskSpace(quint64 total, quint64 free);
    quint64 totalDiskSpace() const { return m_totalDiskSpace.load(); }
    quint64 freeDiskSpace() const { return m_freeDiskSpace.load(); }

    void NJBConnected(const Notification& notification);
    void NJBDisconnected(const Notification& notification);

    // Runs the function on the main thread and returns once it has run: at once when called there, else
    // through the main-thread queue and the worker's proxy.
    void runInMainThread(std::function<void()> function);
    void postNotificationName(const QString& name, const ObjectRef& object);

    bool isMainThread() const;

private:
    void forgetShownProgress();
    void displayDiskSpaceText(const QString& text);
    std::shared_ptr<MainThreadEndpoint> proxy() const;

    StatusView* m_view;
    QThread* m_mainThread;
    mutable std::mutex m_mutex; // guards the proxy, the main-thread queue references and the texts
    std::shared_ptr<MainThreadEndpoint> m_mainThreadProxy;
    std::shared_ptr<Queue> m_mainThreadQueue;
    std::shared_ptr<std::mutex> m_mainThreadQueueLock;
    QString m_idleString;
    std::atomic<quint32> m_taskCount{0};
    std::atomic<quint32> m_tasksComplete{0};
    std::atomic<quint32> m_idleTaskCount{0};
    std::atomic<quint32> m_idleTasksComplete{0};
    std::atomic<bool> m_idleCountsTaken{false};
    // What the main thread last drew, so that a report that would draw the same again is not handed over.
    // Written where it is drawn; the steps are StatusView::progressStep values, unknownStep when forgotten.
    static constexpr int unknownStep = -1;
    std::atomic<int> m_shownTaskStep{unknownStep};
    std::atomic<int> m_shownTotalStep{unknownStep};
    QString m_shownStatusText;    // guarded by m_mutex
    QString m_shownDiskSpaceText; // guarded by m_mutex
    std::atomic<quint64> m_totalDiskSpace{0};
    std::atomic<quint64> m_freeDiskSpace{0};
};
