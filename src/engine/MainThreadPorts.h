#pragma once

#include "engine/MainThreadEndpoint.h"
#include "platform/MainThreadChannel.h"

#include <memory>

// The two ends of the road into the main thread, made on the main thread: the channel that carries the calls
// and the object they are made on there.
struct MainThreadPorts {
    std::shared_ptr<MainThreadChannel> channel;
    MainThreadEndpoint* rootObject = nullptr;
};
