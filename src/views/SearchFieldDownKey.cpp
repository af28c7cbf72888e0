/*
 * Watches a line edit for a plain Down key and moves the focus to a table, selecting its first
 * row.
 */
#include "views/SearchFieldDownKey.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>

// The filter is a child of the field, so nobody has to keep or delete it.
void SearchFieldDownKey::install(QLineEdit* field, QAbstractItemView* table) {
    field->installEventFilter(new SearchFieldDownKey(field, table));
}

SearchFieldDownKey::SearchFieldDownKey(QLineEdit* field, QAbstractItemView* table)
    : QObject(field), m_table(table) {}

bool SearchFieldDownKey::eventFilter(QObject* watched, QEvent* event) {
    QAbstractItemView* table = m_table.data();
    // The table pointer turns null if the table is destroyed first; the key then keeps its usual
    // effect.
    if (event->type() != QEvent::KeyPress || !table)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Down || key->modifiers() != Qt::NoModifier)
        return QObject::eventFilter(watched, event);
    table->setFocus(Qt::TabFocusReason);
    QAbstractItemModel* model = table->model();
    QItemSelectionModel* selection = table->selectionModel();
    // An empty table still takes the focus, only without a selection.
    if (model && selection && model->rowCount(table->rootIndex()) > 0) {
        const QModelIndex first = model->index(0, 0, table->rootIndex());
        selection->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        table->scrollTo(first);
    }
    // The key is used up, so the field does not handle it too.
    return true;
}
