/*
 * Plays the device side of MTP on a virtual USB bus. Bulk OUT transfers become a Transaction: a
 * command without host data runs at once, one with host data waits in m_pending until
 * handleDataOut has all of it. Both paths end in finish, which checks session and transaction id,
 * calls execute on the store and queues the data message ahead of the response for bulkIn to hand
 * out. Faults drawn when a command arrives can alter its command, data or response phase. m_mutex
 * guards the player's state and is taken before the store's lock.
 */
#include "MtpPlayer.h"

#include "bus/VirtualBus.h"
#include "mtp/MediaScanner.h"
#include "mtp/MtpCodes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace testbed {

namespace {

using ptp::Value;
using namespace mtp;

// Size of a container header: 4 bytes of length, 2 of type, 2 of code and 4 of transaction id.
constexpr std::size_t kHeader = 12;
// A 32-bit length or size field's value when the real one does not fit (over 4 GiB), and a count not used.
constexpr std::uint32_t kUnused32 = 0xFFFFFFFF;

// Storage 0, which is also what a missing parameter reads as, and 0xFFFFFFFF both match objects on
// any storage.
bool inStorage(const StoreObject& o, std::uint32_t storage) {
    return storage == 0 || storage == GOH_ALL_STORAGE || o.storageId == storage;
}

// Being audio decides three things: the object becomes a Track, it gets the kAudio and kSample
// properties, and with scannedTags on its tags come from the content.
bool isAudio(std::uint16_t f) {
    return f == OFC::WAV || f == OFC::MP3 || f == OFC::WMA || f == OFC::OGG || f == OFC::AAC ||
           f == OFC::AudibleCodec || f == OFC::FLAC || f == OFC::MP4;
}

// The wire type and the basic settable flag of one property. A settable property can still be
// refused or quietly ignored by propertyQuirk, depending on the store's options.
struct PropInfo {
    std::uint16_t code;
    std::uint16_t type;
    bool settable;
};

// A new property needs a row here, a case in propertyValue and a place in one of the code lists
// below. If it is settable it also needs a case in applyProperty, which otherwise answers
// Invalid_ObjectPropCode.
constexpr PropInfo kProps[] = {
    {OPC::StorageID, ptp::UInt32, false},
    {OPC::ObjectFormat, ptp::UInt16, false},
    {OPC::ProtectionStatus, ptp::UInt16, true},
    {OPC::ObjectSize, ptp::UInt64, false},
    {OPC::ObjectFileName, ptp::String, true},
    {OPC::DateModified, ptp::String, true},
    {OPC::ParentObject, ptp::UInt32, false},
    {OPC::Name, ptp::String, true},
    {OPC::NonConsumable, ptp::UInt8, true},
    {OPC::Artist, ptp::String, true},
    {OPC::Duration, ptp::UInt32, true},
    {OPC::Track, ptp::UInt16, true},
    {OPC::Genre, ptp::String, true},
    {OPC::OriginalReleaseDate, ptp::String, true},
    {OPC::AlbumName, ptp::String, true},
    {OPC::Composer, ptp::String, true},
    {OPC::UseCount, ptp::UInt32, true},
    {OPC::Rating, ptp::UInt16, true},
    {OPC::SampleRate, ptp::UInt32, true},
    {OPC::NumberOfChannels, ptp::UInt16, true},
    {OPC::AudioBitRate, ptp::UInt32, true},
    {OPC::AlbumArtist, ptp::String, true},
    {OPC::RepresentativeSampleFormat, ptp::UInt16, false},
    {OPC::RepresentativeSampleSize, ptp::UInt32, false},
    {OPC::RepresentativeSampleHeight, ptp::UInt32, true},
    {OPC::RepresentativeSampleWidth, ptp::UInt32, true},
    {OPC::RepresentativeSampleData, ptp::AUInt8, true},
};

// Returns a pointer into the constant table, valid for the whole run, or null for an unknown code.
const PropInfo* propInfo(std::uint16_t code) {
    for (const PropInfo& p : kProps) {
        if (p.code == code)
            return &p;
    }
    return nullptr;
}

// Properties of objects of any format; folders, playlists and plain files have just these.
constexpr std::uint16_t kCommon[] = {OPC::StorageID,    OPC::ObjectFormat,   OPC::ProtectionStatus,
                                     OPC::ObjectSize,   OPC::ObjectFileName, OPC::DateModified,
                                     OPC::ParentObject, OPC::Name,           OPC::NonConsumable};
// Besides extending the property set of audio formats, this list tells scannedTag which tags
// belong to the scanner, so adding a code here also makes it read-only when scannedTags is on.
constexpr std::uint16_t kAudio[] = {
    OPC::Artist,           OPC::Duration,     OPC::Track,      OPC::Genre,  OPC::OriginalReleaseDate,
    OPC::AlbumName,        OPC::Composer,     OPC::UseCount,   OPC::Rating, OPC::SampleRate,
    OPC::NumberOfChannels, OPC::AudioBitRate, OPC::AlbumArtist};
constexpr std::uint16_t kAlbum[] = {OPC::Artist, OPC::Genre, OPC::AlbumArtist};
constexpr std::uint16_t kSample[] = {OPC::RepresentativeSampleFormat, OPC::RepresentativeSampleSize,
                                     OPC::RepresentativeSampleHeight, OPC::RepresentativeSampleWidth,
                                     OPC::RepresentativeSampleData};

// Ceiling of 1048576 bytes that applyProperty keeps whatever the store's options say;
// propertyQuirk adds the configured maxSampleBytes when the property of an existing object is set.
constexpr std::uint32_t kMaxSampleBytes = 1 << 20;

// What a player that needs MTPZ refuses before the handshake.
bool readsOrWritesObjects(std::uint16_t op) {
    // Listing objects and reading their properties fall to the default, so before the handshake a
    // host can still browse but not transfer or change objects.
    switch (op) {
    case OC::GetObject:
    case OC::GetPartialObject:
    case OC::DeleteObject:
    case OC::SendObjectInfo:
    case OC::SendObjectPropList:
    case OC::SendObject:
    case OC::SetObjectPropValue:
    case OC::SetObjPropList:
    case OC::SetObjectReferences:
        return true;
    default:
        return false;
    }
}

// Decides whether handleCommand parks the transaction to wait for data, and tells finish which
// direction a Data fault applies to. An operation missing here would run at once with empty data,
// and its data container would then be stalled as a malformed command.
bool hasDataOut(std::uint16_t op) {
    switch (op) {
    case OC::SendObjectInfo:
    case OC::SendObject:
    case OC::SetDevicePropValue:
    case OC::SetObjectPropValue:
    case OC::SetObjPropList:
    case OC::SendObjectPropList:
    case OC::SetObjectReferences:
        return true;
    default:
        return false;
    }
}

// Assembles a little-endian number byte by byte, independent of alignment and of the host's byte
// order: 0C 00 00 00 gives 12. The casts come before the shifts so that a high top byte is not
// shifted into an int's sign bit.
std::uint32_t rd32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t rd16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Builds the header and parameters. payloadLength is merely counted in the length field, and the
// caller appends or streams those bytes itself: a response with one parameter announces 16, a data
// container for 100 bytes announces 112.
std::vector<std::uint8_t> container(std::uint16_t type, std::uint16_t code, std::uint32_t tid,
                                    std::span<const std::uint32_t> params, std::uint64_t payloadLength = 0) {
    ptp::Writer w;
    std::uint64_t length = kHeader + 4 * params.size() + payloadLength;
    // A length that does not fit in 32 bits is announced as 0xFFFFFFFF, telling the host to find
    // the end by the short packet instead.
    w.u32(length > kUnused32 ? kUnused32 : static_cast<std::uint32_t>(length));
    w.u16(type);
    w.u16(code);
    w.u32(tid);
    for (std::uint32_t p : params)
        w.u32(p);
    return std::move(w.data());
}

// Formats without a kind of their own, such as images, text and M3UPlaylist, become plain files.
// The kind later decides whether the object counts against maxFiles and whether scanTags runs on
// it.
StoreObject::Kind kindForFormat(std::uint16_t format) {
    if (format == OFC::Association)
        return StoreObject::Kind::Folder;
    if (format == OFC::AbstractAudioVideoPlaylist)
        return StoreObject::Kind::Playlist;
    if (format == OFC::AbstractAudioAlbum)
        return StoreObject::Kind::Album;
    if (isAudio(format))
        return StoreObject::Kind::Track;
    return StoreObject::Kind::File;
}

// Formats outside these three, FLAC and OGG among them, get an empty codec.
const char* codecForFormat(std::uint16_t format) {
    switch (format) {
    case OFC::MP3:
        return "MP3";
    case OFC::WMA:
        return "WMA";
    case OFC::WAV:
        return "WAV";
    default:
        return "";
    }
}

// "mix.pla" gives "mix". A name without a dot, or whose last dot is its first character, comes
// back unchanged.
std::string stripExtension(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The Name property of an object without a title: playlists and albums show their file name
// without the extension, other kinds show it in full.
std::string displayName(const StoreObject& o) {
    if (!o.title.empty())
        return o.title;
    if (o.kind == StoreObject::Kind::Playlist || o.kind == StoreObject::Kind::Album)
        return stripExtension(o.name);
    return o.name;
}

// Applies one property the host sent; false when it may not be set or the value is wrong.
std::uint16_t applyProperty(StoreObject& o, std::uint16_t code, const Value& v) {
    // Returns RC::OK or the response code to send. Known, settable and right type are checked in
    // that order, and each value check below comes before its write, so a refused property leaves
    // the object unchanged.
    const PropInfo* info = propInfo(code);
    if (!info)
        return RC::Invalid_ObjectPropCode;
    if (!info->settable)
        return RC::AccessDenied;
    // In property lists the host states the type itself. Without this check a string sent for a
    // number would be read from the wrong member of the value.
    if (info->type != v.type)
        return RC::Invalid_ObjectProp_Value;
    switch (code) {
    case OPC::ProtectionStatus:
        o.protectedFile = v.number != 0;
        break;
    case OPC::ObjectFileName:
        if (v.text.empty())
            return RC::Invalid_ObjectProp_Value;
        o.name = v.text;
        break;
    case OPC::DateModified:
        // An unreadable date keeps the old one and still counts as success.
        if (auto t = ptp::parseDate(v.text))
            o.modified = *t;
        break;
    case OPC::Name:
        o.title = v.text;
        break;
    case OPC::NonConsumable:
        break;
    case OPC::Artist:
        o.artist = v.text;
        break;
    case OPC::Duration:
        o.durationMs = static_cast<std::uint32_t>(v.number);
        break;
    case OPC::Track:
        o.trackNumber = static_cast<std::uint32_t>(v.number);
        break;
    case OPC::Genre:
        o.genre = v.text;
        break;
    case OPC::OriginalReleaseDate:
        // "19970101T000000" gives 1997. Text shorter than four characters, or not starting with
        // digits, gives 0, which propertyValue sends back as an empty date.
        o.year = v.text.size() >= 4 ? static_cast<std::uint32_t>(std::atoi(v.text.substr(0, 4).c_str())) : 0;
        break;
    case OPC::AlbumName:
        o.album = v.text;
        break;
    case OPC::Composer:
        o.composer = v.text;
        break;
    case OPC::UseCount:
        o.useCount = static_cast<std::uint32_t>(v.number);
        break;
    case OPC::Rating:
        // The same 0 to 100 range that objectPropDesc announces for this property.
        if (v.number > 100)
            return RC::Invalid_ObjectProp_Value;
        o.rating = static_cast<std::uint16_t>(v.number);
        break;
    case OPC::SampleRate:
        o.sampleRate = static_cast<std::uint32_t>(v.number);
        break;
    case OPC::NumberOfChannels:
        o.channels = static_cast<std::uint16_t>(v.number);
        break;
    case OPC::AudioBitRate:
        o.bitrate = static_cast<std::uint32_t>(v.number);
        break;
    case OPC::AlbumArtist:
        // For an album the album artist is its artist. Other kinds keep it under an extra key,
        // which propertyValue looks up first.
        if (o.kind == StoreObject::Kind::Album)
            o.artist = v.text;
        else
            o.extra["albumArtist"] = v.text;
        break;
    case OPC::RepresentativeSampleHeight:
    case OPC::RepresentativeSampleWidth:
        // Height and width live in the picture, so they are refused until sample data has been
        // set.
        if (!o.picture)
            return RC::Invalid_ObjectProp_Value;
        (code == OPC::RepresentativeSampleHeight ? o.picture->height : o.picture->width) =
            static_cast<std::uint32_t>(v.number);
        break;
    case OPC::RepresentativeSampleData: {
        if (v.bytes.size() > kMaxSampleBytes)
            return RC::Invalid_ObjectProp_Value;
        // New data replaces the whole picture and keeps just the format of the old one. Dimensions
        // set earlier are lost, so a host has to send the data first and the dimensions after it.
        Picture p;
        p.format = o.picture ? o.picture->format : OFC::EXIF_JPEG;
        p.content = Content::bytes(v.bytes);
        o.picture = std::move(p);
        break;
    }
    default:
        return RC::Invalid_ObjectPropCode;
    }
    return RC::OK;
}

} // namespace

// One container queued for bulk IN. Its bytes are head followed by the stream section, so a large
// object is read from its content as the host asks instead of being copied up front. Positions
// here, those of the faults included, count from the start of the container.
struct MtpPlayer::InMessage {
    std::vector<std::uint8_t> head;
    Content stream;
    std::uint64_t streamOffset = 0;
    std::uint64_t streamLength = 0;
    // Next byte to hand out; bulkIn moves it forward, and a value above 0 tells control that the
    // host has begun reading.
    std::uint64_t pos = 0;
    std::uint64_t end = 0; // bytes that will be sent (head + stream, or less when truncated)
    bool isData = false;
    bool hang = false; // after `end`, the device goes silent instead of ending the transfer
    // Delay, stall and unplug points are cleared once they fire. corruptAt stays, since copy flips
    // the byte just in the read that covers it.
    std::optional<std::uint64_t> corruptAt, stallAt, unplugAt, delayAt;
    std::chrono::milliseconds delay{0};

