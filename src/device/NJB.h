#pragma once

#include "device/ConnectionDiagnosis.h"
#include "device/TrackListCache.h"
#include "model/NJBTransactionResult.h"
#include "model/Track.h"
#include "tools/SongIndex.h"

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class Album;
class DataFile;
class DeviceBackend;
class Directory;
class MainThreadChannel;
class MyItem;
class PendingAlbums;
class Playlist;
class StatusDisplayer;

using AlbumList = std::vector<std::shared_ptr<Album>>;
using PlaylistList = std::vector<std::shared_ptr<Playlist>>;

// The device object: the one way the program talks to the player. It keeps the connection, the caches, the
// locks, the notifications and the handling of failures and of a player that has gone; what a family of
// players does in its library is its backend's (NjbBackend for libnjb, MtpBackend for libmtp). Operations run
// on the worker, one at a time; the queries that the main thread uses read atomics or data behind their own
// locks, never the libraries.
class NJB {
public:
    NJB();
    ~NJB();
    NJB(const NJB&) = delete;
    NJB& operator=(const NJB&) = delete;

    // Wiring: the displayer also becomes the progress reporter of the libraries' callbacks.
    void setStatusDisplayer(std::shared_ptr<StatusDisplayer> displayer);
    std::shared_ptr<StatusDisplayer> statusDisplayer() const;
    // The channel that the main thread serves while a disconnect there waits for the worker's library call.
    void setMainThreadChannel(std::shared_ptr<MainThreadChannel> channel);

    // Connection
    std::shared_ptr<NJBTransactionResult> connect();
    void disconnect();
    bool isConnected() const { return m_connected.load(); }
    bool isMTPDevice() const { return m_mtpDevice.load(); }
    bool isProtocol3Device() const;
    int status() const { return m_status.load(); }
    quint32 musicAssoc() const;

    // Why the last connect found no player, or what limits the player it found, and what to do; empty after a
    // connect without either. Any thread.
    QString connectionDiagnosis() const;
    // A player is open but shows no storage yet (a locked phone): checkStorageAgain() asks it again and, when
    // the storage is there, goes on as a connect does. Ended by a disconnect or when the player leaves.
    bool awaitsStorage() const { return m_awaitingStorage.load(); }
    std::shared_ptr<NJBTransactionResult> checkStorageAgain();
    // False while the connected player refuses writes; the window then offers none. Any thread.
    bool canWrite() const { return m_canWrite.load(); }
    // The player another process held at the last connect, as the diagnosis found it. Any thread.
    ConnectionDiagnosis::Holder connectionHolder() const;
    // Where that diagnosis looks for device nodes and for the processes that hold them (tests).
    void setDiagnosisRoots(const QString& deviceNodeRoot, const QString& procRoot);
    // Where the connected player sits on the bus, to tell it from others that come and go; -1 when not
    // known. Any thread.
    int connectedBusNumber() const { return m_connectedBusNumber.load(); }
    int connectedAddress() const { return m_connectedAddress.load(); }

    // Which connection this is: a number that each connect increments (0 before the first), and the player's
    // serial or, when it has none, its place on the bus. Every record the device object reads carries the
    // number, and a command on a record of another connection is refused. Any thread.
    struct ConnectionId {
        quint64 number = 0;
        QString player;
    };
    ConnectionId connectionId() const;
    // The refusal of a command chosen on connection `number` when another connection is open now; null when
    // it may run. Worker.
    std::shared_ptr<NJBTransactionResult> refusalUnlessOn(quint64 number) const;
    // Whether the player of the last disconnect had left the bus by then, so that what was read from it is
    // gone for good. Any thread.
    bool playerLeftTheBus() const { return m_playerLeftTheBus.load(); }

    QString deviceString() const;
    QString firmwareVersionString() const;
    QString deviceIDString() const;
    QString deviceVersionString() const;

