/*
 * Builds the main window's menu bar and carries each command to the main controller or to one of
 * its views. An item made by addAction() holds its Action value as data; choosing it goes through
 * trigger(), which checks validateAction() again, runs the command and refreshes the menus.
 * validateMenus() sets the enabled states from that same validateAction(), and runs when a menu
 * opens, when the controller signals a change, when the context menus ask and before a key in the
 * main window is looked up. The View menu's items for the single views work by tab position
 * instead and are kept in a list of their own.
 */
#include "app/MenuController.h"

#include "app/MainController.h"
#include "app/MyNSWindow.h"
#include "device/NJB.h"
#include "platform/Log.h"
#include "views/ContextMenuActions.h"
#include "views/DrawerController.h"
#include "views/DuplicateItemsTab.h"
#include "views/MusicTab.h"
#include "views/MyTab.h"
#include "views/PreferencesWindowController.h"
#include "views/QueueTab.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTabWidget>
#include <QTableView>

using namespace Qt::StringLiterals;

// The controller must already have its window when this runs, because the menus are added to that
// window's menu bar and its tab widget is captured by the View items. Views that are to offer the
// shared context menu items must be installed by now too.
MenuController::MenuController(MainController* mainController) : m_mainController(mainController) {
    MyNSWindow* window = mainController->windowMain();
    QMenuBar* bar = window->menuBar();

    QMenu* file = bar->addMenu(tr("&File"));
    addAction(file, ExportPlays, tr("&Export Plays…"), {});
    file->addSeparator();
    addAction(file, Quit, tr("&Quit"), QKeySequence::Quit);

    QMenu* edit = bar->addMenu(tr("&Edit"));
    addAction(edit, Delete, tr("&Delete"), QKeySequence::Delete);
    addAction(edit, SelectAllButFirstOfEachGroup, tr("Select All but &First of Each Group"), {});
    edit->addSeparator();
    // Many Linux desktops give no standard key for preferences; Ctrl+, is the common choice there.
    const QKeySequence preferencesKey = QKeySequence(QKeySequence::Preferences).isEmpty()
                                            ? QKeySequence(Qt::CTRL | Qt::Key_Comma)
                                            : QKeySequence(QKeySequence::Preferences);
    addAction(edit, Preferences, tr("&Preferences…"), preferencesKey);

    QMenu* device = bar->addMenu(tr("&Device"));
    addAction(device, Connect, tr("&Connect"), QKeySequence(Qt::CTRL | Qt::Key_K));
    addAction(device, Disconnect, tr("D&isconnect"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    device->addSeparator();
    addAction(device, CopyToNJB, tr("Copy to &Player"), QKeySequence(Qt::CTRL | Qt::Key_U));
    addAction(device, CopyToComputer, tr("Copy to Co&mputer"),
              QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
    addAction(device, SyncFolderToPlayer, tr("&Sync Folder to Player…"), {});
    device->addSeparator();
    QAction* cancel = addAction(device, CancelQueuedItem, tr("Cancel &Queued Item"),
                                QKeySequence(Qt::CTRL | Qt::Key_Period));

    QMenu* view = bar->addMenu(tr("&View"));
    QTabWidget* tabs = window->tabView();
    // One item is made for every possible position, not for the tabs that exist now, so views put
    // in place later need no new item. Position 0 gets Alt+1 and position 6, the last, gets Alt+7.
    // The number is the place among the tabs, which need not equal the ViewIndex when a view is
    // absent.
    for (int position = 0; position < MainController::ViewCount; ++position) {
        QAction* item = view->addAction(QString());
        item->setShortcut(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + position)));
        // The count is read when the item is triggered, not when it is made, since the number of
        // tabs may have changed in between.
        connect(item, &QAction::triggered, this, [tabs, position] {
            if (position < tabs->count())
                tabs->setCurrentIndex(position);
        });
        // These items stay out of m_actions because they carry no Action: their unset data would
        // read as 0, which is CopyToComputer, and validateMenus() would then enable or disable
        // them by the copy rule.
        m_viewActions.append(item);
    }
    nameViewActions();
    view->addSeparator();
    // Ctrl+Tab is the desktop's key and Ctrl+PgDown the one that a focused text field leaves alone.
    addAction(view, NextView, tr("&Next View"), QKeySequence(Qt::CTRL | Qt::Key_PageDown))
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_PageDown), QKeySequence(Qt::CTRL | Qt::Key_Tab)});
    addAction(view, PreviousView, tr("&Previous View"), QKeySequence(Qt::CTRL | Qt::Key_PageUp))
        ->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_PageUp),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)});
    view->addSeparator();
    addAction(view, ToggleDrawer, tr("Show or Hide the &Drawer"), QKeySequence(Qt::CTRL | Qt::Key_I));

    QMenu* help = bar->addMenu(tr("&Help"));
    addAction(help, About, tr("&About Pelrin"), {});

    // The views' context menus offer these very items.
    m_contextMenuActions = std::make_shared<ContextMenuActions>();
    // The context menus share the menu bar's own QAction objects, so one validation and one
    // trigger path serve both, and an item cannot be enabled in one place and disabled in the
    // other.
    m_contextMenuActions->setAction(ContextMenuActions::CopyToNJB, action(CopyToNJB));
    m_contextMenuActions->setAction(ContextMenuActions::CopyToComputer, action(CopyToComputer));
    m_contextMenuActions->setAction(ContextMenuActions::Delete, action(Delete));
    m_contextMenuActions->setAction(ContextMenuActions::CancelQueuedItem, cancel);
    // The validator captures this object, which is why the destructor has to replace it.
    m_contextMenuActions->setValidator([this] { validateMenus(); });
    for (int index = 0; index < MainController::ViewCount; ++index)
        if (MyTab* tab = mainController->tabAtIndex(index))
            tab->setContextMenuActions(m_contextMenuActions);

    for (QMenu* menu : {file, edit, device, view, help})
        connect(menu, &QMenu::aboutToShow, this, &MenuController::validateMenus);
    connect(mainController, &MainController::validationChanged, this, &MenuController::validateMenus);
    // The views change their selections without telling the menus; a disabled item's key would be dead.
    QCoreApplication::instance()->installEventFilter(this);
}

