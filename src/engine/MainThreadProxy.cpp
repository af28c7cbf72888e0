/*
 * Carries the worker's requests over the channel to the root object on the main thread. When the
 * channel refuses one, it is dropped with a log line and the caller is not told.
 */
#include "engine/MainThreadProxy.h"

#include "platform/Log.h"

MainThreadProxy::MainThreadProxy(std::shared_ptr<MainThreadPorts> ports) : m_ports(std::move(ports)) {}

void MainThreadProxy::consumeQueue() {
    MainThreadEndpoint* root = m_ports->rootObject;
    if (!m_ports->channel->call([root] { root->consumeQueue(); }))
        Log::write(
            QStringLiteral("The main thread no longer takes calls; the main-thread queue was not drained"));
}

void MainThreadProxy::postNotificationName(const QString& name, const ObjectRef& object) {
    MainThreadEndpoint* root = m_ports->rootObject;
    // Capturing by reference holds because the call returns only when the function has run; posted
    // work must own what it uses.
    if (!m_ports->channel->call([&] { root->postNotificationName(name, object); }))
        Log::write(QStringLiteral("The main thread no longer takes calls; %1 was not posted").arg(name));
}

void MainThreadProxy::post(std::function<void()> function, std::chrono::steady_clock::time_point notBefore) {
    if (!m_ports->channel->post(std::move(function), notBefore))
        Log::write(QStringLiteral("The main thread no longer takes calls; a display update was dropped"));
}
