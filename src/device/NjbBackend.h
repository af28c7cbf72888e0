#pragma once

#include "device/DeviceBackend.h"
#include "device/LibraryHandles.h"

#include <array>
#include <map>
#include <string>
#include <vector>

// The NJB family through libnjb: the NOMAD Jukebox 1 (the first generation, with Latin-1 texts and tags of
// its own) and the protocol-3 players after it.
class NjbBackend : public DeviceBackend {
public:
    explicit NjbBackend(NJB& device);
    ~NjbBackend() override;

    static std::unique_ptr<DeviceBackend> make(NJB& device) { return std::make_unique<NjbBackend>(device); }
    static void prepareLibrary() {}

    Family family() const override { return Family::Njb; }
    bool open() override;
    void close() override;
    int busNumber() const override { return m_busNumber; }
    int address() const override { return m_address; }
    void readIdentity(Identity& identity) override;
    bool hasLeftTheBus() override;

    bool hasPendingErrors() override;
    QString takeErrors() override;
    void clearErrors() override;

    bool acceptsFileType(qint32, const std::vector<qint32>&) const override { return true; }

    Reading readDiskUsage(quint64& total, quint64& free) override;
    int readBatteryLevel(quint8& maximum) override;
    QString batteryStatus() override;
    QDateTime readClock() override;
    std::shared_ptr<NJBTransactionResult> writeClock(const QDateTime& when) override;
    QString readOwner() override;
    std::shared_ptr<NJBTransactionResult> writeOwner(const QString& text) override;

    QString readTracks(TrackList& into, const std::atomic<bool>& throttle, const ListingReport& report,
                       const TrackList& known) override;
    std::shared_ptr<NJBTransactionResult> sendTrack(Track& track, const UploadSource& source,
                                                    const QByteArray& name) override;
    std::shared_ptr<NJBTransactionResult> writeTrackTag(const Track& track) override;
    std::shared_ptr<NJBTransactionResult> deleteTrack(quint32 itemID) override;
    std::shared_ptr<NJBTransactionResult> receiveObject(quint32 itemID, quint64 size,
                                                        const QByteArray& path) override;

    QString readDataFiles(const std::shared_ptr<Directory>& root, const std::atomic<bool>& throttle) override;
    std::shared_ptr<NJBTransactionResult> sendFile(DataFile& file, const UploadSource& source,
                                                   const QString& fileName, const QString& folder,
                                                   quint32 targetID) override;
    std::shared_ptr<NJBTransactionResult> makeFolder(const QString& name, const QString& inDir,
                                                     quint32 parentID, quint32 storageID,
                                                     quint32& folderID) override;
    std::shared_ptr<NJBTransactionResult> deleteDataItem(const MyItem& item) override;
    Reading readSendableSpace(quint64& free, quint32 storageID) override;
    // libnjb's sizes are 32-bit.
    SendLimits lastSendLimits() const override { return {.largestFile = 0xFFFFFFFFu}; }
    Reading readSentSize(quint32 itemID, quint64 freeBefore, quint64& held, quint64& unit) override;
    bool removeSentObject(quint32 itemID, bool track, quint64 freeBefore) override;

    QString readPlaylists(PlaylistList& into) override;
    std::shared_ptr<NJBTransactionResult> writePlaylist(Playlist& playlist,
                                                        std::unique_lock<Playlist>& guard) override;
    std::shared_ptr<NJBTransactionResult> deletePlaylist(quint32 playlistID) override;

private:
    // What the player holds of each playlist, by identifier: its name and its track identifiers in order.
    struct StoredPlaylist {
        QString name;
        std::vector<quint32> tracks;
        bool operator==(const StoredPlaylist&) const = default;
    };
    using PlaylistSnapshot = std::map<quint32, StoredPlaylist>;
    // libnjb reads one playlist only as part of the whole listing.
    QString readPlaylistSnapshot(PlaylistSnapshot& into);
    // One NJB_Update_Playlist of the given state; `playlistID` gets the identifier libnjb ends with.
    bool updatePlaylistRecord(int state, quint32& playlistID, const QByteArray& name,
                              const std::vector<quint32>& tracks);
    // Creates the playlist and reads it back: the identifier of the new playlist holding exactly `wanted`,
    // or 0. Every other playlist the attempt left is removed again; `left` tells of those that stay.
    quint32 createPlaylist(const QByteArray& name, const StoredPlaylist& wanted,
                           const PlaylistSnapshot& before, QString& left);
    // The track's tags as the player lists them; null when it is not listed or the listing failed.
    std::shared_ptr<Track> readTrackTag(quint32 itemID, QString& failed);
    bool firstGeneration() const;
    njb_t* njb() const { return m_njb.get(); }
    void enableTurbo();
    // libnjb's listing loop: the reset, then one record at a time until the list ends or an error is left.
    template <class Owner, class Record>
    QString readListing(void (*reset)(njb_t*), Record* (*next)(njb_t*), const auto& take);
    // The answer to a transfer that libnjb ended early: "Cancelled" when the user asked for it.
    // `itemID` is the item libnjb named before the failure, 0 when none.
    std::shared_ptr<NJBTransactionResult> failedTransferResult(bool cancelled, quint32 itemID = 0);
    // True when the player lists the item whose send libnjb reported as failed.
    bool sentAllTheSame(quint32 itemID, bool track);
    // The failure of a call whose library text is the whole answer.
    std::shared_ptr<NJBTransactionResult> failedCall();

    std::array<njb_t, NJB_MAX_DEVICES> m_njbs{};
    device::NJBCaptured m_njb; // the first of m_njbs, once opened and captured
    bool m_protocol3 = false;
    // Where the open player sits on the bus, to tell a vanished player from a failing one.
    std::string m_bus;
    std::string m_filename;
    int m_busNumber = -1;
    int m_address = -1;
};
