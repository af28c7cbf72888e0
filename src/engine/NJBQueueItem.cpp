/*
 * Carries out or cancels one task, where the worker may be in process() while another thread calls
 * cancel(). Both detach the references under the mutex but run or release foreign code outside it.
 * Whichever comes first empties the task, so its operation is not started again afterwards.
 */
#include "engine/NJBQueueItem.h"

NJBQueueItem::NJBQueueItem(ObjectRef target, Selector selector)
    : m_target(std::move(target)), m_selector(std::move(selector)) {}

NJBQueueItem::NJBQueueItem(ObjectRef target, Selector selector, ObjectRef object1)
    : NJBQueueItem(std::move(target), std::move(selector)) {
    m_object1 = std::move(object1);
}

NJBQueueItem::NJBQueueItem(ObjectRef target, Selector selector, ObjectRef object1, bool runInMainThread)
    : NJBQueueItem(std::move(target), std::move(selector), std::move(object1)) {
    m_runInMainThread.store(runInMainThread);
}

void NJBQueueItem::setTarget(ObjectRef object) {
    std::lock_guard lock(m_mutex);
    m_target = std::move(object);
}

void NJBQueueItem::setSelector(Selector selector) {
    std::lock_guard lock(m_mutex);
    m_selector = std::move(selector);
}

void NJBQueueItem::setObject1(ObjectRef object) {
    std::lock_guard lock(m_mutex);
    m_object1 = std::move(object);
}

void NJBQueueItem::setObject2(ObjectRef object) {
    std::lock_guard lock(m_mutex);
    m_object2 = std::move(object);
}

ObjectRef NJBQueueItem::target() const {
    std::lock_guard lock(m_mutex);
    return m_target;
}

ObjectRef NJBQueueItem::object1() const {
    std::lock_guard lock(m_mutex);
    return m_object1;
}

ObjectRef NJBQueueItem::object2() const {
    std::lock_guard lock(m_mutex);
    return m_object2;
}

// A second call finds no selector and answers an empty Value, which has no result and so cancels
// nothing.
NJBQueueItem::Value NJBQueueItem::process() {
    if (m_cancelled.load())
        return Value{};

    // Our own references keep target and arguments alive for the call even if the task is cancelled
    // meanwhile.
    ObjectRef target;
    ObjectRef object1;
    ObjectRef object2;
    Selector selector;
    {
        // Target, arguments and selector are copied under one lock, so a concurrent cancel()
        // leaves either the full set or none. If it got in after the check above, the selector is
        // empty and the call is skipped.
        std::lock_guard lock(m_mutex);
        target = m_target;
        object1 = m_object1;
        object2 = m_object2;
        selector = m_selector;
    }
    Value value;
    if (selector)
        value = selector(target, object1, object2);

    std::vector<std::shared_ptr<NJBQueueItem>> toCancel;
    {
        std::lock_guard lock(m_mutex);
        m_target.reset();
        m_object1.reset();
        m_object2.reset();
        m_selector = nullptr;
        // Only an explicit failed result cancels the follow-ups; a null result does not.
        if (value.result && !value.result->success())
            toCancel = m_itemsToCancelIfFail;
        m_itemsToCancelIfFail.clear();
        // Closes the list: cancelItemIfFail() ignores tasks added from here on.
        m_hasItemsToCancelIfFail = false;
    }
    // Runs after the mutex is released, because cancel() locks the mutex of each follow-up and
    // destroys objects of unknown kinds.
    for (const auto& task : toCancel)
        task->cancel();
    return value;
}

// An operation already under way is not interrupted. It finishes on its own references, but a
// failure it then answers finds the follow-up list empty.
void NJBQueueItem::cancel() {
    m_cancelled.store(true);
    ObjectRef target;
    ObjectRef object1;
    ObjectRef object2;
    Selector selector;
    std::vector<std::shared_ptr<NJBQueueItem>> items;
    {
        // The objects are released outside the lock: their destructors may do anything.
        std::lock_guard lock(m_mutex);
        selector = std::move(m_selector);
        // A moved-from std::function has an unspecified state, so it is set to null for the test
        // in process().
        m_selector = nullptr;
        target = std::move(m_target);
        object1 = std::move(m_object1);
        object2 = std::move(m_object2);
        items = std::move(m_itemsToCancelIfFail);
        m_itemsToCancelIfFail.clear();
        m_hasItemsToCancelIfFail = false;
    }
}

void NJBQueueItem::cancelItemIfFail(std::shared_ptr<NJBQueueItem> task) {
    std::lock_guard lock(m_mutex);
    if (m_hasItemsToCancelIfFail)
        m_itemsToCancelIfFail.push_back(std::move(task));
}

std::vector<std::shared_ptr<NJBQueueItem>> NJBQueueItem::itemsToCancelIfFail() const {
    std::lock_guard lock(m_mutex);
    return m_itemsToCancelIfFail;
}
