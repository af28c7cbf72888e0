#include "device/NjbBackend.h"

#include "device/LibraryRecords.h"
#include "device/ListingTexts.h"
#include "device/NJB.h"
#include "device/NjbErrorStack.h"
#include "device/TransferProgress.h"
#include "device/UploadSource.h"
#include "engine/StatusCode.h"
#include "model/DataFile.h"
#include "model/Directory.h"
#include "model/Playlist.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDate>
#include <QStringList>
#include <QTime>

#include <type_traits>

using namespace Qt::StringLiterals;

// libnjb takes a playlist's state as the program numbers it.
static_assert(Playlist::StateNew == NJB_PL_NEW && Playlist::StateUnchanged == NJB_PL_UNCHANGED &&
              Playlist::StateNameChanged == NJB_PL_CHNAME && Playlist::StateTracksChanged == NJB_PL_CHTRACKS);

namespace {

QStringList playerPath(const QString& text) {
    return Directory::normalizePathArray(text.split(u'\\'));
}

} // namespace

NjbBackend::NjbBackend(NJB& device) : DeviceBackend(device) {}

NjbBackend::~NjbBackend() = default;

bool NjbBackend::firstGeneration() const {
    return m_njb && m_njb->device_type == NJB_DEVICE_NJB1;
}

bool NjbBackend::open() {
    if (const unsigned flags = device().debug())
        NJB_Set_Debug(int(flags));
    int count = 0;
    if (NJB_Discover(m_njbs.data(), 0, &count) == -1 || count <= 0)
        return false;
    device::NJBFound found(&m_njbs[0]);
    if (NJB_Open(found.get()) == -1) {
        device().setStatus(StatusCode::CouldNotOpen);
        device::takeNjbErrors(found.get());
        return false;
    }
    device::NJBOpened opened(found.release());
    if (NJB_Capture(opened.get()) == -1) {
        device().setStatus(StatusCode::CouldNotCapture);
        device::takeNjbErrors(opened.get());
        return false;
    }
    m_njb.reset(opened.release());
    m_bus = m_njb->device && m_njb->device->bus ? m_njb->device->bus->dirname : "";
    m_filename = m_njb->device ? m_njb->device->filename : "";
    bool busOk = false;
    bool addressOk = false;
    const int bus = QString::fromStdString(m_bus).toInt(&busOk);
    const int address = QString::fromStdString(m_filename).toInt(&addressOk);
    if (busOk && addressOk) {
        m_busNumber = bus;
        m_address = address;
    }
    NJB_Set_Unicode(firstGeneration() ? NJB_UC_8859 : NJB_UC_UTF8);
    return true;
}

void NjbBackend::close() {
    m_njb.reset();
}

void NjbBackend::readIdentity(Identity& identity) {
    m_protocol3 = njb_get_device_protocol(njb()) == device::kNJBProtocol3;
    identity.protocol3 = m_protocol3;
    identity.musicAssoc = 0;
    const char* name = NJB_Get_Device_Name(njb(), 0);
    QString firmware;
    QString hardware;
    QString identifier = u""_s;
    u_int8_t major = 0, minor = 0, release = 0;
    if (NJB_Get_Firmware_Revision(njb(), &major, &minor, &release) == 0)
        firmware = u"%1.%2.%3"_s.arg(unsigned(major)).arg(unsigned(minor)).arg(unsigned(release));
    u_int8_t sdmi[16] = {};
    if (NJB_Get_SDMI_ID(njb(), sdmi) == 0) {
        for (u_int8_t byte : sdmi)
            identifier += u"%1"_s.arg(unsigned(byte), 2, 16, QChar(u'0')).toUpper();
    }
    major = minor = release = 0;
    if (NJB_Get_Hardware_Revision(njb(), &major, &minor, &release) == 0)
        hardware = u"%1.%2.%3"_s.arg(unsigned(major)).arg(unsigned(minor)).arg(unsigned(release));
    identity.deviceString = device::fromLibraryText(name);
    identity.firmwareVersionString = firmware;
    identity.deviceIDString = identifier;
    identity.deviceVersionString = hardware;
}

bool NjbBackend::hasLeftTheBus() {
    if (!m_njb)
        return false;
    usb_find_busses();
    usb_find_devices();
    for (usb_bus* bus = usb_get_busses(); bus; bus = bus->next) {
        for (struct usb_device* candidate = bus->devices; candidate; candidate = candidate->next) {
            if (m_bus == bus->dirname && m_filename == candidate->filename)
                return false;
        }
    }
    return true;
}

