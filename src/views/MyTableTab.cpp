/*
 * Builds a searchable, sortable table over a list controller, and fills it from the player's track
 * list. Content reaches the controller through showNewArray or, for a listing in batches, through
 * takeTrackBatch, and the count line is rewritten after each such change. loadTrackList tries the
 * cached list first and otherwise queues a task whose worker part reads the player while the
 * widgets are touched on the main thread. m_trackListUpToDate stops a second load from being
 * queued. m_listingNote and m_showsUncheckedList tell where the rows on show come from, so they
 * change together with the content.
 */
#include "views/MyTableTab.h"

#include "device/NJB.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "engine/StatusDisplayer.h"
#include "model/NJBTransactionResult.h"
#include "platform/Log.h"
#include "views/SearchFieldDownKey.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QVBoxLayout>

#include <set>

using namespace Qt::StringLiterals;

// The public constructor delegates with a plain QTableView; a subclass with its own kind of table
// passes that to the protected one.
MyTableTab::MyTableTab(QWidget* parent) : MyTableTab(new QTableView, parent) {}

MyTableTab::MyTableTab(QTableView* table, QWidget* parent)
    : MyTab(parent)
    , m_njbTable(table)
    , m_njbSearchField(new QLineEdit)
    , m_itemCountField(new QLabel)
    , m_arrayController(new MyNSArrayController(this))
    , m_devicePane(new QWidget(this)) {
    m_njbSearchField->setObjectName(u"njbSearchField"_s);
    m_njbSearchField->setPlaceholderText(tr("Search"));
    m_njbSearchField->setClearButtonEnabled(true);
    connect(m_njbSearchField, &QLineEdit::textChanged, this,
            [this] { searchNJBTableAction(m_njbSearchField); });

    m_njbTable->setObjectName(u"njbTable"_s);
    SearchFieldDownKey::install(m_njbSearchField, m_njbTable);
    setUpTable(m_njbTable, m_arrayController);
    connect(m_arrayController->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(m_njbTable); });

    m_itemCountField->setObjectName(u"itemCountField"_s);

    auto* pane = new QVBoxLayout(m_devicePane);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->addWidget(m_njbSearchField);
    pane->addWidget(m_njbTable, 1);
    pane->addWidget(m_itemCountField);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_devicePane);

    // A virtual call inside a constructor reaches this class's version, so an override of
    // showItemCounts does not run here.
    showItemCounts();
}

void MyTableTab::setUpTable(QTableView* table, MyNSArrayController* controller) {
    table->setModel(controller);
    // The controller keeps the selection, so the table shows the controller's instead of its own.
    QItemSelectionModel* madeByTable = table->selectionModel();
    table->setSelectionModel(controller->selectionModel());
    // QTableView::setModel made a selection model of its own, and setSelectionModel leaves the
    // replaced one to the caller to delete. If the table already had this controller as its model,
    // both pointers are the same and deleting would destroy the controller's selection.
    if (madeByTable != controller->selectionModel())
        delete madeByTable;
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    // Tab leaves the table for the next control rather than walking its cells.
    table->setTabKeyNavigation(false);
    // Thousands of rows: no row or column is measured from its contents.
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorClearable(true);
    // No order until the user clicks a header.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    // Turning sorting on sorts at once by the header's current indicator, so the indicator has to
    // be at -1 before this line; otherwise the rows would start out ordered by a column.
    table->setSortingEnabled(true);
}

MyTableTab::~MyTableTab() {
    // The children outlive this part of the object; none of their last signals may reach it.
    disconnect(m_arrayController->selectionModel(), nullptr, this, nullptr);
    disconnect(m_njbSearchField, nullptr, this, nullptr);
}

void MyTableTab::setColumns(std::vector<MyNSArrayController::Column> columns) {
    m_arrayController->setColumns(std::move(columns));
}