    // One storage's disk figures, named as the player names it.
    struct StorageSpace {
        QString name;
        quint64 total = 0;
        quint64 free = 0;
    };
    quint64 totalDiskSpace() const { return m_totalDiskSpace.load(); }
    quint64 freeDiskSpace() const { return m_freeDiskSpace.load(); }
    // False from the connection until a disk-usage reading succeeds; the failure then says why.
    bool diskSpaceKnown() const { return m_diskSpaceKnown.load(); }
    QString diskSpaceFailure() const;
    // Each storage's figures, on a player with several (the totals are their sums); empty otherwise.
    std::vector<StorageSpace> storageSpaces() const;
    void updateDiskSpace();

    void setStatus(int code);
    void setDebug(unsigned flags) { m_debug.store(flags); }
    unsigned debug() const { return m_debug.load(); }
    void setTurbo(bool flag) { m_turbo.store(flag); }
    bool turbo() const { return m_turbo.load(); }
    void setCreateAlbumFiles(bool flag) { m_createAlbumFiles.store(flag); }
    bool createAlbumFiles() const { return m_createAlbumFiles.load(); }
    void setUploadAlbumArt(bool flag) { m_uploadAlbumArt.store(flag); }
    bool uploadAlbumArt() const { return m_uploadAlbumArt.load(); }
    void setAlbumArtWidth(quint32 width) { m_albumArtWidth.store(width); }
    quint32 albumArtWidth() const { return m_albumArtWidth.load(); }
    void setAlbumArtHeight(quint32 height) { m_albumArtHeight.store(height); }
    quint32 albumArtHeight() const { return m_albumArtHeight.load(); }

    // Asks the transfer in progress to stop, on either family; called on the main thread.
    void cancelCurrentTransaction() { m_cancelCurrentTransaction.store(true); }

    // The error text of the current family, emptying the library's error stack; null when there is none
    // (MTP) or the empty text (NJB family, and before the first connect).
    QString njbErrorString();
    // The failed result of a library call; "The player was disconnected" when the player has gone, which
    // also drops the connection.
    std::shared_ptr<NJBTransactionResult> failure(const QString& resultString,
                                                  const QString& extendedErrorString = QString());
    static QString rateString(double value);
    // "Speed %@ Mbps" for bytes moved in the given seconds; empty for a transfer too short to time.
    static QString speedString(quint64 bytes, double seconds);

    // The file types that the connected MTP player accepts, as the program numbers them. Any thread.
    std::vector<qint32> supportedFiletypes() const;

    // Device information and settings
    int batteryLevel();
    quint8 batteryLevelMax() const { return m_batteryLevelMax.load(); }
    QString batteryStatus();
    QDateTime jukeboxTime();
    std::shared_ptr<NJBTransactionResult> setTime(double offset);
    QString ownerString();
    std::shared_ptr<NJBTransactionResult> setOwnerString(const QString& text);

    // Track catalogue. tracks() answers the player's whole track list, which it keeps, or null when the
    // listing failed or was stopped (by cancelCurrentTransaction or a disconnect); what a stopped listing
    // read is never kept. While it reads, it shows its counts and hands each batch of new records to `batch`
    // (on the worker): a few hundred records, or what a quarter of a second brought. `stopped`, when given,
    // says whether the listing was stopped.
    using TrackBatch = std::function<void(const std::shared_ptr<TrackList>& batch)>;
    std::shared_ptr<TrackList> tracks(const TrackBatch& batch = {}, bool* stopped = nullptr);
    static constexpr std::size_t trackBatchSize = 250;
    // The list last read whole from the connected player on an earlier connection, kept in the cache folder;
    // null when there is none. Its records are marked as read on uncheckedConnection, so every command on
    // them is refused until a listing of this connection has confirmed them. Any thread.
    std::shared_ptr<TrackList> previousTrackList() const;
    static constexpr quint64 uncheckedConnection = ~quint64(0);
    std::shared_ptr<TrackList> cachedTrackList() const;
    // The first track of the list above that holds the song, by SongMatcher's rules; null when none does or
    // the list is not read. Looks at the few tracks that share the song's tags, not at the whole list. Any
    // thread.
    std::shared_ptr<Track> heldSong(const Track& song, bool converted) const;
    // Whether the connected player counts the plays of its tracks, as the connection's first whole listing
    // found; false before it and on players that keep no counts. Any thread.
    bool keepsPlayCounts() const { return m_keepsPlayCounts.load(); }
    // What the plays since the last connection are counted from: this connection's whole list and when it
    // was read (null before), and the list kept when the player was last disconnected, with its time (null
    // when none was kept). Any thread.
    struct PlayCounts {
        std::shared_ptr<TrackList> now;
        QDateTime listedAt;
        std::shared_ptr<const TrackList> earlier;
        QDateTime keptAt;
    };
    PlayCounts playCounts() const;
    static bool isAudioType(qint32 code);
    // Whether the connected player takes a track of this type. Worker.
    bool isSupportedFileType(qint32 code) const;

