#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The road from another thread into the main thread's event loop. call() from another thread hands the
// function to the main thread and returns once it has run there; on the main thread it simply runs it. post()
// hands work over without waiting for it. Calls and posted work run in the order they were handed over. While
// the main thread itself waits for another thread it must use serveUntil(), which keeps serving them, so that
// neither side can wait for the other for ever.
class MainThreadChannel : public QObject {
    Q_OBJECT
public:
    // Must be created on the main thread; the channel serves calls on the thread it was created on.
    explicit MainThreadChannel(QObject* parent = nullptr);
    ~MainThreadChannel() override;

    bool isMainThread() const;

    // Runs `function` on the main thread and waits for it. Returns false, without running it, once the
    // channel has been closed.
    bool call(const std::function<void()>& function);

    // Queues `function` for the main thread, from any thread, and returns at once. It runs no earlier than
    // `notBefore`, unless a call handed over after it is served first: then it runs before that call. Returns
    // false, dropping it, once the channel has been closed.
    bool post(std::function<void()> function, std::chrono::steady_clock::time_point notBefore = {});

    // Main thread only: returns when `done()` is true, running the calls of other threads meanwhile. `done`
    // is checked after each served call and at least every `poll`.
    void serveUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(5));

    // Runs what is waiting, then refuses every later call. Main thread only.
    void close();

private:
    struct Request {
        const std::function<void()>* function = nullptr; // a call's, owned by the caller who waits
        std::function<void()> posted;                    // posted work, owned by the request
        std::chrono::steady_clock::time_point notBefore;
        std::atomic<bool> done{false};
    };
    void serve();
    // Runs the requests in order; posted work that is not due yet and has no call behind it stays, with the
    // timer set for it, unless `all`.
    bool servePending(std::unique_lock<std::mutex>& guard, bool all = false);
    bool canServe() const;

    // Other threads wake the main thread's event loop through an eventfd that it watches: a plain system
    // call, with no Qt object crossing threads.
    int m_wakeFd = -1;
    QSocketNotifier* m_wakeNotifier = nullptr;
    QTimer* m_dueTimer = nullptr; // set only while posted work waits for its time

    mutable std::mutex m_mutex;
    std::condition_variable m_served;  // a request has run
    std::condition_variable m_arrived; // a request is waiting (for serveUntil)
    std::deque<Request*> m_requests;
    int m_callsWaiting = 0; // the calls among m_requests
    bool m_servePosted = false;
    bool m_closed = false;
};
