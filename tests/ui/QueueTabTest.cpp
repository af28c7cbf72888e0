/*
 * Drives the queue tab through a live controller and a worker thread: tests queue tasks, stop them
 * at chosen points, cancel or clear rows, then compare row states, result texts and the task
 * count. Tasks run on the worker while rows are read on the test's thread, so checks on finished
 * work come after waitFor or drained has let the reports arrive. A Gate keeps a task unfinished
 * until the test has looked at the rows or changed them. Further on, transfers on a
 * bandwidth-limited virtual bus are cancelled midway, and the wording of an MTP session is checked
 * in English and German.
 */
#include "UiFixture.h"
#include "app/MenuController.h"
#include "app/MyNSWindow.h"
#include "model/Track.h"
#include "platform/Notifications.h"
#include "platform/Translations.h"
#include "views/MyTableTab.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QTranslator>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Holds a task on the worker until the test lets it go.
struct Gate {
    // Guards open alone; entered is atomic and is read without this lock.
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    // Polled from the test's thread while the worker is inside pass(), hence atomic. It is never
    // set back, so it tells that a task has arrived, not that it is still waiting.
    std::atomic<bool> entered{false};

    void pass() {
        // Set before the wait, so the test can see that the task has reached a gate which is still
        // closed.
        entered = true;
        std::unique_lock lock(mutex);
        // The predicate covers a release that came before the wait and wake-ups without a release:
        // with open already true the task goes straight through.
        changed.wait(lock, [this] { return open; });
    }
    // Opens the gate for good. Calling it again changes nothing, which lets TearDown call it after
    // a test that has already done so.
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

} // namespace

// Fixture with a started controller showing the queue tab. It owns one gate, shared by the tasks
// made with gated().
class QueueTabTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        start();
        controller->selectTab(MainController::QueueView);
        // The rows' model is checked through every row added and every state it goes through.
        QAbstractItemModel* rows = queue().queueTable()->model();
        // The model is the tester's parent and deletes it, so no pointer is kept. In Fatal mode
        // the first broken model rule aborts the run instead of adding one more failure.
        new QAbstractItemModelTester(rows, QAbstractItemModelTester::FailureReportingMode::Fatal, rows);
    }
    void TearDown() override {
        // A test that stops early at an ASSERT may leave the worker blocked in gate.pass(). The
        // gate is opened before the base class tears down, so that no task is still stuck there.
        gate.release();
        UiTest::TearDown();
    }

    // Makes a task that reports Running and then stays there until gate.release(), after which it
    // returns the result prepared by the test. The result is captured by value, so the task keeps
    // it alive.
    std::shared_ptr<NJBQueueItem> gated(std::shared_ptr<NJBTransactionResult> result) {
        return visibleTask([this, result] {
            gate.pass();
            return result;
        });
    }
    // Replaces the selection. The old one is cleared first, then rows are added one at a time with
    // Select, which keeps those already chosen: select({0, 2, 3}) ends with three rows selected.
    void select(std::initializer_list<int> rows) {
        queue().queueTable()->clearSelection();
        for (int row : rows)
            queue().queueTable()->selectionModel()->select(queue().queueTable()->model()->index(row, 0),
                                                           QItemSelectionModel::Select |
                                                               QItemSelectionModel::Rows);
    }

    // Shared with the worker through the captured this, so it has to live as long as a gated task
    // can run.
    Gate gate;
};

