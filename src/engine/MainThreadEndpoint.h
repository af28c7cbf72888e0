#pragma once

#include "platform/ObjectRef.h"

#include <QString>

#include <chrono>
#include <functional>

// The object that the main thread's end of the channel exports: what the worker may ask of the main thread.
class MainThreadEndpoint {
public:
    virtual ~MainThreadEndpoint() = default;
    // Drains the main-thread queue.
    virtual void consumeQueue() = 0;
    virtual void postNotificationName(const QString& name, const ObjectRef& object) = 0;
    // Work that need not be waited for: it runs on the main thread no earlier than `notBefore`, and before
    // anything asked of the main thread after it. An object that lives on the main thread runs it at once.
    virtual void post(std::function<void()> function, std::chrono::steady_clock::time_point notBefore = {}) {
        (void)notBefore;
        function();
    }
};
