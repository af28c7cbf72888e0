#pragma once

#include <QObject>

#include <memory>

class ContextMenuActions;
class MainController;
class PreferencesWindowController;
class QAction;
class QMenu;

// Carries out the menu commands and decides which menu items are enabled, by the view that is shown.
class MenuController : public QObject {
    Q_OBJECT
public:
    enum Action {
        CopyToComputer,
        CopyToNJB,
        Delete,
        Connect,
        Disconnect,
        CancelQueuedItem,
        Preferences,
        Quit,
        About,
        NextView,
        PreviousView,
        ToggleDrawer,
        SelectAllButFirstOfEachGroup,
        SyncFolderToPlayer,
        ExportPlays
    };

    explicit MenuController(MainController* mainController);
    ~MenuController() override;

    void copyToComputer();
    void copyToNJB();
    void deleteItems();
    void connectDevice();
    void disconnectDevice();
    // Shows the music view, asks for a folder and previews its sync onto the player.
    void syncFolderToPlayer();
    void cancelQueuedItem();
    void preferences();
    // Shows the view beside the current one in the window's order, going round at either end.
    void showNeighbourView(int step);

    bool validateMenuItem(const QAction* item) const;
    bool validateAction(Action action) const;
    // Brings every item's enabled state up to date.
    void validateMenus();

    QAction* action(Action which) const;
    // The View menu's item that shows the view at this place among the tabs (Alt+1 for the first).
    QAction* viewAction(int position) const;
    // The items that the views' context menus offer, validated as the menu bar's are.
    const std::shared_ptr<ContextMenuActions>& contextMenuActions() const { return m_contextMenuActions; }
    PreferencesWindowController* preferencesController() const { return m_preferencesController.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addAction(QMenu* menu, Action which, const QString& text, const QKeySequence& shortcut);
    void trigger(Action which);
    void about();
    // The View menu names the views as the tabs do; a view put in place later brings its own name.
    void nameViewActions();

    MainController* m_mainController;
    std::unique_ptr<PreferencesWindowController> m_preferencesController;
    QList<QAction*> m_actions;
    QList<QAction*> m_viewActions;
    std::shared_ptr<ContextMenuActions> m_contextMenuActions;
};
