/*
 * Ties a user-visible task and its follow-ups to the texts and state of their row. The tasks do
 * not report back here: apart from cancel(), the state changes only through setStatus().
 */
#include "engine/QueueTabItem.h"

#include "engine/NJBQueueItem.h"
#include "platform/Log.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

QueueTabItem::QueueTabItem(std::shared_ptr<NJBQueueItem> mainItem,
                           std::vector<std::shared_ptr<NJBQueueItem>> subItems)
    : m_mainItem(std::move(mainItem))
    , m_subItems(std::move(subItems))
    , m_description(u""_s)
    , m_resultString(u""_s) {}

// A null string is stored as an empty one, so description() does not answer null.
void QueueTabItem::setDescription(const QString& text) {
    m_description = text.isNull() ? u""_s : text;
}

void QueueTabItem::setResultString(const QString& text) {
    m_resultString = text.isNull() ? u""_s : text;
}

void QueueTabItem::cancel() {
    if (m_mainItem)
        m_mainItem->cancel();
    // Unlike the main item, follow-ups are not checked for null, so the list must hold none.
    for (const auto& item : m_subItems)
        item->cancel();
    // Replaces whatever state the row had, Finished and Error included.
    m_status = Cancelled;
}

QString QueueTabItem::statusStringForStatus(int state) {
    switch (state) {
    case Queued:
        return QCoreApplication::translate("QueueTab", "Queued");
    case Running:
        return QCoreApplication::translate("QueueTab", "Running");
    case Finished:
        return QCoreApplication::translate("QueueTab", "Finished");
    case Error:
        return QCoreApplication::translate("QueueTab", "Error");
    case Cancelled:
        return QCoreApplication::translate("QueueTab", "Cancelled");
    default:
        Log::write(u"Invalid status in QueueTab.statusStringForStatus"_s);
        return QCoreApplication::translate("QueueTab", "Unknown");
    }
}