    // An upload that a killed program left unfinished on the connected player: its object as the player
    // lists it now.
    struct InterruptedUpload {
        QString entryFile;
        quint32 objectID = 0;
        QString name;
        quint64 size = 0; // what the upload was to send
        quint64 held = 0; // what the object holds
    };
    // The journal's unfinished uploads to this player whose objects, read by id, still have the name and less
    // than the size the upload was to send; the entries of the others are dropped. Worker.
    std::vector<InterruptedUpload> interruptedUploads();
    // Deletes the object after reading again that it is the one the entry names, reads back that it is gone
    // and drops the entry. Worker.
    std::shared_ptr<NJBTransactionResult> removeInterruptedUpload(const InterruptedUpload& upload);
    // Keeps the object and drops the entry, so that it is not asked about again. Any thread.
    static void keepInterruptedUpload(const InterruptedUpload& upload);

    // Track upload, download, tags and deletion
    std::shared_ptr<NJBTransactionResult> uploadTrack(const std::shared_ptr<Track>& track);
    // The same within a batch of uploads: the track's album is not written now but kept in `albums`, for
    // updateAlbums() at the batch's end.
    std::shared_ptr<NJBTransactionResult> uploadBatchTrack(const std::shared_ptr<Track>& track,
                                                           PendingAlbums& albums);
    std::shared_ptr<NJBTransactionResult> downloadTrack(const std::shared_ptr<Track>& track);
    static QString uniqueFilename(const QString& path);
    // Writes the track's tags to the player's record of its id and reads them back; on a family with albums
    // a changed album name then takes the track out of the album of its old name and, when album files are
    // made, into the album of its new one. `tagsWritten` tells whether the player holds the new tags, which a
    // failure of the album step leaves true.
    std::shared_ptr<NJBTransactionResult> changeTrackTagTo(const std::shared_ptr<Track>& track,
                                                           const std::shared_ptr<Track>& from);
    std::shared_ptr<NJBTransactionResult> changeTrackTag(const std::shared_ptr<Track>& track,
                                                         const std::shared_ptr<Track>& from,
                                                         bool& tagsWritten);
    std::shared_ptr<NJBTransactionResult> deleteTrack(const std::shared_ptr<Track>& track);
    // Whether a tag write on this connection found that the player keeps the tags its files hold (a phone
    // whose media scanner reads them): there new tags go only by sending the track again. Any thread.
    bool keepsFileTags() const { return m_keepsFileTags.load(); }
    // Gives the player's track `from` the tags of `track` by sending it again: the tags are written into a
    // copy of its file (the user's own file, from's fullPath, when it is the one the player holds, else
    // one received from the player), the copy is sent, its tags are read back, every playlist that held the
    // old track takes the new one in its place (read back), and the old track is deleted. A step that
    // fails leaves the player with the old track as it was: the new copy is removed again and the playlists
    // put back. `track` gets the new copy's identifier.
    std::shared_ptr<NJBTransactionResult> resendTrackWithTags(const std::shared_ptr<Track>& track,
                                                              const std::shared_ptr<Track>& from);

