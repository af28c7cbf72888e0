#include "platform/MainThreadChannel.h"

#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr auto spinTime = std::chrono::microseconds(50);
} // namespace

MainThreadChannel::MainThreadChannel(QObject* parent)
    : QObject(parent), m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (m_wakeFd < 0)
        qFatal("MainThreadChannel: no eventfd: %s", std::strerror(errno));
    m_wakeNotifier = new QSocketNotifier(qintptr(m_wakeFd), QSocketNotifier::Read, this);
    connect(m_wakeNotifier, &QSocketNotifier::activated, this, &MainThreadChannel::serve);
}

MainThreadChannel::~MainThreadChannel() {
    close();
    delete m_wakeNotifier;
    ::close(m_wakeFd);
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
    guard.unlock();
    if (post)
        eventfd_write(m_wakeFd, 1);
    // Most calls (a progress bar, a status text) take the main thread a few microseconds: waiting for them
    // awake saves the wake-up of a sleeping thread, which costs more than the call itself.
    const auto spinUntil = std::chrono::steady_clock::now() + spinTime;
    while (!request.done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spinUntil)
        std::this_thread::yield();
    guard.lock();
    m_served.wait(guard, [&] { return request.done.load(); });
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
        request->done.store(true, std::memory_order_release);
        served = true;
        m_served.notify_all();
    }
    return served;
}

void MainThreadChannel::serve() {
    // Until the counter is read back the descriptor stays readable and the event loop never sleeps.
    eventfd_t count = 0;
    eventfd_read(m_wakeFd, &count);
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
