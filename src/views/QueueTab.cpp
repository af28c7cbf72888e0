#include "views/QueueTab.h"

#include "device/NJB.h"
#include "engine/NJBQueueConsumer.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusDisplayer.h"
#include "model/NJBTransactionResult.h"
#include "platform/Log.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QVBoxLayout>

#include <set>

using namespace Qt::StringLiterals;

class QueueTableModel : public QAbstractTableModel {
public:
    explicit QueueTableModel(QueueTab* tab) : QAbstractTableModel(tab), m_tab(tab) {}

    int rowCount(const QModelIndex& parent = {}) const override {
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
    void reload() {
        beginResetModel();
        endResetModel();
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
    m_queueTable->setShowGrid(false);
    m_queueTable->setWordWrap(false);
    m_queueTable->verticalHeader()->hide();
    m_queueTable->horizontalHeader()->setHighlightSections(false);
    m_queueTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_queueTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_queueTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_queueTable->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    m_queueTable->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(m_queueTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Q_EMIT selectionChanged(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_queueTable);
}

QueueTab::~QueueTab() = default;

QString QueueTab::label() const {
    return tr("Queue");
}

void QueueTab::awakeFromNib() {
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, u"PelrinTaskComplete"_s, [this](const Notification& n) { taskComplete(n); });
    center.addObserver(this, u"PelrinTaskStarting"_s, [this](const Notification& n) { taskStarting(n); });
}

void QueueTab::activate() {
    m_isActive = true;
    reloadData();
}

void QueueTab::reloadData() {
    // A reset drops the selection: keep it by the rows' identity, since rows are never removed.
    std::set<int> selected;
    for (const QModelIndex& index : m_queueTable->selectionModel()->selectedRows())
        selected.insert(index.row());
    m_model->reload();
    QItemSelection selection;
    for (int row : selected)
        selection.select(m_model->index(row, 0), m_model->index(row, m_model->columnCount() - 1));
    m_queueTable->selectionModel()->select(selection, QItemSelectionModel::Select);
    Q_EMIT selectionChanged();
}

void QueueTab::addItem(const std::shared_ptr<NJBQueueItem>& task,
                       const std::vector<std::shared_ptr<NJBQueueItem>>& subItems,
                       const QString& description) {
    auto row = std::make_shared<QueueTabItem>(task, subItems);
    row->setDescription(description);
    m_queueItems.push_back(row);
    if (m_statusDisplayer)
        m_statusDisplayer->incrementTaskCount();
    reloadData();
    m_queueTable->scrollToBottom();
}

void QueueTab::taskStarting(const Notification&) {
    ++m_currentTaskIndex;
    while (validRow(m_currentTaskIndex) &&
           m_queueItems[std::size_t(m_currentTaskIndex)]->status() == QueueTabItem::Cancelled)
        ++m_currentTaskIndex;
    if (!validRow(m_currentTaskIndex)) {
        Log::write(u"Error in QueueTab: currentTaskIndex is too big!"_s);
        return;
    }
    m_queueItems[std::size_t(m_currentTaskIndex)]->setStatus(QueueTabItem::Running);
    reloadData();
}

void QueueTab::taskComplete(const Notification& notification) {
    if (!validRow(m_currentTaskIndex)) {
        Log::write(u"Error in QueueTab: currentTaskIndex is too big!"_s);
        return;
    }
    const auto& row = m_queueItems[std::size_t(m_currentTaskIndex)];
    auto result = std::static_pointer_cast<NJBTransactionResult>(notification.object);
    if (!result)
        result = NJBTransactionResult::initWithSuccess(true);
    row->setResultString(result->resultString());
    if (row->status() == QueueTabItem::Cancelled)
        return;
    if (result->success()) {
        row->setStatus(QueueTabItem::Finished);
    } else {
        row->setStatus(QueueTabItem::Error);
        if (!result->extendedErrorString().isEmpty())
            row->setResultString(tr("%1 (%2)").arg(result->resultString(), result->extendedErrorString()));
    }
    reloadData();
}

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

bool QueueTab::menuShouldCancelQueuedItem() const {
    return !selectedItemsToCancel().empty();
}

void QueueTab::menuCancelQueuedItem() {
    const std::vector<std::shared_ptr<QueueTabItem>> rows = selectedItemsToCancel();
    if (rows.empty()) {
        Log::write(u"itemsToCancel count is 0 in menuCancelQueuedItem!"_s);
        return;
    }
    for (const auto& row : rows) {
        if (row->status() == QueueTabItem::Running && theNJB())
            theNJB()->cancelCurrentTransaction();
        if (njbQueue()) {
            ConditionLock& lock = *njbQueue()->lock();
            lock.lock();
            row->cancel();
            lock.unlockWithCondition(njbQueue()->queue()->isEmpty() ? NJBQueueConsumer::queueEmpty
                                                                    : NJBQueueConsumer::tasksWaiting);
        } else {
            row->cancel();
        }
    }
    if (m_statusDisplayer)
        m_statusDisplayer->cancelTasks(unsigned(rows.size()));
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

QVariant QueueTab::tableView(const QString& column, int row, int role) const {
    if (!validRow(row))
        return {};
    const QueueTabItem& item = *m_queueItems[std::size_t(row)];
    if (role == Qt::ToolTipRole && (column == u"Description"_s || column == u"Result"_s))
        role = Qt::DisplayRole;
    if (column == u"Type"_s) {
        if (role != Qt::DisplayRole)
            return {};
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
    if (role == Qt::DisplayRole)
        Log::write(u"Invalid column tag in QueueTab"_s);
    return {};
}