void MyTableTab::loadTrackList(const QString& viewName, const QString& description, bool keepShownIfFail,
                               bool inBatches) {
    if (m_trackListUpToDate) {
        Log::write(u"loadTracks called in %1 tab when track list up to date"_s.arg(viewName));
        return;
    }
    // Set before the list is there, so that a second call while the task waits or runs does not
    // queue another download. A batch listing that ends without a list clears it again in
    // trackListingEnded.
    m_trackListUpToDate = true;
    if (std::shared_ptr<TrackList> cached = theNJB() ? theNJB()->cachedTrackList() : nullptr) {
        setListingNote(QString());
        showNewArray(cached);
        return;
    }
    if (!inBatches) {
        using TrackListAnswer = NJBQueueItem::Answer<std::shared_ptr<TrackList>>;
        // The first function runs on the worker and returns the result with the list, the second
        // takes the list on the main thread. The device pointer is captured by value, so the task
        // keeps the player it was queued for.
        auto task = NJBQueueItem::handingOver(
            [njb = theNJB()] {
                std::shared_ptr<TrackList> list = njb ? njb->tracks() : nullptr;
                return TrackListAnswer{NJBTransactionResult::initWithSuccess(bool(list)), list};
            },
            [this](const std::shared_ptr<TrackList>& list) { showNewArray(list); },
            keepShownIfFail ? NJBQueueItem::HandOver::OnSuccess : NJBQueueItem::HandOver::Always);
        task->setStatus(StatusCode::DownloadingTrackList);
        addToQueue(task, {}, description);
        return;
    }
    // Each batch is taken on the main thread while the worker waits, so the batches and the end arrive in
    // order. The end is reported from the worker part as well: a cancelled task runs no main-thread step.
    auto filling = std::make_shared<TrackFilling>();
    // The list of the last connection to this player, shown until this one's is in.
    if (std::shared_ptr<TrackList> previous = theNJB() ? theNJB()->previousTrackList() : nullptr) {
        filling->showsPrevious = true;
        m_showsUncheckedList = true;
        // Written straight to the member, as showNewArray ends by refreshing the count line and
        // shows the note with it.
        m_listingNote = tr("The list of the last connection: being checked against the player");
        showNewArray(previous);
    }
    auto task =
        NJBQueueItem::call([this, njb = theNJB(), filling]() -> std::shared_ptr<NJBTransactionResult> {
            if (!njb)
                return NJBTransactionResult::initWithSuccess(false);
            const std::shared_ptr<StatusDisplayer> display = njb->statusDisplayer();
            const auto onMainThread = [&display](std::function<void()> step) {
                if (display)
                    display->runInMainThread(std::move(step));
            };
            bool stopped = false;
            // The call returns once the listing is over, so the callback may refer to locals of
            // this function; the steps it hands on hold the batch and the filling by value.
            std::shared_ptr<TrackList> list = njb->tracks(
                [&](const std::shared_ptr<TrackList>& batch) {
                    onMainThread([this, batch, filling] { takeTrackBatch(batch, *filling); });
                },
                &stopped);
            onMainThread([this, list, stopped, filling] { trackListingEnded(list, stopped, *filling); });
            if (list)
                return NJBTransactionResult::initWithSuccess(true);
            return stopped ? NJBTransactionResult::initWithSuccess(false, tr("Cancelled"))
                           : NJBTransactionResult::initWithSuccess(false);
        });
    (void)keepShownIfFail;
    task->setStatus(StatusCode::DownloadingTrackList);
    addToQueue(task, {}, description);
}

void MyTableTab::takeTrackBatch(const std::shared_ptr<TrackList>& batch, TrackFilling& filling) {
    if (filling.showsPrevious)
        return;
    ItemList items(batch->begin(), batch->end());
    // The first batch replaces what the table held and later ones are appended, which leaves rows
    // already on show in place. Batches of 500, 500 and 200 bring filling.rows to 1200, the number
    // trackListingEnded compares with the full list.
    if (filling.rows == 0)
        m_arrayController->setContent(std::move(items));
    else
        m_arrayController->addObjects(items);
    filling.rows += batch->size();
    showItemCounts();
}

