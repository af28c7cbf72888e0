#pragma once

#include "device/NJB.h"
#include "model/Album.h"
#include "model/NJBTransactionResult.h"
#include "model/Track.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class DataFile;
class Directory;
class MyItem;
class Playlist;
class UploadSource;

// One family of players behind the device object: the code that talks to the family's library (with the
// record conversions of LibraryRecords.h). The device object holds the library lock around every call,
// checks the connection and the arguments, and keeps the caches, notifications and failure handling; a
// backend turns one operation into its library's calls and says how they went. A new family is a new
// backend, a player's quirk a change inside one, never a branch in the device object. Writes name the object
// on the player by its identifier, so that a read of that one object (its size, tags, references) can sit
// beside each write.
//
// An operation whose work the device object finishes (caches, disk space, notifications) answers null for it
// to go on, and a result when the call failed or stopped, as a cancelled transfer does; the others answer
// their result. A failure goes through NJB::failure, which also notices a player that has gone. A listing
// answers the library's error text when it failed and a null text when it was read whole.
class DeviceBackend {
public:
    enum class Family { Njb, Mtp };
    // How a reading went: read, failed in the library, or not available from this player (nothing changes).
    enum class Reading { Read, Failed, Unavailable };

    // What the device object shows of the connected player. A backend changes what its player tells.
    struct Identity {
        QString deviceString;
        QString firmwareVersionString;
        QString deviceIDString;
        QString deviceVersionString;
        quint8 batteryLevelMax = 100;
        bool protocol3 = false;
        quint32 musicAssoc = 0;
        std::vector<qint32> supportedFiletypes;
    };

    explicit DeviceBackend(NJB& device) : m_device(device) {}
    virtual ~DeviceBackend() = default;
    DeviceBackend(const DeviceBackend&) = delete;
    DeviceBackend& operator=(const DeviceBackend&) = delete;

    virtual Family family() const = 0;

    // Connection. open() takes the family's first player and sets the device object's status when one is
    // found but cannot be taken; close() lets it go, and the backend stays, closed, until the next connect.
    virtual bool open() = 0;
    virtual void close() = 0;
    // Where the open player sits on the bus; -1 when not known.
    virtual int busNumber() const = 0;
    virtual int address() const = 0;
    virtual void readIdentity(Identity& identity) = 0;
    // True when the open player is no longer on the bus; false when it is, or when that cannot be told.
    virtual bool hasLeftTheBus() = 0;
    // True when the open player shows no storage yet, as a locked phone does: it is open, but there is
    // nothing to list until storageHasAppeared() asks it again and answers true.
    virtual bool awaitsStorage() const { return false; }
    virtual bool storageHasAppeared() { return true; }
    // False when the open player refuses every write, so that the window offers none.
    virtual bool canWrite() const { return true; }

    // The library's error stack. takeErrors() answers its text and empties it; when the stack is empty it
    // answers the null text (libmtp) or the empty one (libnjb).
    virtual bool hasPendingErrors() = 0;
    virtual QString takeErrors() = 0;
    virtual void clearErrors() = 0;
    QString pendingErrors();

    // What the family offers beyond tracks, data files and playlists.
    virtual bool hasAlbums() const { return false; }
    // True when the player takes a track of this type; the supported types are those of its identity.
    virtual bool acceptsFileType(qint32 code, const std::vector<qint32>& supported) const = 0;

    // Device information and settings
    // The figures of the whole player: on a player of several storages, their sums.
    virtual Reading readDiskUsage(quint64& total, quint64& free) = 0;
    // Each storage's figures as the last successful readDiskUsage found them, when there are several.
    virtual std::vector<NJB::StorageSpace> storageSpaces() const { return {}; }
    // The battery level, and its maximum when the player tells one (0 when not); -1 when it reports none.
    virtual int readBatteryLevel(quint8& maximum) = 0;
    // The power state in words, empty when the player reports none.
    virtual QString batteryStatus() = 0;
    virtual QDateTime readClock() = 0;
    virtual std::shared_ptr<NJBTransactionResult> writeClock(const QDateTime& when) = 0;
    virtual QString readOwner() = 0;
    virtual std::shared_ptr<NJBTransactionResult> writeOwner(const QString& text) = 0;

