/*
 * Keeps a player's track list on disk between sessions, one binary file per player. Saving writes
 * a header (magic, version, player, time, count) and then one record per track; loading reads the
 * same fields in the same order and gives null unless the whole file fits. The two field sequences
 * have to change together, along with the version number, because the stream carries no field
 * names.
 */
#include "device/TrackListCache.h"

#include "platform/Log.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 magic = 0x50544c43; // "PTLC"
// 2: each track's modification date on the player, which tells a re-tag that kept the name and size.
// 3: when the list was kept, and each track's use count, which the plays since then are counted from.
constexpr quint16 version = 3;
// A count beyond any player's: a damaged count must not make the load reserve gigabytes.
constexpr quint32 mostTracks = 10'000'000;

void ignore(const QString& path, const QString& why) {
    Log::write(u"Ignoring the kept track list %1: %2"_s.arg(path, why));
}

} // namespace

TrackListCache::TrackListCache(QString folder) : m_folder(std::move(folder)) {}

QString TrackListCache::defaultFolder() {
    // The variable first: Qt's test mode would put the folder below the home folder whatever it says.
    const QString set = qEnvironmentVariable("XDG_CACHE_HOME");
    // An unset variable reads as an empty string, which is not absolute, so it takes the fallback
    // just as a relative path does.
    const QString base = QDir::isAbsolutePath(set)
                             ? set
                             : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return base + u"/pelrin"_s;
}

QString TrackListCache::pathFor(const QString& player) const {
    // Hashing gives a file name of fixed length that is free of separators, whatever the player
    // text contains.
    const QByteArray hash = QCryptographicHash::hash(player.toUtf8(), QCryptographicHash::Sha1).toHex();
    return m_folder + u"/tracks-"_s + QString::fromLatin1(hash) + u".cache"_s;
}

// Null covers a missing file as well as a refused one, but only a refusal is logged. `keptAt` is
// written only on success, so after null it still holds the caller's value.
std::shared_ptr<TrackList> TrackListCache::load(const QString& player, QDateTime* keptAt) const {
    if (player.isEmpty())
        return nullptr;
    const QString path = pathFor(player);
    QFile file(path);
    if (!file.exists())
        return nullptr;
    if (!file.open(QIODevice::ReadOnly)) {
        ignore(path, file.errorString());
        return nullptr;
    }
    QDataStream in(&file);
    // Both sides pin the same stream format, so a newer Qt still reads the strings the way they
    // were written.
    in.setVersion(QDataStream::Qt_6_0);
    quint32 fileMagic = 0;
    quint16 fileVersion = 0;
    in >> fileMagic >> fileVersion;
    // An older version is refused outright: its records lack fields, and reading them here would
    // shift every value after the gap.
    if (in.status() != QDataStream::Ok || fileMagic != magic || fileVersion != version) {
        ignore(path, u"not a track list of this program"_s);
        return nullptr;
    }
    QString keptFor;
    qint64 kept = 0;
    quint32 count = 0;
    in >> keptFor >> kept >> count;
    if (in.status() != QDataStream::Ok || count > mostTracks) {
        ignore(path, u"damaged"_s);
        return nullptr;
    }
    // The file name holds only a hash, so the player text stored inside settles whose list this
    // is.
    if (keptFor != player) {
        ignore(path, u"kept for another player"_s);
        return nullptr;
    }
    auto tracks = std::make_shared<TrackList>();
    tracks->reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        quint32 itemID = 0, length = 0, trackNumber = 0, year = 0, useCount = 0;
        qint32 fileType = 0, rating = 0;
        quint64 filesize = 0;
        qint64 modified = 0;
        QString title, artist, album, genre, filename;
        in >> itemID >> title >> artist >> album >> genre >> filename >> filesize >> fileType >> length >>
            trackNumber >> year >> rating >> useCount >> modified;
        // Checked after each record, so a file cut short ends the loop at the first missing field,
        // however large the count claims to be.
        if (in.status() != QDataStream::Ok) {
            ignore(path, u"damaged"_s);
            return nullptr;
        }
        auto track = std::make_shared<Track>();
        track->setItemID(itemID);
        track->setTitle(std::move(title));
        track->setArtist(std::move(artist));
        track->setAlbum(std::move(album));
        track->setGenre(std::move(genre));
        track->setFilename(std::move(filename));
        track->setFilesize(filesize);
        track->setFileType(fileType);
        track->setLength(length);
        track->setTrackNumber(trackNumber);
        track->setYear(year);
        track->setRating(rating);
        track->setUseCount(useCount);
        // Saving writes 0 for a track without a valid date, so 0 leaves the date unset here
        // instead of turning into 1970.
        if (modified > 0)
            track->setDateAdded(QDateTime::fromSecsSinceEpoch(modified, QTimeZone::utc()));
        tracks->push_back(std::move(track));
    }
    // Bytes left over mean the count and the records disagree, as with a count of 2 followed by
    // three records.
    if (!in.atEnd()) {
        ignore(path, u"damaged"_s);
        return nullptr;
    }
    if (keptAt)
        *keptAt = kept > 0 ? QDateTime::fromSecsSinceEpoch(kept, QTimeZone::utc()) : QDateTime();
    return tracks;
}

bool TrackListCache::save(const QString& player, const TrackList& tracks, const QDateTime& keptAt) const {
    if (player.isEmpty())
        return false;
    if (!QDir().mkpath(m_folder)) {
        Log::write(u"Could not make the folder %1 for the kept track lists"_s.arg(m_folder));
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failure on
    // the way leaves the previously kept list intact.
    QSaveFile file(pathFor(player));
    if (!file.open(QIODevice::WriteOnly)) {
        Log::write(u"Could not keep the track list in %1: %2"_s.arg(file.fileName(), file.errorString()));
        return false;
    }
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_6_0);
    const QDateTime when = keptAt.isValid() ? keptAt : QDateTime::currentDateTimeUtc();
    // The casts fix each field's width on disk to the type that load reads back.
    out << magic << version << player << qint64(when.toSecsSinceEpoch()) << quint32(tracks.size());
    for (const std::shared_ptr<Track>& track : tracks)
        out << quint32(track->itemID()) << track->title() << track->artist() << track->album()
            << track->genre() << track->filename() << quint64(track->filesize()) << qint32(track->fileType())
            << quint32(track->length()) << quint32(track->trackNumber()) << quint32(track->year())
            << qint32(track->rating()) << quint32(track->useCount())
            << qint64(track->dateAdded().isValid() ? track->dateAdded().toSecsSinceEpoch() : 0);
    if (out.status() != QDataStream::Ok || !file.commit()) {
        Log::write(u"Could not keep the track list in %1: %2"_s.arg(file.fileName(), file.errorString()));
        return false;
    }
    return true;
}

void TrackListCache::remove(const QString& player) const {
    // Saving refuses an empty player too, so there is no file to delete for one.
    if (!player.isEmpty())
        QFile::remove(pathFor(player));
}
