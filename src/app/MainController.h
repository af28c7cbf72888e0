#pragma once

#include "engine/MainThreadEndpoint.h"
#include "platform/NotificationCenter.h"

#include <QObject>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class DrawerController;
class InfoTab;
class NJBQueueConsumer;
class QSessionManager;
class MenuController;
class MyNSWindow;
class MyTab;
class NJB;
class Preferences;
class QPushButton;
class QTabWidget;
class QueueTab;
class SettingsStore;
class SettingsTab;
class StatusDisplayer;
class TaskEngine;
class Track;
struct TagEdit;
class UsbHotplugMonitor;
class NJBQueueItem;

// The application controller: builds the main window's objects, starts the engine and connects at start-up
// when wished, switches between the views and routes window-level events to the one shown, and decides
// whether the program may quit. It is the main thread's end of the worker's calls.
class MainController : public QObject, public MainThreadEndpoint {
    Q_OBJECT
public:
    enum ViewIndex {
        PlaylistsView = 0,
        MusicView = 1,
        DataView = 2,
        SettingsView = 3,
        DuplicatesView = 4,
        InfoView = 5,
        QueueView = 6,
        ViewCount = 7
    };
    enum TerminateReply { TerminateCancel, TerminateNow };

    // Builds the object graph: window, device object, status displayer, preferences, views and menus. A
    // settings store may be given (tests); otherwise the user's own is used.
    explicit MainController(SettingsStore* store = nullptr, QObject* parent = nullptr);
    ~MainController() override;

    // Wires the objects together and starts the program: views start disconnected, the engine starts, the
    // start-up view is shown.
    void awakeFromNib();
    void initNJB();

    MyTab* tabAtIndex(int index) const;
    int currentTabIndex() const;
    MyTab* currentTab() const { return tabAtIndex(currentTabIndex()); }
    MyTab* dataTab() const { return m_tabs[DataView]; }
    MyTab* musicTab() const { return m_tabs[MusicView]; }
    MyTab* playlistsTab() const { return m_tabs[PlaylistsView]; }
    QueueTab* queueTab() const { return m_queueTab; }
    SettingsTab* settingsTab() const { return m_settingsTab; }
    MyTab* duplicateItemsTab() const { return m_tabs[DuplicatesView]; }
    InfoTab* infoTab() const { return m_infoTab; }
    DrawerController* drawerController() const { return m_drawerController.get(); }
    // Puts a view in its fixed place; views are shown in index order. Before awakeFromNib only.
    void installTab(int index, MyTab* tab);
    // Selects the view with the fixed index, as if the user had chosen it.
    void selectTab(int index);

    void connectToNJB();
    void disconnectFromNJB();
    void menuConnect();
    void menuDisconnect();
    bool menuShouldConnect() const { return true; }
    bool menuShouldDisconnect() const;
    void buttonConnect();
    void NJBConnected(const Notification& notification);
    void NJBDisconnected(const Notification& notification);
    // Offers to remove what uploads of a killed program left unfinished on the player just connected.
    void offerToRemoveInterruptedUploads();
    // Hot plug, on the main thread: a supported player arrived at or left the bus at this place.
    void playerArrived(int busNumber, int address);
    void playerLeft(int busNumber, int address);
    UsbHotplugMonitor* hotplugMonitor() const { return m_hotplugMonitor.get(); }

    void consumeQueue() override;
    void postNotificationName(const QString& name, const ObjectRef& object) override;

    void drawerWriteTag(const std::vector<TagEdit>& edits);
    void onFirstResponderChange(QWidget* responder);
    void tabView(int tabWidgetIndex);

    bool windowShouldClose();
    // The desktop session ends: asks as a quit does while tasks are counted, and cancels the logout on "No".
    void commitDataRequest(QSessionManager& manager);
    bool shouldClose();
    TerminateReply applicationShouldTerminate();
    bool hasTerminated() const { return m_terminated; }
    // What "terminate now" does; the application's quit unless a test says otherwise.
    void setTerminateHandler(std::function<void()> handler) { m_terminate = std::move(handler); }

    MyNSWindow* windowMain() const { return m_windowMain.get(); }
    QTabWidget* tabViewMain() const;
    QPushButton* connectButton() const;
    const std::shared_ptr<Preferences>& preferences() const { return m_preferences; }
    const std::shared_ptr<NJB>& theNJB() const { return m_theNJB; }
    const std::shared_ptr<StatusDisplayer>& status() const { return m_status; }
    TaskEngine& engine() const { return *m_engine; }
    MenuController* menuController() const { return m_menuController.get(); }
    unsigned previousTabIndex() const { return m_previousTabIndex; }

Q_SIGNALS:
    // The shown view, the connection or the queue changed: menu items may need validating again.
    void validationChanged();

private:
    void shutDown();
    std::shared_ptr<NJBQueueItem> queueConnect();
    void waitForWorker(NJBQueueConsumer& worker);
    int tabWidgetIndexOfView(int viewIndex) const;

    std::array<MyTab*, ViewCount> m_tabs{};
    QueueTab* m_queueTab = nullptr;
    SettingsTab* m_settingsTab = nullptr;
    InfoTab* m_infoTab = nullptr;
    std::unique_ptr<MyNSWindow> m_windowMain;
    std::unique_ptr<DrawerController> m_drawerController;
    std::shared_ptr<Preferences> m_preferences;
    std::shared_ptr<NJB> m_theNJB;
    std::shared_ptr<StatusDisplayer> m_status;
    std::unique_ptr<TaskEngine> m_engine;
    std::unique_ptr<MenuController> m_menuController;
    std::unique_ptr<UsbHotplugMonitor> m_hotplugMonitor;
    // The connect queued by the last arrival, so that a burst of arrivals queues one.
    std::weak_ptr<NJBQueueItem> m_plugConnectTask;
    std::weak_ptr<NJBQueueItem> m_unplugDisconnectTask;
    unsigned m_previousTabIndex = 0;
    bool m_awake = false;
    bool m_terminated = false;
    // A validation of the menus after task notifications is on its way.
    bool m_validationPending = false;
    bool m_quitAgreed = false;
    std::function<void()> m_terminate;
};