    // Tracks. The listing's throttle flag stays set while the listing runs. The listing tells `report`, as it
    // goes, how many objects it has looked at of how many it will (0 when it cannot tell), with the records
    // read so far in `into`; when `report` answers false the listing stops there and answers the null text,
    // and `into` holds part of the player's tracks. `known` is the list last read whole from this player: a
    // backend whose tags cost an exchange each may take a track's from there when the player shows the same
    // object (identifier, name, size and type) as before.
    using ListingReport = std::function<bool(std::size_t examined, std::size_t expected)>;
    virtual QString readTracks(TrackList& into, const std::atomic<bool>& throttle,
                               const ListingReport& report, const TrackList& known) = 0;
    // Whether readTracks makes use of `known`, which is read from the disk only then.
    virtual bool takesKnownTags() const { return false; }
    // Whether the player counts the plays of its tracks, asked after a whole listing of `listed`.
    virtual bool keepsPlayCounts(const TrackList& /*listed*/) { return false; }
    // False while the backend has yet to list the player's objects, which its first listing does; what
    // needs them all (the albums) waits for that rather than holding up the first rows.
    virtual bool objectsListed() const { return true; }
    // Sends the opened file (named `name`) with the track's tags; sets the track's new identifier.
    virtual std::shared_ptr<NJBTransactionResult> sendTrack(Track& track, const UploadSource& source,
                                                            const QByteArray& name) = 0;
    // Writes the tags to the player's record of the track's id; null only when the tags read back match.
    virtual std::shared_ptr<NJBTransactionResult> writeTrackTag(const Track& track) = 0;
    // Whether a tag write on this connection was answered as done while the player kept the tags it had, as a
    // phone does whose media scanner takes them from the file: new tags reach it only inside a new copy.
    virtual bool keepsFileTags() const { return false; }
    // Reads the tags of the player's object track.itemID(); null when they are the track's as the player
    // lists them, else the failure that says what it holds.
    virtual std::shared_ptr<NJBTransactionResult> checkHeldTags(const Track& track);
    virtual std::shared_ptr<NJBTransactionResult> deleteTrack(quint32 itemID) = 0;
    // The name and size of object itemID as the player tells them now; false when it has no such object or
    // cannot say.
    virtual bool readObjectInfo(quint32 itemID, QString& name, quint64& size) {
        (void)itemID, (void)name, (void)size;
        return false;
    }
    // Receives the track or data file into the file at `path`; the caller checks the bytes that arrived.
    virtual std::shared_ptr<NJBTransactionResult> receiveObject(quint32 itemID, quint64 size,
                                                                const QByteArray& path) = 0;

    // Albums, for a family that has them.
    virtual QString readAlbums(AlbumList& into);
    // Creates the album (in the player's album folder) or updates it; `albumID` is the one the player gave.
    // True only when the album read back holds exactly the fields' tracks; otherwise `failure` gets the
    // library's text and what the player holds now.
    virtual bool writeAlbum(const Album::MTPAlbumFields& fields, bool create, quint32& albumID,
                            QString& failure);
    bool writeAlbum(const Album::MTPAlbumFields& fields, bool create, quint32& albumID) {
        QString failure;
        return writeAlbum(fields, create, albumID, failure);
    }
    virtual bool deleteAlbum(quint32 albumID);
    // The largest album art the player states it takes; zero for a figure it does not state. False when the
    // player states none.
    struct ArtLimits {
        quint32 width = 0;
        quint32 height = 0;
        quint64 bytes = 0;
    };
    virtual bool albumArtLimits(ArtLimits& limits);
    // Sends the art and reads it back: true only when the album holds these bytes.
    virtual bool sendAlbumArt(quint32 albumID, QByteArray& jpeg, quint32 width, quint32 height);

