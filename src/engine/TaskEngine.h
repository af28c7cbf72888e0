#pragma once

#include "engine/MainThreadEndpoint.h"
#include "engine/NJBQueueConsumer.h"

#include <memory>
#include <mutex>
#include <vector>

class MainThreadChannel;
class NJBQueueItem;
class Queue;
class QueueTabItem;
class StatusDisplayer;

// The task engine as the application controller owns it: the task queue with its condition lock, the worker,
// the main-thread queue with its lock, and the main thread's end of the channel, whose root object it is.
// Created, started and stopped on the main thread.
class TaskEngine : public MainThreadEndpoint {
public:
    explicit TaskEngine(std::shared_ptr<StatusDisplayer> status);
    ~TaskEngine() override;
    TaskEngine(const TaskEngine&) = delete;
    TaskEngine& operator=(const TaskEngine&) = delete;

    // The object the worker's calls into the main thread are made on; the engine itself unless the
    // application controller takes that role. Set before start().
    void setRootObject(MainThreadEndpoint* root) { m_rootObject = root; }

    // Starts the worker and queues the channel set-up as its very first task.
    void start();
    // Stops the worker after its current task (see NJBQueueConsumer::stop) and closes the channel.
    void stop();

    // The one way onto the queue: the task, then its sub-tasks, under the queue lock, so that nothing comes
    // between them. Any thread.
    void addToQueue(const std::shared_ptr<NJBQueueItem>& task,
                    const std::vector<std::shared_ptr<NJBQueueItem>>& subTasks = {});
    // The one way off it: cancels each row's task and follow-ups, and answers how many of the rows the worker
    // will skip. A row whose task the worker has taken still reports its completion, so it is not one of
    // them.
    unsigned cancel(const std::vector<std::shared_ptr<QueueTabItem>>& rows);
    // The worker takes no further task; the one it runs goes on (see stop()).
    void stopTakingTasks();

    // The main-thread drain: runs every task waiting in the main-thread queue.
    void consumeQueue() override;
    void postNotificationName(const QString& name, const ObjectRef& object) override;

    NJBQueueConsumer& consumer() { return *m_consumer; }
    const std::shared_ptr<StatusDisplayer>& statusDisplayer() const { return m_status; }
    const std::shared_ptr<MainThreadChannel>& channel() const { return m_channel; }

private:
    std::shared_ptr<StatusDisplayer> m_status;
    std::shared_ptr<Queue> m_mainThreadQueue;
    std::shared_ptr<std::mutex> m_mainThreadQueueLock;
    std::shared_ptr<MainThreadChannel> m_channel;
    std::unique_ptr<NJBQueueConsumer> m_consumer;
    MainThreadEndpoint* m_rootObject = this;
};
