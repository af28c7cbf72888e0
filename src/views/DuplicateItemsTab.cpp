/*
 * Finds groups of likely duplicate tracks on the player and lists them in a table, where the user
 * can delete or retag them. loadTracks takes the cached track list or queues a download,
 * findDuplicates passes the list to a worker thread, and that thread queues two main-thread steps:
 * handOver fills the table, then searchHandedOver gives the button back. Late steps are filtered
 * in three ways: m_alive for a destroyed view, the generation number for a superseded search, and
 * the stop flag for a search told to end. Device changes are queued as tasks with follow-up steps
 * that bring the table in line afterwards.
 */
#include "views/DuplicateItemsTab.h"

#include "device/NJB.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "engine/TaskEngine.h"
#include "model/NJBTransactionResult.h"
#include "platform/Alert.h"
#include "platform/Log.h"
#include "preferences/Preferences.h"
#include "tools/DuplicateTrackFinder.h"
#include "views/DeletionQuestion.h"
#include "views/DrawerController.h"
#include "views/DuplicateItemsModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

DuplicateItemsTab::DuplicateItemsTab(QWidget* parent)
    : MyTab(parent)
    , m_njbTable(new QTableView(this))
    , m_findDuplicatesButton(new QPushButton(tr("&Find Duplicates"), this))
    , m_deleteButton(new QPushButton(tr("&Delete from Player"), this))
    , m_selectAllButFirstButton(new QPushButton(tr("Select All but &First"), this))
    , m_findDuplicatesStatusField(new QLabel(this))
    , m_model(new DuplicateItemsModel(this))
    , m_alive(std::make_shared<int>(0)) {
    m_njbTable->setObjectName(u"njbTable"_s);
    m_findDuplicatesButton->setObjectName(u"findDuplicatesButton"_s);
    m_deleteButton->setObjectName(u"deleteButton"_s);
    m_selectAllButFirstButton->setObjectName(u"selectAllButFirstButton"_s);
    m_findDuplicatesStatusField->setObjectName(u"findDuplicatesStatusField"_s);

    // The model has to be set before the selectionChanged connection below: setModel gives the
    // table a new selection model, and a connection made to an earlier one would report nothing.
    m_njbTable->setModel(m_model);
    m_njbTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_njbTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_njbTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the next control rather than walking its cells.
    m_njbTable->setTabKeyNavigation(false);
    // The model shades every other group instead of every other row.
    m_njbTable->setAlternatingRowColors(false);
    m_njbTable->setWordWrap(false);
    // The rows keep the order of the search: its groups mean nothing sorted otherwise.
    m_njbTable->setSortingEnabled(false);
    // Fixed heights spare the table from measuring the contents of its rows, and with word wrap
    // off one line of text plus 6 pixels is enough.
    m_njbTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_njbTable->verticalHeader()->setDefaultSectionSize(m_njbTable->fontMetrics().height() + 6);
    m_njbTable->verticalHeader()->hide();
    m_njbTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_njbTable->horizontalHeader()->setStretchLastSection(true);
    m_njbTable->horizontalHeader()->setHighlightSections(false);
    const int wide = m_njbTable->fontMetrics().averageCharWidth();
    // Column widths in average characters, in the model's column order. Each is raised to the
    // header's own size hint where that is larger: with an 8 pixel average, the 7 of the fourth
    // column gives 56 pixels, but a title that needs 70 gets 70.
    const int widths[] = {26, 18, 18, 7, 20, 12, 6, 26, 8, 16, 12, 8, 6, 8};
    for (int column = 0; column < int(std::size(widths)); ++column)
        m_njbTable->setColumnWidth(
            column, std::max(widths[column] * wide, m_njbTable->horizontalHeader()->sectionSizeHint(column)));
    // Digits are wider than the average character: the bitrate column is sized on the widest it shows.
    constexpr int kBitrateColumn = 5;
    m_njbTable->setColumnWidth(
        kBitrateColumn, std::max(m_njbTable->columnWidth(kBitrateColumn),
                                 m_njbTable->fontMetrics().horizontalAdvance(tr("~%1 kbps").arg(888)) + 16));
    m_njbTable->setMinimumSize(320, 160);
    // Key presses go to the table while it has the focus, so this view sees the Delete key through
    // eventFilter.
    m_njbTable->installEventFilter(this);
    connect(m_njbTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(); });
    m_njbTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_njbTable, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showContextMenu(pos); });
    connect(m_njbTable, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { showTrackInDrawer(m_model->trackAt(index.row())); });

    m_findDuplicatesButton->setToolTip(tr("Search the player's tracks for likely copies of one another"));
    m_deleteButton->setToolTip(tr("Delete the selected tracks from the player"));
    m_selectAllButFirstButton->setToolTip(
        tr("Select every track but the first of each group, the one the player has held longest"));
    m_findDuplicatesStatusField->setMinimumWidth(
        m_findDuplicatesStatusField->fontMetrics().horizontalAdvance(tr("Finding Duplicates...")) + 12);
    connect(m_findDuplicatesButton, &QPushButton::clicked, this, [this] { findDuplicatesButtonPressed(); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { deleteButtonPressed(); });
    connect(m_selectAllButFirstButton, &QPushButton::clicked, this,
            [this] { selectAllButFirstOfEachGroup(); });
    // Empty table, nothing to select.
    connect(m_model, &QAbstractItemModel::modelReset, this,
            [this] { m_selectAllButFirstButton->setEnabled(canSelectAllButFirstOfEachGroup()); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this,
            [this] { m_selectAllButFirstButton->setEnabled(canSelectAllButFirstOfEachGroup()); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_findDuplicatesButton);
    buttons->addWidget(m_findDuplicatesStatusField);
    buttons->addStretch(1);
    buttons->addWidget(m_selectAllButFirstButton);
    buttons->addWidget(m_deleteButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_njbTable, 1);
    layout->addLayout(buttons);

    // Nothing can be done before a player is there: NJBConnected enables the search, a selection
    // on a writable player enables deletion, and rows in the model enable the group selection.
    m_findDuplicatesButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    m_selectAllButFirstButton->setEnabled(false);
}

// The token goes first, so that steps still waiting in the queue find it expired and leave this
// object alone. The thread must then be joined, because destroying a std::thread that is still
// joinable terminates the program.
DuplicateItemsTab::~DuplicateItemsTab() {
    m_alive.reset();
    stopSearch();
}

QString DuplicateItemsTab::label() const {
    return tr("Duplicates");
}

void DuplicateItemsTab::activate() {
    MyTab::activate();
    const bool connected = theNJB() && theNJB()->isConnected();
    const bool writable = connected && theNJB()->canWrite();
    // An outdated table is emptied before loading, so that old groups are not on show during a
    // download. With an up-to-date table the search is not repeated; the drawer just gets this
    // tab's selected track again.
    if (!m_trackListUpToDate && connected) {
        setDuplicateGroups(nullptr);
        loadTracks();
    } else if (std::shared_ptr<Track> track = selectedTrack()) {
        if (DrawerController* drawer = drawerController()) {
            drawer->showTrack(track);
            if (!writable)
                drawer->disableWrite();
        }
        if (writable)
            m_deleteButton->setEnabled(true);
    }
}

void DuplicateItemsTab::deactivate() {
    MyTab::deactivate();
    // A search left behind would only be thrown away: stop it, and search afresh on return.
    if (m_continueFindingDuplicateTracks) {
        // The flag pointer is set from the start of a search until its hand-over, so this branch
        // is skipped when the results are already in the table and they survive a change of tab.
        stopSearch();
        m_trackListUpToDate = false;
    }
}

void DuplicateItemsTab::NJBConnected(const Notification& notification) {
    // Cleared ahead of the base class call, since loadTracks returns at once while the flag is set
    // and would then keep the previous connection's state.
    m_trackListUpToDate = false;
    forgetPlayerRecords();
    m_findDuplicatesButton->setEnabled(true);
    MyTab::NJBConnected(notification);
}

void DuplicateItemsTab::NJBDisconnected(const Notification& notification) {
    m_trackListUpToDate = false;
    // The stopped search may still have its hand-over in the queue. That step arrives later and
    // resets the status line, while enableFindDuplicatesButton checks the connection before it
    // enables anything.
    stopSearch();
    m_findDuplicatesButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    // The rows are dropped on this condition alone; otherwise they stay readable after the
    // disconnect, with deletion switched off.
    if (playerDeparted())
        forgetPlayerRecords();
    MyTab::NJBDisconnected(notification);
}

void DuplicateItemsTab::NJBTrackListModified(const Notification&) {
    // A hidden tab is marked for a fresh search on its next activation. An active one keeps the
    // flag as it is, so that the groups the user is working through are not searched again after a
    // change such as their own deletion.
    if (!m_isActive)
        m_trackListUpToDate = false;
    stopSearch();
}

void DuplicateItemsTab::onConnectAndActive() {
    MyTab::onConnectAndActive();
    loadTracks();
}

void DuplicateItemsTab::findDuplicatesButtonPressed() {
    // Clearing the flag forces a new search even when the list counts as current, for instance
    // after the tolerances were changed in the preferences.
    m_trackListUpToDate = false;
    loadTracks();
}

void DuplicateItemsTab::deleteButtonPressed() {
    deleteFromNJB();
}

void DuplicateItemsTab::menuDelete() {
    deleteFromNJB();
}

// The one test behind the menu command, the context menu entry and the Delete key, so all three
// agree. A selected row is not enough: the player must be connected and writable.
bool DuplicateItemsTab::menuShouldDelete() const {
    return theNJB() && theNJB()->isConnected() && theNJB()->canWrite() && selectedTrack();
}

bool DuplicateItemsTab::canSelectAllButFirstOfEachGroup() const {
    return m_model->rowCount() > 0;
}

void DuplicateItemsTab::selectAllButFirstOfEachGroup() {
    const QItemSelection rows = m_model->allButFirstOfEachGroup();
    QItemSelectionModel* selection = m_njbTable->selectionModel();
    // An empty result clears the selection instead of leaving the old one, which a following
    // delete would otherwise act on.
    if (rows.isEmpty()) {
        selection->clearSelection();
        return;
    }
    const QModelIndex first = rows.front().topLeft();
    // The current row moves before the selection changes, because select() emits selectionChanged
    // and the drawer is then filled from the current row. With rows 1, 2 and 4 to select, row 1
    // becomes current first and is the track shown. In the reverse order the drawer could show the
    // old current row, and NoUpdate would send no second report to correct it.
    selection->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
    selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_njbTable->scrollTo(first);
}

// A click on the empty area below the rows gives an invalid index: the selection stays as it was
// and the drawer entry is disabled, while the other entries still act on the table or its
// selection.
QMenu* DuplicateItemsTab::showContextMenu(const QPoint& pos) {
    const QModelIndex clicked = m_njbTable->indexAt(pos);
    QItemSelectionModel* selection = m_njbTable->selectionModel();
    // A click beside the selection makes the clicked row the selection, as a left click would.
    if (clicked.isValid() && !selection->isRowSelected(clicked.row()))
        selection->setCurrentIndex(clicked, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    auto* menu = new QMenu(m_njbTable);
    menu->setObjectName(u"duplicatesContextMenu"_s);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu entry keeps the track and not its row number, because rows can be removed while the
    // menu is open; showTrackInDrawer looks the row up again.
    const std::shared_ptr<Track> track = clicked.isValid() ? m_model->trackAt(clicked.row()) : nullptr;
    if (drawerController()) {
        QAction* show =
            menu->addAction(tr("Show in Drawer"), this, [this, track] { showTrackInDrawer(track); });
        show->setEnabled(bool(track));
    }
    menu->addAction(tr("Select All but First of Each Group"), this,
                    [this] { selectAllButFirstOfEachGroup(); })
        ->setEnabled(canSelectAllButFirstOfEachGroup());
    menu->addSeparator();
    menu->addAction(tr("Delete from Player…"), this, [this] { deleteFromNJB(); })
        ->setEnabled(menuShouldDelete());
    // popup() returns without waiting for a choice, so the returned pointer is good until the menu
    // closes and deletes itself.
    menu->popup(m_njbTable->viewport()->mapToGlobal(pos));
    return menu;
}

void DuplicateItemsTab::showTrackInDrawer(const std::shared_ptr<Track>& track) {
    DrawerController* drawer = drawerController();
    if (!drawer || !track)
        return;
    // A negative row means that the track has left the table since the caller got hold of it;
    // selection and drawer then stay untouched.
    const int row = m_model->rowOf(track);
    if (row < 0)
        return;
    // The drawer shows the current row: a row of the selection becomes the current one and the selection
    // stays; another row becomes the selection.
    QItemSelectionModel* selection = m_njbTable->selectionModel();
    selection->setCurrentIndex(m_model->index(row, 0),
                               selection->isRowSelected(row)
                                   ? QItemSelectionModel::NoUpdate
                                   : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!drawer->isOpen())
        drawer->toggleDrawer();
    // Called explicitly because moving the current row with NoUpdate changes no selection, so
    // tableViewSelectionDidChange would not run.
    showSelectionInDrawer();
}

std::shared_ptr<Track> DuplicateItemsTab::selectedTrack() const {
    const QItemSelectionModel* selection = m_njbTable->selectionModel();
    const QModelIndex current = selection->currentIndex();
    // The current row can be unselected, for example after a Ctrl+click that took it out of the
    // selection, so being current is not enough.
    if (current.isValid() && selection->isRowSelected(current.row()))
        return m_model->trackAt(current.row());
    QModelIndexList rows = selection->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    // selectedRows() promises no order, so the indexes are sorted to get the topmost row: with
    // rows 7 and 3 selected and row 5 current but unselected, the track of row 3 is returned.
    std::sort(rows.begin(), rows.end());
    return m_model->trackAt(rows.front().row());
}

void DuplicateItemsTab::showSelectionInDrawer() {
    DrawerController* drawer = drawerController();
    if (!drawer)
        return;
    std::shared_ptr<Track> track = selectedTrack();
    // With no track the drawer is emptied and locked, so that it cannot go on offering edits for a
    // track that is no longer selected.
    if (!track) {
        drawer->clearAll();
        drawer->disableAll();
        return;
    }
    drawer->showTrack(track);
    if (!theNJB() || !theNJB()->isConnected() || !theNJB()->canWrite())
        drawer->disableWrite();
}

void DuplicateItemsTab::tableViewSelectionDidChange() {
    if (!selectedTrack()) {
        m_deleteButton->setEnabled(false);
        showSelectionInDrawer();
        return;
    }
    showSelectionInDrawer();
    // Enabled as the selection asks; the device task itself answers when the player has gone meanwhile.
    m_deleteButton->setEnabled(theNJB() && theNJB()->isConnected() && theNJB()->canWrite());
}

void DuplicateItemsTab::reloadData() {
    m_model->reload();
    // A new content drops the selection without a selection report.
    if (!selectedTrack())
        m_deleteButton->setEnabled(false);
    // A hidden tab can get here too, through a queued step that finishes after the user has moved
    // on, and must then leave the drawer to whatever is on screen.
    if (m_isActive)
        showSelectionInDrawer();
}

// A null pointer empties the table. The order matters: the model gets its groups first, since the
// date column's visibility depends on them, then the layout is settled, and reloadData brings the
// delete button and the drawer in line with the lost selection.
void DuplicateItemsTab::setDuplicateGroups(const std::shared_ptr<DuplicateGroups>& groups) {
    m_model->setGroups(groups);
    // A column that would stay empty is left out.
    m_njbTable->setColumnHidden(int(DuplicateItemsModel::columnIdentifiers().indexOf(u"Date Added"_s)),
                                !m_model->anyDateAdded());
    // Rows and scroll bar laid out now, not on the table's later timer: otherwise the first paint comes
    // before the scroll bar appears, and the whole table is drawn again once it has narrowed the rows.
    m_njbTable->doItemsLayout();
    reloadData();
}

void DuplicateItemsTab::forgetPlayerRecords() {
    m_itemArray.reset();
    setDuplicateGroups(nullptr);
}

void DuplicateItemsTab::replaceTrack(const std::shared_ptr<Track>& old,
                                     const std::shared_ptr<Track>& replacement) {
    // The list is usually gone by now, because findDuplicates moves it to the search thread. It is
    // still held when a download arrived while the tab was hidden, and that list must get the new
    // track as well.
    if (m_itemArray)
        replaceObject(*m_itemArray, old, replacement);
    // An empty table is no reason for a log entry: a new search or a disconnect may have cleared
    // the rows while the tag was being written.
    if (!m_model->replaceTrack(old, replacement) && m_model->rowCount() > 0)
        Log::write(u"replaceObject:withObject: object to replace not found!"_s);
}

void DuplicateItemsTab::enableFindDuplicatesButton() {
    // A search stopped by a disconnect hands over after it: the button stays off until the next connection.
    m_findDuplicatesButton->setEnabled(theNJB() && theNJB()->isConnected());
    m_findDuplicatesStatusField->clear();
}

void DuplicateItemsTab::loadTracks() {
    if (m_trackListUpToDate)
        return;
    // A running search is ended before its successor's list is fetched, so that it does not work
    // on through the download.
    stopSearch();
    std::shared_ptr<TrackList> cached = theNJB() ? theNJB()->cachedTrackList() : nullptr;
    if (cached) {
        m_itemArray = std::move(cached);
        findDuplicates();
    } else {
        using TrackListAnswer = NJBQueueItem::Answer<std::shared_ptr<TrackList>>;
        auto download = NJBQueueItem::handingOver(
            [njb = theNJB()] {
                std::shared_ptr<TrackList> list = njb ? njb->tracks() : nullptr;
                // The answer counts as a success when there is a list at all, even an empty one; a
                // missing player or a null list is reported as a failure.
                return TrackListAnswer{NJBTransactionResult::initWithSuccess(bool(list)), list};
            },
            // The search starts even without a list, so the button and the status line come back.
            [this, alive = std::weak_ptr<int>(m_alive)](std::shared_ptr<TrackList> list) {
                if (alive.lock())
                    takeDownloadedTrackList(std::move(list));
            },
            NJBQueueItem::HandOver::Always);
        download->setStatus(StatusCode::DownloadingTrackList);
        addToQueue(download, {}, tr("Downloading Track List"));
    }
    // Set as soon as the work is under way, not when it is done: coming back to the tab during a
    // download then queues no second one. takeDownloadedTrackList clears it again when the list
    // arrives behind a hidden view.
    m_trackListUpToDate = true;
}

void DuplicateItemsTab::takeDownloadedTrackList(std::shared_ptr<TrackList> list) {
    m_itemArray = std::move(list);
    // The view was left while the list came: no search runs behind a hidden view, the next showing starts it.
    if (!m_isActive) {
        m_trackListUpToDate = false;
        return;
    }
    findDuplicates();
}

// Without preferences every tolerance stays 0.
DuplicateItemsTab::Tolerances DuplicateItemsTab::tolerancesFrom(const Preferences* preferences) {
    Tolerances tolerances;
    if (!preferences)
        return tolerances;
    // Keeps a value inside the unsigned 32-bit range of the search: -3 becomes 0 and anything
    // above 4294967295 becomes 4294967295, where a plain cast would wrap around.
    auto clamp = [](qint64 value) {
        return quint32(std::clamp<qint64>(value, 0, std::numeric_limits<quint32>::max()));
    };
    tolerances.length = clamp(preferences->lengthTol());
    // The preference counts in steps of 100000 bytes, so 5 means 500000. It is widened before the
    // multiplication because a signed 32-bit product would overflow from 21475 upwards; the result
    // is clamped afterwards, so 50000 gives 4294967295 and not 5000000000.
    tolerances.filesize = clamp(qint64(preferences->filesizeTol()) * 100000);
    tolerances.title = clamp(preferences->titleTol());
    tolerances.artist = clamp(preferences->artistTol());
    return tolerances;
}

void DuplicateItemsTab::findDuplicates() {
    setDuplicateGroups(nullptr);
    m_findDuplicatesButton->setEnabled(false);
    m_findDuplicatesStatusField->setText(tr("Finding Duplicates..."));
    // The previous thread has to be joined before m_searchThread is assigned below: assigning to a
    // std::thread that is still joinable terminates the program.
    stopSearch();
    // A new flag object for this search, not the old one set back to true: the old flag may still
    // be held by a queued hand-over, which has to go on reading false.
    m_continueFindingDuplicateTracks = std::make_shared<MyBool>(true);
    // Makes earlier hand-overs stale. If search 1 has queued its steps when search 2 starts, they
    // carry 1 against a counter of 2 and return at once, so they neither overwrite the table nor
    // enable the button too early.
    const quint64 generation = ++m_searchGeneration;
    m_searching = true;

    // Without an engine no result could come back from a thread, so none is started. The end of
    // the search is reported directly, which restores the button and the status line.
    if (!taskEngine()) {
        Log::write(u"No worker to queue a task on"_s);
        m_itemArray.reset();
        searchHandedOver(generation);
        return;
    }
    // The thread gets everything it needs here, so it reads nothing of this view while it runs: its own list,
    // the flag, the tolerances (the settings store is read on the main thread) and the engine, which outlives
    // this view.
    const Tolerances tolerances = tolerancesFrom(preferences().get());
    TaskEngine* engine = taskEngine();
    std::weak_ptr<int> alive = m_alive;
    // Called on the search thread, but all it does there is wrap the data in two steps. The view
    // pointer is used inside those steps on the main thread, after the check that the view still
    // exists.
    auto handOverStep = [this, alive, generation](const std::shared_ptr<MyBool>& flag,
                                                  std::shared_ptr<DuplicateGroups> result) {
        auto store =
            NJBQueueItem::onMainThread([this, alive, generation, flag, result = std::move(result)]() mutable {
                if (alive.lock())
                    handOver(generation, flag, std::move(result));
            });
        auto enable = NJBQueueItem::onMainThread([this, alive, generation] {
            if (alive.lock())
                searchHandedOver(generation);
        });
        return std::pair{store, enable};
    };
    // The list moves into the thread, so m_itemArray is empty during a search. The flag is shared
    // with stopSearch, and the thread keeps its own reference because the member may be reset
    // while it runs.
    m_searchThread = std::thread([tracks = std::move(m_itemArray), flag = m_continueFindingDuplicateTracks,
                                  tolerances, engine, handOverStep = std::move(handOverStep)]() mutable {
        std::shared_ptr<DuplicateGroups> result;
        // The list is null when the download failed. The result then stays null, and the hand-over
        // below leaves an empty table.
        if (!tracks || !flag)
            Log::write(u"object array count != 2 in findDuplicatesWorker!!"_s);
        else
            result = DuplicateTrackFinder::findDuplicates(*tracks, tolerances.length, tolerances.filesize,
                                                          tolerances.title, tolerances.artist, *flag);
        // The thread gives up its share of the list before the result is queued, so it no longer
        // keeps the list alive when the main thread takes over.
        tracks.reset();
        // Handed over even without a list, so the button and the status line come back.
        auto [store, enable] = handOverStep(flag, std::move(result));
        // The enabling step is queued as a follow-up of the storing step, so the rows are in the
        // table before the button allows another search.
        engine->addToQueue(store, {enable});
    });
    m_itemArray.reset();
}

// The generation is checked before the flag: a superseded search must leave the table alone, while
// a search that was stopped without a successor empties it, since its groups may be incomplete.
void DuplicateItemsTab::handOver(quint64 generation, const std::shared_ptr<MyBool>& flag,
                                 std::shared_ptr<DuplicateGroups> result) {
    if (generation != m_searchGeneration)
        return;
    // A stop that came after the search had finished still means an empty table.
    setDuplicateGroups(flag && flag->value() ? result : nullptr);
}

void DuplicateItemsTab::searchHandedOver(quint64 generation) {
    if (generation != m_searchGeneration)
        return;
    // This is where isSearching() turns false. A stopped search therefore still counts as running
    // until its queued step gets here, although its thread has already ended.
    m_searching = false;
    // Lets deactivate see that nothing is running any more. The finished thread itself stays
    // joinable until the next stopSearch collects it.
    m_continueFindingDuplicateTracks.reset();
    enableFindDuplicatesButton();
}

// Can be called with no search running. The flag is lowered before the join, as the thread would
// otherwise compare to the end while the caller waits. The generation is left alone on purpose:
// the stopped search still hands over, and that is what clears the status line and gives the
// button back.
void DuplicateItemsTab::stopSearch() {
    if (m_continueFindingDuplicateTracks)
        m_continueFindingDuplicateTracks->setValue(false);
    m_continueFindingDuplicateTracks.reset();
    // A thread that has finished its work is still joinable, so this also collects a completed
    // search, in which case the join returns at once.
    if (m_searchThread.joinable())
        m_searchThread.join();
}

std::shared_ptr<NJBQueueItem>
DuplicateItemsTab::mainThreadStep(std::function<void(DuplicateItemsTab&)> step) const {
    std::weak_ptr<int> alive = m_alive;
    auto* self = const_cast<DuplicateItemsTab*>(this);
    // The weak reference does not keep the view alive, it tells whether the raw pointer may be
    // used. That is sufficient because the step runs on the main thread, where the widget is also
    // destroyed, so the view cannot go between the check and the call.
    return NJBQueueItem::onMainThread([self, alive, step = std::move(step)] {
        if (alive.lock())
            step(*self);
    });
}

void DuplicateItemsTab::deleteFromNJB() {
    // Read from the selection's ranges (the table selects whole rows): selectedRows() tests every row
    // against every range, and all but the first of each group is a range a group.
    std::vector<int> rows;
    for (const QItemSelectionRange& range : m_njbTable->selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    // Ranges come in the order of selection and may share rows. Ranges 4 to 5 and 1 to 2 become 1,
    // 2, 4, 5, so the tracks are named and deleted from the top down, and a shared row is taken
    // once.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Tracks are collected before the question is asked: the table can change while the alert is
    // open, and row numbers could then point at other tracks than the ones the user agreed to
    // delete.
    TrackList tracks;
    for (const int row : rows)
        if (std::shared_ptr<Track> track = m_model->trackAt(row))
            tracks.push_back(std::move(track));
    if (tracks.empty())
        return;
    const int answer =
        AlertPresenter::run(Alert{tr("File Deletion"),
                                  DeletionQuestion::forPlayerItems(ItemList(tracks.begin(), tracks.end())),
                                  {tr("No"), tr("Yes")},
                                  Alert::Style::Warning});
    // Answers count in the order of the buttons, 0 for No and 1 for Yes. Any other value is taken
    // as a refusal.
    if (answer != 1)
        return;
    // One task for each track, so a failed deletion cancels the follow-up steps of that track
    // alone and the others still leave the table.
    for (const auto& track : tracks)
        deleteFromNJB(track);
}

void DuplicateItemsTab::deleteFromNJB(const std::shared_ptr<Track>& track) {
    if (!track)
        return;
    auto task = NJBQueueItem::call(theNJB(), &NJB::deleteTrack, track);
    task->setStatus(StatusCode::DeletingTrack);
    // The list is captured when the deletion is queued, so the step edits that list even if
    // m_itemArray has been replaced by the time it runs. It is null when a search has already
    // taken the list.
    std::shared_ptr<TrackList> items = m_itemArray;
    auto removeFromItems = mainThreadStep([items, track](DuplicateItemsTab&) {
        if (items)
            items->erase(std::remove(items->begin(), items->end(), track), items->end());
    });
    auto removeFromDuplicates =
        mainThreadStep([track](DuplicateItemsTab& tab) { tab.m_model->removeTrack(track); });
    auto reload = mainThreadStep([](DuplicateItemsTab& tab) { tab.reloadData(); });
    // All three steps depend on the device: when the player refuses the deletion they are
    // cancelled and the row stays, as the track is still there.
    for (const auto& step : {removeFromItems, removeFromDuplicates, reload})
        task->cancelItemIfFail(step);
    addToQueue(task, {removeFromItems, removeFromDuplicates, reload},
               u"%1 '%2'"_s.arg(tr("Deleting track"), track->title()));
}

void DuplicateItemsTab::drawerWriteTag(const std::shared_ptr<Track>& track) {
    // The track being edited is fixed when the write is requested. The user may select another row
    // while the task waits, and the replacement must still hit the original one.
    std::shared_ptr<Track> old = selectedTrack();
    if (!old || !track)
        return;
    auto task = NJBQueueItem::call(theNJB(), &NJB::changeTrackTagTo, track, old);
    task->setStatus(StatusCode::UpdatingTrackTag);
    auto replace = mainThreadStep([old, track](DuplicateItemsTab& tab) { tab.replaceTrack(old, track); });
    auto reload = mainThreadStep([](DuplicateItemsTab& tab) { tab.reloadData(); });
    // After a failed write the table keeps the old track object, so it goes on showing the tag
    // that the player still has.
    task->cancelItemIfFail(replace);
    task->cancelItemIfFail(reload);
    addToQueue(task, {replace, reload}, u"%1 '%2'"_s.arg(tr("Changing tag for track"), old->title()));
}

bool DuplicateItemsTab::eventFilter(QObject* watched, QEvent* event) {
    // The Delete key reaches the table when the window's Delete command has not been validated for the
    // current selection yet.
    if (watched == m_njbTable && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Delete with a modifier such as Shift goes on to the base class. The plain key is
        // consumed even when deletion is not possible, so the table does not handle it in some
        // other way.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
            if (menuShouldDelete())
                deleteFromNJB();
            return true;
        }
    }
    return MyTab::eventFilter(watched, event);
}
