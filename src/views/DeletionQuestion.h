#pragma once

#include "model/MyItem.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

// The question a deletion asks, naming what goes and how many: one item by its name, several by their count
// and kind.
class DeletionQuestion {
    Q_DECLARE_TR_FUNCTIONS(DeletionQuestion)
public:
    // Tracks, files or folders on the player.
    static QString forPlayerItems(const ItemList& items);
    // Entries of the player's folders known by the names shown.
    static QString forPlayerEntries(const QStringList& names);
    // Local files, which go to the trash.
    static QString forLocalFiles(const QList<QByteArray>& rawPaths);
    static QString forPlaylist(const QString& name);
};