TEST_F(QueueTabTest, RowsFollowTheWorkerThroughEveryState) {
    // Collects the names of the tasks that ran. It has no lock, and is read after drained(), when
    // the worker has nothing left to add.
    std::vector<QString> ran;
    auto first = gated(NJBTransactionResult::initWithSuccess(true, u"Speed 3.2 Mbps"_s));
    auto second = visibleTask([&] {
        ran.push_back(u"second"_s);
        return NJBTransactionResult::initWithSuccess(true);
    });
    // Attached to the second row below, to show that cancelling a row takes its sub-tasks along.
    auto subOfSecond = NJBQueueItem::call([&] { ran.push_back(u"sub"_s); });
    subOfSecond->setRunInMainThread(true);
    subOfSecond->setDisplayStatus(false);
    auto third = visibleTask(
        [] { return NJBTransactionResult::initWithSuccess(false, u"Upload failed"_s, u"(8197) Bad"_s); });
    // Unlike the third task this one gives no second string, so its row shows the bare text; the
    // third row gets its second string added in brackets.
    auto fourth = visibleTask([] { return NJBTransactionResult::initWithSuccess(false, u"No space"_s); });
    queue().addToQueue(first, {}, u"first"_s);
    queue().addToQueue(second, {subOfSecond}, u"second"_s);
    queue().addToQueue(third, {}, u"third"_s);
    queue().addToQueue(fourth, {}, u"fourth"_s);
    // Four rows were queued along with one sub-task. The count is 4 and not 5, as the sub-task
    // with its status display off is left out.
    EXPECT_EQ(controller->status()->taskCount(), 4u);
    // The first task is held at the gate, so the last row cannot have started yet.
    EXPECT_EQ(queue().tableView(u"Status"_s, 3).toString(), u"Queued"_s);

    // The start is reported from the worker, so the row turns to Running some time after it was
    // queued.
    ASSERT_TRUE(waitFor([&] { return rowState(0) == QueueTabItem::Running; }));
    EXPECT_EQ(queue().tableView(u"Status"_s, 0).toString(), u"Running"_s);
    EXPECT_EQ(queue().tableView(u"Type"_s, 0).toString(), u"Uploading Track"_s);
    // The second row is cancelled before its turn: its task and sub-task never run, the count drops by one.
    select({1});
    ASSERT_TRUE(queue().menuShouldCancelQueuedItem());
    queue().menuCancelQueuedItem();
    // The state changes within the call, while the first task still blocks the worker, so it does
    // not depend on a report from the cancelled task.
    EXPECT_EQ(rowState(1), QueueTabItem::Cancelled);
    EXPECT_TRUE(second->cancelled());
    EXPECT_TRUE(subOfSecond->cancelled());
    EXPECT_EQ(controller->status()->taskCount(), 3u);
    gate.release();
    ASSERT_TRUE(drained());

    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(rowState(0), QueueTabItem::Finished);
    EXPECT_EQ(rowResult(0), u"Speed 3.2 Mbps"_s);
    EXPECT_EQ(rowState(1), QueueTabItem::Cancelled);
    // The task never ran, so there is no result to show.
    EXPECT_EQ(rowResult(1), u""_s);
    EXPECT_EQ(rowState(2), QueueTabItem::Error);
    EXPECT_EQ(rowResult(2), u"Upload failed ((8197) Bad)"_s);
    EXPECT_EQ(rowState(3), QueueTabItem::Error);
    EXPECT_EQ(rowResult(3), u"No space"_s);
    // The index has moved on to the last row, 3, although the row at 1 was cancelled: a cancelled
    // row is stepped over and the later reports still find their own rows.
    EXPECT_EQ(queue().currentTaskIndex(), 3);
    EXPECT_EQ(queue().tableView(u"Status"_s, 2).toString(), u"Error"_s);
    EXPECT_EQ(queue().tableView(u"Result"_s, 2).toString(), u"Upload failed ((8197) Bad)"_s);
    EXPECT_FALSE(queue().tableView(u"Status"_s, 0, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_TRUE(controller->status()->isIdle());

    // Finished rows cannot be cancelled.
    select({0, 2, 3});
    EXPECT_FALSE(queue().menuShouldCancelQueuedItem());
    Log::Capture log;
    // With nothing in the selection left to cancel, the call writes a log line. The capture has to
    // exist before the call to catch it.
    queue().menuCancelQueuedItem();
    EXPECT_TRUE(log.contains(u"itemsToCancel count is 0 in menuCancelQueuedItem!"_s));
}

TEST_F(QueueTabTest, ClearFinishedKeepsTheWaitingAndRunningRowsAndTheirReports) {
    // The clear button is pressed with simulated mouse events further down, so its window is shown
    // first.
    controller->windowMain()->show();
    queue().addToQueue(visibleTask([] { return NJBTransactionResult::initWithSuccess(true, u"done"_s); }), {},
                       u"finished"_s);
    const QString libraryText =
        u"PTP Layer error 02fe: get_handles_recursively(): could not get object handles."_s;
    queue().addToQueue(visibleTask([&] {
                           return NJBTransactionResult::initWithSuccess(false, u"Error deleting file"_s,
                                                                        libraryText);
                       }),
                       {}, u"failed"_s);
    // Both strings are empty. The row then falls back to the plain word "Failed", checked below,
    // so that a failure never leaves an empty result.
    queue().addToQueue(visibleTask([] { return NJBTransactionResult::initWithSuccess(false, {}, {}); }), {},
                       u"failed without words"_s);
    queue().addToQueue(gated(NJBTransactionResult::initWithSuccess(true, u"ran"_s)), {}, u"running"_s);
    queue().addToQueue(visibleTask([] { return NJBTransactionResult::initWithSuccess(true, u"waited"_s); }),
                       {}, u"waiting"_s);
    // Rows are worked off in order, so once row 3 is running the three before it have ended and
    // their results can be checked.
    ASSERT_TRUE(waitFor([&] { return rowState(3) == QueueTabItem::Running; }));
    ASSERT_EQ(rowState(1), QueueTabItem::Error);
    // What happened first, the library's words after it; the tool tip holds the whole of it.
    const QString failure = u"Error deleting file (%1)"_s.arg(libraryText);
    EXPECT_EQ(rowResult(1), failure);
    EXPECT_EQ(queue().tableView(u"Result"_s, 1, Qt::ToolTipRole).toString(), failure);
    EXPECT_EQ(rowResult(2), u"Failed"_s);

    // Clears rows 0 to 2, failed ones included, while the worker is in the middle of row 3. Five
    // rows become two: the running row moves from 3 to 0 and the waiting one from 4 to 1.
    QTest::mouseClick(queue().clearFinishedButton(), Qt::LeftButton);
    // An ASSERT, because the checks after it read rows 0 and 1.
    ASSERT_EQ(queue().queueItems().size(), 2u);
    EXPECT_EQ(queue().queueTable()->model()->rowCount(), 2);
    EXPECT_EQ(queue().tableView(u"Description"_s, 0).toString(), u"running"_s);
    EXPECT_EQ(rowState(0), QueueTabItem::Running);
    EXPECT_EQ(queue().tableView(u"Description"_s, 1).toString(), u"waiting"_s);
    EXPECT_EQ(rowState(1), QueueTabItem::Queued);

    // The rows that stayed still get their own reports.
    gate.release();
    // The current index has to move along with the removed rows. If it still stood at 3, the
    // reports of the two remaining tasks would miss their rows.
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowState(0), QueueTabItem::Finished);
    EXPECT_EQ(rowResult(0), u"ran"_s);
    EXPECT_EQ(rowState(1), QueueTabItem::Finished);
    EXPECT_EQ(rowResult(1), u"waited"_s);
    EXPECT_TRUE(controller->status()->isIdle());
    QTest::mouseClick(queue().clearFinishedButton(), Qt::LeftButton);
    EXPECT_TRUE(queue().queueItems().empty());
}

// The user cancels the row whose task the worker runs already, before its start has reached this view: the
// task's own row takes its reports, and every later row still gets its own.
TEST_F(QueueTabTest, ACancelAtTheHandOverKeepsTheRowsInStep) {
    // Two gates are needed: this one stops the worker ahead of the second row's task, and inSecond
    // stops it within that task.
    Gate hold;
    auto holding = NJBQueueItem::call([&] { hold.pass(); });
    holding->setDisplayStatus(false);
    const auto answering = [this](QString text) {
        return visibleTask([this, text] {
            // Progress is reported from these tasks too, so that a miscounted row would show up as
            // a total above 100, which the log check at the end looks for.
            controller->status()->updateTaskProgress(50);
            return NJBTransactionResult::initWithSuccess(true, text);
        });
    };
    Gate inSecond;
    auto second = visibleTask([&] {
        inSecond.pass();
        return NJBTransactionResult::initWithSuccess(true, u"second"_s);
    });
    Log::Capture log;
    queue().addToQueue(answering(u"first"_s), {holding}, u"first"_s);
    queue().addToQueue(second, {}, u"second"_s);
    queue().addToQueue(answering(u"third"_s), {}, u"third"_s);
    queue().addToQueue(answering(u"fourth"_s), {}, u"fourth"_s);
    // Up to here waitFor lets this thread take in reports, so the first row's start has been
    // handled before the worker is let go.
    ASSERT_TRUE(waitFor([&] { return hold.entered.load(); }));
    hold.release();
    // This thread serves nothing now: the worker goes on into the second task, whose start waits for it.
    for (int i = 0; i < 5000 && !inSecond.entered.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop gives the worker 5000 sleeps of at least 1 ms, about five seconds or more. Without
    // this check a slow run would go on to test an ordinary cancel of a waiting row.
    ASSERT_TRUE(inSecond.entered.load());
    // The two sides disagree here: the worker is inside the second task while its row still says
    // Queued, because the start report has not been handled. This is the moment the test is about.
    ASSERT_EQ(rowState(1), QueueTabItem::Queued);
    select({1});
    queue().menuCancelQueuedItem();
    // Released after the cancel, so the task returns its result when the row is already cancelled.
    inSecond.release();
    ASSERT_TRUE(drained());

    EXPECT_EQ(rowState(0), QueueTabItem::Finished);
    EXPECT_EQ(rowResult(0), u"first"_s);
    // The late start and result leave the state at Cancelled, but the result text is still filled
    // in.
    EXPECT_EQ(rowState(1), QueueTabItem::Cancelled);
    EXPECT_EQ(rowResult(1), u"second"_s) << "the row of a task cancelled as it ran says what it did";
    EXPECT_EQ(rowState(2), QueueTabItem::Finished);
    EXPECT_EQ(rowResult(2), u"third"_s);
    EXPECT_EQ(rowState(3), QueueTabItem::Finished);
    EXPECT_EQ(rowResult(3), u"fourth"_s);
    // Four starts for four rows end at index 3. Skipping the cancelled row and then counting its
    // start as well would push the index past the end and log the line checked next.
    EXPECT_EQ(queue().currentTaskIndex(), 3);
    EXPECT_FALSE(log.contains(u"Error in QueueTab: currentTaskIndex is too big!"_s));
    EXPECT_FALSE(log.containsPrefix(u"totalProgress > 100.0"_s));
    EXPECT_TRUE(controller->status()->isIdle());
}

TEST_F(QueueTabTest, EveryStateHasItsImageAndText) {
    // The states are written as plain numbers, so reordering the enum would make this test fail.
    const std::vector<std::pair<int, QString>> states = {
        {0, u"Queued"_s}, {1, u"Running"_s}, {2, u"Finished"_s}, {3, u"Error"_s}, {4, u"Cancelled"_s}};
    std::vector<qint64> images;
    for (const auto& [state, text] : states) {
        EXPECT_EQ(QueueTabItem::statusStringForStatus(state), text);
        const QIcon icon = queue().imageForStatus(state);
        ASSERT_FALSE(icon.isNull()) << state;
        images.push_back(icon.pixmap(16, 16).toImage().cacheKey());
    }
    Log::Capture log;
    // A number outside 0 to 4 gives a fallback text and a log line.
    EXPECT_EQ(QueueTabItem::statusStringForStatus(9), u"Unknown"_s);
    EXPECT_TRUE(log.contains(u"Invalid status in QueueTab.statusStringForStatus"_s));
    // Row 0 has to exist, so that the lookup below fails for its unknown column and not for a
    // missing row.
    queue().addItem(visibleTask([] { return NJBTransactionResult::initWithSuccess(true); }), {}, u"row"_s);
    EXPECT_FALSE(queue().tableView(u"Owner"_s, 0).isValid());
    EXPECT_TRUE(log.contains(u"Invalid column tag in QueueTab"_s));
}

TEST_F(QueueTabTest, MoreStartsThanRowsAreLoggedAndIgnored) {
    Log::Capture log;
    // The handlers are called directly with no rows in the queue, so both the completion and the
    // start find the index out of range. That makes the two log lines counted below.
    queue().taskComplete(
        Notification{Notifications::taskComplete, NJBTransactionResult::initWithSuccess(true)});
    queue().taskStarting(Notification{});
    EXPECT_EQ(log.count(u"Error in QueueTab: currentTaskIndex is too big!"_s), 2);
    EXPECT_TRUE(queue().queueItems().empty());
}

// A running transfer on a slow bus: the row is cancelled at once, the player is asked to stop, and the row
// keeps its cancelled state when the result arrives.
TEST_F(QueueTabTest, CancellingARunningTransferStopsIt) {
    plug(testbed::Family::Mtp);
    const std::uint32_t id = addTrack("slow.mp3", "Slow", 6 << 20, 9);
    ASSERT_TRUE(connect());
    // Set after connecting, so that the connection runs at full speed. The file has 6 << 20 =
    // 6291456 bytes against a limit of 1 << 20 = 1048576, which leaves time to cancel midway.
    testbed::VirtualBus::instance().setBandwidthLimit(1 << 20);
    auto track = std::make_shared<Track>();
    track->setItemID(id);
    track->setFilesize(6 << 20);
    track->setFullPath(scratch.filePath(u"slow.mp3"_s));
    std::shared_ptr<NJBTransactionResult> result;
    // The assignment hands the same result to the queue and to the test. It happens on the worker,
    // so the test reads it after drained().
    auto download = visibleTask([&] { return result = njb().downloadTrack(track); }, 11);
    auto after = visibleTask([] { return NJBTransactionResult::initWithSuccess(true, u"after"_s); });
    queue().addToQueue(download, {}, u"Downloading track 'Slow'"_s);
    queue().addToQueue(after, {}, u"after"_s);
    // Connecting has queued rows of its own, so the index is counted from the end: with 5 rows in
    // all, the download is row 3 and the one after it row 4.
    const int row = int(queue().queueItems().size()) - 2;
    // Progress above zero shows that data is moving, so the cancel meets a transfer under way and
    // not one about to start.
    ASSERT_TRUE(waitFor([&] { return controller->windowMain()->taskProgress() > 0; }));
    ASSERT_EQ(rowState(row), QueueTabItem::Running);
    select({row});
    queue().menuCancelQueuedItem();
    // Checked before draining: the row changes at once, without waiting for the transfer to stop.
    EXPECT_EQ(rowState(row), QueueTabItem::Cancelled);
    ASSERT_TRUE(drained());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->resultString(), u"Cancelled"_s);
    EXPECT_EQ(rowState(row), QueueTabItem::Cancelled);
    EXPECT_EQ(rowResult(row), u"Cancelled"_s);
    // The next row runs as usual, matched to its own start.
    EXPECT_EQ(rowState(row + 1), QueueTabItem::Finished);
    EXPECT_EQ(rowResult(row + 1), u"after"_s);
    EXPECT_TRUE(controller->status()->isIdle());
}

// The worker's idle report waits for the main thread to show the idle text; a task the user queues meanwhile
// must stay counted, or quitting would no longer ask about it.
TEST_F(UiTest, TasksQueuedWhileTheIdleReportWaitsStayCounted) {
    start();
    // The worker has run the channel task and waits in its idle report for this thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The sleep above blocks this thread without serving events, so the idle report is still
    // waiting when this row is added.
    queue().addItem(visibleTask([] { return NJBTransactionResult::initWithSuccess(true); }), {},
                    u"waiting"_s);
    ASSERT_TRUE(drained());
    // If the late idle report set the count to zero, this would be 0 and shouldClose would let the
    // program quit.
    EXPECT_EQ(controller->status()->taskCount(), 1u);
    EXPECT_FALSE(controller->shouldClose());
}

// One run of the cancel test: the player family and the direction of the transfer.
struct NjbCancelCase {
    testbed::Family family;
    bool upload;
};

// GoogleTest finds this overload by the argument's type and uses it to print the parameter in
// place of its raw bytes.
void PrintTo(const NjbCancelCase& c, std::ostream* os) {
    *os << testbed::toString(c.family) << (c.upload ? " upload" : " download");
}

class NjbTransferCancelTest : public QueueTabTest, public ::testing::WithParamInterface<NjbCancelCase> {};

// Cancelling the row of a running NJB-family transfer stops it in the middle: libnjb ends the exchange with
// the player, which keeps no half-sent track, no half-written local file stays, and the session goes on.
TEST_P(NjbTransferCancelTest, CancellingTheRowStopsTheTransfer) {
    const NjbCancelCase c = GetParam();
    plug(c.family);
    constexpr std::uint64_t size = 6 << 20;
    // Present in the upload runs as well, since the download at the end of the test fetches it
    // again in both directions.
    const std::uint32_t id = addTrack("slow.mp3", "Slow", size, 9);
    ASSERT_TRUE(connect());
    // Counted after addTrack, so an equal number after the cancel means that the upload left no
    // track behind.
    const std::size_t tracksBefore = store->ofKind(testbed::StoreObject::Kind::Track).size();
    testbed::VirtualBus::instance().setBandwidthLimit(1 << 20);

    auto track = std::make_shared<Track>();
    track->setFilesize(size);
    std::shared_ptr<NJBTransactionResult> result;
    std::shared_ptr<NJBQueueItem> transfer;
    if (c.upload) {
        QFile source(scratch.filePath(u"source.mp3"_s));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write(QByteArray(qsizetype(size), 'x'));
        // Closed before the upload is queued, so that the whole content is on disk when the worker
        // opens the file.
        source.close();
        track->setFullPath(source.fileName());
        track->setTitle(u"Sent"_s);
        track->setLength(300);
        track->setFileType(MyItem::FileTypeMP3);
        transfer = visibleTask([&] { return result = njb().uploadTrack(track); }, 2);
    } else {
        track->setItemID(id);
        track->setFullPath(scratch.filePath(u"slow.mp3"_s));
        transfer = visibleTask([&] { return result = njb().downloadTrack(track); }, 11);
    }
    queue().addToQueue(transfer, {}, u"transfer"_s);
    // The transfer is the last row queued, behind those from connecting.
    const int row = int(queue().queueItems().size()) - 1;
    ASSERT_TRUE(waitFor([&] { return controller->windowMain()->taskProgress() > 0; }));
    ASSERT_EQ(rowState(row), QueueTabItem::Running);
    select({row});
    queue().menuCancelQueuedItem();
    ASSERT_TRUE(drained());
    ASSERT_TRUE(result);
    // A cancel asked for by the user counts as a success with the text "Cancelled", not as an
    // error.
    EXPECT_TRUE(result->success());
    EXPECT_EQ(result->resultString(), u"Cancelled"_s);
    EXPECT_EQ(rowState(row), QueueTabItem::Cancelled);
    EXPECT_EQ(store->ofKind(testbed::StoreObject::Kind::Track).size(), tracksBefore);
    // In a download the target is slow.mp3, so a partial file left under a name starting with slow
    // would be found. The upload reads source.mp3, which the pattern does not match.
    EXPECT_TRUE(QDir(scratch.path()).entryList({u"slow*"_s}, QDir::Files | QDir::Hidden).isEmpty());

    // The player answers as before.
    testbed::VirtualBus::instance().setBandwidthLimit(0);
    // A full download in the same session, without reconnecting, shows that the cancelled exchange
    // left the connection usable.
    auto again = std::make_shared<Track>();
    again->setItemID(id);
    again->setFilesize(size);
    again->setFullPath(scratch.filePath(u"again.mp3"_s));
    std::shared_ptr<NJBTransactionResult> second;
    queue().addToQueue(visibleTask([&] { return second = njb().downloadTrack(again); }, 11), {}, u"again"_s);
    ASSERT_TRUE(drained());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->success()) << second->resultString().toStdString();
    // The size on disk is compared as well, since a success alone would not reveal a short file.
    EXPECT_EQ(QFileInfo(again->fullPath()).size(), qint64(size));
    EXPECT_EQ(rowState(row + 1), QueueTabItem::Finished);
}