    std::uint64_t total() const { return head.size() + streamLength; }
    // Fills out with message bytes starting at from, crossing from head to stream when needed.
    // With a 12-byte head, from 10 and 8 bytes wanted, 2 come from the head and 6 from stream
    // position 10 + 2 - 12 = 0. The caller keeps the range within total().
    void copy(std::uint64_t from, std::span<std::uint8_t> out) const {
        std::size_t done = 0;
        if (from < head.size()) {
            std::size_t n = std::min<std::size_t>(out.size(), head.size() - static_cast<std::size_t>(from));
            std::memcpy(out.data(), head.data() + from, n);
            done = n;
        }
        if (done < out.size()) {
            std::uint64_t streamPos = from + done - head.size();
            stream.read(streamOffset + streamPos, out.subspan(done));
        }
        // The flipped byte is found by its place in the message, so the result does not depend on
        // how the host splits its reads.
        if (corruptAt && *corruptAt >= from && *corruptAt < from + out.size())
            out[static_cast<std::size_t>(*corruptAt - from)] ^= 0xFF;
    }
};

// One operation from the arrival of its command until finish has answered it. While host data is
// awaited it is owned by m_pending; otherwise the function running it owns it.
struct MtpPlayer::Transaction {
    std::uint16_t code = 0;
    std::uint32_t tid = 0;
    std::vector<std::uint32_t> params;
    std::vector<MtpFault> faults;
    // Data phase from the host.
    std::vector<std::uint8_t> data;
    std::uint64_t expected = 0; // container length announced
    std::uint64_t received = 0; // container bytes received, header included
    bool headerSeen = false;
    std::optional<std::uint16_t> refuse; // a Command fault's answer: the operation is not carried out
    bool silent = false;                 // a Command NoResponse fault
    // Lets a Data fault fire once, so later transfers of the same data phase go through normally.
    bool dataFaultDone = false;

    // Missing parameters read as 0, which many operations take as their default: GetObjectHandles
    // without parameters lists the whole store.
    std::uint32_t param(std::size_t i) const { return i < params.size() ? params[i] : 0; }
    // Gives the first fault of a phase. When two faults for one phase strike the same occurrence,
    // the second has no effect.
    const MtpFault* fault(MtpFault::Phase phase) const {
        for (const MtpFault& f : faults) {
            if (f.phase == phase)
                return &f;
        }
        return nullptr;
    }
};

MtpPlayer::MtpPlayer(std::shared_ptr<Store> store) : m_store(std::move(store)) {
    {
        auto guard = m_store->lock();
        // targetStorage reads storages.front() for a host that names no storage, so the list must
        // not be empty.
        if (m_store->storages.empty())
            m_store->storages.push_back({});
        // Comparing the object count limits the commit to the case where default folders were
        // really added.
        std::size_t before = m_store->objects().size();
        m_store->ensureDefaultFolders();
        if (m_store->objects().size() != before)
            m_store->commit();
    }
    buildDescriptor();
}

MtpPlayer::~MtpPlayer() = default;

// Copies the identity once, at construction; later changes to the store's identity do not reach
// the descriptor. The string numbers set here must match the keys in d.strings.
void MtpPlayer::buildDescriptor() {
    auto guard = m_store->lock();
    DeviceDescriptor& d = m_descriptor;
    d.bcdUSB = 0x0200;
    d.vendorId = m_store->identity.vendorId;
    d.productId = m_store->identity.productId;
    d.bcdDevice = 0x0100;
    d.manufacturerString = 1;
    d.productString = 2;
    d.serialNumberString = 3;
    d.strings = {{1, m_store->identity.manufacturer},
                 {2, m_store->identity.model},
                 {3, m_store->identity.serialNumber},
                 {4, "MTP"}};
    InterfaceDescriptor i;
    i.number = 0;
    i.interfaceClass = 6; // still image, as MTP devices announce themselves
    i.interfaceSubClass = 1;
    i.interfaceProtocol = 1;
    i.interfaceString = 4;
    // Fields are address, transfer type (2 bulk, 3 interrupt), packet size and polling interval.
    // bulkIn and handleDataOut use the same kPacketSize to tell full packets from short ones.
    i.endpoints = {{kBulkIn, 2, kPacketSize, 0}, {kBulkOut, 2, kPacketSize, 0}, {kInterruptIn, 3, 64, 6}};
    ConfigDescriptor c;
    c.value = 1;
    c.interfaces = {Interface{{i}}};
    d.configurations = {c};
}

// ---- state for tests ----

void MtpPlayer::postEvent(std::uint16_t code, std::vector<std::uint32_t> params) {
    // Takes m_mutex itself, so the caller must not hold it. Extra parameters are cut to three,
    // which keeps an event within 12 + 3 * 4 = 24 bytes. The event carries the last transaction id
    // and wakes a waiting interruptIn.
    std::lock_guard lock(m_mutex);
    if (params.size() > 3)
        params.resize(3);
    m_events.push_back(container(Container::Event, code, m_lastTransactionId, params));
    m_wake.notify_all();
}

std::vector<MtpPlayer::Operation> MtpPlayer::operations() const {
    std::lock_guard lock(m_mutex);
    return m_operations;
}

void MtpPlayer::clearOperations() {
    std::lock_guard lock(m_mutex);
    m_operations.clear();
}

bool MtpPlayer::sessionOpen() const {
    std::lock_guard lock(m_mutex);
    return m_sessionOpen;
}

int MtpPlayer::cancelRequests() const {
    std::lock_guard lock(m_mutex);
    return m_cancelRequests;
}

int MtpPlayer::statusRequests() const {
    std::lock_guard lock(m_mutex);
    return m_statusRequests;
}

// The store's guard is released before postEvent takes m_mutex. Other paths take m_mutex first and
// the store second, so holding the store here would risk a deadlock. Setting the state it already
// has sends no events.
void MtpPlayer::setLocked(bool locked) {
    std::vector<std::uint32_t> storages;
    {
        auto guard = m_store->lock();
        if (m_store->mtp.locked == locked)
            return;
        m_store->mtp.locked = locked;
        for (const Storage& s : m_store->storages)
            storages.push_back(s.id);
        m_store->commit();
    }
    for (std::uint32_t id : storages)
        postEvent(locked ? EC::StoreRemoved : EC::StoreAdded, {id});
}

// The count is loaded anew by each cancel request: with 2, the next two status requests report
// DeviceBusy and the third reports OK.
void MtpPlayer::setBusyAfterCancel(int n) {
    std::lock_guard lock(m_mutex);
    m_busyAfterCancel = n;
}

// Logs an operation for tests and traces it on the bus; the caller holds m_mutex. A response of 0
// means the operation ended without one.
void MtpPlayer::record(const Transaction& t, std::uint16_t response, bool cancelled) {
    m_operations.push_back({t.code, t.tid, t.params, response, cancelled});
    VirtualBus::instance().traceOperation(this, t.code, t.params, response, cancelled ? "cancelled" : "");
}

// ---- USB ----

bool MtpPlayer::endpointHalted(std::uint8_t endpoint) const {
    std::lock_guard lock(m_mutex);
    return endpoint == kBulkIn ? m_haltIn : endpoint == kBulkOut ? m_haltOut : false;
}

// Clearing a halt also drops the work tied to it, so both sides start again from a new command.
// The interrupt endpoint is accepted although this player does not halt it.
UsbStatus MtpPlayer::clearHalt(std::uint8_t endpoint) {
    std::lock_guard lock(m_mutex);
    if (m_unplugged)
        return UsbStatus::NoDevice;
    if (endpoint == kBulkIn) {
        // What was queued behind the stall belongs to a transaction the host has given up on.
        if (m_haltIn)
            m_in.clear();
        m_haltIn = false;
    } else if (endpoint == kBulkOut) {
        // Without this the host's next command would be taken for more data of the stalled
        // transaction.
        if (m_haltOut && m_pending)
            abandonPending("halted");
        m_haltOut = false;
    } else if (endpoint != kInterruptIn) {
        return UsbStatus::InvalidParam;
    }
    return UsbStatus::Ok;
}

// Returns the player to the state before OpenSession. The operation log and request counters stay
// for tests, and m_lastTransactionId is set afresh by the next openSession.
UsbStatus MtpPlayer::resetDevice() {
    std::lock_guard lock(m_mutex);
    if (m_unplugged)
        return UsbStatus::NoDevice;
    // Done while m_sessionOpen is still true, because abandonPending advances the last transaction
    // id just within a session.
    if (m_pending)
        abandonPending("reset");
    dropIncompleteObject();
    m_in.clear();
    m_events.clear();
    m_haltIn = m_haltOut = false;
    m_sessionOpen = false;
    return UsbStatus::Ok;
}

// Starts a connection with empty queues and no session. m_unplugs is left alone, since a read
// begun before the unplug compares it to learn that its connection is gone.
void MtpPlayer::plugged() {
    std::lock_guard lock(m_mutex);
    m_unplugged = false;
    m_sessionOpen = false;
    m_lastTransactionId = 0;
    m_haltIn = m_haltOut = false;
    m_pending.reset();
    m_in.clear();
    m_events.clear();
    m_busyLeft = 0;
}

void MtpPlayer::unplugged() {
    std::lock_guard lock(m_mutex);
    m_unplugged = true;
    // Waiters compare this count rather than the flag, so they notice an unplug even if the player
    // is plugged in again before they wake.
    ++m_unplugs;
    // An object whose data never fully arrived is not kept.
    if (m_pending)
        abandonPending("unplugged");
    dropIncompleteObject();
    m_in.clear();
    m_sessionOpen = false;
    m_wake.notify_all();
}

// The bus is called without m_mutex because unplugged() locks it. Afterwards m_pending and the
// messages in m_in may be destroyed, so callers return without touching references into them.
void MtpPlayer::unplugSelf(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    VirtualBus::instance().unplug(this);
    lock.lock();
}

// Waits with m_mutex released, so another thread may cancel, reset or read meanwhile, and callers
// must check again what they held pointers to. Returns false when an unplug cut the wait short or
// the player was already unplugged.
bool MtpPlayer::sleepFor(std::unique_lock<std::mutex>& lock, std::chrono::microseconds delay) {
    if (m_unplugged)
        return false;
    const std::uint64_t unplugs = m_unplugs;
    m_wake.wait_for(lock, delay, [&] { return m_unplugs != unplugs; });
    return m_unplugs == unplugs;
}

// The latency is copied and the store's guard released before sleeping, so the store stays usable
// during the wait. False means the player was unplugged and the transaction must not run.
bool MtpPlayer::takeTransactionTime(std::unique_lock<std::mutex>& lock) {
    std::uint32_t latency = 0;
    {
        auto guard = m_store->lock();
        latency = m_store->mtp.transactionLatencyUs;
    }
    return latency == 0 || sleepFor(lock, std::chrono::microseconds(latency));
}

// Serves three class requests (type 1) on the control endpoint and stalls others. It needs no bulk
// traffic, so a host can cancel or ask for the status while a bulk transfer is stuck in a delay.
UsbResult MtpPlayer::control(const ControlSetup& setup, std::span<std::uint8_t> data, Timeout) {
    std::unique_lock lock(m_mutex);
    if (m_unplugged)
        return UsbResult::failed(UsbStatus::NoDevice);
    if (setup.type() == 1 && setup.request == ClassRequest::CancelRequest && !setup.isIn()) {
        // Cancel Request: the CancelTransaction event code and the transaction to cancel.
        if (data.size() < 6 || rd16(data.data()) != EC::CancelTransaction)
            return UsbResult::failed(UsbStatus::Stall);
        // The id follows the 16-bit event code: 01 40 07 00 00 00 cancels transaction 7.
        std::uint32_t tid = rd32(data.data() + 2);
        ++m_cancelRequests;
        m_busyLeft = m_busyAfterCancel;
        // Worked out before m_in is cleared below. It is true just when the host has taken part of
        // a data message, the case that is answered with an event.
        bool readingData = !m_in.empty() && m_in.front()->isData && m_in.front()->pos > 0;
        // The cancelled id counts as used, so after cancelling 7 the host goes on with 8.
        if (m_sessionOpen && tid > m_lastTransactionId)
            m_lastTransactionId = tid;
        if (m_pending && m_pending->tid == tid)
            abandonPending("cancelled");
        dropIncompleteObject();
        m_in.clear();
        // Searched from the newest entry, because ids repeat across sessions. This marks an
        // operation that had already finished on the player while its answer was still being read.
        for (auto it = m_operations.rbegin(); it != m_operations.rend(); ++it) {
            if (it->transactionId == tid) {
                it->cancelled = true;
                break;
            }
        }
        if (readingData) {
            std::uint32_t p[] = {tid};
            m_events.push_back(container(Container::Event, EC::CancelTransaction, tid, p));
            m_wake.notify_all();
        }
        VirtualBus::instance().traceOperation(this, EC::CancelTransaction, {tid}, RC::OK, "cancel request");
        return UsbResult::done(6);
    }
    if (setup.type() == 1 && setup.request == ClassRequest::GetDeviceStatus && setup.isIn()) {
        // Get Device Status: length, code.
        if (data.size() < 4)
            return UsbResult::failed(UsbStatus::Overflow);
        ++m_statusRequests;
        // The status is chosen before the count drops, so a count of 1 still gives one busy
        // answer.
        std::uint16_t status = m_busyLeft > 0 ? RC::DeviceBusy : RC::OK;
        if (m_busyLeft > 0)
            --m_busyLeft;
        // Little-endian length, then code: DeviceBusy goes out as 04 00 19 20.
        data[0] = 4;
        data[1] = 0;
        data[2] = static_cast<std::uint8_t>(status & 0xff);
        data[3] = static_cast<std::uint8_t>(status >> 8);
        return UsbResult::done(4);
    }
    if (setup.type() == 1 && setup.request == ClassRequest::DeviceResetRequest && !setup.isIn()) {
        // Device Reset Request.
        lock.unlock();
        // resetDevice takes m_mutex itself, which is why the lock was released just before.
        resetDevice();
        return UsbResult::done(0);
    }
    return UsbResult::failed(UsbStatus::Stall);
}

// Waits for an event; a timeout of 0 waits without limit. One event is handed out per read, and it
// leaves the queue before its size is checked, so a buffer too small for it gets Overflow and the
// event is not repeated.
UsbResult MtpPlayer::interruptIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Timeout timeout) {
    std::unique_lock lock(m_mutex);
    if (endpoint != kInterruptIn)
        return UsbResult::failed(UsbStatus::InvalidParam);
    if (m_unplugged)
        return UsbResult::failed(UsbStatus::NoDevice);
    // A read that began before an unplug ends with it, even when the player is plugged in again meanwhile.
    const std::uint64_t unplugs = m_unplugs;
    auto ready = [&] { return m_unplugs != unplugs || !m_events.empty(); };
    if (timeout.count() == 0)
        m_wake.wait(lock, ready);
    else
        m_wake.wait_for(lock, timeout, ready);
    if (m_unplugs != unplugs)
        return UsbResult::failed(UsbStatus::NoDevice);
    if (m_events.empty())
        return UsbResult::failed(UsbStatus::Timeout);
    std::vector<std::uint8_t> e = std::move(m_events.front());
    m_events.pop_front();
    if (e.size() > buffer.size())
        return UsbResult::failed(UsbStatus::Overflow);
    std::memcpy(buffer.data(), e.data(), e.size());
    return UsbResult::done(e.size());
}