bool NjbBackend::hasPendingErrors() {
    return device::njbErrorsPending(njb());
}

QString NjbBackend::takeErrors() {
    return device::takeNjbErrors(njb());
}

void NjbBackend::clearErrors() {
    device::clearNjbErrors(njb());
}

void NjbBackend::enableTurbo() {
    if (m_njb)
        NJB_Set_Turbo_Mode(njb(), device().turbo() ? NJB_TURBO_ON : NJB_TURBO_OFF);
}

std::shared_ptr<NJBTransactionResult> NjbBackend::failedTransferResult(bool cancelled, quint32 itemID) {
    const QString text = takeErrors();
    if (cancelled)
        return NJBTransactionResult::initWithSuccess(true, QCoreApplication::translate("NJB", "Cancelled"));
    Log::write(text);
    // libnjb names the item once the player has taken it all: the failure came after, so it may be there.
    if (itemID != 0)
        return device().failure(
            QCoreApplication::translate("NJB", "Error uploading file; a copy may still be on the player"),
            text);
    return device().failure(text);
}

bool NjbBackend::sentAllTheSame(quint32 itemID, bool track) {
    // A send whose last answer went astray after the player took the item: the listing decides, and the
    // held size is checked after it as after any send.
    if (itemID == 0 || !device().isConnected() || hasLeftTheBus())
        return false;
    const QString earlier = takeErrors();
    bool held = false;
    if (readObjectHeld(itemID, track, held) != Reading::Read || !held) {
        Log::write(earlier);
        return false;
    }
    Log::write(u"The player holds item %1, though its send failed: %2"_s.arg(itemID).arg(earlier));
    clearErrors();
    return true;
}

std::shared_ptr<NJBTransactionResult> NjbBackend::failedCall() {
    const QString text = takeErrors();
    Log::write(text);
    return device().failure(text);
}

template <class Owner, class Record>
QString NjbBackend::readListing(void (*reset)(njb_t*), Record* (*next)(njb_t*), const auto& take) {
    // libnjb clears its errors when the next call starts, so each step is checked before the next one.
    reset(njb());
    QString failed = pendingErrors();
    while (failed.isNull()) {
        Record* entry = next(njb());
        failed = pendingErrors();
        if (!entry)
            break;
        Owner owned(entry);
        if constexpr (std::is_same_v<decltype(take(entry)), bool>) {
            if (!take(entry))
                break;
        } else {
            take(entry);
        }
    }
    // A protocol-3 player's listing is read whole at the reset: what a failed one holds is let go.
    while (!failed.isNull() && m_protocol3) {
        Owner rest(next(njb()));
        if (!rest)
            break;
    }
    return failed;
}

DeviceBackend::Reading NjbBackend::readDiskUsage(quint64& total, quint64& free) {
    if (!m_njb)
        return Reading::Unavailable;
    const QString earlier = takeErrors();
    if (!earlier.isEmpty())
        Log::write(earlier);
    u_int64_t totalBytes = 0;
    u_int64_t freeBytes = 0;
    // libnjb can answer 0 for a reply it could not read whole; its pending errors tell.
    if (NJB_Get_Disk_Usage(njb(), &totalBytes, &freeBytes) == -1 || hasPendingErrors())
        return Reading::Failed;
    total = totalBytes;
    free = freeBytes;
    return Reading::Read;
}

int NjbBackend::readBatteryLevel(quint8&) {
    const int level = NJB_Get_Battery_Level(njb());
    // The first generation knows a level only when it is full on mains power; otherwise it reports none.
    if (level == -1 && firstGeneration()) {
        Log::write(takeErrors());
        return -1;
    }
    if (level == -1) {
        Log::write(takeErrors());
        playerWasLost();
    }
    return level;
}

QString NjbBackend::batteryStatus() {
    const int charging = NJB_Get_Battery_Charging(njb());
    const int auxiliaryPower = NJB_Get_Auxpower(njb());
    if (charging == 1)
        return QCoreApplication::translate("NJB", "Charging");
    if (auxiliaryPower == 1)
        return QCoreApplication::translate("NJB", "Battery charged or not present");
    return QCoreApplication::translate("NJB", "Running off battery");
}

