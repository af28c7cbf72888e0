#pragma once

#include "ServeUntil.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

// Drives the views' context menus as a user does: the right button on a cell, then a click on an item.
namespace ContextMenuDriver {

// The shown menu's items as the user reads them: "-" for a separator, "(off)" after a disabled item.
inline QStringList items(const QMenu* menu) {
    QStringList shown;
    if (!menu)
        return shown;
    for (const QAction* item : menu->actions()) {
        if (item->isSeparator()) {
            shown.append(QStringLiteral("-"));
            continue;
        }
        const QString text = item->text().remove(u'&');
        shown.append(item->isEnabled() ? text : text + QStringLiteral(" (off)"));
    }
    return shown;
}

// The right button at a place of the view's viewport as the window system delivers it: the press (which
// chooses), then the context-menu event that follows it there (Qt Test's press does not make that one), then
// the release. Answers the menu that opened.
inline QMenu* rightClickAt(QAbstractItemView* view, const QPoint& at) {
    QWidget* area = view->viewport();
    QTest::mousePress(area, Qt::RightButton, {}, at);
    QContextMenuEvent ask(QContextMenuEvent::Mouse, at, area->mapToGlobal(at));
    QCoreApplication::sendEvent(area, &ask);
    QTest::mouseRelease(area, Qt::RightButton, {}, at);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

inline QMenu* rightClick(QAbstractItemView* view, const QModelIndex& index) {
    view->scrollTo(index);
    return rightClickAt(view, view->visualRect(index).center());
}

inline QAction* item(QMenu* menu, const QString& text) {
    for (QAction* each : menu ? menu->actions() : QList<QAction*>{})
        if (each->text().remove(u'&') == text)
            return each;
    ADD_FAILURE() << "no item " << text.toStdString();
    return nullptr;
}

// Clicks the item of the menu, and lets every menu close.
inline void choose(QMenu* menu, const QString& text) {
    QAction* chosen = item(menu, text);
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(chosen->isEnabled()) << text.toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    ASSERT_TRUE(serveUntil([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
}

// Clicks the submenu's item of the menu and answers the submenu once it is shown.
inline QMenu* openSubmenu(QMenu* menu, const QString& text) {
    QAction* chosen = item(menu, text);
    if (!chosen || !chosen->menu())
        return nullptr;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    serveUntil([&] { return chosen->menu()->isVisible(); }, 2000);
    return chosen->menu()->isVisible() ? chosen->menu() : nullptr;
}

inline void closeMenus() {
    while (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

} // namespace ContextMenuDriver
