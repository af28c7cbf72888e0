/*
 * The lock is a flag and an integer guarded by a mutex, which is taken just to read or change them
 * and never kept while the lock is held. Waiters share one condition variable and each tests its
 * own predicate on waking.
 */
#include "platform/ConditionLock.h"

ConditionLock::ConditionLock(int condition) : m_condition(condition) {}

void ConditionLock::lock() {
    std::unique_lock guard(m_mutex);
    m_changed.wait(guard, [this] { return !m_held; });
    m_held = true;
}

bool ConditionLock::lockWhenCondition(int condition) {
    std::unique_lock guard(m_mutex);
    m_changed.wait(guard, [&] { return m_shutDown || (!m_held && m_condition == condition); });
    if (m_shutDown)
        return false;
    m_held = true;
    return true;
}

void ConditionLock::unlockWithCondition(int condition) {
    {
        std::lock_guard guard(m_mutex);
        m_condition = condition;
        m_held = false;
    }
    // Waiters may want different conditions, so waking one could rouse the wrong thread and leave
    // the right one asleep.
    m_changed.notify_all();
}

void ConditionLock::unlock() {
    {
        std::lock_guard guard(m_mutex);
        m_held = false;
    }
    m_changed.notify_all();
}

int ConditionLock::condition() const {
    std::lock_guard guard(m_mutex);
    return m_condition;
}

void ConditionLock::shutDown() {
    {
        std::lock_guard guard(m_mutex);
        m_shutDown = true;
    }
    m_changed.notify_all();
}
