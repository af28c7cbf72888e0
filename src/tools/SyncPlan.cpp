#include "tools/SyncPlan.h"

#include "tags/ID3Tagger.h"
#include "tools/ITunesLibrary.h"
#include "tools/SongMatcher.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace {

namespace fs = std::filesystem;

struct Found {
    QString path;
    // Null when the file can be read as a song; otherwise why not.
    QString reason;
    // The iTunes library's record of the song, whose tags are the ones sent.
    std::shared_ptr<Track> record;
};

// Every entry below folder that is no folder, hidden ones and what is below them left out.
std::vector<Found> walk(const QString& folder, const std::atomic<bool>& stop, SyncPlan::Progress* progress) {
    std::vector<Found> found;
    std::error_code error;
    fs::recursive_directory_iterator it(fs::path(QFile::encodeName(folder).toStdString()),
                                        fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end && !stop.load();
         it.increment(error)) {
        const fs::path& path = it->path();
        if (path.filename().native().starts_with('.')) {
            it.disable_recursion_pending();
            continue;
        }
        // The listing says what each entry is; only a link costs a look at what it points to.
        std::error_code statusError;
        bool directory = false, regular = false;
        if (it->is_symlink(statusError)) {
            const fs::file_status status = it->status(statusError);
            directory = fs::is_directory(status);
            regular = fs::is_regular_file(status);
        } else if (!statusError) {
            directory = it->is_directory(statusError);
            regular = !directory && !statusError && it->is_regular_file(statusError);
        }
        if (directory)
            continue;
        Found entry{QFile::decodeName(QByteArray::fromStdString(path.native())), {}, {}};
        if (statusError)
            entry.reason = QCoreApplication::translate("SyncPlan", "The file cannot be read");
        else if (!regular)
            entry.reason = QCoreApplication::translate("SyncPlan", "It is no ordinary file");
        found.push_back(std::move(entry));
        if (progress)
            progress->found.fetch_add(1);
    }
    return found;
}

// The entries of the iTunes library, or of one of its playlists, each file once.
std::vector<Found> iTunesEntries(const SyncPlan::Source& source, QString& folder, QString& error,
                                 SyncPlan::Progress* progress) {
    std::vector<Found> found;
    const ITunesLibrary library = ITunesLibrary::load(source.folder, ITunesLibrary::Scope::Everything);
    if (!library.loaded()) {
        error = QCoreApplication::translate("SyncPlan", "The iTunes library could not be read: %1")
                    .arg(library.errorString());
        return found;
    }
    const ITunesLibrary::Playlist* playlist = nullptr;
    if (source.kind == SyncPlan::Source::Kind::ITunesPlaylist &&
        !(playlist = library.playlist(source.playlistID))) {
        error = QCoreApplication::translate("SyncPlan", "The iTunes library holds the playlist '%1' no more")
                    .arg(source.playlistName);
        return found;
    }
    folder = library.musicFolder().isEmpty() ? source.folder : library.musicFolder();
    ITunesLibrary::Selection selection = library.select(playlist);
    std::unordered_set<QString> paths;
    for (std::shared_ptr<Track>& track : selection.tracks)
        if (paths.insert(track->fullPath()).second)
            found.push_back({track->fullPath(), {}, std::move(track)});
    for (ITunesLibrary::Unusable& entry : selection.unusable)
        found.push_back(
            {entry.path.isEmpty() ? entry.name : std::move(entry.path), std::move(entry.reason), {}});
    if (progress)
        progress->found.store(int(found.size()));
    return found;
}

} // namespace

QString SyncPlan::matchKey(const Track& track) {
    // The unit separator never occurs in a tag, so no two fields run into each other.
    return track.title().trimmed().toCaseFolded() + u'\x1f' + track.artist().trimmed().toCaseFolded() +
           u'\x1f' + track.album().trimmed().toCaseFolded() + u'\x1f' + QString::number(track.trackNumber());
}

