#include "EngineFixture.h"
#include "engine/Queue.h"
#include "platform/Log.h"

#include <cmath>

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
    NotificationCenter::defaultCenter().postNotificationName(u"PelrinConnected"_s);
    EXPECT_EQ(view.texts.back(), u"Connected"_s);
    status.setStatus(5);
    EXPECT_EQ(view.texts.back(), u"Downloading Track List"_s);
    status.setStatus(6);
    EXPECT_EQ(view.texts.back(), u"Connected"_s) << "the idle text stays what the last state set";
    NotificationCenter::defaultCenter().postNotificationName(u"PelrinDisconnected"_s);
    EXPECT_EQ(view.texts.back(), u"Disconnected"_s);
}

TEST_F(StatusDisplayerTest, IdleCodesBecomeTheIdleText) {
    struct Case {
        int code;
        const char* text;
        bool idle;
    };
    const Case cases[] = {
        {0, "Connected", true},
        {1, "Disconnected", true},
        {4, "No NJB Devices Found", true},
        {9, "Could Not Open NJB", true},
        {10, "Could Not Capture NJB", true},
        {2, "Uploading Track", false},
        {13, "Connecting", false},
        {24, "Uploading Album Art", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        status.setIdleString(u"before"_s);
        status.setStatus(c.code);
        EXPECT_EQ(view.texts.back(), QString::fromLatin1(c.text));
        EXPECT_EQ(status.idleString(), c.idle ? QString::fromLatin1(c.text) : u"before"_s);
        status.setStatus(6);
        EXPECT_EQ(view.texts.back(), status.idleString());
    }
}

TEST_F(StatusDisplayerTest, UnknownCodesAreLogged) {
    for (int code : {14, -1, 25, 1000}) {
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

TEST_F(StatusDisplayerTest, InconsistentCountsAreLoggedAndLeaveTheTotalBar) {
    Log::Capture log;
    std::shared_ptr<NJBTransactionResult> posted;
    NotificationCenter::defaultCenter().addObserver(
        this, u"PelrinTaskComplete"_s,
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

TEST_F(StatusDisplayerTest, DiskTextShowsUsedOfTotal) {
    status.updateDiskSpace(20ull * 1024 * 1024 * 1024, 5ull * 1024 * 1024 * 1024 + 512ull * 1024 * 1024);
    status.incrementTaskCount();
    status.taskComplete(NJBTransactionResult::initWithSuccess(true));
    EXPECT_EQ(view.disk, u"14 GB / 20 GB"_s);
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

TEST_F(EngineFixture, ReportsFromTheWorkerReachTheMainThread) {
    // The view asserts that it is only ever called on the main thread.
    status->incrementTaskCount();
    engine->addToQueue(task([this] {
        status->updateDiskSpace(2048, 1024);
        status->updateTaskProgress(40);
    }));
    ASSERT_TRUE(drained());
    EXPECT_NE(std::find(view.task.begin(), view.task.end(), 40.0), view.task.end());
    EXPECT_EQ(view.disk, u"1.0 KB / 2.0 KB"_s);
    EXPECT_EQ(started, 1);
    ASSERT_EQ(completed.size(), 1u);
}