// Serves one host transfer from the message at the front of m_in. An empty queue answers Timeout
// at once without waiting, as answers are queued before the OUT transfer that caused them returns.
UsbResult MtpPlayer::bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Timeout) {
    std::unique_lock lock(m_mutex);
    if (m_unplugged)
        return UsbResult::failed(UsbStatus::NoDevice);
    if (endpoint != kBulkIn)
        return UsbResult::failed(UsbStatus::InvalidParam);
    if (m_haltIn)
        return UsbResult::failed(UsbStatus::Stall);
    if (m_in.empty())
        return UsbResult::failed(UsbStatus::Timeout);
    InMessage* m = m_in.front().get();
    const std::uint64_t P = kPacketSize;
    const std::uint64_t c = buffer.size();
    // Bytes of the message still to be sent; 0 when a message ended on a full packet and its
    // closing empty packet is still due.
    const std::uint64_t r = m->end - m->pos;

    // The delay fires in the transfer whose range would reach the offset. Counting at least one
    // byte lets it fire for an empty buffer too.
    if (m->delayAt && *m->delayAt < m->pos + std::max<std::uint64_t>(c, 1)) {
        m->delayAt.reset();
        if (!sleepFor(lock, m->delay))
            return UsbResult::failed(UsbStatus::NoDevice);
        // A cancel or reset during the sleep may have destroyed the message, so the pointer is
        // compared with the front before it is used again.
        if (m_in.empty() || m_in.front().get() != m)
            return UsbResult::failed(UsbStatus::Timeout);
    }

    // How much of the message this transfer takes, by whole packets, and whether the message ends with it.
    std::uint64_t n = 0;
    bool finished = false;
    UsbStatus status = UsbStatus::Ok;
    // Hands out what is left up to end and then times out. finished stays false, so the message
    // keeps its place and blocks the queue until a cancel, halt clearing, reset or unplug empties
    // it.
    if (m->hang) {
        n = std::min(r, c);
        if (n < c)
            status = UsbStatus::Timeout;
    } else if (r == 0) {
        finished = true; // the zero-length packet after a message that ended on a full packet
    } else {
        // Takes as many whole packets as both buffer and message hold. If a packet were 512 bytes,
        // a 1024-byte buffer and 1300 bytes left would give n = 1024, and the next read would take
        // the remaining 276 and finish.
        std::uint64_t k = std::min(c / P, r / P);
        n = k * P;
        std::uint64_t r2 = r - n, c2 = c - n;
        if (r2 == 0) {
            // The message ended on a packet boundary. With room left in the buffer the empty
            // closing packet belongs to this transfer; with none, the message stays queued and the
            // next read gets the empty packet.
            finished = c2 > 0;
        } else if (c2 > 0) {
            std::uint64_t p = std::min(P, r2);
            // A packet cannot be split between transfers. With 300 bytes left and a 100-byte
            // buffer nothing is copied and the host gets Overflow.
            if (p <= c2) {
                n += p;
                finished = p < P || (r2 == p && c2 > p);
            } else {
                status = UsbStatus::Overflow;
            }
        }
    }

    // Stall or unplug points inside this transfer cut it short.
    for (auto* point : {&m->stallAt, &m->unplugAt}) {
        // A point at the current position must fire even when n is 0, hence the minimum of one
        // byte. With pos 0, n 512 and a stall at 100, the host gets 100 bytes along with the Stall
        // status.
        if (*point && **point >= m->pos && **point < m->pos + std::max<std::uint64_t>(n, 1)) {
            std::uint64_t upto = **point - m->pos;
            m->copy(m->pos, buffer.first(static_cast<std::size_t>(upto)));
            m->pos += upto;
            bool unplug = point == &m->unplugAt;
            // Cleared before unplugSelf, because the unplug empties m_in and destroys the message
            // this pointer leads into.
            point->reset();
            if (unplug) {
                unplugSelf(lock);
                return UsbResult::failed(UsbStatus::NoDevice, static_cast<std::size_t>(upto));
            }
            m_haltIn = true;
            return UsbResult::failed(UsbStatus::Stall, static_cast<std::size_t>(upto));
        }
    }

    m->copy(m->pos, buffer.first(static_cast<std::size_t>(n)));
    m->pos += n;
    // Destroys the message, so m must not be used after this.
    if (finished)
        m_in.pop_front();
    if (status != UsbStatus::Ok)
        return UsbResult::failed(status, static_cast<std::size_t>(n));
    return UsbResult::done(static_cast<std::size_t>(n));
}

// Decides whether a transfer starts a command or continues the data phase of m_pending. Empty
// transfers succeed without changing anything, and a halted pipe refuses data until clearHalt.
UsbResult MtpPlayer::bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data, Timeout) {
    std::unique_lock lock(m_mutex);
    if (m_unplugged)
        return UsbResult::failed(UsbStatus::NoDevice);
    if (endpoint != kBulkOut)
        return UsbResult::failed(UsbStatus::InvalidParam);
    if (m_haltOut)
        return UsbResult::failed(UsbStatus::Stall);
    if (data.empty())
        return UsbResult::done(0); // a zero-length packet ending a data phase
    if (m_pending) {
        // libmtp abandons a send in its command phase and goes on with the next command: accept that.
        bool looksLikeCommand = m_pending->received == 0 && data.size() >= kHeader && data.size() <= 32 &&
                                rd32(data.data()) == data.size() &&
                                rd16(data.data() + 4) == Container::Command;
        // The test above holds only while nothing of the data phase has arrived, so payload bytes
        // that happen to resemble a command are not mistaken for one later on.
        if (!looksLikeCommand)
            return handleDataOut(lock, data);
        abandonPending("abandoned");
        dropIncompleteObject();
    }
    return handleCommand(lock, data);
}

