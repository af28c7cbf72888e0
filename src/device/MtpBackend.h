#pragma once

#include "device/DeviceBackend.h"
#include "device/LibraryHandles.h"
#include "device/MtpPlaylistFiles.h"

#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

// MTP players through libmtp, with their albums and album art.
class ListingTexts;

class MtpBackend : public DeviceBackend {
public:
    explicit MtpBackend(NJB& device);
    ~MtpBackend() override;

    static std::unique_ptr<DeviceBackend> make(NJB& device) { return std::make_unique<MtpBackend>(device); }
    // libmtp is set up once for the program, before any of its calls.
    static void prepareLibrary();

    Family family() const override { return Family::Mtp; }
    bool open() override;
    void close() override;
    int busNumber() const override { return m_address < 0 ? -1 : int(m_bus); }
    int address() const override { return m_address; }
    void readIdentity(Identity& identity) override;
    bool hasLeftTheBus() override;
    bool awaitsStorage() const override { return m_awaitsStorage; }
    bool storageHasAppeared() override;
    bool canWrite() const override { return !m_needsMtpz; }
    bool objectsListed() const override { return m_objectsListed; }

    bool hasPendingErrors() override;
    QString takeErrors() override;
    void clearErrors() override;

    bool hasAlbums() const override { return m_albumObjects; }
    bool acceptsFileType(qint32 code, const std::vector<qint32>& supported) const override;

    Reading readDiskUsage(quint64& total, quint64& free) override;
    std::vector<NJB::StorageSpace> storageSpaces() const override { return m_storageSpaces; }
    int readBatteryLevel(quint8& maximum) override;
    QString batteryStatus() override;
    QDateTime readClock() override;
    std::shared_ptr<NJBTransactionResult> writeClock(const QDateTime& when) override;
    QString readOwner() override;
    std::shared_ptr<NJBTransactionResult> writeOwner(const QString& text) override;

    QString readTracks(TrackList& into, const std::atomic<bool>& throttle, const ListingReport& report,
                       const TrackList& known) override;
    bool takesKnownTags() const override { return m_propertyListsBroken; }
    bool keepsPlayCounts(const TrackList& listed) override;
    std::shared_ptr<NJBTransactionResult> sendTrack(Track& track, const UploadSource& source,
                                                    const QByteArray& name) override;
    std::shared_ptr<NJBTransactionResult> writeTrackTag(const Track& track) override;
    bool keepsFileTags() const override { return m_keepsFileTags; }
    std::shared_ptr<NJBTransactionResult> checkHeldTags(const Track& track) override;
    std::shared_ptr<NJBTransactionResult> deleteTrack(quint32 itemID) override;
    bool readObjectInfo(quint32 itemID, QString& name, quint64& size) override;
    std::shared_ptr<NJBTransactionResult> receiveObject(quint32 itemID, quint64 size,
                                                        const QByteArray& path) override;

    QString readAlbums(AlbumList& into) override;
    using DeviceBackend::writeAlbum;
    bool writeAlbum(const Album::MTPAlbumFields& fields, bool create, quint32& albumID,
                    QString& failure) override;
    bool deleteAlbum(quint32 albumID) override;
    bool albumArtLimits(ArtLimits& limits) override;
    bool sendAlbumArt(quint32 albumID, QByteArray& jpeg, quint32 width, quint32 height) override;

