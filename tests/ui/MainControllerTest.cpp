/*
 * Runs the controller with its window, menus, queue and worker against a simulated player, and
 * checks start-up, connecting, menu enabling, focus and quitting. Settings and scripted alert
 * answers are put in place first, because start() acts on the settings and a question is answered
 * inside the call that raises it. Work goes through the queue to a worker thread, so its results
 * are checked after a wait, while a row can be checked right after the command that adds it.
 * Several tests keep the controller busy with a row that is counted but not handed to the worker.
 * Those that call exec() quit from inside a running event loop and see it end.
 */
#include "UiFixture.h"
#include "app/MenuController.h"
#include "app/MyNSWindow.h"
#include "model/Track.h"
#include "platform/Notifications.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString quitMessage =
    u"There are still items in the queue.  Are you sure you want to quit?  This could crash "
    u"the player or Pelrin."_s;

} // namespace

TEST_F(UiTest, StartUpSetsUpTheChannelBeforeItConnects) {
    settings().setBool(u"connectOnStartup"_s, true);
    plug(testbed::Family::Mtp);
    // Made before start(), so that lines written during start-up are captured as well.
    Log::Capture log;
    start();
    ASSERT_TRUE(waitFor([&] { return njb().isConnected(); }));
    ASSERT_TRUE(drained());
    // Had the connect task run before the channel task, its start and end could not have reached the main
    // thread, and its row would still be queued.
    // The music view, shown at start-up, loads the track list once connected.
    ASSERT_EQ(queue().queueItems().size(), 2u);
    EXPECT_EQ(queue().queueItems()[0]->description(), u"Connecting to the player"_s);
    EXPECT_EQ(queue().tableView(u"Type"_s, 0).toString(), u"Connecting"_s);
    EXPECT_EQ(rowState(0), QueueTabItem::Finished);
    EXPECT_EQ(queue().queueItems()[1]->description(), u"Downloading Track List"_s);
    EXPECT_EQ(rowState(1), QueueTabItem::Finished);
    EXPECT_FALSE(log.containsPrefix(u"No way into the main thread yet"_s));
    // The connect was counted from the start, whatever the worker's first idle report did meanwhile.
    EXPECT_FALSE(log.contains(u"taskCount == 0 in taskComplete!"_s));
    EXPECT_EQ(controller->connectButton()->text(), u"Disconnect"_s);
    EXPECT_EQ(controller->windowMain()->statusText(), u"Connected"_s);
}

TEST_F(UiTest, StartUpWithoutPlayerShowsTheFailedConnect) {
    settings().setBool(u"connectOnStartup"_s, true);
    start();
    // The size is tested first: rowState(0) needs a row, and there is none until start-up has
    // queued the connect.
    ASSERT_TRUE(
        waitFor([&] { return queue().queueItems().size() == 1 && rowState(0) == QueueTabItem::Error; }));
    EXPECT_FALSE(njb().isConnected());
    EXPECT_EQ(controller->connectButton()->text(), u"Connect"_s);
    // The row turns to Error when the task completes; the worker reports idle right after.
    EXPECT_TRUE(waitFor([&] { return controller->status()->isIdle(); }));
}

// A stored start-up view and the view that is shown for it. In the cases below the two differ only
// for a value outside the table: -4 shows view 0.
struct StartupCase {
    int stored;
    bool withMusicView;
    int shown;
};

void PrintTo(const StartupCase& c, std::ostream* os) {
    *os << "stored " << c.stored << (c.withMusicView ? " with music view" : "") << " shows " << c.shown;
}

