#pragma once

#include "views/ContextMenuActions.h"

#include <QMenu>

#include <functional>
#include <memory>

class QAbstractButton;

// A view's context menu for the row or cell that was clicked, made when it is asked for and gone when it
// closes. It holds the main menu's own items where the command is one of theirs, the view's buttons where
// the command is a button's (enabled as the button is), and commands of its own. It is opened with popup(),
// which does not wait for a choice.
class ContextMenu : public QMenu {
    Q_OBJECT
public:
    // The shared items are brought up to date first, so that they are enabled as the click left things.
    ContextMenu(QWidget* parent, std::shared_ptr<const ContextMenuActions> shared);
    ~ContextMenu() override;

    // The main menu's item for the command; nothing when it was not handed over.
    QAction* addShared(ContextMenuActions::Command which);
    // An item that clicks the button, with the button's text and enabled state.
    QAction* addButton(QAbstractButton* button);
    QAction* addCommand(const QString& text, bool enabled, std::function<void()> command);

private:
    std::shared_ptr<const ContextMenuActions> m_shared;
};
