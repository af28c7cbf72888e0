#include "platform/MainThreadChannel.h"

#include <QThread>

MainThreadChannel::MainThreadChannel(QObject* parent) : QObject(parent) {}

MainThreadChannel::~MainThreadChannel() {
    close();
}

bool MainThreadChannel::isMainThread() const {
    return QThread::currentThread() == thread();
}

bool MainThreadChannel::call(const std::function<void()>& function) {
    if (isMainThread()) {
        function();
        return true;
    }
    Request request{&function};
    std::unique_lock guard(m_mutex);
    if (m_closed)
        return false;
    m_requests.push_back(&request);
    const bool post = !m_servePosted;
    m_servePosted = true;
    m_arrived.notify_all();
    if (post) {
        guard.unlock();
        QMetaObject::invokeMethod(this, &MainThreadChannel::serve, Qt::QueuedConnection);
        guard.lock();
    }
    m_served.wait(guard, [&] { return request.done; });
    return true;
}

bool MainThreadChannel::servePending(std::unique_lock<std::mutex>& guard) {
    bool served = false;
    while (!m_requests.empty()) {
        Request* request = m_requests.front();
        m_requests.pop_front();
        guard.unlock();
        (*request->function)();
        guard.lock();
        request->done = true;
        served = true;
        m_served.notify_all();
    }
    return served;
}

void MainThreadChannel::serve() {
    std::unique_lock guard(m_mutex);
    m_servePosted = false;
    servePending(guard);
}

void MainThreadChannel::serveUntil(const std::function<bool()>& done, std::chrono::milliseconds poll) {
    std::unique_lock guard(m_mutex);
    for (;;) {
        servePending(guard);
        guard.unlock();
        if (done())
            return;
        guard.lock();
        if (m_requests.empty())
            m_arrived.wait_for(guard, poll);
    }
}

void MainThreadChannel::close() {
    std::unique_lock guard(m_mutex);
    servePending(guard);
    m_closed = true;
}

bool MainThreadChannel::isClosed() const {
    std::lock_guard guard(m_mutex);
    return m_closed;
}
