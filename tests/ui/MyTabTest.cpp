/*
 * Checks how tabs load and queue work, using two probe tabs that count their loads in a connected
 * main window. One test follows the load counts through view changes and a reconnect. The other
 * queues visible, hidden, failing and linked tasks, then compares what ran with what the queue
 * lists.
 */
#include "UiFixture.h"

using namespace Qt::StringLiterals;

class MyTabTest : public UiTest {
protected:
    // The device is plugged in before the start, and the probes are installed in the callback
    // given to start, so both pointers are set before a test body uses them.
    void SetUp() override {
        UiTest::SetUp();
        plug(testbed::Family::Mtp);
        start([this](MainController& main) {
            playlists = new ProbeTab(u"Playlists"_s);
            music = new ProbeTab(u"Music"_s);
            main.installTab(MainController::PlaylistsView, playlists);
            main.installTab(MainController::MusicView, music);
        });
    }

    ProbeTab* playlists = nullptr;
    ProbeTab* music = nullptr;
};

TEST_F(MyTabTest, ViewsLoadOncePerConnectionAndOnlyWhileShown) {
    controller->selectTab(MainController::MusicView);
    EXPECT_EQ(music->loads, 0) << "nothing to load while disconnected";
    ASSERT_TRUE(connect());
    EXPECT_EQ(music->loads, 1) << "the shown view loads at the connection";
    EXPECT_EQ(playlists->loads, 0) << "a hidden view never talks to the player";

    controller->selectTab(MainController::PlaylistsView);
    EXPECT_EQ(playlists->loads, 1);
    controller->selectTab(MainController::MusicView);
    controller->selectTab(MainController::PlaylistsView);
    EXPECT_EQ(music->loads, 1);
    EXPECT_EQ(playlists->loads, 1);

    // Disconnecting clears the activated mark, which is what lets the shown view load a second
    // time. The hidden music view stays at 1 load until it is selected again.
    controller->disconnectFromNJB();
    ASSERT_TRUE(drained());
    EXPECT_FALSE(playlists->hasActivatedSinceConnect());
    ASSERT_TRUE(connect());
    EXPECT_EQ(playlists->loads, 2) << "a shown view loads again after a reconnect";
    EXPECT_EQ(music->loads, 1);
    controller->selectTab(MainController::MusicView);
    EXPECT_EQ(music->loads, 2);
}

TEST_F(MyTabTest, OnlyUserVisibleTasksAreListedAndFollowUpsRunUnlessLinked) {
    ASSERT_TRUE(connect());
    // Both counts are taken after connecting, so the checks below measure only what this test
    // adds.
    const std::size_t rows = queue().queueItems().size();
    const unsigned counted = controller->status()->taskCount();
    std::vector<QString> ran;

    // The tasks write to the local vector by reference, so the queue has to be drained before the
    // test returns.
    auto hidden = visibleTask([&] {
        ran.push_back(u"hidden"_s);
        return NJBTransactionResult::initWithSuccess(true);
    });
    hidden->setDisplayStatus(false);
    music->addToQueue(hidden);

    auto failing = visibleTask([&] {
        ran.push_back(u"failing"_s);
        return NJBTransactionResult::initWithSuccess(false, u"Broken"_s);
    });
    auto followUp = [&](const QString& name) {
        auto item = NJBQueueItem::call([&ran, name] { ran.push_back(name); });
        item->setRunInMainThread(true);
        item->setDisplayStatus(false);
        return item;
    };
    auto unlinked = followUp(u"unlinked"_s);
    auto linked = followUp(u"linked"_s);
    // The link is made before the items are queued, so it is in place when the task fails.
    failing->cancelItemIfFail(linked);
    music->addToQueue(failing, {unlinked, linked}, u"Failing"_s);
    // Four items were queued, but only the failing one has its display status on, hence one more
    // row.
    EXPECT_EQ(queue().queueItems().size(), rows + 1);
    EXPECT_EQ(controller->status()->taskCount(), counted + 1);
    ASSERT_TRUE(drained());
    // The failure cancels the linked follow-up only; the unlinked one still runs, after the task
    // it follows.
    EXPECT_EQ(ran, (std::vector<QString>{u"hidden"_s, u"failing"_s, u"unlinked"_s}));
    EXPECT_EQ(queue().queueItems().back()->description(), u"Failing"_s);
    // Rows count from zero, so the old row count is the index of the new row.
    EXPECT_EQ(rowState(int(rows)), QueueTabItem::Error);
}
