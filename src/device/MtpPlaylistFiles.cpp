/*
 * Keeps a phone's M3U playlist files in step with its abstract playlists over MTP. The methods
 * share one map of the player's objects by ID, filled from walks, libmtp's listings and single
 * lookups, and paths are built from it by climbing parents. read() turns the lines of a file into
 * track IDs, pairs the file with an abstract playlist of the same name and remembers the lines
 * that found no track, which write() later puts back in place. write() sends a new file, reads it
 * back and only then removes the old one. The IDs hold for one connection, so start() empties the
 * map before a new player is read.
 */
#include "device/MtpPlaylistFiles.h"

#include "device/LibraryRecords.h"
#include "device/MtpBackend.h"
#include "model/Playlist.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// MTP's root folder, as a parent and as a destination.
constexpr quint32 rootFolder = 0xFFFFFFFFu;
// A playlist file larger than this is no playlist a phone app wrote.
constexpr quint64 largestFile = 16u * 1024 * 1024;

// Objects in the root may give either value as their parent, so parents are tested with this and
// not compared with one of the two alone.
bool isRoot(quint32 folder) {
    return folder == 0 || folder == rootFolder;
}

// Where the path index files an object: by storage, and by its names in any case, as the phone's shared
// storage finds them.
QString pathKey(quint32 storage, const QStringList& names) {
    // The storage comes first because two storages can hold the same path. Storage 0x10001 with
    // the names Music and A.mp3 gives "10001:music/a.mp3".
    return QString::number(storage, 16) + u':' + names.join(u'/').toCaseFolded();
}

// The characters that FAT (a phone's memory card) and Android's own storage refuse in a file name.
QString fileBaseName(const QString& name) {
    // "AC/DC: Live." becomes "AC_DC_ Live": the slash and the colon are replaced, then the final
    // dot is cut.
    QString base = name;
    for (QChar& c : base)
        if (c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c))
            c = u'_';
    // FAT drops dots and spaces at the end of a name, so the name read back would differ from the
    // one sent. A name made only of them ends up empty and gets the fallback below.
    while (base.endsWith(u'.') || base.endsWith(u' '))
        base.chop(1);
    return base.isEmpty() ? u"Playlist"_s : base;
}

// The read position of one send. The bytes are borrowed and must outlive the libmtp call.
struct Outgoing {
    const QByteArray* bytes;
    qsizetype offset = 0;
};

// libmtp calls this again and again for the next block. With 10 bytes and blocks of 4 it gives 4,
// 4 and 2, and after that 0, since the offset never passes the end.
uint16_t giveBytes(void*, void* priv, uint32_t wanted, unsigned char* data, uint32_t* given) {
    auto* out = static_cast<Outgoing*>(priv);
    const qsizetype left = out->bytes->size() - out->offset;
    const qsizetype count = std::min<qsizetype>(left, qsizetype(wanted));
    std::memcpy(data, out->bytes->constData() + out->offset, std::size_t(count));
    out->offset += count;
    *given = uint32_t(count);
    return LIBMTP_HANDLER_RETURN_OK;
}

// The target of one download; the array belongs to the caller.
struct Incoming {
    QByteArray* bytes;
    quint64 limit;
};

// A block that would pass the limit is refused whole, which makes the transfer fail. This bounds
// the memory used even when the size the player stated was too small or could not be read. The sum
// is made in 64 bits, so a large length cannot wrap around the test.
uint16_t takeBytes(void*, void* priv, uint32_t length, unsigned char* data, uint32_t* taken) {
    auto* in = static_cast<Incoming*>(priv);
    if (quint64(in->bytes->size()) + length > in->limit)
        return LIBMTP_HANDLER_RETURN_ERROR;
    in->bytes->append(reinterpret_cast<const char*>(data), qsizetype(length));
    *taken = length;
    return LIBMTP_HANDLER_RETURN_OK;
}

