#include "device/MtpBackend.h"

#include "device/LibraryRecords.h"
#include "device/ListingTexts.h"
#include "device/NJB.h"
#include "device/TransferProgress.h"
#include "device/UploadSource.h"
#include "model/DataFile.h"
#include "model/Directory.h"
#include "model/Playlist.h"
#include "platform/Log.h"
#include "platform/TransferJournal.h"
#include "tools/PlayerFileNames.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <strings.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A listed playlist or album as the player holds it: its tracks by id only, to be matched with the track
// list.
void takeReferences(Playlist& list, const uint32_t* tracks, uint32_t count) {
    for (uint32_t i = 0; tracks && i < count; ++i) {
        auto placeholder = std::make_shared<Track>();
        placeholder->setItemID(tracks[i]);
        list.addTrack(std::move(placeholder));
    }
    list.setState(Playlist::StateUnchanged);
}

void waitAfterCancel() {
    std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Copies libmtp's folder tree into the directory, in the order a recursion over sibling then child would
// take, but without recursion: a player can report folder chains of any depth.
// `storages` holds the top-level entry of each storage on a player with several; a folder at the root goes
// into its storage's entry, so that same-named root folders of two storages stay apart.
void libmtpFolder_tToDir(LIBMTP_folder_t* folder, const std::shared_ptr<Directory>& directory,
                         const std::map<quint32, std::shared_ptr<Directory>>& storages) {
    std::vector<std::pair<LIBMTP_folder_t*, std::shared_ptr<Directory>>> pending;
    pending.emplace_back(folder, directory);
    while (!pending.empty()) {
        auto [node, into] = std::move(pending.back());
        pending.pop_back();
        for (; node; node = node->sibling) {
            const QString name = node->name ? device::fromLibraryText(node->name) : u"(unnamed directory)"_s;
            std::shared_ptr<Directory> parent = into;
            if (into == directory) {
                auto entry = storages.find(node->storage_id);
                if (entry != storages.end())
                    parent = entry->second;
            }
            std::shared_ptr<Directory> made = parent->addNewDirectory(QStringList{name});
            made->setItemID(node->folder_id);
            if (!storages.empty())
                made->setStorageID(node->storage_id);
            if (node->child)
                pending.emplace_back(node->child, made);
        }
    }
}

} // namespace

MtpBackend::MtpBackend(NJB& device) : DeviceBackend(device) {}

MtpBackend::~MtpBackend() = default;

void MtpBackend::prepareLibrary() {
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        LIBMTP_Set_Debug(0);
        LIBMTP_Init();
    });
}

bool MtpBackend::open() {
    LIBMTP_raw_device_t* raw = nullptr;
    int found = 0;
    const LIBMTP_error_number_t answer = LIBMTP_Detect_Raw_Devices(&raw, &found);
    const device::MTPRawDevices owned(raw);
    if (answer != LIBMTP_ERROR_NONE || !raw || found <= 0)
        return false;
    // libmtp's device-flags.h: DEVICE_FLAG_BROKEN_MTPGETOBJPROPLIST. The table entry, not the flags the
    // extensions add at open, decides whether libmtp asks for one object's property list.
    constexpr uint32_t brokenObjectPropertyLists = 0x00000004;
    m_propertyListsBroken = (raw[0].device_entry.device_flags & brokenObjectPropertyLists) != 0;
    // DEVICE_FLAG_ONLY_7BIT_FILENAMES and DEVICE_FLAG_UNIQUE_FILENAMES.
    m_nameRules = {.sevenBit = (raw[0].device_entry.device_flags & 0x00000020) != 0,
                   .unique = (raw[0].device_entry.device_flags & 0x02000000) != 0};
    // libmtp's cached open reads every object's information before it returns, one exchange each on such a
    // player, and cannot be followed or stopped. Opened uncached, the objects are listed folder by folder
    // when a listing first needs them, and the tracks show as each folder comes in.
    m_mtp.reset(m_propertyListsBroken ? LIBMTP_Open_Raw_Device_Uncached(&raw[0])
                                      : LIBMTP_Open_Raw_Device(&raw[0]));
    if (!m_mtp)
        return false;
    m_objectsListed = !m_propertyListsBroken;
    m_bus = raw[0].bus_location;
    m_address = raw[0].devnum;
    // libmtp opens a locked phone (one that has not been set to file transfer) as a player without storage.
    m_awaitsStorage = !mtp()->storage;
    m_needsMtpz = false;
    m_keepsFileTags = false;
    m_artLimits.reset();
    m_albumObjects = true;
    m_shownProperties.clear();
    bool phone = false;
    for (const LIBMTP_device_extension_t* extension = mtp()->extensions; extension;
         extension = extension->next) {
        m_needsMtpz =
            m_needsMtpz || (extension->name && std::strcmp(extension->name, "microsoft.com/MTPZ") == 0);
        phone = phone || (extension->name && std::strcmp(extension->name, "android.com") == 0);
    }
    m_playlistFiles.start(phone);
    return true;
}

void MtpBackend::close() {
    m_playlistFiles.stop();
    m_mtp.reset();
    m_objectsListed = false;
    m_hasProperty.clear();
    m_storageSpaces.clear();
    m_awaitsStorage = false;
    m_needsMtpz = false;
}

