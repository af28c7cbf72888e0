/*
 * Collects tracks and playlists in memory and writes them out as one property list on request. A
 * track's ID is its place in the list of entries, counted from 1; add returns it, addPlaylist
 * takes such IDs, and write derives the same numbers again. Adding therefore has to come before
 * write, which changes nothing in the object and can be called again after more additions.
 */
#pragma once

#include <QFile>
#include <QString>
#include <QUrl>

#include <vector>

// A small iTunes library file written as the program finds one: its tracks (by track ID), its music folder
// and its playlists, one of them the library's own list of everything.
class ITunesLibraryXml {
public:
    // A null location leaves the Location key out altogether, which gives a track without a file.
    // An empty but non-null one still writes the key.
    struct Entry {
        // A file path, or (with url) the location as it stands.
        QString location;
        QString title, artist = QStringLiteral("Artist"), album = QStringLiteral("Album");
        unsigned number = 0;
        unsigned milliseconds = 0;
        bool url = false;
    };

    // The track's ID.
    int add(const Entry& entry) {
        m_entries.push_back(entry);
        // The size after the push is the new ID: the first track gets 1, the second 2. This agrees
        // with write as long as entries are only appended.
        return int(m_entries.size());
    }
    // The IDs are not checked against the tracks, so a playlist can also name a track that does
    // not exist. Order and duplicates are kept.
    void addPlaylist(const QString& name, const QString& persistentID, const std::vector<int>& ids) {
        m_playlists.push_back({name, persistentID, ids});
    }
    void setMusicFolder(const QString& folder) { m_musicFolder = folder; }

    // The folder must already exist, since opening a file creates no directories; false is
    // returned if the file cannot be opened. An existing library file there is replaced.
    bool write(const QString& libraryFolder) const {
        QString xml =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                           "<key>Library Persistent ID</key><string>0011223344556677</string>\n");
        if (!m_musicFolder.isEmpty())
            xml +=
                QStringLiteral("<key>Music Folder</key><string>%1</string>\n").arg(url(m_musicFolder + u'/'));
        xml += QStringLiteral("<key>Tracks</key>\n<dict>\n");
        std::vector<int> all;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            const Entry& entry = m_entries[i];
            const int id = int(i) + 1;
            all.push_back(id);
            // One arg call fills both places of %1, so the dictionary key and the Track ID cannot
            // differ.
            xml += QStringLiteral("<key>%1</key><dict><key>Track ID</key><integer>%1</integer>").arg(id);
            xml += QStringLiteral("<key>Name</key><string>%1</string>").arg(entry.title.toHtmlEscaped());
            xml += QStringLiteral("<key>Artist</key><string>%1</string>").arg(entry.artist.toHtmlEscaped());
            xml += QStringLiteral("<key>Album</key><string>%1</string>").arg(entry.album.toHtmlEscaped());
            xml += QStringLiteral("<key>Track Number</key><integer>%1</integer>").arg(entry.number);
            xml += QStringLiteral("<key>Total Time</key><integer>%1</integer>").arg(entry.milliseconds);
            // A ready-made location only needs XML escaping. A path goes through url(), whose
            // percent encoding already turns "&" and "<" into %26 and %3C.
            if (!entry.location.isNull())
                xml += QStringLiteral("<key>Location</key><string>%1</string>")
                           .arg(entry.url ? entry.location.toHtmlEscaped() : url(entry.location));
            xml += QStringLiteral("</dict>\n");
        }
        xml += QStringLiteral("</dict>\n<key>Playlists</key>\n<array>\n");
        // The list of everything comes first and is the only one marked as master; it is written
        // even when there are no tracks.
        xml += playlist(QStringLiteral("Library"), QStringLiteral("AAAA000000000000"), all, true);
        for (const Playlist& list : m_playlists)
            xml += playlist(list.name, list.persistentID, list.ids, false);
        xml += QStringLiteral("</array>\n</dict>\n</plist>\n");
        QFile file(libraryFolder + QStringLiteral("/iTunes Music Library.xml"));
        return file.open(QIODevice::WriteOnly) && file.write(xml.toUtf8()) > 0;
    }

private:
    struct Playlist {
        QString name, persistentID;
        std::vector<int> ids;
    };

    static QString url(const QString& path) {
        // Slashes are left alone so the path keeps its parts. The path should start with one, as
        // nothing separates it from the host name.
        return QStringLiteral("file://localhost") + QString::fromUtf8(QUrl::toPercentEncoding(path, "/"));
    }
    static QString playlist(const QString& name, const QString& persistentID, const std::vector<int>& ids,
                            bool master) {
        QString xml = QStringLiteral("<dict><key>Name</key><string>%1</string>").arg(name.toHtmlEscaped());
        if (master)
            xml += QStringLiteral("<key>Master</key><true/>");
        xml += QStringLiteral("<key>Playlist Persistent ID</key><string>%1</string>").arg(persistentID);
        xml += QStringLiteral("<key>Playlist Items</key><array>");
        for (const int id : ids)
            xml += QStringLiteral("<dict><key>Track ID</key><integer>%1</integer></dict>").arg(id);
        return xml + QStringLiteral("</array></dict>\n");
    }

    std::vector<Entry> m_entries;
    std::vector<Playlist> m_playlists;
    QString m_musicFolder;
};