QDateTime NjbBackend::readClock() {
    clearErrors();
    device::NJBTime time(NJB_Get_Time(njb()));
    if (!time) {
        Log::write(takeErrors());
        playerWasLost();
        return QDateTime();
    }
    // The player's month counts from 1, as NJB_Set_Time is given it.
    const QDate date(time->year, time->month, time->day);
    const QTime clock(time->hours, time->minutes, time->seconds);
    if (!date.isValid() || !clock.isValid())
        return QDateTime();
    return QDateTime(date, clock, Qt::LocalTime);
}

std::shared_ptr<NJBTransactionResult> NjbBackend::writeClock(const QDateTime& when) {
    njb_time_t time{};
    time.year = int16_t(when.date().year());
    time.month = int16_t(when.date().month());
    time.day = int16_t(when.date().day());
    time.weekday = int16_t(when.date().dayOfWeek() % 7);
    time.hours = int16_t(when.time().hour());
    time.minutes = int16_t(when.time().minute());
    time.seconds = int16_t(when.time().second());
    clearErrors();
    if (NJB_Set_Time(njb(), &time) == -1)
        return failedCall();
    return NJBTransactionResult::initWithSuccess(true);
}

QString NjbBackend::readOwner() {
    device::CText owner(NJB_Get_Owner_String(njb()));
    if (!owner) {
        Log::write(takeErrors());
        playerWasLost();
        return QString();
    }
    return device::fromNJBText(owner.get(), firstGeneration());
}

std::shared_ptr<NJBTransactionResult> NjbBackend::writeOwner(const QString& text) {
    // libnjb keeps at most 128 bytes of an owner name.
    const bool latin1 = firstGeneration();
    QString cut = text.left(128);
    QByteArray name = device::njbText(cut, latin1, 128);
    while (name.size() > 128) {
        cut.chop(cut.size() > 1 && cut.at(cut.size() - 1).isLowSurrogate() ? 2 : 1);
        name = device::njbText(cut, latin1, 128);
    }
    clearErrors();
    if (NJB_Set_Owner_String(njb(), name.constData()) == -1)
        return failedCall();
    return NJBTransactionResult::initWithSuccess(true);
}

QString NjbBackend::readTracks(TrackList& into, const std::atomic<bool>&, const ListingReport& report,
                               const TrackList&) {
    ListingTexts texts(firstGeneration());
    bool stopped = false;
    QString failed =
        readListing<device::NJBSongid>(NJB_Reset_Get_Track_Tag, NJB_Get_Track_Tag, [&](njb_songid_t* tag) {
            into.push_back(device::trackFromSongid(tag, texts));
            stopped = !report(into.size(), 0);
            return !stopped;
        });
    // A protocol-3 player's list was read whole at the reset: what the stop left is let go, so that the next
    // listing starts afresh.
    while (stopped && m_protocol3 && failed.isNull()) {
        device::NJBSongid rest(NJB_Get_Track_Tag(njb()));
        if (!rest)
            break;
    }
    if (stopped)
        clearErrors();
    return failed;
}

std::shared_ptr<NJBTransactionResult> NjbBackend::sendTrack(Track& track, const UploadSource& source,
                                                            const QByteArray& name) {
    enableTurbo();
    device::NJBSongid tag = device::songidStructFromTrack(track, firstGeneration());
    u_int32_t trackID = 0;
    clearErrors();
    std::atomic<bool>& cancel = cancelFlag();
    cancel.store(false);
    // libnjb takes a path only: one that opens the file already checked.
    if (NJB_Send_Track(njb(), source.reopenPath().constData(), tag.get(), device::progress, &cancel,
                       &trackID) == -1) {
        // libnjb deletes the half-sent track itself on protocol-3 players, not on the first generation.
        if (cancel.load() && trackID != 0 && firstGeneration())
            NJB_Delete_Track(njb(), trackID);
        if (!cancel.load() && sentAllTheSame(trackID, true))
            track.setItemID(trackID);
        else
            return failedTransferResult(cancel.load(), trackID);
    } else {
        track.setItemID(trackID);
    }
    // The player keeps the name it was sent in the track's tag.
    track.setFilename(QString::fromLocal8Bit(name));
    return nullptr;
}

