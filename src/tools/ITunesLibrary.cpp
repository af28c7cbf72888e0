#include "tools/ITunesLibrary.h"

#include "platform/Log.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <sys/stat.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// What an entry of the "Tracks" dictionary says, as far as a track needs it. Values of another type than
// the field's stay unset, as if the key were missing.
struct Entry {
    std::optional<QString> location;
    QString name, album, artist, genre, persistentID;
    std::optional<qint64> trackID, totalTime, year, trackNumber, rating;
    QDateTime dateAdded;
};

template <class T>
T integerField(const std::optional<qint64>& value, qint64 divisor = 1) {
    if (!value)
        return 0;
    const qint64 scaled = *value / divisor;
    if (scaled < static_cast<qint64>(std::numeric_limits<T>::min()) ||
        scaled > static_cast<qint64>(std::numeric_limits<T>::max()))
        return 0;
    return static_cast<T>(scaled);
}

// The keys read; every other key's value is skipped.
enum class Key {
    Other,
    LibraryPersistentID,
    Tracks,
    Location,
    Name,
    Album,
    Artist,
    Genre,
    PersistentID,
    TrackID,
    TotalTime,
    Year,
    TrackNumber,
    Rating,
    DateAdded,
    MusicFolder,
    Playlists,
    PlaylistPersistentID,
    PlaylistItems,
    Master
};

Key keyFor(QStringView text) {
    static const std::pair<QStringView, Key> keys[] = {
        {u"Library Persistent ID", Key::LibraryPersistentID},
        {u"Tracks", Key::Tracks},
        {u"Location", Key::Location},
        {u"Name", Key::Name},
        {u"Album", Key::Album},
        {u"Artist", Key::Artist},
        {u"Genre", Key::Genre},
        {u"Persistent ID", Key::PersistentID},
        {u"Track ID", Key::TrackID},
        {u"Total Time", Key::TotalTime},
        {u"Year", Key::Year},
        {u"Track Number", Key::TrackNumber},
        {u"Rating", Key::Rating},
        {u"Date Added", Key::DateAdded},
        {u"Music Folder", Key::MusicFolder},
        {u"Playlists", Key::Playlists},
        {u"Playlist Persistent ID", Key::PlaylistPersistentID},
        {u"Playlist Items", Key::PlaylistItems},
        {u"Master", Key::Master},
    };
    for (const auto& [name, key] : keys)
        if (name == text)
            return key;
    return Key::Other;
}

// The stream reader keeps the open elements on the heap and skips a subtree in a loop, so a file nested
// however deep costs no stack; everything that is not needed is skipped unread.
class PlistStream {
public:
    explicit PlistStream(QIODevice& device) : m_xml(&device) {}

    QXmlStreamReader& xml() { return m_xml; }

    // The next <key> of the dictionary; false at its end.
    bool nextKey(Key& key) {
        while (m_xml.readNextStartElement()) {
            if (m_xml.name() == u"key") {
                key = readKey();
                return !m_xml.hasError();
            }
            m_xml.skipCurrentElement();
        }
        return false;
    }
    // Moves onto the value that follows a key; false at the end of the dictionary.
    bool nextValue() { return m_xml.readNextStartElement(); }
    bool valueIs(QStringView type) const { return m_xml.name() == type; }
    void skip() { m_xml.skipCurrentElement(); }

    std::optional<QString> text() {
        if (!valueIs(u"string"))
            return skipped<QString>();
        return m_xml.readElementText();
    }
    std::optional<qint64> integer() {
        if (!valueIs(u"integer"))
            return skipped<qint64>();
        bool ok = false;
        const qint64 value = m_xml.readElementText().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(value) : std::nullopt;
    }
    QDateTime date() {
        if (!valueIs(u"date")) {
            skip();
            return {};
        }
        QDateTime value = QDateTime::fromString(m_xml.readElementText().trimmed(), Qt::ISODate);
        return value.isValid() ? value.toUTC() : QDateTime();
    }

private:
    template <class T>
    std::optional<T> skipped() {
        skip();
        return std::nullopt;
    }

