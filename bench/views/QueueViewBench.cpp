// Registering 5,000 tasks with the queue view while it is shown, against appending 5,000 rows of four texts
// to a plain QStandardItemModel shown in a QTableView: the cost of a table that takes rows one at a time.

#include "BenchRatio.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "engine/StatusDisplayer.h"
#include "views/QueueTab.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

namespace {

constexpr int rows = 5000;

// The second call picks up events that handling the first batch may have posted, such as a repaint
// after a layout.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void BM_StandardModelAppend5000(benchmark::State& state) {
    for (auto _ : state) {
        // The model is declared before the view, so it is destroyed after it.
        QStandardItemModel model(0, 4);
        QTableView view;
        view.setModel(&model);
        view.resize(800, 600);
        view.show();
        settle();
        // The model takes ownership of the items. Each appendRow announces its own insertion to
        // the shown view, which is the cost being compared.
        for (int i = 0; i < rows; ++i)
            model.appendRow({new QStandardItem(QStringLiteral("Uploading Track")),
                             new QStandardItem(QStringLiteral("Uploading track '%1'").arg(i)),
                             new QStandardItem(QStringLiteral("Queued")), new QStandardItem()});
        view.scrollToBottom();
        settle();
    }
}

// One status object serves all passes, while the tab is made anew, so every pass starts with an
// empty table.
void BM_QueueViewAdd5000(benchmark::State& state) {
    auto status = std::make_shared<StatusDisplayer>();
    for (auto _ : state) {
        QueueTab tab;
        tab.setStatusDisplayer(status);
        tab.resize(800, 600);
        tab.show();
        settle();
        for (int i = 0; i < rows; ++i) {
            // The task's function is empty and is not run here; only its registration is timed.
            auto task = NJBQueueItem::call([] {});
            task->setStatus(StatusCode::UploadingTrack);
            tab.addItem(task, {}, QStringLiteral("Uploading track '%1'").arg(i));
        }
        settle();
        // The status object outlives the tab, so the pass's 5,000 tasks are cancelled there before
        // the next pass.
        status->cancelTasks(rows);
    }
}

BENCHMARK(BM_StandardModelAppend5000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_QueueViewAdd5000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // A baseline of 50 ms would allow the queue view 100 ms.
    return runBenchRatios(argc, argv,
                          {{"queue_view_add_5000", "BM_StandardModelAppend5000", "BM_QueueViewAdd5000",
                            BenchRatio::Goal::AtMost, 2.0}});
}