    QString readDataFiles(const std::shared_ptr<Directory>& root, const std::atomic<bool>& throttle) override;
    std::shared_ptr<NJBTransactionResult> sendFile(DataFile& file, const UploadSource& source,
                                                   const QString& fileName, const QString& folder,
                                                   quint32 targetID) override;
    std::shared_ptr<NJBTransactionResult> makeFolder(const QString& name, const QString& inDir,
                                                     quint32 parentID, quint32 storageID,
                                                     quint32& folderID) override;
    std::shared_ptr<NJBTransactionResult> deleteDataItem(const MyItem& item) override;
    Reading readSendableSpace(quint64& free, quint32 storageID) override;
    SendLimits lastSendLimits() const override { return m_lastSendLimits; }
    NameRules nameRules() const override { return m_nameRules; }
    bool diskUsageOfLastReading(quint64& total, quint64& free) const override;
    Reading readObjectHeld(quint32 itemID, bool track, bool& held) override;
    Reading readSentSize(quint32 itemID, quint64 freeBefore, quint64& held, quint64& unit) override;
    bool removeSentObject(quint32 itemID, bool track, quint64 freeBefore) override;

    QString readPlaylists(PlaylistList& into) override;
    std::shared_ptr<NJBTransactionResult> writePlaylist(Playlist& playlist,
                                                        std::unique_lock<Playlist>& guard) override;
    std::shared_ptr<NJBTransactionResult> deletePlaylist(quint32 playlistID) override;
    QString takePlaylistNotes() override { return m_playlistFiles.takeNotes(); }

private:
    friend class MtpPlaylistFiles;
    // Creates or updates the abstract playlist and reads it back; null with `id` set when the player holds
    // it as asked, otherwise the failure, with `id` the playlist the player holds now (0 for none).
    std::shared_ptr<NJBTransactionResult> storeAbstractPlaylist(const QString& name,
                                                                const std::vector<quint32>& wanted,
                                                                quint32 oldID, bool create, quint32& id);
    // The write on a phone: the abstract playlist where the player lists them, and the playlist's file.
    std::shared_ptr<NJBTransactionResult> writePlaylistAndFile(Playlist& playlist,
                                                               std::unique_lock<Playlist>& guard);
    // An abstract list (playlist or album) as the player holds it now: its references read from the player.
    struct HeldList {
        bool exists = false;
        QString name;
        std::vector<quint32> tracks;
    };
    HeldList readPlaylistBack(quint32 playlistID);
    // True when the player answers for the object; `name` gets its name.
    bool objectIsOnThePlayer(quint32 objectID, QString& name);
    // Deletes the object; true when the player no longer holds it.
    bool removeObject(quint32 objectID, QString& errors);
    HeldList readAlbumBack(quint32 albumID);
    LIBMTP_mtpdevice_t* mtp() const { return m_mtp.get(); }
    // True when an entry with the cancelled-transfer number is anywhere on the device's error stack.
    bool errorStackHasCancel() const;
    // After a send that failed or was cancelled once the player had made the object: the half-sent object is
    // deleted again, so that a failed upload leaves the player as it was.
    void discardUnfinishedObject(uint32_t objectID);
    // The answer to a send that failed: a cancelled send is a success that says "Cancelled", any other
    // failure says "Error uploading file" with the library's text. Either way the object the player had
    // already made is deleted again, and a failure says whether that worked. A player that refused the
    // object's information for its dataset or a property value, where `name` is the only field it may take
    // or not, refused the name.
    std::shared_ptr<NJBTransactionResult> failedSendResult(uint32_t objectID,
                                                           const QString& name = QString());
    static SendLimits sendLimitsOf(const LIBMTP_devicestorage_t& storage);
    // libmtp 1.1.20's whole-store listing keeps only the low 32 bits of each object's size: it reads the
    // 64-bit ObjectSize into a 32-bit field and keeps no copy for the records it makes. A cut size is short
    // by a multiple of 4 GiB, so only a storage whose used space exceeds what its objects add up to by 4 GiB
    // or more can hold one; there each object's own ObjectSize is read. True when any size was read.
    struct ListedSize {
        quint32 storage = 0;
        quint32 item = 0;
        quint64 size = 0;
    };
    // `everyObject`: the sizes are those of every file, not of the tracks alone.
    bool restoreWideSizes(std::vector<ListedSize>& sizes, bool everyObject);
    // The tags of the player's object against the track's; `other` tells that the player holds other tags
    // (rather than that they could not be read).
    std::shared_ptr<NJBTransactionResult> compareHeldTags(const Track& track, bool& other);
    // Tags a track just sent, one property at a time and only those the format has; false when a property the
    // player has could not be set.
    bool writeSentTrackTags(const LIBMTP_track_t& record);
    // The failure of a call that the log and the result name by `what`, with the library's text.
    std::shared_ptr<NJBTransactionResult> failedCall(const QString& what);
    // The disk figures of libmtp's storage chain as just read: the sums, and each storage's when several.
    void takeStorageChain(quint64& total, quint64& free);
    // The same for a deletion, noting whether the player said it had no such object.
    std::shared_ptr<NJBTransactionResult> failedDeletion(const QString& what);

