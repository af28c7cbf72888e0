/*
 * Exercises the platform helpers one by one: notifications, calls handed to the main thread, a
 * lock with a condition, stored settings, alerts and home paths. In the threading tests the test
 * body plays the main thread and short-lived std::threads play the worker. Their lambdas write to
 * locals of the test, so a thread is joined before its plain results are checked. The notification
 * center is shared by the whole process, so a test must leave no observer behind that refers to
 * its locals.
 */
#include "EngineFixture.h"
#include "ScriptedAlertPresenter.h"
#include "platform/ConditionLock.h"
#include "platform/HomeFolder.h"
#include "platform/MainThreadChannel.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QEventLoop>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

TEST(NotificationCenter, DeliversByNameAndForgetsDestroyedObservers) {
    auto& center = NotificationCenter::defaultCenter();
    std::vector<QString> seen;
    auto* observer = new QObject;
    // The observer's address is the key for its registrations. The payload travels as an untyped
    // shared pointer, so the handler must cast it back to the type that was posted.
    center.addObserver(observer, u"Ping"_s, [&](const Notification& n) {
        seen.push_back(*std::static_pointer_cast<QString>(n.object));
    });
    // Same observer under a second name: a post of "Ping" must not reach this handler.
    center.addObserver(observer, u"Other"_s, [&](const Notification&) { seen.push_back(u"other"_s); });
    center.postNotificationName(u"Ping"_s, std::make_shared<QString>(u"one"_s));
    // There is no removeObserver call here: destroying the QObject has to end its registrations by
    // itself, or the next post would add "two" to the list.
    delete observer;
    center.postNotificationName(u"Ping"_s, std::make_shared<QString>(u"two"_s));
    EXPECT_EQ(seen, std::vector<QString>{u"one"_s});
    EXPECT_EQ(center.observerCount(u"Ping"_s), 0);
}

TEST(NotificationCenter, ObserversMayRemoveEachOtherWhileBeingNotified) {
    auto& center = NotificationCenter::defaultCenter();
    int first = 0, second = 0;
    // Plain ints serve as observers here, through their addresses alone. Unlike a QObject they
    // cannot announce their destruction, so the test has to remove them itself.
    int keyA = 0, keyB = 0;
    center.addObserver(&keyA, u"Ping"_s, [&](const Notification&) {
        ++first;
        // Removes the other observer in the middle of a delivery. The first post has yet to reach
        // keyB, so the removal must already count for that same post: after two posts, first is 2
        // and second is still 0.
        center.removeObserver(&keyB);
    });
    center.addObserver(&keyB, u"Ping"_s, [&](const Notification&) { ++second; });
    center.postNotificationName(u"Ping"_s);
    center.postNotificationName(u"Ping"_s);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
    // The remaining handler refers to locals of this test and would outlive them in the shared
    // center.
    center.removeObserver(&keyA);
}