bool MtpBackend::storageHasAppeared() {
    if (!m_mtp)
        return false;
    // A phone still locked answers no storage IDs, which libmtp reports as a failure.
    if (LIBMTP_Get_Storage(mtp(), LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0 || !mtp()->storage) {
        LIBMTP_Clear_Errorstack(mtp());
        return false;
    }
    m_awaitsStorage = false;
    return true;
}

void MtpBackend::locateDefaultFolders() {
    // The folders libmtp's cached open finds in the primary storage's root and sends files, playlists and
    // albums to when the caller names none; by the same names.
    if (!mtp()->storage)
        return;
    struct Default {
        uint32_t LIBMTP_mtpdevice_t::*folder;
        std::initializer_list<const char*> names;
    };
    const Default defaults[] = {
        {&LIBMTP_mtpdevice_t::default_music_folder, {"My Music", "My_Music", "Music"}},
        {&LIBMTP_mtpdevice_t::default_playlist_folder, {"My Playlists", "My_Playlists", "Playlists"}},
        {&LIBMTP_mtpdevice_t::default_picture_folder, {"My Pictures", "My_Pictures", "Pictures"}},
        {&LIBMTP_mtpdevice_t::default_video_folder, {"My Video", "My_Video", "Video"}},
        {&LIBMTP_mtpdevice_t::default_organizer_folder, {"My Organizer", "My_Organizer"}},
        {&LIBMTP_mtpdevice_t::default_zencast_folder, {"ZENcast", "Datacasts"}},
        {&LIBMTP_mtpdevice_t::default_album_folder, {"My Albums", "My_Albums", "Albums"}},
        {&LIBMTP_mtpdevice_t::default_text_folder, {"Text", "Texts"}},
    };
    LIBMTP_file_t* chain =
        LIBMTP_Get_Files_And_Folders(mtp(), mtp()->storage->id, LIBMTP_FILES_AND_FOLDERS_ROOT);
    while (chain) {
        const device::MTPFile entry = device::takeFirst<device::MTPFile>(chain);
        if (entry->filetype != LIBMTP_FILETYPE_FOLDER || !entry->filename)
            continue;
        for (const Default& known : defaults)
            for (const char* name : known.names)
                if (strcasecmp(entry->filename, name) == 0)
                    mtp()->*known.folder = entry->item_id;
    }
    // Without them files go to the root, as libmtp sends them when it finds none.
    const QString failed = pendingErrors();
    if (!failed.isNull())
        Log::write(u"Could not look for the default folders: %1"_s.arg(failed));
}

QString MtpBackend::listObjects(const FolderTaker& take) {
    for (const LIBMTP_devicestorage_t* storage = mtp()->storage; storage; storage = storage->next) {
        std::vector<uint32_t> pending{LIBMTP_FILES_AND_FOLDERS_ROOT};
        while (!pending.empty()) {
            const uint32_t folder = pending.back();
            pending.pop_back();
            LIBMTP_Clear_Errorstack(mtp());
            LIBMTP_file_t* chain = LIBMTP_Get_Files_And_Folders(mtp(), storage->id, folder);
            std::vector<device::MTPFile> objects;
            while (chain)
                objects.push_back(device::takeFirst<device::MTPFile>(chain));
            // An empty folder answers nothing with an empty stack; a folder whose objects could not be listed
            // leaves the reason there. libmtp asks the player about each object's size by its format, and a
            // player may refuse to describe a format that is no track's: that costs the other objects
            // nothing.
            if (const QString failed = pendingErrors(); !failed.isNull()) {
                if (objects.empty())
                    return failed;
                Log::write(u"Listing the objects: %1"_s.arg(failed));
            }
            m_playlistFiles.noteObjects(objects);
            for (auto object = objects.rbegin(); object != objects.rend(); ++object)
                if ((*object)->filetype == LIBMTP_FILETYPE_FOLDER)
                    pending.push_back((*object)->item_id);
            if (take && !take(objects))
                return QString();
        }
    }
    m_objectsListed = true;
    return QString();
}

QString MtpBackend::listObjectsOnce() {
    return m_objectsListed ? QString() : listObjects(nullptr);
}

void MtpBackend::readIdentity(Identity& identity) {
    identity.protocol3 = false;
    if (!m_objectsListed)
        locateDefaultFolders();
    identity.musicAssoc = mtp()->default_music_folder;
    device::CText model(LIBMTP_Get_Modelname(mtp()));
    device::CText serial(LIBMTP_Get_Serialnumber(mtp()));
    device::CText version(LIBMTP_Get_Deviceversion(mtp()));
    if (model)
        identity.deviceString = device::fromLibraryText(model.get());
    if (serial)
        identity.deviceIDString = device::fromLibraryText(serial.get());
    const QString versionText = device::fromLibraryText(version.get());
    const QStringList parts = versionText.split(u'_');
    if (version && parts.size() == 2) {
        identity.firmwareVersionString = parts.at(0);
        identity.deviceVersionString = parts.at(1);
    } else {
        identity.deviceVersionString = versionText;
        identity.firmwareVersionString = u""_s;
    }

    uint8_t maximum = 0;
    uint8_t current = 0;
    if (LIBMTP_Get_Batterylevel(mtp(), &maximum, &current) != 0) {
        Log::write(u"Could not get battery level property description"_s);
        Log::write(takeErrors());
    } else if (maximum != 0) {
        // libmtp answers 0 for a player that reports no maximum; a level is never divided by that.
        identity.batteryLevelMax = maximum;
    }

    uint16_t* types = nullptr;
    uint16_t length = 0;
    std::vector<qint32> supported;
    const int answer = LIBMTP_Get_Supported_Filetypes(mtp(), &types, &length);
    const device::CArray<uint16_t> owned(types);
    if (answer == 0 && types) {
        for (uint16_t i = 0; i < length; ++i)
            supported.push_back(device::fileTypeFromLibmtp(types[i]));
        // A phone lists no abstract album: it groups the tracks by the album tag of their files itself.
        m_albumObjects = std::find(types, types + length, uint16_t(LIBMTP_FILETYPE_ALBUM)) != types + length;
    } else {
        LIBMTP_Clear_Errorstack(mtp());
    }
    identity.supportedFiletypes = std::move(supported);
}

bool MtpBackend::hasLeftTheBus() {
    if (m_address < 0)
        return false;
    LIBMTP_raw_device_t* raw = nullptr;
    int found = 0;
    const LIBMTP_error_number_t answer = LIBMTP_Detect_Raw_Devices(&raw, &found);
    const device::MTPRawDevices owned(raw);
    if (answer == LIBMTP_ERROR_NO_DEVICE_ATTACHED)
        return true;
    if (answer != LIBMTP_ERROR_NONE)
        return false;
    for (int i = 0; raw && i < found; ++i) {
        if (raw[i].bus_location == m_bus && raw[i].devnum == m_address)
            return false;
    }
    return true;
}

bool MtpBackend::hasPendingErrors() {
    return m_mtp && LIBMTP_Get_Errorstack(mtp());
}

QString MtpBackend::takeErrors() {
    if (!m_mtp)
        return QString();
    LIBMTP_error_t* entry = LIBMTP_Get_Errorstack(mtp());
    if (!entry)
        return QString();
    QString text;
    for (; entry; entry = entry->next)
        text +=
            u"(%1) %2;"_s.arg(quint16(entry->errornumber)).arg(device::fromLibraryText(entry->error_text));
    LIBMTP_Clear_Errorstack(mtp());
    return text;
}

void MtpBackend::clearErrors() {
    if (m_mtp)
        LIBMTP_Clear_Errorstack(mtp());
}

bool MtpBackend::errorStackHasCancel() const {
    if (!m_mtp)
        return false;
    for (LIBMTP_error_t* entry = LIBMTP_Get_Errorstack(mtp()); entry; entry = entry->next) {
        if (entry->errornumber == LIBMTP_ERROR_CANCELLED)
            return true;
    }
    return false;
}

void MtpBackend::discardUnfinishedObject(uint32_t objectID) {
    if (objectID == 0)
        return;
    LIBMTP_Delete_Object(mtp(), objectID);
    LIBMTP_Clear_Errorstack(mtp());
}

std::shared_ptr<NJBTransactionResult> MtpBackend::failedSendResult(uint32_t objectID, const QString& name) {
    if (errorStackHasCancel()) {
        LIBMTP_Clear_Errorstack(mtp());
        discardUnfinishedObject(objectID);
        waitAfterCancel();
        return NJBTransactionResult::initWithSuccess(true, QCoreApplication::translate("NJB", "Cancelled"));
    }
    Log::write(u"Error uploading file"_s);
    const QString text = takeErrors();
    Log::write(text);
    // libmtp puts the player's response code into the text: MTP's Invalid_Dataset or
    // Invalid_ObjectProp_Value to the object's information.
    static const QRegularExpression refusedInfo(u"PTP Layer error (a806|a803): send_file_object_info"_s);
    if (objectID == 0 && !name.isEmpty() && refusedInfo.match(text).hasMatch())
        return device().failure(PlayerFileNames::refusalText(name), text);
    // Before the data the identifier libmtp hands back is not the object's (a failed SendObjectPropList
    // leaves its own command's parameter there), and the player may have made the object all the same.
    if (objectID == 0)
        return device().failure(
            QCoreApplication::translate("NJB", "Error uploading file; the player may hold an empty copy"),
            text);
    const auto failed = [&](const QString& what) { return device().failure(what, text); };
    // A player whose data phase stalled keeps the object it made for the file, empty.
    if (removeSentObject(objectID, false, 0))
        return failed(
            QCoreApplication::translate("NJB", "Error uploading file; the incomplete copy was removed"));
    quint64 held = 0;
    quint64 unit = 1;
    if (readSentSize(objectID, 0, held, unit) == Reading::Read)
        return failed(QCoreApplication::translate("NJB",
                                                  "Error uploading file; a copy of %1 bytes could not be "
                                                  "removed and is still on the player")
                          .arg(QLocale().toString(held)));
    return failed(QCoreApplication::translate("NJB",
                                              "Error uploading file; a copy could not be removed and may "
                                              "still be on the player"));
}

std::shared_ptr<NJBTransactionResult> MtpBackend::failedDeletion(const QString& what) {
    // The player answering that it has no such object is a reading of its own.
    m_deletedNothing = false;
    for (LIBMTP_error_t* entry = LIBMTP_Get_Errorstack(mtp()); entry; entry = entry->next)
        m_deletedNothing =
            m_deletedNothing || (entry->error_text && std::strstr(entry->error_text, "Error 2009"));
    return failedCall(what);
}

std::shared_ptr<NJBTransactionResult> MtpBackend::failedCall(const QString& what) {
    Log::write(what);
    const QString text = takeErrors();
    Log::write(text);
    return device().failure(what, text);
}

bool MtpBackend::acceptsFileType(qint32 code, const std::vector<qint32>& supported) const {
    if (supported.empty()) {
        Log::write(u"Player claims it supports no types; we will allow all"_s);
        return true;
    }
    Log::write(u"checking to see if we support type %1"_s.arg(code));
    for (qint32 type : supported) {
        Log::write(u"supported type: %1"_s.arg(type));
        if (type == code)
            return true;
    }
    return false;
}

DeviceBackend::Reading MtpBackend::readDiskUsage(quint64& total, quint64& free) {
    if (!m_mtp)
        return Reading::Unavailable;
    // libmtp answers 1 and drops its storage list when a storage's info is refused, and leaves entries on the
    // stack for reads it gave up on: only a call that returns 0 with an empty stack is a reading.
    const QString earlier = takeErrors();
    if (!earlier.isNull())
        Log::write(earlier);
    if (LIBMTP_Get_Storage(mtp(), LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0 || hasPendingErrors() ||
        !mtp()->storage)
        return Reading::Failed;
    takeStorageChain(total, free);
    return Reading::Read;
}

void MtpBackend::takeStorageChain(quint64& total, quint64& free) {
    total = 0;
    free = 0;
    std::vector<NJB::StorageSpace> spaces;
    for (const LIBMTP_devicestorage_t* storage = mtp()->storage; storage; storage = storage->next) {
        total += storage->MaxCapacity;
        free += storage->FreeSpaceInBytes;
        spaces.push_back({device::fromLibraryText(storage->StorageDescription), storage->MaxCapacity,
                          storage->FreeSpaceInBytes});
    }
    if (spaces.size() < 2)
        spaces.clear();
    m_storageSpaces = std::move(spaces);
}

int MtpBackend::readBatteryLevel(quint8& maximum) {
    uint8_t most = 0;
    uint8_t current = 0;
    if (LIBMTP_Get_Batterylevel(mtp(), &most, &current) != 0) {
        Log::write(u"Could not get battery level property value"_s);
        Log::write(takeErrors());
        playerWasLost();
        return 0;
    }
    maximum = most;
    return current;
}

QString MtpBackend::batteryStatus() {
    // MTP gives a level and no power state: none is made up.
    return QString();
}

QDateTime MtpBackend::readClock() {
    return QDateTime();
}

std::shared_ptr<NJBTransactionResult> MtpBackend::writeClock(const QDateTime&) {
    return NJBTransactionResult::initWithSuccess(false);
}

QString MtpBackend::readOwner() {
    device::CText name(LIBMTP_Get_Friendlyname(mtp()));
    // A player without a friendly name answers an error, which is no failure of the player.
    clearErrors();
    return name ? device::fromLibraryText(name.get()) : u""_s;
}

std::shared_ptr<NJBTransactionResult> MtpBackend::writeOwner(const QString& text) {
    const QByteArray name = text.toUtf8();
    clearErrors();
    if (LIBMTP_Set_Friendlyname(mtp(), name.constData()) != 0)
        return failedCall(u"Could not set device friendly name"_s);
    return NJBTransactionResult::initWithSuccess(true);
}

QString MtpBackend::readTracks(TrackList& into, const std::atomic<bool>& throttle,
                               const ListingReport& report, const TrackList& known) {
    const quint64 mark = device::startMark();
    const QString failed = m_propertyListsBroken ? readTracksByProperty(into, throttle, report, known)
                                                 : readTracksFromLibrary(into, throttle, report);
    if (failed.isNull())
        Log::write(u"getting tracklist took %1 seconds"_s.arg(device::secondsSince(mark), 0, 'f', 6));
    return failed;
}

namespace {

// What libmtp's listing callback hands on: the objects looked at. libmtp does not read the callback's answer.
struct LibraryListing {
    const DeviceBackend::ListingReport* report;
    bool stopped = false;
};

int libraryListingProgress(uint64_t const examined, uint64_t const total, void const* const data) {
    auto* listing = static_cast<LibraryListing*>(const_cast<void*>(data));
    if (!(*listing->report)(std::size_t(examined), std::size_t(total)))
        listing->stopped = true;
    return 0;
}

// The properties the track list shows, in the order of the bits of MtpBackend's property table.
constexpr LIBMTP_property_t shownProperties[] = {
    LIBMTP_PROPERTY_Name,      LIBMTP_PROPERTY_Artist,
    LIBMTP_PROPERTY_AlbumName, LIBMTP_PROPERTY_Genre,
    LIBMTP_PROPERTY_Duration,  LIBMTP_PROPERTY_Track,
    LIBMTP_PROPERTY_Rating,    LIBMTP_PROPERTY_OriginalReleaseDate,
    LIBMTP_PROPERTY_UseCount,
};

bool hasProperty(unsigned set, LIBMTP_property_t property) {
    for (std::size_t bit = 0; bit < std::size(shownProperties); ++bit)
        if (shownProperties[bit] == property)
            return (set >> bit) & 1u;
    return false;
}

} // namespace

QString MtpBackend::readTracksFromLibrary(TrackList& into, const std::atomic<bool>&,
                                          const ListingReport& report) {
    LibraryListing listing{&report};
    LIBMTP_track_t* chain = LIBMTP_Get_Tracklisting_With_Callback(mtp(), libraryListingProgress, &listing);
    std::size_t count = 0;
    for (const LIBMTP_track_t* record = chain; record; record = record->next)
        ++count;
    into.reserve(count);
    ListingTexts texts(false);
    std::vector<ListedSize> sizes;
    sizes.reserve(count);
    while (chain) {
        device::MTPTrack record = device::takeFirst<device::MTPTrack>(chain);
        sizes.push_back({record->storage_id, record->item_id, record->filesize});
        into.push_back(device::trackFromLibmtp(*record, texts));
    }
    // libmtp answers what it could read and leaves the reason on its stack.
    const QString failed = pendingErrors();
    if (failed.isNull() && restoreWideSizes(sizes, false))
        for (std::size_t i = 0; i < sizes.size(); ++i)
            into[into.size() - sizes.size() + i]->setFilesize(sizes[i].size);
    if (failed.isNull() && !listing.stopped)
        listing.stopped = !report(into.size(), into.size());
    return failed;
}

QString MtpBackend::readTracksByProperty(TrackList& into, const std::atomic<bool>&,
                                         const ListingReport& report, const TrackList& known) {
    std::unordered_map<quint32, const Track*> before;
    before.reserve(known.size());
    for (const std::shared_ptr<Track>& track : known)
        before.emplace(track->itemID(), track.get());
    ListingTexts texts(false);
    QString failed;
    bool stopped = false;
    // Each track's shown properties, one exchange each, with a report after every track; `expected` is 0
    // while the number of tracks is not known yet.
    const auto readEach = [&](std::vector<device::MTPFile>& files, std::size_t expected) {
        for (device::MTPFile& file : files) {
            if (!LIBMTP_FILETYPE_IS_TRACK(file->filetype))
                continue;
            std::shared_ptr<Track> track = readShownTags(*file, before, texts, failed);
            if (!track)
                return false;
            into.push_back(std::move(track));
            if (!report(into.size(), expected)) {
                stopped = true;
                return false;
            }
        }
        return true;
    };

    // Not listed yet: the objects come folder by folder, and each folder's tracks are read as it comes.
    if (!m_objectsListed) {
        const QString unlisted = listObjects([&](std::vector<device::MTPFile>& objects) {
            if (!readEach(objects, 0))
                return false;
            // A folder without tracks is a step too, where a cancel is seen.
            stopped = !report(into.size(), 0);
            return !stopped;
        });
        if (!failed.isNull())
            return failed;
        if (!unlisted.isNull())
            return unlisted;
        if (!stopped)
            report(into.size(), into.size());
        return QString();
    }

    // Listed already: every object with its name, size and type from libmtp, then the tags.
    LibraryListing listing{&report};
    LIBMTP_file_t* chain = LIBMTP_Get_Filelisting_With_Callback(mtp(), libraryListingProgress, &listing);
    std::vector<device::MTPFile> files;
    std::size_t objects = 0;
    while (chain) {
        device::MTPFile file = device::takeFirst<device::MTPFile>(chain);
        ++objects;
        if (LIBMTP_FILETYPE_IS_TRACK(file->filetype))
            files.push_back(std::move(file));
    }
    // libmtp asks the player about each object's size by its format, and a player may refuse to describe a
    // format that is no track's: that costs the other objects nothing. A listing that came back with nothing
    // fails with what is on the stack.
    failed = pendingErrors();
    if (!failed.isNull()) {
        if (objects == 0)
            return failed;
        Log::write(u"Listing the objects: %1"_s.arg(failed));
        failed.clear();
    }
    if (listing.stopped)
        return QString();
    into.reserve(files.size());
    readEach(files, files.size());
    return failed;
}

std::shared_ptr<Track> MtpBackend::readShownTags(LIBMTP_file_t& file,
                                                 const std::unordered_map<quint32, const Track*>& known,
                                                 ListingTexts& texts, QString& failed) {
    auto asked = m_shownProperties.find(file.filetype);
    if (asked == m_shownProperties.end()) {
        unsigned set = 0;
        for (std::size_t bit = 0; bit < std::size(shownProperties); ++bit) {
            const int supported = LIBMTP_Is_Property_Supported(mtp(), shownProperties[bit], file.filetype);
            if (supported < 0) {
                failed = pendingErrors();
                if (failed.isNull())
                    failed = u"Could not read which properties the player has"_s;
                return nullptr;
            }
            if (supported > 0)
                set |= 1u << bit;
        }
        asked = m_shownProperties.emplace(file.filetype, set).first;
    }
    const unsigned set = asked->second;
    const uint32_t id = file.item_id;
    // The same object as at the last whole listing: its tags are those the player told then.
    if (const auto kept = known.find(id); kept != known.end()) {
        const Track& earlier = *kept->second;
        // A phone rewrites a file it re-tags: the modification date tells it when the name and size stay.
        const qint64 modified = earlier.dateAdded().isValid() ? earlier.dateAdded().toSecsSinceEpoch() : 0;
        if (earlier.filesize() == file.filesize &&
            earlier.fileType() == device::fileTypeFromLibmtp(file.filetype) &&
            earlier.filename() == device::fromLibraryText(file.filename) &&
            modified == std::max<qint64>(file.modificationdate, 0)) {
            std::shared_ptr<Track> same = Track::initWithTrack(earlier);
            same->setDateAdded(earlier.dateAdded());
            // Playing and rating a track on the player changes neither its file nor its date: where the
            // player keeps them, they are read afresh.
            same->setRating(hasProperty(set, LIBMTP_PROPERTY_Rating)
                                ? LIBMTP_Get_u16_From_Object(mtp(), id, LIBMTP_PROPERTY_Rating, 0)
                                : earlier.rating());
            same->setUseCount(hasProperty(set, LIBMTP_PROPERTY_UseCount)
                                  ? LIBMTP_Get_u32_From_Object(mtp(), id, LIBMTP_PROPERTY_UseCount, 0)
                                  : earlier.useCount());
            failed = pendingErrors();
            return failed.isNull() ? same : nullptr;
        }
    }
    device::MTPTrack record(LIBMTP_new_track_t());
    record->item_id = id;
    record->parent_id = file.parent_id;
    record->storage_id = file.storage_id;
    record->filetype = file.filetype;
    record->filesize = file.filesize;
    record->modificationdate = file.modificationdate;
    record->filename = std::exchange(file.filename, nullptr);
    const auto text = [&](LIBMTP_property_t property) {
        return hasProperty(set, property) ? LIBMTP_Get_String_From_Object(mtp(), id, property) : nullptr;
    };
    record->title = text(LIBMTP_PROPERTY_Name);
    record->artist = text(LIBMTP_PROPERTY_Artist);
    record->album = text(LIBMTP_PROPERTY_AlbumName);
    record->genre = text(LIBMTP_PROPERTY_Genre);
    record->date = text(LIBMTP_PROPERTY_OriginalReleaseDate);
    if (hasProperty(set, LIBMTP_PROPERTY_Duration))
        record->duration = LIBMTP_Get_u32_From_Object(mtp(), id, LIBMTP_PROPERTY_Duration, 0);
    if (hasProperty(set, LIBMTP_PROPERTY_Track))
        record->tracknumber = LIBMTP_Get_u16_From_Object(mtp(), id, LIBMTP_PROPERTY_Track, 0);
    if (hasProperty(set, LIBMTP_PROPERTY_Rating))
        record->rating = LIBMTP_Get_u16_From_Object(mtp(), id, LIBMTP_PROPERTY_Rating, 0);
    if (hasProperty(set, LIBMTP_PROPERTY_UseCount))
        record->usecount = LIBMTP_Get_u32_From_Object(mtp(), id, LIBMTP_PROPERTY_UseCount, 0);
    // Each read leaves its failure on the stack; a track whose properties could not all be read fails the
    // listing rather than showing with tags it does not have.
    failed = pendingErrors();
    if (!failed.isNull())
        return nullptr;
    return device::trackFromLibmtp(*record, texts);
}

bool MtpBackend::keepsPlayCounts(const TrackList& listed) {
    // The listing by property has asked each file type already; libmtp's own listing reads the count
    // unasked, 0 where there is none, so the first track's type is asked once.
    if (m_propertyListsBroken) {
        for (const auto& [type, set] : m_shownProperties)
            if (hasProperty(set, LIBMTP_PROPERTY_UseCount))
                return true;
        return false;
    }
    if (listed.empty())
        return false;
    const LIBMTP_filetype_t type = device::fileTypeToLibmtp(listed.front()->fileType());
    const auto known = m_hasProperty.find({int(type), int(LIBMTP_PROPERTY_UseCount)});
    if (known != m_hasProperty.end())
        return known->second;
    const int answer = LIBMTP_Is_Property_Supported(mtp(), LIBMTP_PROPERTY_UseCount, type);
    if (answer < 0) {
        Log::write(u"Could not read whether the player counts plays: %1"_s.arg(takeErrors()));
        return false;
    }
    LIBMTP_Clear_Errorstack(mtp());
    m_hasProperty[{int(type), int(LIBMTP_PROPERTY_UseCount)}] = answer == 1;
    return answer == 1;
}

std::shared_ptr<NJBTransactionResult> MtpBackend::sendTrack(Track& track, const UploadSource& source,
                                                            const QByteArray& name) {
    if (!acceptsFileType(track.fileType(), device().supportedFiletypes()))
        return NJBTransactionResult::initWithSuccess(
            false,
            QCoreApplication::translate(
                "NJB", "Your player does not support this file type: please convert to a different type"));
    if (!NJB::isAudioType(track.fileType()))
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate(
                       "NJB", "You can't upload non-music files in the music tab - please use the data tab"));

    device::MTPTrack record = device::libmtpTrack_tFromTrack(track);
    // The player gets the file's own name, not the one the record was made with.
    device::CText madeName(std::exchange(record->filename, device::libraryCopy(name)));
    record->parent_id = device().musicAssoc();

    LIBMTP_Clear_Errorstack(mtp());
    std::atomic<bool>& cancel = cancelFlag();
    cancel.store(false);
    const std::atomic<bool> noThrottle{false};
    // Sent as a file and tagged afterwards, which is what libmtp's track send does inside, except that a file
    // send tells the new object's identifier even when it fails: whatever the player made of a failed or
    // cancelled upload can then be deleted again.
    device::MTPFile file(LIBMTP_new_file_t());
    file->filetype = record->filetype;
    file->filesize = record->filesize;
    file->filename = device::libraryCopy(name);
    file->parent_id = record->parent_id;
    file->storage_id = record->storage_id;
    file->item_id = 0;
    // The object exists once the data starts: a program killed from then on leaves it for the journal.
    std::optional<TransferJournal::Entry> journal;
    const QString player = device().connectionId().player;
    const std::function<void()> started = [&] {
        journal.emplace(TransferJournal::beginUpload(player, file->item_id, file->filesize,
                                                     QString::fromLocal8Bit(name)));
    };
    const device::ProgressContext context{&noThrottle, &cancel, device::firstCancellableUploadCall, &started};
    if (LIBMTP_Send_File_From_File_Descriptor(mtp(), source.descriptor(), file.get(), device::mtp_progress,
                                              &context) != 0)
        return failedSendResult(journal ? file->item_id : 0, QString::fromUtf8(name));
    record->item_id = file->item_id;
    record->parent_id = file->parent_id;
    record->storage_id = file->storage_id;
    LIBMTP_Clear_Errorstack(mtp());
    if (!writeSentTrackTags(*record))
        return failedSendResult(file->item_id);
    // libmtp leaves entries of its storage guess on the stack even when the send succeeds.
    LIBMTP_Clear_Errorstack(mtp());
    track.setItemID(record->item_id);
    // The name the player holds, which is not always the one sent (a player that keeps names unique makes
    // "x_1.mp3"): libmtp read the object's record back after the send, so this costs no exchange.
    if (const device::MTPFile held(LIBMTP_Get_Filemetadata(mtp(), record->item_id)); held && held->filename)
        track.setFilename(device::fromLibraryText(held->filename));
    LIBMTP_Clear_Errorstack(mtp());
    return nullptr;
}

bool MtpBackend::writeSentTrackTags(const LIBMTP_track_t& record) {
    // Not LIBMTP_Update_Track_Metadata: it reads every property's description first, and libmtp 1.1.20 frees
    // the previous description's buffers again when such a read fails, so a player pulled out then corrupts
    // the heap (a crash, or a loop in the error stack that never ends). A property the player does not let
    // change is refused or left as it was, as that call would leave it.
    const LIBMTP_filetype_t type = record.filetype;
    bool written = true;
    const auto has = [&](LIBMTP_property_t property) {
        const auto known = m_hasProperty.find({int(type), int(property)});
        if (known != m_hasProperty.end())
            return known->second;
        const int answer = LIBMTP_Is_Property_Supported(mtp(), property, type);
        written = written && answer >= 0;
        if (answer >= 0)
            m_hasProperty[{int(type), int(property)}] = answer == 1;
        return answer == 1;
    };
    const auto text = [&](LIBMTP_property_t property, const char* value) {
        if (written && value && *value && has(property) &&
            LIBMTP_Set_Object_String(mtp(), record.item_id, property, value) != 0)
            written = hasLeftTheBus() ? false : written;
    };
    const auto number = [&](LIBMTP_property_t property, uint32_t value, bool wide) {
        if (!written || value == 0 || !has(property))
            return;
        const int answer = wide ? LIBMTP_Set_Object_u32(mtp(), record.item_id, property, value)
                                : LIBMTP_Set_Object_u16(mtp(), record.item_id, property, uint16_t(value));
        if (answer != 0)
            written = hasLeftTheBus() ? false : written;
    };
    text(LIBMTP_PROPERTY_Name, record.title);
    text(LIBMTP_PROPERTY_AlbumName, record.album);
    text(LIBMTP_PROPERTY_Artist, record.artist);
    text(LIBMTP_PROPERTY_Composer, record.composer);
    text(LIBMTP_PROPERTY_Genre, record.genre);
    text(LIBMTP_PROPERTY_OriginalReleaseDate, record.date);
    number(LIBMTP_PROPERTY_Duration, record.duration, true);
    number(LIBMTP_PROPERTY_Track, record.tracknumber, false);
    number(LIBMTP_PROPERTY_SampleRate, record.samplerate, true);
    number(LIBMTP_PROPERTY_NumberOfChannels, record.nochannels, false);
    number(LIBMTP_PROPERTY_AudioWAVECodec, record.wavecodec, true);
    number(LIBMTP_PROPERTY_AudioBitRate, record.bitrate, true);
    number(LIBMTP_PROPERTY_BitRateType, record.bitratetype, false);
    number(LIBMTP_PROPERTY_Rating, record.rating, false);
    number(LIBMTP_PROPERTY_UseCount, record.usecount, true);
    return written;
}

std::shared_ptr<NJBTransactionResult> MtpBackend::writeTrackTag(const Track& track) {
    device::MTPTrack record = device::libmtpTrack_tFromTrack(track);
    if (LIBMTP_Update_Track_Metadata(mtp(), record.get()) != 0) {
        record.reset();
        return failedCall(u"Could not update track info"_s);
    }
    // A phone answers a change of its tag properties with OK and keeps what its media scanner read: only
    // the tags read back tell.
    bool other = false;
    std::shared_ptr<NJBTransactionResult> kept = compareHeldTags(track, other);
    m_keepsFileTags = m_keepsFileTags || other;
    return kept;
}

std::shared_ptr<NJBTransactionResult> MtpBackend::checkHeldTags(const Track& track) {
    bool other = false;
    return compareHeldTags(track, other);
}

std::shared_ptr<NJBTransactionResult> MtpBackend::compareHeldTags(const Track& track, bool& other) {
    device::MTPTrack record = device::libmtpTrack_tFromTrack(track);
    // The tags as the player would list them once it took them, with the stand-ins for empty texts.
    ListingTexts sentTexts(false);
    const std::shared_ptr<Track> wanted = device::trackFromLibmtp(*record, sentTexts);
    LIBMTP_Clear_Errorstack(mtp());
    device::MTPTrack read(LIBMTP_Get_Trackmetadata(mtp(), track.itemID()));
    const QString unread = read || !hasPendingErrors() ? QString() : takeErrors();
    LIBMTP_Clear_Errorstack(mtp());
    ListingTexts heldTexts(false);
    const std::shared_ptr<Track> held = read ? device::trackFromLibmtp(*read, heldTexts) : nullptr;
    if (held && sameTags(*held, *wanted))
        return nullptr;
    other = bool(held);
    return tagsNotTaken(held.get(), unread);
}

bool MtpBackend::readObjectInfo(quint32 itemID, QString& name, quint64& size) {
    LIBMTP_file_t* info = LIBMTP_Get_Filemetadata(mtp(), itemID);
    LIBMTP_Clear_Errorstack(mtp());
    if (!info)
        return false;
    name = QString::fromUtf8(info->filename ? info->filename : "");
    size = info->filesize;
    LIBMTP_destroy_file_t(info);
    return true;
}

std::shared_ptr<NJBTransactionResult> MtpBackend::deleteTrack(quint32 itemID) {
    if (LIBMTP_Delete_Object(mtp(), itemID) != 0)
        return failedDeletion(u"error deleting track"_s);
    m_playlistFiles.forget(itemID);
    return nullptr;
}

std::shared_ptr<NJBTransactionResult> MtpBackend::receiveObject(quint32 itemID, quint64,
                                                                const QByteArray& path) {
    std::atomic<bool>& cancel = cancelFlag();
    cancel.store(false);
    const std::atomic<bool> noThrottle{false};
    const device::ProgressContext context{&noThrottle, &cancel, device::firstCancellableDownloadCall};
    // libmtp's own file creation gives the file rwxr----- whatever the umask: the file is made here, as any
    // other program makes one, and libmtp writes into it.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        Log::write(u"Error downloading file"_s);
        Log::write(reason);
        return NJBTransactionResult::initWithSuccess(false, u"Error downloading file"_s, reason);
    }
    LIBMTP_Clear_Errorstack(mtp());
    const int received =
        LIBMTP_Get_File_To_File_Descriptor(mtp(), itemID, fd, device::mtp_progress, &context);
    // The data reaches the disk only when the descriptor closes; a failed close is a failed download.
    if (::close(fd) != 0 && received == 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        Log::write(u"Error downloading file"_s);
        Log::write(reason);
        return NJBTransactionResult::initWithSuccess(false, u"Error downloading file"_s, reason);
    }
    if (received == 0)
        return nullptr;
    if (errorStackHasCancel()) {
        LIBMTP_Clear_Errorstack(mtp());
        waitAfterCancel();
        return NJBTransactionResult::initWithSuccess(true, QCoreApplication::translate("NJB", "Cancelled"));
    }
    return failedCall(u"Error downloading file"_s);
}

