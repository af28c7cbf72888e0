#pragma once

#include "device/LibraryHandles.h"
#include "model/M3UPlaylist.h"
#include "model/Track.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

class MtpBackend;
class Playlist;
using PlaylistList = std::vector<std::shared_ptr<Playlist>>;

// The playlists an Android phone keeps as .m3u8 files beside its music, which its own music apps play: the
// phone's MTP stack takes abstract playlists from the host too, but the media store does not make files of
// them. Each playlist the program writes goes to the player as a file as well, and the files on the player
// come back as playlists, the one that has an abstract twin of its name shown once, as that playlist. A
// playlist file is never changed in place: a new one is sent, read back, and only then is the old one
// removed.
//
// Entries are found by the path from the file's folder to each track's object, with the folders the walk of
// the player listed. Lines that name no track on the player stay in the file, each after the track it
// followed.
class MtpPlaylistFiles {
public:
    explicit MtpPlaylistFiles(MtpBackend& backend) : m_backend(backend) {}

    // A phone: its extensions name "android.com". libmtp shows no M3U format (it has no file type for 0xBA11
    // and leaves it out of the supported types), and every Android version lists it.
    void start(bool phone);
    void stop();
    // An object deleted elsewhere (a track, a data file): a line that named it names nothing now.
    void forget(quint32 id) { m_objects.erase(id); }
    bool enabled() const { return m_enabled; }

    // The objects of one folder as the walk of the player read them.
    void noteObjects(const std::vector<device::MTPFile>& objects);

    // After the abstract playlists were read into `into`: reads every playlist file, joins each to the
    // abstract playlist of its name and adds the others. Answers libmtp's text when a file could not be
    // listed or read.
    QString read(PlaylistList& into);

    // The lines of the files last read that name nothing on the player, for the files not told of before.
    QString takeNotes() { return std::exchange(m_notes, QString()); }

    // What stands for one playlist on the player, by the identifier the playlist carries (the abstract
    // playlist's, or the file's when there is no abstract one).
    struct Held {
        quint32 abstractID = 0;
        quint32 fileID = 0;
    };
    Held held(quint32 playlistID) const;
    // Replaces the playlist's file by one with the tracks in their order. `fileID` gets the file the player
    // holds afterwards (the new one, or the old one when the new one did not get there). False with
    // `failure` set when the player does not hold the file asked for.
    bool write(quint32 oldFileID, const QString& name, const TrackList& tracks, quint32& fileID,
               QString& failure);
    // Deletes the file; true only when the player no longer has it.
    bool remove(quint32 fileID, QString& failure);
    // Records what the player holds for the playlist now, and answers the identifier it goes by from now.
    quint32 keep(quint32 playlistID, const Held& now);

private:
    struct Object {
        quint32 parent = 0;
        quint32 storage = 0;
        QString name;
        quint64 size = 0;
        bool folder = false;
        bool track = false;
    };
    struct Kept {
        // How many resolved tracks stood before it in the file.
        std::size_t after = 0;
        M3UPlaylist::Entry entry;
    };
    struct FileRecord {
        std::vector<Kept> kept;
        // The "#EXTINF" of each track the file named, for a write from records without tags (the
        // placeholders of a playlist that was not matched with the track list).
        std::unordered_map<quint32, M3UPlaylist::Entry> told;
    };

    LIBMTP_mtpdevice_t* mtp() const;
    void note(const LIBMTP_file_t& file);
    void noteFolders();
    // Reads what the player holds of an object that the walk did not list (one sent since).
    const Object* object(quint32 id);
    // The names from the storage's root to the object, its own last; empty when a parent is not known.
    QStringList pathOf(quint32 id);
    quint32 playlistFolder(quint32& storage);
    bool download(quint32 id, QByteArray& bytes, QString& failure);
    // True when the player answers for the object now.
    bool isOnThePlayer(quint32 id);
    QString errors();

    MtpBackend& m_backend;
    bool m_enabled = false;
    // Every object is known: after a walk, or after libmtp's own listing on a player opened with its cache.
    bool m_listed = false;
    std::unordered_map<quint32, Object> m_objects;
    std::map<quint32, Held> m_held;
    std::map<quint32, FileRecord> m_files;
    // Files whose lost lines were reported on this connection.
    std::set<quint32> m_reported;
    QString m_notes;
};