std::shared_ptr<Track> NjbBackend::readTrackTag(quint32 itemID, QString& failed) {
    // libnjb reads no single tag: the first generation walks the list one tag at a time, so the walk stops
    // at the track; protocol 3 reads the whole list at the reset, and what it holds is let go.
    std::shared_ptr<Track> found;
    NJB_Reset_Get_Track_Tag(njb());
    failed = pendingErrors();
    while (failed.isNull() && !found) {
        device::NJBSongid tag(NJB_Get_Track_Tag(njb()));
        failed = pendingErrors();
        if (!tag)
            break;
        if (tag->trid == itemID)
            found = device::trackFromSongid(tag.get(), firstGeneration());
    }
    while (m_protocol3) {
        device::NJBSongid rest(NJB_Get_Track_Tag(njb()));
        if (!rest)
            break;
    }
    return found;
}

std::shared_ptr<NJBTransactionResult> NjbBackend::writeTrackTag(const Track& track) {
    const bool latin1 = firstGeneration();
    device::NJBSongid tag = device::songidStructFromTrack(track, latin1);
    // The tags as the player would list them once it took them: texts cut and converted as they go out.
    const std::shared_ptr<Track> wanted = device::trackFromSongid(tag.get(), latin1);
    // The first generation answers nothing to a tag change: libnjb reports success whatever it did, and
    // only the tag read back tells.
    const bool answered = NJB_Replace_Track_Tag(njb(), track.itemID(), tag.get()) != -1;
    const QString errors = answered ? QString() : takeErrors();
    // A protocol-3 player answers each of libnjb's two updates with a status that libnjb checks, and
    // libnjb reads no tag but as the whole listing: that is read only to tell what a failure left.
    if (answered && m_protocol3)
        return nullptr;
    QString unread;
    std::shared_ptr<Track> held = readTrackTag(track.itemID(), unread);
    // A reply lost once does not leave the result untold.
    if (!unread.isNull())
        held = readTrackTag(track.itemID(), unread);
    clearErrors();
    if (held && sameTags(*held, *wanted))
        return nullptr;
    Log::write(errors);
    return tagsNotTaken(held.get(), unread);
}

std::shared_ptr<NJBTransactionResult> NjbBackend::deleteTrack(quint32 itemID) {
    if (NJB_Delete_Track(njb(), itemID) == -1)
        return failedCall();
    return nullptr;
}

std::shared_ptr<NJBTransactionResult> NjbBackend::receiveObject(quint32 itemID, quint64 size,
                                                                const QByteArray& path) {
    enableTurbo();
    clearErrors();
    std::atomic<bool>& cancel = cancelFlag();
    cancel.store(false);
    if (NJB_Get_Track(njb(), itemID, u_int32_t(size), path.constData(), device::progress, &cancel) == -1)
        return failedTransferResult(cancel.load());
    return nullptr;
}

QString NjbBackend::readDataFiles(const std::shared_ptr<Directory>& root, const std::atomic<bool>&) {
    return readListing<device::NJBDatafile>(
        NJB_Reset_Get_Datafile_Tag, NJB_Get_Datafile_Tag, [&](njb_datafile_t* record) {
            const bool latin1 = firstGeneration();
            const QString name = record->filename ? device::fromNJBText(record->filename, latin1) : u""_s;
            const QStringList path =
                record->folder ? playerPath(device::fromNJBText(record->folder, latin1)) : QStringList();
            // A folder is listed as its "." entry.
            if (name == u"."_s) {
                if (path.isEmpty())
                    return;
                const QString folderName = path.last();
                const QStringList parentPath = path.mid(0, path.size() - 1);
                std::shared_ptr<Directory> parent = Directory::asFolder(root->itemWithPath(parentPath));
                if (!parent || !parent->containsItemWithName(folderName)) {
                    auto folder = std::make_shared<Directory>(folderName);
                    folder->setItemID(record->dfid);
                    root->addItem(folder, parentPath);
                }
                return;
            }
            auto file = std::make_shared<DataFile>();
            file->setFilename(name);
            file->setSize(record->filesize);
            file->setItemID(record->dfid);
            root->addItem(file, path);
        });
}