QString MtpBackend::readAlbums(AlbumList& into) {
    if (const QString unlisted = listObjectsOnce(); !unlisted.isNull())
        return unlisted;
    LIBMTP_album_t* chain = LIBMTP_Get_Album_List(mtp());
    while (chain) {
        device::MTPAlbum record = device::takeFirst<device::MTPAlbum>(chain);
        auto album = std::make_shared<Album>();
        album->setAlbumID(record->album_id);
        if (record->name)
            album->setName(device::fromLibraryText(record->name));
        takeReferences(*album, record->tracks, record->no_tracks);
        into.push_back(std::move(album));
    }
    // An album whose references could not be read comes back empty, with the reason on the stack.
    return pendingErrors();
}

MtpBackend::HeldList MtpBackend::readAlbumBack(quint32 albumID) {
    HeldList held;
    if (albumID == 0 || !objectIsOnThePlayer(albumID, held.name))
        return held;
    device::MTPAlbum record(LIBMTP_Get_Album(mtp(), albumID));
    if (!record)
        return held;
    held.exists = true;
    for (uint32_t i = 0; record->tracks && i < record->no_tracks; ++i)
        held.tracks.push_back(record->tracks[i]);
    return held;
}

bool MtpBackend::writeAlbum(const Album::MTPAlbumFields& fields, bool create, quint32& albumID,
                            QString& failure) {
    device::MTPAlbum record = device::libmtpAlbum(fields);
    if (create)
        record->parent_id = mtp()->default_album_folder;
    LIBMTP_Clear_Errorstack(mtp());
    const int answer =
        create ? LIBMTP_Create_New_Album(mtp(), record.get()) : LIBMTP_Update_Album(mtp(), record.get());
    const QString errors = answer != 0 ? takeErrors() : QString();
    const quint32 id = create ? record->album_id : fields.albumID;
    // libmtp makes an album in steps (the object, then its references) and its answer tells neither what
    // got there nor what a failed step left.
    const std::vector<quint32> wanted(fields.tracks.begin(), fields.tracks.end());
    HeldList held = readAlbumBack(id);
    // A reference read that fails answers an empty list: one more look before the album is taken for short.
    if (!held.exists || held.tracks != wanted)
        held = readAlbumBack(id);
    LIBMTP_Clear_Errorstack(mtp());
    if (held.exists && held.tracks == wanted) {
        albumID = id;
        return true;
    }
    QString detail = errors.isEmpty() ? QString() : errors + u" "_s;
    if (create && held.exists) {
        // An album left without its tracks goes again.
        QString ignored;
        if (removeObject(id, ignored))
            held = HeldList();
        else
            detail += QCoreApplication::translate("NJB",
                                                  "The player holds an album \"%1\" with %n track(s) that "
                                                  "could not be removed.",
                                                  nullptr, int(held.tracks.size()))
                          .arg(held.name);
    } else if (create) {
        detail += QCoreApplication::translate("NJB", "The player may hold an empty album that the library "
                                                     "cannot name; it is listed from the next connection.");
    } else if (held.exists) {
        detail += QCoreApplication::translate("NJB", "The player's album holds %n track(s).", nullptr,
                                              int(held.tracks.size()));
    }
    LIBMTP_Clear_Errorstack(mtp());
    failure = detail;
    return false;
}

