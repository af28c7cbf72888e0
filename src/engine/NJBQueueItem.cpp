/*
 * Runs a task's operation and settles its follow-up tasks, while another thread may cancel it.
 * process and cancel meet at the mutex, but the operation and precondition run with it free, so a
 * cancel never waits for them. A cancel does not interrupt an operation that has begun: its result
 * is still answered.
 */
#include "engine/NJBQueueItem.h"

NJBQueueItem::NJBQueueItem(Operation operation) : m_operation(std::move(operation)) {}

void NJBQueueItem::setOperation(Operation operation) {
    std::lock_guard lock(m_mutex);
    m_operation = std::move(operation);
}

void NJBQueueItem::setPrecondition(Precondition precondition) {
    std::lock_guard lock(m_mutex);
    m_precondition = std::move(precondition);
}

bool NJBQueueItem::hasOperation() const {
    std::lock_guard lock(m_mutex);
    return bool(m_operation);
}

NJBQueueItem::Value NJBQueueItem::process() {
    if (m_cancelled.load())
        return Value{};

    // Our own copy keeps target and arguments alive for the call even if the task is cancelled meanwhile.
    Operation operation;
    Precondition precondition;
    {
        std::lock_guard lock(m_mutex);
        operation = m_operation;
        precondition = m_precondition;
    }
    Value value;
    // A precondition that answers null or a success lets the operation run. The operation is empty
    // if a cancel came between the first check and the copy; the value then stays empty.
    if (std::shared_ptr<NJBTransactionResult> refused = precondition ? precondition() : nullptr;
        refused && !refused->success())
        value.result = std::move(refused);
    else if (operation)
        value = operation();
    operation = nullptr;

    Operation dropped;
    std::vector<std::shared_ptr<NJBQueueItem>> toCancel;
    {
        std::lock_guard lock(m_mutex);
        dropped = std::move(m_operation);
        m_operation = nullptr;
        if (value.result && !value.result->success())
            toCancel = m_itemsToCancelIfFail;
        m_itemsToCancelIfFail.clear();
        m_hasItemsToCancelIfFail = false;
    }
    dropped = nullptr;
    // Outside the lock, as each task takes its own. This goes one level deep: if A fails and lists
    // B, B is cancelled, but what B lists is not.
    for (const auto& task : toCancel)
        task->cancel();
    return value;
}

void NJBQueueItem::cancel() {
    m_cancelled.store(true);
    Operation operation;
    std::vector<std::shared_ptr<NJBQueueItem>> items;
    {
        // What they hold is released outside the lock: its destructors may do anything.
        std::lock_guard lock(m_mutex);
        operation = std::move(m_operation);
        m_operation = nullptr;
        // Emptied here too, so an operation still running that fails later cancels no follow-up
        // tasks.
        items = std::move(m_itemsToCancelIfFail);
        m_itemsToCancelIfFail.clear();
        m_hasItemsToCancelIfFail = false;
    }
}

void NJBQueueItem::cancelItemIfFail(std::shared_ptr<NJBQueueItem> task) {
    std::lock_guard lock(m_mutex);
    // Closed once the task was processed or cancelled: a later addition is ignored.
    if (m_hasItemsToCancelIfFail)
        m_itemsToCancelIfFail.push_back(std::move(task));
}

std::vector<std::shared_ptr<NJBQueueItem>> NJBQueueItem::itemsToCancelIfFail() const {
    std::lock_guard lock(m_mutex);
    return m_itemsToCancelIfFail;
}
