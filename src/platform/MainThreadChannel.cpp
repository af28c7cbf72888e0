/*
 * Requests from other threads line up in one queue under m_mutex, and an eventfd wakes the main
 * thread's event loop, whose notifier runs serve(). call() queues a pointer to a request on its
 * own stack and waits until it is done, while post() queues one on the heap that servePending()
 * frees after running it. serveUntil() drains the same queue from inside a wait, and close()
 * drains it a last time.
 */
#include "platform/MainThreadChannel.h"

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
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
    m_dueTimer = new QTimer(this);
    m_dueTimer->setSingleShot(true);
    connect(m_dueTimer, &QTimer::timeout, this, &MainThreadChannel::serve);
}

MainThreadChannel::~MainThreadChannel() {
    close();
    // The notifier goes before the descriptor it watches is closed; left to QObject's clean-up of
    // children it would outlive it.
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
    Request request;
    request.function = &function;
    std::unique_lock guard(m_mutex);
    if (m_closed)
        return false;
    m_requests.push_back(&request);
    ++m_callsWaiting;
    // One wake-up serves a burst: while the flag is set a write to the eventfd is already due, and
    // serve() will find this request too.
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
    // If the spin already saw the request done, this returns at once. Otherwise no wake-up is
    // lost, since servePending() sets done and notifies under this mutex.
    m_served.wait(guard, [&] { return request.done.load(); });
    return true;
}

bool MainThreadChannel::post(std::function<void()> function,
                             std::chrono::steady_clock::time_point notBefore) {
    auto request = std::make_unique<Request>();
    request->posted = std::move(function);
    request->notBefore = notBefore;
    std::unique_lock guard(m_mutex);
    if (m_closed)
        return false;
    m_requests.push_back(request.release());
    const bool wake = !m_servePosted;
    m_servePosted = true;
    m_arrived.notify_all();
    guard.unlock();
    if (wake)
        eventfd_write(m_wakeFd, 1);
    return true;
}

// The caller holds m_mutex. Early posted work at the front is servable when a call waits behind
// it: with work due in 500 ms and then a call, both run now, in that order.
bool MainThreadChannel::canServe() const {
    if (m_requests.empty())
        return false;
    const Request* front = m_requests.front();
    return front->function || m_callsWaiting > 0 || front->notBefore <= std::chrono::steady_clock::now();
}

bool MainThreadChannel::servePending(std::unique_lock<std::mutex>& guard, bool all) {
    bool served = false;
    while (!m_requests.empty()) {
        if (!all && !canServe()) {
            // Posted work that is early and holds up no call: the timer brings it back when it is due.
            const auto wait = m_requests.front()->notBefore - std::chrono::steady_clock::now();
            // Rounded up, so that 0.3 ms left becomes 1 ms; cut to 0, the timer would fire early
            // and be set again and again.
            m_dueTimer->start(std::chrono::ceil<std::chrono::milliseconds>(wait));
            break;
        }
        Request* request = m_requests.front();
        // Off the queue before it runs, because the mutex is open meanwhile: a function that
        // enters serveUntil() must not meet its own request again.
        m_requests.pop_front();
        if (request->function) {
            --m_callsWaiting;
            guard.unlock();
            (*request->function)();
            guard.lock();
            request->done.store(true, std::memory_order_release);
            m_served.notify_all();
        } else {
            std::unique_ptr<Request> owned(request);
            guard.unlock();
            owned->posted();
            // Destroyed while the mutex is open, as the destructor of a captured object may itself
            // post.
            owned.reset();
            guard.lock();
        }
        served = true;
    }
    return served;
}

void MainThreadChannel::serve() {
    // Until the counter is read back the descriptor stays readable and the event loop never sleeps.
    eventfd_t count = 0;
    eventfd_read(m_wakeFd, &count);
    std::unique_lock guard(m_mutex);
    // Cleared before draining, so a request that arrives while a function runs writes the eventfd
    // anew, at worst causing one empty pass.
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
        // A request that came while done() ran has already sent its notification, so look for it
        // before sleeping.
        if (!canServe())
            m_arrived.wait_for(guard, poll);
    }
}

void MainThreadChannel::close() {
    std::unique_lock guard(m_mutex);
    // This returns with the mutex held and the queue empty, so no caller can slip in before the
    // flag is set and wait for ever.
    servePending(guard, true);
    m_closed = true;
}