// Tracks that carry nothing but their ID. They have no title, which is why write() may have to
// take titles from what the file said before.
TrackList placeholders(const std::vector<quint32>& ids) {
    TrackList tracks;
    for (quint32 id : ids) {
        auto track = std::make_shared<Track>();
        track->setItemID(id);
        tracks.push_back(std::move(track));
    }
    return tracks;
}

// A null track counts as 0, so positions are kept; no resolved list contains 0, so such a list
// never equals one.
std::vector<quint32> idsOf(const TrackList& tracks) {
    std::vector<quint32> ids;
    for (const std::shared_ptr<Track>& track : tracks)
        ids.push_back(track ? track->itemID() : 0);
    return ids;
}

} // namespace

LIBMTP_mtpdevice_t* MtpPlaylistFiles::mtp() const {
    return m_backend.mtp();
}

// Clears first, because object IDs of an earlier connection may mean other objects now. Without
// `phone`, read() and noteObjects() do nothing.
void MtpPlaylistFiles::start(bool phone) {
    stop();
    m_enabled = phone;
}

// Notes not yet taken stay in m_notes; all that is known of the player's objects goes.
void MtpPlaylistFiles::stop() {
    m_enabled = false;
    m_listed = false;
    m_objects.clear();
    m_held.clear();
    m_files.clear();
    m_reported.clear();
}

QString MtpPlaylistFiles::errors() {
    return m_backend.pendingErrors();
}

// Overwrites what was known under the ID, so a later record of the same object wins.
void MtpPlaylistFiles::note(const LIBMTP_file_t& file) {
    Object& object = m_objects[file.item_id];
    object.parent = file.parent_id;
    object.storage = file.storage_id;
    object.name = device::fromLibraryText(file.filename);
    object.size = file.filesize;
    object.folder = file.filetype == LIBMTP_FILETYPE_FOLDER;
    object.track = LIBMTP_FILETYPE_IS_TRACK(file.filetype);
}

void MtpPlaylistFiles::noteObjects(const std::vector<device::MTPFile>& objects) {
    if (!m_enabled)
        return;
    for (const device::MTPFile& file : objects)
        if (file)
            note(*file);
}

void MtpPlaylistFiles::noteFolders() {
    // From libmtp's own records of the objects: no exchange with the player.
    const device::MTPFolder folders(LIBMTP_Get_Folder_List(mtp()));
    // Errors left by the listing would otherwise turn up in the next errors() and be blamed on
    // another call.
    LIBMTP_Clear_Errorstack(mtp());
    // A walk without recursion: the inner loop follows siblings, and the first child of each
    // folder waits on the stack. With no folders the stack holds one null, and nothing happens.
    std::vector<const LIBMTP_folder_t*> pending{folders.get()};
    while (!pending.empty()) {
        const LIBMTP_folder_t* folder = pending.back();
        pending.pop_back();
        for (; folder; folder = folder->sibling) {
            Object& object = m_objects[folder->folder_id];
            object.parent = folder->parent_id;
            object.storage = folder->storage_id;
            object.name = device::fromLibraryText(folder->name);
            object.folder = true;
            if (folder->child)
                pending.push_back(folder->child);
        }
    }
}

// The player is asked only for an ID not in the map, and the answer is kept. The pointer leads
// into m_objects and is good until that entry is erased. Null means that no record could be had.
const MtpPlaylistFiles::Object* MtpPlaylistFiles::object(quint32 id) {
    if (const auto known = m_objects.find(id); known != m_objects.end())
        return &known->second;
    LIBMTP_Clear_Errorstack(mtp());
    const device::MTPFile record(LIBMTP_Get_Filemetadata(mtp(), id));
    LIBMTP_Clear_Errorstack(mtp());
    if (!record)
        return nullptr;
    note(*record);
    return &m_objects[id];
}

