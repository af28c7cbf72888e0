/*
 * Queues tasks on the engine from the main thread and checks in which order they run, what they
 * report and what cancelling or stopping does to them. Several tests park the worker inside a task
 * with a Gate, queue or cancel work behind it, then open the gate and call drained() before
 * looking at the records. The fixture's started, completed and view records cover a whole test, so
 * loops over cases clear what they count. Two tests need no engine and call process() on an item
 * directly.
 */
#include "EngineFixture.h"
#include "engine/Queue.h"
#include "engine/QueueTabItem.h"
#include "engine/StatusCode.h"
#include "platform/Log.h"

#include <QThread>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Blocks the worker inside a task until released, so that the test can enqueue behind it.
class Gate {
public:
    // One condition variable carries both signals, so each side waits on its own flag and changes
    // are announced with notify_all. m_open is not set back, so a wait() that comes after open()
    // returns at once.
    void wait() {
        std::unique_lock lock(m_mutex);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    // Keeps the main thread's event loop going meanwhile: the worker may need it before it enters.
    void waitUntilEntered() {
        waitFor([this] {
            std::lock_guard lock(m_mutex);
            return m_entered;
        });
    }
    // The same, with the main thread serving nothing meanwhile.
    void waitEnteredWithoutServing() {
        std::unique_lock lock(m_mutex);
        // The wait gives up after ten seconds without telling the caller, who has to check the
        // outcome, as the test below does with takenTask().
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_entered; });
    }
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
};

// A target with member operations of each shape the engine adapts.
class Recorder {
public:
    void none() { log.push_back(u"none"_s); }
    std::shared_ptr<NJBTransactionResult> one(const std::shared_ptr<QString>& text) {
        log.push_back(*text);
        return NJBTransactionResult::initWithSuccess(false, u"failed"_s, u"because"_s);
    }
    std::shared_ptr<QString> two(std::shared_ptr<QString> a, const std::shared_ptr<QString>& b) const {
        return std::make_shared<QString>(*a + *b);
    }
    std::vector<QString> log;
};

} // namespace

// Checks that a task and its sub-tasks stay together although two threads enqueue at once. The
// numbers encode the place: group 3 of the second producer is 1030, 1031, 1032, so the last digit
// gives the position within the group.
TEST_F(EngineFixture, TasksOfOneEnqueueRunTogetherAndInOrder) {
    std::mutex mutex;
    std::vector<int> order;
    auto record = [&](int n) {
        return task(
            [&, n] {
                std::lock_guard lock(mutex);
                order.push_back(n);
            },
            false);
    };
    Gate gate;
    // The worker must be inside this task before the producers start; otherwise it could empty the
    // queue as they fill it, and their groups would hardly meet there.
    add(task([&] { gate.wait(); }, false));
    gate.waitUntilEntered();

    // Groups of a task and two sub-tasks, enqueued from two threads while the worker is busy.
    auto producer = [&](int base) {
        for (int g = 0; g < 20; ++g) {
            const int first = base + g * 10;
            engine->addToQueue(record(first), {record(first + 1), record(first + 2)});
        }
    };
    std::thread other(producer, 1000);
    producer(0);
    other.join();
    gate.open();
    ASSERT_TRUE(drained());

    // Two producers with 20 groups of 3 make 120. The loops below read up to i + 2 and rely on
    // this size.
    ASSERT_EQ(order.size(), 120u);
    for (std::size_t i = 0; i < order.size(); i += 3) {
        EXPECT_EQ(order[i] % 10, 0) << "a group was split at " << i;
        EXPECT_EQ(order[i + 1], order[i] + 1);
        EXPECT_EQ(order[i + 2], order[i] + 2);
    }
    // Each producer's groups keep the order in which it enqueued them.
    int last0 = -1, last1 = -1;
    for (std::size_t i = 0; i < order.size(); i += 3) {
        // Both start at -1, below the smallest number 0. For 0, 1000, 10 the checks are 0 > -1,
        // 1000 > -1 and 10 > 0, so producers may mix while each keeps its own order.
        int& last = order[i] >= 1000 ? last1 : last0;
        EXPECT_GT(order[i], last);
        last = order[i];
    }
}

