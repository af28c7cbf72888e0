/*
 * Keeps a flat list of registrations; posting notes the ids that match the name, then calls each
 * handler whose registration still exists. A QObject observer also gets one guard, a connection to
 * its destroyed signal that drops all its registrations. Nothing here is locked, so registering,
 * removing and posting belong on one thread.
 */
#include "platform/NotificationCenter.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(QObject* observer, const QString& name, Handler handler) {
    const bool guarded = std::any_of(m_guards.begin(), m_guards.end(),
                                     [observer](const auto& guard) { return guard.first == observer; });
    // Without an application object there is no context for the connection, so such an observer
    // must be removed by hand.
    if (!guarded && QCoreApplication::instance()) {
        auto connection = QObject::connect(observer, &QObject::destroyed, QCoreApplication::instance(),
                                           [this, observer] { removeObserver(observer); });
        m_guards.emplace_back(observer, connection);
    }
    // The cast selects the const void* overload; without it this method would call itself forever.
    addObserver(static_cast<const void*>(observer), name, std::move(handler));
}

void NotificationCenter::addObserver(const void* observer, const QString& name, Handler handler) {
    // Ids are not reused, so a running post cannot confuse a new registration with a removed one.
    // Registering the same name twice gives two calls.
    m_entries.push_back(Entry{m_nextId++, observer, name, std::move(handler)});
}

void NotificationCenter::removeObserver(const void* observer) {
    std::erase_if(m_entries, [observer](const Entry& e) { return e.observer == observer; });
    auto guard = std::find_if(m_guards.begin(), m_guards.end(),
                              [observer](const auto& g) { return g.first == observer; });
    // The guard must go too: a new object at the same address would otherwise count as already
    // guarded.
    if (guard != m_guards.end()) {
        QObject::disconnect(guard->second);
        m_guards.erase(guard);
    }
}

void NotificationCenter::removeObserver(const void* observer, const QString& name) {
    std::erase_if(m_entries, [&](const Entry& e) { return e.observer == observer && e.name == name; });
}

void NotificationCenter::postNotificationName(const QString& name, const ObjectRef& object) {
    if (QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread())
        Log::write(QStringLiteral("Notification %1 posted off the main thread").arg(name));

    // Observers may add or remove observers while they run: deliver to those registered at the time of
    // posting that are still registered when their turn comes.
    std::vector<quint64> ids;
    for (const Entry& e : m_entries)
        if (e.name == name)
            ids.push_back(e.id);
    const Notification notification{name, object};
    for (quint64 id : ids) {
        // Looked up afresh each time because a handler may change the vector and invalidate
        // iterators.
        auto it =
            std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry& e) { return e.id == id; });
        if (it == m_entries.end())
            continue;
        Handler handler = it->handler; // the entry may go away while the handler runs
        handler(notification);
    }
}

int NotificationCenter::observerCount(const QString& name) const {
    return int(
        std::count_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.name == name; }));
}
