// The walk that finds the files of a copy or a drop, over one folder tree of 10,000 files in 500 folders,
// into the ordered list of files handed on, against a bare QDirIterator walk that collects the same files
// unordered.

#include "BenchRatio.h"
#include "views/FileSystemBrowserWalk.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr int kTopFolders = 20;
constexpr int kFoldersEach = 24; // 20 + 20 * 24 = 500 folders
constexpr int kFilesEach = 20;   // 500 * 20 = 10,000 files

struct Fixture {
    QTemporaryDir dir;
    QString root;

    Fixture() {
        root = dir.path() + QStringLiteral("/Drop");
        auto fill = [](const QString& folder, int seed) {
            QDir().mkpath(folder);
            for (int f = 0; f < kFilesEach; ++f) {
                // Mixed case, so that the order is not the one the names are made in.
                QFile file(folder + QStringLiteral("/%1 Track %2.mp3")
                                        .arg((f * 7 + seed) % 2 ? QStringLiteral("b") : QStringLiteral("A"))
                                        .arg((f * 13 + seed) % kFilesEach));
                file.open(QIODevice::WriteOnly);
            }
        };
        for (int t = 0; t < kTopFolders; ++t) {
            const QString top = root + QStringLiteral("/Artist %1").arg(kTopFolders - t);
            fill(top, t);
            for (int s = 0; s < kFoldersEach; ++s)
                fill(top + QStringLiteral("/album %1").arg(s), t + s);
        }
    }

    qsizetype drop() const {
        std::atomic<bool> cancel{false};
        std::atomic<qsizetype> found{0};
        return FileSystemBrowserWalk::collect({QFile::encodeName(root)}, cancel, found).files.size();
    }
    qsizetype walk() const {
        QStringList paths;
        QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.append(it.next());
        return paths.size();
    }
};

// Benchmark functions receive nothing but their state, so they reach the tree through this
// pointer. main sets it before any of them runs.
Fixture* fixture = nullptr;

void BM_QDirIteratorWalk(benchmark::State& state) {
    qsizetype files = 0;
    for (auto _ : state)
        files = fixture->walk();
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_QDirIteratorWalk)->Unit(benchmark::kMillisecond);

void BM_DropExpand(benchmark::State& state) {
    qsizetype files = 0;
    for (auto _ : state)
        files = fixture->drop();
    state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_DropExpand)->Unit(benchmark::kMillisecond);

// The machine is shared: rounds alternate baseline and subject and each side's best round counts.
double interleavedRatio() {
    double best[2] = {1e300, 1e300};
    for (int round = 0; round < 15; ++round) {
        for (int side = 0; side < 2; ++side) {
            // The starting side changes every round: baseline first in round 0, subject first in
            // round 1. That spreads file system cache effects over both.
            const int which = (round + side) % 2;
            const auto start = std::chrono::steady_clock::now();
            const qsizetype files = which == 0 ? fixture->walk() : fixture->drop();
            benchmark::DoNotOptimize(files);
            best[which] = std::min(
                best[which], std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    return best[1] / best[0];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Holds a widget, so it has to be made after the QApplication and destroyed before it, which
    // the order of these two locals ensures.
    Fixture data;
    fixture = &data;
    // Both sides must reach the same 10,000 files, or the ratio would compare unequal work. The
    // two passes also read the tree once before any timing.
    if (data.walk() != 10000 || data.drop() != 10000) {
        std::fprintf(stderr, "the generated tree does not hold 10,000 files\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The drop may take up to one and a half times as long as the plain walk, which leaves room
    // for the ordering.
    printBenchRatio("drop_expand_10000", interleavedRatio(), BenchRatio::Goal::AtMost, 1.5);
    return 0;
}
