#pragma once

#include <QObject>

class QSocketNotifier;

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// The synchronous road from another thread into the main thread's event loop. call() from another thread
// hands the function to the main thread and returns once it has run there; on the main thread it simply runs
// it. While the main thread itself waits for another thread it must use serveUntil(), which keeps serving
// those calls, so that neither side can wait for the other for ever.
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

    // Main thread only: returns when `done()` is true, running the calls of other threads meanwhile. `done`
    // is checked after each served call and at least every `poll`.
    void serveUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds poll = std::chrono::milliseconds(5));

    // Runs what is waiting, then refuses every later call. Main thread only.
    void close();

private:
    struct Request {
        const std::function<void()>* function;
        std::atomic<bool> done{false};
    };
    void serve();
    bool servePending(std::unique_lock<std::mutex>& guard);

    // Other threads wake the main thread's event loop through an eventfd that it watches: a plain system
    // call, with no Qt object crossing threads.
    int m_wakeFd = -1;
    QSocketNotifier* m_wakeNotifier = nullptr;

    mutable std::mutex m_mutex;
    std::condition_variable m_served;  // a request has run
    std::condition_variable m_arrived; // a request is waiting (for serveUntil)
    std::deque<Request*> m_requests;
    bool m_servePosted = false;
    bool m_closed = false;
};