bool MtpBackend::deleteAlbum(quint32 albumID) {
    QString errors;
    if (!removeObject(albumID, errors))
        return false;
    // The delete's answer is not proof: the player is asked whether it still holds the album.
    QString name;
    return !objectIsOnThePlayer(albumID, name);
}

bool MtpBackend::albumArtLimits(ArtLimits& limits) {
    if (!m_artLimits) {
        LIBMTP_filesampledata_t* described = nullptr;
        LIBMTP_Clear_Errorstack(mtp());
        const int answer = LIBMTP_Get_Representative_Sample_Format(mtp(), LIBMTP_FILETYPE_ALBUM, &described);
        const device::MTPSample owned(described);
        LIBMTP_Clear_Errorstack(mtp());
        if (answer != 0)
            return false;
        ArtLimits read;
        if (owned) {
            read.width = owned->width;
            read.height = owned->height;
            read.bytes = owned->size;
        }
        m_artLimits = read;
    }
    limits = *m_artLimits;
    return limits.width || limits.height || limits.bytes;
}

bool MtpBackend::sendAlbumArt(quint32 albumID, QByteArray& jpeg, quint32 width, quint32 height) {
    device::MTPSample sample(LIBMTP_new_filesampledata_t());
    sample->width = width;
    sample->height = height;
    sample->duration = 0;
    sample->filetype = device::fileTypeToLibmtp(MyItem::FileTypeJPEG);
    sample->size = uint64_t(jpeg.size());
    sample->data = jpeg.data();
    const int answer = LIBMTP_Send_Representative_Sample(mtp(), albumID, sample.get());
    if (answer != 0)
        return false;
    LIBMTP_Clear_Errorstack(mtp());
    device::MTPReadSample held(LIBMTP_new_filesampledata_t());
    const bool read = LIBMTP_Get_Representative_Sample(mtp(), albumID, held.get()) == 0;
    const bool same = read && held->data && held->size == uint64_t(jpeg.size()) &&
                      std::memcmp(held->data, jpeg.constData(), std::size_t(jpeg.size())) == 0;
    if (!same)
        Log::write(
            read ? u"The album holds %1 bytes of art, not the %2 sent"_s.arg(held->size).arg(jpeg.size())
                 : u"The album's art could not be read back"_s);
    return same;
}