std::shared_ptr<NJBTransactionResult> NjbBackend::sendFile(DataFile& file, const UploadSource& source,
                                                           const QString& fileName, const QString& folder,
                                                           quint32) {
    enableTurbo();
    const bool latin1 = firstGeneration();
    const QByteArray name = device::njbText(fileName, latin1);
    const QByteArray folderText = device::njbText(folder, latin1);
    u_int32_t fileID = 0;
    clearErrors();
    std::atomic<bool>& cancel = cancelFlag();
    cancel.store(false);
    if (NJB_Send_File(njb(), source.reopenPath().constData(), name.constData(), folderText.constData(),
                      device::progress, &cancel, &fileID) == -1) {
        // As with tracks: the first generation keeps what arrived of a stopped send as a whole file.
        if (cancel.load() && fileID != 0 && latin1)
            NJB_Delete_Datafile(njb(), fileID);
        if (!cancel.load() && sentAllTheSame(fileID, false))
            file.setItemID(fileID);
        else
            return failedTransferResult(cancel.load(), fileID);
    } else {
        file.setItemID(fileID);
    }
    return nullptr;
}

std::shared_ptr<NJBTransactionResult> NjbBackend::makeFolder(const QString& name, const QString& inDir,
                                                             quint32, quint32, quint32& folderID) {
    const QByteArray path = device::njbText(inDir + name, firstGeneration());
    u_int32_t made = 0;
    clearErrors();
    if (NJB_Create_Folder(njb(), path.constData(), &made) == -1)
        return failedCall();
    folderID = made;
    return nullptr;
}

std::shared_ptr<NJBTransactionResult> NjbBackend::deleteDataItem(const MyItem& item) {
    // A folder that was never stored on the player has nothing to delete there.
    if (item.itemID() != 0 && NJB_Delete_Datafile(njb(), item.itemID()) == -1)
        return failedCall();
    return nullptr;
}

DeviceBackend::Reading NjbBackend::readSendableSpace(quint64& free, quint32) {
    quint64 total = 0;
    const Reading reading = readDiskUsage(total, free);
    // The first generation answers a busy reading with success and without figures.
    return reading == Reading::Read && total == 0 ? Reading::Failed : reading;
}

DeviceBackend::Reading NjbBackend::readSentSize(quint32, quint64 freeBefore, quint64& held, quint64& unit) {
    // libnjb reads no single item, but nothing else changes the disk while the worker sends: the space the
    // send took is what the player holds of it.
    quint64 free = 0;
    const Reading reading = readSendableSpace(free, 0);
    if (reading != Reading::Read)
        return reading;
    held = freeBefore > free ? freeBefore - free : 0;
    // Protocol-3 players count their space in KiB.
    unit = m_protocol3 ? 1024 : 1;
    return Reading::Read;
}

bool NjbBackend::removeSentObject(quint32 itemID, bool track, quint64 freeBefore) {
    clearErrors();
    // The reading decides, not the deletion's answer.
    if ((track ? NJB_Delete_Track(njb(), itemID) : NJB_Delete_Datafile(njb(), itemID)) == -1)
        Log::write(takeErrors());
    quint64 free = 0;
    return readSendableSpace(free, 0) == Reading::Read && free >= freeBefore;
}

QString NjbBackend::readPlaylists(PlaylistList& into) {
    return readListing<device::NJBPlaylist>(
        NJB_Reset_Get_Playlist, NJB_Get_Playlist, [&](njb_playlist_t* record) {
            auto playlist = std::make_shared<Playlist>();
            if (record->name)
                playlist->setName(device::fromNJBText(record->name, firstGeneration()));
            playlist->setPlaylistID(record->plid);
            NJB_Playlist_Reset_Gettrack(record);
            while (njb_playlist_track_t* track = NJB_Playlist_Gettrack(record)) {
                auto placeholder = std::make_shared<Track>();
                placeholder->setItemID(track->trackid);
                playlist->addTrack(std::move(placeholder));
            }
            playlist->setState(Playlist::StateUnchanged);
            into.push_back(std::move(playlist));
        });
}

QString NjbBackend::readPlaylistSnapshot(PlaylistSnapshot& into) {
    PlaylistList list;
    QString failed = readPlaylists(list);
    // A reply lost once does not leave the result of a write untold.
    if (!failed.isNull()) {
        list.clear();
        failed = readPlaylists(list);
    }
    for (const std::shared_ptr<Playlist>& playlist : list) {
        StoredPlaylist& stored = into[playlist->playlistID()];
        stored.name = playlist->name();
        for (const std::shared_ptr<Track>& track : playlist->tracks())
            stored.tracks.push_back(track->itemID());
    }
    return failed;
}

