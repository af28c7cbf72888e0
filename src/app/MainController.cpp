#include "app/MainController.h"

#include "app/MenuController.h"
#include "app/MyNSWindow.h"
#include "device/NJB.h"
#include "device/UsbHotplugMonitor.h"
#include "engine/NJBQueueConsumer.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "engine/StatusDisplayer.h"
#include "engine/TaskEngine.h"
#include "platform/Alert.h"
#include "platform/Log.h"
#include "platform/MainThreadChannel.h"
#include "platform/Notifications.h"
#include "platform/SettingsStore.h"
#include "platform/TransferJournal.h"
#include "preferences/Preferences.h"
#include "views/DataTab.h"
#include "views/DrawerController.h"
#include "views/DuplicateItemsTab.h"
#include "views/InfoTab.h"
#include "views/MusicTab.h"
#include "views/PlaylistsTab.h"
#include "views/QueueTab.h"
#include "views/SettingsTab.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLocale>
#include <QPushButton>
#include <QSessionManager>
#include <QTabWidget>
#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;

MainController::MainController(SettingsStore* store, QObject* parent)
    : QObject(parent)
    , m_windowMain(std::make_unique<MyNSWindow>())
    , m_preferences(std::make_shared<Preferences>(store))
    , m_theNJB(std::make_shared<NJB>())
    , m_status(std::make_shared<StatusDisplayer>(m_windowMain.get()))
    // Not quit(): since Qt 6 that asks every window to close again, and the main window's close is the
    // question that brought us here.
    , m_terminate([] { QCoreApplication::exit(0); }) {
    m_windowMain->setSettingsStore(&m_preferences->defaults());
    m_preferences->setNJB(m_theNJB);
    m_theNJB->setStatusDisplayer(m_status);
    m_drawerController = std::make_unique<DrawerController>(m_windowMain.get(), m_preferences);

    m_queueTab = new QueueTab;
    m_settingsTab = new SettingsTab;
    m_infoTab = new InfoTab;
    installTab(MusicView, new MusicTab);
    installTab(PlaylistsView, new PlaylistsTab);
    installTab(DataView, new DataTab);
    installTab(SettingsView, m_settingsTab);
    installTab(DuplicatesView, new DuplicateItemsTab);
    installTab(InfoView, m_infoTab);
    installTab(QueueView, m_queueTab);

    m_menuController = std::make_unique<MenuController>(this);
}

MainController::~MainController() {
    shutDown();
    NotificationCenter::defaultCenter().removeObserver(this);
    // The views and the window go before the objects they point to, and say nothing to this controller
    // while they go.
    m_windowMain->tabView()->disconnect(this);
    m_windowMain->setShouldCloseHandler({});
    m_windowMain->setFirstResponderChangeSelector({});
    m_menuController.reset();
    m_drawerController.reset();
    m_status->setView(nullptr);
    m_windowMain.reset();
}

void MainController::installTab(int index, MyTab* tab) {
    if (index < 0 || index >= ViewCount || !tab || m_awake)
        return;
    QTabWidget* tabs = m_windowMain->tabView();
    // A view put in place of one already installed takes its place in the window too.
    if (MyTab* previous = m_tabs[std::size_t(index)]; previous && previous != tab) {
        if (previous == m_queueTab)
            return;
        if (previous == m_settingsTab)
            m_settingsTab = nullptr;
        if (previous == m_infoTab)
            m_infoTab = nullptr;
        tabs->removeTab(tabs->indexOf(previous));
        delete previous;
    }
    m_tabs[std::size_t(index)] = tab;
    tab->setViewIndex(index);
    tab->setPreferences(m_preferences);
    tab->setNJB(m_theNJB);
    tab->setDrawerController(m_drawerController.get());
    if (m_menuController)
        tab->setContextMenuActions(m_menuController->contextMenuActions());
    if (tab != m_queueTab)
        tab->setQueueTab(m_queueTab);
    int position = 0;
    while (position < tabs->count() && static_cast<MyTab*>(tabs->widget(position))->viewIndex() < index)
        ++position;
    tabs->insertTab(position, tab, tab->label());
}