QString MtpBackend::readDataFiles(const std::shared_ptr<Directory>& root, const std::atomic<bool>& throttle) {
    if (const QString unlisted = listObjectsOnce(); !unlisted.isNull())
        return unlisted;
    // A player with several storages shows one top-level entry for each, named as the player names it; the
    // entry stands for its storage's root (object 0 there).
    std::map<quint32, std::shared_ptr<Directory>> storages;
    if (mtp()->storage && mtp()->storage->next) {
        for (LIBMTP_devicestorage_t* storage = mtp()->storage; storage; storage = storage->next) {
            QString name = device::fromLibraryText(storage->StorageDescription);
            if (name.isEmpty())
                name = device::fromLibraryText(storage->VolumeIdentifier);
            if (name.isEmpty() || root->containsItemWithName(name))
                name = QCoreApplication::translate("NJB", "Storage %1").arg(storage->id, 8, 16, QChar(u'0'));
            auto entry = std::make_shared<Directory>(name);
            entry->setStorageID(storage->id);
            root->insertItem(entry);
            storages[storage->id] = entry;
        }
    }
    {
        device::MTPFolder folders(LIBMTP_Get_Folder_List(mtp()));
        libmtpFolder_tToDir(folders.get(), root, storages);
    }
    QString failed = pendingErrors();
    // Folders by storage and id; with one storage every storage counts as 0.
    std::map<std::pair<quint32, quint32>, std::shared_ptr<Directory>> map;
    if (storages.empty()) {
        for (auto& [id, folder] : root->flatten())
            map[{0, id}] = folder;
    } else {
        for (auto& [storageID, entry] : storages)
            for (auto& [id, folder] : entry->flatten())
                map[{storageID, id}] = folder;
    }
    const std::atomic<bool> neverCancel{false};
    const device::ProgressContext context{&throttle, &neverCancel};
    LIBMTP_file_t* chain = failed.isNull()
                               ? LIBMTP_Get_Filelisting_With_Callback(mtp(), device::mtp_progress, &context)
                               : nullptr;
    // No chain and no error is a player without files: its folders are the whole tree.
    const bool listedFiles = chain != nullptr;
    std::vector<ListedSize> sizes;
    std::vector<std::shared_ptr<DataFile>> files;
    while (chain) {
        device::MTPFile record = device::takeFirst<device::MTPFile>(chain);
        auto file = std::make_shared<DataFile>();
        if (record->filename)
            file->setFilename(device::fromLibraryText(record->filename));
        file->setSize(record->filesize);
        file->setItemID(record->item_id);
        file->setFileType(device::fileTypeFromLibmtp(record->filetype));
        const quint32 storageID = storages.empty() ? 0 : record->storage_id;
        file->setStorageID(storageID);
        auto parent = map.find({storageID, record->parent_id});
        (parent != map.end() ? parent->second : root)->appendItem(file);
        sizes.push_back({record->storage_id, record->item_id, record->filesize});
        files.push_back(std::move(file));
    }
    if (restoreWideSizes(sizes, true))
        for (std::size_t i = 0; i < files.size(); ++i)
            files[i]->setSize(sizes[i].size);
    root->placeAppendedItems();
    if (!failed.isNull())
        return failed;
    // libmtp asks the player about each file's size by its format, and a player refuses to describe a
    // format it does not play (a document on a music player): the file is listed with the size its object
    // information gives. Only a player gone, or a listing that found nothing, fails.
    failed = pendingErrors();
    if (!failed.isNull() && listedFiles && !hasLeftTheBus()) {
        Log::write(u"Listing the files: %1"_s.arg(failed));
        failed.clear();
    }
    return failed;
}