bool NjbBackend::updatePlaylistRecord(int state, quint32& playlistID, const QByteArray& name,
                                      const std::vector<quint32>& tracks) {
    device::NJBPlaylist record(NJB_Playlist_New());
    NJB_Playlist_Set_Name(record.get(), name.constData());
    record->plid = playlistID;
    for (quint32 track : tracks)
        NJB_Playlist_Addtrack(record.get(), NJB_Playlist_Track_New(track), NJB_PL_END);
    record->_state = state;
    clearErrors();
    const bool stored = NJB_Update_Playlist(njb(), record.get()) != -1;
    playlistID = record->plid;
    return stored;
}

quint32 NjbBackend::createPlaylist(const QByteArray& name, const StoredPlaylist& wanted,
                                   const PlaylistSnapshot& before, QString& left) {
    quint32 answered = 0;
    if (!updatePlaylistRecord(NJB_PL_NEW, answered, name, wanted.tracks))
        Log::write(takeErrors());
    // libnjb creates the playlist and then adds its tracks: a failure in between leaves an empty one, and a
    // lost reply one that libnjb never names. What the player holds now tells.
    PlaylistSnapshot after;
    if (const QString failed = readPlaylistSnapshot(after); !failed.isNull()) {
        Log::write(failed);
        left = QCoreApplication::translate("NJB", "The playlists could not be read back");
        return 0;
    }
    quint32 made = 0;
    const auto findMade = [&] {
        for (const auto& [id, stored] : after)
            if (!before.contains(id) && stored == wanted && (made == 0 || id == answered))
                made = id;
    };
    findMade();
    // libnjb reads a playlist whose track reply failed as an empty one, without an error: one more look
    // before a copy is taken for incomplete.
    if (made == 0) {
        after.clear();
        if (readPlaylistSnapshot(after).isNull())
            findMade();
    }
    std::vector<quint32> strays;
    for (const auto& [id, stored] : after)
        if (!before.contains(id) && id != made)
            strays.push_back(id);
    for (quint32 id : strays)
        NJB_Delete_Playlist(njb(), id);
    if (!strays.empty()) {
        PlaylistSnapshot cleaned;
        readPlaylistSnapshot(cleaned);
        for (quint32 id : strays)
            if (auto stray = cleaned.find(id); stray != cleaned.end())
                left += QCoreApplication::translate("NJB",
                                                    "The player holds an incomplete copy \"%1\" (%n "
                                                    "track(s)) that could not be removed.",
                                                    nullptr, int(stray->second.tracks.size()))
                            .arg(stray->second.name);
    }
    clearErrors();
    return made;
}

