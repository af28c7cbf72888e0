/*
 * Reads an iTunes library property list into Track objects and links them to artwork files on
 * disk. load passes the file's bytes to loadFromData, which parses the XML, indexes the artwork
 * folders under the library's ID and turns each entry into a track through trackFromEntry. Entries
 * whose file is gone are logged and left out. The nodes the helpers work on belong to the parsed
 * tree, so they are valid only while its owner lives; texts are copied out into QStrings. A last
 * pass lends album artwork to tracks that have none.
 */
#include "tools/ITunesLibrary.h"

#include "platform/Log.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// plist_free on the root releases the whole tree, so only a root may be put into a PlistOwner,
// never a node found inside it.
struct PlistFree {
    void operator()(void* node) const {
        if (node)
            plist_free(static_cast<plist_t>(node));
    }
};
using PlistOwner = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(void* memory) const { std::free(memory); }
};

// Seconds between the Unix epoch and the property-list epoch, 2001-01-01 00:00:00 UTC.
constexpr qint64 kPlistEpochOffset = 978307200;

// Treats a missing key and a value of another type alike, so the getters called on the result meet
// the type they expect.
plist_t typedItem(plist_t dict, const char* key, plist_type type) {
    plist_t node = plist_dict_get_item(dict, key);
    return node && plist_get_node_type(node) == type ? node : nullptr;
}

QString textValue(plist_t dict, const char* key) {
    plist_t node = typedItem(dict, key, PLIST_STRING);
    if (!node)
        return QString();
    uint64_t length = 0;
    // Points into the node and must not be freed; fromUtf8 makes the copy.
    const char* text = plist_get_string_ptr(node, &length);
    if (!text || length > static_cast<uint64_t>(std::numeric_limits<qsizetype>::max()))
        return QString();
    return QString::fromUtf8(text, static_cast<qsizetype>(length));
}

// The library keeps a negative integer in the same 64 bits as its two's complement, so a value above the
// signed range reads as negative here; every field below refuses both.
std::optional<qint64> integerValue(plist_t dict, const char* key) {
    plist_t node = typedItem(dict, key, PLIST_UINT);
    if (!node)
        return std::nullopt;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return static_cast<qint64>(value);
}

// Divides first and then checks the range, so 215499 with divisor 1000 gives 215. A missing value,
// a negative one for an unsigned T and one too large for T all give 0. The limits of T have to be
// representable in qint64 for the comparisons to hold.
template <class T>
T integerField(plist_t dict, const char* key, qint64 divisor = 1) {
    const std::optional<qint64> value = integerValue(dict, key);
    if (!value)
        return 0;
    const qint64 scaled = *value / divisor;
    if (scaled < static_cast<qint64>(std::numeric_limits<T>::min()) ||
        scaled > static_cast<qint64>(std::numeric_limits<T>::max()))
        return 0;
    return static_cast<T>(scaled);
}

QDateTime dateValue(plist_t dict, const char* key) {
    plist_t node = typedItem(dict, key, PLIST_DATE);
    if (!node)
        return QDateTime();
    int32_t seconds = 0;
    int32_t microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    // The offset is 64 bits wide, so the sum and the product are too. Zero seconds gives
    // 978307200000, the start of 2001; what is left below a full millisecond is dropped.
    const qint64 msecs = (kPlistEpochOffset + seconds) * 1000 + microseconds / 1000;
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

QString trackIDText(plist_t dict) {
    const std::optional<qint64> id = integerValue(dict, "Track ID");
    return id ? QString::number(*id) : u""_s;
}

// Returns null for an entry to be skipped. Besides building the track it records found art in
// albumArt, which loadFromData uses once all entries are read.
std::shared_ptr<Track> trackFromEntry(plist_t entry, const std::map<QString, QString>& artwork,
                                      std::map<QString, QString>& albumArt) {
    if (plist_get_node_type(entry) != PLIST_DICT || !typedItem(entry, "Location", PLIST_STRING)) {
        Log::write(u"location nil when reading in iTunes library! Ignoring entry"_s);
        return nullptr;
    }
    const QString location = textValue(entry, "Location");
    const QString path = ITunesLibrary::pathFromLocation(location);
    const QFileInfo file(path);
    // An empty path means that the location was no usable file URL; the log line then shows the
    // location itself.
    if (path.isEmpty() || !file.exists() || file.isDir()) {
        Log::write(u"iTunes track with path '%1' and ID '%2' no longer exists"_s.arg(
            path.isEmpty() ? location : path, trackIDText(entry)));
        return nullptr;
    }

    auto track = std::make_shared<Track>();
    track->setFullPath(path);
    track->fileTypeFromExtension();
    track->setTitle(textValue(entry, "Name"));
    track->setAlbum(textValue(entry, "Album"));
    track->setArtist(textValue(entry, "Artist"));
    track->setGenre(textValue(entry, "Genre"));
    // Total Time is in milliseconds, the track's length in whole seconds.
    track->setLength(integerField<quint32>(entry, "Total Time", 1000));
    track->setYear(integerField<quint32>(entry, "Year"));
    track->setTrackNumber(integerField<quint32>(entry, "Track Number"));
    // The size comes from the file on disk, not from the library entry.
    track->setFilesize(static_cast<quint64>(file.size()));
    track->setDateAdded(dateValue(entry, "Date Added"));
    track->setRating(integerField<qint32>(entry, "Rating"));

    const QString persistentID = textValue(entry, "Persistent ID");
    if (!persistentID.isEmpty()) {
        const auto art = artwork.find(persistentID);
        if (art != artwork.end()) {
            track->setItcFilePath(art->second);
            // The last track with art decides for its album, and the key is the album title alone.
            albumArt[track->album()] = art->second;
        }
    }
    return track;
}

} // namespace