    // Albums and album art, for a family that has them (MTP). The albums are the worker's: albums() waits
    // for the library call in progress.
    void downloadAlbumList();
    std::shared_ptr<AlbumList> albums() const;
    std::shared_ptr<NJBTransactionResult> uploadAlbumArt(const QImage& image,
                                                         const std::shared_ptr<Album>& album);
    std::shared_ptr<NJBTransactionResult> uploadAlbumArtForTrack(const std::shared_ptr<Track>& track);
    // The album step of a batch of uploads: each album the batch kept is written once with all its new
    // tracks, and its references read back. A failure names each album that was not updated and the tracks
    // left on the player without it.
    std::shared_ptr<NJBTransactionResult> updateAlbums(PendingAlbums& albums);
    static QImage imageByScalingProportionallyToSize(const QImage& image, const QSize& size);

    // Before a copy of many files, read afresh: the refusal of a copy that the player has no room for (more
    // files than it takes still, more bytes than it has free, or a file larger than it takes); a success
    // otherwise.
    std::shared_ptr<NJBTransactionResult> checkRoomForCopy(quint64 files, quint64 bytes, quint64 largest);

    // Data files and folders
    std::shared_ptr<Directory> dataFiles();
    std::shared_ptr<Directory> cachedDataFileList() const;
    // Runs `read` while the worker cannot change the cached file tree, and answers what it answers: each walk
    // of the tree outside the device object goes through here. `read` must not call the device object.
    template <class Read>
    decltype(auto) readDataFileTree(Read&& read) const {
        std::lock_guard guard(m_dataFileListLock);
        return std::forward<Read>(read)();
    }
    std::shared_ptr<NJBTransactionResult> downloadFile(const std::shared_ptr<DataFile>& file);
    std::shared_ptr<NJBTransactionResult> uploadFile(const std::shared_ptr<DataFile>& file,
                                                     const QString& folder);
    std::shared_ptr<NJBTransactionResult> createFolder(const std::shared_ptr<Directory>& directory,
                                                       const QString& inDir);
    std::shared_ptr<NJBTransactionResult> deleteFile(const std::shared_ptr<MyItem>& item,
                                                     const std::shared_ptr<Directory>& fromDir);

    // Playlists
    // `notes` gets what the listing tells beside the playlists (lines of a phone's playlist files that name
    // nothing on it), each said once per connection.
    std::shared_ptr<PlaylistList> playlists(QString* notes = nullptr);
    std::shared_ptr<NJBTransactionResult> updatePlaylist(const std::shared_ptr<Playlist>& playlist);
    std::shared_ptr<NJBTransactionResult> deletePlaylist(const std::shared_ptr<Playlist>& playlist);

private:
    // A backend reports to the device object's lost-player check and reads its cancel flag.
    friend class DeviceBackend;