void MainController::awakeFromNib() {
    if (m_awake)
        return;
    m_awake = true;
    m_queueTab->setStatusDisplayer(m_status);
    if (auto* music = dynamic_cast<MusicTab*>(m_tabs[MusicView]))
        music->setPlaylistsTab(dynamic_cast<PlaylistsTab*>(m_tabs[PlaylistsView]));
    for (MyTab* tab : m_tabs)
        if (tab)
            tab->awakeFromNib();
    m_windowMain->restoreFrame();
    m_drawerController->awakeFromNib();
    // A program killed while downloading left its partial files beside their destinations.
    for (const QString& removed : TransferJournal::removeStalePartials())
        Log::write(u"removed the partial file %1 of an interrupted download"_s.arg(removed));

    const SettingsStore& settings = m_preferences->defaults();
    if (settings.status() != QSettings::NoError)
        AlertPresenter::run(
            {tr("Settings"),
             tr("The settings could not be read from '%1'. Pelrin starts with its default settings.")
                 .arg(settings.fileName()),
             {tr("OK")},
             Alert::Style::Warning});

    // The drawer edits the tags of what the shown view has chosen, so that view writes them.
    m_drawerController->setWriteTagSelector(
        [this](const std::vector<TagEdit>& edits) { drawerWriteTag(edits); }, this);
    // Which side of a view has the focus decides what its menu commands act on.
    m_windowMain->setFirstResponderChangeTarget(this);
    m_windowMain->setFirstResponderChangeSelector(
        [this](QWidget* responder) { onFirstResponderChange(responder); });
    // Before the start-up view is shown: showing a view can queue its loading on the worker.
    initNJB();
    // The window's close box and the application's quit both ask here, since quitting may have to wait for
    // the queue.
    m_windowMain->setShouldCloseHandler([this] { return windowShouldClose(); });
    connect(m_windowMain->connectButton(), &QPushButton::clicked, this, [this] { buttonConnect(); });
    connect(m_windowMain->tabView(), &QTabWidget::currentChanged, this,
            [this](int index) { tabView(index); });
    connect(m_queueTab, &QueueTab::selectionChanged, this, &MainController::validationChanged);
    // A session that ends asks as a quit does; however the event loop ends, the player is let go.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager& manager) { commitDataRequest(manager); });
        connect(application, &QCoreApplication::aboutToQuit, this, [this] { shutDown(); });
    }

    // A view this build does not have gives way to the information view. A start-up view that is already
    // the current tab gets no tab change, so it is activated here.
    int startup = m_preferences->startupTab();
    if (!tabAtIndex(startup))
        startup = InfoView;
    if (currentTabIndex() == startup) {
        if (MyTab* tab = tabAtIndex(startup)) {
            m_drawerController->setShownViewFillsDrawer(tab->fillsDrawer());
            tab->activate();
        }
        m_previousTabIndex = unsigned(startup);
    } else {
        selectTab(startup);
    }

    // Connecting, disconnecting and every task that starts or ends change what the menus offer.
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, Notifications::connected, [this](const Notification& n) { NJBConnected(n); });
    center.addObserver(this, Notifications::disconnected,
                       [this](const Notification& n) { NJBDisconnected(n); });
    // Once per pass of the event loop: a queue of small files starts and ends thousands of tasks.
    for (const QString& name : {Notifications::taskStarting, Notifications::taskComplete})
        center.addObserver(this, name, [this](const Notification&) {
            if (std::exchange(m_validationPending, true))
                return;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_validationPending = false;
                    Q_EMIT validationChanged();
                },
                Qt::QueuedConnection);
        });
    Q_EMIT validationChanged();

    // Players coming and going, reported on the main thread.
    m_hotplugMonitor = std::make_unique<UsbHotplugMonitor>();
    m_hotplugMonitor->start([this](const UsbHotplugMonitor::Event& event) {
        if (event.arrived)
            playerArrived(event.busNumber, event.address);
        else
            playerLeft(event.busNumber, event.address);
    });
}

