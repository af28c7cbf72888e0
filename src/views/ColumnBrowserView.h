#pragma once

#include <QColumnView>

// A column browser whose columns stand in the Tab order where the browser stands, and that tells its owner
// about the mouse in any of its columns: a context menu asked for on a cell, a double click, and, when asked
// to, drops onto the columns, which go through the model as a list view's do. Qt makes a column when a folder
// opens, so each is set up here as it is made. A new widget joins its window's focus chain at the end: Tab
// from the current column would jump past the controls that follow the browser, and Tab from the window's
// last control would land in the column. Here the columns follow the browser in the chain.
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
    // The column itself, as QColumnView makes it unless a browser makes its own.
    virtual QAbstractItemView* makeColumn(const QModelIndex& rootIndex);

private:
    void placeColumnsInTabOrder();
    void watchColumnMouse(QAbstractItemView* column);

    bool m_placing = false;
    bool m_columnsAcceptDrops = false;
};
