/*
 * Holds the objects of a virtual player in memory and keeps them in a directory as player.json
 * plus a data folder. Objects sit in one map ordered by id; folders, playlists and albums are tied
 * together by parentId and references, with parent 0 as the root. Content is either synthetic,
 * computed from a seed on each read, or real bytes shared through Content::Bytes and loaded from
 * disk on first use. saveTo() writes the data files first, then player.json, then deletes data
 * files no longer needed. load() rebuilds the store and remembers the directory, which commit()
 * then saves to. Queries such as find() and children() take no lock themselves, while saveTo(),
 * commit() and ensureDefaultFolders() do.
 */
#include "Store.h"

#include "store/Profiles.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

using namespace Qt::StringLiterals;

namespace testbed {

// The real bytes behind a Content, held by shared pointer. The mutex guards path, loaded and data,
// since reading through a const Content can still trigger the load.
struct Content::Bytes {
    std::mutex mutex;
    std::filesystem::path path; // where the bytes are kept on disk; empty until saved
    bool loaded = false;
    std::vector<std::uint8_t> data;

    // Loads the file on the first call and returns the cached bytes afterwards. The reference is
    // used after the mutex is released, which works because nothing changes data once loaded is
    // set. Code that replaces an object's bytes must therefore make a new Bytes.
    const std::vector<std::uint8_t>& get() {
        std::lock_guard lock(mutex);
        if (!loaded) {
            // Opening at the end makes tellg() report the file size. If the file cannot be opened,
            // tellg() gives -1 and the content becomes empty; loaded is set all the same, so there
            // is no second try.
            std::ifstream in(path, std::ios::binary | std::ios::ate);
            auto size = static_cast<std::streamoff>(in.tellg());
            data.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
            in.seekg(0);
            in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
            loaded = true;
        }
        return data;
    }
};

// These words are written to player.json and read back by familyFromString(), so changing one
// makes load() refuse existing players.
const char* toString(Family family) {
    switch (family) {
    case Family::Mtp:
        return "mtp";
    case Family::Njb3:
        return "njb3";
    case Family::Njb1:
        return "njb1";
    }
    return "mtp";
}

// The match is exact and case-sensitive. No value means an unknown family, on which load() gives
// up.
std::optional<Family> familyFromString(const std::string& text) {
    if (text == "mtp")
        return Family::Mtp;
    if (text == "njb3")
        return Family::Njb3;
    if (text == "njb1")
        return Family::Njb1;
    return std::nullopt;
}

// Stores only the size and seed. m_bytes stays null, which is how read() tells synthetic content
// from real bytes.
Content Content::synthetic(std::uint64_t size, std::uint64_t seed) {
    Content c;
    c.m_size = size;
    c.m_seed = seed;
    return c;
}

// Marks the bytes as loaded and leaves path empty, so get() never goes to disk for them and the
// first saveTo() writes them out.
Content Content::bytes(std::vector<std::uint8_t> data) {
    Content c;
    c.m_size = data.size();
    c.m_bytes = std::make_shared<Bytes>();
    c.m_bytes->data = std::move(data);
    c.m_bytes->loaded = true;
    return c;
}

namespace {

// The SplitMix64 step. Each operation in it can be undone, so two different inputs never give the
// same result, and neighbouring block numbers turn into unrelated words.
inline std::uint64_t mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

} // namespace

// Fills out with the bytes that belong at offset. Each 8-byte block depends only on the seed and
// its own number, so any range can be read in pieces of any size, in any order, with the same
// result.
void Content::generate(std::uint64_t seed, std::uint64_t offset, std::span<std::uint8_t> out) {
    std::size_t i = 0;
    const std::uint64_t key = mix(seed);
    while (i < out.size()) {
        std::uint64_t pos = offset + i;
        std::uint64_t block = pos / 8;
        std::uint64_t word = mix(key ^ (block * 0xD6E8FEB86659FD93ull));
        // Only the first block can start in the middle. For offset 13 and 10 bytes, the first
        // round takes 3 bytes of block 1 (skip 5) and the second takes 7 bytes of block 2 (skip
        // 0).
        std::size_t skip = pos % 8;
        std::size_t n = std::min<std::size_t>(8 - skip, out.size() - i);
        std::uint8_t bytes[8];
        std::memcpy(bytes, &word, 8);
        std::memcpy(out.data() + i, bytes + skip, n);
        i += n;
    }
}

// Returns the number of bytes written to out, which is less than its size near the end and 0 at or
// past it. With a size of 100, offset 90 and room for 20, it gives 10.
std::size_t Content::read(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (offset >= m_size)
        return 0;
    // The check above has made sure that offset is below m_size, so the subtraction cannot wrap.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_size - offset));
    if (!m_bytes) {
        generate(m_seed, offset, out.first(n));
        return n;
    }
    const std::vector<std::uint8_t>& data = m_bytes->get();
    // For content from load(), m_size comes from player.json and the file may be shorter or
    // missing. The bounds are therefore checked again against the bytes really there.
    if (offset >= data.size())
        return 0;
    n = std::min<std::size_t>(n, data.size() - static_cast<std::size_t>(offset));
    std::memcpy(out.data(), data.data() + offset, n);
    return n;
}

std::vector<std::uint8_t> Content::readAll() const {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(m_size));
    // Shrinks the buffer to what read() delivered, so a short data file gives a short result and
    // not a tail of zeros.
    out.resize(read(0, out));
    return out;
}