    // Put together in one buffer that every key reuses: a key is read for every value of the file.
    Key readKey() {
        m_key.resize(0);
        for (auto token = m_xml.readNext(); token != QXmlStreamReader::EndElement; token = m_xml.readNext()) {
            if (m_xml.hasError())
                return Key::Other;
            if (token == QXmlStreamReader::Characters || token == QXmlStreamReader::EntityReference) {
                m_key.append(m_xml.text());
            } else if (token == QXmlStreamReader::StartElement) {
                m_xml.raiseError(QCoreApplication::translate("ITunesLibrary", "a key holds an element"));
                return Key::Other;
            }
        }
        return keyFor(m_key);
    }

    QXmlStreamReader m_xml;
    QString m_key;
};

void readEntry(PlistStream& stream, Entry& entry) {
    Key key = Key::Other;
    while (stream.nextKey(key) && stream.nextValue()) {
        switch (key) {
        case Key::Location:
            entry.location = stream.text();
            break;
        case Key::Name:
            entry.name = stream.text().value_or(QString());
            break;
        case Key::Album:
            entry.album = stream.text().value_or(QString());
            break;
        case Key::Artist:
            entry.artist = stream.text().value_or(QString());
            break;
        case Key::Genre:
            entry.genre = stream.text().value_or(QString());
            break;
        case Key::PersistentID:
            entry.persistentID = stream.text().value_or(QString());
            break;
        case Key::TrackID:
            entry.trackID = stream.integer();
            break;
        case Key::TotalTime:
            entry.totalTime = stream.integer();
            break;
        case Key::Year:
            entry.year = stream.integer();
            break;
        case Key::TrackNumber:
            entry.trackNumber = stream.integer();
            break;
        case Key::Rating:
            entry.rating = stream.integer();
            break;
        case Key::DateAdded:
            entry.dateAdded = stream.date();
            break;
        default:
            stream.skip();
        }
    }
}

void readPlaylistItems(PlistStream& stream, std::vector<qint64>& trackIDs) {
    while (stream.nextValue()) {
        if (!stream.valueIs(u"dict")) {
            stream.skip();
            continue;
        }
        Key key = Key::Other;
        while (stream.nextKey(key) && stream.nextValue()) {
            if (key != Key::TrackID) {
                stream.skip();
                continue;
            }
            if (const std::optional<qint64> id = stream.integer())
                trackIDs.push_back(*id);
        }
    }
}

// False for the library's own list of every track.
bool readPlaylist(PlistStream& stream, ITunesLibrary::Playlist& playlist, bool items) {
    bool master = false;
    Key key = Key::Other;
    while (stream.nextKey(key) && stream.nextValue()) {
        switch (key) {
        case Key::Name:
            playlist.name = stream.text().value_or(QString());
            break;
        case Key::PlaylistPersistentID:
            playlist.persistentID = stream.text().value_or(QString());
            break;
        case Key::Master:
            master = stream.valueIs(u"true");
            stream.skip();
            break;
        case Key::PlaylistItems:
            if (items && stream.valueIs(u"array"))
                readPlaylistItems(stream, playlist.trackIDs);
            else
                stream.skip();
            break;
        default:
            stream.skip();
        }
    }
    return !master && !playlist.persistentID.isEmpty();
}

bool isAudioType(qint32 type) {
    return type >= MyItem::FileTypeWAV && type <= MyItem::FileTypeMP4;
}

// The bytes of a file URL's path, its escapes undone; empty for any other location. Read by hand: a library
// holds one location for every track, and a URL parser per track costs more than the rest of the entry.
QByteArray locationBytes(const QString& location) {
    constexpr QLatin1StringView scheme("file://");
    if (!location.startsWith(scheme, Qt::CaseInsensitive))
        return QByteArray();
    // The host ("localhost" in the library's own URLs) is not part of the local path.
    const qsizetype slash = location.indexOf(u'/', scheme.size());
    if (slash < 0)
        return QByteArray();
    qsizetype stop = location.size();
    for (const QChar c : {u'?', u'#'})
        if (const qsizetype at = location.indexOf(c, slash); at >= 0)
            stop = std::min(stop, at);
    return QByteArray::fromPercentEncoding(QStringView(location).mid(slash, stop - slash).toUtf8());
}

