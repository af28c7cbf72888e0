#pragma once

#include "model/Track.h"

#include <QString>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

// What a one-way sync of a local folder, the iTunes library or one of its playlists onto the player would do:
// the songs to send (and which of them are converted first), the ones the player holds already, the player's
// tracks the source does not hold, and the files that cannot be sent, with why. Made off the main thread from
// a copy of the player's listing, so a sync that was stopped and is made again holds only what is left.
class SyncPlan {
public:
    // Where the songs come from. The iTunes library is read afresh from its file, so the plan's records are
    // its own and never the iTunes table's.
    struct Source {
        enum class Kind { Folder, ITunesLibrary, ITunesPlaylist };
        Kind kind = Kind::Folder;
        // The folder synced, or the iTunes library's folder (its leading "~" expanded).
        QString folder;
        // The playlist, by its persistent ID, and its name as shown.
        QString playlistID;
        QString playlistName;

        static Source ofFolder(const QString& folder) { return {Kind::Folder, folder, {}, {}}; }
        bool isITunes() const { return kind != Kind::Folder; }
    };
    // How the connected player takes each file type: as it is, converted, or (neither) not at all.
    struct Routes {
        std::set<qint32> asIs;
        std::set<qint32> converted;
        // What a converted second of music is expected to take on the player.
        quint64 convertedBytesPerSecond = 32000;
    };
    struct Song {
        QString path;
        // The file's tags, size and length as read from it, or for the iTunes library as the library has
        // them; null for a file that could not be read.
        std::shared_ptr<Track> track;
        bool converted = false;
        // The player's track that holds the song already.
        std::shared_ptr<Track> held;
        // What the song takes on the player: its size, or the estimate of its conversion.
        quint64 bytes = 0;
        // Why the file cannot be sent; null for one that can.
        QString reason;
    };
    // What the walk has done so far, for the progress shown meanwhile; any thread.
    struct Progress {
        std::atomic<int> found{0};
        std::atomic<int> read{0};
    };

    // Walks a folder (hidden entries left out) and reads every file's tags, or takes the iTunes library's
    // entries with the tags it has, and compares them with onPlayer. A stop that is set ends it soon, with
    // cancelled() true.
    static SyncPlan make(const Source& source, const TrackList& onPlayer, const Routes& routes,
                         const std::atomic<bool>& stop, Progress* progress = nullptr);
    static SyncPlan make(const QString& folder, const TrackList& onPlayer, const Routes& routes,
                         const std::atomic<bool>& stop, Progress* progress = nullptr) {
        return make(Source::ofFolder(folder), onPlayer, routes, stop, progress);
    }

    const Source& source() const { return m_source; }
    // What the songs' paths are shown relative to: the folder synced, or the folder the iTunes library keeps
    // its music in.
    const QString& folder() const { return m_folder; }
    // Why the source could not be read (an iTunes library that does not load, a playlist that has gone);
    // null when it was.
    const QString& error() const { return m_error; }
    const std::vector<Song>& toAdd() const { return m_toAdd; }
    const std::vector<Song>& alreadyThere() const { return m_alreadyThere; }
    const std::vector<Song>& cannotSend() const { return m_cannotSend; }
    const std::vector<std::shared_ptr<Track>>& notInFolder() const { return m_notInFolder; }
    quint64 bytesNeeded() const { return m_bytesNeeded; }
    // What removing the tracks not in the folder would give back.
    quint64 bytesOfNotInFolder() const;
    bool cancelled() const { return m_cancelled; }

    // The key under which the player's tracks are looked up: the fields the song matcher compares as text.
    static QString matchKey(const Track& track);

private:
    Source m_source;
    QString m_folder;
    QString m_error;
    std::vector<Song> m_toAdd;
    std::vector<Song> m_alreadyThere;
    std::vector<Song> m_cannotSend;
    std::vector<std::shared_ptr<Track>> m_notInFolder;
    quint64 m_bytesNeeded = 0;
    bool m_cancelled = false;
};
