/*
 * Wires the worker, the status displayer and the main-thread queue together, and drains that
 * queue. Tasks given to addToQueue go to the consumer; consumeQueue runs what waits in the
 * main-thread queue, under the one lock the engine shares with the consumer and the displayer.
 * start() queues the channel set-up before the consumer begins, and stop() ends the consumer
 * before it closes the channel.
 */
#include "engine/TaskEngine.h"

#include "engine/NJBQueueItem.h"
#include "engine/Queue.h"
#include "engine/StatusDisplayer.h"
#include "platform/MainThreadChannel.h"
#include "platform/NotificationCenter.h"

TaskEngine::TaskEngine(std::shared_ptr<StatusDisplayer> status)
    : m_status(std::move(status))
    , m_mainThreadQueue(std::make_shared<Queue>())
    , m_mainThreadQueueLock(std::make_shared<std::mutex>())
    , m_channel(std::make_shared<MainThreadChannel>())
    , m_consumer(std::make_unique<NJBQueueConsumer>()) {
    m_status->setMainThreadQueue(m_mainThreadQueue);
    m_status->setMainThreadQueueLock(m_mainThreadQueueLock);
    m_consumer->setStatusDisplayer(m_status);
    m_consumer->setMainThreadQueue(m_mainThreadQueue);
    m_consumer->setMainThreadQueueLock(m_mainThreadQueueLock);
}

TaskEngine::~TaskEngine() {
    stop();
}

void TaskEngine::start() {
    // The ports take the root object as it is now; a later setRootObject does not reach them.
    auto ports = std::make_shared<MainThreadPorts>(MainThreadPorts{m_channel, m_rootObject});
    auto setUp = NJBQueueItem::call(
        [consumer = m_consumer.get(), ports] { consumer->connectToMainThreadWithPorts(ports); });
    setUp->setDisplayStatus(false);
    addToQueue(setUp);
    m_consumer->consume();
}

void TaskEngine::stop() {
    m_consumer->stop();
    m_channel->close();
    m_status->setMainThreadProxy(nullptr);
}

void TaskEngine::addToQueue(const std::shared_ptr<NJBQueueItem>& task,
                            const std::vector<std::shared_ptr<NJBQueueItem>>& subTasks) {
    m_consumer->enqueue(task, subTasks);
}

unsigned TaskEngine::cancel(const std::vector<std::shared_ptr<QueueTabItem>>& rows) {
    return m_consumer->cancel(rows);
}

void TaskEngine::stopTakingTasks() {
    m_consumer->stopTakingTasks();
}

void TaskEngine::consumeQueue() {
    // Held while the tasks run, and std::mutex is not recursive, so neither a task nor its
    // main-thread step may take this lock again.
    std::lock_guard lock(*m_mainThreadQueueLock);
    while (std::shared_ptr<NJBQueueItem> task = m_mainThreadQueue->nextObject()) {
        NJBQueueItem::Value value = task->process();
        if (value.mainThreadStep)
            value.mainThreadStep();
        // A hidden task has run its step by now; only its completion goes unreported.
        if (!task->displayStatus())
            continue;
        std::shared_ptr<NJBTransactionResult> result = value.result;
        if (!result)
            result = NJBTransactionResult::initWithSuccess(true);
        m_status->taskComplete(result);
    }
}

void TaskEngine::postNotificationName(const QString& name, const ObjectRef& object) {
    NotificationCenter::defaultCenter().postNotificationName(name, object);
}
