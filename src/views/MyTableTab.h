#pragma once

#include "model/Track.h"
#include "views/MyNSArrayController.h"
#include "views/MyTab.h"

#include <memory>
#include <type_traits>
#include <vector>

class QAbstractItemView;
class QLabel;
class QLineEdit;
class QTableView;

// A view with a searchable, sortable table of items on the player, its search field and a count line. The
// subclass names the columns and hands each new list to showNewArray.
class MyTableTab : public MyTab {
    Q_OBJECT
public:
    explicit MyTableTab(QWidget* parent = nullptr);
    ~MyTableTab() override;

    QTableView* njbTable() const { return m_njbTable; }
    QLineEdit* njbSearchField() const { return m_njbSearchField; }
    QLabel* itemCountField() const { return m_itemCountField; }
    MyNSArrayController* arrayController() const { return m_arrayController; }
    // The search field, the table and the count line, one above the other. Subclasses that place more beside
    // the table may move this pane into a layout of their own.
    QWidget* devicePane() const { return m_devicePane; }

    // Makes the list the list model's content (an empty one for null), taking it over when nobody else holds
    // it, and arranges it with the search text already typed.
    void showNewArray(std::shared_ptr<ItemList> list);
    template <class T>
    void showNewArray(
        const std::shared_ptr<std::vector<std::shared_ptr<T>>>& list) requires std::is_base_of_v<MyItem, T>;
    // Whether the table holds, or a queued task will bring, the player's track list of this connection.
    bool trackListUpToDate() const { return m_trackListUpToDate; }
    // What the count line says after the counts about where the shown list comes from; empty for the player's
    // whole list.
    QString listingNote() const { return m_listingNote; }
    void setListingNote(const QString& note);
    // The table shows the list of an earlier connection, which commands may not act on yet.
    bool showsUncheckedList() const { return m_showsUncheckedList; }
    void searchNJBTableAction(QLineEdit* sender);
    // Called by showNewArray after new content is in and before it is sorted.
    virtual void searchNJBTable() {}
    void sortArrays();
    virtual void showItemCounts();
    // The selection of a table of this view changed; for njbTable the source is njbTable.
    virtual void tableViewSelectionDidChange(QAbstractItemView* source);

    void NJBConnected(const Notification& notification) override;
    void NJBDisconnected(const Notification& notification) override;

    // Puts a table over a list model the way njbTable is: the controller's selection, fixed row heights, no
    // order until a header is clicked. For a view's second searchable table.
    static void setUpTable(QTableView* table, MyNSArrayController* controller);
    // "Selected %d out of %d" from the table of localised texts, filled in order.
    static QString itemCountText(int selected, int total);

protected:
    // For views whose device table is a QTableView of their own kind; the tab takes ownership.
    MyTableTab(QTableView* table, QWidget* parent);
    void setColumns(std::vector<MyNSArrayController::Column> columns);
    // Shows the player's cached track list, or queues its download (status 5, the row `description`) with
    // showNewArray behind it on the main thread; with `keepShownIfFail` a failed download leaves the shown
    // list alone. `viewName` names the view in the log line of a load that was not needed.
    // With `inBatches` the table fills as the records arrive, and a listing that stops leaves what it read in
    // the table, said to be part of the list.
    void loadTrackList(const QString& viewName, const QString& description, bool keepShownIfFail,
                       bool inBatches = false);
    bool m_trackListUpToDate = false;

private:
    // The rows a listing in progress has put into the table, on the main thread.
    struct TrackFilling {
        std::size_t rows = 0;
        // The table shows the list of an earlier connection until this listing replaces it.
        bool showsPrevious = false;
    };
    void takeTrackBatch(const std::shared_ptr<TrackList>& batch, TrackFilling& filling);
    void trackListingEnded(const std::shared_ptr<TrackList>& list, bool stopped, const TrackFilling& filling);

    QString m_listingNote;
    bool m_showsUncheckedList = false;
    QTableView* m_njbTable;
    QLineEdit* m_njbSearchField;
    QLabel* m_itemCountField;
    MyNSArrayController* m_arrayController;
    QWidget* m_devicePane;
};

template <class T>
void MyTableTab::showNewArray(
    const std::shared_ptr<std::vector<std::shared_ptr<T>>>& list) requires std::is_base_of_v<MyItem, T> {
    if (!list) {
        showNewArray(std::shared_ptr<ItemList>());
        return;
    }
    auto items = std::make_shared<ItemList>();
    items->reserve(list->size());
    for (const auto& item : *list)
        items->push_back(item);
    showNewArray(std::move(items));
}