void MainController::playerArrived(int, int) {
    if (m_terminated || !m_preferences->connectOnPlug())
        return;
    // Still connected counts only when the player is not on its way out (pulled and plugged in again fast).
    auto leaving = m_unplugDisconnectTask.lock();
    if (m_theNJB->isConnected() && !(leaving && leaving->hasOperation()))
        return;
    if (auto pending = m_plugConnectTask.lock(); pending && pending->hasOperation())
        return;
    m_plugConnectTask = queueConnect();
}

void MainController::playerLeft(int busNumber, int address) {
    if (m_terminated || !m_theNJB->isConnected())
        return;
    // Another player leaving leaves this one connected.
    auto isTheConnectedOne = [njb = m_theNJB.get(), busNumber, address] {
        return njb->connectedBusNumber() < 0 ||
               (njb->connectedBusNumber() == busNumber && njb->connectedAddress() == address);
    };
    if (!isTheConnectedOne())
        return;
    // The ordinary disconnect, except that it leaves alone a player that a connect queued meanwhile opened.
    auto task = NJBQueueItem::call([njb = m_theNJB, isTheConnectedOne] {
        if (isTheConnectedOne())
            njb->disconnect();
    });
    task->setStatus(StatusCode::Disconnecting);
    m_engine->addToQueue(task);
    m_queueTab->addItem(task, {}, tr("Disconnecting from the player"));
    m_unplugDisconnectTask = task;
}

void MainController::initNJB() {
    // The device takes the stored settings before the worker can run anything on it.
    m_theNJB->setTurbo(m_preferences->turbo());
    m_theNJB->setCreateAlbumFiles(m_preferences->createAlbumFiles());
    if (m_preferences->createAlbumFiles()) {
        m_theNJB->setUploadAlbumArt(m_preferences->uploadAlbumArt());
        if (m_preferences->uploadAlbumArt()) {
            m_theNJB->setAlbumArtWidth(m_preferences->albumArtWidth());
            m_theNJB->setAlbumArtHeight(m_preferences->albumArtHeight());
        }
    }
    // The channel needs its root object before the worker starts: setting the channel up is the worker's
    // first task.
    m_engine = std::make_unique<TaskEngine>(m_status);
    m_engine->setRootObject(this);
    m_theNJB->setMainThreadChannel(m_engine->channel());
    m_engine->start();
    // Queued before the views can queue anything, so the loads they ask for run after the connect.
    if (m_preferences->connectOnStartup())
        connectToNJB();
    // The views queue their own tasks through the engine; until now they could queue nothing.
    for (int index : {MusicView, QueueView, DataView, PlaylistsView, DuplicatesView, SettingsView, InfoView})
        if (MyTab* tab = m_tabs[std::size_t(index)])
            tab->setTaskEngine(m_engine.get());
}

MyTab* MainController::tabAtIndex(int index) const {
    if (index < 0 || index >= ViewCount) {
        Log::write(u"Invalid tab index"_s);
        return nullptr;
    }
    return m_tabs[std::size_t(index)];
}

int MainController::currentTabIndex() const {
    auto* tab = static_cast<MyTab*>(m_windowMain->tabView()->currentWidget());
    return tab ? tab->viewIndex() : -1;
}

int MainController::tabWidgetIndexOfView(int viewIndex) const {
    MyTab* tab = tabAtIndex(viewIndex);
    return tab ? m_windowMain->tabView()->indexOf(tab) : -1;
}

void MainController::selectTab(int index) {
    const int position = tabWidgetIndexOfView(index);
    if (position >= 0)
        m_windowMain->tabView()->setCurrentIndex(position);
}

QTabWidget* MainController::tabViewMain() const {
    return m_windowMain->tabView();
}

QPushButton* MainController::connectButton() const {
    return m_windowMain->connectButton();
}

void MainController::connectToNJB() {
    queueConnect();
}

std::shared_ptr<NJBQueueItem> MainController::queueConnect() {
    auto task = NJBQueueItem::call(m_theNJB, &NJB::connect);
    task->setStatus(StatusCode::Connecting);
    // Queued before it is counted, as the views do: the worker's idle report may not take the count away.
    m_engine->addToQueue(task);
    m_queueTab->addItem(task, {}, tr("Connecting to the player"));
    return task;
}

