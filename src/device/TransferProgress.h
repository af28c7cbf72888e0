#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <functional>
#include <sys/types.h>

class StatusDisplayer;

// The libraries' progress callbacks and the clock of a transfer. The callbacks run on the worker, inside a
// library call; they report to the one status displayer that the device object registered.
namespace device {

// The context that mtp_progress reads: a throttle flag and a cancel flag, and the first callback at which a
// cancel leaves the player's session usable.
struct ProgressContext {
    const std::atomic<bool>* throttle;
    const std::atomic<bool>* cancel;
    int firstCancellableCall = 1;
    // Called at the first callback, when an upload's object exists on the player.
    const std::function<void()>* started = nullptr;
    mutable int calls = 0;
};

// libmtp cannot abandon a download cleanly before its third callback, nor an upload before its second.
constexpr int firstCancellableDownloadCall = 3;
constexpr int firstCancellableUploadCall = 2;

// libnjb's progress callback; `data` is the cancel flag (a const std::atomic<bool>*) or null.
int progress(u_int64_t sent, u_int64_t total, const char* buffer, unsigned length, void* data);
int mtp_progress(uint64_t const sent, uint64_t const total, void const* const data);
void setProgressReporter(StatusDisplayer* reporter);
void clearProgressReporter(StatusDisplayer* reporter);
void reportProgress(double percent);
// A callback's count of what is done of the whole: bytes within a transfer named by beginTransfer.
void reportProgress(uint64_t sent, uint64_t total);
// Around a library's transfer call: names what it moves, so that the task bar counts its bytes.
void beginTransfer(const QString& name);
void endTransfer();

quint64 startMark();
double secondsSince(quint64 mark);

} // namespace device