TEST(MainThreadChannel, CallsFromAnotherThreadRunOnTheMainThread) {
    MainThreadChannel channel;
    std::atomic<int> onMain{0};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i)
            channel.call([&] {
                if (QThread::currentThread() == QCoreApplication::instance()->thread())
                    ++onMain;
            });
        // Set after the last call has returned, so the main thread keeps serving until all 100
        // calls are through and the join has nothing left to wait for.
        finished = true;
    });
    // The main thread waits for the worker, serving its calls meanwhile: no deadlock.
    channel.serveUntil([&] { return finished.load(); });
    worker.join();
    EXPECT_EQ(onMain.load(), 100);

    bool direct = false;
    // On the main thread itself the call has to run on the spot, since nobody else would serve it
    // while this thread waits.
    EXPECT_TRUE(channel.call([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

// Once a call from another thread has been served, nothing is left to wake the event loop: it sleeps until
// something else happens, instead of passing through its loop over and over.
TEST(MainThreadChannel, TheEventLoopSleepsAgainAfterACall) {
    MainThreadChannel channel;
    std::atomic<bool> served{false};
    std::thread worker([&] { channel.call([&] { served = true; }); });
    QEventLoop loop;
    // Looks for the result every millisecond from within the loop, so that the served call does
    // not have to end the loop itself.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (served.load())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    // Has to stop before the wake-ups are counted: at one tick per millisecond it would cause up
    // to 200 of them in the 200 ms below, far over the limit of 20.
    poll.stop();
    worker.join();
    ASSERT_TRUE(served.load());

    int wakeUps = 0;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    const auto counter = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    // The dispatcher outlives this test, and the handler refers to a local counter.
    QObject::disconnect(counter);
    // The closing timer wakes it once or twice; a descriptor left readable wakes it thousands of times.
    EXPECT_LT(wakeUps, 20);
}

TEST(MainThreadChannel, RefusesCallsOnceClosed) {
    MainThreadChannel channel;
    channel.close();
    bool ran = false;
    // Starts as true so that the refusal has to change it.
    bool answered = true;
    std::thread([&] { answered = channel.call([&] { ran = true; }); }).join();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(ran);
    std::thread([&] { answered = channel.post([&] { ran = true; }); }).join();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(ran);
}

// Posted work returns at once; it waits for its time, but never behind a later call, and the loop sleeps
// while it waits.
TEST(MainThreadChannel, PostedWorkRunsInOrderWithTheCallsAndWhenDue) {
    using Clock = std::chrono::steady_clock;
    MainThreadChannel channel;
    std::vector<int> order;
    std::thread([&] {
        // An hour ahead, so this work cannot come due during the test; it runs early because of
        // the call that follows.
        channel.post([&] { order.push_back(1); }, Clock::now() + std::chrono::hours(1));
        order.push_back(0); // no one has served the main thread yet
    }).join();
    // A later call takes the earlier posted work along in front of it: 1 runs before 2, although
    // its time is an hour away.
    std::thread caller([&] { channel.call([&] { order.push_back(2); }); });
    channel.serveUntil([&] { return order.size() == 3; });
    caller.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));

    const auto due = Clock::now() + std::chrono::milliseconds(60);
    QEventLoop loop;
    bool ran = false;
    Clock::time_point ranAt;
    std::thread([&] {
        channel.post(
            [&] {
                ranAt = Clock::now();
                ran = true;
                // The posted work ends the loop, so the wake-ups counted cover just the wait for
                // it.
                loop.quit();
            },
            due);
    }).join();
    int wakeUps = 0;
    const auto counter = QObject::connect(QAbstractEventDispatcher::instance(),
                                          &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });
    // A limit in case the work never runs: the loop then ends and the check of ran fails, instead
    // of the test hanging.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(counter);
    ASSERT_TRUE(ran);
    EXPECT_GE(ranAt, due);
    EXPECT_LT(wakeUps, 40) << "the loop slept until the work was due";

    // Closing runs what is still waiting for its time.
    bool late = false;
    std::thread([&] { channel.post([&] { late = true; }, Clock::now() + std::chrono::hours(1)); }).join();
    channel.close();
    EXPECT_TRUE(late);
}

TEST(ConditionLock, WaitsForItsConditionAndCanBeShutDown) {
    ConditionLock lock(0);
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        // True means that the lock is now held and has to be released; leaving it at 2 lets the
        // test see below that the waiter was the last to release it.
        if (lock.lockWhenCondition(1)) {
            acquired = true;
            lock.unlockWithCondition(2);
        }
    });
    lock.lock();
    // Releasing with the condition still at 0 must not let the waiter through; the short sleep
    // gives it time to get through wrongly.
    lock.unlockWithCondition(0);
    QThread::msleep(20);
    EXPECT_FALSE(acquired.load());
    lock.lock();
    lock.unlockWithCondition(1);
    waiter.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_EQ(lock.condition(), 2);

    std::atomic<bool> returned{false};
    bool result = true;
    std::thread stopped([&] {
        // No one ever sets condition 7, so shutDown is the one way out. It may come before or
        // after this thread starts waiting, and the answer must be false in both cases.
        result = lock.lockWhenCondition(7);
        returned = true;
    });
    lock.shutDown();
    stopped.join();
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(result);
}