// Climbs from the object to the root and puts each name in front. A.mp3 in Album in Music gives
// Music, Album, A.mp3; the root itself has no name in the list. An empty list means that the path
// is not known, as when a parent cannot be found.
QStringList MtpPlaylistFiles::pathOf(quint32 id) {
    QStringList names;
    // A chain longer than any real tree is a loop in what the player tells.
    for (int depth = 0; depth < 256; ++depth) {
        const Object* at = object(id);
        if (!at)
            return {};
        names.prepend(at->name);
        if (isRoot(at->parent))
            return names;
        id = at->parent;
    }
    return {};
}

quint32 MtpPlaylistFiles::playlistFolder(quint32& storage) {
    // libmtp's default playlist folder ("Playlists", "My Playlists") where the player has one, else the music
    // folder, where phones keep their playlist files beside the music; the root without either.
    storage = mtp()->storage ? mtp()->storage->id : 0;
    for (const quint32 candidate : {mtp()->default_playlist_folder, mtp()->default_music_folder}) {
        if (isRoot(candidate))
            continue;
        // The default folder's ID is checked to be a folder that exists, and the storage is then
        // that of the folder, which need not be the first one.
        if (const Object* folder = object(candidate); folder && folder->folder) {
            storage = folder->storage;
            return candidate;
        }
    }
    return rootFolder;
}

// On failure `bytes` may hold the part that had arrived, so it counts only when the answer is
// true.
bool MtpPlaylistFiles::download(quint32 id, QByteArray& bytes, QString& failure) {
    bytes.clear();
    const Object* known = object(id);
    // Refused before any transfer when the size is known; otherwise takeBytes() stops at the same
    // limit.
    if (known && known->size > largestFile) {
        failure = QCoreApplication::translate("NJB", "The playlist file is %1 bytes long")
                      .arg(QLocale().toString(known->size));
        return false;
    }
    Incoming in{&bytes, largestFile};
    LIBMTP_Clear_Errorstack(mtp());
    if (LIBMTP_Get_File_To_Handler(mtp(), id, takeBytes, &in, nullptr, nullptr) == 0) {
        LIBMTP_Clear_Errorstack(mtp());
        return true;
    }
    failure = errors();
    if (failure.isNull())
        failure = QCoreApplication::translate("NJB", "The playlist file could not be read");
    return false;
}

// Judged by whether libmtp can give the object's file name, not by m_objects. A question without
// an answer counts as no.
bool MtpPlaylistFiles::isOnThePlayer(quint32 id) {
    LIBMTP_Clear_Errorstack(mtp());
    const device::CText name(LIBMTP_Get_String_From_Object(mtp(), id, LIBMTP_PROPERTY_ObjectFileName));
    LIBMTP_Clear_Errorstack(mtp());
    return bool(name);
}

