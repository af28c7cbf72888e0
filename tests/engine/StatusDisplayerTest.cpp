#include "EngineFixture.h"
#include "engine/Queue.h"
#include "engine/StatusCode.h"
#include "platform/Log.h"
#include "platform/Notifications.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// A status displayer on the main thread alone: every call runs at once, as it does there.
class StatusDisplayerTest : public ::testing::Test {
protected:
    RecordingView view;
    StatusDisplayer status{&view};
};

} // namespace

TEST_F(StatusDisplayerTest, StartsDisconnectedAndFollowsTheConnection) {
    EXPECT_EQ(view.texts.back(), u"Disconnected"_s);
    NotificationCenter::defaultCenter().postNotificationName(Notifications::connected);
    EXPECT_EQ(view.texts.back(), u"Connected"_s);
    status.setStatus(StatusCode::DownloadingTrackList);
    EXPECT_EQ(view.texts.back(), u"Downloading Track List"_s);
    status.setStatus(StatusCode::Idle);
    EXPECT_EQ(view.texts.back(), u"Connected"_s) << "the idle text stays what the last state set";
    NotificationCenter::defaultCenter().postNotificationName(Notifications::disconnected);
    EXPECT_EQ(view.texts.back(), u"Disconnected"_s);
}

TEST_F(StatusDisplayerTest, IdleCodesBecomeTheIdleText) {
    struct Case {
        int code;
        const char* text;
        bool idle;
    };
    const Case cases[] = {
        {StatusCode::Connected, "Connected", true},
        {StatusCode::Disconnected, "Disconnected", true},
        {StatusCode::NoDevicesFound, "No NJB Devices Found", true},
        {StatusCode::CouldNotOpen, "Could Not Open NJB", true},
        {StatusCode::CouldNotCapture, "Could Not Capture NJB", true},
        {StatusCode::UploadingTrack, "Uploading Track", false},
        {StatusCode::Connecting, "Connecting", false},
        {StatusCode::UploadingAlbumArt, "Uploading Album Art", false},
        {StatusCode::ConvertingTrack, "Converting Track", false},
        {StatusCode::SummingUpSync, "Summing Up Sync", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        status.setIdleString(u"before"_s);
        status.setStatus(c.code);
        EXPECT_EQ(view.texts.back(), QString::fromLatin1(c.text));
        EXPECT_EQ(status.idleString(), c.idle ? QString::fromLatin1(c.text) : u"before"_s);
        status.setStatus(StatusCode::Idle);
        EXPECT_EQ(view.texts.back(), status.idleString());
    }
}

TEST_F(StatusDisplayerTest, UnknownCodesAreLogged) {
    for (int code : {int(StatusCode::None), -1, int(StatusCode::Count), 1000}) {
        Log::Capture log;
        status.setStatus(code);
        EXPECT_EQ(view.texts.back(), u"Unknown Status"_s);
        EXPECT_TRUE(log.contains(u"Unknown status %1 in StatusDisplayer.statusStringForStatus"_s.arg(code)));
    }
}

TEST_F(StatusDisplayerTest, TotalProgressOfThreeTasks) {
    for (int i = 0; i < 3; ++i)
        status.incrementTaskCount();
    status.taskComplete(NJBTransactionResult::initWithSuccess(true));
    EXPECT_NEAR(view.total.back(), 33.333, 0.01);
    status.taskComplete(NJBTransactionResult::initWithSuccess(true));
    EXPECT_NEAR(view.total.back(), 66.667, 0.01);
    status.updateTaskProgress(50);
    EXPECT_EQ(view.task.back(), 50.0);
    EXPECT_NEAR(view.total.back(), 83.333, 0.01);
    EXPECT_FALSE(status.isIdle());

    status.setIdle();
    EXPECT_TRUE(status.isIdle());
    EXPECT_EQ(status.tasksComplete(), 0u);
    EXPECT_EQ(view.task.back(), 0.0);
    EXPECT_EQ(view.total.back(), 0.0);
}

// The bars draw tenths of a percent: a report that would leave both on the steps they show is not drawn
// again, a report behind what the task has shown holds its bar, and each task draws its first report whatever
// the bars showed before.
TEST_F(StatusDisplayerTest, ReportsWithinTheShownStepsDrawOnce) {
    struct Case {
        const char* name;
        std::vector<double> reports;
        std::size_t draws;
        double shown;
    };
    const Case cases[] = {
        {"within one step", {40.0, 40.01, 40.04, 39.96}, 1, 40.0},
        {"a new step each", {40.0, 40.06, 40.2, 40.3}, 4, 40.3},
        {"a step back is held", {10.0, 10.02, 20.0, 10.01}, 2, 20.0},
        {"from the start again", {30.0, 60.0, 0.0, 5.0, 61.0}, 3, 61.0},
        {"past the end", {100.0, 100.3, 250.0}, 1, 100.0},
    };
    status.incrementTaskCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status.startTask();
        const std::size_t before = view.task.size();
        for (double report : c.reports)
            status.updateTaskProgress(report);
        EXPECT_EQ(view.task.size() - before, c.draws);
        EXPECT_TRUE(std::is_sorted(view.task.begin() + std::ptrdiff_t(before), view.task.end()));
        const int last = StatusView::progressStep(c.shown);
        EXPECT_EQ(StatusView::progressStep(view.task.back()), last);
        EXPECT_EQ(StatusView::progressStep(view.total.back()), last) << "one task, none complete";
    }
}