    void initDevice();
    // The connect of the player that the backend has open.
    std::shared_ptr<NJBTransactionResult> takeOpenPlayer();
    void stopAwaitingStorage();
    void setConnectionDiagnosis(const QString& text,
                                const ConnectionDiagnosis::Holder& holder = ConnectionDiagnosis::Holder());
    void releaseConnection();
    // Drops the connection and everything read through it, and tells the window, as a disconnect does.
    void dropConnection();
    // After a failed library call: true when the player is no longer on the bus, in which case the
    // connection has been dropped.
    bool playerWasLost();
    // A failed deletion whose outcome could not be read back: the row says the item may be gone.
    static std::shared_ptr<NJBTransactionResult>
    undecidedDeletion(const std::shared_ptr<NJBTransactionResult>& failed, const QString& name);
    void clearErrors();
    // The refusal of a command on a record read on an earlier connection; null when the record may be acted
    // on.
    std::shared_ptr<NJBTransactionResult> refusalFor(const MyItem* item) const;
    // True when the root holds one entry per player storage: nothing goes into the root itself then.
    bool holdsStorages(const Directory& root);
    static QString storageNeeded();
    // Marks a record (a folder with all it holds) as read on the current connection.
    void markRead(MyItem& item) const;
    void postNotification(const QString& name);
    std::shared_ptr<NJBTransactionResult> downloadToPath(quint32 itemID, quint64 size, QString& fullPath);
    // The figures of a disk-usage reading, kept and shown.
    void takeDiskUsage(quint64 total, quint64 free);
    // Within a batch the disk usage is not read again after each upload: the next upload's reading of the
    // free space shows it, and the batch's album step reads it at the end.
    std::shared_ptr<NJBTransactionResult> finishUpload(const std::shared_ptr<Track>& track, quint64 startMark,
                                                       bool readDiskUsage = true);
    // Before a send: the free space a send can use, read afresh, or the refusal of a file that does not fit.
    // `storageID` is the storage the send goes to, 0 when the library picks one.
    std::shared_ptr<NJBTransactionResult> checkRoomFor(quint64 size, quint64& freeBefore,
                                                       quint32 storageID = 0);
    // The free space a send to the storage can use, read afresh; `known` is false where the player tells
    // none. Null unless the reading failed.
    std::shared_ptr<NJBTransactionResult> readFreeSpace(quint64& free, quint32 storageID, bool& known);
    // The name a file is sent under: one its storage takes and, on a player that keeps names unique, one no
    // file of the player has.
    QString nameForPlayer(const QString& wanted);
    // The refusal of a send of `files` files, the largest of `bytes`, by the limits the last reading of the
    // sendable space found; null when they fit.
    std::shared_ptr<NJBTransactionResult> sendLimitRefusal(quint64 files, quint64 bytes) const;
    // A result text that says the name the player holds, when it is not the one wanted.
    static QString storedAs(const QString& held, const QString& wanted, const QString& resultText);
    // After a send: null when the player holds the `size` bytes sent of `name`; otherwise the failure, which
    // says what the player holds and whether the copy could be removed.
    std::shared_ptr<NJBTransactionResult> checkSentCopy(quint32 itemID, bool track, quint64 size,
                                                        const QString& name, quint64 freeBefore);
    // Adds the track to the album of that name on the player, making the album when there is none.
    std::shared_ptr<Album> addTrack(const std::shared_ptr<Track>& track, const QString& albumName);
    // The same, answering why the album could not be updated (null when it was, or when there is no album
    // to keep); `album` gets the album that holds the track.
    std::shared_ptr<NJBTransactionResult> addTrackToAlbum(const std::shared_ptr<Track>& track,
                                                          const QString& albumName,
                                                          std::shared_ptr<Album>& album);
    // The same for tracks that go into one album together, with one write of the album.
    std::shared_ptr<NJBTransactionResult> addTracksToAlbum(const std::vector<std::shared_ptr<Track>>& tracks,
                                                           const QString& albumName,
                                                           std::shared_ptr<Album>& album);
    // An upload with its album written now (no batch) or kept in the batch.
    std::shared_ptr<NJBTransactionResult> uploadTrackWithAlbum(const std::shared_ptr<Track>& track,
                                                               PendingAlbums* batch);
    void removeTrackFromAlbum(const std::shared_ptr<Track>& track);
    // After a tag change: every album of another name lets the track go (an album left empty is deleted)
    // and the album of its new name takes it, each change read back. Null when the albums hold the track as
    // its tags say; after a failure the albums are read afresh before the next change.
    std::shared_ptr<NJBTransactionResult> moveTrackToAlbum(const std::shared_ptr<Track>& track,
                                                           const std::shared_ptr<Track>& from);

    // The family of the last connect: the open player's, or the last one looked for. Never null, and
    // replaced only by connect(), on the worker.
    std::unique_ptr<DeviceBackend> m_backend;
    ConnectionDiagnosis m_diagnosis;
    // Held around every library call, so that the disconnect at quit never overlaps one on the worker.
    mutable std::recursive_mutex m_libraryLock;
    std::shared_ptr<StatusDisplayer> m_statusDisplayer;
    std::shared_ptr<MainThreadChannel> m_channel;

