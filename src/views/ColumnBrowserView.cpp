#include "views/ColumnBrowserView.h"

#include <QItemSelectionModel>

ColumnBrowserView::ColumnBrowserView(QWidget* parent) : QColumnView(parent) {}

ColumnBrowserView::~ColumnBrowserView() = default;

QAbstractItemView* ColumnBrowserView::createColumn(const QModelIndex& rootIndex) {
    QAbstractItemView* column = QColumnView::createColumn(rootIndex);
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
    return column;
}