std::shared_ptr<NJBTransactionResult> MtpBackend::sendFile(DataFile& file, const UploadSource& source,
                                                           const QString& fileName, const QString&,
                                                           quint32 targetID) {
    device::MTPFile record(LIBMTP_new_file_t());
    record->filetype = device::fileTypeToLibmtp(qint32(quint16(file.fileType())));
    record->filesize = file.size();
    record->filename = device::libraryCopy(device::localPath(fileName));
    record->parent_id = targetID;
    record->storage_id = file.storageID();
    LIBMTP_Clear_Errorstack(mtp());
    std::atomic<bool>& cancel = cancelFlag();
    cancel.store(false);
    const std::atomic<bool> noThrottle{false};
    std::optional<TransferJournal::Entry> journal;
    const QString player = device().connectionId().player;
    const std::function<void()> started = [&] {
        journal.emplace(TransferJournal::beginUpload(player, record->item_id, record->filesize, fileName));
    };
    const device::ProgressContext context{&noThrottle, &cancel, device::firstCancellableUploadCall, &started};
    if (LIBMTP_Send_File_From_File_Descriptor(mtp(), source.descriptor(), record.get(), device::mtp_progress,
                                              &context) != 0)
        return failedSendResult(journal ? record->item_id : 0, fileName);
    LIBMTP_Clear_Errorstack(mtp());
    file.setItemID(record->item_id);
    return nullptr;
}

std::shared_ptr<NJBTransactionResult> MtpBackend::makeFolder(const QString& name, const QString&,
                                                             quint32 parentID, quint32 storageID,
                                                             quint32& folderID) {
    QByteArray text = name.toUtf8();
    clearErrors();
    folderID = LIBMTP_Create_Folder(mtp(), text.data(), parentID, storageID);
    if (folderID != 0)
        return nullptr;
    const QString errors = takeErrors();
    Log::write(errors);
    return device().failure(
        u"Could not create folder with parent ID 0x%1."_s.arg(parentID, 4, 16, QChar(u'0')), errors);
}

std::shared_ptr<NJBTransactionResult> MtpBackend::deleteDataItem(const MyItem& item) {
    // A storage's entry is no object: object 0 would name the whole player.
    if (item.itemID() == 0)
        return device().failure(
            QCoreApplication::translate("NJB", "A storage of the player cannot be deleted"), QString());
    if (LIBMTP_Delete_Object(mtp(), item.itemID()) != 0)
        return failedDeletion(u"error deleting file"_s);
    m_playlistFiles.forget(item.itemID());
    return nullptr;
}