// Accepts exactly one command container per transfer: 12 to 32 bytes, which is the header and up
// to five 4-byte parameters, with the length field equal to the transfer size.
UsbResult MtpPlayer::handleCommand(std::unique_lock<std::mutex>& lock, std::span<const std::uint8_t> data) {
    if (data.size() < kHeader || rd16(data.data() + 4) != Container::Command ||
        rd32(data.data()) != data.size() || (data.size() - kHeader) % 4 != 0 || data.size() > kHeader + 20) {
        // Not a command: a real responder stalls its OUT pipe.
        m_haltOut = true;
        VirtualBus::instance().traceFault(this, 0, "malformed command container");
        return UsbResult::failed(UsbStatus::Stall);
    }
    auto t = std::make_unique<Transaction>();
    t->code = rd16(data.data() + 6);
    t->tid = rd32(data.data() + 8);
    for (std::size_t off = kHeader; off < data.size(); off += 4)
        t->params.push_back(rd32(data.data() + off));
    // Called once per command, since strike counts occurrences; a second call would shift which
    // occurrence a fault hits.
    t->faults = m_faults.strike(t->code);
    for (const MtpFault& f : t->faults)
        VirtualBus::instance().traceFault(this, t->code, f.describe());

    // Refusals and silence are merely noted in the transaction. It still goes through its data
    // phase, so the host's data is absorbed, and finish acts on the note afterwards.
    if (const MtpFault* f = t->fault(MtpFault::Phase::Command)) {
        switch (f->action) {
        case MtpFault::Action::Respond:
            t->refuse = f->responseCode;
            break;
        case MtpFault::Action::Busy:
            t->refuse = RC::DeviceBusy;
            break;
        case MtpFault::Action::StorageFull:
            t->refuse = RC::StoreFull;
            break;
        case MtpFault::Action::Stall:
            m_haltOut = true;
            record(*t, 0, false);
            return UsbResult::failed(UsbStatus::Stall);
        case MtpFault::Action::NoResponse:
            t->silent = true;
            break;
        case MtpFault::Action::Delay:
            // m_mutex is free during the wait, but the transaction is still local to this call, so
            // a cancel cannot destroy it.
            if (!sleepFor(lock, f->delay))
                return UsbResult::failed(UsbStatus::NoDevice);
            break;
        case MtpFault::Action::Unplug:
            record(*t, 0, false);
            unplugSelf(lock);
            return UsbResult::failed(UsbStatus::NoDevice);
        default:
            break;
        }
    }

    std::size_t written = data.size();
    // No answer is queued yet: the transaction waits in m_pending, and the following OUT transfers
    // go to handleDataOut.
    if (hasDataOut(t->code)) {
        m_pending = std::move(t);
        return UsbResult::done(written);
    }
    if (!takeTransactionTime(lock))
        return UsbResult::failed(UsbStatus::NoDevice);
    finish(*t);
    return UsbResult::done(written);
}

// Collects the host's data phase and runs the transaction once it is complete. t refers into
// m_pending, so it is dead after any step that abandons or moves the transaction.
UsbResult MtpPlayer::handleDataOut(std::unique_lock<std::mutex>& lock, std::span<const std::uint8_t> data) {
    Transaction& t = *m_pending;
    std::size_t offset = 0;
    // The header comes once, in the first transfer, and must name the pending operation and
    // transaction. Later transfers are pure payload.
    if (!t.headerSeen) {
        if (data.size() < kHeader || rd16(data.data() + 4) != Container::Data ||
            rd16(data.data() + 6) != t.code || rd32(data.data() + 8) != t.tid) {
            VirtualBus::instance().traceFault(this, t.code, "bad data container");
            std::unique_ptr<Transaction> gone = std::move(m_pending);
            // The decided response makes finish answer without executing. m_pending has been
            // emptied by then, so the next transfer is read as a new command.
            Response r{RC::Invalid_Dataset, {}};
            finish(*gone, r);
            return UsbResult::done(data.size());
        }
        t.headerSeen = true;
        t.expected = rd32(data.data());
        offset = kHeader;
        t.received = kHeader;
        // Reserves room for the announced payload, for example 100 bytes for a length of 112, and
        // no more than 2 GiB however much is announced. An unknown length reserves nothing.
        if (t.expected != kUnused32 && t.expected > kHeader)
            t.data.reserve(
                static_cast<std::size_t>(std::min<std::uint64_t>(t.expected - kHeader, 1ull << 31)));
    }
    std::span<const std::uint8_t> payload = data.subspan(offset);
    std::size_t accepted = data.size();

    const MtpFault* f = t.fault(MtpFault::Phase::Data);
    if (f && !t.dataFaultDone) {
        std::uint64_t at = f->byteOffset;
        std::uint64_t have = t.data.size();
        // Offsets count payload bytes without the header. If 500 bytes are stored and the fault is
        // at 600, it strikes in the transfer covering that byte, with before = 100.
        if (at >= have && at < have + payload.size()) {
            std::size_t before = static_cast<std::size_t>(at - have);
            switch (f->action) {
            case MtpFault::Action::Stall:
                t.dataFaultDone = true;
                t.data.insert(t.data.end(), payload.begin(),
                              payload.begin() + static_cast<std::ptrdiff_t>(before));
                m_haltOut = true;
                return UsbResult::failed(UsbStatus::Stall, offset + before);
            case MtpFault::Action::Unplug:
                t.dataFaultDone = true;
                // The unplug abandons m_pending, so t is gone and the function must return at
                // once.
                unplugSelf(lock);
                return UsbResult::failed(UsbStatus::NoDevice, offset + before);
            case MtpFault::Action::Delay:
                t.dataFaultDone = true;
                if (!sleepFor(lock, f->delay))
                    return UsbResult::failed(UsbStatus::NoDevice);
                // A cancel or reset may have ended the transaction during the wait, and t with it.
                if (!m_pending)
                    return UsbResult::failed(UsbStatus::Io);
                break;
            case MtpFault::Action::Corrupt: {
                t.dataFaultDone = true;
                // The host's buffer is read-only, so the byte is flipped in a copy. payload is
                // then emptied so that the shared append below does not add the data a second
                // time.
                std::vector<std::uint8_t> copy(payload.begin(), payload.end());
                copy[before] ^= 0xFF;
                t.data.insert(t.data.end(), copy.begin(), copy.end());
                t.received += payload.size();
                payload = {};
                break;
            }
            default:
                break;
            }
        }
    }
    t.data.insert(t.data.end(), payload.begin(), payload.end());
    t.received += payload.size();

    // The announced length includes the header, and so does received.
    bool complete = t.expected != kUnused32 ? t.received >= t.expected : false;
    if (t.expected == kUnused32 && data.size() % kPacketSize != 0)
        complete = true; // over 4 GiB: a short packet ends the phase
    if (complete) {
        // Applied after the last byte has arrived: the host sees a normal transfer while the
        // operation works on shortened data.
        if (f && f->action == MtpFault::Action::Truncate && t.data.size() > f->byteOffset)
            t.data.resize(static_cast<std::size_t>(f->byteOffset));
        // Moved out before the latency wait, so that a cancel during it cannot destroy the
        // transaction that finish is about to run.
        std::unique_ptr<Transaction> done = std::move(m_pending);
        if (!takeTransactionTime(lock))
            return UsbResult::failed(UsbStatus::NoDevice);
        finish(*done);
    }
    return UsbResult::done(accepted);
}

// Ends a transaction without an answer: it is logged as cancelled with response 0. Within a
// session its id counts as used, so the host's next command must carry the following one. Does
// nothing when none is pending.
void MtpPlayer::abandonPending(const char* why) {
    if (!m_pending)
        return;
    VirtualBus::instance().traceFault(this, m_pending->code, why);
    record(*m_pending, 0, true);
    if (m_sessionOpen && m_pending->tid > m_lastTransactionId)
        m_lastTransactionId = m_pending->tid;
    m_pending.reset();
}

// Forgets the object that waits for its SendObject. It is removed from the store when data was
// announced but did not come; one announced with size 0, such as a folder, is complete without
// data and stays. Runs inside execute too, so the store's lock must allow the same thread to take
// it twice.
void MtpPlayer::dropIncompleteObject() {
    if (!m_awaitingObject)
        return;
    auto guard = m_store->lock();
    if (m_awaitingSize > 0 && !m_store->mtp.keepsUnfinishedObjects) {
        m_store->remove(*m_awaitingObject);
        m_store->commit();
    }
    m_awaitingObject.reset();
}

// Settles the response, logs it and queues the answer; the caller holds m_mutex and owns t. A
// decided response, a silent fault, a refusal, a closed session and a wrong transaction id are
// tried in that order, and any of them keeps execute from running.
void MtpPlayer::finish(Transaction& t, std::optional<Response> decided) {
    Reply out;
    bool haveData = false;
    Response r;
    if (decided) {
        r = *decided;
    } else if (t.silent) {
        record(t, 0, false);
        return;
    } else if (t.refuse) {
        r = {*t.refuse, {}};
    } else if (t.code != OC::GetDeviceInfo && t.code != OC::OpenSession && !m_sessionOpen) {
        // GetDeviceInfo and OpenSession are the two operations allowed outside a session, and they
        // are exempt from the id check below as well.
        r = {RC::SessionNotOpen, {}};
    } else if (t.code != OC::OpenSession && t.code != OC::GetDeviceInfo && t.tid != m_lastTransactionId + 1) {
        r = {RC::InvalidTransactionID, {}};
    } else {
        r = execute(t, out);
        // A data phase follows just a successful operation. GetObject and GetPartialObject get one
        // even for an empty file, where the container is a bare header.
        haveData = r.code == RC::OK && (!out.data.empty() || out.stream || t.code == OC::GetObject ||
                                        t.code == OC::GetPartialObject);
    }
    // Refused and failed transactions use up their id too. The comparison keeps a lower id from
    // moving the count back.
    if (m_sessionOpen && t.code != OC::OpenSession && t.tid > m_lastTransactionId)
        m_lastTransactionId = t.tid;
    // The log holds the code the operation itself produced; a Response fault replaces it for the
    // host further down.
    record(t, r.code, false);

    const MtpFault* df = t.fault(MtpFault::Phase::Data);
    const MtpFault* rf = t.fault(MtpFault::Phase::Response);
    // The second condition covers a NoResponse fault on host data: the data is taken and the
    // operation runs, but the host hears nothing.
    bool respond = !(rf && rf->action == MtpFault::Action::NoResponse) &&
                   !(df && hasDataOut(t.code) && df->action == MtpFault::Action::NoResponse);
    if (rf && rf->action == MtpFault::Action::Respond)
        r.code = rf->responseCode;

    if (haveData) {
        auto m = std::make_unique<InMessage>();
        m->isData = true;
        std::uint64_t payload = out.data.size() + out.streamLength;
        // The header announces the full length even if a Truncate fault cuts the message, so the
        // host can see that bytes are missing.
        m->head = container(Container::Data, t.code, t.tid, {}, payload);
        m->head.insert(m->head.end(), out.data.begin(), out.data.end());
        if (out.stream) {
            // The message keeps its own Content instead of a pointer into the store, because the
            // object may be deleted before the host has read everything.
            m->stream = *out.stream;
            m->streamOffset = out.streamOffset;
            m->streamLength = out.streamLength;
        }
        m->end = m->total();
        if (df && !hasDataOut(t.code)) {
            // Data offsets leave out the header, so byteOffset 0 is position 12 in the message.
            std::uint64_t at = kHeader + df->byteOffset;
            switch (df->action) {
            case MtpFault::Action::Truncate:
                m->end = std::min(m->end, at);
                break;
            case MtpFault::Action::NoResponse:
                m->end = std::min(m->end, at);
                m->hang = true;
                // The host is left waiting within the data, so no response is queued behind it.
                respond = false;
                break;
            case MtpFault::Action::Corrupt:
                m->corruptAt = at;
                break;
            case MtpFault::Action::Stall:
                m->stallAt = at;
                break;
            case MtpFault::Action::Unplug:
                m->unplugAt = at;
                break;
            case MtpFault::Action::Delay:
                m->delayAt = at;
                m->delay = df->delay;
                break;
            default:
                break;
            }
        }
        // Queued ahead of the response; bulkIn serves the messages in this order.
        m_in.push_back(std::move(m));
    }
    if (respond) {
        auto m = std::make_unique<InMessage>();
        m->head = container(Container::Response, r.code, t.tid, r.params);
        m->end = m->total();
        if (rf) {
            switch (rf->action) {
            case MtpFault::Action::Truncate:
                // Response offsets count from the start of the container, header included:
                // byteOffset 5 sends five bytes of the header.
                m->head.resize(
                    std::min<std::size_t>(m->head.size(), static_cast<std::size_t>(rf->byteOffset)));
                m->end = m->head.size();
                break;
            case MtpFault::Action::Corrupt:
                m->corruptAt = rf->byteOffset;
                break;
            case MtpFault::Action::Stall:
                // Position 0 makes the first read of the response stall before a byte is copied.
                m->stallAt = 0;
                break;
            case MtpFault::Action::Unplug:
                m->unplugAt = 0;
                break;
            case MtpFault::Action::Delay:
                m->delayAt = 0;
                m->delay = rf->delay;
                break;
            default:
                break;
            }
        }
        m_in.push_back(std::move(m));
    }
}

