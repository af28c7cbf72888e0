/*
 * Ties a view to the player's connection and to the task queue. A connection reaches
 * onConnectAndActive either through the connected notification, if the view is active, or through
 * activate() when the view is shown later; a disconnect makes the next load possible. Work goes
 * through addToQueue, which binds it to the present connection and passes it to the engine, or
 * holds it while m_copyGate is set until queueCopy releases it.
 */
#include "views/MyTab.h"

#include "device/NJB.h"
#include "engine/NJBQueueItem.h"
#include "engine/TaskEngine.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "views/QueueTab.h"
#include "views/TagEdit.h"

using namespace Qt::StringLiterals;

MyTab::MyTab(QWidget* parent) : QWidget(parent) {
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, Notifications::connected, [this](const Notification& n) {
        // activate() has already loaded for this connection, so its late notification would load a
        // second time. One for a connection with another number goes through.
        if (m_connectionTakenEarly != 0 && m_theNJB &&
            m_connectionTakenEarly == m_theNJB->connectionId().number)
            return;
        NJBConnected(n);
    });
    center.addObserver(this, Notifications::disconnected, [this](const Notification& n) {
        m_connectionTakenEarly = 0;
        NJBDisconnected(n);
    });
    center.addObserver(this, Notifications::trackListModified,
                       [this](const Notification& n) { NJBTrackListModified(n); });
}

MyTab::~MyTab() {
    // The observers capture this, so they must not outlive the view.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void MyTab::drawerWriteTags(const std::vector<TagEdit>& edits) {
    for (const TagEdit& edit : edits)
        drawerWriteTag(edit.edited);
}

void MyTab::awakeFromNib() {
    NJBDisconnected(Notification{});
}

void MyTab::activate() {
    // Set first, because NJBConnected returns at once for an inactive view.
    m_isActive = true;
    // The worker does not wait for the window: the player may be connected before its notification is here.
    if (!m_hasActivatedSinceConnect && m_theNJB && m_theNJB->isConnected()) {
        m_connectionTakenEarly = m_theNJB->connectionId().number;
        NJBConnected(Notification{});
    }
}

void MyTab::deactivate() {
    m_isActive = false;
}

// An inactive view leaves m_hasActivatedSinceConnect false, which is what lets activate() load
// later.
void MyTab::NJBConnected(const Notification&) {
    if (!m_isActive)
        return;
    m_hasActivatedSinceConnect = true;
    onConnectAndActive();
}

void MyTab::NJBDisconnected(const Notification&) {
    m_hasActivatedSinceConnect = false;
}

void MyTab::NJBTrackListModified(const Notification&) {}

bool MyTab::playerDeparted() const {
    return m_theNJB && !m_theNJB->isConnected() && m_theNJB->playerLeftTheBus();
}

void MyTab::onConnectAndActive() {}

void MyTab::queueCopy() {
    // The gate is taken out of the member before anything is queued; with it still set, addToQueue
    // would hold these same tasks back again. The gate goes in first and the held tasks follow in
    // the order they were added.
    std::shared_ptr<NJBQueueItem> gate = std::exchange(m_copyGate, nullptr);
    m_copyGateRows.reset();
    std::vector<HeldBack> held = std::exchange(m_heldBack, {});
    if (gate)
        addToQueue(gate);
    for (const HeldBack& each : held)
        addToQueue(each.task, each.subItems, each.description);
}

void MyTab::addToQueue(const std::shared_ptr<NJBQueueItem>& task,
                       const std::vector<std::shared_ptr<NJBQueueItem>>& subItems,
                       const QString& description) {
    if (!m_engine) {
        Log::write(u"No worker to queue a task on"_s);
        return;
    }
    // What was chosen on this connection runs on it or not at all.
    if (m_theNJB && m_theNJB->isConnected()) {
        const quint64 number = m_theNJB->connectionId().number;
        // Held weakly, so a waiting task does not keep the device object alive.
        const std::weak_ptr<NJB> njb = m_theNJB;
        auto check = [njb, number]() -> std::shared_ptr<NJBTransactionResult> {
            const std::shared_ptr<NJB> device = njb.lock();
            return device ? device->refusalUnlessOn(number) : nullptr;
        };
        // Tasks that run in the main thread get no connection check.
        for (const std::shared_ptr<NJBQueueItem>& each : subItems)
            if (each && !each->runInMainThread())
                each->setPrecondition(check);
        if (!task->runInMainThread())
            task->setPrecondition(check);
    }
    if (m_copyGate) {
        // The task and its follow-ups are each tied to the gate, since follow-ups are not linked
        // to their task here.
        m_copyGate->cancelItemIfFail(task);
        for (const std::shared_ptr<NJBQueueItem>& each : subItems)
            m_copyGate->cancelItemIfFail(each);
        if (m_copyGateRows && task->displayStatus())
            m_copyGateRows->push_back(task);
        m_heldBack.push_back({task, subItems, description});
        return;
    }
    m_engine->addToQueue(task, subItems);
    // Only the listing depends on these conditions: a task without a displayed status, or with no
    // queue view set, has still been queued.
    if (task->displayStatus() && m_queueTab)
        m_queueTab->addItem(task, subItems, description);
}
