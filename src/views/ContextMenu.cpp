/*
 * Fills a popup menu that deletes itself on closing with shared actions it only borrows and with
 * items of its own, whose enabled state is fixed when they are added.
 */
#include "views/ContextMenu.h"

#include <QAbstractButton>
#include <QAction>

ContextMenu::ContextMenu(QWidget* parent, std::shared_ptr<const ContextMenuActions> shared)
    : QMenu(parent), m_shared(std::move(shared)) {
    setObjectName(QStringLiteral("contextMenu"));
    setAttribute(Qt::WA_DeleteOnClose);
    if (m_shared)
        m_shared->validate();
}

ContextMenu::~ContextMenu() = default;

QAction* ContextMenu::addShared(ContextMenuActions::Command which) {
    QAction* item = m_shared ? m_shared->action(which) : nullptr;
    if (item)
        addAction(item);
    return item;
}

QAction* ContextMenu::addButton(QAbstractButton* button) {
    // The button is asked again when the item is chosen, as it may have been disabled meanwhile.
    QAction* item = addAction(button->text(), button, [button] {
        if (button->isEnabled())
            button->click();
    });
    item->setEnabled(button->isEnabled());
    return item;
}

QAction* ContextMenu::addCommand(const QString& text, bool enabled, std::function<void()> command) {
    QAction* item = addAction(text, this, std::move(command));
    item->setEnabled(enabled);
    return item;
}
