#include "views/ColumnBrowserView.h"

ColumnBrowserView::ColumnBrowserView(QWidget* parent) : QColumnView(parent) {}

ColumnBrowserView::~ColumnBrowserView() = default;

QAbstractItemView* ColumnBrowserView::createColumn(const QModelIndex& rootIndex) {
    QAbstractItemView* column = QColumnView::createColumn(rootIndex);
    column->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(column, &QWidget::customContextMenuRequested, this, [this, column](const QPoint& at) {
        const QModelIndex index = column->indexAt(at);
        if (index.isValid())
            Q_EMIT cellContextMenuRequested(index, column->viewport()->mapToGlobal(at));
    });
    connect(column, &QAbstractItemView::doubleClicked, this, &ColumnBrowserView::cellDoubleClicked);
    if (m_columnsAcceptDrops) {
        column->setDragDropMode(QAbstractItemView::DropOnly);
        column->setDropIndicatorShown(true);
    }
    return column;
}
