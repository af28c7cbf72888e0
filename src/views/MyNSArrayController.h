#pragma once

#include "model/MyItem.h"

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <variant>
#include <vector>

class QItemSelectionModel;
class QLineEdit;

// The list model behind a searchable table: the content list, the arranged list that the table shows (the
// content narrowed by the search text, then sorted by the clicked column) and the selection, which follows
// the items themselves through every rearrangement. Items are held by shared ownership and told apart by
// identity.
class MyNSArrayController : public QAbstractTableModel {
    Q_OBJECT
public:
    // Numbers sort as numbers, texts without regard to case.
    using SortKey = std::variant<quint64, QString>;
    struct Column {
        QString identifier;
        QString caption;
        std::function<QVariant(const MyItem&)> display;
        // Empty: the column sorts by what it shows.
        std::function<SortKey(const MyItem&)> sortKey;
    };
    // A column over one kind of item; rows of another kind show nothing and sort first.
    template <class T, class Display, class Key>
    static Column column(QString identifier, QString caption, Display display, Key sortKey);
    template <class T, class Display>
    static Column column(QString identifier, QString caption, Display display);

    explicit MyNSArrayController(QObject* parent = nullptr);
    ~MyNSArrayController() override;

    void setColumns(std::vector<Column> columns);
    const std::vector<Column>& columns() const { return m_columns; }

    // Views show this selection: hand it to the table with setSelectionModel.
    QItemSelectionModel* selectionModel() const { return m_selectionModel; }

    QString searchString() const { return m_searchString; }
    void setSearchString(const QString& text) { m_searchString = text; }
    // Takes the field's text as the search text and rearranges; a null sender clears the search.
    void search(const QLineEdit* sender);

    const ItemList& content() const { return m_content; }
    void setContent(ItemList content);
    const ItemList& arrangedObjects() const { return m_arrangedObjects; }
    // The selected items in the order of the arranged list.
    ItemList selectedObjects() const;
    void addSelectedObjects(const ItemList& items);
    // The content narrowed by the search text and sorted by the current column.
    ItemList arrangeObjects(const ItemList& objects) const;
    void rearrangeObjects();

    // Appends to the content; the row appears where the current order puts it, if the search lets it through.
    void addObject(const std::shared_ptr<MyItem>& item);
    // Appends a batch to the content. In content order the rows that pass the search are inserted at the end
    // in one step; in a sorted order each goes where the order puts it.
    void addObjects(const ItemList& items);
    // Removes the first occurrence of the item itself.
    void removeObject(const std::shared_ptr<MyItem>& item);
    // Swaps an item for its replacement in the old one's place; the row moves only where the order shown or
    // the search sends the new values, and it stays selected if the old one was.
    void replaceObject(const std::shared_ptr<MyItem>& old, const std::shared_ptr<MyItem>& replacement);
    void removeAll();

    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Rows may be dragged wherever a table lets them; what a drag carries is the table owner's to say.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The header's sort indicator lands here; column -1 goes back to content order.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    bool passesSearch(const MyItem& item) const;
    ItemList filteredObjects(const ItemList& objects) const;
    // Whether the arranged list already is the sorted form of the filtered content.
    bool isArrangementOf(const ItemList& filtered) const;
    void sortArranged(ItemList& list) const;
    // The sort key of the current column, or null in content order.
    std::function<SortKey(const MyItem&)> currentSortKey() const;
    // The row at which an item appended to the content stands in the arranged list.
    int insertionRow(const MyItem& item) const;
    int arrangedRow(const MyItem* item) const;
    // Whether the item at the arranged row, standing at contentIndex of the content, is where the current
    // order puts it among its neighbours.
    bool standsInOrder(int row, std::size_t contentIndex) const;
    void installArrangement(ItemList arranged);

    std::vector<Column> m_columns;
    ItemList m_content;
    ItemList m_arrangedObjects;
    QString m_searchString;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    QItemSelectionModel* m_selectionModel;
};

template <class T, class Display, class Key>
MyNSArrayController::Column MyNSArrayController::column(QString identifier, QString caption, Display display,
                                                        Key sortKey) {
    Column column =
        MyNSArrayController::column<T>(std::move(identifier), std::move(caption), std::move(display));
    column.sortKey = [sortKey = std::move(sortKey)](const MyItem& item) -> SortKey {
        if (const auto* typed = dynamic_cast<const T*>(&item))
            return sortKey(*typed);
        return quint64{0};
    };
    return column;
}

template <class T, class Display>
MyNSArrayController::Column MyNSArrayController::column(QString identifier, QString caption,
                                                        Display display) {
    Column column{std::move(identifier), std::move(caption), {}, {}};
    column.display = [display = std::move(display)](const MyItem& item) -> QVariant {
        if (const auto* typed = dynamic_cast<const T*>(&item))
            return QVariant(display(*typed));
        return {};
    };
    return column;
}
