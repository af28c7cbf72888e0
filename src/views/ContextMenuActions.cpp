/*
 * Keeps a weak pointer per command, so an unset, deleted or out-of-range one yields null; a
 * missing validator is simply skipped.
 */
#include "views/ContextMenuActions.h"

#include <QAction>

void ContextMenuActions::setAction(Command which, QAction* item) {
    if (which >= 0 && which < CommandCount)
        m_actions[std::size_t(which)] = item;
}

QAction* ContextMenuActions::action(Command which) const {
    return which >= 0 && which < CommandCount ? m_actions[std::size_t(which)].data() : nullptr;
}

void ContextMenuActions::validate() const {
    if (m_validate)
        m_validate();
}