QString ITunesLibrary::libraryFilePath(const QString& libraryFolder) {
    return u"%1/iTunes Music Library.xml"_s.arg(libraryFolder);
}

ITunesLibrary ITunesLibrary::load(const QString& libraryFolder) {
    const QString path = libraryFilePath(libraryFolder);
    QFile file(path);
    // The reader takes at most 4 GB; no library file comes near that.
    if (!file.open(QIODevice::ReadOnly) || file.size() > std::numeric_limits<uint32_t>::max()) {
        ITunesLibrary failed;
        failed.m_filePath = path;
        return failed;
    }
    ITunesLibrary library = loadFromData(file.readAll(), libraryFolder);
    library.m_filePath = path;
    return library;
}

ITunesLibrary ITunesLibrary::loadFromData(const QByteArray& data, const QString& libraryFolder) {
    ITunesLibrary library;
    library.m_filePath = libraryFilePath(libraryFolder);
    // The parser takes a 32-bit length, so a larger size would be cut by the cast below.
    if (data.isEmpty() || static_cast<quint64>(data.size()) > std::numeric_limits<uint32_t>::max())
        return library;

    // Only the XML layout: libplist's binary reader lets a dictionary key be of any type, and its dictionary
    // look-ups then abort on an assertion.
    plist_t parsed = nullptr;
    plist_from_xml(data.constData(), static_cast<uint32_t>(data.size()), &parsed);
    // Takes ownership before the first check, so that each return below frees the tree.
    const PlistOwner root(parsed);
    if (!parsed || plist_get_node_type(parsed) != PLIST_DICT)
        return library;
    // Set as soon as the root proves to be a dictionary: a library without a Tracks dictionary
    // still counts as loaded.
    library.m_loaded = true;

    const QString libraryID = textValue(parsed, "Library Persistent ID");
    // The artwork folders are named after the library's ID, so without one there is nothing to
    // search.
    const std::map<QString, QString> artwork =
        libraryID.isEmpty() ? std::map<QString, QString>() : artworkIndex(libraryFolder, libraryID);

    plist_t tracks = typedItem(parsed, "Tracks", PLIST_DICT);
    if (!tracks)
        return library;
    // Collected over the whole library before use, so a track can also take art from one that
    // comes after it in the list.
    std::map<QString, QString> albumArt;
    plist_dict_iter rawIter = nullptr;
    plist_dict_new_iter(tracks, &rawIter);
    // libplist allocates the iterator with malloc and leaves freeing it to the caller.
    const std::unique_ptr<void, MallocFree> iter(rawIter);
    for (;;) {
        // The keys are not used.
        plist_t entry = nullptr;
        plist_dict_next_item(tracks, rawIter, nullptr, &entry);
        if (!entry)
            break;
        if (auto track = trackFromEntry(entry, artwork, albumArt))
            library.m_tracks.push_back(std::move(track));
    }

    // A track without art of its own shows the art of another track of its album, the empty album included.
    for (const auto& track : library.m_tracks) {
        if (!track->itcFilePath().isEmpty())
            continue;
        const auto art = albumArt.find(track->album());
        if (art != albumArt.end())
            track->setItcFilePath(art->second);
    }
    return library;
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
    // The text is still percent-encoded here and is decoded once, when the path is taken: %20
    // becomes a space.
    const QUrl url = QUrl::fromEncoded(location.toUtf8());
    if (!url.isValid() || url.scheme().compare(u"file"_s, Qt::CaseInsensitive) != 0)
        return QString();
    // The host ("localhost" in the library's own URLs) is not part of the local path.
    const QString path = url.path(QUrl::FullyDecoded);
    // Only an absolute path passes; trackFromEntry treats the empty string as a file that does not
    // exist.
    return path.startsWith(u'/') ? path : QString();
}
