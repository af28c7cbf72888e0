// The contents of a virtual player, for every family (MTP, NJB protocol 3, NJB first generation): identity,
// power, clock, owner, storages and objects. Kept in a directory as a readable player.json plus one data file
// per object whose bytes were really sent (data/<id>); objects may instead have synthetic content, a declared
// size whose bytes are generated from a seed when read, so that a player with 50'000 tracks costs no disk.
//
// A Store is built in code by tests or loaded from a directory; a store with a directory saves itself after
// each change (commit()). Responders lock it with lock() around every read-modify-write.
#pragma once

#include "mtp/MtpCodes.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace testbed {

enum class Family { Mtp, Njb3, Njb1 };
// Test output names a family instead of dumping its bytes.
inline void PrintTo(Family family, std::ostream* os) {
    *os << (family == Family::Mtp ? "Mtp" : family == Family::Njb3 ? "Njb3" : "Njb1");
}

const char* toString(Family family); // "mtp", "njb3", "njb1"
std::optional<Family> familyFromString(const std::string& text);

// The bytes of an object: either real (kept in memory, saved as data/<id>) or synthetic (size + seed).
class Content {
public:
    Content() = default;
    static Content synthetic(std::uint64_t size, std::uint64_t seed);
    static Content bytes(std::vector<std::uint8_t> data);

    std::uint64_t size() const { return m_size; }
    bool isSynthetic() const { return !m_bytes; }
    std::uint64_t seed() const { return m_seed; }
    // Copies min(out.size(), size() - offset) bytes from offset; answers how many.
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> out) const;
    std::vector<std::uint8_t> readAll() const;

    // The generator behind synthetic content; a function of (seed, offset) so any range can be read directly.
    static void generate(std::uint64_t seed, std::uint64_t offset, std::span<std::uint8_t> out);

private:
    friend class Store;
    struct Bytes;
    std::uint64_t m_size = 0;
    std::uint64_t m_seed = 0;
    std::shared_ptr<Bytes> m_bytes; // real bytes: received, or in a data file and read when first needed
};

// Album art or an MTP representative sample.
struct Picture {
    std::uint16_t format = mtp::OFC::EXIF_JPEG; // MTP object format code
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Content content;
};

struct StoreObject {
    enum class Kind { Folder, File, Track, Playlist, Album };

    std::uint32_t id = 0; // MTP object handle / NJB track, file or playlist id; unique in the store
    Kind kind = Kind::File;
    std::uint32_t storageId = 0x00010001;
    std::uint32_t parentId = 0; // 0 for the root
    std::string name;           // file name (tracks and files), folder name, playlist or album name
    std::uint16_t format = mtp::OFC::Undefined; // MTP object format code (mtp::OFC)
    std::int64_t modified = 0;                  // seconds since the epoch, UTC
    Content content;

    // Track tags (tracks; albums use artist, genre and title = name).
    std::string title, artist, album, genre, composer;
    std::string codec; // NJB: "MP3", "WMA", "WAV"; MTP tracks use format
    std::uint32_t year = 0;
    std::uint32_t trackNumber = 0;
    std::uint32_t durationMs = 0;
    std::uint32_t bitrate = 0; // bits per second
    std::uint32_t sampleRate = 0;
    std::uint16_t channels = 0;
    std::uint16_t rating = 0; // MTP 0..100
    std::uint32_t useCount = 0;
    bool protectedFile = false; // NJB "protected" frame
    // Tags a responder stores and gives back unchanged but does not interpret (NJB extra frames, ...).
    std::map<std::string, std::string> extra;

    std::vector<std::uint32_t> references; // playlists and albums: their tracks, in order
    std::optional<Picture> picture;        // album art / representative sample
};

// The kind's name in player.json and in the tool's listings.
const char* kindName(StoreObject::Kind kind);

struct Storage {
    std::uint32_t id = 0x00010001;
    std::string description = "Internal storage";
    std::string volumeLabel;
    std::uint64_t capacity = 0;                // bytes
    std::uint64_t reserved = 0;                // bytes the player keeps for itself (never free)
    std::optional<std::uint64_t> freeOverride; // when set, reported free space (e.g. "storage full" as 0)
    // StorageInfo's FilesystemType: 0x0002 generic hierarchical; 0x0003 DCF, the camera rule over a FAT
    // volume, whose files stay under 4 GiB (a send of 4 GiB or more is refused with Object_Too_Large).
    std::uint16_t filesystemType = 0x0002;
};

struct Identity {
    std::uint16_t vendorId = 0x045e;
    std::uint16_t productId = 0x0622;
    std::string manufacturer = "Pelrin";
    std::string model = "Virtual Player";
    std::string serialNumber = "0000000000000001";
    std::string deviceVersion = "1.0"; // MTP DeviceVersion, e.g. "1.2.3_4.5"
    std::string friendlyName;          // MTP D402; empty: not advertised
    std::string firmwareVersion;       // NJB: "1.2.3"
    std::string hardwareRevision;      // NJB
    std::string sdmiId;                // NJB: 16 bytes as 32 hex digits
};

struct Power {
    int batteryLevel = 80;
    int batteryMaximum = 100;      // MTP range form maximum
    bool batteryAdvertised = true; // MTP: 5001 in DevicePropertiesSupported
    bool charging = false;
    bool auxPower = false;
};

