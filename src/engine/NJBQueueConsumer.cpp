/*
 * Drains the task queue on a worker thread, one task per iteration, and steers producers and
 * worker through the condition of the queue lock. enqueue() leaves it at tasksWaiting, the loop
 * waits for that value, sets taskTaken while the task runs and ends the iteration with queueEmpty
 * or tasksWaiting. Tasks meant for the main thread go to a second queue, which the main-thread
 * endpoint is then told to consume. The queue, locks and displayer are plain members, so set them
 * before consume().
 */
#include "engine/NJBQueueConsumer.h"

#include "engine/MainThreadProxy.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusDisplayer.h"
#include "platform/Log.h"

NJBQueueConsumer::NJBQueueConsumer()
    : m_theQueue(std::make_shared<Queue>()), m_queueLock(std::make_shared<ConditionLock>(queueEmpty)) {}

NJBQueueConsumer::~NJBQueueConsumer() {
    stop();
}

void NJBQueueConsumer::initWithQueue(std::shared_ptr<Queue> queue, std::shared_ptr<ConditionLock> lock) {
    m_theQueue = std::move(queue);
    m_queueLock = std::move(lock);
}

void NJBQueueConsumer::consume() {
    if (m_thread.joinable())
        return;
    m_finished.store(false);
    // The loop gets its own reference to the queue, so a later setQueue() does not redirect a
    // running worker.
    m_thread = std::thread([this, queue = m_theQueue] { consumeQueue(queue); });
}

void NJBQueueConsumer::enqueue(Queue& queue, ConditionLock& lock, const std::shared_ptr<NJBQueueItem>& task,
                               const std::vector<std::shared_ptr<NJBQueueItem>>& subTasks) {
    lock.lock();
    queue.addObject(task);
    for (const auto& subTask : subTasks)
        queue.addObject(subTask);
    // This may replace taskTaken while a task is still running; the worker works out the condition
    // afresh when its iteration ends.
    lock.unlockWithCondition(queue.isEmpty() ? queueEmpty : tasksWaiting);
}

void NJBQueueConsumer::consumeQueue(std::shared_ptr<Queue> queue) {
    for (;;) {
        // One iteration: the task and everything it answered are released when it ends.
        std::shared_ptr<NJBQueueItem> task;
        m_waiting.store(true);
        const bool locked = m_queueLock->lockWhenCondition(tasksWaiting);
        m_waiting.store(false);
        if (!locked)
            break;
        task = queue->nextObject();
        // Decided under the lock, so a cancel made under it knows whether the task will still report.
        if (task && task->cancelled())
            task.reset();
        // Null for a cancelled task. The iteration still runs to its end, so a queue emptied by
        // cancelled tasks is reported idle as well.
        m_takenTask = task;
        m_queueLock->unlockWithCondition(taskTaken);

        if (task) {
            m_runningTask.store(true);
            runTask(task);
            m_runningTask.store(false);
        }
        task.reset();

        // Locks without a condition: enqueue() may have changed taskTaken to tasksWaiting, and
        // waiting for taskTaken could then block forever.
        m_queueLock->lock();
        m_takenTask.reset();
        const bool empty = queue->isEmpty();
        if (empty && m_status)
            m_status->queueFoundEmpty();
        // Unlock before setIdle(), which waits for the main thread; that thread may itself need
        // this lock to enqueue.
        m_queueLock->unlockWithCondition(empty ? queueEmpty : tasksWaiting);
        if (empty && m_status)
            m_status->setIdle();
    }
    m_finished.store(true);
}

void NJBQueueConsumer::runTask(const std::shared_ptr<NJBQueueItem>& task) {
    const bool visible = task->displayStatus();
    if (visible && m_status) {
        m_status->startTask(task);
        m_status->setStatus(task->status());
    }
    if (task->runInMainThread()) {
        if (m_mainThreadQueue && m_mainThreadQueueLock) {
            std::lock_guard lock(*m_mainThreadQueueLock);
            m_mainThreadQueue->addObject(task);
        }
        if (std::shared_ptr<MainThreadEndpoint> proxy = mainThreadProxy())
            proxy->consumeQueue();
        else
            Log::write(QStringLiteral("No way into the main thread yet; a main-thread task was not run"));
        if (visible)
            Log::write(QStringLiteral("displayStatus == YES for runInMainThread queue item!"));
        return;
    }
    NJBQueueItem::Value value = task->process();
    if (visible && m_status) {
        // An operation that answers nothing, or an object that is no transaction result, counts as
        // a success.
        std::shared_ptr<NJBTransactionResult> result = value.result;
        if (!result)
            result = NJBTransactionResult::initWithSuccess(true);
        m_status->taskComplete(result);
    }
}

void NJBQueueConsumer::connectToMainThreadWithPorts(const std::shared_ptr<MainThreadPorts>& ports) {
    auto proxy = std::make_shared<MainThreadProxy>(ports);
    {
        std::lock_guard lock(m_proxyMutex);
        m_serverConnection = ports;
        m_mainThreadProxy = proxy;
    }
    if (m_status)
        m_status->setMainThreadProxy(proxy);
}

std::shared_ptr<MainThreadEndpoint> NJBQueueConsumer::mainThreadProxy() const {
    std::lock_guard lock(m_proxyMutex);
    return m_mainThreadProxy;
}

void NJBQueueConsumer::stop() {
    if (!m_thread.joinable())
        return;
    // The order matters: the shut-down makes the loop's wait fail, serving lets the last task
    // finish its main-thread calls, and only then can join() return.
    m_queueLock->shutDown();
    std::shared_ptr<MainThreadPorts> ports;
    {
        // Only copy the ports under the mutex. The worker takes it in mainThreadProxy(), so
        // holding it while serving could block both threads.
        std::lock_guard lock(m_proxyMutex);
        ports = m_serverConnection;
    }
    // The task that runs may still call into the main thread: keep serving until the loop has ended.
    if (ports && ports->channel && ports->channel->isMainThread())
        ports->channel->serveUntil([this] { return m_finished.load(); });
    m_thread.join();
}