// ---- operations ----

std::vector<std::uint16_t> MtpPlayer::playbackFormats() const {
    // A configured list replaces the default one as a whole; nothing is merged.
    if (!m_store->mtp.playbackFormats.empty())
        return m_store->mtp.playbackFormats;
    return {OFC::Undefined,
            OFC::Association,
            OFC::Text,
            OFC::WAV,
            OFC::MP3,
            OFC::WMA,
            OFC::OGG,
            OFC::AAC,
            OFC::FLAC,
            OFC::EXIF_JPEG,
            OFC::GIF,
            OFC::PNG,
            OFC::AbstractAudioVideoPlaylist,
            OFC::AbstractAudioAlbum};
}

// What deviceInfo advertises. execute dispatches by its own switch, so a new operation has to be
// added in both places, and in hasDataOut if the host sends data with it.
std::vector<std::uint16_t> MtpPlayer::operationsSupported() const {
    std::vector<std::uint16_t> ops{OC::GetDeviceInfo,
                                   OC::OpenSession,
                                   OC::CloseSession,
                                   OC::GetStorageIDs,
                                   OC::GetStorageInfo,
                                   OC::GetNumObjects,
                                   OC::GetObjectHandles,
                                   OC::GetObjectInfo,
                                   OC::GetObject,
                                   OC::DeleteObject,
                                   OC::SendObjectInfo,
                                   OC::SendObject,
                                   OC::GetDevicePropDesc,
                                   OC::GetDevicePropValue,
                                   OC::SetDevicePropValue,
                                   OC::GetPartialObject,
                                   OC::GetObjectPropsSupported,
                                   OC::GetObjectPropDesc,
                                   OC::GetObjectPropValue,
                                   OC::SetObjectPropValue,
                                   OC::GetObjectReferences,
                                   OC::SetObjectReferences};
    if (m_store->mtp.getObjectPropList)
        ops.push_back(OC::GetObjPropList);
    if (m_store->mtp.setObjectPropList)
        ops.push_back(OC::SetObjPropList);
    if (m_store->mtp.sendObjectPropList)
        ops.push_back(OC::SendObjectPropList);
    return ops;
}

// Decides which properties an object of this format has; the supported list, descriptions, reads
// and sets on existing objects all go by it. Callers use propInfo and propertyValue for these
// codes without a check, so each code here must be known to both.
std::vector<std::uint16_t> MtpPlayer::propertiesFor(std::uint16_t format) const {
    std::vector<std::uint16_t> out(std::begin(kCommon), std::end(kCommon));
    if (isAudio(format)) {
        // With ratingAndUseCount off these two codes vanish for audio formats, so asking for them
        // gives Invalid_ObjectPropCode.
        for (std::uint16_t code : kAudio)
            if (m_store->mtp.ratingAndUseCount || (code != OPC::Rating && code != OPC::UseCount))
                out.push_back(code);
        out.insert(out.end(), std::begin(kSample), std::end(kSample));
    } else if (format == OFC::AbstractAudioAlbum) {
        out.insert(out.end(), std::begin(kAlbum), std::end(kAlbum));
        out.insert(out.end(), std::begin(kSample), std::end(kSample));
    }
    return out;
}

bool MtpPlayer::isKnownProperty(std::uint16_t property) const {
    return propInfo(property) != nullptr;
}

// The fields have no tags, so order and width are the format. Arrays are written even when empty,
// or the host would read the following field as their count.
std::vector<std::uint8_t> MtpPlayer::deviceInfo() const {
    ptp::Writer w;
    w.u16(100);
    w.u32(VENDOR_MICROSOFT);
    w.u16(100);
    w.string(m_store->mtp.vendorExtension);
    w.u16(0);
    w.u16Array(operationsSupported());
    std::vector<std::uint16_t> events{EC::StoreAdded,        EC::StoreRemoved,      EC::ObjectAdded,
                                      EC::ObjectRemoved,     EC::DevicePropChanged, EC::ObjectInfoChanged,
                                      EC::StorageInfoChanged};
    w.u16Array(events);
    std::vector<std::uint16_t> props;
    // The same conditions as in devicePropDataset, so the host is offered just the device
    // properties it can then read.
    if (m_store->power.batteryAdvertised)
        props.push_back(DPC::BatteryLevel);
    if (!m_store->identity.friendlyName.empty())
        props.push_back(DPC::DeviceFriendlyName);
    w.u16Array(props);
    w.u16Array(std::vector<std::uint16_t>{});
    w.u16Array(playbackFormats());
    w.string(m_store->identity.manufacturer);
    w.string(m_store->identity.model);
    w.string(m_store->identity.deviceVersion);
    w.string(m_store->identity.serialNumber);
    return std::move(w.data());
}

// True for Name and the kAudio codes of audio formats while the scanner is on. objectPropDesc then
// shows them as read-only, sendObjectPropList skips them, and propertyQuirk accepts a set without
// storing it.
bool MtpPlayer::scannedTag(std::uint16_t property, std::uint16_t format) const {
    return m_store->mtp.scannedTags && isAudio(format) &&
           (property == OPC::Name ||
            std::find(std::begin(kAudio), std::end(kAudio), property) != std::end(kAudio));
}

// Runs before applyProperty when an existing object is changed. No value means carry on; a value
// ends the set with that code, and RC::OK then means success is reported though nothing was
// stored.
std::optional<std::uint16_t> MtpPlayer::propertyQuirk(const StoreObject& o, std::uint16_t property,
                                                      const Value& v) const {
    const MtpOptions& m = m_store->mtp;
    if (scannedTag(property, o.format))
        return RC::OK; // the scanner's tags stay; the host is told it went well
    if (property == OPC::DateModified && !m.dateModifiedSettable)
        return RC::OK;
    if ((property == OPC::RepresentativeSampleHeight || property == OPC::RepresentativeSampleWidth) &&
        !m.sampleDimensionsSettable)
        return RC::GeneralError;
    if ((property == OPC::RepresentativeSampleHeight || property == OPC::RepresentativeSampleWidth) &&
        v.number > m.maxSampleSide)
        return RC::Invalid_ObjectProp_Value;
    // With samplesJpegOnly the data must be at least three bytes long and start with FF D8 FF, the
    // opening bytes of a JPEG file. The length test comes first, so short data is not read past
    // its end.
    if (property == OPC::RepresentativeSampleData &&
        (v.bytes.size() > m.maxSampleBytes ||
         (m.samplesJpegOnly &&
          (v.bytes.size() < 3 || v.bytes[0] != 0xFF || v.bytes[1] != 0xD8 || v.bytes[2] != 0xFF))))
        return RC::Invalid_ObjectProp_Value;
    if (property == OPC::ObjectFileName && v.type == ptp::String && !v.text.empty() &&
        !nameAllowed(v.text, &o, o.kind))
        return RC::Invalid_ObjectProp_Value;
    return std::nullopt;
}

// Folders, playlists and albums do not count against maxFiles.
std::uint32_t MtpPlayer::filesHeld() const {
    return static_cast<std::uint32_t>(m_store->ofKind(StoreObject::Kind::File).size() +
                                      m_store->ofKind(StoreObject::Kind::Track).size());
}