SyncPlan SyncPlan::make(const Source& source, const TrackList& onPlayer, const Routes& routes,
                        const std::atomic<bool>& stop, Progress* progress) {
    SyncPlan plan;
    plan.m_source = source;
    plan.m_folder = source.folder;
    std::vector<Found> found = source.isITunes()
                                   ? iTunesEntries(source, plan.m_folder, plan.m_error, progress)
                                   : walk(source.folder, stop, progress);
    if (!plan.m_error.isNull())
        return plan;
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.path < b.path; });

    // The player's tracks by the fields that must be equal, so each song looks at a handful of tracks only.
    QHash<QString, std::vector<std::shared_ptr<Track>>> byKey;
    byKey.reserve(qsizetype(onPlayer.size()));
    for (const std::shared_ptr<Track>& held : onPlayer)
        if (held)
            byKey[matchKey(*held)].push_back(held);
    const auto& lookup = byKey;
    // Reading the tags is what takes the time, mostly waiting for the disk: spread over a few threads, each
    // taking the next file.
    std::vector<Song> songs(found.size());
    std::atomic<std::size_t> next{0};
    auto read = [&] {
        for (std::size_t index; !stop.load() && (index = next.fetch_add(1)) < found.size();) {
            Song& song = songs[index];
            song.path = found[index].path;
            song.reason = found[index].reason;
            const qint32 type = MyItem::fileTypeForPath(song.path);
            song.converted = routes.converted.contains(type);
            if (song.reason.isNull() && !song.converted && !routes.asIs.contains(type))
                song.reason =
                    QCoreApplication::translate("SyncPlan", "The player takes no file of this type");
            if (const std::shared_ptr<Track>& record = found[index].record) {
                // What the library says of the song is what is sent, so it is what is compared; the file is
                // looked at only when it is to be sent.
                song.track = record;
                song.bytes = song.converted ? quint64(record->length()) * routes.convertedBytesPerSecond
                                            : record->filesize();
                if (song.reason.isNull() && !record->title().trimmed().isEmpty())
                    if (const auto candidates = lookup.constFind(matchKey(*record));
                        candidates != lookup.constEnd())
                        song.held = SongMatcher::findOnPlayer(*record, *candidates, song.converted);
                if (song.reason.isNull() && !song.held) {
                    if (!QFileInfo(song.path).isReadable())
                        song.reason = QCoreApplication::translate("SyncPlan", "The file cannot be read");
                    else if (type == MyItem::FileTypeMP3 && !ID3Tagger::hasMP3Audio(song.path))
                        song.reason = QCoreApplication::translate("SyncPlan", "The file holds no MP3 audio");
                }
                if (progress)
                    progress->read.fetch_add(1);
                continue;
            }
            // A file sent as it is, whose tags and size a player's track has, is that track: its length and
            // art need not be read.
            if (song.reason.isNull() && !song.converted)
                if (std::shared_ptr<Track> tags = ID3Tagger(song.path).readTags();
                    tags && !tags->title().trimmed().isEmpty())
                    if (const auto candidates = lookup.constFind(matchKey(*tags));
                        candidates != lookup.constEnd())
                        for (const std::shared_ptr<Track>& held : *candidates)
                            if (held->filesize() == tags->filesize() &&
                                SongMatcher::sameSong(*tags, *held, false)) {
                                song.track = std::move(tags);
                                song.held = held;
                                song.bytes = song.track->filesize();
                                break;
                            }
            if (song.reason.isNull() && !song.held) {
                song.track = ID3Tagger(song.path).readTrack();
                if (!song.track)
                    song.reason = QCoreApplication::translate("SyncPlan", "The file cannot be read");
                // A length was read from MPEG frames; only a file without one is looked at again.
                else if (type == MyItem::FileTypeMP3 && song.track->length() == 0 &&
                         !ID3Tagger::hasMP3Audio(song.path))
                    song.reason = QCoreApplication::translate("SyncPlan", "The file holds no MP3 audio");
            }
            if (song.track)
                song.bytes = song.converted ? quint64(song.track->length()) * routes.convertedBytesPerSecond
                                            : song.track->filesize();
            if (progress)
                progress->read.fetch_add(1);
        }
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::jthread> readers;
    for (unsigned i = 1; i < threads && found.size() > 64; ++i)
        readers.emplace_back(read);
    read();
    readers.clear();
    if (stop.load()) {
        plan.m_cancelled = true;
        return plan;
    }

    std::unordered_set<const Track*> matched;
    for (Song& song : songs) {
        if (!song.reason.isNull()) {
            plan.m_cannotSend.push_back(std::move(song));
            continue;
        }
        if (song.held) {
            matched.insert(song.held.get());
            plan.m_alreadyThere.push_back(std::move(song));
            continue;
        }
        const auto candidates = song.track->title().trimmed().isEmpty()
                                    ? byKey.constEnd()
                                    : byKey.constFind(matchKey(*song.track));
        if (candidates != byKey.constEnd())
            if (std::shared_ptr<Track> held =
                    SongMatcher::findOnPlayer(*song.track, *candidates, song.converted)) {
                matched.insert(held.get());
                song.held = std::move(held);
                plan.m_alreadyThere.push_back(std::move(song));
                continue;
            }
        plan.m_bytesNeeded += song.bytes;
        plan.m_toAdd.push_back(std::move(song));
    }
    for (const std::shared_ptr<Track>& held : onPlayer)
        if (held && !matched.contains(held.get()))
            plan.m_notInFolder.push_back(held);
    return plan;
}

quint64 SyncPlan::bytesOfNotInFolder() const {
    quint64 bytes = 0;
    for (const std::shared_ptr<Track>& track : m_notInFolder)
        bytes += track->filesize();
    return bytes;
}