// Installed on the whole application, so it sees the events of all objects on the main thread and
// must stay cheap for those it does not want: anything but a ShortcutOverride falls straight
// through.
bool MenuController::eventFilter(QObject* watched, QEvent* event) {
    // Every key is offered to the focus widget as a shortcut override before the items' keys are looked
    // up: the moment to bring the items up to date, once per key.
    if (event->type() == QEvent::ShortcutOverride) {
        // The watched object may be no widget at all, in which case the cast gives null. An
        // override that nobody accepts travels on to the parent widgets; comparing with the focus
        // widget keeps one key from validating once per ancestor. With no focus widget, the window
        // itself stands in. Keys in dialogs are ignored, since their window is not the main one.
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if (widget && widget->window() == m_mainController->windowMain() &&
            (widget == focus || (!focus && widget->isWindow())))
            validateMenus();
    }
    // The base class returns false, so the event goes on to its receiver; this filter only
    // observes.
    return QObject::eventFilter(watched, event);
}

MenuController::~MenuController() {
    // The views may outlive the menus for a moment; their menus then offer nothing of these.
    m_contextMenuActions->setValidator({});
}

// The menu owns the new item, while m_actions keeps a plain pointer to it for action() and
// validateMenus(). An empty shortcut leaves the item without a key.
QAction* MenuController::addAction(QMenu* menu, Action which, const QString& text,
                                   const QKeySequence& shortcut) {
    auto* item = menu->addAction(text);
    item->setData(int(which));
    item->setShortcut(shortcut);
    // On macOS Qt moves items with these roles into the application menu; on other desktops they
    // stay where they were added.
    if (which == Quit)
        item->setMenuRole(QAction::QuitRole);
    else if (which == Preferences)
        item->setMenuRole(QAction::PreferencesRole);
    connect(item, &QAction::triggered, this, [this, which] { trigger(which); });
    m_actions.append(item);
    return item;
}