// Whatever else moves the bars (a task counted or completed, the idle step), the next report draws what it
// should: the bars never keep a value that a skipped report would have changed.
TEST_F(StatusDisplayerTest, BarsFollowEveryChangeOfTheCounts) {
    const auto shows = [this](double task, double total) {
        EXPECT_EQ(StatusView::progressStep(view.task.back()), StatusView::progressStep(task));
        EXPECT_EQ(StatusView::progressStep(view.total.back()), StatusView::progressStep(total));
    };
    status.incrementTaskCount();
    status.incrementTaskCount();
    status.startTask();
    status.updateTaskProgress(50);
    shows(50, 25);
    status.incrementTaskCount();
    status.updateTaskProgress(50.01);
    shows(50, 16.667);
    status.taskComplete(NJBTransactionResult::initWithSuccess(true));
    shows(50, 33.333);
    status.updateTaskProgress(50); // a late report of the completed task
    shows(50, 50);
    status.startTask();
    status.updateTaskProgress(50);
    shows(50, 50);

    status.setIdle();
    shows(0, 0);
    status.incrementTaskCount();
    status.startTask();
    status.updateTaskProgress(0);
    shows(0, 0);
    status.updateTaskProgress(50);
    shows(50, 50);
    status.taskComplete(NJBTransactionResult::initWithSuccess(true));
    shows(50, 100);
    status.setIdle();
    shows(0, 0);
}

TEST_F(StatusDisplayerTest, InconsistentCountsAreLoggedAndLeaveTheTotalBar) {
    Log::Capture log;
    std::shared_ptr<NJBTransactionResult> posted;
    NotificationCenter::defaultCenter().addObserver(
        this, Notifications::taskComplete,
        [&](const Notification& n) { posted = std::static_pointer_cast<NJBTransactionResult>(n.object); });
    auto result = NJBTransactionResult::initWithSuccess(true, u"done"_s);
    status.taskComplete(result);
    EXPECT_TRUE(log.contains(u"taskCount == 0 in taskComplete!"_s));
    EXPECT_TRUE(view.total.empty());
    EXPECT_EQ(posted, result) << "the completion is posted all the same";

    status.setIdle();
    EXPECT_TRUE(log.containsPrefix(u"taskCount == 0 in updateTaskProgress!"_s));
    EXPECT_EQ(view.total.back(), 0.0);
    EXPECT_EQ(view.task.back(), 0.0);

    status.incrementTaskCount();
    status.updateTaskProgress(150);
    EXPECT_TRUE(log.contains(u"totalProgress > 100.0 in updateTaskProgress"_s));
    EXPECT_EQ(view.total.back(), 0.0);
    NotificationCenter::defaultCenter().removeObserver(this);
}