    // Data files and folders
    virtual QString readDataFiles(const std::shared_ptr<Directory>& root,
                                  const std::atomic<bool>& throttle) = 0;
    // Sends the opened file as `fileName` into the folder that `folder` names and `targetID` is; sets the
    // file's new identifier.
    virtual std::shared_ptr<NJBTransactionResult> sendFile(DataFile& file, const UploadSource& source,
                                                           const QString& fileName, const QString& folder,
                                                           quint32 targetID) = 0;
    virtual std::shared_ptr<NJBTransactionResult> makeFolder(const QString& name, const QString& inDir,
                                                             quint32 parentID, quint32 storageID,
                                                             quint32& folderID) = 0;
    virtual std::shared_ptr<NJBTransactionResult> deleteDataItem(const MyItem& item) = 0;

    // The read-back of a send. readSendableSpace answers the free space a send can use, read afresh: what
    // the player says before a send, and on a family without a reading of one object, the figure its held
    // size is counted from. readSentSize answers what the player holds of the object just sent, as cheaply
    // as the family allows (one object's record, or the fall in free space since `freeBefore`), and the unit
    // of that reading: a held size less than one unit away from the size sent is a match.
    // removeSentObject deletes a copy the read-back found wrong and answers true only when a reading shows
    // it gone.
    // `storageID` names the storage the send goes to; 0 when the library picks one with room.
    virtual Reading readSendableSpace(quint64& free, quint32 storageID) = 0;
    // What the last readSendableSpace read of that storage besides its space: the files it takes still and
    // the size of the largest file it takes; the type's maximum for what it does not state.
    struct SendLimits {
        quint64 freeObjects = ~quint64(0);
        quint64 largestFile = ~quint64(0);
    };
    virtual SendLimits lastSendLimits() const { return {}; }
    // What the player's names follow beyond a FAT volume's rules (which every name sent keeps), as its
    // library's table entry for it says.
    struct NameRules {
        bool sevenBit = false; // nothing beyond ASCII
        bool unique = false;   // no two files of one name anywhere on the player
    };
    virtual NameRules nameRules() const { return {}; }
    // The disk usage that the last readSendableSpace read along with it, for a family whose reading of the
    // sendable space is a whole reading of the disk usage; false when there is none to take.
    virtual bool diskUsageOfLastReading(quint64& /*total*/, quint64& /*free*/) const { return false; }
    virtual Reading readSentSize(quint32 itemID, quint64 freeBefore, quint64& held, quint64& unit) = 0;
    // After a deletion the library reported as failed: whether the player still holds the track or data
    // file, by default from a listing (only a failure costs it). Unavailable when the failure itself was the
    // player's answer that it holds no such item.
    virtual Reading readObjectHeld(quint32 itemID, bool track, bool& held);
    virtual bool removeSentObject(quint32 itemID, bool track, quint64 freeBefore) = 0;

    // Playlists. writePlaylist is called with the playlist locked and leaves it unlocked; the playlist is
    // marked unchanged before the library call and gets the identifier the player gave.
    virtual QString readPlaylists(PlaylistList& into) = 0;
    virtual std::shared_ptr<NJBTransactionResult> writePlaylist(Playlist& playlist,
                                                                std::unique_lock<Playlist>& guard) = 0;
    virtual std::shared_ptr<NJBTransactionResult> deletePlaylist(quint32 playlistID) = 0;
    // What the last playlist listing found to tell the user beside the playlists; empty when nothing.
    virtual QString takePlaylistNotes() { return QString(); }

protected:
    NJB& device() const { return m_device; }
    // Whether the tags read back from the player are the ones sent, as the player lists them.
    static bool sameTags(const Track& held, const Track& wanted);
    // The failure of a tag write that the read-back did not confirm: what the player holds, or why it could
    // not be read (`unread`), or that it no longer lists the track.
    std::shared_ptr<NJBTransactionResult> tagsNotTaken(const Track* held, const QString& unread) const;
    // The device object's lost-player check, for a call whose failure does not end the operation.
    bool playerWasLost();
    // Set by the main thread to stop the transfer in progress.
    std::atomic<bool>& cancelFlag();

private:
    NJB& m_device;
};
