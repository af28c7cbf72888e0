/*
 * Builds the translated wording for deletions of player items, folder entries, local files and
 * playlists. Each function works only from its arguments, and deletes nothing itself. For player
 * items, the helpers sort each item by its runtime class, and the kind they all share chooses the
 * noun, while a mixed list is counted as plain items. Counts are written in the user's locale
 * before they go into the sentence.
 */
#include "views/DeletionQuestion.h"

#include "model/DataFile.h"
#include "model/Directory.h"
#include "model/Track.h"
#include "views/FileSystemBrowserNode.h"

#include <QLocale>

namespace {

enum class Kind { Track, File, Folder, Item };

// An object of none of the three classes counts as Item, which gets the neutral wording.
Kind kindOf(const MyItem& item) {
    if (dynamic_cast<const Track*>(&item))
        return Kind::Track;
    if (dynamic_cast<const Directory*>(&item))
        return Kind::Folder;
    if (dynamic_cast<const DataFile*>(&item))
        return Kind::File;
    return Kind::Item;
}

// Classes without a name accessor here fall back to their description. The result may be empty, so
// callers have to check it.
QString nameOf(const MyItem& item) {
    if (const auto* track = dynamic_cast<const Track*>(&item))
        return track->title();
    if (const auto* folder = dynamic_cast<const Directory*>(&item))
        return folder->name();
    if (const auto* file = dynamic_cast<const DataFile*>(&item))
        return file->filename();
    return item.description();
}

} // namespace

QString DeletionQuestion::forPlayerItems(const ItemList& items) {
    // A single item without a name goes on to the counted wording, such as "Delete 1 track from
    // the player?", instead of showing empty quotes. The pointer is tested before nameOf
    // dereferences it.
    if (items.size() == 1 && items.front() && !nameOf(*items.front()).isEmpty())
        return tr("Delete “%1” from the player?").arg(nameOf(*items.front()));
    // The first item proposes the kind and one that differs, or is null, turns it into Item for
    // good: track, track, folder ends as "3 items". An empty list starts as Item.
    Kind kind = items.empty() || !items.front() ? Kind::Item : kindOf(*items.front());
    for (const auto& item : items)
        if (!item || kindOf(*item) != kind)
            kind = Kind::Item;
    const QString count = QLocale().toString(qsizetype(items.size()));
    switch (kind) {
    case Kind::Track:
        return items.size() == 1 ? tr("Delete 1 track from the player?")
                                 : tr("Delete %1 tracks from the player?").arg(count);
    case Kind::File:
        return items.size() == 1 ? tr("Delete 1 file from the player?")
                                 : tr("Delete %1 files from the player?").arg(count);
    case Kind::Folder:
        return items.size() == 1
                   ? tr("Delete 1 folder, with everything in it, from the player?")
                   : tr("Delete %1 folders, with everything in them, from the player?").arg(count);
    case Kind::Item:
        break;
    }
    return items.size() == 1 ? tr("Delete 1 item from the player?")
                             : tr("Delete %1 items from the player?").arg(count);
}

QString DeletionQuestion::forPlayerEntries(const QStringList& names) {
    if (names.size() == 1)
        return tr("Delete “%1” from the player?").arg(names.front());
    return tr("Delete %1 items from the player?").arg(QLocale().toString(names.size()));
}

QString DeletionQuestion::forLocalFiles(const QList<QByteArray>& rawPaths) {
    if (rawPaths.size() == 1) {
        const QByteArray& path = rawPaths.front();
        // Only the last path component is shown: "/music/a.mp3" gives "a.mp3". Without a slash,
        // lastIndexOf answers -1 and mid(0) keeps the whole text.
        return tr("Move “%1” to the trash?")
            .arg(FileSystemBrowserNode::displayName(path.mid(path.lastIndexOf('/') + 1)));
    }
    return tr("Move %1 files to the trash?").arg(QLocale().toString(rawPaths.size()));
}

QString DeletionQuestion::forPlaylist(const QString& name) {
    return name.isEmpty() ? tr("Delete the playlist from the player?")
                          : tr("Delete the playlist “%1” from the player?").arg(name);
}