    std::atomic<unsigned> m_debug{0};
    std::atomic<int> m_status{1};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_awaitingStorage{false};
    std::atomic<bool> m_canWrite{true};
    std::atomic<bool> m_keepsFileTags{false};
    std::atomic<quint64> m_totalDiskSpace{0};
    std::atomic<quint64> m_freeDiskSpace{0};
    std::atomic<bool> m_diskSpaceKnown{false};
    QString m_diskSpaceFailure;                // guarded by m_identityLock
    std::vector<StorageSpace> m_storageSpaces; // guarded by m_identityLock

    mutable std::mutex m_trackListLock;
    std::shared_ptr<TrackList> m_cachedTrackList;
    // The songs of the cached list, made at the first question about it and kept in step with each change;
    // the list it was made from tells whether it is the current one. Guarded by m_trackListLock.
    mutable SongIndex m_songIndex;
    mutable std::weak_ptr<TrackList> m_songIndexList;
    // Called with m_trackListLock held: the index when it is the cached list's, to change with it.
    SongIndex* currentSongIndex() const;
    const TrackListCache m_trackListCache; // read by any thread; it holds only its folder
    // The cached list is not the kept one (a whole listing read it, or a write changed it and dropped the
    // kept file): it is kept when the connection ends.
    std::atomic<bool> m_keptTrackListChanged{false};
    // Keeps the list under the player's serial, as what the player holds now.
    void keepTrackList(const QString& player, const TrackList& tracks);
    // The kept list as this connection found it, read from the disk once per connection: after the first
    // whole listing of a player that counts plays, or before a write drops the file. Guarded by
    // m_trackListLock, as are the times.
    std::shared_ptr<const TrackList> m_earlierCounts;
    QDateTime m_earlierKeptAt;
    QDateTime m_listedAt;
    bool m_earlierCountsTaken = false;
    std::atomic<bool> m_keepsPlayCounts{false};
    void takeEarlierCounts();
    // Held for each change of the cached file tree on the worker and for each walk of it elsewhere.
    mutable std::recursive_mutex m_dataFileListLock;
    std::shared_ptr<Directory> m_cachedDataFileList;
    std::shared_ptr<AlbumList> m_albums;
    std::atomic<bool> m_downloadingTracks{false};
    std::atomic<bool> m_downloadingFiles{false};

    std::atomic<bool> m_turbo{true};
    std::atomic<bool> m_mtpDevice{false}; // the family of m_backend, for the main thread
    std::atomic<bool> m_createAlbumFiles{true};
    std::atomic<bool> m_uploadAlbumArt{false};
    std::atomic<quint32> m_albumArtHeight{0};
    std::atomic<quint32> m_albumArtWidth{0};
    std::atomic<bool> m_cancelCurrentTransaction{false};

    // Guards the supported file types, which the main thread may ask about at any time.
    mutable std::mutex m_filetypesLock;
    std::vector<qint32> m_supportedFiletypes;
    mutable std::mutex m_identityLock;
    QString m_deviceString;
    QString m_firmwareVersionString;
    QString m_deviceIDString;
    QString m_deviceVersionString;
    std::atomic<quint8> m_batteryLevelMax{100};
    // Read at connection, so that the main thread's queries never enter a library.
    std::atomic<bool> m_protocol3{false};
    std::atomic<quint32> m_musicAssoc{0};
    std::atomic<int> m_connectedBusNumber{-1};
    std::atomic<int> m_connectedAddress{-1};
    std::atomic<quint64> m_connectionNumber{0};
    std::atomic<bool> m_playerLeftTheBus{false};
    QString m_connectedPlayer;                      // guarded by m_identityLock
    QString m_connectionDiagnosis;                  // guarded by m_identityLock
    ConnectionDiagnosis::Holder m_connectionHolder; // guarded by m_identityLock
};