Store::Store() = default;
Store::~Store() = default;

// Makes an empty player of the given family with one storage and that family's identity. It is not
// tied to a directory, so commit() does nothing until saveTo() has succeeded once.
std::shared_ptr<Store> Store::create(Family family) {
    auto s = std::make_shared<Store>();
    s->family = family;
    Storage st;
    switch (family) {
    case Family::Mtp:
        st.capacity = 16ull * 1000 * 1000 * 1000;
        st.description = "Internal storage";
        s->identity.friendlyName = "Pelrin Player";
        break;
    case Family::Njb3:
        // Clears the default identity first, so that fields not set here do not keep values meant
        // for an MTP player.
        s->identity = {};
        s->identity.vendorId = 0x041e;
        s->identity.productId = 0x4101;
        s->identity.manufacturer = "Creative";
        s->identity.model = "NOMAD Jukebox 3";
        s->identity.firmwareVersion = "2.1.11";
        s->identity.hardwareRevision = "1.0.3";
        s->identity.sdmiId = "0123456789abcdef0123456789abcdef";
        s->identity.serialNumber = "0123456789abcdef";
        s->owner = "Pelrin";
        st.capacity = 20ull * 1000 * 1000 * 1000;
        st.description = "Hard disk";
        break;
    case Family::Njb1:
        s->identity = {};
        s->identity.vendorId = 0x0471;
        s->identity.productId = 0x0222;
        s->identity.manufacturer = "Creative";
        s->identity.model = "NOMAD Jukebox";
        s->identity.firmwareVersion = "4.1.0";
        s->identity.hardwareRevision = "1.0.0";
        s->identity.sdmiId = "fedcba9876543210fedcba9876543210";
        s->identity.serialNumber = "fedcba9876543210";
        s->owner = "Pelrin";
        st.capacity = 6ull * 1000 * 1000 * 1000;
        st.description = "Hard disk";
        break;
    }
    s->storages.push_back(st);
    return s;
}

StoreObject* Store::find(std::uint32_t id) {
    auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : &it->second;
}

const StoreObject* Store::find(std::uint32_t id) const {
    auto it = m_objects.find(id);
    return it == m_objects.end() ? nullptr : &it->second;
}

// Stores the object and returns a reference to the stored copy. Id 0 asks for the next free id; a
// given id is kept, and an object already stored under it is replaced.
StoreObject& Store::add(StoreObject object) {
    if (object.id == 0)
        object.id = m_nextId;
    // Keeps m_nextId above every id handed in: after adding an object with id 50, the next
    // automatic id is at least 51.
    m_nextId = std::max(m_nextId, object.id + 1);
    // Zero counts as not set and becomes the current time in seconds. Callers that need repeatable
    // results have to pass a time of their own.
    if (object.modified == 0)
        object.modified = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    return m_objects.insert_or_assign(object.id, std::move(object)).first->second;
}

// Also takes the id out of every object's references, so playlists and albums do not point at a
// missing object. It does not descend: children of a removed folder stay in the store with their
// parentId unchanged.
bool Store::remove(std::uint32_t id) {
    if (m_objects.erase(id) == 0)
        return false;
    for (auto& [key, o] : m_objects) {
        auto& refs = o.references;
        refs.erase(std::remove(refs.begin(), refs.end(), id), refs.end());
    }
    return true;
}

// Lists direct children only, in ascending order of id. A storageId of 0 or 0xFFFFFFFF means any
// storage, and parentId 0 means the root. The pointers lead into the store, so hold the lock while
// using them.
std::vector<const StoreObject*> Store::children(std::uint32_t parentId, std::uint32_t storageId) const {
    std::vector<const StoreObject*> out;
    for (const auto& [id, o] : m_objects) {
        if (o.parentId == parentId && (storageId == 0 || storageId == 0xFFFFFFFF || o.storageId == storageId))
            out.push_back(&o);
    }
    return out;
}

std::vector<const StoreObject*> Store::ofKind(StoreObject::Kind kind) const {
    std::vector<const StoreObject*> out;
    for (const auto& [id, o] : m_objects) {
        if (o.kind == kind)
            out.push_back(&o);
    }
    return out;
}