// The bars' texts through a run of two tasks: a named transfer counts its bytes on the task bar (no speed
// before it can be timed), what follows the transfer in the same task is a plain share that holds the bar,
// the next task starts bare, and the idle step leaves both bars bare.
TEST_F(StatusDisplayerTest, BarsSayWhatTheRunAndItsTransferStandAt) {
    status.incrementTaskCount();
    status.incrementTaskCount();
    status.startTask();
    EXPECT_EQ(view.totalTexts.back(), u"Task 1 of 2"_s);
    status.startTransfer(u"song.mp3"_s);
    status.updateTransferProgress(0, 4'000'000);
    EXPECT_EQ(view.taskTexts.back(), u"song.mp3 | 0 bytes of 4.0 MB (0%)"_s);
    status.updateTransferProgress(1'000'000, 4'000'000);
    EXPECT_EQ(view.taskTexts.back(), u"song.mp3 | 1.0 MB of 4.0 MB (25%)"_s);
    EXPECT_EQ(view.task.back(), 25.0);
    EXPECT_EQ(view.total.back(), 12.5);
    const std::size_t draws = view.taskTexts.size();
    status.updateTransferProgress(1'000'100, 4'000'000);
    EXPECT_EQ(view.taskTexts.size(), draws) << "a report that changes neither bar nor text is not drawn";
    status.updateTransferProgress(4'000'000, 4'000'000);
    EXPECT_EQ(view.taskTexts.back(), u"song.mp3 | 4.0 MB of 4.0 MB (100%)"_s);
    status.endTransfer();
    status.updateTransferProgress(3, 4);
    EXPECT_EQ(view.taskTexts.back(), u"100%"_s) << "counts after the transfer are no bytes of it";
    EXPECT_EQ(view.task.back(), 100.0) << "and they do not take the bar back";
    status.taskComplete(NJBTransactionResult::initWithSuccess(true));
    EXPECT_EQ(view.totalTexts.back(), u"Task 2 of 2"_s);

    status.startTask();
    EXPECT_EQ(view.task.back(), 0.0);
    EXPECT_EQ(view.taskTexts.back(), QString()) << "nothing of the last task's file stays";
    status.updateTransferProgress(1, 2);
    EXPECT_EQ(view.taskTexts.back(), u"50%"_s) << "a count outside a named transfer";
    status.taskComplete(NJBTransactionResult::initWithSuccess(true));
    EXPECT_EQ(view.total.back(), 100.0);
    EXPECT_EQ(view.totalTexts.back(), u"Task 2 of 2"_s);

    status.setIdle();
    EXPECT_EQ(view.taskTexts.back(), QString());
    EXPECT_EQ(view.totalTexts.back(), QString());
    EXPECT_EQ(view.task.back(), 0.0);
    EXPECT_EQ(view.total.back(), 0.0);
}

// A task's bar is held where it has been only within the task: a task the user does not see, which the
// worker may run right behind another with no idle step between, draws its reports from its own start.
TEST_F(StatusDisplayerTest, EachTaskHoldsTheBarOnlyWithinItself) {
    status.incrementTaskCount();
    status.startTask();
    status.updateTaskProgress(60);
    status.updateTaskProgress(30);
    EXPECT_EQ(view.task.back(), 60.0);
    status.startUnseenTask();
    status.updateTaskProgress(20);
    EXPECT_EQ(view.task.back(), 20.0);
    status.updateTaskProgress(10);
    EXPECT_EQ(view.task.back(), 20.0);
}

// In the desktop's units: decimal, one decimal place.
TEST_F(StatusDisplayerTest, DiskTextShowsUsedOfTotal) {
    status.updateDiskSpace(16'000'000'000ull, 5'450'000'000ull);
    status.incrementTaskCount();
    status.taskComplete(NJBTransactionResult::initWithSuccess(true));
    EXPECT_EQ(view.disk, u"10.6 GB / 16.0 GB"_s);
}