class StartupViewTest : public UiTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupViewTest, ShowsTheStoredViewAndDeactivatesItOnSwitch) {
    const StartupCase c = GetParam();
    settings().setInteger(u"startupTab"_s, c.stored);
    ProbeTab* music = nullptr;
    start([&](MainController& main) {
        if (c.withMusicView) {
            music = new ProbeTab(u"Music"_s);
            main.installTab(MainController::MusicView, music);
        }
    });
    ASSERT_EQ(controller->currentTabIndex(), c.shown);
    MyTab* shown = controller->tabAtIndex(c.shown);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isActive());
    EXPECT_EQ(controller->previousTabIndex(), unsigned(c.shown));
    for (int index = 0; index < MainController::ViewCount; ++index) {
        if (MyTab* other = controller->tabAtIndex(index); other && index != c.shown) {
            EXPECT_FALSE(other->isActive()) << index;
        }
    }

    // The switch has to go to a different view, or nothing would be deactivated: from the queue to
    // the information view, from anywhere else to the queue.
    const int next =
        c.shown == MainController::QueueView ? MainController::InfoView : MainController::QueueView;
    controller->selectTab(next);
    EXPECT_FALSE(shown->isActive());
    EXPECT_TRUE(controller->tabAtIndex(next)->isActive());
    EXPECT_EQ(controller->previousTabIndex(), unsigned(next));
}

std::string startupName(const ::testing::TestParamInfo<StartupCase>& param) {
    return "case" + std::to_string(param.index) + "_shows" + std::to_string(param.param.shown);
}

INSTANTIATE_TEST_SUITE_P(Views, StartupViewTest,
                         ::testing::Values(StartupCase{6, false, 6}, StartupCase{3, false, 3},
                                           StartupCase{1, true, 1}, StartupCase{1, false, 1},
                                           StartupCase{2, false, 2}, StartupCase{-4, false, 0}),
                         startupName);

TEST_F(UiTest, TabIndicesOutsideTheTableAreRefused) {
    start();
    Log::Capture log;
    // 7 is the first index past the seven views and -1 the first one below them. Each refusal
    // returns null and writes one line, hence the count of 2.
    EXPECT_EQ(controller->tabAtIndex(7), nullptr);
    EXPECT_EQ(controller->tabAtIndex(-1), nullptr);
    EXPECT_EQ(log.count(u"Invalid tab index"_s), 2);
    EXPECT_EQ(controller->tabAtIndex(MainController::QueueView), controller->queueTab());
    // The views of this window are shown in index order.
    QStringList labels;
    for (int i = 0; i < controller->tabViewMain()->count(); ++i)
        labels << controller->tabViewMain()->tabText(i);
    EXPECT_EQ(labels, (QStringList{u"Playlists"_s, u"Music"_s, u"Data"_s, u"Jukebox Settings"_s,
                                   u"Duplicates"_s, u"Information"_s, u"Queue"_s}));
}

TEST_F(UiTest, ConnectCommandAsksWhenConnectedAndTheButtonDisconnects) {
    plug(testbed::Family::Mtp);
    start();
    ASSERT_TRUE(connect());
    const std::size_t rows = queue().queueItems().size();

    // The number is an index into the alert's buttons, here No and Yes. It has to be given before
    // the command, because the question is asked and answered within menuConnect().
    alerts->answer(0); // "No"
    controller->menuConnect();
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].title, u"Connect to the Player"_s);
    EXPECT_EQ(alerts->shown()[0].message,
              u"It appears that we are already connected. Do you want to try to connect again?"_s);
    EXPECT_EQ(alerts->shown()[0].buttons, (QStringList{u"No"_s, u"Yes"_s}));
    EXPECT_EQ(queue().queueItems().size(), rows);

    alerts->answer(1); // "Yes"
    controller->menuConnect();
    // Checked before the drain: the row is added within the call, while the connecting itself is
    // left to the worker.
    ASSERT_EQ(queue().queueItems().size(), rows + 1);
    EXPECT_EQ(queue().queueItems().back()->description(), u"Connecting to the player"_s);
    ASSERT_TRUE(drained());

    controller->connectButton()->click();
    EXPECT_EQ(queue().queueItems().back()->description(), u"Disconnecting from the player"_s);
    EXPECT_EQ(queue().tableView(u"Type"_s, int(queue().queueItems().size()) - 1).toString(),
              u"Disconnecting"_s);
    ASSERT_TRUE(drained());
    EXPECT_FALSE(njb().isConnected());
    EXPECT_EQ(controller->connectButton()->text(), u"Connect"_s);

    // Disconnected, the command connects without asking; so does the button.
    alerts->clear();
    controller->menuConnect();
    ASSERT_TRUE(drained());
    EXPECT_TRUE(njb().isConnected());
    EXPECT_TRUE(alerts->shown().empty());
    controller->menuDisconnect();
    ASSERT_TRUE(drained());
    controller->connectButton()->click();
    ASSERT_TRUE(drained());
    EXPECT_TRUE(njb().isConnected());
}

