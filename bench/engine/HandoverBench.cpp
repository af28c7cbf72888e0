// The cost of one synchronous hand-over from the worker into the main thread and back, against a bare
// two-thread condition-variable ping-pong: the thread wake-ups that no hand-over can avoid.

#include "BenchRatio.h"
#include "engine/Queue.h"
#include "engine/StatusDisplayer.h"
#include "engine/TaskEngine.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

StatusDisplayer* g_status = nullptr;

void BM_ConditionVariablePingPong(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable changed;
    bool request = false;
    bool stop = false;
    std::thread partner([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return request || stop; });
            if (stop)
                return;
            request = false;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        request = true;
        changed.notify_all();
        changed.wait(lock, [&] { return !request; });
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    partner.join();
}

void BM_MainThreadHandover(benchmark::State& state) {
    int counter = 0;
    for (auto _ : state)
        g_status->runInMainThread([&counter] { ++counter; });
    benchmark::DoNotOptimize(counter);
}

BENCHMARK(BM_ConditionVariablePingPong)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_MainThreadHandover)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    auto status = std::make_shared<StatusDisplayer>();
    TaskEngine engine(status);
    engine.start();
    g_status = status.get();

    int code = 0;
    // The benchmarks run on a thread of their own, as the worker does, while the main thread runs its event
    // loop. The hand-over needs the channel in place: queue a task and let it set the proxy first.
    std::thread runner([&] {
        while (!engine.consumer().mainThreadProxy())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        code = runBenchRatios(argc, argv,
                              {{"main_thread_handover", "BM_ConditionVariablePingPong",
                                "BM_MainThreadHandover", BenchRatio::Goal::AtMost, 1.25}});
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    runner.join();
    engine.stop();
    return code;
}