// Finds the item by the Action stored in its data, and returns null when no item was made for it.
// The constructor may therefore call it only after the matching addAction().
QAction* MenuController::action(Action which) const {
    for (QAction* item : m_actions)
        if (item->data().toInt() == which)
            return item;
    return nullptr;
}

// Every item made by addAction() ends here, whether it was chosen in the menu bar, in a context
// menu or by its key. A command whose conditions no longer hold is dropped silently.
void MenuController::trigger(Action which) {
    // A shortcut can arrive before the item was validated again: check once more.
    if (!validateAction(which))
        return;
    switch (which) {
    case CopyToComputer:
        copyToComputer();
        break;
    case CopyToNJB:
        copyToNJB();
        break;
    case Delete:
        deleteItems();
        break;
    case Connect:
        connectDevice();
        break;
    case Disconnect:
        disconnectDevice();
        break;
    case SyncFolderToPlayer:
        syncFolderToPlayer();
        break;
    case ExportPlays:
        // Validation has shown that there is a music tab, but not its class; if another kind of
        // MyTab sits in that place, the cast gives null and nothing is exported.
        if (auto* music = qobject_cast<MusicTab*>(m_mainController->musicTab()))
            music->exportPlays();
        break;
    case CancelQueuedItem:
        cancelQueuedItem();
        break;
    case Preferences:
        preferences();
        break;
    case Quit:
        m_mainController->applicationShouldTerminate();
        break;
    case About:
        about();
        break;
    case NextView:
        showNeighbourView(1);
        break;
    case PreviousView:
        showNeighbourView(-1);
        break;
    case ToggleDrawer:
        if (DrawerController* drawer = m_mainController->drawerController())
            drawer->toggleDrawer();
        break;
    case SelectAllButFirstOfEachGroup:
        if (auto* duplicates = qobject_cast<DuplicateItemsTab*>(m_mainController->currentTab()))
            duplicates->selectAllButFirstOfEachGroup();
        break;
    }
    // The command may have changed the shown view, the selection or the connection, so the items
    // are brought up to date at once instead of at the next menu opening.
    validateMenus();
}

namespace {

// The command methods and validateAction() share these two tests, so a view added here is both
// enabled and served. Copying covers the music and data views; deleting adds the duplicates view.
bool isCopyView(int index) {
    return index == MainController::MusicView || index == MainController::DataView;
}

bool isDeleteView(int index) {
    return isCopyView(index) || index == MainController::DuplicatesView;
}

} // namespace

// trigger() has already checked the view, but this method is public and can be called directly, so
// it tests again and logs a call made from the wrong view.
void MenuController::copyToComputer() {
    MyTab* tab = m_mainController->currentTab();
    if (tab && isCopyView(tab->viewIndex()))
        tab->copyFromNJB();
    else
        Log::write(u"copyToComputer when not in music/data tab!"_s);
}

void MenuController::copyToNJB() {
    MyTab* tab = m_mainController->currentTab();
    if (tab && isCopyView(tab->viewIndex()))
        tab->copyToNJB();
    else
        Log::write(u"copyToNJB when not in music/data tab!"_s);
}

// Unlike the copy commands, a call from a view outside isDeleteView(), such as the playlists, is
// ignored without a log entry.
void MenuController::deleteItems() {
    MyTab* tab = m_mainController->currentTab();
    if (tab && isDeleteView(tab->viewIndex()))
        tab->menuDelete();
}

void MenuController::connectDevice() {
    m_mainController->menuConnect();
}

void MenuController::syncFolderToPlayer() {
    if (auto* music = qobject_cast<MusicTab*>(m_mainController->musicTab())) {
        // The music view is brought to the front before the folder is asked for, because this
        // command is enabled whichever view is shown.
        m_mainController->windowMain()->tabView()->setCurrentWidget(music);
        music->chooseFolderToSync();
    }
}

void MenuController::disconnectDevice() {
    m_mainController->menuDisconnect();
}

void MenuController::cancelQueuedItem() {
    if (QueueTab* queue = m_mainController->queueTab())
        queue->menuCancelQueuedItem();
}