// MTP-only behaviour switches (ignored by the NJB players).
struct MtpOptions {
    std::string vendorExtension = "microsoft.com: 1.0;";
    std::vector<std::uint16_t>
        playbackFormats;            // empty: the default list (what LIBMTP_Get_Supported_Filetypes shows)
    bool getObjectPropList = true;  // 9805 advertised and answered (off: libmtp falls back to 1007/1008/9803)
    bool sendObjectPropList = true; // 9808 advertised (off: 100C SendObjectInfo)
    bool setObjectPropList = true;  // 9806 advertised (off: 9804 per property)
    bool defaultFolders = true;     // create Music, Playlists, Albums on a fresh store
    std::vector<std::string> folderNames{"Music", "Playlists", "Albums"};
    // GetObjPropList for every object at once (handle or depth 0xFFFFFFFF); off: refused with
    // Specification_By_Depth_Unsupported, single objects and one level are still answered.
    bool wholeStorePropList = true;
    // The track tags are the player's own media scanner's: read from the file's own tags when its bytes
    // arrive (no tag: the title is the file name), and get-only for the host, whose SetObjectPropValue
    // answers OK and changes nothing.
    bool scannedTags = false;
    // Audio objects have Rating and UseCount properties; off: neither is offered (Android's media store keeps
    // no rating and no use count, and its MTP stack has no such property).
    bool ratingAndUseCount = true;
    // The ObjectInfo of a SendObjectInfo marks the new object protected when its protection status says so;
    // off: the status is read and dropped, as Android's MTP server does (libmtp 1.1.20 sends an abstract
    // playlist's ObjectInfo with that field uninitialised).
    bool protectionOnSend = true;
    // An object whose data phase was cut off (unplug, reset, a new object info) stays with the bytes it had
    // when the data began, none: the player made it at SendObjectInfo and never takes it back by itself.
    bool keepsUnfinishedObjects = false;
    // Setting a representative sample's width or height fails with GeneralError (the player cannot).
    bool sampleDimensionsSettable = true;
    // DateModified is described as settable, but a change after the object was sent answers OK and changes
    // nothing.
    bool dateModifiedSettable = true;
    // The names the player takes: "any"; "fat", none of \ / : * ? " < > | and at most 255 bytes (a FAT
    // volume); "unique", no file of the same name anywhere on the player; "7bit", ASCII only. Others are
    // refused.
    std::string fileNames = "any";
    std::uint32_t maxSampleBytes = 1 << 20; // the largest representative sample (album art) taken
    // The largest width and height a sample may state: the RepresentativeSampleWidth/Height ranges.
    std::uint32_t maxSampleSide = 1000;
    bool samplesJpegOnly = false; // samples that are not JPEG data are refused
    std::uint32_t maxFiles = 0;   // files and tracks the player holds at most (0: no cap); then StoreFull
    std::string playlistExtension = ".pla"; // the ending of the playlist names in a generated population
    // The player lists its contents but refuses reading and writing objects (AccessDenied) until an MTPZ
    // handshake, which it cannot do: it has none of the handshake's operations.
    bool needsMtpz = false;
    std::uint32_t transactionLatencyUs = 0; // time each operation takes on the player before it answers
    bool locked = false;                    // a locked phone: no storage and no object is shown
};

class Store {
public:
    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // A fresh in-memory store for a family, with that family's default identity and one storage.
    static std::shared_ptr<Store> create(Family family);
    // Loads DIR/player.json; nullptr and a message in error when it cannot be read.
    static std::shared_ptr<Store> load(const std::filesystem::path& dir, std::string* error = nullptr);

    // Writes player.json (atomically, through a temporary file) and the real data files that are new.
    bool saveTo(const std::filesystem::path& dir, std::string* error = nullptr);
    const std::filesystem::path& directory() const { return m_directory; } // empty when kept in memory
    // Saves when the store has a directory; responders call it after every change.
    void commit();

    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(m_mutex); }

    Family family = Family::Mtp;
    std::string profile = "ideal"; // MTP: the device class the player presents (store/Profiles.h)
    Identity identity;
    Power power;
    MtpOptions mtp;
    std::string owner;                   // NJB owner string
    std::int64_t clockOffset = 0;        // player clock minus host clock, in seconds
    std::uint64_t njbLibraryCounter = 0; // NJB1: the library counter the host writes and reads back
    std::vector<Storage> storages;

    // Objects by id, in id order.
    const std::map<std::uint32_t, StoreObject>& objects() const { return m_objects; }
    StoreObject* find(std::uint32_t id);
    const StoreObject* find(std::uint32_t id) const;
    StoreObject& add(StoreObject object); // assigns an id when object.id is 0
    bool remove(std::uint32_t id);        // also drops it from every playlist and album; children stay
    std::uint32_t nextId() const { return m_nextId; }
    std::vector<const StoreObject*> children(std::uint32_t parentId, std::uint32_t storageId) const;
    std::vector<const StoreObject*> ofKind(StoreObject::Kind kind) const;
    const StoreObject* findChild(std::uint32_t parentId, const std::string& name) const;

    std::uint64_t usedBytes(std::uint32_t storageId) const;
    std::uint64_t freeBytes(std::uint32_t storageId) const;
    Storage* storage(std::uint32_t storageId);

    std::int64_t clockNow() const; // the player's clock, seconds since the epoch

    // MTP: the root folders named in mtp.folderNames that are missing, when mtp.defaultFolders is set.
    void ensureDefaultFolders();
    const StoreObject* rootFolder(const std::string& name) const;

private:
    std::map<std::uint32_t, StoreObject> m_objects;
    std::uint32_t m_nextId = 1;
    std::filesystem::path m_directory;
    mutable std::recursive_mutex m_mutex;
};

// A generated population: realistic tags, folders with data files, playlists and albums.
struct Population {
    int tracks = 20;
    int files = 5;
    int playlists = 2;
    bool albums = false; // MTP album objects
    bool art = false;    // album art on some tracks (MTP: on the albums)
    std::uint64_t seed = 1;
};
void populate(Store& store, const Population& population);

} // namespace testbed