// `into` must already hold the abstract playlists, since files are paired with them. A null string
// is success, also when a single file could not be read; a failed download ends the reading only
// when the player has left the bus.
QString MtpPlaylistFiles::read(PlaylistList& into) {
    if (!m_enabled)
        return QString();
    // The listing is costly and done once per connection. It counts as done even if it reported
    // errors, and the objects it did give are used.
    if (!m_listed) {
        // A player opened with libmtp's cache was not walked: its objects come from libmtp's listing.
        if (!m_backend.m_propertyListsBroken) {
            LIBMTP_file_t* chain = LIBMTP_Get_Filelisting(mtp());
            while (chain)
                note(*device::takeFirst<device::MTPFile>(chain));
            if (const QString failed = errors(); !failed.isNull())
                Log::write(u"Listing the objects for the playlist files: %1"_s.arg(failed));
        }
        m_listed = true;
    }
    // libmtp's file listing leaves folders out. Without them here, pathOf() would have to ask the
    // player for each folder it meets.
    noteFolders();
    m_held.clear();
    m_files.clear();
    // Each listed playlist starts as an abstract list without a file; the pairing below fills in
    // the file.
    for (const std::shared_ptr<Playlist>& playlist : into)
        m_held[playlist->playlistID()] = {playlist->playlistID(), 0};

    std::vector<quint32> tracks;
    std::vector<quint32> files;
    for (const auto& [id, object] : m_objects) {
        if (object.track)
            tracks.push_back(id);
        else if (!object.folder && M3UPlaylist::isPlaylistFileName(object.name))
            files.push_back(id);
    }
    // In order of ID, so that of two files with the same playlist name the lower ID gets the
    // abstract list and the other becomes a playlist of its own.
    std::sort(files.begin(), files.end());
    std::unordered_map<QString, quint32> byPath;
    std::set<quint32> storages;
    for (quint32 id : tracks) {
        const quint32 storage = m_objects[id].storage;
        storages.insert(storage);
        if (const QStringList names = pathOf(id); !names.isEmpty())
            byPath.emplace(pathKey(storage, names), id);
    }
    // 0 stands for no track, as MTP gives no object that handle.
    const auto find = [&](quint32 storage, const QStringList& names) -> quint32 {
        const auto found = byPath.find(pathKey(storage, names));
        return found == byPath.end() ? 0 : found->second;
    };

    for (quint32 fileID : files) {
        const Object file = m_objects[fileID];
        QByteArray bytes;
        QString failed;
        if (!download(fileID, bytes, failed)) {
            // A playlist shown without the tracks it has would be stored back short: it is left out.
            if (m_backend.hasLeftTheBus())
                return failed;
            Log::write(u"Could not read the playlist file \"%1\": %2"_s.arg(file.name, failed));
            continue;
        }
        const QStringList folder = isRoot(file.parent) ? QStringList() : pathOf(file.parent);
        std::vector<quint32> resolved;
        FileRecord record;
        QStringList lost;
        for (const M3UPlaylist::Entry& entry : M3UPlaylist::read(bytes)) {
            bool absolute = false;
            const QStringList names = M3UPlaylist::resolvedPath(folder, entry.path, absolute);
            quint32 id = 0;
            // A relative line is looked up on the file's own storage alone. An absolute one tries
            // shorter and shorter tails on every storage that has tracks: storage, emulated, 0,
            // Music, A.mp3 finds the track Music/A.mp3 once three names are skipped. Longer tails
            // go first, so a short match elsewhere cannot win over a fuller one.
            if (!absolute) {
                id = names.isEmpty() ? 0 : find(file.storage, names);
            } else {
                // The phone's mount point before the storage's own folders: the longest tail that names a
                // track.
                for (qsizetype skip = 0; id == 0 && skip < names.size(); ++skip)
                    for (auto storage = storages.begin(); id == 0 && storage != storages.end(); ++storage)
                        id = find(*storage, names.mid(skip));
            }
            if (id != 0) {
                resolved.push_back(id);
                // For a track named twice the first line's title and length are kept.
                record.told.try_emplace(id, entry);
            } else {
                // The position is the number of tracks found before the line. In a file with track
                // A, a lost line and track B, the lost line is kept with 1 and write() puts it
                // back after the first track.
                record.kept.push_back({resolved.size(), entry});
                lost << entry.path;
            }
        }
        // m_reported outlives a single reading, so the user is told of a file's lost lines once
        // per connection and not at each refresh.
        if (!lost.isEmpty() && m_reported.insert(fileID).second) {
            m_notes += (m_notes.isEmpty() ? u""_s : u" "_s) +
                       QCoreApplication::translate("NJB",
                                                   "%n line(s) of \"%1\" name nothing on the player and "
                                                   "stay in the file.",
                                                   nullptr, int(lost.size()))
                           .arg(file.name);
            Log::write(u"The playlist file \"%1\" names %2 entries that are not on the player; they stay in "
                       u"the file: %3"_s.arg(file.name)
                           .arg(lost.size())
                           .arg(lost.join(u", "_s)));
        }
        const QString name = M3UPlaylist::playlistName(file.name);
        std::shared_ptr<Playlist> twin;
        for (const std::shared_ptr<Playlist>& playlist : into) {
            // A playlist that came from a file has no abstract ID and is passed over, as is one
            // already paired. The second comparison is needed because an abstract playlist "AC/DC"
            // can only have a file called "AC_DC".
            const Held& held = m_held[playlist->playlistID()];
            if (held.abstractID != 0 && held.fileID == 0 &&
                (playlist->name().compare(name, Qt::CaseInsensitive) == 0 ||
                 fileBaseName(playlist->name()).compare(name, Qt::CaseInsensitive) == 0)) {
                twin = playlist;
                break;
            }
        }
        if (twin) {
            // The phone's apps change the file, not the abstract list: the file says what the playlist holds,
            // and the next write brings the abstract list to the same.
            if (idsOf(twin->tracks()) != resolved) {
                Log::write(
                    u"The playlist \"%1\" differs from its file \"%2\"; the file's order is shown"_s.arg(
                        twin->name(), file.name));
                twin->tracks() = placeholders(resolved);
                twin->setState(Playlist::StateUnchanged);
            }
            m_held[twin->playlistID()].fileID = fileID;
        } else {
            // A file without an abstract list is shown under its own object ID.
            auto playlist = std::make_shared<Playlist>();
            playlist->setPlaylistID(fileID);
            playlist->setName(name);
            playlist->tracks() = placeholders(resolved);
            playlist->setState(Playlist::StateUnchanged);
            into.push_back(std::move(playlist));
            m_held[fileID] = {0, fileID};
        }
        m_files[fileID] = std::move(record);
    }
    return QString();
}