// Compares names exactly and looks at any kind of object on any storage. If several match, the one
// with the lowest id wins.
const StoreObject* Store::findChild(std::uint32_t parentId, const std::string& name) const {
    for (const auto& [id, o] : m_objects) {
        if (o.parentId == parentId && o.name == name)
            return &o;
    }
    return nullptr;
}

std::uint64_t Store::usedBytes(std::uint32_t storageId) const {
    std::uint64_t used = 0;
    for (const auto& [id, o] : m_objects) {
        // With a single storage everything counts towards it, whatever storageId the object
        // carries. Pictures take up space as well as content.
        if (o.storageId == storageId || storages.size() == 1)
            used += o.content.size() + (o.picture ? o.picture->content.size() : 0);
    }
    return used;
}

// Returns 0 for an unknown storage. A freeOverride replaces the whole calculation, including the
// reserved bytes.
std::uint64_t Store::freeBytes(std::uint32_t storageId) const {
    for (const Storage& s : storages) {
        if (s.id != storageId)
            continue;
        if (s.freeOverride)
            return *s.freeOverride;
        std::uint64_t taken = usedBytes(storageId) + s.reserved;
        // The comparison keeps the unsigned subtraction from wrapping: with a capacity of 1000,
        // 900 used and 200 reserved, the result is 0.
        return taken >= s.capacity ? 0 : s.capacity - taken;
    }
    return 0;
}

Storage* Store::storage(std::uint32_t storageId) {
    for (Storage& s : storages) {
        if (s.id == storageId)
            return &s;
    }
    return nullptr;
}

// The player's own clock in seconds: the host's time shifted by clockOffset, which is saved with
// the player.
std::int64_t Store::clockNow() const {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count() +
           clockOffset;
}

// ---- player.json ----

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

std::string ss(const QJsonValue& v) {
    return v.toString().toStdString();
}

// Uses the fallback only when the value is missing or not a string. An empty string in the file
// counts as a value and overrides the default.
std::string ss(const QJsonValue& v, const std::string& fallback) {
    return v.isString() ? v.toString().toStdString() : fallback;
}

QString hex4(std::uint16_t v) {
    return QString::asprintf("%04x", v);
}

// Reads what hex4() writes, so "041e" gives 0x041e. Missing or malformed text gives the fallback,
// which lets load() keep a profile's ids.
std::uint16_t fromHex(const QJsonValue& v, std::uint16_t fallback) {
    bool ok = false;
    unsigned value = v.toString().toUInt(&ok, 16);
    return ok ? static_cast<std::uint16_t>(value) : fallback;
}

// JSON numbers are doubles: exact up to 2^53, which covers every size and seed we write; seeds are written as
// text to stay exact for any 64-bit value.
QJsonValue u64(std::uint64_t v) {
    return QJsonValue(static_cast<double>(v));
}

// Takes both forms in which numbers are saved: text for seeds, which keeps all 64 bits, and plain
// numbers for sizes.
std::uint64_t toU64(const QJsonValue& v) {
    if (v.isString())
        return v.toString().toULongLong();
    return static_cast<std::uint64_t>(v.toDouble());
}

// The inverse of kindName(), found by trying each kind. A new kind has to be added to this list as
// well as to that switch, or load() will reject objects that saveTo() wrote.
std::optional<StoreObject::Kind> kindFromName(const QString& s) {
    for (auto k : {StoreObject::Kind::Folder, StoreObject::Kind::File, StoreObject::Kind::Track,
                   StoreObject::Kind::Playlist, StoreObject::Kind::Album}) {
        if (s == QLatin1StringView(kindName(k)))
            return k;
    }
    return std::nullopt;
}

} // namespace

const char* kindName(StoreObject::Kind k) {
    switch (k) {
    case StoreObject::Kind::Folder:
        return "folder";
    case StoreObject::Kind::File:
        return "file";
    case StoreObject::Kind::Track:
        return "track";
    case StoreObject::Kind::Playlist:
        return "playlist";
    case StoreObject::Kind::Album:
        return "album";
    }
    return "file";
}

namespace {

// Writes either "seed" or "file" next to the size. load() decides by the presence of "file" which
// sort of content to make.
QJsonObject contentToJson(const Content& c, const std::string& fileName) {
    QJsonObject o;
    o["size"_L1] = u64(c.size());
    if (c.isSynthetic())
        o["seed"_L1] = QString::number(c.seed());
    else
        o["file"_L1] = qs(fileName);
    return o;
}

} // namespace

