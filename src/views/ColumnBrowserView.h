#pragma once

#include <QColumnView>

// A column browser whose columns stand in the Tab order where the browser stands. Qt makes a column when a
// folder opens, and a new widget joins its window's focus chain at the end: Tab from the current column would
// jump past the controls that follow the browser, and Tab from the window's last control would land in the
// column. Here the columns follow the browser in the chain, each time one is made.
class ColumnBrowserView : public QColumnView {
    Q_OBJECT
public:
    explicit ColumnBrowserView(QWidget* parent = nullptr);

protected:
    QAbstractItemView* createColumn(const QModelIndex& rootIndex) override;

private:
    void placeColumnsInTabOrder();

    bool m_placing = false;
};
