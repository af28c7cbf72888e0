#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

// Spins the main thread's event loop, which serves the worker's calls into it, until `done` or the deadline.
// Not QTest::qWaitFor: it sleeps 10 ms between its passes, and every call that the worker makes into the main
// thread and waits for would wait out that sleep (the window suites took four times as long).
inline bool serveUntil(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