// Writes the whole store to dir and makes dir the target of later commits. A failure before
// player.json is committed leaves the old player.json in place and deletes no data files. The
// error text is optional; pass null to do without it.
bool Store::saveTo(const std::filesystem::path& dir, std::string* error) {
    auto guard = lock();
    std::error_code ec;
    std::filesystem::create_directories(dir / "data", ec);
    if (ec) {
        if (error)
            *error = "cannot create " + (dir / "data").string() + ": " + ec.message();
        return false;
    }

    // Makes sure that real bytes are on disk at dir / rel. Synthetic content needs no file, as its
    // seed goes into player.json.
    auto writeData = [&](const Content& c, const std::string& rel) -> bool {
        if (c.isSynthetic())
            return true;
        std::filesystem::path target = dir / rel;
        Content::Bytes& b = *c.m_bytes;
        {
            // Bytes already kept at this path are skipped, so a commit writes only new data files.
            // The lock must be released before get() below, which takes the same non-recursive
            // mutex and would otherwise deadlock.
            std::lock_guard l(b.mutex);
            if (b.path == target)
                return true;
        }
        // Loads the bytes into memory if they are still only on disk. This is what lets a store
        // loaded from one directory be saved to another.
        const std::vector<std::uint8_t>& data = b.get();
        // The bytes go to a neighbouring .tmp file, and the rename then puts it in the target's
        // place. The inner block closes the stream before the rename.
        std::filesystem::path tmp = target;
        tmp += ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
            if (!out) {
                if (error)
                    *error = "cannot write " + tmp.string();
                return false;
            }
        }
        std::filesystem::rename(tmp, target, ec);
        std::lock_guard l(b.mutex);
        b.path = target;
        return !ec;
    };

    QJsonObject root;
    root["family"_L1] = QString::fromLatin1(toString(family));
    if (family == Family::Mtp)
        root["profile"_L1] = qs(profile);
    root["usb"_L1] =
        QJsonObject{{"vendorId"_L1, hex4(identity.vendorId)}, {"productId"_L1, hex4(identity.productId)}};
    root["identity"_L1] = QJsonObject{{"manufacturer"_L1, qs(identity.manufacturer)},
                                      {"model"_L1, qs(identity.model)},
                                      {"serialNumber"_L1, qs(identity.serialNumber)},
                                      {"deviceVersion"_L1, qs(identity.deviceVersion)},
                                      {"friendlyName"_L1, qs(identity.friendlyName)},
                                      {"firmwareVersion"_L1, qs(identity.firmwareVersion)},
                                      {"hardwareRevision"_L1, qs(identity.hardwareRevision)},
                                      {"sdmiId"_L1, qs(identity.sdmiId)}};
    root["power"_L1] = QJsonObject{{"batteryLevel"_L1, power.batteryLevel},
                                   {"batteryMaximum"_L1, power.batteryMaximum},
                                   {"batteryAdvertised"_L1, power.batteryAdvertised},
                                   {"charging"_L1, power.charging},
                                   {"auxPower"_L1, power.auxPower}};
    root["owner"_L1] = qs(owner);
    root["clockOffset"_L1] = static_cast<double>(clockOffset);
    // Written as text because a JSON number would lose precision above 2^53. load() reads a
    // missing entry as 0, so leaving out zero changes nothing.
    if (njbLibraryCounter != 0)
        root["njbLibraryCounter"_L1] = QString::number(njbLibraryCounter);
    QJsonArray formats;
    for (std::uint16_t f : mtp.playbackFormats)
        formats.append(hex4(f));
    QJsonArray folderNames;
    for (const std::string& n : mtp.folderNames)
        folderNames.append(qs(n));
    root["mtp"_L1] = QJsonObject{{"vendorExtension"_L1, qs(mtp.vendorExtension)},
                                 {"playbackFormats"_L1, formats},
                                 {"getObjectPropList"_L1, mtp.getObjectPropList},
                                 {"sendObjectPropList"_L1, mtp.sendObjectPropList},
                                 {"setObjectPropList"_L1, mtp.setObjectPropList},
                                 {"defaultFolders"_L1, mtp.defaultFolders},
                                 {"folderNames"_L1, folderNames},
                                 {"wholeStorePropList"_L1, mtp.wholeStorePropList},
                                 {"scannedTags"_L1, mtp.scannedTags},
                                 {"ratingAndUseCount"_L1, mtp.ratingAndUseCount},
                                 {"protectionOnSend"_L1, mtp.protectionOnSend},
                                 {"keepsUnfinishedObjects"_L1, mtp.keepsUnfinishedObjects},
                                 {"sampleDimensionsSettable"_L1, mtp.sampleDimensionsSettable},
                                 {"dateModifiedSettable"_L1, mtp.dateModifiedSettable},
                                 {"fileNames"_L1, qs(mtp.fileNames)},
                                 {"needsMtpz"_L1, mtp.needsMtpz},
                                 {"maxSampleBytes"_L1, static_cast<double>(mtp.maxSampleBytes)},
                                 {"maxSampleSide"_L1, static_cast<double>(mtp.maxSampleSide)},
                                 {"samplesJpegOnly"_L1, mtp.samplesJpegOnly},
                                 {"maxFiles"_L1, static_cast<double>(mtp.maxFiles)},
                                 {"playlistExtension"_L1, qs(mtp.playlistExtension)},
                                 {"transactionLatencyUs"_L1, static_cast<double>(mtp.transactionLatencyUs)},
                                 {"locked"_L1, mtp.locked}};
    QJsonArray storageArray;
    for (const Storage& s : storages) {
        QJsonObject o{
            {"id"_L1, QString::asprintf("%08x", s.id)}, {"description"_L1, qs(s.description)},
            {"volumeLabel"_L1, qs(s.volumeLabel)},      {"capacity"_L1, u64(s.capacity)},
            {"reserved"_L1, u64(s.reserved)},           {"filesystemType"_L1, int(s.filesystemType)}};
        // The key is there only if an override is set, so that load() can tell an override of 0, a
        // full player, from none at all.
        if (s.freeOverride)
            o["freeOverride"_L1] = u64(*s.freeOverride);
        storageArray.append(o);
    }
    root["storages"_L1] = storageArray;
    // Saved so that ids of deleted objects are not handed out again after a reload.
    root["nextId"_L1] = static_cast<double>(m_nextId);

    QJsonArray objects;
    // Names in the data folder that are still in use. Each file written for an object has to be
    // entered here, or the clean-up at the end deletes it.
    std::set<std::string> keep;
    for (const auto& [id, o] : m_objects) {
        QJsonObject j;
        j["id"_L1] = static_cast<double>(id);
        j["kind"_L1] = QString::fromLatin1(kindName(o.kind));
        j["storage"_L1] = QString::asprintf("%08x", o.storageId);
        j["parent"_L1] = static_cast<double>(o.parentId);
        j["name"_L1] = qs(o.name);
        j["format"_L1] = hex4(o.format);
        j["modified"_L1] = static_cast<double>(o.modified);
        // Data files are named after the object id: object 12 uses data/12 and its picture
        // data/12.picture.
        std::string rel = "data/" + std::to_string(id);
        // Folders are saved without content, and load() then leaves theirs at the default.
        if (o.kind != StoreObject::Kind::Folder) {
            j["content"_L1] = contentToJson(o.content, rel);
            if (!writeData(o.content, rel))
                return false;
            if (!o.content.isSynthetic())
                keep.insert(std::to_string(id));
        }
        // Empty strings, and zeros in putNum below, are left out to keep the file short. load()
        // reads a missing key as empty or 0, so the values survive the round trip.
        auto putStr = [&](const char* key, const std::string& v) {
            if (!v.empty())
                j[QLatin1StringView(key)] = qs(v);
        };
        auto putNum = [&](const char* key, double v) {
            if (v != 0)
                j[QLatin1StringView(key)] = v;
        };
        putStr("title", o.title);
        putStr("artist", o.artist);
        putStr("album", o.album);
        putStr("genre", o.genre);
        putStr("composer", o.composer);
        putStr("codec", o.codec);
        putNum("year", o.year);
        putNum("trackNumber", o.trackNumber);
        putNum("durationMs", o.durationMs);
        putNum("bitrate", o.bitrate);
        putNum("sampleRate", o.sampleRate);
        putNum("channels", o.channels);
        putNum("rating", o.rating);
        putNum("useCount", o.useCount);
        if (o.protectedFile)
            j["protected"_L1] = true;
        if (!o.extra.empty()) {
            QJsonObject x;
            for (const auto& [k, v] : o.extra)
                x[qs(k)] = qs(v);
            j["extra"_L1] = x;
        }
        // Playlists and albums get the array even when it is empty; other kinds only when they
        // refer to something.
        if (o.kind == StoreObject::Kind::Playlist || o.kind == StoreObject::Kind::Album ||
            !o.references.empty()) {
            QJsonArray refs;
            for (std::uint32_t r : o.references)
                refs.append(static_cast<double>(r));
            j["references"_L1] = refs;
        }
        if (o.picture) {
            std::string prel = rel + ".picture";
            if (!writeData(o.picture->content, prel))
                return false;
            if (!o.picture->content.isSynthetic())
                keep.insert(std::to_string(id) + ".picture");
            j["picture"_L1] = QJsonObject{{"format"_L1, hex4(o.picture->format)},
                                          {"width"_L1, static_cast<double>(o.picture->width)},
                                          {"height"_L1, static_cast<double>(o.picture->height)},
                                          {"content"_L1, contentToJson(o.picture->content, prel)}};
        }
        objects.append(j);
    }
    root["objects"_L1] = objects;

    // QSaveFile writes to a temporary file and replaces player.json only in commit(), so a failed
    // write leaves the previous version in place.
    QSaveFile file(QString::fromStdString((dir / "player.json").string()));
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = "cannot write " + (dir / "player.json").string();
        return false;
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        if (error)
            *error = "cannot write " + (dir / "player.json").string();
        return false;
    }
    // Data files of deleted objects.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "data", ec)) {
        std::string name = entry.path().filename().string();
        if (!keep.count(name))
            std::filesystem::remove(entry.path(), ec);
    }
    // Set only on success, so a failed save to a new directory does not redirect later commits.
    m_directory = dir;
    return true;
}