    device::MTPDevice m_mtp;
    // Where the open player sits on the bus, to tell a vanished player from a failing one.
    uint32_t m_bus = 0;
    int m_address = -1;
    bool m_awaitsStorage = false;
    // The player wants an MTPZ handshake before reads and writes, with keys that this program cannot have.
    bool m_needsMtpz = false;
    std::vector<NJB::StorageSpace> m_storageSpaces;
    // What the player's description of an album's representative sample states, read once per connection.
    std::optional<ArtLimits> m_artLimits;
    // The player lists the abstract album among its formats (or its formats could not be read).
    bool m_albumObjects = true;
    // A tag write was answered OK and the tags read back were the player's own.
    bool m_keepsFileTags = false;
    // The last failed deletion was answered that the player has no such object.
    bool m_deletedNothing = false;
    // Whether the player has a property for a file type, as asked once per connection.
    std::map<std::pair<int, int>, bool> m_hasProperty;
    // What the last reading of the sendable space found of the disk usage, when it was a whole reading.
    struct Usage {
        bool read = false;
        quint64 total = 0;
        quint64 free = 0;
    } m_lastUsage;
    SendLimits m_lastSendLimits;
    NameRules m_nameRules;

    // The two ways of listing tracks. libmtp's own listing is cheapest where it reads the tags from object
    // property lists (the whole store at once, or one object at a time); on a player whose table entry says
    // its lists are broken it asks for each supported property of each track, fourteen where the program
    // shows eight, and can be neither followed nor stopped until it ends. There the objects are listed
    // first and each track's shown properties read one by one.
    QString readTracksFromLibrary(TrackList& into, const std::atomic<bool>& throttle,
                                  const ListingReport& report);
    QString readTracksByProperty(TrackList& into, const std::atomic<bool>& throttle,
                                 const ListingReport& report, const TrackList& known);
    // One track's shown properties, or its kept tags when `known` has the same object; null with `failed`
    // set when a property could not be read.
    std::shared_ptr<Track> readShownTags(LIBMTP_file_t& file,
                                         const std::unordered_map<quint32, const Track*>& known,
                                         ListingTexts& texts, QString& failed);
    // libmtp's device table marks the player's object property lists as broken. Such a player is opened
    // uncached, and its objects are listed by a walk of its folders.
    bool m_propertyListsBroken = false;
    // libmtp knows every object of the player: always after a cached open, after a whole walk otherwise.
    bool m_objectsListed = false;
    // Gets each folder's objects as the walk lists them; answers false to stop it.
    using FolderTaker = std::function<bool(std::vector<device::MTPFile>& objects)>;
    // Lists every storage folder by folder; a walk that ends (not stopped) leaves every object known to
    // libmtp.
    QString listObjects(const FolderTaker& take);
    // The walk, when no whole one has been done on this connection.
    QString listObjectsOnce();
    // Finds the default folders libmtp's cached open would, in the primary storage's root.
    void locateDefaultFolders();
    // Which of the shown properties the player has, by libmtp file type, asked once per connection.
    std::map<int, unsigned> m_shownProperties;
    // A phone's playlist files.
    MtpPlaylistFiles m_playlistFiles{*this};
};