MtpPlaylistFiles::Held MtpPlaylistFiles::held(quint32 playlistID) const {
    if (const auto known = m_held.find(playlistID); known != m_held.end())
        return known->second;
    // A playlist the player holds only as an abstract list (or none yet).
    return {playlistID, 0};
}

// Files the pair under the ID the playlist goes by from now on: the abstract list's, else the
// file's. Playlist 12 written anew as list 40 and file 41 loses the entry 12, gets 40 and returns
// 40; with the file alone it returns 41. With neither, nothing is stored and 0 is returned.
quint32 MtpPlaylistFiles::keep(quint32 playlistID, const Held& now) {
    m_held.erase(playlistID);
    const quint32 id = now.abstractID != 0 ? now.abstractID : now.fileID;
    if (id != 0)
        m_held[id] = now;
    return id;
}

// `fileID` says which file the playlist has afterwards, also on failure: the old one until the new
// file has been read back intact, the new one from then on, even if removing the old file or
// renaming fails.
bool MtpPlaylistFiles::write(quint32 oldFileID, const QString& name, const TrackList& tracks, quint32& fileID,
                             QString& failure) {
    fileID = oldFileID;
    noteFolders();
    quint32 storage = 0;
    quint32 folder = 0;
    const Object* old = oldFileID != 0 ? object(oldFileID) : nullptr;
    // The root is given as the all-ones handle, because libmtp takes a parent of 0 as leave to
    // choose a default folder.
    if (old) {
        // The file stays in the folder it was found in.
        folder = isRoot(old->parent) ? rootFolder : old->parent;
        storage = old->storage;
    } else {
        folder = playlistFolder(storage);
    }
    const QStringList folderNames = isRoot(folder) ? QStringList() : pathOf(folder);

    std::vector<M3UPlaylist::Entry> entries;
    // A copy, because the entry in m_files is erased further down while its lines are still
    // needed.
    const FileRecord before = m_files.contains(oldFileID) ? m_files[oldFileID] : FileRecord();
    const std::vector<Kept>& kept = before.kept;
    FileRecord written{kept, {}};
    std::size_t next = 0;
    // Puts back the kept lines that belong after at most `count` tracks. They are in file order,
    // so their positions never fall and `next` passes each line once.
    const auto keptUpTo = [&](std::size_t count) {
        while (next < kept.size() && kept[next].after <= count)
            entries.push_back(kept[next++].entry);
    };
    keptUpTo(0);
    // Every track needs a known path on the file's storage, as a relative path cannot lead to
    // another one. A track that fails ends the write before anything is sent, and the old file
    // stays as it was.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const quint32 id = tracks[i] ? tracks[i]->itemID() : 0;
        const QStringList names = id != 0 ? pathOf(id) : QStringList();
        const Object* at = names.isEmpty() ? nullptr : object(id);
        if (!at) {
            failure = QCoreApplication::translate("NJB", "The player holds no track %1 for the playlist file")
                          .arg(id);
            return false;
        }
        if (at->storage != storage) {
            failure = QCoreApplication::translate("NJB", "The track \"%1\" is on another storage than the "
                                                         "playlist file, which cannot name it")
                          .arg(at->name);
            return false;
        }
        M3UPlaylist::Entry entry;
        entry.path = M3UPlaylist::relativePath(folderNames, names);
        const Track& track = *tracks[i];
        // Tags of the track come first, with -1 as M3U's mark for an unknown length. A placeholder
        // without a title takes what the file last said of it, so that rewriting does not lose
        // titles.
        if (!track.title().isEmpty()) {
            entry.title =
                track.artist().isEmpty() ? track.title() : track.artist() + u" - "_s + track.title();
            entry.seconds = track.length() > 0 ? int(track.length()) : -1;
        } else if (const auto told = before.told.find(id); told != before.told.end()) {
            entry.title = told->second.title;
            entry.seconds = told->second.seconds;
        }
        written.told.try_emplace(id, entry);
        entries.push_back(std::move(entry));
        keptUpTo(i + 1);
    }
    // Lines after tracks that are no longer in the playlist go at the end.
    keptUpTo(std::size_t(-1));
    const QByteArray bytes = M3UPlaylist::write(entries);

    // A name another object of the folder has (the old file, as a rule) is not sent to: a phone may put the
    // new file over the old one's data, and removing the old object would then take both. The new file is
    // sent under a free name and renamed once the old one is gone.
    const QString base = fileBaseName(name);
    // With `countOld` the question is whether the name is in use now; without it, whether it will
    // be once the old file is gone.
    const auto taken = [&](const QString& candidate, bool countOld) {
        for (const auto& [id, object] : m_objects)
            if (object.storage == storage &&
                (object.parent == folder || (isRoot(object.parent) && isRoot(folder))) &&
                (countOld || id != oldFileID) && object.name.compare(candidate, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    const auto freeName = [&](const QString& besides) {
        for (int n = 1;; ++n) {
            const QString candidate = u"%1 (%2).m3u8"_s.arg(base).arg(n);
            if (!taken(candidate, true) && candidate.compare(besides, Qt::CaseInsensitive) != 0)
                return candidate;
        }
    };
    // Rewriting "Mix.m3u8": the final name is taken only by the old file, so the data goes out as
    // "Mix (1).m3u8" and is renamed later. If another object is called "Mix.m3u8", the final name
    // itself becomes "Mix (1).m3u8" and is sent directly.
    QString finalName = base + u".m3u8"_s;
    if (taken(finalName, false))
        finalName = freeName(QString());
    const QString sendName = taken(finalName, true) ? freeName(finalName) : finalName;

    const QByteArray sentName = sendName.toUtf8();
    device::MTPFile record(LIBMTP_new_file_t());
    record->filename = device::libraryCopy(sentName);
    // MTP announces the size before the data, so it must equal what giveBytes() will hand out.
    record->filesize = quint64(bytes.size());
    // libmtp has no file type for M3U: the file goes as an undefined object, and the phone's media store
    // knows it by its name.
    record->filetype = LIBMTP_FILETYPE_UNKNOWN;
    record->parent_id = folder;
    record->storage_id = storage;
    Outgoing out{&bytes};
    LIBMTP_Clear_Errorstack(mtp());
    const int answer = LIBMTP_Send_File_From_Handler(mtp(), giveBytes, &out, record.get(), nullptr, nullptr);
    // Read even after a failed send, since the player may have made the object already; it stays 0
    // when there is none.
    const quint32 newID = record->item_id;
    const QString sendErrors = answer != 0 ? errors() : QString();
    LIBMTP_Clear_Errorstack(mtp());

    // What the player holds under the new object: the bytes and the name sent, or it goes again.
    QByteArray held;
    QString unread;
    // The readback decides, not the answer to the send, which only adds its error text.
    const bool read = newID != 0 && download(newID, held, unread);
    QString heldName;
    if (read) {
        const device::CText text(LIBMTP_Get_String_From_Object(mtp(), newID, LIBMTP_PROPERTY_ObjectFileName));
        heldName = device::fromLibraryText(text.get());
        LIBMTP_Clear_Errorstack(mtp());
    }
    if (!read || held != bytes || heldName != sendName) {
        QString detail = sendErrors.isNull() ? QString() : sendErrors + u" "_s;
        if (read && held.size() != bytes.size())
            detail +=
                QCoreApplication::translate("NJB", "The player holds \"%1\" with %2 bytes where %3 were "
                                                   "sent.")
                    .arg(heldName, QLocale().toString(held.size()), QLocale().toString(bytes.size()));
        else if (read)
            detail += QCoreApplication::translate("NJB", "The player holds \"%1\" with %2 bytes that are not "
                                                         "the ones sent.")
                          .arg(heldName, QLocale().toString(held.size()));
        else if (!unread.isNull() && newID != 0)
            detail += unread;
        // download() has put the new object into m_objects. Once it is gone its entry must go too,
        // or its name would still count as taken.
        QString ignored;
        if (newID != 0 && m_backend.removeObject(newID, ignored) && !isOnThePlayer(newID))
            m_objects.erase(newID);
        else if (newID != 0)
            detail += u" "_s + QCoreApplication::translate("NJB", "It could not be removed.");
        failure =
            QCoreApplication::translate("NJB", "Could not write the playlist file \"%1\"").arg(sendName) +
            u": "_s + detail.trimmed();
        return false;
    }
    // The new file becomes the playlist's before the old one is touched, so the records are right
    // whichever later step fails.
    note(*record);
    fileID = newID;
    m_files.erase(oldFileID);
    m_files[newID] = std::move(written);

    if (oldFileID != 0) {
        QString errors;
        const QString oldName = old ? old->name : QString();
        // Whether the file is still there is asked separately, so the answer of the removal is not
        // used.
        m_backend.removeObject(oldFileID, errors);
        if (isOnThePlayer(oldFileID)) {
            failure =
                QCoreApplication::translate("NJB", "The old playlist file \"%1\" could not be removed; the "
                                                   "player holds it beside \"%2\"")
                    .arg(oldName, sendName);
            return false;
        }
        m_objects.erase(oldFileID);
    }
    if (sendName == finalName)
        return true;
    const QByteArray wanted = finalName.toUtf8();
    LIBMTP_Clear_Errorstack(mtp());
    // The result is judged by the name read back. That name is recorded even if it is not the
    // wanted one, so later checks for free names see what the player really has. On failure the
    // file is still complete, under another name.
    LIBMTP_Set_File_Name(mtp(), record.get(), wanted.constData());
    LIBMTP_Clear_Errorstack(mtp());
    const device::CText text(LIBMTP_Get_String_From_Object(mtp(), newID, LIBMTP_PROPERTY_ObjectFileName));
    LIBMTP_Clear_Errorstack(mtp());
    const QString now = device::fromLibraryText(text.get());
    m_objects[newID].name = now;
    if (now == finalName)
        return true;
    failure = QCoreApplication::translate("NJB", "The playlist file is on the player as \"%1\"").arg(now);
    return false;
}

// The records are dropped only when the player no longer holds the file. m_held is not changed
// here; keep() does that.
bool MtpPlaylistFiles::remove(quint32 fileID, QString& failure) {
    QString errors;
    m_backend.removeObject(fileID, errors);
    if (isOnThePlayer(fileID)) {
        failure = errors;
        return false;
    }
    m_objects.erase(fileID);
    m_files.erase(fileID);
    return true;
}
