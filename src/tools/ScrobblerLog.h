#pragma once

#include "model/Track.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

// The plays a player counted between two connections, as an Audioscrobbler portable-player log
// (".scrobbler.log", version 1.1), which the submission tools read from players that cannot submit. The file
// is UTF-8 with "\n" line ends: three header lines ("#AUDIOSCROBBLER/1.1", "#TZ/UTC" since the times are
// real Unix times, "#CLIENT/<program and version>"), one comment line starting with "#" that says how the
// times were made (readers pass over lines starting with "#"), then one line per play of eight fields
// separated by tabs: artist, album, title, track number (empty when unknown), length in seconds, "L" (the
// player counts a play it listened to; it has no skips to tell), the Unix time the play started, and the
// MusicBrainz track id (always empty: players do not keep it). A tab or line end inside a field becomes a
// space.
//
// A player keeps a count per track and no time per play. The plays are laid back to back, in the order of
// the player's list, the last one ending when the player's list was read on this connection; when the time
// since the earlier connection is too short for them, they are spread evenly over it instead. Either way
// they lie in the past and their times increase.
class ScrobblerLog {
public:
    struct Play {
        std::shared_ptr<Track> track;
        qint64 startedAt = 0; // Unix time
    };

    // Each track's use count in `now` less the one `earlier` kept for the same object (the same identifier
    // and file name): all its plays for a track that `earlier` does not have, none (with a log line) where
    // the count went down. `keptAt` is when `earlier` was kept, `listedAt` when `now` was read.
    static std::vector<Play> playsSince(const TrackList& earlier, const TrackList& now,
                                        const QDateTime& keptAt, const QDateTime& listedAt);
    // The log's whole text; `client` names the program that wrote it.
    static QByteArray text(const std::vector<Play>& plays, const QString& client);
    // Writes the text to the file, replacing it, and reads it back: the null text when the file holds it,
    // otherwise what went wrong or what the file holds.
    static QString write(const QString& path, const QByteArray& text);
};