void MyTableTab::trackListingEnded(const std::shared_ptr<TrackList>& list, bool stopped,
                                   const TrackFilling& filling) {
    if (list) {
        m_listingNote.clear();
        m_showsUncheckedList = false;
        if (filling.showsPrevious) {
            // The same objects stay chosen, now as the records of this connection.
            std::set<quint32> chosen;
            // The identifiers are gathered before showNewArray replaces the content. The new
            // records are different objects, so the selection can only be found again by item
            // identifier.
            for (const std::shared_ptr<MyItem>& item : m_arrayController->selectedObjects())
                chosen.insert(item->itemID());
            showNewArray(list);
            ItemList again;
            for (const std::shared_ptr<Track>& track : *list)
                if (chosen.count(track->itemID()))
                    again.push_back(track);
            if (!again.empty())
                m_arrayController->addSelectedObjects(again);
        } else if (filling.rows != list->size()) {
            // The table holds fewer or more rows than the finished list, so it is loaded afresh
            // from that list.
            showNewArray(list);
        }
        // The batches already hold every record otherwise: the table stays as it is, with its selection.
        showItemCounts();
        return;
    }
    // Another listing runs on the next showing of the view.
    m_trackListUpToDate = false;
    // m_showsUncheckedList stays true in this case, because the rows still belong to the earlier
    // connection. If nothing was on show and no batch arrived, neither branch applies and the note
    // stays as it was.
    if (filling.showsPrevious)
        setListingNote(stopped ? tr("The list of the last connection, not checked: reading was stopped")
                               : tr("The list of the last connection, not checked: reading failed"));
    else if (filling.rows > 0)
        setListingNote(stopped ? tr("Part of the list: reading was stopped")
                               : tr("Part of the list: reading failed"));
}

void MyTableTab::setListingNote(const QString& note) {
    m_listingNote = note;
    showItemCounts();
}

void MyTableTab::showNewArray(std::shared_ptr<ItemList> list) {
    ItemList content;
    if (list) {
        // The list becomes the content itself unless someone else still holds it.
        if (list.use_count() == 1)
            content = std::move(*list);
        else
            content = *list;
    }
    list.reset();
    m_arrayController->setContent(std::move(content));
    // Search comes before sorting and counting, so that the count line is worked out from the rows
    // the search leaves.
    searchNJBTable();
    sortArrays();
    showItemCounts();
}

void MyTableTab::searchNJBTableAction(QLineEdit* sender) {
    m_arrayController->search(sender);
    showItemCounts();
}

void MyTableTab::sortArrays() {
    m_arrayController->rearrangeObjects();
}

void MyTableTab::showItemCounts() {
    // The total is the number of arranged objects, so with a search typed it counts the matching
    // rows and not the whole content.
    const QString counts = itemCountText(int(m_arrayController->selectedObjects().size()),
                                         int(m_arrayController->arrangedObjects().size()));
    // The two-argument arg fills both places in one pass, so a percent sign in the note is not
    // taken for another place marker.
    m_itemCountField->setText(m_listingNote.isEmpty() ? counts : u"%1 — %2"_s.arg(counts, m_listingNote));
}

void MyTableTab::tableViewSelectionDidChange(QAbstractItemView*) {
    showItemCounts();
}

// The old rows go before the base class handles the connection. m_trackListUpToDate is not touched
// here: a subclass that loads tracks has to clear it itself, as PlaylistsTab does before calling
// this.
void MyTableTab::NJBConnected(const Notification& notification) {
    m_listingNote.clear();
    m_showsUncheckedList = false;
    m_arrayController->removeAll();
    m_njbTable->viewport()->update();
    MyTab::NJBConnected(notification);
}

void MyTableTab::NJBDisconnected(const Notification& notification) {
    // When the player has not departed, the rows and their note stay on show.
    if (playerDeparted()) {
        m_listingNote.clear();
        m_showsUncheckedList = false;
        m_arrayController->removeAll();
        m_njbTable->viewport()->update();
        showItemCounts();
    }
    MyTab::NJBDisconnected(notification);
}

QString MyTableTab::itemCountText(int selected, int total) {
    QString text = tr("Selected %d out of %d");
    qsizetype from = 0;
    for (int value : {selected, total}) {
        // Searching from `from` skips the number just put in. For 3 and 120 the first marker is
        // found at 9 and replaced by "3", the search goes on from 10, and the text becomes
        // "Selected 3 out of 120". A translation with fewer markers ends the loop early.
        const qsizetype at = text.indexOf(u"%d"_s, from);
        if (at < 0)
            break;
        const QString number = QString::number(value);
        text.replace(at, 2, number);
        from = at + number.size();
    }
    return text;
}