// The commands that should be enabled while a given view is shown. copy covers both directions, to
// the player and to the computer.
struct ValidationCase {
    int view;
    bool remove;
    bool copy;
    bool cancel; // with a queued row selected
};

void PrintTo(const ValidationCase& c, std::ostream* os) {
    *os << "view " << c.view;
}

class MenuValidationTest : public UiTest, public ::testing::WithParamInterface<ValidationCase> {};

TEST_P(MenuValidationTest, EnablesCommandsByTheShownView) {
    const ValidationCase c = GetParam();
    // Probe views take the place of four of the views and count the calls they get; the settings,
    // information and queue views keep what the controller gives them.
    std::array<ProbeTab*, 4> probes{};
    start([&](MainController& main) {
        const int indices[] = {MainController::PlaylistsView, MainController::MusicView,
                               MainController::DataView, MainController::DuplicatesView};
        for (std::size_t i = 0; i < probes.size(); ++i) {
            probes[i] = new ProbeTab(u"Probe %1"_s.arg(indices[i]));
            main.installTab(indices[i], probes[i]);
        }
    });
    // A row that stays queued: counted, but never given to the worker.
    queue().addItem(visibleTask([] { return NJBTransactionResult::initWithSuccess(true); }), {},
                    u"waiting"_s);
    // Cancelling needs a selected row as well as the queue view. With the row selected in each
    // case, the shown view alone decides.
    queue().queueTable()->selectRow(0);
    controller->selectTab(c.view);
    MenuController& menus = *controller->menuController();
    menus.validateMenus();
    auto enabled = [&](MenuController::Action action) { return menus.action(action)->isEnabled(); };
    EXPECT_EQ(enabled(MenuController::Delete), c.remove);
    EXPECT_EQ(enabled(MenuController::CopyToNJB), c.copy);
    EXPECT_EQ(enabled(MenuController::CopyToComputer), c.copy);
    EXPECT_EQ(enabled(MenuController::CancelQueuedItem), c.cancel);
    EXPECT_TRUE(enabled(MenuController::Connect));
    EXPECT_FALSE(enabled(MenuController::Disconnect));
    EXPECT_TRUE(enabled(MenuController::Preferences));

    // The view's own answers count too.
    for (ProbeTab* probe : probes) {
        probe->canCopy = false;
        probe->canDelete = false;
    }
    // The kind of view and the view's own answer both have to allow a command: Delete was enabled
    // for view 1 above and must not be now.
    menus.validateMenus();
    EXPECT_FALSE(enabled(MenuController::Delete));
    EXPECT_FALSE(enabled(MenuController::CopyToNJB));

    // A command that is not valid here does nothing, even when its shortcut arrives.
    for (ProbeTab* probe : probes)
        probe->canCopy = probe->canDelete = true;
    // QAction ignores trigger() while it is disabled. Enabling it by hand gets past that, so the
    // command's own check is all that can stop it; calling validateMenus() first would disable it
    // again where it is not valid.
    menus.action(MenuController::Delete)->setEnabled(true);
    menus.action(MenuController::Delete)->trigger();
    menus.action(MenuController::CopyToNJB)->setEnabled(true);
    menus.action(MenuController::CopyToNJB)->trigger();
    // Summed over the probes: a command has to arrive once in total where it is valid and not at
    // all elsewhere, whichever probe it might reach.
    int deletes = 0;
    int copies = 0;
    for (ProbeTab* probe : probes) {
        deletes += probe->deletes;
        copies += probe->copiesTo;
    }
    EXPECT_EQ(deletes, c.remove ? 1 : 0);
    EXPECT_EQ(copies, c.copy ? 1 : 0);
}

