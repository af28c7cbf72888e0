#pragma once

#include "engine/MainThreadEndpoint.h"
#include "engine/NJBQueueItem.h"
#include "model/NJBTransactionResult.h"
#include "platform/NotificationCenter.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class Queue;
class QThread;
class StatusView;

// Reports to the user for the engine and the device object: the status line, the task and total progress bars
// and the disk-use text. It counts the user-visible tasks, and it is the way from the worker into the main
// thread for single calls and notifications.
//
// A report from the worker does not wait for the window: it leaves its value for the main thread and wakes it
// once, and the main thread draws the latest values at its next turn, at most once a frame. What the worker
// hands over after a report (a notification, a main-thread operation) finds the report drawn, so a task's
// last figures are on screen when its completion is posted; the idle step waits until it is drawn. Neither a
// task's completion nor its start waits, unless the window has fallen a few starts behind.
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
    // A task the user does not see starts: its reports count from its own start, not from where the last
    // task left the bar.
    void startUnseenTask();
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

    // A report that would leave what is shown as it is wakes no one. On the main thread a report is drawn at
    // once, with whatever the worker left before it.
    void updateTaskProgress(double progress);
    void updateTotalProgress(double progress);
    // A progress callback's count: bytes while a named transfer runs (the task bar then says what moves, how
    // much of it, how fast and for how long yet), anything else a plain share.
    void updateTransferProgress(quint64 done, quint64 total);
    // Names the transfer that the byte counts belong to, from its start to endTransfer(); called on the
    // worker by the device object around a library's transfer call.
    void startTransfer(const QString& name);
    void endTransfer();
    void displayTaskProgress(double number);
    void displayTotalProgress(double number);
    void updateDiskSpace(quint64 total, quint64 free);
    // The player's disk usage could not be read: the text says so until the next reading.
    void markDiskSpaceUnknown();
    bool diskSpaceKnown() const { return m_diskSpaceKnown.load(); }
    quint64 totalDiskSpace() const { return m_totalDiskSpace.load(); }
    quint64 freeDiskSpace() const { return m_freeDiskSpace.load(); }

    void NJBConnected(const Notification& notification);
    void NJBDisconnected(const Notification& notification);

    // Runs the function on the main thread and returns once it has run: at once when called there, else
    // through the main-thread queue and the worker's proxy.
    void runInMainThread(std::function<void()> function);
    void postNotificationName(const QString& name, const ObjectRef& object);
    // The same without waiting: the notification is posted on the main thread before anything handed over
    // after it.
    void postNotificationNameLater(const QString& name, const ObjectRef& object);

    bool isMainThread() const;

    // Whether reports wait to be drawn.
    bool hasUndrawnReports() const;

    // The shortest time between two draws of reports from the worker.
    static constexpr std::chrono::milliseconds frameTime{16};

private:
    // What waits to be drawn: only the latest value of each.
    struct Reports {
        std::optional<QString> statusText;
        std::optional<double> taskProgress;
        std::optional<double> totalProgress;
        std::optional<QString> diskSpaceText;
        std::optional<std::pair<QString, QString>> taskText; // subject, figures
        std::optional<QString> totalText;
    };
    using Clock = std::chrono::steady_clock;
    void forgetShownProgress();
    // The task bar's report with its texts (no figures: the share in percent), and the total bar's that goes
    // with it; labelTotal false leaves the total bar's text as it is.
    void reportTask(double progress, const QString& subject, std::optional<QString> figures, bool labelTotal);
    // Called with m_mutex held: the total bar's text for the counts now and its share (percent).
    QString totalLabel(double totalPercent) const;
    // Called with m_mutex held, after a report was left in m_undrawn; unlocks it.
    void handOver(std::unique_lock<std::mutex>& lock);
    void drawPosted(quint64 generation);
    void drawUndrawn();
    void draw(const Reports& reports);
    // Called with m_mutex held as a task starts: its empty bar and the total's text, added to reports.
    Reports beginTaskFigures(Reports reports);
    std::shared_ptr<MainThreadEndpoint> proxy() const;

    StatusView* m_view;
    std::atomic<bool> m_drawEveryReport{false}; // what the view asks, for the worker to read
    QThread* m_mainThread;
    mutable std::mutex m_mutex; // guards the proxy, the main-thread queue references, the texts and reports
    std::shared_ptr<MainThreadEndpoint> m_mainThreadProxy;
    std::shared_ptr<Queue> m_mainThreadQueue;
    std::shared_ptr<std::mutex> m_mainThreadQueueLock;
    QString m_idleString;
    std::atomic<quint32> m_taskCount{0};
    std::atomic<quint32> m_tasksComplete{0};
    std::atomic<quint32> m_idleTaskCount{0};
    std::atomic<quint32> m_idleTasksComplete{0};
    std::atomic<bool> m_idleCountsTaken{false};
    // What the view shows once the undrawn reports are drawn, so that a report that changes nothing is not
    // handed over. Steps are StatusView::progressStep values, unknownStep when forgotten. Guarded by m_mutex.
    static constexpr int unknownStep = -1;
    int m_shownTaskStep = unknownStep;
    int m_shownTotalStep = unknownStep;
    QString m_shownStatusText;
    QString m_shownDiskSpaceText;
    std::pair<QString, QString> m_shownTaskText;
    QString m_shownTotalText;
    // The named transfer of the running task and when it started; the start of the run of tasks since the
    // queue was idle, for the time the run has left. Guarded by m_mutex.
    QString m_transferName;
    bool m_transferring = false;
    Clock::time_point m_transferStart;
    std::optional<Clock::time_point> m_runStart;
    double m_taskHigh = 0;     // the furthest the running task's bar has been
    Reports m_undrawn;         // guarded by m_mutex
    bool m_drawPosted = false; // a draw is on its way to the main thread; guarded by m_mutex
    // Each start counts one up: a draw posted before it draws nothing. Guarded by m_mutex.
    quint64 m_drawGeneration = 0;
    // Starts posted to the main thread that it has yet to take. Guarded by m_mutex.
    int m_startsOnTheirWay = 0;
    static constexpr int maxStartsOnTheirWay = 4;
    // What the draws posted before a start are to draw, by their generation. Guarded by m_mutex.
    std::map<quint64, Reports> m_olderUndrawn;
    std::atomic<std::chrono::steady_clock::duration::rep> m_lastDraw{0};
    std::atomic<quint64> m_totalDiskSpace{0};
    std::atomic<quint64> m_freeDiskSpace{0};
    std::atomic<bool> m_diskSpaceKnown{true};
};
