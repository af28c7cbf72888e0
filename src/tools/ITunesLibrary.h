#pragma once

#include "model/Track.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <unordered_map>
#include <vector>

class QIODevice;

// The tracks of an iTunes library folder: its XML property list "iTunes Music Library.xml" and the artwork
// cache files below "Album Artwork". The file comes from outside: it is read as a stream, keeping only what
// the tracks need, so no depth of nesting and no size of an entry costs more than its bytes; a value of the
// wrong type counts as missing, and a file that is not a property-list dictionary is reported as unreadable
// with the reason. Safe to run off the main thread.
class ITunesLibrary {
public:
    // What is kept besides the tracks and the playlists' names: for Everything, what each playlist holds and
    // the entries of which no track could be made.
    enum class Scope { Tracks, Everything };

    // Reads the library file of libraryFolder, whose leading "~" the caller has already expanded.
    static ITunesLibrary load(const QString& libraryFolder, Scope scope = Scope::Tracks);
    // The same for the file's bytes, read elsewhere; artwork and track files are still looked up on disk.
    static ITunesLibrary loadFromData(const QByteArray& data, const QString& libraryFolder,
                                      Scope scope = Scope::Tracks);

    static QString libraryFilePath(const QString& libraryFolder);

    // Persistent track ID -> artwork file, from the Local, Downloaded and Cache folders in that order, a
    // later folder replacing an earlier one's entry.
    static std::map<QString, QString> artworkIndex(const QString& libraryFolder,
                                                   const QString& libraryPersistentID);

    // The decoded, normalised path of a file URL ("file:///a/My%20Song.mp3", "file://localhost/a/b.mp3"):
    // its escapes read as UTF-8, or as Latin-1 where they are not UTF-8; empty for any other location.
    static QString pathFromLocation(const QString& location);

    // False when the file could not be read as a property-list dictionary; the track list is then empty and
    // errorString() says why.
    bool loaded() const { return m_loaded; }
    QString errorString() const { return m_errorString; }
    QString filePath() const { return m_filePath; }
    // In the order of the library's dictionary, which is not fixed.
    const TrackList& tracks() const { return m_tracks; }

    // An entry of the library that names no file a track can be made of, and why.
    struct Unusable {
        QString name;
        // The location's path; empty when it names none.
        QString path;
        QString reason;
    };
    // The playlists the user sees, each with the track IDs of its entries (with Scope::Everything); the
    // library's own list of every track ("Master") is left out.
    struct Playlist {
        QString name;
        QString persistentID;
        std::vector<qint64> trackIDs;
    };
    // What a playlist (or, with none, the whole library) holds: the tracks made of its entries and the
    // entries of which none could be made, each once, in the playlist's order. Read with Scope::Everything.
    struct Selection {
        TrackList tracks;
        std::vector<Unusable> unusable;
    };
    const std::vector<Unusable>& unusable() const { return m_unusable; }
    const std::vector<Playlist>& playlists() const { return m_playlists; }
    // The playlist with the persistent ID; null when there is none.
    const Playlist* playlist(const QString& persistentID) const;
    Selection select(const Playlist* playlist) const;
    // Where the library keeps its music (its "Music Folder"); empty when it does not say.
    QString musicFolder() const { return m_musicFolder; }

private:
    void read(QIODevice& device, const QString& libraryFolder);

    Scope m_scope = Scope::Tracks;
    // By track ID: the index into m_tracks, or (negated, less one) into m_unusable.
    std::unordered_map<qint64, qint64> m_byTrackID;
    std::vector<Unusable> m_unusable;
    std::vector<Playlist> m_playlists;
    QString m_musicFolder;

    bool m_loaded = false;
    QString m_errorString;
    QString m_filePath;
    TrackList m_tracks;
};