std::string validationName(const ::testing::TestParamInfo<ValidationCase>& param) {
    return "view" + std::to_string(param.param.view);
}

// Copying is for the music and data views, 1 and 2. The duplicates view, 4, can delete but not
// copy, and cancelling belongs to the queue, 6.
INSTANTIATE_TEST_SUITE_P(
    Views, MenuValidationTest,
    ::testing::Values(ValidationCase{0, false, false, false}, ValidationCase{1, true, true, false},
                      ValidationCase{2, true, true, false}, ValidationCase{3, false, false, false},
                      ValidationCase{4, true, false, false}, ValidationCase{5, false, false, false},
                      ValidationCase{6, false, false, true}),
    validationName);

TEST_F(UiTest, CopyCommandsOutsideTheFileViewsOnlyWriteALogLine) {
    start();
    // The start-up task's idle step writes a line of its own.
    ASSERT_TRUE(drained());
    Log::Capture log;
    controller->selectTab(MainController::InfoView);
    controller->menuController()->copyToComputer();
    EXPECT_TRUE(log.contains(u"copyToComputer when not in music/data tab!"_s));
    controller->menuController()->copyToNJB();
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(UiTest, DisconnectIsEnabledWhileConnected) {
    plug(testbed::Family::Njb3);
    start();
    MenuController& menus = *controller->menuController();
    ASSERT_TRUE(connect());
    // validateMenus() is not called in this test: the action has to follow the connection by
    // itself, both when it is made and when it ends.
    EXPECT_TRUE(menus.action(MenuController::Disconnect)->isEnabled());
    menus.action(MenuController::Disconnect)->trigger();
    ASSERT_TRUE(drained());
    EXPECT_FALSE(njb().isConnected());
    EXPECT_FALSE(menus.action(MenuController::Disconnect)->isEnabled());
}

TEST_F(UiTest, FocusChangesReachTheMusicAndDataViewsOnly) {
    ProbeTab* music = nullptr;
    QLineEdit* field = nullptr;
    start([&](MainController& main) {
        music = new ProbeTab(u"Music"_s);
        field = new QLineEdit(music);
        main.installTab(MainController::MusicView, music);
    });
    controller->windowMain()->show();
    controller->selectTab(MainController::MusicView);
    EXPECT_TRUE(controller->windowMain()->makeFirstResponder(field));
    ASSERT_EQ(music->responders.size(), 1u);
    EXPECT_EQ(music->responders[0], field);
    // A refused change is reported all the same.
    field->setEnabled(false);
    EXPECT_FALSE(controller->windowMain()->makeFirstResponder(field));
    EXPECT_EQ(music->responders.size(), 2u);
    controller->selectTab(MainController::QueueView);
    controller->windowMain()->makeFirstResponder(queue().queueTable());
    // Still 2: focus that moves inside the queue view is not passed on to the music view.
    EXPECT_EQ(music->responders.size(), 2u);
}

// asked and quits are what should follow from busy and answer. Without a queued row no question is
// asked, so the answer of the idle case goes unused.
struct QuitCase {
    bool busy;
    int answer;
    bool asked;
    bool quits;
};

void PrintTo(const QuitCase& c, std::ostream* os) {
    *os << (c.busy ? "busy" : "idle") << " answer " << c.answer;
}

class QuitTest : public UiTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuitTest, AsksOnlyWhileTasksAreCounted) {
    const QuitCase c = GetParam();
    plug(testbed::Family::Mtp);
    start();
    ASSERT_TRUE(connect());
    controller->selectTab(MainController::QueueView);
    // addItem() counts the row but does not hand it to the worker, so the controller stays busy
    // for as long as the test needs. A task given to the worker could be over before the question
    // is due.
    if (c.busy)
        queue().addItem(visibleTask([] { return NJBTransactionResult::initWithSuccess(true); }), {},
                        u"busy"_s);
    int terminating = 0;
    std::vector<QString> order;
    // The handlers hold references to this test's locals, so they have to be removed before it
    // returns. Both append to one list, which gives the order of the two notices.
    NotificationCenter::defaultCenter().addObserver(this, Notifications::appTerminating,
                                                    [&](const Notification& n) {
                                                        ++terminating;
                                                        EXPECT_EQ(n.object, nullptr);
                                                        order.push_back(n.name);
                                                    });
    NotificationCenter::defaultCenter().addObserver(this, Notifications::disconnected,
                                                    [&](const Notification& n) { order.push_back(n.name); });
    alerts->answer(c.answer);
    const auto reply = controller->applicationShouldTerminate();
    NotificationCenter::defaultCenter().removeObserver(this);

