/*
 * Passes the libraries' progress counts to a status displayer and tells the libraries whether to
 * go on. Both callbacks report through reportProgress, which reads the registered displayer from
 * one atomic pointer; while that is null, reports are dropped. The callbacks' return values carry
 * a cancel back into the library that called them.
 */
#include "device/TransferProgress.h"

#include "engine/StatusDisplayer.h"

#include <chrono>

namespace device {

namespace {

std::atomic<StatusDisplayer*> g_progressReporter{nullptr};

} // namespace

void setProgressReporter(StatusDisplayer* reporter) {
    g_progressReporter.store(reporter);
}

void clearProgressReporter(StatusDisplayer* reporter) {
    // Clears the pointer only if it still holds this displayer: with B registered after A,
    // clearing A leaves B in place. The exchange writes to its first argument on failure, hence
    // the copy.
    StatusDisplayer* expected = reporter;
    g_progressReporter.compare_exchange_strong(expected, nullptr);
}

void reportProgress(double percent) {
    if (StatusDisplayer* reporter = g_progressReporter.load(std::memory_order_acquire))
        reporter->updateTaskProgress(percent);
}

void reportProgress(uint64_t sent, uint64_t total) {
    if (StatusDisplayer* reporter = g_progressReporter.load(std::memory_order_acquire))
        reporter->updateTransferProgress(quint64(sent), quint64(total));
}

void beginTransfer(const QString& name) {
    if (StatusDisplayer* reporter = g_progressReporter.load(std::memory_order_acquire))
        reporter->startTransfer(name);
}

void endTransfer() {
    if (StatusDisplayer* reporter = g_progressReporter.load(std::memory_order_acquire))
        reporter->endTransfer();
}

int progress(u_int64_t sent, u_int64_t total, const char*, unsigned, void* data) {
    reportProgress(sent, total);
    // libnjb abandons the transfer on -1: it still completes the exchange and deletes a half-sent item.
    const auto* cancel = static_cast<const std::atomic<bool>*>(data);
    return cancel && cancel->load(std::memory_order_relaxed) ? -1 : 0;
}

int mtp_progress(uint64_t const sent, uint64_t const total, void const* const data) {
    const auto* context = static_cast<const ProgressContext*>(data);
    if (!context) {
        reportProgress(sent, total);
        return 0;
    }
    // Counted before the throttle, so that calls it skips still count towards
    // firstCancellableCall.
    const int call = ++context->calls;
    if (call == 1 && context->started && *context->started)
        (*context->started)();
    // Throttled, a count of 4096 goes unreported and 4100 is passed on.
    if (context->throttle && context->throttle->load(std::memory_order_relaxed) && sent % 10 != 0)
        return 0;
    reportProgress(sent, total);
    // With firstCancellableCall at 3 and no throttle, a cancel set from the start gives 0, 0, then
    // 1.
    if (context->cancel && context->cancel->load(std::memory_order_relaxed) &&
        call >= context->firstCancellableCall)
        return 1;
    return 0;
}

quint64 startMark() {
    return quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
}

double secondsSince(quint64 mark) {
    // Unsigned subtraction: the mark must come from an earlier startMark in this process. A
    // difference of 1500000000 nanoseconds gives 1.5.
    return double(startMark() - mark) / 1e9;
}

} // namespace device