// The file system may hold a name in the very bytes the location escapes where they are no UTF-8, and the
// program's paths are text, which cannot carry such a name.
bool onlyRawNameExists(const QString& location) {
    const QByteArray bytes = locationBytes(location);
    struct stat info {};
    return !bytes.isEmpty() && QFile::encodeName(QFile::decodeName(bytes)) != bytes &&
           ::stat(bytes.constData(), &info) == 0;
}

// The track the entry describes; null, with why in unusable when it is given, when its file cannot be one.
std::shared_ptr<Track> trackFromEntry(const Entry& entry, ITunesLibrary::Unusable* unusable) {
    auto refuse = [unusable, &entry](const QString& path, const char* reason) -> std::shared_ptr<Track> {
        if (unusable)
            *unusable = {entry.name, path, QCoreApplication::translate("ITunesLibrary", reason)};
        return nullptr;
    };
    if (!entry.location) {
        Log::write(u"location nil when reading in iTunes library! Ignoring entry"_s);
        return refuse(QString(), QT_TRANSLATE_NOOP("ITunesLibrary", "The library's entry names no file"));
    }
    const QString& location = *entry.location;
    const QString id = entry.trackID ? QString::number(*entry.trackID) : u""_s;
    const QString path = ITunesLibrary::pathFromLocation(location);
    const QFileInfo file(path);
    if (path.isEmpty() || !file.exists()) {
        if (onlyRawNameExists(location)) {
            Log::write(
                u"iTunes track with path '%1' and ID '%2' has a file name that is not UTF-8; ignoring entry"_s
                    .arg(location, id));
            return refuse(location, QT_TRANSLATE_NOOP("ITunesLibrary", "The file's name is not UTF-8"));
        }
        Log::write(u"iTunes track with path '%1' and ID '%2' no longer exists"_s.arg(
            path.isEmpty() ? location : path, id));
        return path.isEmpty()
                   ? refuse(location, QT_TRANSLATE_NOOP("ITunesLibrary",
                                                        "The library's entry is no file on this computer"))
                   : refuse(path, QT_TRANSLATE_NOOP("ITunesLibrary", "The file is missing on disk"));
    }
    // Only a regular file (a link to one counts as one) of a kind of audio: never a folder, a device or a
    // pipe, and never any other file a location may point at.
    if (!file.isFile() || !isAudioType(MyItem::fileTypeForPath(path))) {
        Log::write(
            u"iTunes track with path '%1' and ID '%2' is no audio file; ignoring entry"_s.arg(path, id));
        return refuse(path, QT_TRANSLATE_NOOP("ITunesLibrary", "The library's entry is no audio file"));
    }

    auto track = std::make_shared<Track>();
    track->setFullPath(path);
    track->fileTypeFromExtension();
    track->setTitle(entry.name);
    track->setAlbum(entry.album);
    track->setArtist(entry.artist);
    track->setGenre(entry.genre);
    track->setLength(integerField<quint32>(entry.totalTime, 1000));
    track->setYear(integerField<quint32>(entry.year));
    track->setTrackNumber(integerField<quint32>(entry.trackNumber));
    track->setFilesize(static_cast<quint64>(file.size()));
    track->setDateAdded(entry.dateAdded);
    track->setRating(integerField<qint32>(entry.rating));
    return track;
}

} // namespace

QString ITunesLibrary::libraryFilePath(const QString& libraryFolder) {
    return u"%1/iTunes Music Library.xml"_s.arg(libraryFolder);
}

ITunesLibrary ITunesLibrary::load(const QString& libraryFolder, Scope scope) {
    // A relative folder is taken from the working folder once, so the artwork paths built on it stay whole.
    const QString folder = QDir::cleanPath(QDir(libraryFolder).absolutePath());
    ITunesLibrary library;
    library.m_scope = scope;
    library.m_filePath = libraryFilePath(folder);
    const QFileInfo info(library.m_filePath);
    if (!info.exists()) {
        library.m_errorString = QCoreApplication::translate("ITunesLibrary", "the file '%1' does not exist")
                                    .arg(library.m_filePath);
        return library;
    }
    // Opening a pipe or a device could wait for ever or never end.
    if (!info.isFile()) {
        library.m_errorString = QCoreApplication::translate("ITunesLibrary", "'%1' is not a regular file")
                                    .arg(library.m_filePath);
        return library;
    }
    QFile file(library.m_filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        library.m_errorString =
            QCoreApplication::translate("ITunesLibrary", "the file '%1' cannot be read: %2")
                .arg(library.m_filePath, file.errorString());
        return library;
    }
    library.read(file, folder);
#ifdef __GLIBC__
    // The reader's buffers and the entries' texts leave the heap's top in pieces that glibc keeps unless
    // asked; a large library would hold on to them for the rest of the run.
    malloc_trim(0);
#endif
    return library;
}

