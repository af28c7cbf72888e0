/*
 * Shows the queued tasks as table rows and keeps their state in step with the worker. The rows
 * live in m_queueItems; the Qt model stores none and reads its cells through tableView().
 * addItem() records a row's number under its task pointer, taskStarting() finds the row by that
 * pointer and remembers it in m_currentTaskIndex, and taskComplete() writes to the remembered row,
 * so a start has to come before its completion. Changed rows are gathered into one range that the
 * event loop passes to the table later. Existing rows change their numbers only in
 * clearFinished(), which rebuilds the map and the index.
 */
#include "views/QueueTab.h"

#include "device/NJB.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusDisplayer.h"
#include "engine/TaskEngine.h"
#include "model/NJBTransactionResult.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "views/ContextMenu.h"

#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// A result leads with what happened and ends with the library's own words: cut at its end, never in its
// middle. The whole text is the cell's tool tip.
class ResultCell : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // The view fills the option with its own elide mode, which cuts in the middle; it is replaced
    // here for cells drawn by this delegate only.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
    }
};

} // namespace

// Adapter between the table view and the tab's own row list. As the rows belong to the tab, the
// insert and remove calls come in pairs: the tab announces the change, alters m_queueItems, then
// reports that it is done.
class QueueTableModel : public QAbstractTableModel {
public:
    explicit QueueTableModel(QueueTab* tab) : QAbstractTableModel(tab), m_tab(tab) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // The table is flat: a valid parent is a cell, and cells have no children.
        return parent.isValid() ? 0 : m_tab->numberOfRowsInTableView();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(std::size(QueueTab::columnIdentifiers));
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        return m_tab->tableView(QString::fromLatin1(QueueTab::columnIdentifiers[index.column()]), index.row(),
                                role);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // The range check leaves sections 0 to 3, so the default case below stands for column 3
        // alone.
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
            section >= columnCount())
            return {};
        switch (section) {
        case 0:
            return QueueTab::tr("Type");
        case 1:
            return QueueTab::tr("Description");
        case 2:
            return QueueTab::tr("Status");
        default:
            return QueueTab::tr("Result");
        }
    }
    // Has to be called before the row is stored, since the present count is taken as the new row's
    // number: with 5 rows, row 5 is announced.
    void appendRow() {
        const int row = m_tab->numberOfRowsInTableView();
        beginInsertRows({}, row, row);
    }
    void rowAppended() { endInsertRows(); }
    // Both ends are inclusive. The rows must still be in m_queueItems at this call and be gone by
    // rowsRemoved().
    void removeRows(int first, int last) { beginRemoveRows({}, first, last); }
    void rowsRemoved() { endRemoveRows(); }
    void rowsChanged(int first, int last) {
        // An empty table asks for rows 0 to -1; such a reversed range sends no signal.
        if (first <= last)
            Q_EMIT dataChanged(index(first, 0), index(last, columnCount() - 1));
    }

private:
    QueueTab* m_tab;
};