TEST_F(StatusDisplayerTest, RunInMainThreadOnTheMainThreadRunsAtOnce) {
    auto queue = std::make_shared<Queue>();
    status.setMainThreadQueue(queue);
    status.setMainThreadQueueLock(std::make_shared<std::mutex>());
    bool ran = false;
    status.runInMainThread([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(queue->isEmpty());
}

namespace {

bool isSubsequence(const std::vector<double>& part, const std::vector<double>& whole) {
    auto at = whole.begin();
    for (double value : part) {
        at = std::find(at, whole.end(), value);
        if (at == whole.end())
            return false;
        ++at;
    }
    return true;
}

} // namespace

// Reports that would draw nothing new are not handed over (progress within the shown steps, the status text
// and the disk text already shown), and what is drawn is what was reported, in order, with each completion's
// figures among it.
TEST_F(EngineFixture, ReportsThatDrawNothingNewAreNotDrawn) {
    const auto reports = [this] {
        for (int i = 0; i < 200; ++i)
            status->updateTaskProgress(40 + i * 0.0002);
        status->updateTaskProgress(40.5);
    };
    // Both counted and queued before the worker takes the first, so that the total bar's figures are fixed
    // (the first task's start does not wait for this thread, and the worker might run it before the second
    // one came).
    status->incrementTaskCount();
    status->incrementTaskCount();
    engine->addToQueue(task(reports), {task(reports)});
    ASSERT_TRUE(drained());
    // Each task's bar starts empty; that 0 is drawn unless the task's first report replaced it in time.
    EXPECT_TRUE(isSubsequence(view.task, {0, 40, 40.5, 0, 40, 40.5, 0}))
        << ::testing::PrintToString(view.task);
    EXPECT_EQ(view.task.back(), 0.0);
    EXPECT_TRUE(isSubsequence(view.total, {20, 20.25, 50, 70, 70.25, 100, 100, 0}));
    EXPECT_TRUE(isSubsequence({50, 100, 0}, view.total)) << "each completion and the idle step are drawn";
    EXPECT_EQ(view.texts, (std::vector<QString>{u"Uploading Track"_s, u"Disconnected"_s}));
    EXPECT_EQ(view.diskDraws, 1);
}

// A report from the worker returns while the main thread does not serve it, and the main thread then draws
// only the latest of each. A report made on the main thread meanwhile is newer than the worker's and stays.
TEST_F(EngineFixture, ReportsDoNotWaitForTheMainThread) {
    std::atomic<bool> reported{false};
    std::atomic<bool> release{false};
    status->incrementTaskCount();
    engine->addToQueue(task(
        [&] {
            for (int i = 1; i <= 500; ++i)
                status->updateTaskProgress(i * 0.1);
            status->showText(u"first"_s);
            status->showText(u"second"_s);
            status->updateDiskSpace(4096, 1024);
            status->displayTotalProgress(12.5);
            reported = true;
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        false));
    // The main thread is blocked here, outside its event loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!reported.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(reported.load()) << "a report waited for the main thread";
    EXPECT_TRUE(view.task.empty());
    EXPECT_TRUE(view.texts.empty());

    ASSERT_TRUE(waitFor([this] { return !status->hasUndrawnReports() && !view.task.empty(); }));
    EXPECT_EQ(view.task, std::vector<double>{50.0});
    EXPECT_EQ(view.total, std::vector<double>{12.5});
    EXPECT_EQ(view.texts, std::vector<QString>{u"second"_s});

    std::thread([&] { status->showText(u"from the worker"_s); }).join();
    status->showText(u"from the window"_s);
    release = true;
    ASSERT_TRUE(waitFor([&] { return !status->hasUndrawnReports(); }));
    EXPECT_EQ(view.texts.back(), u"from the window"_s);
    EXPECT_EQ(std::count(view.texts.begin(), view.texts.end(), u"from the worker"_s), 0);
    ASSERT_TRUE(drained());
}

// While the window is busy for stretches, the reports of each task are drawn in the order they were made and
// fewer than were made, and each task's last figures are on screen when its completion is posted, before
// anything of the next task.
TEST_F(EngineFixture, EachTaskEndsOnItsLastFiguresBeforeTheNextStarts) {
    struct Shown {
        double task;
        double total;
        QString text;
    };
    std::vector<Shown> atCompletion;
    std::vector<Shown> atStart;
    const auto shown = [this] {
        return Shown{view.task.empty() ? -1 : view.task.back(), view.total.empty() ? -1 : view.total.back(),
                     view.texts.empty() ? QString() : view.texts.back()};
    };
    auto& center = NotificationCenter::defaultCenter();
    const int observer = 0;
    center.addObserver(&observer, Notifications::taskComplete,
                       [&](const Notification&) { atCompletion.push_back(shown()); });
    center.addObserver(&observer, Notifications::taskStarting,
                       [&](const Notification&) { atStart.push_back(shown()); });

    const double finals[] = {70.0, 30.0};
    const int codes[] = {StatusCode::UploadingTrack, StatusCode::DownloadingFile};
    for (int t = 0; t < 2; ++t) {
        auto item = task([this, last = finals[t]] {
            for (double p = 0.5; p <= last; p += 0.5) {
                status->updateTaskProgress(p);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        item->setStatus(codes[t]);
        status->incrementTaskCount();
        engine->addToQueue(item);
    }
    // The window alternates 20 ms of work with serving its loop.
    ASSERT_TRUE(waitFor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return idle() && engine->consumer().isWaitingForTasks();
    }));
    NotificationCenter::defaultCenter().removeObserver(&observer);

    ASSERT_EQ(atCompletion.size(), 2u);
    ASSERT_EQ(atStart.size(), 2u);
    EXPECT_EQ(atCompletion[0].task, 70.0);
    EXPECT_EQ(atCompletion[0].total, 50.0);
    EXPECT_EQ(atCompletion[0].text, u"Uploading Track"_s);
    EXPECT_EQ(atStart[1].task, 70.0) << "nothing of the second task is drawn before it starts";
    EXPECT_EQ(atStart[1].text, u"Uploading Track"_s);
    EXPECT_EQ(atCompletion[1].task, 30.0);
    EXPECT_EQ(atCompletion[1].total, 100.0);
    EXPECT_EQ(atCompletion[1].text, u"Downloading File"_s);

    // The task bar's draws: forward within each task, then the idle step's 0.
    ASSERT_FALSE(view.task.empty());
    EXPECT_EQ(view.task.back(), 0.0);
    ASSERT_GE(view.task.size(), 3u);
    const auto secondStart = std::is_sorted_until(view.task.begin(), view.task.end());
    ASSERT_NE(secondStart, view.task.end());
    EXPECT_EQ(*(secondStart - 1), 70.0);
    EXPECT_TRUE(std::is_sorted(secondStart, view.task.end() - 1)) << ::testing::PrintToString(view.task);
    EXPECT_EQ(*(view.task.end() - 2), 30.0);
    EXPECT_LT(view.task.size(), std::size_t(140 + 60) / 2) << "busy stretches gather reports into one draw";
    EXPECT_TRUE(std::is_sorted(view.total.begin(), view.total.end() - 1));
}

TEST_F(EngineFixture, ReportsFromTheWorkerReachTheMainThread) {
    // The view asserts that it is only ever called on the main thread.
    status->incrementTaskCount();
    engine->addToQueue(task([this] {
        status->updateDiskSpace(2000, 1000);
        status->updateTaskProgress(40);
    }));
    ASSERT_TRUE(drained());
    EXPECT_NE(std::find(view.task.begin(), view.task.end(), 40.0), view.task.end());
    EXPECT_EQ(view.disk, u"1.0 kB / 2.0 kB"_s);
    EXPECT_EQ(started, 1);
    ASSERT_EQ(completed.size(), 1u);
}