// The preferences window's controller is made on first use and then kept, so later calls show the
// same one again. Its preferences and tab view are set once, before it is first shown.
void MenuController::preferences() {
    if (!m_preferencesController) {
        m_preferencesController =
            std::make_unique<PreferencesWindowController>(m_mainController->windowMain());
        m_preferencesController->setPreferences(m_mainController->preferences());
        m_preferencesController->setTabView(m_mainController->tabViewMain());
    }
    m_preferencesController->showWindow();
}

void MenuController::showNeighbourView(int step) {
    QTabWidget* tabs = m_mainController->tabViewMain();
    const int count = tabs->count();
    // Adding count before the second remainder is needed because % keeps the sign in C++. With 7
    // tabs, going back from the first gives -1 % 7 = -1, then 6, the last; going on from the last
    // gives 7 % 7 = 0. The test for an empty tab widget prevents a division by zero.
    if (count > 0)
        tabs->setCurrentIndex(((tabs->currentIndex() + step) % count + count) % count);
}

// QList::value() gives null for a position outside the list, so callers may pass any number.
QAction* MenuController::viewAction(int position) const {
    return m_viewActions.value(position);
}

// Runs with every validation, so a tab added, removed or renamed shows up in the View menu without
// a signal of its own. Items beyond the last tab are hidden: with 5 tabs, the items for positions
// 5 and 6 disappear.
void MenuController::nameViewActions() {
    QTabWidget* tabs = m_mainController->tabViewMain();
    for (int position = 0; position < m_viewActions.size(); ++position) {
        QAction* item = m_viewActions[position];
        item->setVisible(position < tabs->count());
        if (position < tabs->count())
            item->setText(tabs->tabText(position));
    }
}

void MenuController::about() {
    QMessageBox::about(m_mainController->windowMain(), tr("About Pelrin"),
                       tr("<h3>Pelrin %1</h3><p>Manages portable music players connected over USB: "
                          "NJB-family players through libnjb and MTP players through libmtp.</p>")
                           .arg(QCoreApplication::applicationVersion()));
}

bool MenuController::validateMenuItem(const QAction* item) const {
    return item && validateAction(Action(item->data().toInt()));
}

// The single place that decides whether a command is available; both the enabled states and
// trigger() rely on it. It must stay free of side effects and quick, as it runs for all items on
// each key press.
bool MenuController::validateAction(Action which) const {
    MyTab* tab = m_mainController->currentTab();
    const int index = tab ? tab->viewIndex() : -1;
    switch (which) {
    case Delete:
        return tab && isDeleteView(index) && tab->menuShouldDelete();
    case Connect:
        return m_mainController->menuShouldConnect();
    case Disconnect:
        return m_mainController->menuShouldDisconnect();
    case SyncFolderToPlayer:
    case ExportPlays:
        // The shown view does not matter here: both commands work on the music tab wherever the
        // user is, and need a connected player.
        return m_mainController->theNJB()->isConnected() && m_mainController->musicTab();
    case CancelQueuedItem:
        // The queue tab is dereferenced only after the shown view has proved to be the queue, so
        // the order of these tests matters.
        return tab && index == MainController::QueueView &&
               m_mainController->queueTab()->menuShouldCancelQueuedItem();
    case CopyToNJB:
        return tab && isCopyView(index) && tab->canCopyToNJB();
    case CopyToComputer:
        return tab && isCopyView(index) && tab->canCopyFromNJB();
    case Preferences:
    case Quit:
    case About:
    case NextView:
    case PreviousView:
        return true;
    case ToggleDrawer:
        return m_mainController->drawerController() != nullptr;
    case SelectAllButFirstOfEachGroup: {
        const auto* duplicates = qobject_cast<const DuplicateItemsTab*>(tab);
        return duplicates && duplicates->canSelectAllButFirstOfEachGroup();
    }
    }
    // Each Action has its case above and there is no default, which lets a compiler warn about a
    // new value left out. This line answers only for a number outside the enum.
    return false;
}

// A disabled item's shortcut does not fire in Qt, so stale states here would also silence keys.
void MenuController::validateMenus() {
    for (QAction* item : m_actions)
        item->setEnabled(validateMenuItem(item));
    nameViewActions();
}
