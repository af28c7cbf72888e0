#pragma once

#include <QPointer>

#include <array>
#include <functional>

class QAction;

// The main menu's items that the views' context menus offer, handed over by the menu controller: a context
// menu shows the very item of the menu bar, so that what is enabled, and what a choice does, is decided in
// one place for both.
class ContextMenuActions {
public:
    enum Command { CopyToNJB, CopyToComputer, Delete, CancelQueuedItem, CommandCount };

    void setAction(Command which, QAction* item);
    // Null when the item was not handed over or is gone.
    QAction* action(Command which) const;
    // What brings the items' enabled state up to date for the view shown and the side worked in.
    void setValidator(std::function<void()> validate) { m_validate = std::move(validate); }
    void validate() const;

private:
    std::array<QPointer<QAction>, CommandCount> m_actions;
    std::function<void()> m_validate;
};