DeviceBackend::Reading MtpBackend::readSendableSpace(quint64& free, quint32 storageID) {
    m_lastUsage = Usage();
    m_lastSendLimits = SendLimits();
    if (!m_mtp)
        return Reading::Unavailable;
    const int answer = LIBMTP_Get_Storage(mtp(), LIBMTP_STORAGE_SORTBY_NOTSORTED);
    if (answer == -1)
        return Reading::Failed;
    if (!mtp()->storage)
        return Reading::Unavailable;
    // Taken for the disk usage only on the terms readDiskUsage sets for its own reading.
    if (answer == 0 && !hasPendingErrors()) {
        m_lastUsage.read = true;
        takeStorageChain(m_lastUsage.total, m_lastUsage.free);
    }
    // A send to a chosen storage has that storage's room; one that names none goes to one with room for it.
    free = 0;
    const LIBMTP_devicestorage_t* roomiest = nullptr;
    for (const LIBMTP_devicestorage_t* storage = mtp()->storage; storage; storage = storage->next) {
        if (storageID != 0 && storage->id == storageID) {
            free = storage->FreeSpaceInBytes;
            m_lastSendLimits = sendLimitsOf(*storage);
            return Reading::Read;
        }
        if (!roomiest || storage->FreeSpaceInBytes > free)
            roomiest = storage;
        free = std::max<quint64>(free, storage->FreeSpaceInBytes);
    }
    if (roomiest)
        m_lastSendLimits = sendLimitsOf(*roomiest);
    return Reading::Read;
}

bool MtpBackend::restoreWideSizes(std::vector<ListedSize>& sizes, bool everyObject) {
    // Read by a walk, each object's information came first, and libmtp reads the 64-bit size of one that
    // says 0xFFFFFFFF.
    if (m_propertyListsBroken)
        return false;
    constexpr quint64 fourGiB = quint64(1) << 32;
    const auto storagesWithCuts = [&](const std::map<quint32, quint64>& listed) {
        std::set<quint32> cut;
        for (const LIBMTP_devicestorage_t* storage = mtp()->storage; storage; storage = storage->next) {
            const auto found = listed.find(storage->id);
            if (found == listed.end())
                continue;
            const quint64 used = storage->MaxCapacity > storage->FreeSpaceInBytes
                                     ? storage->MaxCapacity - storage->FreeSpaceInBytes
                                     : 0;
            if (used >= found->second && used - found->second >= fourGiB)
                cut.insert(storage->id);
        }
        return cut;
    };
    std::map<quint32, quint64> listed;
    for (const ListedSize& each : sizes)
        listed[each.storage] += each.size;
    std::set<quint32> cut = storagesWithCuts(listed);
    // The tracks are some of the objects: what the others hold is counted from libmtp's cache, which a
    // cached open filled, at no exchange.
    if (!cut.empty() && !everyObject) {
        std::map<quint32, quint64> all;
        LIBMTP_file_t* chain = LIBMTP_Get_Filelisting_With_Callback(mtp(), nullptr, nullptr);
        while (chain) {
            const device::MTPFile record = device::takeFirst<device::MTPFile>(chain);
            all[record->storage_id] += record->filesize;
        }
        const std::set<quint32> stillCut = storagesWithCuts(all);
        std::erase_if(cut, [&](quint32 id) { return !stillCut.contains(id); });
    }
    if (cut.empty())
        return false;
    for (ListedSize& each : sizes) {
        if (!cut.contains(each.storage))
            continue;
        const quint64 wide = LIBMTP_Get_u64_From_Object(mtp(), each.item, LIBMTP_PROPERTY_ObjectSize, 0);
        if (wide > each.size && (wide - each.size) % fourGiB == 0)
            each.size = wide;
    }
    LIBMTP_Clear_Errorstack(mtp());
    return true;
}

DeviceBackend::SendLimits MtpBackend::sendLimitsOf(const LIBMTP_devicestorage_t& storage) {
    SendLimits limits;
    // PTP's "free space in images", 0xFFFFFFFF when the storage does not count.
    if (storage.FreeSpaceInObjects != 0xFFFFFFFFu)
        limits.freeObjects = storage.FreeSpaceInObjects;
    // PTP_FST_DCF: the camera file system rule, over a FAT volume, whose files stay under 4 GiB.
    if (storage.FilesystemType == 0x0003)
        limits.largestFile = 0xFFFFFFFFu;
    return limits;
}

DeviceBackend::Reading MtpBackend::readObjectHeld(quint32 itemID, bool, bool& held) {
    // libmtp answers an object it knows from its cache, where a deletion whose answer was lost leaves it, and
    // its public calls read no handle list past that cache: only an object it had to ask the player for is
    // a reading.
    if (m_deletedNothing)
        return Reading::Unavailable;
    LIBMTP_Clear_Errorstack(mtp());
    held = false;
    const device::MTPFile record(LIBMTP_Get_Filemetadata(mtp(), itemID));
    LIBMTP_Clear_Errorstack(mtp());
    if (record || hasLeftTheBus())
        return Reading::Failed;
    return Reading::Read;
}

bool MtpBackend::diskUsageOfLastReading(quint64& total, quint64& free) const {
    if (!m_lastUsage.read)
        return false;
    total = m_lastUsage.total;
    free = m_lastUsage.free;
    return true;
}

DeviceBackend::Reading MtpBackend::readSentSize(quint32 itemID, quint64, quint64& held, quint64& unit) {
    // libmtp has read this one object's record from the player after the send and after its tags were set,
    // so this costs no further exchange.
    const device::MTPFile record(LIBMTP_Get_Filemetadata(mtp(), itemID));
    LIBMTP_Clear_Errorstack(mtp());
    if (!record)
        return Reading::Failed;
    held = record->filesize;
    unit = 1;
    return Reading::Read;
}

bool MtpBackend::removeSentObject(quint32 itemID, bool, quint64) {
    // Whatever the deletion answers, the player is asked for the object: libmtp takes the record out of its
    // cache when the deletion succeeds and when the reading fails.
    LIBMTP_Delete_Object(mtp(), itemID);
    LIBMTP_Clear_Errorstack(mtp());
    const device::MTPFile left(LIBMTP_Get_Filemetadata(mtp(), itemID));
    LIBMTP_Clear_Errorstack(mtp());
    return !left && !hasLeftTheBus();
}

QString MtpBackend::readPlaylists(PlaylistList& into) {
    if (const QString unlisted = listObjectsOnce(); !unlisted.isNull())
        return unlisted;
    LIBMTP_playlist_t* chain = LIBMTP_Get_Playlist_List(mtp());
    while (chain) {
        device::MTPPlaylist record = device::takeFirst<device::MTPPlaylist>(chain);
        auto playlist = std::make_shared<Playlist>();
        playlist->setPlaylistID(record->playlist_id);
        if (record->name)
            playlist->setName(device::fromLibraryText(record->name));
        takeReferences(*playlist, record->tracks, record->no_tracks);
        into.push_back(std::move(playlist));
    }
    // A playlist whose references could not be read comes back empty, with the reason on the stack: it
    // must never be taken for the real one and stored back.
    if (const QString failed = pendingErrors(); !failed.isNull())
        return failed;
    return m_playlistFiles.read(into);
}

bool MtpBackend::objectIsOnThePlayer(quint32 objectID, QString& name) {
    // libmtp answers a list from its cache even when the player no longer holds it; the name is asked of
    // the player itself.
    LIBMTP_Clear_Errorstack(mtp());
    device::CText text(LIBMTP_Get_String_From_Object(mtp(), objectID, LIBMTP_PROPERTY_Name));
    LIBMTP_Clear_Errorstack(mtp());
    if (!text)
        return false;
    name = device::fromLibraryText(text.get());
    return true;
}

namespace {

// How libmtp's error text names the PTP response 0x2009.
const QString invalidObjectHandle = u"Error 2009"_s;

} // namespace

bool MtpBackend::removeObject(quint32 objectID, QString& errors) {
    LIBMTP_Clear_Errorstack(mtp());
    if (LIBMTP_Delete_Object(mtp(), objectID) == 0)
        return true;
    // Invalid Object Handle: there was nothing of that identifier to delete.
    errors = pendingErrors();
    if (errors.isNull() || errors.contains(invalidObjectHandle))
        return false;
    // A delete whose answer was lost may have been carried out: asked again, the player says whether it
    // still holds the object.
    if (LIBMTP_Delete_Object(mtp(), objectID) == 0)
        return true;
    const QString second = pendingErrors();
    return !second.isNull() && second.contains(invalidObjectHandle);
}