    ASSERT_EQ(alerts->shown().size(), c.asked ? 1u : 0u);
    if (c.asked) {
        EXPECT_EQ(alerts->shown()[0].title, u"Quit Pelrin"_s);
        EXPECT_EQ(alerts->shown()[0].message, quitMessage);
        EXPECT_EQ(alerts->shown()[0].buttons, (QStringList{u"No"_s, u"Yes"_s}));
    }
    EXPECT_EQ(reply == MainController::TerminateNow, c.quits);
    // Quitting is all or nothing: after No the connection still stands, the worker still runs and
    // no start-up view has been stored.
    EXPECT_EQ(terminations, c.quits ? 1 : 0);
    EXPECT_EQ(terminating, c.quits ? 1 : 0);
    EXPECT_EQ(njb().isConnected(), !c.quits);
    EXPECT_EQ(controller->engine().consumer().hasFinished(), c.quits);
    EXPECT_EQ(settings().hasStoredValue(u"startupTab"_s), c.quits);
    if (c.quits) {
        // The player is let go before the program says that it is ending, so a receiver of the
        // second notice finds it disconnected.
        EXPECT_EQ(order, (std::vector<QString>{Notifications::disconnected, Notifications::appTerminating}));
        EXPECT_EQ(settings().integerForKey(u"startupTab"_s), MainController::QueueView);
        EXPECT_FALSE(settings().frame(u"mainWindowFrame"_s).isEmpty());
    } else {
        // Still running: the worker takes new tasks.
        controller->disconnectFromNJB();
        EXPECT_TRUE(waitFor([&] { return !njb().isConnected(); }));
    }
}

std::string quitName(const ::testing::TestParamInfo<QuitCase>& param) {
    return std::string(param.param.busy ? "busy" : "idle") + (param.param.quits ? "_quits" : "_stays");
}

INSTANTIATE_TEST_SUITE_P(Answers, QuitTest,
                         ::testing::Values(QuitCase{false, 0, false, true}, QuitCase{true, 0, true, false},
                                           QuitCase{true, 1, true, true}),
                         quitName);

TEST_F(UiTest, ClosingTheWindowQuitsWithTheSameQuestion) {
    start();
    controller->windowMain()->show();
    queue().addItem(visibleTask([] { return NJBTransactionResult::initWithSuccess(true); }), {}, u"busy"_s);
    alerts->answer(0);
    // close() returns false when the window refuses the close event, which is how No keeps it
    // open.
    EXPECT_FALSE(controller->windowMain()->close());
    EXPECT_TRUE(controller->windowMain()->isVisible());
    EXPECT_EQ(terminations, 0);
    alerts->answer(1);
    controller->windowMain()->close();
    EXPECT_EQ(alerts->shown().size(), 2u);
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(controller->hasTerminated());
}

TEST_F(UiTest, LastViewIsNotStoredUnlessItShouldBe) {
    // With this off, quitting leaves startupTab alone. The information view is shown last, so
    // storing it anyway would be seen as a changed value.
    settings().setBool(u"startupTabLastUsed"_s, false);
    settings().setInteger(u"startupTab"_s, MainController::SettingsView);
    start();
    controller->selectTab(MainController::InfoView);
    controller->applicationShouldTerminate();
    EXPECT_EQ(settings().integerForKey(u"startupTab"_s), MainController::SettingsView);
}