std::shared_ptr<NJBTransactionResult> NjbBackend::writePlaylist(Playlist& playlist,
                                                                std::unique_lock<Playlist>& guard) {
    const quint32 state = playlist.state();
    const quint32 oldID = playlist.playlistID();
    const bool latin1 = firstGeneration();
    const QByteArray name = device::njbText(playlist.name(), latin1);
    StoredPlaylist wanted{device::fromNJBText(name.constData(), latin1), {}};
    for (const std::shared_ptr<Track>& track : playlist.tracks())
        wanted.tracks.push_back(track ? track->itemID() : 0);
    playlist.setState(Playlist::StateUnchanged);
    guard.unlock();
    // The record ends naming what the player holds, and stays marked for whatever did not get there.
    const auto settle = [&](quint32 id, quint32 unstored) {
        guard.lock();
        playlist.setPlaylistID(id);
        playlist.keepUnstored(unstored);
        guard.unlock();
    };
    const auto failed = [&](const QString& text, const QString& detail = QString()) {
        Log::write(text + u" "_s + detail);
        return device().failure(text, detail);
    };

    PlaylistSnapshot before;
    if (const QString unread = readPlaylistSnapshot(before); !unread.isNull()) {
        settle(oldID, state);
        return failed(QCoreApplication::translate("NJB", "Could not read the playlists"), unread);
    }
    const auto old = oldID == 0 ? before.end() : before.find(oldID);

    // A new playlist, or one the player no longer holds, is created whole.
    if (old == before.end()) {
        QString left;
        const quint32 made = createPlaylist(name, wanted, before, left);
        if (made == 0) {
            settle(0, Playlist::StateNew);
            return failed(QCoreApplication::translate("NJB", "Could not create the playlist"), left);
        }
        settle(made, Playlist::StateUnchanged);
        return NJBTransactionResult::initWithSuccess(true);
    }

    // An earlier attempt may have stored it after all.
    if (old->second == wanted) {
        settle(oldID, Playlist::StateUnchanged);
        return NJBTransactionResult::initWithSuccess(true);
    }

    if (state == Playlist::StateNameChanged && old->second.tracks == wanted.tracks) {
        quint32 id = oldID;
        if (!updatePlaylistRecord(NJB_PL_CHNAME, id, name, {}))
            Log::write(takeErrors());
        PlaylistSnapshot after;
        QString unread = readPlaylistSnapshot(after);
        if (unread.isNull() && (!after.contains(oldID) || after[oldID] != wanted)) {
            after.clear();
            unread = readPlaylistSnapshot(after);
        }
        clearErrors();
        const auto renamed = after.find(oldID);
        if (unread.isNull() && renamed != after.end() && renamed->second == wanted) {
            settle(oldID, Playlist::StateUnchanged);
            return NJBTransactionResult::initWithSuccess(true);
        }
        settle(oldID, state);
        if (!unread.isNull())
            return failed(QCoreApplication::translate("NJB", "Could not rename the playlist"), unread);
        return failed(QCoreApplication::translate("NJB", "Could not rename the playlist"),
                      QCoreApplication::translate("NJB", "The player keeps it as \"%1\".")
                          .arg(renamed != after.end() ? renamed->second.name : old->second.name));
    }

    // libnjb would delete the old playlist before it makes the new one (or, on the first generation,
    // rename it to "dead.playlist" first): a failure in between loses it. The new one is made whole and
    // read back first, and only then is the old one removed.
    QString left;
    const quint32 made = createPlaylist(name, wanted, before, left);
    if (made == 0) {
        settle(oldID, Playlist::StateTracksChanged);
        return failed(QCoreApplication::translate("NJB", "Could not store the playlist"),
                      (left.isEmpty() ? QString() : left + u" "_s) +
                          QCoreApplication::translate("NJB", "The player keeps the playlist as it was."));
    }
    if (NJB_Delete_Playlist(njb(), oldID) == -1)
        Log::write(takeErrors());
    PlaylistSnapshot after;
    const QString unread = readPlaylistSnapshot(after);
    clearErrors();
    if (unread.isNull() && !after.contains(oldID) && after.contains(made)) {
        settle(made, Playlist::StateUnchanged);
        return NJBTransactionResult::initWithSuccess(true);
    }
    // The old one stays: the new copy goes again, so that the player holds one playlist of that name.
    NJB_Delete_Playlist(njb(), made);
    PlaylistSnapshot undone;
    const QString unreadUndone = readPlaylistSnapshot(undone);
    clearErrors();
    if (unreadUndone.isNull() && !undone.contains(made)) {
        settle(oldID, Playlist::StateTracksChanged);
        return failed(QCoreApplication::translate("NJB", "Could not store the playlist"),
                      QCoreApplication::translate("NJB",
                                                  "The old copy could not be removed; the player keeps "
                                                  "the playlist as it was."));
    }
    settle(made, Playlist::StateUnchanged);
    return failed(QCoreApplication::translate("NJB", "Could not store the playlist"),
                  QCoreApplication::translate("NJB", "The player now holds two playlists named \"%1\": the "
                                                     "old one and the new one.")
                      .arg(wanted.name));
}

std::shared_ptr<NJBTransactionResult> NjbBackend::deletePlaylist(quint32 playlistID) {
    const bool answered = NJB_Delete_Playlist(njb(), playlistID) != -1;
    const QString errors = answered ? QString() : takeErrors();
    // A lost reply may hide a delete that was carried out, and a zero status one that was not.
    PlaylistSnapshot after;
    const QString unread = readPlaylistSnapshot(after);
    clearErrors();
    if (unread.isNull() && !after.contains(playlistID))
        return NJBTransactionResult::initWithSuccess(true);
    Log::write(errors);
    return device().failure(QCoreApplication::translate("NJB", "Could not delete the playlist"),
                            unread.isNull() ? QCoreApplication::translate("NJB", "The player still holds it.")
                                            : unread);
}
