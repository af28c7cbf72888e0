#pragma once

#include "device/NJB.h"
#include "engine/NJBQueueConsumer.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "engine/StatusDisplayer.h"
#include "engine/StatusView.h"
#include "engine/TaskEngine.h"
#include "platform/MainThreadChannel.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

// The high-speed USB 2.0 bus the device benchmarks run their players on, in bytes per second.
inline constexpr std::uint64_t kHighSpeedBus = 35'000'000;

// A size of a benchmark's run that an environment variable may set (for trying the growth by hand).
inline int benchSetting(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// A status view that shows nothing: the benchmark measures the work, not a window.
class SilentView : public StatusView {
public:
    void showStatusText(const QString&) override {}
    void showTaskProgress(double) override {}
    void showTotalProgress(double) override {}
    void showDiskSpaceText(const QString&) override {}
};

// The program's wiring for a benchmark of the device object: a status displayer over a view of the
// benchmark's own, and a started engine whose worker runs the device object.
template <class View>
struct DeviceProgram {
    DeviceProgram()
        : status(std::make_shared<StatusDisplayer>(&view))
        , engine(std::make_unique<TaskEngine>(status))
        , njb(std::make_shared<NJB>()) {
        engine->start();
        njb->setStatusDisplayer(status);
        njb->setMainThreadChannel(engine->channel());
    }
    ~DeviceProgram() {
        onWorker([this] { njb->disconnect(); });
        engine->stop();
    }
    DeviceProgram(const DeviceProgram&) = delete;
    DeviceProgram& operator=(const DeviceProgram&) = delete;

    // Queues `function` as a user-visible task, counted as the views count the tasks they queue, so that its
    // progress reports take the path they take in the program; `done` is set when it has run.
    void queue(const std::function<void()>& function, std::atomic<bool>& done) {
        auto task = NJBQueueItem::call([&function, &done] {
            function();
            done.store(true);
        });
        task->setStatus(StatusCode::UploadingTrack);
        status->incrementTaskCount();
        engine->addToQueue(task);
    }
    // The task has run and the worker's idle step after it is over, so the next task can be counted.
    bool finished(const std::atomic<bool>& done) const {
        return done.load() && engine->consumer().isWaitingForTasks();
    }
    // Runs `function` on the worker and serves its calls into the main thread until it is over.
    void onWorker(const std::function<void()>& function) {
        std::atomic<bool> done{false};
        queue(function, done);
        engine->channel()->serveUntil([&] { return finished(done); });
    }

    View view;
    std::shared_ptr<StatusDisplayer> status;
    std::unique_ptr<TaskEngine> engine;
    std::shared_ptr<NJB> njb;
};