QueueTab::QueueTab(QWidget* parent)
    : MyTab(parent)
    , m_imageQueued(u":/images/queued.png"_s)
    , m_imageRunning(u":/images/running.png"_s)
    , m_imageSuccess(u":/images/success.png"_s)
    , m_imageFailure(u":/images/failure.png"_s)
    , m_imageCancelled(u":/images/cancelled.png"_s) {
    setQueueTab(this);
    setObjectName(u"queueTab"_s);

    m_model = new QueueTableModel(this);
    m_queueTable = new QTableView(this);
    m_queueTable->setObjectName(u"queueTable"_s);
    m_queueTable->setModel(m_model);
    m_queueTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_queueTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_queueTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_queueTable->setAlternatingRowColors(true);
    // Tab leaves the table for the next control rather than walking its cells.
    m_queueTable->setTabKeyNavigation(false);
    m_queueTable->setShowGrid(false);
    m_queueTable->setWordWrap(false);
    // A description ends with what it is about, such as the file name of an upload: cut its middle instead.
    m_queueTable->setTextElideMode(Qt::ElideMiddle);
    // A view does not take ownership of a column delegate, so the table is made its parent to have
    // it deleted along with it.
    m_queueTable->setItemDelegateForColumn(3, new ResultCell(m_queueTable));
    // Thousands of rows: fixed row heights and no column measured against its contents, or every added row
    // would lay out all rows again.
    m_queueTable->verticalHeader()->hide();
    m_queueTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The height follows the font: a font 16 pixels high gives rows of 22.
    m_queueTable->verticalHeader()->setDefaultSectionSize(m_queueTable->fontMetrics().height() + 6);
    QHeaderView* header = m_queueTable->horizontalHeader();
    header->setHighlightSections(false);
    // The mode for all columns comes first; set after the two Stretch calls, it would undo them.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    const QFontMetrics metrics = m_queueTable->fontMetrics();
    // The two fixed widths are measured from translated sample texts, so they follow language and
    // font without looking at any row.
    header->resizeSection(0, metrics.horizontalAdvance(tr("Downloading Jukebox Settings")) + 24);
    header->resizeSection(2, metrics.horizontalAdvance(tr("Cancelled")) + 48);
    m_queueTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_queueTable, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { queueContextMenu(at); });
    // The selection model is created by setModel(), so this connection has to come after it and
    // would be lost if another model were set later.
    connect(m_queueTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Q_EMIT selectionChanged(); });

    m_clearFinishedButton = new QPushButton(tr("Clear Finished"), this);
    m_clearFinishedButton->setObjectName(u"clearFinishedButton"_s);
    m_clearFinishedButton->setToolTip(tr("Take the finished and failed rows out of the list"));
    connect(m_clearFinishedButton, &QPushButton::clicked, this, [this] { clearFinished(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_queueTable);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_clearFinishedButton);
    layout->addLayout(buttons);
}

QueueTab::~QueueTab() = default;

QString QueueTab::label() const {
    return tr("Queue");
}

void QueueTab::awakeFromNib() {
    auto& center = NotificationCenter::defaultCenter();
    // The observers carry different objects: the start notification brings the task, the
    // completion brings its result.
    center.addObserver(this, Notifications::taskComplete, [this](const Notification& n) { taskComplete(n); });
    center.addObserver(this, Notifications::taskStarting, [this](const Notification& n) { taskStarting(n); });
}

void QueueTab::activate() {
    m_isActive = true;
    reloadData();
}

// Rereads the whole table. The signal goes out even with no rows, because what can be cancelled
// may have changed with the row states.
void QueueTab::reloadData() {
    m_model->rowsChanged(0, numberOfRowsInTableView() - 1);
    Q_EMIT selectionChanged();
}

// Widens the pending range to take in the row. Rows 3 and 7 changed in one pass give the range 3
// to 7, so the untouched rows between them are reread as well.
void QueueTab::reloadRow(int row) {
    // The rows read their cells from the items as they are now: the table and the menus are told once per
    // pass of the event loop, not once for each task that starts or ends, so the worker's notifications
    // return at once.
    m_changedFirst = std::min(m_changedFirst, row);
    m_changedLast = std::max(m_changedLast, row);
    if (m_rowsChangePending)
        return;
    m_rowsChangePending = true;
    QMetaObject::invokeMethod(
        this, [this] { reloadChangedRows(); }, Qt::QueuedConnection);
}

// Sends the gathered range to the model. The flag is cleared first, so a change reported from here
// on schedules a new pass.
void QueueTab::reloadChangedRows() {
    m_rowsChangePending = false;
    const int first = std::max(m_changedFirst, 0);
    // Rows may have been taken out since the range was noted, so its end is held to the last row
    // there is now.
    const int last = std::min(m_changedLast, numberOfRowsInTableView() - 1);
    // These start values give way to the first row reported: for row 5 the minimum and the maximum
    // both become 5.
    m_changedFirst = std::numeric_limits<int>::max();
    m_changedLast = -1;
    m_model->rowsChanged(first, last);
    Q_EMIT selectionChanged();
}

