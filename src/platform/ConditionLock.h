#pragma once

#include <condition_variable>
#include <mutex>

// A mutex that carries an integer condition: it can be taken plainly, or only once its condition has a given
// value, and it is released with a new condition. shutDown() wakes every waiter for good, so that a thread
// blocked in lockWhenCondition() can be stopped.
class ConditionLock {
public:
    explicit ConditionLock(int condition = 0);
    ConditionLock(const ConditionLock&) = delete;
    ConditionLock& operator=(const ConditionLock&) = delete;

    void lock();
    // Blocks until the lock is free and its condition equals `condition`, then holds it. Returns false,
    // without holding the lock, once shutDown() has been called.
    bool lockWhenCondition(int condition);
    void unlockWithCondition(int condition);
    void unlock();

    int condition() const;
    void shutDown();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_condition;
    bool m_held = false;
    bool m_shutDown = false;
};