INSTANTIATE_TEST_SUITE_P(Families, NjbTransferCancelTest,
                         ::testing::Values(NjbCancelCase{testbed::Family::Njb3, false},
                                           NjbCancelCase{testbed::Family::Njb3, true},
                                           NjbCancelCase{testbed::Family::Njb1, false},
                                           NjbCancelCase{testbed::Family::Njb1, true}),
                         [](const ::testing::TestParamInfo<NjbCancelCase>& param) {
                             // The suffix keeps the names apart, as each family occurs twice, and
                             // uses an underscore because GoogleTest allows no spaces or dashes in
                             // them.
                             return std::string(testbed::toString(param.param.family)) +
                                    (param.param.upload ? "_upload" : "_download");
                         });

// An MTP player is no NJB: the rows and questions of a session with one name "the player", in German too.
TEST_F(UiTest, TheRowsAndQuestionsOfAnMtpSessionNameThePlayerInEveryLanguage) {
    struct Language {
        QLocale locale;
        QString connecting;
        QString deletion;
    };
    const std::vector<Language> languages{
        {QLocale(QLocale::English), u"Connecting to the player"_s, u"Delete 2 tracks from the player?"_s},
        {QLocale(QLocale::German, QLocale::Germany), u"Verbindung zum Player wird hergestellt"_s,
         u"2 Titel vom Player löschen?"_s},
    };
    plug(testbed::Family::Mtp, 3);
    for (const Language& language : languages) {
        SCOPED_TRACE(language.locale.name().toStdString());
        // Installed before start(), so that the texts made during startup and connecting are
        // already in this language.
        Translations::install(*QCoreApplication::instance(), language.locale,
                              QStringLiteral(PELRIN_BUILT_TRANSLATIONS));
        // Runs at the end of each round, also when an ASSERT leaves the test early, so that German
        // texts do not leak into the next round or a later test.
        const auto removeTranslators = qScopeGuard([] {
            for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
                QCoreApplication::removeTranslator(translator);
                delete translator;
            }
        });
        // Drops the questions of the round before, so that the count of one below belongs to this
        // round.
        alerts->clear();
        start();
        controller->selectTab(MainController::MusicView);
        ASSERT_TRUE(connect());
        ASSERT_TRUE(drained());
        EXPECT_EQ(queue().queueItems().front()->description(), language.connecting);
        auto* music = static_cast<MyTableTab*>(controller->musicTab());
        music->njbTable()->selectRow(0);
        music->njbTable()->setFocus();
        // The controller is told directly which table has the focus, so that Delete acts on the
        // player's tracks.
        controller->onFirstResponderChange(music->njbTable());
        // Adds row 1 to row 0 selected above, which gives the "2" in the expected question.
        music->njbTable()->selectionModel()->select(music->njbTable()->model()->index(1, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The answer has to be ready first, because the question comes up while trigger() is still
        // running.
        alerts->answer(0);
        controller->menuController()->action(MenuController::Delete)->trigger();
        ASSERT_EQ(alerts->shown().size(), 1u);
        EXPECT_EQ(alerts->shown().front().message, language.deletion);
        for (const auto& row : queue().queueItems())
            EXPECT_FALSE(row->description().contains(u"NJB"_s)) << row->description().toStdString();
        controller->disconnectFromNJB();
        ASSERT_TRUE(drained());
        // Looked through again because disconnecting can add rows that the first loop has not
        // seen.
        for (const auto& row : queue().queueItems())
            EXPECT_FALSE(row->description().contains(u"NJB"_s)) << row->description().toStdString();
        // The controller goes before the guard removes the translators, and the next round calls
        // start() again.
        controller.reset();
    }
}