// Runs a task with each kind of answer and two follow-ups tied to it. Only a result that says
// failure cancels them; a null result does not, with or without a main-thread step.
TEST_F(EngineFixture, FailureCancelsFollowUpsWhichAreThenSkipped) {
    struct Case {
        const char* name;
        std::function<NJBQueueItem::Value()> answer;
        bool cancelsFollowUps;
    };
    const std::vector<Case> cases = {
        {"failed result",
         [] {
             return NJBQueueItem::Value{NJBTransactionResult::initWithSuccess(false, u"x"_s), {}};
         },
         true},
        {"successful result",
         [] {
             return NJBQueueItem::Value{NJBTransactionResult::initWithSuccess(true), {}};
         },
         false},
        {"null", [] { return NJBQueueItem::Value{}; }, false},
        {"a main-thread step without a result",
         [] {
             return NJBQueueItem::Value{nullptr, [] {}};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        started = 0;
        completed.clear();
        std::atomic<int> followUpsRun{0};
        // The operations refer to locals of this iteration, so the queue is drained before it
        // ends. The follow-ups are tied before queueing, since the worker may process the first
        // task as soon as it is added.
        auto first = NJBQueueItem::call([&c] { return c.answer(); });
        auto followUp1 = task([&] { ++followUpsRun; });
        auto followUp2 = task([&] { ++followUpsRun; });
        first->cancelItemIfFail(followUp1);
        first->cancelItemIfFail(followUp2);
        add(first);
        add(followUp1);
        add(followUp2);
        ASSERT_TRUE(drained());

        EXPECT_EQ(followUp1->cancelled(), c.cancelsFollowUps);
        EXPECT_EQ(followUp2->cancelled(), c.cancelsFollowUps);
        EXPECT_EQ(followUpsRun.load(), c.cancelsFollowUps ? 0 : 2);
        // Skipped tasks report nothing: neither a start nor a completion.
        const int reported = c.cancelsFollowUps ? 1 : 3;
        EXPECT_EQ(started, reported);
        ASSERT_EQ(int(completed.size()), reported);
        EXPECT_TRUE(first->itemsToCancelIfFail().empty());
        EXPECT_FALSE(first->hasOperation());
    }
}

// Neither operation yields a transaction result, yet each completion report carries one that says
// success.
TEST_F(EngineFixture, OperationAnsweringNothingCompletesAsSuccessWithEmptyTexts) {
    add(task([] {}));
    add(task([] { return std::make_shared<QString>(u"some object"_s); }));
    ASSERT_TRUE(drained());
    ASSERT_EQ(completed.size(), 2u);
    for (const auto& result : completed) {
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->success());
        EXPECT_TRUE(result->resultString().isEmpty());
        // A null QString is also empty, so isEmpty() alone would let a null text pass.
        EXPECT_FALSE(result->resultString().isNull());
        EXPECT_TRUE(result->extendedErrorString().isEmpty());
    }
}

// Cancels a task that is queued but not yet taken. The gate task is made with false and adds
// nothing to started or completed, so an entry there could come only from the skipped task.
TEST_F(EngineFixture, CancelledTaskIsSkippedWithoutReports) {
    Gate gate;
    add(task([&] { gate.wait(); }, false));
    gate.waitUntilEntered();
    bool ran = false;
    auto skipped = task([&] { ran = true; });
    skipped->setStatus(StatusCode::DownloadingTrack);
    add(skipped);
    skipped->cancel();
    gate.open();
    ASSERT_TRUE(drained());

    EXPECT_FALSE(ran);
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(std::count(view.texts.begin(), view.texts.end(), u"Downloading Track"_s), 0);
}

// cancel() lets go of the operation, its arguments and the follow-up list without cancelling the
// follow-up. Use counts of 1 mean that only this test's own pointers are left.
TEST(NJBQueueItem, CancelDropsReferencesButLeavesFollowUpsAlone) {
    auto target = std::make_shared<Recorder>();
    auto argument = std::make_shared<QString>(u"a"_s);
    auto item = NJBQueueItem::call(target, &Recorder::one, argument);
    auto followUp = NJBQueueItem::call([] {});
    item->cancelItemIfFail(followUp);
    item->cancel();

    EXPECT_TRUE(item->cancelled());
    EXPECT_FALSE(followUp->cancelled());
    EXPECT_FALSE(item->hasOperation());
    EXPECT_TRUE(item->itemsToCancelIfFail().empty());
    EXPECT_EQ(target.use_count(), 1);
    EXPECT_EQ(argument.use_count(), 1);
    // Processing a cancelled task does nothing.
    EXPECT_FALSE(item->process().result);
    EXPECT_TRUE(target->log.empty());
}

// Without a queue, the test plays the engine's part and runs mainThreadStep itself. A void
// operation gives a null result, a transaction result is passed through, and another type gets
// further only by way of handingOver().
TEST(NJBQueueItem, MemberOperationsTakeTheirArgumentsAndAnswerTheirResult) {
    auto target = std::make_shared<Recorder>();
    auto none = NJBQueueItem::call(target, &Recorder::none);
    EXPECT_FALSE(none->process().result);

    auto one = NJBQueueItem::call(target, &Recorder::one, std::make_shared<QString>(u"arg"_s));
    NJBQueueItem::Value value = one->process();
    ASSERT_TRUE(value.result);
    EXPECT_EQ(value.result->resultString(), u"failed"_s);
    EXPECT_EQ(value.result->extendedErrorString(), u"because"_s);

    // An answer that is not a transaction result is not reported; handed over, it reaches the next step.
    auto left = std::make_shared<QString>(u"left"_s);
    auto right = std::make_shared<QString>(u"right"_s);
    auto two = NJBQueueItem::call(target, &Recorder::two, left, right);
    EXPECT_FALSE(two->process().result);
    QString joined;
    auto handed = NJBQueueItem::handingOver(
        [target, left, right] {
            return NJBQueueItem::Answer<std::shared_ptr<QString>>{nullptr, target->two(left, right)};
        },
        [&joined](const std::shared_ptr<QString>& text) { joined = *text; });
    value = handed->process();
    EXPECT_FALSE(value.result);
    ASSERT_TRUE(value.mainThreadStep);
    value.mainThreadStep();
    EXPECT_EQ(joined, u"leftright"_s);
    EXPECT_EQ(target->log, (std::vector<QString>{u"none"_s, u"arg"_s}));
    EXPECT_EQ(left.use_count(), 1) << "processed tasks keep no reference to their arguments";
    // Emptied first, so that nothing the Value holds can add to the target's use count.
    value = {};
    EXPECT_EQ(target.use_count(), 1) << "processed tasks keep no reference to their target";
}

// The gate keeps the worker busy until all three tasks are queued; otherwise it could find the
// queue empty in between and go idle early.
TEST_F(EngineFixture, OneIdleAfterTheLastTaskAndNoneBetweenTasksQueuedMeanwhile) {
    Gate gate;
    add(task([&] { gate.wait(); }));
    gate.waitUntilEntered();
    add(task([] {}));
    add(task([] {}));
    gate.open();
    ASSERT_TRUE(drained());

    // Three tasks with status 2 keep "Uploading Track" in the status line (drawn once, as it does not
    // change); the idle text comes once, at the end.
    EXPECT_EQ(view.texts, (std::vector<QString>{u"Uploading Track"_s, u"Disconnected"_s}));
    EXPECT_TRUE(status->isIdle());
    EXPECT_EQ(view.total.back(), 0.0);
}

TEST_F(EngineFixture, MainThreadTaskRunsThereWhileTheWorkerWaits) {
    std::atomic<bool> mainTaskDone{false};
    bool ranOnMain = false;
    bool nextSawItDone = false;
    auto onMain = task(
        [&] {
            ranOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
            // The pause comes before the flag is set, so a worker that did not wait would run the
            // next task in these 20 ms and see false.
            QThread::msleep(20);
            mainTaskDone = true;
        },
        false);
    onMain->setRunInMainThread(true);
    add(onMain);
    add(task([&] { nextSawItDone = mainTaskDone.load(); }, false));
    ASSERT_TRUE(drained());
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(nextSawItDone);
}

// Follows a list from the worker's operation to the main-thread step. A failed result suppresses
// the step unless the item asks for HandOver::Always, but the completion is reported in each case.
TEST_F(EngineFixture, WhatTheWorkerFoundReachesTheMainThreadStepBehindItsCompletion) {
    struct Case {
        const char* name;
        bool success;
        NJBQueueItem::HandOver when;
        bool stepRuns;
    };
    const Case cases[] = {
        {"success", true, NJBQueueItem::HandOver::OnSuccess, true},
        {"failure", false, NJBQueueItem::HandOver::OnSuccess, false},
        {"failure, always handed over", false, NJBQueueItem::HandOver::Always, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        completed.clear();
        auto found = std::make_shared<std::vector<int>>(std::vector<int>{1, 2, 3});
        // Observes the list without owning it, so its expiry at the end shows that no closure or
        // queue entry still holds a copy.
        std::weak_ptr<std::vector<int>> watch = found;
        std::shared_ptr<std::vector<int>> received;
        bool onMain = false;
        std::size_t reportsBefore = 0;
        std::atomic<bool> stepDone{false};
        bool nextSawStep = false;
        // The operation is mutable so that std::move(found) really moves; a const closure would
        // copy the pointer and keep its own reference.
        auto task = NJBQueueItem::handingOver(
            [&c, found]() mutable {
                return NJBQueueItem::Answer<std::shared_ptr<std::vector<int>>>{
                    NJBTransactionResult::initWithSuccess(c.success), std::move(found)};
            },
            [&](std::shared_ptr<std::vector<int>> list) {
                received = std::move(list);
                onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                reportsBefore = completed.size();
                stepDone = true;
            },
            c.when);
        found.reset();
        add(task);
        // The local variable task hides the fixture's function, hence the qualified name. Made
        // with false, this task adds no second entry to completed.
        add(EngineFixture::task([&] { nextSawStep = stepDone.load(); }, false));
        ASSERT_TRUE(drained());

        EXPECT_EQ(bool(received), c.stepRuns);
        EXPECT_EQ(completed.size(), 1u);
        if (c.stepRuns) {
            EXPECT_EQ(*received, (std::vector<int>{1, 2, 3}));
            EXPECT_TRUE(onMain);
            EXPECT_EQ(reportsBefore, 1u) << "the step comes behind the task's completion report";
            EXPECT_TRUE(nextSawStep) << "the worker waits for the step";
        }
        received.reset();
        EXPECT_TRUE(watch.expired()) << "nothing of what was handed over stays behind";
    }
}

// Cancels two rows while the first one's task is running. That operation finishes and reports, but
// its main-thread step is dropped; the queued row runs neither its task nor its sub-task.
TEST_F(EngineFixture, CancelSkipsQueuedRowsAndTheStepOfTheRunningOneAndCountsTheSkipped) {
    Gate gate;
    bool stepRan = false;
    auto running = NJBQueueItem::handingOver(
        [&] {
            gate.wait();
            return NJBQueueItem::Answer<int>{nullptr, 1};
        },
        [&](int) { stepRan = true; });
    std::atomic<int> ran{0};
    auto queued = task([&] { ++ran; });
    auto queuedSub = task([&] { ++ran; }, false);
    auto rows =
        std::vector{std::make_shared<QueueTabItem>(running, std::vector<std::shared_ptr<NJBQueueItem>>{}),
                    std::make_shared<QueueTabItem>(queued, std::vector{queuedSub})};
    add(running);
    add(queued, {queuedSub});
    gate.waitUntilEntered();
    // The count below rests on the engine holding the first row's task as taken, so the test waits
    // for that too.
    ASSERT_TRUE(waitFor([&] { return engine->consumer().takenTask() == running; }));

    // The second row holds a task and a sub-task but adds just 1 to the count.
    EXPECT_EQ(engine->cancel(rows), 1u) << "the running task still reports; only the queued row is skipped";
    EXPECT_TRUE(queuedSub->cancelled());
    gate.open();
    ASSERT_TRUE(drained());
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(stepRan);
    EXPECT_EQ(completed.size(), 1u);
    for (const auto& row : rows)
        EXPECT_EQ(row->status(), QueueTabItem::Cancelled);
}

// Neither a task's completion nor the next task's start waits for the window: the worker runs the next task
// while the main thread has served nothing, and the queue view still sees the completion first. A row
// cancelled while its completion is on its way is not counted as skipped: it has reported.
TEST_F(EngineFixture, CompletionAndStartGoOnWithoutTheWindowAndKeepTheirOrder) {
    std::vector<QString> seen;
    auto& center = NotificationCenter::defaultCenter();
    // Only the address is used, as the key under which both observers are added and later removed
    // together.
    const int observer = 0;
    for (const QString& name : {Notifications::taskStarting, Notifications::taskComplete})
        center.addObserver(&observer, name, [&seen](const Notification& n) { seen.push_back(n.name); });
    Gate gate;
    Gate inSecond;
    auto first = task([&gate] { gate.wait(); });
    auto second = task([&inSecond] { inSecond.wait(); });
    const auto row = std::make_shared<QueueTabItem>(first, std::vector<std::shared_ptr<NJBQueueItem>>{});
    add(first);
    add(second);
    gate.waitUntilEntered();
    ASSERT_TRUE(waitFor([&] { return !seen.empty(); }));
    ASSERT_EQ(seen, std::vector<QString>{Notifications::taskStarting});
    seen.clear();
    // From here the main thread serves nothing until drained().
    gate.open();
    // Using waitFor() here would keep the event loop going and could deliver the notices, so seen
    // would no longer have to be empty below.
    inSecond.waitEnteredWithoutServing();
    EXPECT_EQ(engine->consumer().takenTask(), second);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(engine->cancel({row}), 0u);

    inSecond.open();
    // Stored so that the observers go before ASSERT_TRUE, which leaves the test on failure: their
    // callback refers to the local seen.
    const bool done = drained();
    center.removeObserver(&observer);
    ASSERT_TRUE(done);
    EXPECT_EQ(seen, (std::vector<QString>{Notifications::taskComplete, Notifications::taskStarting,
                                          Notifications::taskComplete}));
    EXPECT_EQ(status->taskCount(), 0u) << "the counts the idle step takes away match";
}

// A window that serves nothing holds the worker back after a few task starts: a run of tasks that end at
// once does not pile up their reports for it.
TEST_F(EngineFixture, AWindowThatServesNothingHoldsTheWorkerAfterAFewStarts) {
    std::atomic<int> ran{0};
    // Queued at once: a worker that found the queue empty would wait for this thread at its idle step.
    std::vector<std::shared_ptr<NJBQueueItem>> more;
    // Makes 19 tasks, which follow the leading one as its sub-tasks, 20 in all.
    for (int i = 1; i < 20; ++i)
        more.push_back(task([&ran] { ++ran; }));
    for (int i = 0; i < 20; ++i)
        status->incrementTaskCount();
    engine->addToQueue(task([&ran] { ++ran; }), more);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sleeps instead of calling waitFor(), because serving the event loop would release the worker
    // that is to be held back.
    while (ran.load() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(ran.load(), 2) << "each start waited for the window";
    // Gives the worker time to run on if nothing holds it; such short tasks would then pass the
    // bound of 6.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_LE(ran.load(), 6);
    ASSERT_TRUE(drained());
    EXPECT_EQ(ran.load(), 20);
}

TEST_F(EngineFixture, VisibleMainThreadTaskRunsAndIsLogged) {
    Log::Capture log;
    bool ran = false;
    auto onMain = task([&] { ran = true; });
    onMain->setRunInMainThread(true);
    add(onMain);
    ASSERT_TRUE(drained());
    EXPECT_TRUE(ran);
    EXPECT_TRUE(log.contains(u"displayStatus == YES for runInMainThread queue item!"_s));
    EXPECT_EQ(completed.size(), 1u) << "the main thread's drain reports its completion";
}

TEST_F(EngineFixture, StopsWhileTheRunningTaskCallsIntoTheMainThread) {
    // The worker is inside a task that keeps calling into the main thread when the main thread stops it.
    std::atomic<bool> running{false};
    std::atomic<int> calls{0};
    add(task([&] {
        running = true;
        for (int i = 0; i < 50; ++i) {
            status->runInMainThread([&] { ++calls; });
            QThread::msleep(1);
        }
    }));
    ASSERT_TRUE(waitFor([&] { return running.load(); }));
    // The main thread must serve the task's calls, so stop() has to keep doing that while it waits
    // for the worker. A count of 50 on return shows that the task ran to its end.
    engine->stop();
    EXPECT_EQ(calls.load(), 50);
    EXPECT_FALSE(engine->consumer().isRunningTask());
}
