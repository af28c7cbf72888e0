#include "engine/NJBQueueConsumer.h"

#include "engine/MainThreadProxy.h"
#include "engine/NJBQueueItem.h"
#include "engine/QueueTabItem.h"
#include "engine/StatusDisplayer.h"
#include "platform/Log.h"

NJBQueueConsumer::NJBQueueConsumer() : m_queueLock(queueEmpty) {}

NJBQueueConsumer::~NJBQueueConsumer() {
    stop();
}

void NJBQueueConsumer::consume() {
    if (m_thread.joinable())
        return;
    m_finished.store(false);
    m_thread = std::thread([this] { consumeQueue(); });
}

void NJBQueueConsumer::enqueue(const std::shared_ptr<NJBQueueItem>& task,
                               const std::vector<std::shared_ptr<NJBQueueItem>>& subTasks) {
    m_queueLock.lock();
    m_theQueue.addObject(task);
    for (const auto& subTask : subTasks)
        m_theQueue.addObject(subTask);
    m_queueLock.unlockWithCondition(m_theQueue.isEmpty() ? queueEmpty : tasksWaiting);
}

unsigned NJBQueueConsumer::cancel(const std::vector<std::shared_ptr<QueueTabItem>>& rows) {
    // Under the queue lock, so the worker either took a row's task before (and will report it, or has
    // reported it and the report is on its way to the window) or skips it.
    unsigned skipped = 0;
    m_queueLock.lock();
    for (const auto& row : rows) {
        if (!row->mainItem() || !row->mainItem()->taken())
            ++skipped;
        row->cancel();
    }
    m_queueLock.unlockWithCondition(m_theQueue.isEmpty() ? queueEmpty : tasksWaiting);
    return skipped;
}

std::shared_ptr<NJBQueueItem> NJBQueueConsumer::takenTask() const {
    m_queueLock.lock();
    std::shared_ptr<NJBQueueItem> task = m_takenTask;
    m_queueLock.unlock();
    return task;
}

void NJBQueueConsumer::stopTakingTasks() {
    m_queueLock.shutDown();
}

void NJBQueueConsumer::consumeQueue() {
    Queue& queue = m_theQueue;
    for (;;) {
        // One iteration: the task and everything it answered are released when it ends.
        std::shared_ptr<NJBQueueItem> task;
        m_waiting.store(true);
        const bool locked = m_queueLock.lockWhenCondition(tasksWaiting);
        m_waiting.store(false);
        if (!locked)
            break;
        task = queue.nextObject();
        // Decided under the lock, so a cancel made under it knows whether the task will still report.
        if (task && task->cancelled())
            task.reset();
        if (task)
            task->markTaken();
        m_takenTask = task;
        m_queueLock.unlockWithCondition(taskTaken);

        if (task) {
            m_runningTask.store(true);
            runTask(task);
            m_runningTask.store(false);
        }
        task.reset();

        m_queueLock.lock();
        m_takenTask.reset();
        const bool empty = queue.isEmpty();
        if (empty && m_status)
            m_status->queueFoundEmpty();
        m_queueLock.unlockWithCondition(empty ? queueEmpty : tasksWaiting);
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
    } else if (m_status) {
        m_status->startUnseenTask();
    }
    if (task->runInMainThread()) {
        runOnMainThread(task);
        if (visible)
            Log::write(QStringLiteral("displayStatus == YES for runInMainThread queue item!"));
        return;
    }
    NJBQueueItem::Value value = task->process();
    if (visible && m_status) {
        std::shared_ptr<NJBTransactionResult> result = value.result;
        if (!result)
            result = NJBTransactionResult::initWithSuccess(true);
        m_status->taskComplete(result);
    }
    if (value.mainThreadStep) {
        // Behind the completion report, where a follow-up task would run. The cancel check is made there: the
        // user cancels on the main thread.
        auto step = [task, step = std::move(value.mainThreadStep)] {
            if (!task->cancelled())
                step();
        };
        if (!value.showsOnly)
            runOnMainThread(NJBQueueItem::onMainThread(std::move(step)));
        else if (std::shared_ptr<MainThreadEndpoint> proxy = mainThreadProxy())
            proxy->post(std::move(step));
        else
            Log::write(QStringLiteral("No way into the main thread yet; a main-thread step was not run"));
    }
}

void NJBQueueConsumer::runOnMainThread(const std::shared_ptr<NJBQueueItem>& task) {
    if (m_mainThreadQueue && m_mainThreadQueueLock) {
        std::lock_guard lock(*m_mainThreadQueueLock);
        m_mainThreadQueue->addObject(task);
    }
    if (std::shared_ptr<MainThreadEndpoint> proxy = mainThreadProxy())
        proxy->consumeQueue();
    else
        Log::write(QStringLiteral("No way into the main thread yet; a main-thread task was not run"));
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
    m_queueLock.shutDown();
    std::shared_ptr<MainThreadPorts> ports;
    {
        std::lock_guard lock(m_proxyMutex);
        ports = m_serverConnection;
    }
    // The task that runs may still call into the main thread: keep serving until the loop has ended.
    if (ports && ports->channel && ports->channel->isMainThread())
        ports->channel->serveUntil([this] { return m_finished.load(); });
    m_thread.join();
}