// Appends a waiting row and counts it as a task to do. A null task still gets its row, but no
// entry in the map, so no notification can find it.
void QueueTab::addItem(const std::shared_ptr<NJBQueueItem>& task,
                       const std::vector<std::shared_ptr<NJBQueueItem>>& subItems,
                       const QString& description) {
    auto row = std::make_shared<QueueTabItem>(task, subItems);
    row->setDescription(description);
    // The view may ask for cells as soon as the insertion ends, so the row is stored between the
    // two model calls.
    m_model->appendRow();
    if (task)
        m_rowOfTask[task.get()] = int(m_queueItems.size());
    m_queueItems.push_back(row);
    m_model->rowAppended();
    if (m_statusDisplayer)
        m_statusDisplayer->incrementTaskCount();
    // One scroll for a batch of rows added in one pass of the event loop.
    if (!m_scrollPending) {
        m_scrollPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_scrollPending = false;
                m_queueTable->scrollToBottom();
            },
            Qt::QueuedConnection);
    }
}

void QueueTab::taskStarting(const Notification& notification) {
    // Reports are tied to the task they come with: a row cancelled just as the worker took its task must
    // not hand its reports to the next row.
    const auto found = m_rowOfTask.find(static_cast<const NJBQueueItem*>(notification.object.get()));
    if (found == m_rowOfTask.end()) {
        // With no current row, the completion that follows is logged and dropped instead of being
        // written to the row of an earlier task.
        m_currentTaskIndex = -1;
        Log::write(u"Error in QueueTab: currentTaskIndex is too big!"_s);
        return;
    }
    m_currentTaskIndex = found->second;
    QueueTabItem& row = *m_queueItems[std::size_t(m_currentTaskIndex)];
    // The row stays cancelled, yet it is already the current one, so the completion of its task
    // still finds it.
    if (row.status() == QueueTabItem::Cancelled)
        return;
    row.setStatus(QueueTabItem::Running);
    reloadRow(m_currentTaskIndex);
}

void QueueTab::taskComplete(const Notification& notification) {
    if (!validRow(m_currentTaskIndex)) {
        Log::write(u"Error in QueueTab: currentTaskIndex is too big!"_s);
        return;
    }
    const auto& row = m_queueItems[std::size_t(m_currentTaskIndex)];
    auto result = std::static_pointer_cast<NJBTransactionResult>(notification.object);
    // A completion without a result object counts as success.
    if (!result)
        result = NJBTransactionResult::initWithSuccess(true);
    // The text of the result is kept, but the state stays Cancelled, however the task ended.
    if (row->status() == QueueTabItem::Cancelled) {
        row->setResultString(result->resultString());
        reloadRow(m_currentTaskIndex);
        return;
    }
    takeResult(*row, result);
    reloadRow(m_currentTaskIndex);
}

// Sets state and text together. A null result is taken as success here too, since
// addFinishedItem() passes its argument on unchecked.
void QueueTab::takeResult(QueueTabItem& row, std::shared_ptr<NJBTransactionResult> result) const {
    if (!result)
        result = NJBTransactionResult::initWithSuccess(true);
    row.setResultString(result->resultString());
    if (result->success()) {
        row.setStatus(QueueTabItem::Finished);
        return;
    }
    row.setStatus(QueueTabItem::Error);
    // What happened comes first, in words of ours; the library's text follows it.
    const QString said = result->resultString().isEmpty() ? tr("Failed") : result->resultString();
    // The library's text is added only if it says something new: an empty result with "timeout"
    // becomes "Failed (timeout)", while two equal texts are shown once. Both arguments are filled
    // in at once, so a "%2" within the first text is not replaced.
    if (!result->extendedErrorString().isEmpty() && result->extendedErrorString() != said)
        row.setResultString(tr("%1 (%2)").arg(said, result->extendedErrorString()));
    else
        row.setResultString(said);
}