// Quitting in the middle of a slow transfer: the transfer is asked to stop, the worker's current task returns
// while its calls into the main thread are served, and only then is the player let go.
TEST_F(UiTest, QuittingWhileATransferRunsNeitherHangsNorCrashes) {
    plug(testbed::Family::Mtp);
    const std::uint32_t id = addTrack("long.mp3", "Long", 8 << 20, 3);
    start();
    ASSERT_TRUE(connect());
    // Set after the connection, so that it slows the transfer and not the connecting: the transfer
    // must still be running when the quit arrives.
    testbed::VirtualBus::instance().setBandwidthLimit(1 << 20);
    auto track = std::make_shared<Track>();
    track->setItemID(id);
    track->setFilesize(8 << 20);
    track->setFullPath(scratch.filePath(u"long.mp3"_s));
    // Written by the task on the worker and read here only after the quit, when the worker has
    // finished, so the two threads do not use it at the same time.
    std::shared_ptr<NJBTransactionResult> result;
    auto task =
        visibleTask([&] { return result = njb().downloadTrack(track); }, StatusCode::DownloadingTrack);
    controller->queueTab()->addToQueue(task, {}, u"Downloading track 'Long'"_s);
    // Progress above 0 shows that data is moving; a quit before that could meet a task that is
    // still queued and not a running transfer.
    ASSERT_TRUE(waitFor([&] { return controller->windowMain()->taskProgress() > 0; }));

    alerts->answer(1);
    EXPECT_EQ(controller->applicationShouldTerminate(), MainController::TerminateNow);
    EXPECT_EQ(alerts->shown().size(), 1u);
    // A result means that the task returned by itself, with Cancelled, instead of being dropped.
    // The part already written must be gone from the folder too.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->resultString(), u"Cancelled"_s);
    EXPECT_FALSE(njb().isConnected());
    EXPECT_TRUE(controller->engine().consumer().hasFinished());
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(QDir(scratch.path()).entryList({u"long*"_s}, QDir::Files).isEmpty());
}

// The first three routes can be refused with No. LoopEnds cannot, because the loop is already
// ending.
enum class QuitRoute { Menu, CloseBox, PlatformQuit, LoopEnds };

struct RealQuitCase {
    QuitRoute route;
    bool busy;
    int answer; // to the first question; "No" is followed by a second attempt answered "Yes"
};

const char* routeName(QuitRoute route) {
    switch (route) {
    case QuitRoute::Menu:
        return "menu";
    case QuitRoute::CloseBox:
        return "closeBox";
    case QuitRoute::PlatformQuit:
        return "platformQuit";
    case QuitRoute::LoopEnds:
        return "loopEnds";
    }
    // Reached only by a value outside the enumeration. Without a default label the compiler can
    // warn when a new route is missing above.
    return "?";
}

void PrintTo(const RealQuitCase& c, std::ostream* os) {
    *os << routeName(c.route) << (c.busy ? " busy" : " idle") << " answer " << c.answer;
}

class RealQuitTest : public UiTest, public ::testing::WithParamInterface<RealQuitCase> {};

