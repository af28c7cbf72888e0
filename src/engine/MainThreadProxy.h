#pragma once

#include "engine/MainThreadEndpoint.h"
#include "engine/MainThreadPorts.h"

#include <memory>

// The worker's handle on the main thread's root object: each call runs there and returns when it has run.
class MainThreadProxy : public MainThreadEndpoint {
public:
    explicit MainThreadProxy(std::shared_ptr<MainThreadPorts> ports);

    void consumeQueue() override;
    void postNotificationName(const QString& name, const ObjectRef& object) override;

    const std::shared_ptr<MainThreadChannel>& channel() const { return m_ports->channel; }

private:
    std::shared_ptr<MainThreadPorts> m_ports;
};
