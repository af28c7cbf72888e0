#include "views/ColumnBrowserView.h"

#include <QAbstractItemView>
#include <QTimer>

#include <utility>
#include <vector>

ColumnBrowserView::ColumnBrowserView(QWidget* parent) : QColumnView(parent) {}

QAbstractItemView* ColumnBrowserView::createColumn(const QModelIndex& rootIndex) {
    QAbstractItemView* column = QColumnView::createColumn(rootIndex);
    // Qt finishes setting the column up after this returns.
    if (!m_placing) {
        m_placing = true;
        QTimer::singleShot(0, this, [this] { placeColumnsInTabOrder(); });
    }
    return column;
}

void ColumnBrowserView::placeColumnsInTabOrder() {
    m_placing = false;
    std::vector<std::pair<QAbstractItemView*, Qt::FocusPolicy>> columns;
    for (QObject* child : viewport()->children())
        if (auto* column = qobject_cast<QAbstractItemView*>(child))
            columns.emplace_back(column, column->focusPolicy());
    // setTabOrder leaves alone the widgets that take no focus, and Qt gives a column the focus only while it
    // is the current one; with the focus proxy set, it takes the proxy's place for the browser's own.
    QWidget* proxy = focusProxy();
    setFocusProxy(nullptr);
    for (const auto& [column, policy] : columns)
        column->setFocusPolicy(Qt::StrongFocus);
    QWidget* before = this;
    for (const auto& [column, policy] : columns) {
        setTabOrder(before, column);
        before = column;
    }
    for (const auto& [column, policy] : columns)
        column->setFocusPolicy(policy);
    setFocusProxy(proxy);
}
