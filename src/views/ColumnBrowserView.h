#pragma once

#include <QColumnView>

// A column browser that tells its owner about the mouse in any of its columns: a context menu asked for on a
// cell, a double click, and, when asked to, drops onto the columns, which go through the model as a list
// view's do. QColumnView makes its columns itself, so they are set up here as each is made.
class ColumnBrowserView : public QColumnView {
    Q_OBJECT
public:
    explicit ColumnBrowserView(QWidget* parent = nullptr);
    ~ColumnBrowserView() override;

    // The columns made from now on take drops, which their model accepts or refuses (the view itself, the
    // strip right of the last column, does not: it stands for no folder).
    void setColumnsAcceptDrops(bool accept) { m_columnsAcceptDrops = accept; }

Q_SIGNALS:
    // A context menu was asked for on this cell (never an empty place), at the global position.
    void cellContextMenuRequested(const QModelIndex& index, const QPoint& globalPosition);
    void cellDoubleClicked(const QModelIndex& index);

protected:
    QAbstractItemView* createColumn(const QModelIndex& rootIndex) override;

private:
    bool m_columnsAcceptDrops = false;
};