// Applies the store's naming rule: "fat" limits a name to 255 bytes and bars nine characters,
// "7bit" allows ASCII alone, and "unique" compares with the files of the whole store, not just
// those in the same folder. Any other rule text lets all names through.
bool MtpPlayer::nameAllowed(const std::string& name, const StoreObject* self, StoreObject::Kind kind) const {
    const std::string& rule = m_store->mtp.fileNames;
    if (rule == "fat")
        return name.size() <= 255 && name.find_first_of("\\/:*?\"<>|") == std::string::npos;
    // The cast matters where char is signed: bytes such as 0xC3 from UTF-8 would be negative there
    // and pass the comparison.
    if (rule == "7bit")
        return std::none_of(name.begin(), name.end(),
                            [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    if (rule == "unique" && kind != StoreObject::Kind::Folder) {
        for (const auto& [id, o] : m_store->objects()) {
            if (o.name == name && o.kind != StoreObject::Kind::Folder && &o != self)
                return false;
        }
    }
    return true;
}

// The property must be one that propInfo knows, as info is used unchecked; getObjectPropDesc
// ensures this by looking in propertiesFor first.
std::vector<std::uint8_t> MtpPlayer::objectPropDesc(std::uint16_t property, std::uint16_t format) const {
    const PropInfo* info = propInfo(property);
    ptp::Writer w;
    w.u16(property);
    w.u16(info->type);
    w.u8(info->settable && !scannedTag(property, format) ? 1 : 0);
    // The default value has just its type filled in, so that it takes the form on the wire that
    // the type announced above calls for.
    Value def;
    def.type = info->type;
    w.value(def);
    w.u32(0); // group
    switch (property) {
    case OPC::RepresentativeSampleFormat:
        // An enumeration is written as a count and then that many values: one format here.
        w.u8(FormFlag::Enumeration);
        w.u16(1);
        w.u16(OFC::EXIF_JPEG);
        break;
    case OPC::RepresentativeSampleHeight:
    case OPC::RepresentativeSampleWidth:
    case OPC::RepresentativeSampleSize: {
        // Minimum, maximum and step must have the width of the property's type: 32 bits here, 16
        // bits for Rating below. The limits are those that propertyQuirk enforces for height and
        // width.
        w.u8(FormFlag::Range);
        std::uint32_t max = property == OPC::RepresentativeSampleSize ? m_store->mtp.maxSampleBytes
                                                                      : m_store->mtp.maxSampleSide;
        w.u32(0);
        w.u32(max);
        w.u32(1);
        break;
    }
    case OPC::Rating:
        w.u8(FormFlag::Range);
        w.u16(0);
        w.u16(100);
        w.u16(1);
        break;
    default:
        w.u8(FormFlag::None);
        break;
    }
    return std::move(w.data());
}

// Reads one property in the wire type kProps gives it. No value comes back just for codes without
// a case; callers dereference the result directly, so each row of kProps needs one.
std::optional<Value> MtpPlayer::propertyValue(const StoreObject& o, std::uint16_t property) const {
    switch (property) {
    case OPC::StorageID:
        return Value::u32(o.storageId);
    case OPC::ObjectFormat:
        return Value::u16(o.format);
    case OPC::ProtectionStatus:
        return Value::u16(o.protectedFile ? 1 : 0);
    case OPC::ObjectSize:
        return Value::u64(o.kind == StoreObject::Kind::Folder ? 0 : o.content.size());
    case OPC::ObjectFileName:
        return Value::str(o.name);
    case OPC::DateModified:
        return Value::str(ptp::formatDate(o.modified));
    case OPC::ParentObject:
        return Value::u32(o.parentId);
    case OPC::Name:
        return Value::str(displayName(o));
    case OPC::NonConsumable:
        return Value::u8(0);
    case OPC::Artist:
        return Value::str(o.artist);
    case OPC::Duration:
        return Value::u32(o.durationMs);
    case OPC::Track:
        return Value::u16(o.trackNumber);
    case OPC::Genre:
        return Value::str(o.genre);
    case OPC::OriginalReleaseDate:
        // A year of 1997 becomes "19970101T000000", midnight on the first of January; year 0,
        // meaning unknown, becomes an empty string.
        return Value::str(o.year ? std::to_string(o.year) + "0101T000000" : std::string());
    case OPC::AlbumName:
        return Value::str(o.album);
    case OPC::Composer:
        return Value::str(o.composer);
    case OPC::UseCount:
        return Value::u32(o.useCount);
    case OPC::Rating:
        return Value::u16(o.rating);
    case OPC::SampleRate:
        return Value::u32(o.sampleRate);
    case OPC::NumberOfChannels:
        return Value::u16(o.channels);
    case OPC::AudioBitRate:
        return Value::u32(o.bitrate);
    case OPC::AlbumArtist: {
        // An explicitly stored album artist wins, then an album's own artist; other kinds without
        // one report an empty string.
        auto it = o.extra.find("albumArtist");
        return Value::str(it != o.extra.end()                  ? it->second
                          : o.kind == StoreObject::Kind::Album ? o.artist
                                                               : std::string());
    }
    case OPC::RepresentativeSampleFormat:
        return Value::u16(o.picture ? o.picture->format : OFC::EXIF_JPEG);
    case OPC::RepresentativeSampleSize:
        return Value::u32(o.picture ? static_cast<std::uint32_t>(o.picture->content.size()) : 0);
    case OPC::RepresentativeSampleHeight:
        return Value::u32(o.picture ? o.picture->height : 0);
    case OPC::RepresentativeSampleWidth:
        return Value::u32(o.picture ? o.picture->width : 0);
    case OPC::RepresentativeSampleData:
        return Value::blob(o.picture ? o.picture->content.readAll() : std::vector<std::uint8_t>{});
    default:
        return std::nullopt;
    }
}

// Holds the store's guard for the whole operation, so the handlers use the store without locking
// and no other thread sees a half-made change. The locked state is tested first, then MTPZ, then
// the operation is dispatched.
MtpPlayer::Response MtpPlayer::execute(Transaction& t, Reply& out) {
    auto guard = m_store->lock();
    if (m_store->mtp.locked) {
        // An empty result means the operation works on a locked phone as usual, such as
        // OpenSession or reading device properties.
        if (std::optional<Response> r = whileLocked(t, out))
            return *r;
    }
    if (m_store->mtp.needsMtpz && readsOrWritesObjects(t.code))
        return {RC::AccessDenied, {}};
    switch (t.code) {
    case OC::GetDeviceInfo:
        return getDeviceInfo(out);
    case OC::OpenSession:
        return openSession(t);
    case OC::CloseSession:
        return closeSession();
    case OC::GetStorageIDs:
        return getStorageIDs(out);
    case OC::GetStorageInfo:
        return getStorageInfo(t, out);
    case OC::GetNumObjects:
        return getNumObjects(t);
    case OC::GetObjectHandles:
        return getObjectHandles(t, out);
    case OC::GetObjectInfo:
        return getObjectInfo(t, out);
    case OC::GetObject:
        return getObject(t, out);
    case OC::GetPartialObject:
        return getPartialObject(t, out);
    case OC::DeleteObject:
        return deleteObject(t);
    case OC::SendObjectInfo:
        return sendObjectInfo(t);
    case OC::SendObjectPropList:
        return sendObjectPropList(t);
    case OC::SendObject:
        return sendObject(t);
    case OC::GetDevicePropDesc:
        return getDevicePropDesc(t, out);
    case OC::GetDevicePropValue:
        return getDevicePropValue(t, out);
    case OC::SetDevicePropValue:
        return setDevicePropValue(t);
    case OC::GetObjectPropsSupported:
        return getObjectPropsSupported(t, out);
    case OC::GetObjectPropDesc:
        return getObjectPropDesc(t, out);
    case OC::GetObjectPropValue:
        return getObjectPropValue(t, out);
    case OC::SetObjectPropValue:
        return setObjectPropValue(t);
    case OC::GetObjPropList:
        return getObjPropList(t, out);
    case OC::SetObjPropList:
        return setObjPropList(t);
    case OC::GetObjectReferences:
        return getObjectReferences(t, out);
    case OC::SetObjectReferences:
        return setObjectReferences(t);
    default:
        return {RC::OperationNotSupported, {}};
    }
}

// Makes a locked phone look as if it had no storage: lists are empty, the count is 0, and any
// storage or object the host names is unknown. Operations not listed return no value and take the
// normal path.
std::optional<MtpPlayer::Response> MtpPlayer::whileLocked(const Transaction& t, Reply& out) const {
    // A missing parameter reads as 0, so a request that names no storage counts as asking for all
    // of them.
    const bool everyStorage = t.param(0) == 0 || t.param(0) == GOH_ALL_STORAGE;
    switch (t.code) {
    case OC::GetStorageIDs:
    case OC::GetObjectHandles: {
        if (t.code == OC::GetObjectHandles && !everyStorage)
            return Response{RC::InvalidStorageId, {}};
        ptp::Writer w;
        // An empty array still writes its count, so the reply has data and finish sends a data
        // phase.
        w.u32Array(std::vector<std::uint32_t>{});
        out.data = std::move(w.data());
        return Response{};
    }
    case OC::GetNumObjects:
        return everyStorage ? Response{RC::OK, {0}} : Response{RC::InvalidStorageId, {}};
    case OC::GetStorageInfo:
    case OC::SendObjectInfo:
    case OC::SendObjectPropList:
        return Response{RC::InvalidStorageId, {}};
    case OC::GetObjectInfo:
    case OC::GetObject:
    case OC::GetPartialObject:
    case OC::DeleteObject:
    case OC::GetObjectPropValue:
    case OC::SetObjectPropValue:
    case OC::GetObjPropList:
    case OC::GetObjectReferences:
    case OC::SetObjectReferences:
        return Response{RC::InvalidObjectHandle, {}};
    case OC::SetObjPropList:
        // The parameter is the index of the entry that failed, here the first, as in
        // setObjPropList.
        return Response{RC::InvalidObjectHandle, {0}};
    case OC::SendObject:
        return Response{RC::NoValidObjectInfo, {}};
    default:
        return std::nullopt;
    }
}

// Folders pass even when a configured format list omits them; without that a host could not create
// any.
bool MtpPlayer::formatAccepted(std::uint16_t format) const {
    auto formats = playbackFormats();
    return format == OFC::Association || std::find(formats.begin(), formats.end(), format) != formats.end();
}

MtpPlayer::Response MtpPlayer::getDeviceInfo(Reply& out) {
    out.data = deviceInfo();
    return {};
}

// Session id 0 is refused. If a session is open, the answer carries its id and the session stays
// as it was.
MtpPlayer::Response MtpPlayer::openSession(const Transaction& t) {
    if (t.param(0) == 0)
        return {RC::InvalidParameter, {}};
    if (m_sessionOpen)
        return {RC::SessionAlreadyOpened, {m_sessionId}};
    m_sessionOpen = true;
    m_sessionId = t.param(0);
    // The ids of the session count from here: if OpenSession carried 0, the next command must
    // carry 1.
    m_lastTransactionId = t.tid;
    return {};
}

// An object still waiting for its data is dropped with the session, so the following session does
// not inherit it.
MtpPlayer::Response MtpPlayer::closeSession() {
    dropIncompleteObject();
    m_sessionOpen = false;
    return {};
}

MtpPlayer::Response MtpPlayer::getStorageIDs(Reply& out) {
    std::vector<std::uint32_t> ids;
    for (const Storage& s : m_store->storages)
        ids.push_back(s.id);
    ptp::Writer w;
    w.u32Array(ids);
    out.data = std::move(w.data());
    return {};
}

// Sizes are 64-bit here. The object count left is 70 when maxFiles is 100 and 30 are held; taking
// the smaller value first gives 0, not a wrapped number, when the store holds more than the limit.
// maxFiles 0 means no limit and is sent as the unused value.
MtpPlayer::Response MtpPlayer::getStorageInfo(const Transaction& t, Reply& out) {
    Storage* s = m_store->storage(t.param(0));
    if (!s)
        return {RC::InvalidStorageId, {}};
    ptp::Writer w;
    w.u16(ST_FixedRAM);
    w.u16(s->filesystemType);
    w.u16(AC_ReadWrite);
    w.u64(s->capacity);
    w.u64(m_store->freeBytes(s->id));
    // PTP's free space in images, which libmtp reads as the objects the storage can still take.
    w.u32(m_store->mtp.maxFiles == 0 ? kUnused32
                                     : m_store->mtp.maxFiles - std::min(m_store->mtp.maxFiles, filesHeld()));
    w.string(s->description);
    w.string(s->volumeLabel);
    out.data = std::move(w.data());
    return {};
}

// Shared by getNumObjects and getObjectHandles so that count and list agree. Storage and parent
// are checked before the walk, so an unknown one gives an error instead of an empty list.
MtpPlayer::Response MtpPlayer::objectHandles(const Transaction& t, std::vector<std::uint32_t>& ids) {
    const Store& store = *m_store;
    std::uint32_t storage = t.param(0), format = t.param(1), parent = t.param(2);
    if (storage != GOH_ALL_STORAGE && storage != 0 && !m_store->storage(storage))
        return {RC::InvalidStorageId, {}};
    if (parent != HANDLER_ROOT && parent != GOH_ROOT_PARENT) {
        const StoreObject* p = store.find(parent);
        if (!p || p->kind != StoreObject::Kind::Folder)
            return {RC::InvalidParentObject, {}};
    }
    for (const auto& [id, o] : store.objects()) {
        if (!inStorage(o, storage) || (format != 0 && o.format != format))
            continue;
        // Parent 0xFFFFFFFF keeps objects in the root, 0 keeps them all, and any other value keeps
        // the direct children of that folder.
        if (parent == GOH_ROOT_PARENT ? o.parentId != 0 : (parent != HANDLER_ROOT && o.parentId != parent))
            continue;
        ids.push_back(id);
    }
    return {};
}

MtpPlayer::Response MtpPlayer::getNumObjects(const Transaction& t) {
    std::vector<std::uint32_t> ids;
    if (Response r = objectHandles(t, ids); r.code != RC::OK)
        return r;
    return {RC::OK, {static_cast<std::uint32_t>(ids.size())}};
}

MtpPlayer::Response MtpPlayer::getObjectHandles(const Transaction& t, Reply& out) {
    std::vector<std::uint32_t> ids;
    if (Response r = objectHandles(t, ids); r.code != RC::OK)
        return r;
    ptp::Writer w;
    w.u32Array(ids);
    out.data = std::move(w.data());
    return {};
}

// The fixed fields written up to the association fields add up to 52 bytes, the offset at which
// sendObjectInfo looks for the name in the same dataset. The unused fields are written as 0 to
// keep that layout.
MtpPlayer::Response MtpPlayer::getObjectInfo(const Transaction& t, Reply& out) {
    const StoreObject* o = m_store->find(t.param(0));
    if (!o)
        return {RC::InvalidObjectHandle, {}};
    std::uint64_t size = o->kind == StoreObject::Kind::Folder ? 0 : o->content.size();
    ptp::Writer w;
    w.u32(o->storageId);
    w.u16(o->format);
    w.u16(o->protectedFile ? 1 : 0);
    // Sizes beyond the field are capped at 0xFFFFFFFF; the host gets the real one from the 64-bit
    // ObjectSize property.
    w.u32(size > kUnused32 ? kUnused32 : static_cast<std::uint32_t>(size));
    w.u16(o->picture ? o->picture->format : 0);
    w.u32(o->picture ? static_cast<std::uint32_t>(o->picture->content.size()) : 0);
    w.u32(o->picture ? o->picture->width : 0);
    w.u32(o->picture ? o->picture->height : 0);
    w.u32(0);
    w.u32(0);
    w.u32(0);
    w.u32(o->parentId);
    w.u16(o->kind == StoreObject::Kind::Folder ? AT_GenericFolder : 0);
    w.u32(0);
    w.u32(0);
    w.string(o->name);
    w.string("");
    w.string(ptp::formatDate(o->modified));
    w.string("");
    out.data = std::move(w.data());
    return {};
}

// Points the reply at the object's content without reading it; finish passes it on to the queued
// message. Folders are answered like unknown handles, as they have no data.
MtpPlayer::Response MtpPlayer::objectData(const Transaction& t, Reply& out, std::uint64_t from,
                                          std::optional<std::uint64_t> length) {
    const StoreObject* o = m_store->find(t.param(0));
    if (!o || o->kind == StoreObject::Kind::Folder)
        return {RC::InvalidObjectHandle, {}};
    std::uint64_t size = o->content.size();
    if (from > size)
        return {RC::InvalidParameter, {}};
    out.stream = &o->content;
    out.streamOffset = from;
    // Cut to what is there: offset 900 and length 200 in a 1000-byte object give 100. An offset
    // equal to the size is valid and gives 0 bytes.
    out.streamLength = length ? std::min<std::uint64_t>(*length, size - from) : size;
    return {};
}

MtpPlayer::Response MtpPlayer::getObject(const Transaction& t, Reply& out) {
    return objectData(t, out, 0, std::nullopt);
}

MtpPlayer::Response MtpPlayer::getPartialObject(const Transaction& t, Reply& out) {
    if (Response r = objectData(t, out, t.param(1), t.param(2)); r.code != RC::OK)
        return r;
    // The count really sent, which may be below the request. It fits the parameter because the
    // requested length was itself 32 bits.
    return {RC::OK, {static_cast<std::uint32_t>(out.streamLength)}};
}

// Collects the handles first and removes them afterwards, because removing while walking the
// store's objects would disturb the walk. Handle 0xFFFFFFFF takes each object that is not
// protected.
MtpPlayer::Response MtpPlayer::deleteObject(const Transaction& t) {
    Store& store = *m_store;
    std::uint32_t handle = t.param(0);
    std::vector<std::uint32_t> victims;
    if (handle == HANDLER_SPECIAL) {
        for (const auto& [id, o] : store.objects()) {
            if (!o.protectedFile)
                victims.push_back(id);
        }
    } else {
        const StoreObject* o = store.find(handle);
        if (!o)
            return {RC::InvalidObjectHandle, {}};
        if (o->protectedFile)
            return {RC::ObjectWriteProtected, {}};
        // A folder goes with everything inside it.
        victims.push_back(handle);
        // The list grows while it is walked, so children of children are reached level by level.
        // The index stays valid when push_back moves the elements, which an iterator would not.
        for (std::size_t i = 0; i < victims.size(); ++i) {
            for (const StoreObject* c : store.children(victims[i], 0))
                victims.push_back(c->id);
        }
    }
    for (std::uint32_t id : victims)
        store.remove(id);
    // A SendObject that follows then gets NoValidObjectInfo instead of looking for a deleted
    // object.
    if (m_awaitingObject && std::find(victims.begin(), victims.end(), *m_awaitingObject) != victims.end())
        m_awaitingObject.reset();
    store.commit();
    return {};
}

// Storage 0 leaves the choice to the player, which takes the first one; an unknown id gives no
// value.
std::optional<std::uint32_t> MtpPlayer::targetStorage(const Transaction& t) {
    std::uint32_t storage = t.param(0);
    if (storage == 0)
        storage = m_store->storages.front().id;
    if (!m_store->storage(storage))
        return std::nullopt;
    return storage;
}

MtpPlayer::Response MtpPlayer::sendObjectInfo(const Transaction& t) {
    // A new announcement replaces one whose data did not come, so at most one object waits for
    // SendObject.
    dropIncompleteObject();
    std::optional<std::uint32_t> storage = targetStorage(t);
    if (!storage)
        return {RC::InvalidStorageId, {}};
    // ObjectInfo: the fixed fields take 52 bytes, the file name and the dates follow. The storage and parent
    // in it are advisory; the command's parameters decide.
    if (t.data.size() < 53)
        return {RC::Invalid_Dataset, {}};
    StoreObject o;
    ptp::Reader r(t.data);
    r.u32();
    o.format = r.u16();
    // The host's protection flag counts just when the store's options honour it on sending.
    o.protectedFile = r.u16() != 0 && m_store->mtp.protectionOnSend;
    std::uint64_t size = r.u32();
    // A second reader starts at the file name, jumping over the picture, parent and association
    // fields that are not used here.
    ptp::Reader names(std::span<const std::uint8_t>(t.data).subspan(52));
    o.name = names.string();
    // Read to move past it, since the modification date follows.
    names.string(); // capture date
    if (auto m = ptp::parseDate(names.string()))
        o.modified = *m;
    return createObject(t, *storage, std::move(o), size);
}

MtpPlayer::Response MtpPlayer::sendObjectPropList(const Transaction& t) {
    dropIncompleteObject();
    std::optional<std::uint32_t> storage = targetStorage(t);
    if (!storage)
        return {RC::InvalidStorageId, {}};
    StoreObject o;
    o.format = static_cast<std::uint16_t>(t.param(2));
    // The size comes as two 32-bit halves, high first: 1 and 0 mean 4294967296 bytes, more than an
    // ObjectInfo can state.
    std::uint64_t size = (static_cast<std::uint64_t>(t.param(3)) << 32) | t.param(4);
    ptp::Reader r(t.data);
    std::uint32_t n = r.u32();
    // Testing the reader as well ends the loop when the data runs out, however large the announced
    // count is.
    for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
        r.u32(); // handle: 0 for a new object
        std::uint16_t code = r.u16();
        std::uint16_t type = r.u16();
        Value v = r.value(type);
        if (!r.ok())
            return {RC::Invalid_Dataset, {}};
        // Format, size, storage and parent were given by the command's parameters, and scanned
        // tags come from the content later. They are skipped because applyProperty would refuse
        // the four unsettable ones with AccessDenied and fail the whole send.
        if (code == OPC::ObjectSize || code == OPC::ObjectFormat || code == OPC::StorageID ||
            code == OPC::ParentObject || scannedTag(code, o.format))
            continue;
        if (std::uint16_t rc = applyProperty(o, code, v); rc != RC::OK)
            return {rc, {}};
    }
    if (!r.ok())
        return {RC::Invalid_Dataset, {}};
    return createObject(t, *storage, std::move(o), size);
}

// Common end of both ways to announce an object. All checks come before store.add, so a refusal
// leaves the store as it was. On success the object exists with empty content until SendObject
// fills it.
MtpPlayer::Response MtpPlayer::createObject(const Transaction& t, std::uint32_t storage, StoreObject o,
                                            std::uint64_t size) {
    Store& store = *m_store;
    std::uint32_t parent = t.param(1);
    if (!formatAccepted(o.format))
        return {RC::InvalidObjectFormatCode, {}};
    // Both notations for the root are turned into 0, the value stored as parentId and returned to
    // the host.
    if (parent == GOH_ROOT_PARENT)
        parent = HANDLER_ROOT;
    if (parent != HANDLER_ROOT) {
        const StoreObject* p = store.find(parent);
        if (!p || p->kind != StoreObject::Kind::Folder)
            return {RC::InvalidParentObject, {}};
    }
    if (o.name.empty() || !nameAllowed(o.name, nullptr, kindForFormat(o.format)))
        return {RC::Invalid_Dataset, {}};
    // An ObjectInfo's size of 0xFFFFFFFF stands for 4 GiB or more.
    if (const Storage* s = store.storage(storage); s && s->filesystemType == FST_DCF && size >= kUnused32)
        return {RC::Object_Too_Large, {}};
    if (size > store.freeBytes(storage))
        return {RC::StoreFull, {}};
    o.kind = kindForFormat(o.format);
    // A limit of 0 means none. Folders, playlists and albums can still be created when the file
    // limit is reached.
    if (store.mtp.maxFiles != 0 &&
        (o.kind == StoreObject::Kind::File || o.kind == StoreObject::Kind::Track) &&
        filesHeld() >= store.mtp.maxFiles)
        return {RC::StoreFull, {}};
    o.storageId = storage;
    o.parentId = parent;
    o.codec = codecForFormat(o.format);
    o.content = Content::bytes({});
    std::uint32_t id = store.add(std::move(o)).id;
    // sendObject finds its target through this id; the size tells dropIncompleteObject whether
    // data was still due.
    m_awaitingObject = id;
    m_awaitingSize = size;
    store.commit();
    // The host learns the storage and parent actually used and the new handle, in that order.
    return {RC::OK, {storage, parent, id}};
}

// Takes the transaction by non-const reference because its data is moved into the object rather
// than copied.
MtpPlayer::Response MtpPlayer::sendObject(Transaction& t) {
    if (!m_awaitingObject)
        return {RC::NoValidObjectInfo, {}};
    StoreObject* o = m_store->find(*m_awaitingObject);
    // Cleared before the lookup, so one announcement serves one SendObject and a second gets
    // NoValidObjectInfo.
    m_awaitingObject.reset();
    if (!o)
        return {RC::NoValidObjectInfo, {}};
    o->content = Content::bytes(std::move(t.data));
    // Has to come after the content is set, because scanTags reads the tags from it and overwrites
    // what the host sent.
    if (m_store->mtp.scannedTags && o->kind == StoreObject::Kind::Track)
        scanTags(*o);
    m_store->commit();
    return {};
}

// Writes a device property either as a full description or as the bare value, so both requests
// report the same current value. Returns false with nothing written when the store does not offer
// the property.
bool MtpPlayer::devicePropDataset(std::uint32_t property, bool desc, ptp::Writer& w) const {
    const Store& store = *m_store;
    if (property == DPC::BatteryLevel && store.power.batteryAdvertised) {
        // The wire type is one unsigned byte, so a level of -5 is sent as 0 and 300 as 255.
        auto level = static_cast<std::uint8_t>(std::clamp(store.power.batteryLevel, 0, 255));
        auto maximum = static_cast<std::uint8_t>(std::clamp(store.power.batteryMaximum, 0, 255));
        if (desc) {
            w.u16(DPC::BatteryLevel);
            w.u16(ptp::UInt8);
            w.u8(0); // get only
            // The default value comes before the current one; for the battery the default is the
            // maximum.
            w.u8(maximum);
            w.u8(level);
            w.u8(FormFlag::Range);
            w.u8(0);
            w.u8(maximum);
            w.u8(1);
        } else {
            w.u8(level);
        }
        return true;
    }
    if (property == DPC::DeviceFriendlyName && !store.identity.friendlyName.empty()) {
        if (desc) {
            w.u16(DPC::DeviceFriendlyName);
            w.u16(ptp::String);
            w.u8(1); // get and set
            w.string(store.identity.friendlyName);
            w.string(store.identity.friendlyName);
            w.u8(FormFlag::None);
        } else {
            w.string(store.identity.friendlyName);
        }
        return true;
    }
    return false;
}

MtpPlayer::Response MtpPlayer::getDevicePropDesc(const Transaction& t, Reply& out) {
    ptp::Writer w;
    if (!devicePropDataset(t.param(0), true, w))
        return {RC::DevicePropNotSupported, {}};
    out.data = std::move(w.data());
    return {};
}

MtpPlayer::Response MtpPlayer::getDevicePropValue(const Transaction& t, Reply& out) {
    ptp::Writer w;
    if (!devicePropDataset(t.param(0), false, w))
        return {RC::DevicePropNotSupported, {}};
    out.data = std::move(w.data());
    return {};
}

// The friendly name is the one device property that can be set, and an empty or unreadable name is
// refused. The battery level is known but read-only, so it gets AccessDenied rather than
// DevicePropNotSupported.
MtpPlayer::Response MtpPlayer::setDevicePropValue(const Transaction& t) {
    Store& store = *m_store;
    std::uint32_t prop = t.param(0);
    if (prop == DPC::DeviceFriendlyName && !store.identity.friendlyName.empty()) {
        ptp::Reader r(t.data);
        std::string name = r.string();
        if (!r.ok() || name.empty())
            return {RC::InvalidDevicePropValue, {}};
        store.identity.friendlyName = name;
        store.commit();
        return {};
    }
    if (prop == DPC::BatteryLevel && store.power.batteryAdvertised)
        return {RC::AccessDenied, {}};
    return {RC::DevicePropNotSupported, {}};
}

MtpPlayer::Response MtpPlayer::getObjectPropsSupported(const Transaction& t, Reply& out) {
    auto format = static_cast<std::uint16_t>(t.param(0));
    if (!formatAccepted(format))
        return {RC::InvalidObjectFormatCode, {}};
    ptp::Writer w;
    w.u16Array(propertiesFor(format));
    out.data = std::move(w.data());
    return {};
}

// Being in propertiesFor is tested first, which also guarantees the table row objectPropDesc
// relies on.
MtpPlayer::Response MtpPlayer::getObjectPropDesc(const Transaction& t, Reply& out) {
    auto prop = static_cast<std::uint16_t>(t.param(0));
    auto format = static_cast<std::uint16_t>(t.param(1));
    if (!formatAccepted(format))
        return {RC::InvalidObjectFormatCode, {}};
    auto props = propertiesFor(format);
    if (std::find(props.begin(), props.end(), prop) == props.end())
        return {RC::Invalid_ObjectPropCode, {}};
    out.data = objectPropDesc(prop, format);
    return {};
}

MtpPlayer::Response MtpPlayer::getObjectPropValue(const Transaction& t, Reply& out) {
    const StoreObject* o = m_store->find(t.param(0));
    if (!o)
        return {RC::InvalidObjectHandle, {}};
    auto props = propertiesFor(o->format);
    auto prop = static_cast<std::uint16_t>(t.param(1));
    if (std::find(props.begin(), props.end(), prop) == props.end())
        return {RC::Invalid_ObjectPropCode, {}};
    ptp::Writer w;
    // The check against propertiesFor above makes the dereference valid, since propertyValue has a
    // case for each code in those lists.
    w.value(*propertyValue(*o, prop));
    out.data = std::move(w.data());
    return {};
}

MtpPlayer::Response MtpPlayer::setObjectPropValue(const Transaction& t) {
    StoreObject* o = m_store->find(t.param(0));
    if (!o)
        return {RC::InvalidObjectHandle, {}};
    auto prop = static_cast<std::uint16_t>(t.param(1));
    auto props = propertiesFor(o->format);
    const PropInfo* info = propInfo(prop);
    if (!info || std::find(props.begin(), props.end(), prop) == props.end())
        return {RC::Invalid_ObjectPropCode, {}};
    ptp::Reader r(t.data);
    // This request carries the value without a type, so the table's type tells the reader how to
    // decode it.
    Value v = r.value(info->type);
    if (!r.ok())
        return {RC::Invalid_ObjectProp_Value, {}};
    if (std::optional<std::uint16_t> quirk = propertyQuirk(*o, prop, v))
        return {*quirk, {}};
    // The change is tried on a copy, and the stored object is replaced just after it succeeded.
    StoreObject copy = *o;
    if (std::uint16_t rc = applyProperty(copy, prop, v); rc != RC::OK)
        return {rc, {}};
    *o = std::move(copy);
    m_store->commit();
    return {};
}

// First picks the objects by handle and depth, then writes one entry of handle, code, type and
// value for each property that passes the filters. format 0 means any format.
MtpPlayer::Response MtpPlayer::getObjPropList(const Transaction& t, Reply& out) {
    const Store& store = *m_store;
    if (!store.mtp.getObjectPropList)
        return {RC::OperationNotSupported, {}};
    std::uint32_t handle = t.param(0), format = t.param(1), prop = t.param(2), group = t.param(3),
                  depth = t.param(4);
    // Property 0 asks for selection by group, which is not supported.
    if (prop == 0 && group != 0)
        return {RC::Specification_By_Group_Unsupported, {}};
    if (prop != 0 && prop != HANDLER_SPECIAL && !isKnownProperty(static_cast<std::uint16_t>(prop)))
        return {RC::Invalid_ObjectPropCode, {}};
    // A store option can forbid listings that span the whole tree; the host then has to ask folder
    // by folder or object by object.
    if (!store.mtp.wholeStorePropList && (handle == HANDLER_SPECIAL || depth == HANDLER_SPECIAL))
        return {RC::Specification_By_Depth_Unsupported, {}};
    std::vector<const StoreObject*> objects;
    if (handle == HANDLER_SPECIAL || (handle == HANDLER_ROOT && depth == HANDLER_SPECIAL)) {
        if (depth == HANDLER_SPECIAL)
            for (const auto& [id, o] : store.objects())
                objects.push_back(&o);
        else if (depth != 0)
            return {RC::Specification_By_Depth_Unsupported, {}};
    } else if (handle == HANDLER_ROOT) {
        if (depth == 1)
            objects = store.children(0, 0);
        else if (depth != 0)
            return {RC::Specification_By_Depth_Unsupported, {}};
    } else {
        const StoreObject* o = store.find(handle);
        if (!o)
            return {RC::InvalidObjectHandle, {}};
        if (depth == 0) {
            objects.push_back(o);
        } else if (depth == 1) {
            objects = store.children(handle, 0);
        } else if (depth == HANDLER_SPECIAL) {
            objects.push_back(o);
            // Depth "all" yields the object itself and then its descendants, appended while the
            // list is walked. The loop uses an index because push_back may move the elements.
            for (std::size_t i = 0; i < objects.size(); ++i) {
                for (const StoreObject* c : store.children(objects[i]->id, 0))
                    objects.push_back(c);
            }
        } else {
            return {RC::Specification_By_Depth_Unsupported, {}};
        }
    }
    std::uint32_t count = 0;
    ptp::Writer w;
    // Holds the place of the entry count, which is known just after the filters have run and is
    // copied over these four bytes at the end.
    w.u32(0);
    for (const StoreObject* o : objects) {
        if (format != 0 && o->format != format)
            continue;
        for (std::uint16_t code : propertiesFor(o->format)) {
            if (prop != HANDLER_SPECIAL && prop != 0 && code != prop)
                continue;
            // The sample itself is only sent when asked for by name.
            if (code == OPC::RepresentativeSampleData && prop != OPC::RepresentativeSampleData)
                continue;
            const PropInfo* info = propInfo(code);
            w.u32(o->id);
            w.u16(code);
            w.u16(info->type);
            w.value(*propertyValue(*o, code));
            ++count;
        }
    }
    auto& bytes = w.data();
    std::memcpy(bytes.data(), &count, 4);
    out.data = std::move(bytes);
    return {};
}

// Applies the whole list or nothing: the changes are made on copies, and the store is written
// after the last entry passed. On a bad entry the response parameter is its index, counted from 0.
MtpPlayer::Response MtpPlayer::setObjPropList(const Transaction& t) {
    Store& store = *m_store;
    if (!store.mtp.setObjectPropList)
        return {RC::OperationNotSupported, {}};
    ptp::Reader r(t.data);
    std::uint32_t n = r.u32();
    std::map<std::uint32_t, StoreObject> changed;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t handle = r.u32();
        std::uint16_t code = r.u16();
        std::uint16_t type = r.u16();
        Value v = r.value(type);
        if (!r.ok())
            return {RC::Invalid_Dataset, {i}};
        auto it = changed.find(handle);
        // Entries for the same object build on one copy, so a later entry sees what earlier ones
        // changed.
        if (it == changed.end()) {
            const StoreObject* o = store.find(handle);
            if (!o)
                return {RC::InvalidObjectHandle, {i}};
            it = changed.emplace(handle, *o).first;
        }
        auto props = propertiesFor(it->second.format);
        if (std::find(props.begin(), props.end(), code) == props.end())
            return {RC::Invalid_ObjectPropCode, {i}};
        if (std::optional<std::uint16_t> quirk = propertyQuirk(it->second, code, v)) {
            // A quirk with RC::OK skips the entry and goes on, as though it had been stored.
            if (*quirk != RC::OK)
                return {*quirk, {i}};
            continue;
        }
        if (std::uint16_t rc = applyProperty(it->second, code, v); rc != RC::OK)
            return {rc, {i}};
    }
    // The handles were all found above under the same store guard, so the lookup cannot come back
    // empty here.
    for (auto& [id, o] : changed)
        *store.find(id) = std::move(o);
    store.commit();
    return {RC::OK, {0}};
}

MtpPlayer::Response MtpPlayer::getObjectReferences(const Transaction& t, Reply& out) {
    const StoreObject* o = m_store->find(t.param(0));
    if (!o)
        return {RC::InvalidObjectHandle, {}};
    ptp::Writer w;
    w.u32Array(o->references);
    out.data = std::move(w.data());
    return {};
}

// Replaces the whole reference list; an empty one clears it. Each handle must exist and differ
// from the object itself, and all are checked before the assignment, so a bad list leaves the old
// references in place.
MtpPlayer::Response MtpPlayer::setObjectReferences(const Transaction& t) {
    Store& store = *m_store;
    StoreObject* o = store.find(t.param(0));
    if (!o)
        return {RC::InvalidObjectHandle, {}};
    ptp::Reader r(t.data);
    std::vector<std::uint32_t> refs = r.u32Array();
    if (!r.ok())
        return {RC::Invalid_Dataset, {}};
    for (std::uint32_t ref : refs) {
        if (!store.find(ref) || ref == o->id)
            return {RC::Invalid_ObjectReference, {}};
    }
    o->references = std::move(refs);
    store.commit();
    return {};
}

} // namespace testbed