void MainController::disconnectFromNJB() {
    auto task = NJBQueueItem::call(m_theNJB, &NJB::disconnect);
    task->setStatus(StatusCode::Disconnecting);
    m_engine->addToQueue(task);
    m_queueTab->addItem(task, {}, tr("Disconnecting from the player"));
}

void MainController::menuConnect() {
    if (m_theNJB->isConnected()) {
        const int answer = AlertPresenter::run(
            Alert{tr("Connect to the Player"),
                  tr("It appears that we are already connected. Do you want to try to connect again?"),
                  {tr("No"), tr("Yes")},
                  Alert::Style::Warning});
        if (answer == 1)
            connectToNJB();
        return;
    }
    connectToNJB();
}

void MainController::menuDisconnect() {
    disconnectFromNJB();
}

bool MainController::menuShouldDisconnect() const {
    // A phone that waits to be unlocked is held open too, and a disconnect lets it go.
    return m_theNJB->isConnected() || m_theNJB->awaitsStorage();
}

void MainController::buttonConnect() {
    if (m_theNJB->isConnected())
        disconnectFromNJB();
    else
        connectToNJB();
}

void MainController::NJBConnected(const Notification&) {
    m_windowMain->connectButton()->setText(tr("Disconnect"));
    Q_EMIT validationChanged();
    offerToRemoveInterruptedUploads();
}

void MainController::offerToRemoveInterruptedUploads() {
    if (TransferJournal::staleUploads(m_theNJB->connectionId().player).isEmpty())
        return;
    const quint64 connection = m_theNJB->connectionId().number;
    auto task = NJBQueueItem::call([njb = m_theNJB, channel = m_engine->channel(), connection] {
        if (njb->refusalUnlessOn(connection))
            return;
        for (const NJB::InterruptedUpload& upload : njb->interruptedUploads()) {
            int answer = 0;
            const QLocale locale;
            if (!channel->call([&] {
                    answer = AlertPresenter::run(
                        {tr("Incomplete copy on the player"),
                         tr("Pelrin was stopped while sending '%1' to the player; the player holds %2 of %3 "
                            "bytes. Remove the incomplete copy?")
                             .arg(upload.name, locale.toString(upload.held), locale.toString(upload.size)),
                         {tr("Keep"), tr("Remove")},
                         Alert::Style::Warning});
                }))
                return;
            if (answer != 1) {
                NJB::keepInterruptedUpload(upload);
                continue;
            }
            std::shared_ptr<NJBTransactionResult> removed = njb->removeInterruptedUpload(upload);
            if (!removed->success())
                channel->call([&] {
                    AlertPresenter::run({tr("Incomplete copy on the player"),
                                         tr("The incomplete copy of '%1' could not be removed: %2")
                                             .arg(upload.name, removed->resultString()),
                                         {tr("OK")},
                                         Alert::Style::Warning});
                });
        }
    });
    task->setStatus(StatusCode::Connecting);
    m_engine->addToQueue(task);
    m_queueTab->addItem(task, {}, tr("Looking for incomplete copies on the player"));
}

void MainController::NJBDisconnected(const Notification&) {
    m_windowMain->connectButton()->setText(tr("Connect"));
    Q_EMIT validationChanged();
}

void MainController::consumeQueue() {
    m_engine->consumeQueue();
}

void MainController::postNotificationName(const QString& name, const ObjectRef& object) {
    NotificationCenter::defaultCenter().postNotificationName(name, object);
}

void MainController::tabView(int tabWidgetIndex) {
    auto* selected = static_cast<MyTab*>(m_windowMain->tabView()->widget(tabWidgetIndex));
    if (!selected)
        return;
    const int index = selected->viewIndex();
    if (MyTab* previous = m_tabs[m_previousTabIndex])
        previous->deactivate();
    m_previousTabIndex = unsigned(index);
    m_drawerController->clearAll();
    m_drawerController->disableAll();
    m_drawerController->setShownViewFillsDrawer(selected->fillsDrawer());
    selected->activate();
    Q_EMIT validationChanged();
}

