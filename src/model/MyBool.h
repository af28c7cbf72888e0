#pragma once

#include <atomic>

// A flag written by one thread and polled by another, to stop a long loop.
class MyBool {
public:
    MyBool() = default;
    explicit MyBool(bool value) : m_value(value) {}

    bool value() const { return m_value.load(std::memory_order_relaxed); }
    void setValue(bool value) { m_value.store(value, std::memory_order_relaxed); }

private:
    std::atomic<bool> m_value{false};
};
