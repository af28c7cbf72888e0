#pragma once

#include "platform/NotificationCenter.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class ContextMenuActions;
class DrawerController;
class NJB;
class NJBQueueItem;
class Preferences;
class QueueTab;
class TaskEngine;
class Track;
struct TagEdit;

// The base of every view of the main window: the links to the shared objects, the rule that a view loads from
// the player once per connection and only while it is shown, and the way a view puts work on the queue.
class MyTab : public QWidget {
    Q_OBJECT
public:
    explicit MyTab(QWidget* parent = nullptr);
    ~MyTab() override;

    // The position of the view in the main window's fixed order, and its label there.
    int viewIndex() const { return m_viewIndex; }
    void setViewIndex(int index) { m_viewIndex = index; }
    virtual QString label() const = 0;
    // Whether the view shows what it has chosen in the drawer; a view that never does shows no drawer unless
    // the user opens it there.
    virtual bool fillsDrawer() const { return true; }

    void setPreferences(std::shared_ptr<Preferences> preferences) { m_preferences = std::move(preferences); }
    void setNJB(std::shared_ptr<NJB> njb) { m_theNJB = std::move(njb); }
    void setQueueTab(QueueTab* queueTab) { m_queueTab = queueTab; }
    void setDrawerController(DrawerController* drawer) { m_drawerController = drawer; }
    // The main menu's items that the view's context menus offer.
    void setContextMenuActions(std::shared_ptr<const ContextMenuActions> actions) {
        m_contextMenuActions = std::move(actions);
    }
    const std::shared_ptr<const ContextMenuActions>& contextMenuActions() const {
        return m_contextMenuActions;
    }
    // The engine outlives the views.
    void setTaskEngine(TaskEngine* engine) { m_engine = engine; }
    const std::shared_ptr<NJB>& theNJB() const { return m_theNJB; }
    const std::shared_ptr<Preferences>& preferences() const { return m_preferences; }
    QueueTab* queueTab() const { return m_queueTab; }
    DrawerController* drawerController() const { return m_drawerController; }
    TaskEngine* taskEngine() const { return m_engine; }

    // Called once every reference is set: the view starts in its disconnected state.
    virtual void awakeFromNib();

    virtual void activate();
    virtual void deactivate();
    virtual void NJBConnected(const Notification& notification);
    virtual void NJBDisconnected(const Notification& notification);
    virtual void NJBTrackListModified(const Notification& notification);
    // At a disconnect: whether the player had left the bus, so that the rows read from it stand for nothing
    // any more and go (a disconnect of the user's own keeps them to look at).
    bool playerDeparted() const;
    // Where a view loads its data from the player.
    virtual void onConnectAndActive();

    // What the menus and the main window route to the shown view; only some views do anything here.
    virtual void copyFromNJB() {}
    virtual void copyToNJB() {}
    virtual bool canCopyFromNJB() const { return false; }
    virtual bool canCopyToNJB() const { return false; }
    virtual void menuDelete() {}
    virtual bool menuShouldDelete() const { return false; }
    virtual void drawerWriteTag(const std::shared_ptr<Track>& /*track*/) {}
    // The drawer's write for the tracks it shows; a view that shows one track at a time takes each edit's
    // copy through drawerWriteTag.
    virtual void drawerWriteTags(const std::vector<TagEdit>& edits);
    virtual void onFirstResponderChange(QWidget* /*responder*/) {}

    // Puts the task and then its follow-up tasks on the worker's queue, and lists the task in the queue view
    // when the user sees it. Follow-ups are not linked to the task for cancel-if-fail here.
    void addToQueue(const std::shared_ptr<NJBQueueItem>& task,
                    const std::vector<std::shared_ptr<NJBQueueItem>>& subItems = {},
                    const QString& description = {});

    bool isActive() const { return m_isActive; }
    bool hasActivatedSinceConnect() const { return m_hasActivatedSinceConnect; }

protected:
    bool m_isActive = false;
    bool m_hasActivatedSinceConnect = false;
    // The connection whose start activate() took before its notification came: that notification then has
    // nothing left to do here. 0 for none.
    quint64 m_connectionTakenEarly = 0;
    // While a copy is being queued, the check that goes ahead of it: the tasks the copy queues are kept back
    // and tied to it, so that its failure cancels each of them, and queueCopy() puts the check and then them
    // on the queue. Tied before the check is queued, none can run before the check has.
    std::shared_ptr<NJBQueueItem> m_copyGate;
    // The held-back tasks that the queue view lists, for the check to cancel their rows.
    std::shared_ptr<std::vector<std::shared_ptr<NJBQueueItem>>> m_copyGateRows;
    void queueCopy();

private:
    struct HeldBack {
        std::shared_ptr<NJBQueueItem> task;
        std::vector<std::shared_ptr<NJBQueueItem>> subItems;
        QString description;
    };
    std::vector<HeldBack> m_heldBack;

private:
    std::shared_ptr<Preferences> m_preferences;
    std::shared_ptr<NJB> m_theNJB;
    QueueTab* m_queueTab = nullptr;
    // The window's one drawer; it outlives the views.
    DrawerController* m_drawerController = nullptr;
    TaskEngine* m_engine = nullptr;
    std::shared_ptr<const ContextMenuActions> m_contextMenuActions;
    int m_viewIndex = -1;
};