void QueueTab::addFinishedItem(const std::shared_ptr<NJBQueueItem>& task, const QString& description,
                               const std::shared_ptr<NJBTransactionResult>& result) {
    auto row = std::make_shared<QueueTabItem>(task, std::vector<std::shared_ptr<NJBQueueItem>>{});
    row->setDescription(description);
    // The outcome is set before the row is announced, so the table never shows it as waiting. The
    // row is not entered in m_rowOfTask, because its task has already run.
    takeResult(*row, result);
    m_model->appendRow();
    m_queueItems.push_back(row);
    m_model->rowAppended();
    m_queueTable->scrollToBottom();
}

void QueueTab::clearFinished() {
    // Cancelled rows do not count as done: the worker may still report a completion for one.
    const auto done = [this](int row) {
        const int state = m_queueItems[std::size_t(row)]->status();
        return state == QueueTabItem::Finished || state == QueueTabItem::Error;
    };
    // Held by pointer, because its number may no longer fit once rows above it are gone.
    const std::shared_ptr<QueueTabItem> current =
        validRow(m_currentTaskIndex) ? m_queueItems[std::size_t(m_currentTaskIndex)] : nullptr;
    // From the bottom, so that the rows still to be looked at keep their numbers.
    for (int last = numberOfRowsInTableView() - 1; last >= 0;) {
        if (!done(last)) {
            --last;
            continue;
        }
        // Adjoining done rows go in one removal. With the states Finished, Queued, Finished,
        // Error, Running, rows 2 to 3 are removed first and then row 0, leaving Queued and
        // Running.
        int first = last;
        while (first > 0 && done(first - 1))
            --first;
        m_model->removeRows(first, last);
        // The end of an erase range is exclusive, hence the 1 added to the inclusive last row.
        m_queueItems.erase(m_queueItems.begin() + first, m_queueItems.begin() + last + 1);
        m_model->rowsRemoved();
        // Row first - 1, if there is one, has just been found not done; the loop passes over it
        // and goes on upwards.
        last = first - 1;
    }
    // Reports find their rows by task: the rows that stay are numbered again.
    m_rowOfTask.clear();
    // Stays -1 if the current row was itself removed.
    m_currentTaskIndex = -1;
    for (int row = 0; row < numberOfRowsInTableView(); ++row) {
        const auto& item = m_queueItems[std::size_t(row)];
        if (item->mainItem())
            m_rowOfTask[item->mainItem().get()] = row;
        if (item == current)
            m_currentTaskIndex = row;
    }
    Q_EMIT selectionChanged();
}

// Picks the selected rows that are waiting or running. The set puts them in table order, whatever
// order they were selected in.
std::vector<std::shared_ptr<QueueTabItem>> QueueTab::selectedItemsToCancel() const {
    std::set<int> rows;
    for (const QModelIndex& index : m_queueTable->selectionModel()->selectedRows())
        rows.insert(index.row());
    std::vector<std::shared_ptr<QueueTabItem>> items;
    for (int row : rows) {
        if (!validRow(row))
            continue;
        const auto& item = m_queueItems[std::size_t(row)];
        if (item->status() == QueueTabItem::Queued || item->status() == QueueTabItem::Running)
            items.push_back(item);
    }
    return items;
}

// Asks for the same list as the command itself, so the menu entry is enabled exactly when there is
// a row to cancel.
bool QueueTab::menuShouldCancelQueuedItem() const {
    return !selectedItemsToCancel().empty();
}

void QueueTab::menuCancelQueuedItem() {
    const std::vector<std::shared_ptr<QueueTabItem>> rows = selectedItemsToCancel();
    if (rows.empty()) {
        Log::write(u"itemsToCancel count is 0 in menuCancelQueuedItem!"_s);
        return;
    }
    // A row whose task the worker has taken still reports its completion, which counts it: only the rows
    // the worker will skip leave the count.
    unsigned skipped = 0;
    for (const auto& row : rows) {
        // A running task is already in the worker's hands, so the device is told to stop its
        // transaction before the row is cancelled.
        if (row->status() == QueueTabItem::Running && theNJB())
            theNJB()->cancelCurrentTransaction();
        // Rows go one at a time, so that the device call for a running row directly precedes its
        // own cancelling.
        skipped += cancelRows({row});
    }
    if (m_statusDisplayer)
        m_statusDisplayer->cancelTasks(skipped);
    reloadData();
}