ITunesLibrary ITunesLibrary::loadFromData(const QByteArray& data, const QString& libraryFolder, Scope scope) {
    ITunesLibrary library;
    library.m_scope = scope;
    library.m_filePath = libraryFilePath(libraryFolder);
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    library.read(buffer, libraryFolder);
    return library;
}

void ITunesLibrary::read(QIODevice& device, const QString& libraryFolder) {
    const QByteArray start = device.peek(8);
    if (start.isEmpty()) {
        const auto* file = qobject_cast<QFileDevice*>(&device);
        m_errorString = file && file->error() != QFileDevice::NoError
                            ? QCoreApplication::translate("ITunesLibrary", "the file cannot be read: %1")
                                  .arg(file->errorString())
                            : QCoreApplication::translate("ITunesLibrary", "the file is empty");
        return;
    }
    if (start.startsWith("bplist")) {
        m_errorString = QCoreApplication::translate(
            "ITunesLibrary", "the file is a binary property list; only the XML layout is read");
        return;
    }

    PlistStream stream(device);
    QXmlStreamReader& xml = stream.xml();
    bool rootIsDictionary = false;
    QString libraryID;
    std::vector<std::pair<std::shared_ptr<Track>, QString>> withPersistentID;
    if (xml.readNextStartElement()) {
        // The root dictionary, inside the <plist> element or without one.
        if (xml.name() == u"plist" && !xml.readNextStartElement())
            xml.raiseError(QCoreApplication::translate("ITunesLibrary", "the property list is empty"));
        rootIsDictionary = !xml.hasError() && xml.name() == u"dict";
    }
    Key key = Key::Other;
    while (rootIsDictionary && stream.nextKey(key) && stream.nextValue()) {
        if (key == Key::LibraryPersistentID) {
            libraryID = stream.text().value_or(QString());
        } else if (key == Key::MusicFolder) {
            m_musicFolder = pathFromLocation(stream.text().value_or(QString()));
        } else if (key == Key::Playlists && stream.valueIs(u"array")) {
            while (stream.nextValue()) {
                Playlist playlist;
                if (!stream.valueIs(u"dict"))
                    stream.skip();
                else if (readPlaylist(stream, playlist, m_scope == Scope::Everything))
                    m_playlists.push_back(std::move(playlist));
                if (xml.hasError())
                    break;
            }
        } else if (key == Key::Tracks && stream.valueIs(u"dict")) {
            Key trackKey = Key::Other;
            while (stream.nextKey(trackKey) && stream.nextValue()) {
                Entry entry;
                if (stream.valueIs(u"dict"))
                    readEntry(stream, entry);
                else
                    stream.skip();
                if (xml.hasError())
                    break;
                Unusable unusable;
                if (auto track = trackFromEntry(entry, m_scope == Scope::Everything ? &unusable : nullptr)) {
                    if (!entry.persistentID.isEmpty())
                        withPersistentID.emplace_back(track, entry.persistentID);
                    if (entry.trackID && m_scope == Scope::Everything)
                        m_byTrackID.emplace(*entry.trackID, qint64(m_tracks.size()));
                    m_tracks.push_back(std::move(track));
                } else if (m_scope == Scope::Everything) {
                    if (entry.trackID)
                        m_byTrackID.emplace(*entry.trackID, -qint64(m_unusable.size()) - 1);
                    m_unusable.push_back(std::move(unusable));
                }
            }
        } else {
            stream.skip();
        }
    }
    // The rest of the file must be well-formed too: a cut-off file is no library.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
        m_errorString = QCoreApplication::translate("ITunesLibrary", "line %1, column %2: %3")
                            .arg(xml.lineNumber())
                            .arg(xml.columnNumber())
                            .arg(xml.errorString());
    } else if (xml.hasError()) {
        m_errorString =
            QCoreApplication::translate("ITunesLibrary", "the file ends before the property list does");
    } else if (!rootIsDictionary) {
        m_errorString =
            QCoreApplication::translate("ITunesLibrary", "the file holds no property-list dictionary");
    }
    if (!m_errorString.isEmpty()) {
        m_tracks.clear();
        m_unusable.clear();
        m_playlists.clear();
        m_byTrackID.clear();
        return;
    }
    m_loaded = true;

    const std::map<QString, QString> artwork =
        libraryID.isEmpty() ? std::map<QString, QString>() : artworkIndex(libraryFolder, libraryID);
    std::map<QString, QString> albumArt;
    for (const auto& [track, persistentID] : withPersistentID) {
        const auto art = artwork.find(persistentID);
        if (art != artwork.end()) {
            track->setItcFilePath(art->second);
            albumArt[track->album()] = art->second;
        }
    }
    // A track without art of its own shows the art of another track of its album, the empty album included.
    for (const auto& track : m_tracks) {
        if (!track->itcFilePath().isEmpty())
            continue;
        const auto art = albumArt.find(track->album());
        if (art != albumArt.end())
            track->setItcFilePath(art->second);
    }
}