MtpBackend::HeldList MtpBackend::readPlaylistBack(quint32 playlistID) {
    HeldList held;
    if (playlistID == 0)
        return held;
    if (!objectIsOnThePlayer(playlistID, held.name))
        return held;
    device::MTPPlaylist record(LIBMTP_Get_Playlist(mtp(), playlistID));
    if (!record)
        return held;
    held.exists = true;
    for (uint32_t i = 0; record->tracks && i < record->no_tracks; ++i)
        held.tracks.push_back(record->tracks[i]);
    return held;
}

std::shared_ptr<NJBTransactionResult> MtpBackend::storeAbstractPlaylist(const QString& name,
                                                                        const std::vector<quint32>& wanted,
                                                                        quint32 oldID, bool create,
                                                                        quint32& id) {
    device::MTPPlaylist record(LIBMTP_new_playlist_t());
    record->name = device::libraryCopy(name.toUtf8());
    record->playlist_id = oldID;
    record->no_tracks = uint32_t(wanted.size());
    if (!wanted.empty()) {
        record->tracks = static_cast<uint32_t*>(std::malloc(wanted.size() * sizeof(uint32_t)));
        if (!record->tracks)
            record->no_tracks = 0;
        for (uint32_t i = 0; record->tracks && i < record->no_tracks; ++i)
            record->tracks[i] = wanted[i];
    }
    record->parent_id = mtp()->default_playlist_folder;

    LIBMTP_Clear_Errorstack(mtp());
    const int answer = create ? LIBMTP_Create_New_Playlist(mtp(), record.get())
                              : LIBMTP_Update_Playlist(mtp(), record.get());
    const QString errors = answer != 0 ? takeErrors() : QString();
    id = create ? record->playlist_id : oldID;
    record.reset();
    // libmtp's answer says neither whether the list got there nor what a failed step left behind.
    HeldList held = readPlaylistBack(id);
    // A reference read that fails answers an empty list: one more look before the list is taken for short.
    if (!held.exists || held.name != name || held.tracks != wanted)
        held = readPlaylistBack(id);
    LIBMTP_Clear_Errorstack(mtp());
    if (held.exists && held.name == name && held.tracks == wanted)
        return nullptr;
    Log::write(errors);
    if (create) {
        // What a failed create left (an object without its references) goes again.
        const bool named = held.exists;
        QString ignored;
        if (held.exists && removeObject(id, ignored))
            held = HeldList();
        LIBMTP_Clear_Errorstack(mtp());
        id = 0;
        QString detail = errors.isEmpty() ? QString() : errors + u" "_s;
        if (held.exists)
            detail += QCoreApplication::translate("NJB",
                                                  "The player holds an incomplete copy \"%1\" (%n "
                                                  "track(s)) that could not be removed.",
                                                  nullptr, int(held.tracks.size()))
                          .arg(held.name);
        // libmtp keeps its own copy of the player's object list on an open player and names no object
        // whose creation it took for failed (the identifier it leaves is not the player's): one the player
        // made anyway is listed from the next connection.
        if (!named)
            detail +=
                QCoreApplication::translate("NJB", "The player may hold an empty playlist \"%1\" that "
                                                   "the library cannot name; it is listed from the next "
                                                   "connection.")
                    .arg(name);
        return device().failure(u"Could not create new playlist"_s, detail);
    }
    id = oldID;
    QString detail = errors.isEmpty() ? QString() : errors + u" "_s;
    if (held.exists)
        detail += QCoreApplication::translate("NJB", "The player holds \"%1\" with %n track(s).", nullptr,
                                              int(held.tracks.size()))
                      .arg(held.name);
    return device().failure(u"Could not update playlist"_s, detail);
}

std::shared_ptr<NJBTransactionResult> MtpBackend::writePlaylist(Playlist& playlist,
                                                                std::unique_lock<Playlist>& guard) {
    if (m_playlistFiles.enabled())
        return writePlaylistAndFile(playlist, guard);
    const QString name = playlist.name();
    std::vector<quint32> wanted;
    for (const std::shared_ptr<Track>& track : playlist.tracks())
        wanted.push_back(track ? track->itemID() : 0);
    const quint32 old = playlist.state();
    const quint32 oldID = playlist.playlistID();
    playlist.setState(Playlist::StateUnchanged);
    guard.unlock();

    const bool create = old == Playlist::StateNew || oldID == 0;
    quint32 id = 0;
    std::shared_ptr<NJBTransactionResult> failed = storeAbstractPlaylist(name, wanted, oldID, create, id);
    guard.lock();
    playlist.setPlaylistID(id);
    playlist.keepUnstored(failed ? (create ? quint32(Playlist::StateNew) : old)
                                 : quint32(Playlist::StateUnchanged));
    guard.unlock();
    return failed ? failed : NJBTransactionResult::initWithSuccess(true);
}

std::shared_ptr<NJBTransactionResult> MtpBackend::writePlaylistAndFile(Playlist& playlist,
                                                                       std::unique_lock<Playlist>& guard) {
    const QString name = playlist.name();
    // The file names each track by its path and tells its artist, title and length.
    const TrackList tracks = playlist.tracks();
    std::vector<quint32> wanted;
    for (const std::shared_ptr<Track>& track : tracks)
        wanted.push_back(track ? track->itemID() : 0);
    const quint32 old = playlist.state();
    const quint32 oldID = playlist.playlistID();
    playlist.setState(Playlist::StateUnchanged);
    guard.unlock();

    // A playlist the player never took has nothing there; one that got there in part (its file without the
    // abstract list) is written over what it has.
    const MtpPlaylistFiles::Held before = oldID == 0 ? MtpPlaylistFiles::Held() : m_playlistFiles.held(oldID);
    MtpPlaylistFiles::Held now = before;
    std::shared_ptr<NJBTransactionResult> failed;
    const std::vector<qint32> types = device().supportedFiletypes();
    if (std::find(types.begin(), types.end(), device::fileTypeFromLibmtp(LIBMTP_FILETYPE_PLAYLIST)) !=
        types.end())
        failed =
            storeAbstractPlaylist(name, wanted, before.abstractID, before.abstractID == 0, now.abstractID);
    // The file goes even when the abstract list did not: it is what the phone's own apps play.
    QString fileFailure;
    const bool written = m_playlistFiles.write(before.fileID, name, tracks, now.fileID, fileFailure);
    const quint32 id = m_playlistFiles.keep(oldID, now);
    guard.lock();
    playlist.setPlaylistID(id);
    const quint32 unstored = id == 0                     ? quint32(Playlist::StateNew)
                             : old == Playlist::StateNew ? quint32(Playlist::StateTracksChanged)
                                                         : old;
    playlist.keepUnstored(failed || !written ? unstored : quint32(Playlist::StateUnchanged));
    guard.unlock();
    if (written)
        return failed ? failed : NJBTransactionResult::initWithSuccess(true);
    Log::write(fileFailure);
    if (failed)
        return NJBTransactionResult::initWithSuccess(
            false, failed->resultString(), (failed->extendedErrorString() + u" "_s + fileFailure).trimmed());
    return device().failure(QCoreApplication::translate("NJB", "Could not write the playlist file"),
                            fileFailure);
}

std::shared_ptr<NJBTransactionResult> MtpBackend::deletePlaylist(quint32 playlistID) {
    QString errors;
    if (m_playlistFiles.enabled()) {
        MtpPlaylistFiles::Held held = m_playlistFiles.held(playlistID);
        QString name;
        if (held.abstractID != 0) {
            // The delete's answer is not proof: the player is asked whether it still holds the list.
            removeObject(held.abstractID, errors);
            if (!objectIsOnThePlayer(held.abstractID, name))
                held.abstractID = 0;
        }
        QString fileErrors;
        if (held.fileID != 0 && m_playlistFiles.remove(held.fileID, fileErrors))
            held.fileID = 0;
        m_playlistFiles.keep(playlistID, held);
        if (held.abstractID == 0 && held.fileID == 0)
            return NJBTransactionResult::initWithSuccess(true);
        Log::write(errors + fileErrors);
        QString detail = errors.isEmpty() ? fileErrors : errors + u" "_s + fileErrors;
        detail += (detail.isEmpty() ? u""_s : u" "_s) +
                  (held.fileID != 0 ? QCoreApplication::translate("NJB", "The player still holds its file.")
                                    : QCoreApplication::translate("NJB", "The player still holds it."));
        return device().failure(u"error deleting playlist"_s, detail);
    }
    if (removeObject(playlistID, errors))
        return NJBTransactionResult::initWithSuccess(true);
    Log::write(errors);
    if (!errors.contains(invalidObjectHandle))
        errors += (errors.isEmpty() ? u""_s : u" "_s) +
                  QCoreApplication::translate("NJB", "The player still holds it.");
    return device().failure(u"error deleting playlist"_s, errors);
}
