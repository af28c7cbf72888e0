#pragma once

#include "platform/ObjectRef.h"

#include <QString>

// The object that the main thread's end of the channel exports: what the worker may ask of the main thread.
class MainThreadEndpoint {
public:
    virtual ~MainThreadEndpoint() = default;
    // Drains the main-thread queue.
    virtual void consumeQueue() = 0;
    virtual void postNotificationName(const QString& name, const ObjectRef& object) = 0;
};
