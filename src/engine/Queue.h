#pragma once

#include <deque>
#include <memory>

class NJBQueueItem;

// A first-in-first-out list of tasks held with shared ownership. It does no locking: each queue is guarded by
// the lock of the component that owns it.
class Queue {
public:
    void addObject(std::shared_ptr<NJBQueueItem> object) { m_queue.push_back(std::move(object)); }

    // Removes and returns the head, or null when the queue is empty.
    std::shared_ptr<NJBQueueItem> nextObject() {
        if (m_queue.empty())
            return nullptr;
        std::shared_ptr<NJBQueueItem> head = std::move(m_queue.front());
        m_queue.pop_front();
        return head;
    }

    bool isEmpty() const { return m_queue.empty(); }

private:
    std::deque<std::shared_ptr<NJBQueueItem>> m_queue;
};
