/*
 * Lets menu items and other callers give the same commands: the public command methods can be
 * called directly, while a chosen item goes through trigger, which validates it first.
 */
#pragma once

#include <QObject>

#include <memory>

class MainController;
class PreferencesWindowController;
class QAction;
class QMenu;

// Carries out the menu commands and decides which menu items are enabled, by the view that is shown.
class MenuController : public QObject {
    Q_OBJECT
public:
    // Stored as an int in each item's data and cast back when the item is validated.
    enum Action {
        CopyToComputer,
        CopyToNJB,
        Delete,
        Connect,
        Disconnect,
        CancelQueuedItem,
        Preferences,
        Quit,
        About
    };

    explicit MenuController(MainController* mainController);
    ~MenuController() override;

    void copyToComputer();
    void copyToNJB();
    void deleteItems();
    void connectDevice();
    void disconnectDevice();
    void cancelQueuedItem();
    void preferences();

    bool validateMenuItem(const QAction* item) const;
    bool validateAction(Action action) const;
    // Brings every item's enabled state up to date.
    void validateMenus();

    QAction* action(Action which) const;
    PreferencesWindowController* preferencesController() const { return m_preferencesController.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addAction(QMenu* menu, Action which, const QString& text, const QKeySequence& shortcut);
    void trigger(Action which);
    void about();

    // Not owned; the commands and the validation use it unchecked, so it must outlive this object.
    MainController* m_mainController;
    // Null until the preferences are first opened.
    std::unique_ptr<PreferencesWindowController> m_preferencesController;
    // Owned by their menus, not by this list.
    QList<QAction*> m_actions;
};
