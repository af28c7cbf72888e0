#pragma once

#include <QObject>
#include <QPointer>

class QAbstractItemView;
class QLineEdit;

// Down in a search field goes on to the table it searches: the table takes the focus and its first row is
// chosen, so that the keyboard goes from typing to choosing in one step.
class SearchFieldDownKey : public QObject {
    Q_OBJECT
public:
    // The key belongs to the field and goes with it.
    static void install(QLineEdit* field, QAbstractItemView* table);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SearchFieldDownKey(QLineEdit* field, QAbstractItemView* table);

    QPointer<QAbstractItemView> m_table;
};
