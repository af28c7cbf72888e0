#pragma once

#include "platform/ObjectRef.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

struct Notification {
    QString name;
    ObjectRef object; // may be null
};

// Named notifications, delivered synchronously on the main thread to every observer of the name, in the order
// the observers registered. Observers accept any object. A QObject observer is removed when it is destroyed;
// any other observer key must be removed by its owner.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    void addObserver(QObject* observer, const QString& name, Handler handler);
    void addObserver(const void* observer, const QString& name, Handler handler);
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const QString& name);

    // Must be called on the main thread; returns when every observer has run.
    void postNotificationName(const QString& name, const ObjectRef& object = {});

    int observerCount(const QString& name) const;

private:
    struct Entry {
        quint64 id;
        const void* observer;
        QString name;
        Handler handler;
    };
    std::vector<Entry> m_entries;
    std::vector<std::pair<const QObject*, QMetaObject::Connection>> m_guards;
    quint64 m_nextId = 1;
};