const ITunesLibrary::Playlist* ITunesLibrary::playlist(const QString& persistentID) const {
    const auto found = std::find_if(m_playlists.begin(), m_playlists.end(), [&](const Playlist& playlist) {
        return playlist.persistentID == persistentID;
    });
    return found == m_playlists.end() ? nullptr : &*found;
}

ITunesLibrary::Selection ITunesLibrary::select(const Playlist* playlist) const {
    Selection selection;
    if (!playlist) {
        selection.tracks = m_tracks;
        selection.unusable = m_unusable;
        return selection;
    }
    std::vector<bool> taken(m_tracks.size()), takenUnusable(m_unusable.size());
    for (const qint64 id : playlist->trackIDs) {
        const auto found = m_byTrackID.find(id);
        if (found == m_byTrackID.end())
            continue;
        if (const qint64 at = found->second; at >= 0) {
            if (!taken[std::size_t(at)])
                selection.tracks.push_back(m_tracks[std::size_t(at)]);
            taken[std::size_t(at)] = true;
        } else {
            const std::size_t index = std::size_t(-at - 1);
            if (!takenUnusable[index])
                selection.unusable.push_back(m_unusable[index]);
            takenUnusable[index] = true;
        }
    }
    return selection;
}

std::map<QString, QString> ITunesLibrary::artworkIndex(const QString& libraryFolder,
                                                       const QString& libraryPersistentID) {
    std::map<QString, QString> index;
    // Later folders win: a key found in both Local and Cache ends up with the Cache path.
    for (const char* kind : {"Local", "Downloaded", "Cache"}) {
        const QString folder =
            u"%1/Album Artwork/%2/%3"_s.arg(libraryFolder, QLatin1StringView(kind), libraryPersistentID);
        const QDir base(folder);
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo file = it.nextFileInfo();
            if (file.suffix() != u"itc"_s)
                continue;
            const QString relative = base.relativeFilePath(file.filePath());
            // In a library with ID AAAA, the file AAAA-BBBB.itc is indexed under BBBB, which
            // trackFromEntry looks up as the track's persistent ID. Pieces after the second are
            // ignored.
            const QStringList pieces = file.completeBaseName().split(u'-');
            // A name without a track key after the library's ID cannot be indexed either.
            if (pieces.size() >= 2 && pieces[0] == libraryPersistentID && !pieces[1].isEmpty())
                index[pieces[1]] = u"%1/%2"_s.arg(folder, relative);
            else
                Log::write(u"Invalid filename for iTunes albumart: %1"_s.arg(relative));
        }
    }
    return index;
}

QString ITunesLibrary::pathFromLocation(const QString& location) {
    const QByteArray bytes = locationBytes(location);
    auto utf8 = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString path = utf8(bytes);
    if (utf8.hasError())
        path = QString::fromLatin1(bytes);
    if (!path.startsWith(u'/'))
        return QString();
    // "a/../b" is b: the folders a location names are no reason to keep it.
    return QDir::cleanPath(path);
}
