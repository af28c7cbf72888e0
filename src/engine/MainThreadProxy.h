#pragma once

#include "engine/MainThreadEndpoint.h"
#include "engine/MainThreadPorts.h"

#include <memory>

// The worker's handle on the main thread's root object: each call runs there and returns when it has run;
// posted work returns at once.
class MainThreadProxy : public MainThreadEndpoint {
public:
    explicit MainThreadProxy(std::shared_ptr<MainThreadPorts> ports);

    void consumeQueue() override;
    void postNotificationName(const QString& name, const ObjectRef& object) override;
    void post(std::function<void()> function, std::chrono::steady_clock::time_point notBefore = {}) override;

    const std::shared_ptr<MainThreadChannel>& channel() const { return m_ports->channel; }

private:
    std::shared_ptr<MainThreadPorts> m_ports;
};
