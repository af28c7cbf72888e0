#pragma once

#include "engine/MainThreadPorts.h"
#include "engine/Queue.h"
#include "platform/ConditionLock.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class MainThreadEndpoint;
class QueueTabItem;
class StatusDisplayer;
class TaskEngine;

// The worker: takes one task at a time from the task queue and runs it, on its own thread, or hands it to the
// main thread and waits until it has run there.
class NJBQueueConsumer {
public:
    // Conditions of the queue lock.
    static constexpr int queueEmpty = 0;
    static constexpr int tasksWaiting = 1;
    static constexpr int taskTaken = 2;

    NJBQueueConsumer();
    ~NJBQueueConsumer();
    NJBQueueConsumer(const NJBQueueConsumer&) = delete;
    NJBQueueConsumer& operator=(const NJBQueueConsumer&) = delete;

    void setStatusDisplayer(std::shared_ptr<StatusDisplayer> displayer) { m_status = std::move(displayer); }
    void setMainThreadQueue(std::shared_ptr<Queue> queue) { m_mainThreadQueue = std::move(queue); }
    void setMainThreadQueueLock(std::shared_ptr<std::mutex> lock) { m_mainThreadQueueLock = std::move(lock); }

    // Starts the worker thread. Called once.
    void consume();
    // Run by the worker as its first task: sets up its end of the road into the main thread.
    void connectToMainThreadWithPorts(const std::shared_ptr<MainThreadPorts>& ports);
    std::shared_ptr<MainThreadEndpoint> mainThreadProxy() const;

    // Stops the worker after the task it is running, serving its calls into the main thread meanwhile, and
    // waits for its thread to end. Called on the main thread, at shut-down and between tests.
    void stop();
    // The worker takes no further task; the one it runs goes on. The first step of stop().
    void stopTakingTasks();
    bool isRunningTask() const { return m_runningTask.load(); }
    // True once the loop has ended (after stop() or a shut-down of the queue lock).
    bool hasFinished() const { return m_finished.load(); }
    // True while the worker waits for tasks: it has finished everything it took, idle report included.
    bool isWaitingForTasks() const { return m_waiting.load(); }

    // The task taken last, until its iteration ends; null while none is.
    std::shared_ptr<NJBQueueItem> takenTask() const;
    // The condition of the queue lock: queueEmpty, tasksWaiting or taskTaken.
    int queueCondition() const { return m_queueLock.condition(); }

private:
    // The task engine is the one way onto the queue and off it.
    friend class TaskEngine;
    void enqueue(const std::shared_ptr<NJBQueueItem>& task,
                 const std::vector<std::shared_ptr<NJBQueueItem>>& subTasks);
    unsigned cancel(const std::vector<std::shared_ptr<QueueTabItem>>& rows);

    // The worker loop. Runs until stop().
    void consumeQueue();
    void runTask(const std::shared_ptr<NJBQueueItem>& task);
    void runOnMainThread(const std::shared_ptr<NJBQueueItem>& task);

    Queue m_theQueue;                          // guarded by the queue lock
    std::shared_ptr<NJBQueueItem> m_takenTask; // guarded by the queue lock
    mutable ConditionLock m_queueLock;
    mutable std::mutex m_proxyMutex;
    std::shared_ptr<MainThreadEndpoint> m_mainThreadProxy;
    std::shared_ptr<MainThreadPorts> m_serverConnection;
    std::shared_ptr<StatusDisplayer> m_status;
    std::shared_ptr<Queue> m_mainThreadQueue;
    std::shared_ptr<std::mutex> m_mainThreadQueueLock;
    std::thread m_thread;
    std::atomic<bool> m_runningTask{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_waiting{false};
};