TEST(SettingsStore, DefaultsAnswerUntilAValueIsStoredAndAreNeverWritten) {
    QTemporaryDir dir;
    const QString file = dir.filePath(u"settings.ini"_s);
    {
        // The inner scope destroys this store before the file is opened again, so the second one
        // answers from what was written.
        SettingsStore store(file);
        store.registerDefaults(
            {{u"flag"_s, true}, {u"count"_s, 4}, {u"name"_s, u"%a - %t"_s}, {u"size"_s, 270.0}});
        EXPECT_TRUE(store.boolForKey(u"flag"_s));
        EXPECT_EQ(store.integerForKey(u"count"_s), 4);
        EXPECT_EQ(store.stringForKey(u"name"_s), u"%a - %t"_s);
        EXPECT_FLOAT_EQ(store.floatForKey(u"size"_s), 270.0f);
        EXPECT_FALSE(store.hasStoredValue(u"flag"_s));
        store.setBool(u"flag"_s, false);
        store.setInteger(u"count"_s, -1);
        store.setUnsignedInteger(u"width"_s, 100);
        store.sync();
    }
    // No defaults are registered here. The stored false and -1 must come from the file, and
    // "name", which had just a default, must be absent from it.
    SettingsStore reopened(file);
    EXPECT_FALSE(reopened.boolForKey(u"flag"_s));
    EXPECT_EQ(reopened.integerForKey(u"count"_s), -1);
    EXPECT_EQ(reopened.unsignedIntegerForKey(u"width"_s), 100u);
    EXPECT_FALSE(reopened.hasStoredValue(u"name"_s));
}

TEST(SettingsStore, UnsuitableValuesReadAsFalseZeroOrNull) {
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(u"settings.ini"_s));
    store.setString(u"text"_s, u"hello"_s);
    EXPECT_FALSE(store.boolForKey(u"text"_s));
    EXPECT_EQ(store.integerForKey(u"text"_s), 0);
    EXPECT_FALSE(store.boolForKey(u"missing"_s));
    // A missing string reads as null, not merely as empty, so callers can tell the two apart.
    EXPECT_TRUE(store.stringForKey(u"missing"_s).isNull());
    store.setInteger(u"number"_s, 3);
    EXPECT_TRUE(store.boolForKey(u"number"_s));
}

TEST(AlertPresenter, ScriptedAnswersThenTheDefault) {
    ScriptedAlertPresenter alerts;
    alerts.answer(2);
    const Alert alert{u"Quit"_s, u"Tasks are still queued."_s, {u"Cancel"_s, u"Quit"_s, u"Wait"_s}};
    EXPECT_EQ(AlertPresenter::run(alert), 2);
    // The single scripted answer is used up, so this run gives the default, 0; both runs are still
    // recorded.
    EXPECT_EQ(AlertPresenter::run(alert), 0);
    ASSERT_EQ(alerts.shown().size(), 2u);
    EXPECT_EQ(alerts.shown()[0].buttons.first(), u"Cancel"_s);
}

TEST(HomeFolder, ExpandsOnlyTheUsersOwnTilde) {
    const QString home = QDir::homePath();
    // A tilde is replaced when it is the whole path or is followed by a slash at the start.
    // Another user's home and a tilde further in stay as they are, and so does a null path.
    const std::pair<QString, QString> cases[] = {
        {u"~"_s, home},
        {u"~/"_s, home + u"/"_s},
        {u"~/Music/iTunes"_s, home + u"/Music/iTunes"_s},
        {u"~other/Music"_s, u"~other/Music"_s},
        {u"/srv/~/x"_s, u"/srv/~/x"_s},
        {QString(), QString()},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(HomeFolder::expandTilde(path), expected) << path.toStdString();
}