// Saves to the directory last loaded from or saved to, and does nothing for a store that lives
// only in memory. Failures are printed to stderr and not returned, so a caller that must know
// should use saveTo().
void Store::commit() {
    auto guard = lock();
    if (m_directory.empty())
        return;
    std::string error;
    if (!saveTo(m_directory, &error))
        std::fprintf(stderr, "pelrin-virtual-player: %s\n", error.c_str());
}

// Returns null, with a reason in error if given, when player.json is missing, is not a JSON
// object, or has an unknown family, unknown profile or bad object entry. Most other missing keys
// fall back to a default. Real content is not read here, only its path noted.
std::shared_ptr<Store> Store::load(const std::filesystem::path& dir, std::string* error) {
    QFile file(QString::fromStdString((dir / "player.json").string()));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = "cannot read " + (dir / "player.json").string();
        return nullptr;
    }
    QJsonParseError perr;
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &perr);
    if (!doc.isObject()) {
        if (error)
            *error = (dir / "player.json").string() + ": " + perr.errorString().toStdString();
        return nullptr;
    }
    QJsonObject root = doc.object();
    auto fam = familyFromString(ss(root["family"_L1]));
    if (!fam) {
        if (error)
            *error = (dir / "player.json").string() + ": unknown family";
        return nullptr;
    }
    auto s = std::make_shared<Store>();
    s->family = *fam;
    // A profile gives the defaults; what the file says besides overrides them.
    if (*fam == Family::Mtp && root.contains("profile"_L1) && !applyMtpProfile(*s, ss(root["profile"_L1]))) {
        if (error)
            *error = (dir / "player.json").string() + ": unknown profile " + ss(root["profile"_L1]);
        return nullptr;
    }
    // Read after the profile is applied, so that ids in the file win and absent ones keep the
    // profile's value.
    QJsonObject usb = root["usb"_L1].toObject();
    s->identity.vendorId = fromHex(usb["vendorId"_L1], s->identity.vendorId);
    s->identity.productId = fromHex(usb["productId"_L1], s->identity.productId);
    QJsonObject id = root["identity"_L1].toObject();
    s->identity.manufacturer = ss(id["manufacturer"_L1], s->identity.manufacturer);
    s->identity.model = ss(id["model"_L1], s->identity.model);
    s->identity.serialNumber = ss(id["serialNumber"_L1], s->identity.serialNumber);
    s->identity.deviceVersion = ss(id["deviceVersion"_L1], s->identity.deviceVersion);
    s->identity.friendlyName = ss(id["friendlyName"_L1], s->identity.friendlyName);
    // These three have no fallback: if the file lacks them they become empty, unlike the identity
    // fields above.
    s->identity.firmwareVersion = ss(id["firmwareVersion"_L1]);
    s->identity.hardwareRevision = ss(id["hardwareRevision"_L1]);
    s->identity.sdmiId = ss(id["sdmiId"_L1]);
    QJsonObject pw = root["power"_L1].toObject();
    s->power.batteryLevel = pw["batteryLevel"_L1].toInt(s->power.batteryLevel);
    s->power.batteryMaximum = pw["batteryMaximum"_L1].toInt(s->power.batteryMaximum);
    // Advertised defaults to true when the key is missing, while the two flags below default to
    // false.
    s->power.batteryAdvertised = pw["batteryAdvertised"_L1].toBool(true);
    s->power.charging = pw["charging"_L1].toBool();
    s->power.auxPower = pw["auxPower"_L1].toBool();
    s->owner = ss(root["owner"_L1]);
    s->clockOffset = static_cast<std::int64_t>(root["clockOffset"_L1].toDouble());
    s->njbLibraryCounter = root["njbLibraryCounter"_L1].toString().toULongLong();
    QJsonObject m = root["mtp"_L1].toObject();
    if (m.contains("vendorExtension"_L1))
        s->mtp.vendorExtension = ss(m["vendorExtension"_L1]);
    if (m.contains("playbackFormats"_L1)) {
        // The list in the file replaces the profile's list and is not merged with it, so an empty
        // array leaves no formats. folderNames below works the same way.
        s->mtp.playbackFormats.clear();
        for (const QJsonValue& f : m["playbackFormats"_L1].toArray())
            s->mtp.playbackFormats.push_back(fromHex(f, mtp::OFC::Undefined));
    }
    s->mtp.getObjectPropList = m["getObjectPropList"_L1].toBool(s->mtp.getObjectPropList);
    s->mtp.sendObjectPropList = m["sendObjectPropList"_L1].toBool(s->mtp.sendObjectPropList);
    s->mtp.setObjectPropList = m["setObjectPropList"_L1].toBool(s->mtp.setObjectPropList);
    s->mtp.defaultFolders = m["defaultFolders"_L1].toBool(s->mtp.defaultFolders);
    s->mtp.wholeStorePropList = m["wholeStorePropList"_L1].toBool(s->mtp.wholeStorePropList);
    s->mtp.scannedTags = m["scannedTags"_L1].toBool(s->mtp.scannedTags);
    s->mtp.ratingAndUseCount = m["ratingAndUseCount"_L1].toBool(s->mtp.ratingAndUseCount);
    s->mtp.protectionOnSend = m["protectionOnSend"_L1].toBool(s->mtp.protectionOnSend);
    s->mtp.keepsUnfinishedObjects = m["keepsUnfinishedObjects"_L1].toBool(s->mtp.keepsUnfinishedObjects);
    s->mtp.sampleDimensionsSettable =
        m["sampleDimensionsSettable"_L1].toBool(s->mtp.sampleDimensionsSettable);
    s->mtp.dateModifiedSettable = m["dateModifiedSettable"_L1].toBool(s->mtp.dateModifiedSettable);
    s->mtp.fileNames = ss(m["fileNames"_L1], s->mtp.fileNames);
    s->mtp.needsMtpz = m["needsMtpz"_L1].toBool(s->mtp.needsMtpz);
    s->mtp.maxSampleBytes = static_cast<std::uint32_t>(
        m["maxSampleBytes"_L1].toDouble(static_cast<double>(s->mtp.maxSampleBytes)));
    s->mtp.maxSampleSide =
        static_cast<std::uint32_t>(m["maxSampleSide"_L1].toDouble(static_cast<double>(s->mtp.maxSampleSide)));
    s->mtp.samplesJpegOnly = m["samplesJpegOnly"_L1].toBool(s->mtp.samplesJpegOnly);
    s->mtp.maxFiles =
        static_cast<std::uint32_t>(m["maxFiles"_L1].toDouble(static_cast<double>(s->mtp.maxFiles)));
    s->mtp.playlistExtension = ss(m["playlistExtension"_L1], s->mtp.playlistExtension);
    s->mtp.transactionLatencyUs = static_cast<std::uint32_t>(
        m["transactionLatencyUs"_L1].toDouble(static_cast<double>(s->mtp.transactionLatencyUs)));
    s->mtp.locked = m["locked"_L1].toBool(s->mtp.locked);
    if (m.contains("folderNames"_L1)) {
        s->mtp.folderNames.clear();
        for (const QJsonValue& n : m["folderNames"_L1].toArray())
            s->mtp.folderNames.push_back(ss(n));
    }
    for (const QJsonValue& v : root["storages"_L1].toArray()) {
        QJsonObject o = v.toObject();
        Storage st;
        // Ids are stored as eight hex digits. Text that does not parse gives 0.
        st.id = o["id"_L1].toString().toUInt(nullptr, 16);
        st.description = ss(o["description"_L1]);
        st.volumeLabel = ss(o["volumeLabel"_L1]);
        st.capacity = toU64(o["capacity"_L1]);
        st.reserved = toU64(o["reserved"_L1]);
        // Checked for presence first, so that a file without the key keeps Storage's own default
        // and does not get 0.
        if (o.contains("filesystemType"_L1))
            st.filesystemType = static_cast<std::uint16_t>(o["filesystemType"_L1].toInt());
        if (o.contains("freeOverride"_L1))
            st.freeOverride = toU64(o["freeOverride"_L1]);
        s->storages.push_back(st);
    }
    // Rebuilds a Content from its JSON form, for object data and pictures alike.
    auto realContent = [&](const QJsonObject& c) {
        std::uint64_t size = toU64(c["size"_L1]);
        if (!c.contains("file"_L1))
            return Content::synthetic(size, toU64(c["seed"_L1]));
        // Read from the file when first needed.
        Content content;
        // The size is taken from player.json, so usedBytes() and freeBytes() work without opening
        // a single data file.
        content.m_size = size;
        content.m_bytes = std::make_shared<Content::Bytes>();
        // Since path is set, a later save to the same directory finds these bytes already in place
        // and does not rewrite them.
        content.m_bytes->path = dir / ss(c["file"_L1]);
        return content;
    };
    for (const QJsonValue& v : root["objects"_L1].toArray()) {
        QJsonObject j = v.toObject();
        StoreObject o;
        o.id = static_cast<std::uint32_t>(j["id"_L1].toDouble());
        auto kind = kindFromName(j["kind"_L1].toString());
        // Id 0 is refused because it stands for the root as a parent and for "assign one" in
        // add(). One bad entry makes the whole load fail.
        if (!kind || o.id == 0) {
            if (error)
                *error = (dir / "player.json").string() + ": bad object entry";
            return nullptr;
        }
        o.kind = *kind;
        o.storageId = j["storage"_L1].toString().toUInt(nullptr, 16);
        o.parentId = static_cast<std::uint32_t>(j["parent"_L1].toDouble());
        o.name = ss(j["name"_L1]);
        o.format = fromHex(j["format"_L1], mtp::OFC::Undefined);
        o.modified = static_cast<std::int64_t>(j["modified"_L1].toDouble());
        if (j.contains("content"_L1))
            o.content = realContent(j["content"_L1].toObject());
        o.title = ss(j["title"_L1]);
        o.artist = ss(j["artist"_L1]);
        o.album = ss(j["album"_L1]);
        o.genre = ss(j["genre"_L1]);
        o.composer = ss(j["composer"_L1]);
        o.codec = ss(j["codec"_L1]);
        o.year = static_cast<std::uint32_t>(j["year"_L1].toDouble());
        o.trackNumber = static_cast<std::uint32_t>(j["trackNumber"_L1].toDouble());
        o.durationMs = static_cast<std::uint32_t>(j["durationMs"_L1].toDouble());
        o.bitrate = static_cast<std::uint32_t>(j["bitrate"_L1].toDouble());
        o.sampleRate = static_cast<std::uint32_t>(j["sampleRate"_L1].toDouble());
        o.channels = static_cast<std::uint16_t>(j["channels"_L1].toInt());
        o.rating = static_cast<std::uint16_t>(j["rating"_L1].toInt());
        o.useCount = static_cast<std::uint32_t>(j["useCount"_L1].toDouble());
        o.protectedFile = j["protected"_L1].toBool();
        QJsonObject x = j["extra"_L1].toObject();
        for (auto it = x.begin(); it != x.end(); ++it)
            o.extra[it.key().toStdString()] = it.value().toString().toStdString();
        for (const QJsonValue& r : j["references"_L1].toArray())
            o.references.push_back(static_cast<std::uint32_t>(r.toDouble()));
        if (j.contains("picture"_L1)) {
            QJsonObject p = j["picture"_L1].toObject();
            Picture pic;
            // A picture without a readable format is taken to be a JPEG.
            pic.format = fromHex(p["format"_L1], mtp::OFC::EXIF_JPEG);
            pic.width = static_cast<std::uint32_t>(p["width"_L1].toDouble());
            pic.height = static_cast<std::uint32_t>(p["height"_L1].toDouble());
            pic.content = realContent(p["content"_L1].toObject());
            o.picture = std::move(pic);
        }
        // emplace() keeps the first of two entries with the same id, whereas add() would replace
        // it. It also leaves m_nextId alone, which is set below.
        s->m_objects.emplace(o.id, std::move(o));
    }
    // The next id is at least 1 and above the highest id in use, which is the last key of the
    // ordered map. If the highest is 41, a missing nextId gives 42, while a saved 50 stays 50.
    s->m_nextId = std::max<std::uint32_t>(static_cast<std::uint32_t>(root["nextId"_L1].toDouble()), 1);
    if (!s->m_objects.empty())
        s->m_nextId = std::max(s->m_nextId, s->m_objects.rbegin()->first + 1);
    // From here on commit() writes back to the directory the player came from.
    s->m_directory = dir;
    return s;
}

} // namespace testbed

namespace testbed {

// Adds the root folders named in mtp.folderNames that do not exist yet, on the first storage.
// Calling it again adds nothing. Other families, players with defaultFolders off and stores
// without a storage are left unchanged.
void Store::ensureDefaultFolders() {
    auto guard = lock();
    if (family != Family::Mtp || !mtp.defaultFolders || storages.empty())
        return;
    // add() changes the objects but not folderNames, so the loop's range stays valid.
    for (const std::string& name : mtp.folderNames) {
        if (rootFolder(name))
            continue;
        StoreObject f;
        f.kind = StoreObject::Kind::Folder;
        f.format = mtp::OFC::Association;
        f.name = name;
        f.storageId = storages.front().id;
        add(std::move(f));
    }
}

// Unlike findChild(), this skips files and other objects of the same name, so a root file called
// "Music" does not stop the folder from being created. Returns null if there is no such folder.
const StoreObject* Store::rootFolder(const std::string& name) const {
    for (const auto& [id, o] : m_objects) {
        if (o.parentId == 0 && o.kind == StoreObject::Kind::Folder && o.name == name)
            return &o;
    }
    return nullptr;
}

} // namespace testbed
