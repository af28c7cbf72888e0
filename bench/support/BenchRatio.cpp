/*
 * Runs the registered benchmarks once and turns pairs of their times into ratio lines. The
 * reporter prints the usual table while storing times by benchmark name; runBenchRatios() then
 * looks up both names of each pair and prints the ratio, or "unmeasured" if either time is absent
 * or not positive. The hand-timed helpers at the end work without the reporter.
 */
#include "BenchRatio.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace {

// Keeps the time per iteration of every benchmark run while still printing the usual console table.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: the ratio lines that follow must start their line for `make bench` to pick them up.
    CollectingReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Failed runs and aggregates such as means are left out, so a failed benchmark has no
            // time and its ratio is printed as unmeasured.
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            // The function name carries no suffix for iterations or real time, so ratio tables can
            // use the bare name. A repeated run overwrites the earlier time.
            m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double>& times() const { return m_times; }

private:
    std::map<std::string, double> m_times;
};

} // namespace

void printBenchRatio(const std::string& name, double ratio, BenchRatio::Goal goal, double goalValue) {
    std::printf("bench %s ratio=%.3f goal%s%.2f\n", name.c_str(), ratio,
                goal == BenchRatio::Goal::AtMost ? "<=" : ">=", goalValue);
    std::fflush(stdout);
}

int runBenchRatios(int argc, char** argv, const std::vector<BenchRatio>& ratios) {
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& times = reporter.times();
    for (const BenchRatio& r : ratios) {
        auto base = times.find(r.baseline);
        auto subject = times.find(r.subject);
        if (base == times.end() || subject == times.end() || base->second <= 0 || subject->second <= 0) {
            std::printf("bench %s ratio=unmeasured\n", r.name.c_str());
            continue;
        }
        // With a baseline of 2.0 and a subject of 2.1, the time ratio is 1.05 and the throughput
        // ratio 0.952.
        double ratio = r.throughput ? base->second / subject->second : subject->second / base->second;
        printBenchRatio(r.name, ratio, r.goal, r.goalValue);
    }
    return 0;
}

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double interleavedRatio(const std::function<double()>& baseline, const std::function<double()>& subject,
                        int rounds) {
    double best[2] = {1e300, 1e300};
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            // Even rounds run the baseline first, odd rounds the subject, so neither side gains
            // from its position.
            const int which = (round + side) % 2;
            best[which] = std::min(best[which], which == 0 ? baseline() : subject());
        }
    }
    return best[1] / best[0];
}
