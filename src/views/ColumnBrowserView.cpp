#include "views/ColumnBrowserView.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QTimer>

#include <utility>
#include <vector>

ColumnBrowserView::ColumnBrowserView(QWidget* parent) : QColumnView(parent) {}

ColumnBrowserView::~ColumnBrowserView() = default;

QAbstractItemView* ColumnBrowserView::createColumn(const QModelIndex& rootIndex) {
    QAbstractItemView* column = makeColumn(rootIndex);
    watchColumnMouse(column);
    // Qt finishes setting the column up after this returns.
    if (!m_placing) {
        m_placing = true;
        QTimer::singleShot(0, this, [this] { placeColumnsInTabOrder(); });
    }
    return column;
}

QAbstractItemView* ColumnBrowserView::makeColumn(const QModelIndex& rootIndex) {
    return QColumnView::createColumn(rootIndex);
}

void ColumnBrowserView::watchColumnMouse(QAbstractItemView* column) {
    column->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(column, &QWidget::customContextMenuRequested, this, [this, column](const QPoint& at) {
        const QModelIndex index = column->indexAt(at);
        if (!index.isValid())
            return;
        // The right button in another column than the current cell's chooses the cell but leaves the current
        // one where it was, and the browsers read their selection from the current cell's column.
        QItemSelectionModel* selection = selectionModel();
        if (!selection->isSelected(index))
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        else if (selection->currentIndex() != index)
            selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        Q_EMIT cellContextMenuRequested(index, column->viewport()->mapToGlobal(at));
    });
    connect(column, &QAbstractItemView::doubleClicked, this, &ColumnBrowserView::cellDoubleClicked);
    if (m_columnsAcceptDrops) {
        column->setDragDropMode(QAbstractItemView::DropOnly);
        column->setDropIndicatorShown(true);
    }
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
