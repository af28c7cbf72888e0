#pragma once

#include "model/Track.h"

#include <QDateTime>
#include <QString>

#include <memory>

// The track list of each player as it was last read whole, kept in the user's cache folder between
// connections, one file per player, named after a hash of its serial. A file that is not one of these, was
// kept for another player or cannot be read whole is ignored with a log line. The records it answers carry
// no connection: whoever shows them marks them as not yet checked.
class TrackListCache {
public:
    // $XDG_CACHE_HOME/pelrin, or the folder given.
    explicit TrackListCache(QString folder = defaultFolder());
    static QString defaultFolder();

    QString pathFor(const QString& player) const;
    // The list kept for the player; null when there is none or it is ignored. `keptAt`, when given, gets
    // the time it was kept.
    std::shared_ptr<TrackList> load(const QString& player, QDateTime* keptAt = nullptr) const;
    // Keeps the list for the player, replacing what was kept, whole or not at all; `keptAt` is now unless
    // given.
    bool save(const QString& player, const TrackList& tracks, const QDateTime& keptAt = QDateTime()) const;
    // Drops what is kept for the player, so that a later connection reads the player afresh.
    void remove(const QString& player) const;

private:
    QString m_folder;
};