// The program's own terminate step: the event loop that main() runs returns, and the player is let go, by
// the menu, by the window's close box, by the platform's quit (a session that ends closes the windows) and
// when something else ends the loop.
TEST_P(RealQuitTest, EndsTheEventLoopAndLetsThePlayerGo) {
    const RealQuitCase c = GetParam();
    plug(testbed::Family::Mtp);
    start({}, true);
    ASSERT_TRUE(connect());
    controller->windowMain()->show();
    if (c.busy)
        queue().addItem(visibleTask([] { return NJBTransactionResult::initWithSuccess(true); }), {},
                        u"busy"_s);
    alerts->answer(c.answer);
    // This answer is for the second attempt, which is made only after a No; in the other cases it
    // is left unused.
    alerts->answer(1);
    const auto attempt = [this, route = c.route] {
        switch (route) {
        case QuitRoute::Menu:
            controller->menuController()->action(MenuController::Quit)->trigger();
            break;
        case QuitRoute::CloseBox:
            controller->windowMain()->close();
            break;
        case QuitRoute::PlatformQuit:
            // In Qt 6 quit() first asks the windows to close and can be refused, whereas exit()
            // ends the loop without asking. So a busy controller raises its question on this route
            // and not on the last one.
            QCoreApplication::quit();
            break;
        case QuitRoute::LoopEnds:
            QCoreApplication::exit(0);
            break;
        }
    };
    bool stayedAfterNo = false;
    // The attempt is made from inside the running loop, and exec() gives the code the loop ended
    // with. The callbacks capture locals by reference, which works because exec() does not return
    // while the loop runs.
    const int code = exec([&] {
        attempt();
        // After No the loop goes on for 100 ms before the state is read, so a quit that was merely
        // delayed would be noticed. The second attempt, answered Yes, then ends the loop.
        if (c.busy && c.answer == 0)
            QTimer::singleShot(100, [&] {
                stayedAfterNo = !controller->hasTerminated() && njb().isConnected() &&
                                controller->windowMain()->isVisible();
                attempt();
            });
    });
    EXPECT_EQ(code, 0);
    const bool asks = c.busy && c.route != QuitRoute::LoopEnds;
    // The number of questions: busy with No and then Yes gives 2, busy with Yes gives 1, and an
    // idle controller or an ended loop gives 0.
    EXPECT_EQ(alerts->shown().size(), asks ? (c.answer == 0 ? 2u : 1u) : 0u);
    if (asks && c.answer == 0) {
        EXPECT_TRUE(stayedAfterNo);
    }
    EXPECT_TRUE(controller->hasTerminated());
    EXPECT_FALSE(njb().isConnected());
    EXPECT_TRUE(controller->engine().consumer().hasFinished());
    EXPECT_TRUE(playerReleased());
}

INSTANTIATE_TEST_SUITE_P(
    Routes, RealQuitTest,
    ::testing::Values(RealQuitCase{QuitRoute::Menu, false, 0}, RealQuitCase{QuitRoute::Menu, true, 0},
                      RealQuitCase{QuitRoute::Menu, true, 1}, RealQuitCase{QuitRoute::CloseBox, false, 0},
                      RealQuitCase{QuitRoute::CloseBox, true, 0}, RealQuitCase{QuitRoute::CloseBox, true, 1},
                      RealQuitCase{QuitRoute::PlatformQuit, false, 0},
                      RealQuitCase{QuitRoute::PlatformQuit, true, 0},
                      RealQuitCase{QuitRoute::PlatformQuit, true, 1},
                      RealQuitCase{QuitRoute::LoopEnds, true, 1}),
    [](const ::testing::TestParamInfo<RealQuitCase>& param) {
        // The answer is part of the name only for busy cases, since an idle one is not asked:
        // menu_idle, menu_busy_noThenYes, menu_busy_yes.
        return std::string(routeName(param.param.route)) + (param.param.busy ? "_busy" : "_idle") +
               (param.param.busy ? (param.param.answer == 0 ? "_noThenYes" : "_yes") : "");
    });

