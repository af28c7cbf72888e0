#pragma once

#include <functional>
#include <string>
#include <vector>

// A benchmark goal is a ratio between two measurements taken in the same run: the subject and a baseline that
// does the unavoidable part of the same work. Figures are never pass/fail; they are printed for the record as
// "bench <name> ratio=<value> goal<=<value>" (or goal>=).
struct BenchRatio {
    std::string name;
    std::string baseline; // name of the registered baseline benchmark
    std::string subject;  // name of the registered subject benchmark
    enum class Goal { AtMost, AtLeast } goal = Goal::AtMost;
    double goalValue = 1.0;
    // false: ratio = subject time / baseline time (lower is better).
    // true:  ratio = baseline time / subject time, a throughput ratio (higher is better).
    bool throughput = false;
};

// Runs every registered Google Benchmark, then prints one line for each ratio. Returns the process exit code.
int runBenchRatios(int argc, char** argv, const std::vector<BenchRatio>& ratios);

// Prints the line for a ratio measured some other way (a memory figure, say).
void printBenchRatio(const std::string& name, double ratio, BenchRatio::Goal goal, double goalValue);

// The wall-clock seconds that work takes.
double seconds(const std::function<void()>& work);

// For ratios measured by hand on a shared machine: rounds alternate baseline and subject (each answering its
// seconds) and each side's best round counts. Answers subject / baseline.
double interleavedRatio(const std::function<double()>& baseline, const std::function<double()>& subject,
                        int rounds = 7);