// Without an engine every row passed in counts as skipped: three rows give 3.
unsigned QueueTab::cancelRows(const std::vector<std::shared_ptr<QueueTabItem>>& rows) {
    if (taskEngine())
        return taskEngine()->cancel(rows);
    // No worker: nothing will run.
    for (const auto& row : rows)
        row->cancel();
    return unsigned(rows.size());
}

void QueueTab::cancelQueuedTasks(const std::vector<std::shared_ptr<NJBQueueItem>>& tasks) {
    std::vector<std::shared_ptr<QueueTabItem>> rows;
    for (const auto& task : tasks) {
        // A null task is never entered in the map, so it is passed over here like an unknown one.
        const auto found = m_rowOfTask.find(task.get());
        if (found == m_rowOfTask.end() || !validRow(found->second))
            continue;
        const auto& row = m_queueItems[std::size_t(found->second)];
        // Comparing the task as well as the state makes sure the row found really belongs to the
        // task asked for.
        if (row->status() == QueueTabItem::Queued && row->mainItem() == task)
            rows.push_back(row);
    }
    // Nothing left waiting: the task count and the table are not touched.
    if (rows.empty())
        return;
    const unsigned skipped = cancelRows(rows);
    if (m_statusDisplayer)
        m_statusDisplayer->cancelTasks(skipped);
    reloadData();
}

QIcon QueueTab::imageForStatus(int state) const {
    switch (state) {
    case QueueTabItem::Queued:
        return m_imageQueued;
    case QueueTabItem::Running:
        return m_imageRunning;
    case QueueTabItem::Finished:
        return m_imageSuccess;
    case QueueTabItem::Error:
        return m_imageFailure;
    case QueueTabItem::Cancelled:
        return m_imageCancelled;
    default:
        return {};
    }
}

// The single source of cell contents for the model. A row number out of range gives an empty
// value, as does a role the column does not serve.
QVariant QueueTab::tableView(const QString& column, int row, int role) const {
    if (!validRow(row))
        return {};
    const QueueTabItem& item = *m_queueItems[std::size_t(row)];
    // The tool tip of these two columns is the full text, since the cell may show it cut. Type and
    // Status have no tool tip.
    if (role == Qt::ToolTipRole && (column == u"Description"_s || column == u"Result"_s))
        role = Qt::DisplayRole;
    if (column == u"Type"_s) {
        if (role != Qt::DisplayRole)
            return {};
        // A row without a task is shown with the status a new task begins with.
        const int code = item.mainItem() ? item.mainItem()->status() : NJBQueueItem::initialStatus;
        return m_statusDisplayer ? m_statusDisplayer->statusStringForStatus(code) : QString();
    }
    if (column == u"Description"_s)
        return role == Qt::DisplayRole ? QVariant(item.description()) : QVariant();
    if (column == u"Status"_s) {
        if (role == Qt::DecorationRole)
            return imageForStatus(item.status());
        return role == Qt::DisplayRole ? QVariant(QueueTabItem::statusStringForStatus(item.status()))
                                       : QVariant();
    }
    if (column == u"Result"_s)
        return role == Qt::DisplayRole ? QVariant(item.resultString()) : QVariant();
    // Views ask for many roles for each cell; logging only the display role keeps one wrong column
    // from flooding the log.
    if (role == Qt::DisplayRole)
        Log::write(u"Invalid column tag in QueueTab"_s);
    return {};
}

void QueueTab::queueContextMenu(const QPoint& at) {
    auto* menu = new ContextMenu(this, contextMenuActions());
    menu->addShared(ContextMenuActions::CancelQueuedItem);
    menu->addSeparator();
    menu->addButton(m_clearFinishedButton);
    // The position of a context menu request on a scroll area is relative to its viewport, not to
    // the widget with its header.
    menu->popup(m_queueTable->viewport()->mapToGlobal(at));
}