// Quitting during an NJB-family transfer: the transfer is stopped, and until it has, the event loop goes on
// with the window disabled and the status line saying what it waits for.
TEST_F(UiTest, QuitDuringAnNjbTransferWaitsInTheEventLoop) {
    plug(testbed::Family::Njb3);
    const std::uint32_t id = addTrack("long.mp3", "Long", 8 << 20, 3);
    start({}, true);
    ASSERT_TRUE(connect());
    controller->windowMain()->show();
    testbed::VirtualBus::instance().setBandwidthLimit(1 << 20);
    auto track = std::make_shared<Track>();
    track->setItemID(id);
    track->setFilesize(8 << 20);
    track->setFullPath(scratch.filePath(u"long.mp3"_s));
    std::shared_ptr<NJBTransactionResult> result;
    queue().addToQueue(
        visibleTask([&] { return result = njb().downloadTrack(track); }, StatusCode::DownloadingTrack), {},
        u"Downloading track 'Long'"_s);
    ASSERT_TRUE(waitFor([&] { return controller->windowMain()->taskProgress() > 0; }));

    alerts->answer(1);
    int ticksWhileWaiting = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // All four have to hold in the same tick: the quit has begun, the worker has not finished,
        // the window takes no input and the status line gives the reason. Ticks outside that span
        // are not counted.
        if (controller->hasTerminated() && !controller->engine().consumer().hasFinished() &&
            !controller->windowMain()->isEnabled() &&
            controller->windowMain()->statusText() == u"Quitting: waiting for the current task to stop"_s)
            ++ticksWhileWaiting;
    });
    // An interval of 0 fires on each pass of the event loop, so ticks counted during the wait
    // prove that the loop was still running.
    tick.start(0);
    const int code = exec([&] { controller->menuController()->action(MenuController::Quit)->trigger(); });
    tick.stop();
    EXPECT_EQ(code, 0);
    EXPECT_GT(ticksWhileWaiting, 0);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->resultString(), u"Cancelled"_s);
    EXPECT_TRUE(QDir(scratch.path()).entryList({u"long*"_s}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_FALSE(njb().isConnected());
    EXPECT_TRUE(playerReleased());
}

// A settings file that cannot be read is named at start, and one that cannot be written at quit; neither is
// a silent reset.
TEST_F(UiTest, SettingsThatCannotBeReadOrSavedAreNamed) {
    // Each case makes a settings path that is unusable in its own way and returns it. Saving has
    // to fail for all three; readFails says whether reading does too.
    const struct {
        const char* name;
        bool needsUser; // root reads and writes every file
        std::function<QString(const QString& folder)> make;
        bool readFails;
    } cases[] = {
        {"unreadable file", true,
         [](const QString& folder) {
             const QString path = folder + u"/settings.ini"_s;
             QFile file(path);
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("startupTab=4\n");
             file.close();
             // The owner may now write the file but not read it, so it is there, with content, and
             // still cannot be loaded.
             EXPECT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
             return path;
         },
         true},
        {"folder in the file's place", false,
         [](const QString& folder) {
             EXPECT_TRUE(QDir().mkpath(folder + u"/settings.ini"_s));
             return folder + u"/settings.ini"_s;
         },
         true},
        {"file in the folder's place", false,
         [](const QString& folder) {
             // config is a plain file, so nothing can exist beneath it. The settings file counts
             // as absent, which is an ordinary first start and no read failure; only the saving
             // has to be reported.
             QFile file(folder + u"/config"_s);
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return folder + u"/config/settings.ini"_s;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsUser && ::geteuid() == 0)
            continue;
        QTemporaryDir folder;
        const QString path = c.make(folder.path());
        m_settings = std::make_unique<SettingsStore>(path);
        m_settings->setBool(u"connectOnStartup"_s, false);
        m_settings->setBool(u"connectOnPlug"_s, false);
        alerts->clear();
        start();
        // Looks for the text and the path in the same alert, so a message that leaves out which
        // file it means does not count.
        const auto named = [&](const QString& text) {
            return std::any_of(alerts->shown().begin(), alerts->shown().end(), [&](const Alert& alert) {
                return alert.message.contains(text) && alert.message.contains(path);
            });
        };
        EXPECT_EQ(named(u"could not be read"_s), c.readFails);
        EXPECT_FALSE(named(u"could not be saved"_s));
        controller->applicationShouldTerminate();
        EXPECT_TRUE(named(u"could not be saved"_s));
        // Ends the controller before the next round replaces m_settings and before this round's
        // folder is removed.
        controller.reset();
    }
    // Placed after the loop, so that the two cases that do not depend on permissions have run and
    // been checked before the test reports itself skipped.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the unreadable file needs a normal user";
}