void MainController::drawerWriteTag(const std::vector<TagEdit>& edits) {
    const int index = currentTabIndex();
    if (index == MusicView || index == DuplicatesView)
        if (MyTab* tab = tabAtIndex(index))
            tab->drawerWriteTags(edits);
}

void MainController::onFirstResponderChange(QWidget* responder) {
    const int index = currentTabIndex();
    if (index == MusicView || index == DataView)
        if (MyTab* tab = tabAtIndex(index))
            tab->onFirstResponderChange(responder);
    Q_EMIT validationChanged();
}

bool MainController::windowShouldClose() {
    return applicationShouldTerminate() == TerminateNow;
}

void MainController::commitDataRequest(QSessionManager& manager) {
    if (m_terminated || m_status->isIdle() || !manager.allowsInteraction())
        return;
    m_quitAgreed = shouldClose();
    manager.release();
    if (!m_quitAgreed)
        manager.cancel();
}

bool MainController::shouldClose() {
    if (m_status->isIdle() || m_quitAgreed)
        return true;
    const int answer = AlertPresenter::run(Alert{tr("Quit Pelrin"),
                                                 tr("There are still items in the queue.  Are you sure you "
                                                    "want to quit?  This could crash the player or "
                                                    "Pelrin."),
                                                 {tr("No"), tr("Yes")},
                                                 Alert::Style::Warning});
    return answer == 1;
}

MainController::TerminateReply MainController::applicationShouldTerminate() {
    if (m_terminated)
        return TerminateNow;
    if (!shouldClose())
        return TerminateCancel;
    shutDown();
    if (m_terminate)
        m_terminate();
    return TerminateNow;
}

void MainController::waitForWorker(NJBQueueConsumer& worker) {
    // The worker leaves a waiting loop at once; only a task that is still running needs the wait.
    const QDeadlineTimer brief(50);
    m_engine->channel()->serveUntil([&] { return worker.hasFinished() || brief.hasExpired(); },
                                    std::chrono::milliseconds(1));
    if (worker.hasFinished())
        return;
    // The event loop goes on meanwhile, so the window is drawn and the worker's calls are served; the user
    // sees why nothing else can be done.
    const bool wasEnabled = m_windowMain->isEnabled();
    m_windowMain->setEnabled(false);
    m_status->showText(tr("Quitting: waiting for the current task to stop"));
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (worker.isRunningTask())
            m_theNJB->cancelCurrentTransaction();
        if (worker.hasFinished())
            loop.quit();
    });
    poll.start(10);
    if (worker.isRunningTask())
        m_theNJB->cancelCurrentTransaction();
    loop.exec();
    m_windowMain->setEnabled(wasEnabled);
}

void MainController::shutDown() {
    if (m_terminated)
        return;
    m_terminated = true;
    // Its thread posts to this controller; it ends before anything it could reach goes.
    m_hotplugMonitor.reset();
    if (m_engine) {
        // Let the worker's current task return before the player is let go, so the disconnect never meets a
        // library call: no further task is taken, a running transfer is asked to stop (again whenever a new
        // one begins, since each transfer clears the request), and the worker's calls into the main thread
        // are served meanwhile.
        NJBQueueConsumer& worker = m_engine->consumer();
        m_engine->stopTakingTasks();
        waitForWorker(worker);
    }
    m_theNJB->disconnect();
    m_preferences->setLastUsedTab(currentTabIndex());
    postNotificationName(Notifications::appTerminating, nullptr);
    if (m_engine)
        m_engine->stop();
    m_windowMain->saveFrame();
    SettingsStore& settings = m_preferences->defaults();
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        Log::write(u"Could not save the settings to %1"_s.arg(settings.fileName()));
        AlertPresenter::run({tr("Settings"),
                             tr("The settings could not be saved to '%1'.").arg(settings.fileName()),
                             {tr("OK")},
                             Alert::Style::Warning});
    }
}
