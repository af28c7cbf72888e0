// The duplicates view's search over a virtual MTP player of 50,000 generated tracks, from a click on its Find
// button to the filled table (the copy of the cached list, the search thread, the hand-over through the queue
// and the main thread, the new table content drawn), against the duplicate search alone over a copy of the
// same list with the same tolerances.

#include "BenchRatio.h"
#include "app/MainController.h"
#include "app/MyNSWindow.h"
#include "bus/VirtualBus.h"
#include "device/NJB.h"
#include "engine/NJBQueueConsumer.h"
#include "engine/TaskEngine.h"
#include "platform/ConditionLock.h"
#include "platform/SettingsStore.h"
#include "player/PlayerFactory.h"
#include "store/Store.h"
#include "tools/DuplicateTrackFinder.h"
#include "views/DuplicateItemsModel.h"
#include "views/DuplicateItemsTab.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kTracks = 50000;

// Runs the event loop in short slices until done() holds. The condition is tested before the
// deadline, so one that already holds returns true at once. False means that the time, ten minutes
// by default, ran out.
bool spinUntil(const std::function<bool()>& done, int milliseconds = 600000) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    SettingsStore settings(scratch.filePath(u"settings.ini"_s));
    settings.setBool(u"connectOnStartup"_s, false);

    auto store = testbed::Store::create(testbed::Family::Mtp);
    testbed::Population population;
    population.tracks = kTracks;
    testbed::populate(*store, population);
    testbed::VirtualBus::instance().plug(testbed::makePlayer(store));

    int code = 0;
    {
        MainController controller(&settings);
        controller.setTerminateHandler([] {});
        controller.awakeFromNib();
        controller.windowMain()->resize(1200, 800);
        controller.windowMain()->show();
        NJBQueueConsumer& worker = controller.engine().consumer();
        auto drained = [&] {
            return spinUntil([&] {
                return worker.queueCondition() == NJBQueueConsumer::queueEmpty && worker.isWaitingForTasks();
            });
        };
        controller.connectToNJB();
        auto& tab = *static_cast<DuplicateItemsTab*>(controller.duplicateItemsTab());
        // The first showing reads the track list and searches once.
        controller.selectTab(MainController::DuplicatesView);
        if (!drained() || !controller.theNJB()->isConnected() ||
            !spinUntil([&] { return !tab.isSearching(); })) {
            std::fprintf(stderr, "the player did not connect or the first search did not end\n");
            return 1;
        }
        const std::shared_ptr<TrackList> list = controller.theNJB()->cachedTrackList();
        const DuplicateItemsTab::Tolerances tolerances =
            DuplicateItemsTab::tolerancesFrom(controller.preferences().get());
        const MyBool carryOn(true);
        auto baselineSearch = [&] {
            TrackList copy = *list;
            return DuplicateTrackFinder::findDuplicates(copy, tolerances.length, tolerances.filesize,
                                                        tolerances.title, tolerances.artist, carryOn);
        };
        // The subject must do the baseline's work: the same groups, a row for each of their tracks.
        std::vector<quint32> expected;
        const std::shared_ptr<DuplicateGroups> groups = baselineSearch();
        for (const TrackList& group : *groups)
            for (const auto& track : group)
                expected.push_back(track->itemID());
        auto shownIds = [&] {
            std::vector<quint32> ids;
            for (int row = 0; row < tab.model()->rowCount(); ++row)
                ids.push_back(tab.model()->trackAt(row)->itemID());
            return ids;
        };
        if (!list || list->size() != std::size_t(kTracks) || expected.empty() || shownIds() != expected) {
            std::fprintf(stderr, "the view did not list what the search finds\n");
            return 1;
        }
        std::vector<quint32> shown;
        const double ratio = interleavedRatio(
            [&] {
                TrackList copy = *list;
                std::shared_ptr<DuplicateGroups> result;
                const double time = seconds([&] {
                    result =
                        DuplicateTrackFinder::findDuplicates(copy, tolerances.length, tolerances.filesize,
                                                             tolerances.title, tolerances.artist, carryOn);
                });
                benchmark::DoNotOptimize(result);
                return time;
            },
            [&] {
                const double time = seconds([&] {
                    tab.findDuplicatesButton()->click();
                    spinUntil([&] { return !tab.isSearching(); });
                    // Whatever the window has not drawn yet of the new content, drawn now.
                    QCoreApplication::sendPostedEvents();
                });
                shown = shownIds();
                return time;
            });
        if (shown != expected) {
            std::fprintf(stderr, "the view showed %zu rows, not the %zu tracks of the search's groups\n",
                         shown.size(), expected.size());
            code = 1;
        }
        printBenchRatio("duplicates_view_50000", ratio, BenchRatio::Goal::AtMost, 1.25);
    }
    testbed::VirtualBus::instance().reset();
    return code;
}
