/*
 * Runs the whole program in-process against a virtual USB bus, so a test can drive the real
 * controller and queue. A test normally plugs a player, starts the controller, connects, then
 * queues work and waits. Waiting turns the Qt event loop on the calling thread instead of blocking
 * it, so posted events and timers still run. The bus is one shared instance, so it is reset both
 * before and after each test.
 */
#include "UiFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

using namespace Qt::StringLiterals;

void UiTest::SetUp() {
    ASSERT_TRUE(scratch.isValid());
    testbed::VirtualBus::instance().reset();
    m_settings = std::make_unique<SettingsStore>(scratch.filePath(u"settings.ini"_s));
    // Tests connect when they mean to.
    m_settings->setBool(u"connectOnStartup"_s, false);
    alerts = std::make_unique<ScriptedAlertPresenter>();
}

// The controller goes first, while the settings it holds by raw pointer and the bus still exist.
void UiTest::TearDown() {
    controller.reset();
    alerts.reset();
    testbed::VirtualBus::instance().reset();
}

// The hook runs on a built controller that has not yet awoken, the last moment to change what
// awakeFromNib() will find.
void UiTest::start(const std::function<void(MainController&)>& before) {
    controller = std::make_unique<MainController>(m_settings.get());
    controller->setTerminateHandler([this] { ++terminations; });
    if (before)
        before(*controller);
    controller->awakeFromNib();
}

// The store is filled and configured before the player joins the bus. A second call overwrites the
// handle that unplug() uses.
std::shared_ptr<testbed::Store> UiTest::plug(testbed::Family family, int tracks,
                                             const std::function<void(testbed::Store&)>& configure) {
    store = testbed::Store::create(family);
    if (tracks > 0) {
        testbed::Population population;
        population.tracks = tracks;
        testbed::populate(*store, population);
    }
    if (configure)
        configure(*store);
    plugged = testbed::VirtualBus::instance().plug(testbed::makePlayer(store));
    return store;
}

void UiTest::unplug() {
    testbed::VirtualBus::instance().unplug(plugged);
}

// The condition is tested before the deadline, so it is checked at least once even with 0
// milliseconds.
bool UiTest::waitFor(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// An empty queue is not enough: the worker may still be running the last task it took.
bool UiTest::drained() {
    NJBQueueConsumer& worker = controller->engine().consumer();
    return waitFor([&] {
        return worker.lock()->condition() == NJBQueueConsumer::queueEmpty && worker.isWaitingForTasks();
    });
}

bool UiTest::connect() {
    controller->connectToNJB();
    return drained() && njb().isConnected();
}

std::shared_ptr<NJBQueueItem> UiTest::visibleTask(std::function<std::shared_ptr<NJBTransactionResult>()> work,
                                                  int status) {
    auto task = std::make_shared<NJBQueueItem>(nullptr, NJBQueueItem::call(std::move(work)));
    task->setStatus(status);
    return task;
}

// The libraries are built without frame pointers: only the slow unwinder finds the calls that the
// suppressions below name.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

// libmtp 1.1.20 and libnjb 2.2.7 lose small blocks of their own inside these calls; leaks of what the program
// is handed stay reported.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer drops a leak when one of these newline-separated patterns matches a frame of
    // its allocation stack.
    return "leak:LIBMTP_Open_Raw_Device\n"
           "leak:LIBMTP_Get_File_To_File_Descriptor\n"
           "leak:LIBMTP_Get_Track_To_File_Descriptor\n"
           "leak:LIBMTP_Set_Friendlyname\n"
           "leak:initialize_errorstack\n"
           "leak:njb_init_state\n"
           "leak:NJB_Set_Owner_String\n";
}
