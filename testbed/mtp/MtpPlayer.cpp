/*
 * Plays the device side of MTP over USB, working on the objects of a Store. A command arrives
 * through bulkOut; if the host has data to send, the Transaction waits in m_pending while
 * handleDataOut collects it, otherwise finish runs at once. finish lets execute do the operation
 * and queues the data and response containers in m_in, from which bulkIn serves the host, while
 * events take their own way through m_events to interruptIn. Faults are picked when the command
 * arrives and travel with the Transaction. m_mutex guards the USB state and is taken before the
 * store's lock.
 */
#include "MtpPlayer.h"

#include "bus/VirtualBus.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace testbed {

namespace {

using ptp::Value;

constexpr std::uint16_t kContainerCommand = 1;
constexpr std::uint16_t kContainerData = 2;
constexpr std::uint16_t kContainerResponse = 3;
constexpr std::uint16_t kContainerEvent = 4;
// A container starts with its length (4 bytes), type (2), code (2) and transaction id (4), all
// little-endian; the offsets 4, 6 and 8 used with rd16 and rd32 below come from this layout.
constexpr std::size_t kHeader = 12;

// Response codes.
constexpr std::uint16_t OK = 0x2001;
constexpr std::uint16_t GeneralError = 0x2002;
constexpr std::uint16_t SessionNotOpen = 0x2003;
constexpr std::uint16_t InvalidTransactionID = 0x2004;
constexpr std::uint16_t OperationNotSupported = 0x2005;
constexpr std::uint16_t InvalidStorageId = 0x2008;
constexpr std::uint16_t InvalidObjectHandle = 0x2009;
constexpr std::uint16_t DevicePropNotSupported = 0x200A;
constexpr std::uint16_t InvalidObjectFormatCode = 0x200B;
constexpr std::uint16_t StoreFull = 0x200C;
constexpr std::uint16_t ObjectWriteProtected = 0x200D;
constexpr std::uint16_t AccessDenied = 0x200F;
constexpr std::uint16_t NoValidObjectInfo = 0x2015;
constexpr std::uint16_t DeviceBusy = 0x2019;
constexpr std::uint16_t InvalidParentObject = 0x201A;
constexpr std::uint16_t InvalidDevicePropValue = 0x201C;
constexpr std::uint16_t InvalidParameter = 0x201D;
constexpr std::uint16_t SessionAlreadyOpened = 0x201E;
constexpr std::uint16_t InvalidObjectPropCode = 0xA801;
constexpr std::uint16_t InvalidObjectPropValue = 0xA803;
constexpr std::uint16_t InvalidObjectReference = 0xA804;
constexpr std::uint16_t InvalidDataset = 0xA806;
constexpr std::uint16_t SpecificationByGroupUnsupported = 0xA807;
constexpr std::uint16_t SpecificationByDepthUnsupported = 0xA808;

// Formats.
constexpr std::uint16_t FormatUndefined = 0x3000;
constexpr std::uint16_t FormatAssociation = 0x3001;
constexpr std::uint16_t FormatPlaylist = 0xBA05;
constexpr std::uint16_t FormatAlbum = 0xBA03;

// A format listed here makes a new object a Track (kindForFormat) and gives it the audio and
// sample properties (propertiesFor).
bool isAudio(std::uint16_t f) {
    return f == 0x3008 || f == 0x3009 || f == 0xB901 || f == 0xB902 || f == 0xB903 || f == 0xB904 ||
           f == 0xB906 || f == 0xB982;
}

// One row for each object property: the type is what the host's value must have and what is
// written beside the value in lists, and a property that is not settable is answered with
// AccessDenied.
struct PropInfo {
    std::uint16_t code;
    std::uint16_t type;
    bool settable;
};

// Each code in kCommon, kAudio, kAlbum and kSample needs a row here and a case in propertyValue,
// because objectPropDesc and execute use the results of both lookups without testing them. A
// settable row also needs a case in applyProperty, or setting it ends in InvalidObjectPropCode.
constexpr PropInfo kProps[] = {
    {0xDC01, ptp::UInt32, false}, {0xDC02, ptp::UInt16, false}, {0xDC03, ptp::UInt16, true},
    {0xDC04, ptp::UInt64, false}, {0xDC07, ptp::String, true},  {0xDC09, ptp::String, true},
    {0xDC0B, ptp::UInt32, false}, {0xDC44, ptp::String, true},  {0xDC4F, ptp::UInt8, true},
    {0xDC46, ptp::String, true},  {0xDC89, ptp::UInt32, true},  {0xDC8B, ptp::UInt16, true},
    {0xDC8C, ptp::String, true},  {0xDC99, ptp::String, true},  {0xDC9A, ptp::String, true},
    {0xDC96, ptp::String, true},  {0xDC91, ptp::UInt32, true},  {0xDC8A, ptp::UInt16, true},
    {0xDE93, ptp::UInt32, true},  {0xDE94, ptp::UInt16, true},  {0xDE9A, ptp::UInt32, true},
    {0xDC9B, ptp::String, true},  {0xDC81, ptp::UInt16, false}, {0xDC82, ptp::UInt32, false},
    {0xDC83, ptp::UInt32, true},  {0xDC84, ptp::UInt32, true},  {0xDC86, ptp::AUInt8, true},
};

const PropInfo* propInfo(std::uint16_t code) {
    for (const PropInfo& p : kProps) {
        if (p.code == code)
            return &p;
    }
    return nullptr;
}

constexpr std::uint16_t kCommon[] = {0xDC01, 0xDC02, 0xDC03, 0xDC04, 0xDC07, 0xDC09, 0xDC0B, 0xDC44, 0xDC4F};
constexpr std::uint16_t kAudio[] = {0xDC46, 0xDC89, 0xDC8B, 0xDC8C, 0xDC99, 0xDC9A, 0xDC96,
                                    0xDC91, 0xDC8A, 0xDE93, 0xDE94, 0xDE9A, 0xDC9B};
constexpr std::uint16_t kAlbum[] = {0xDC46, 0xDC8C, 0xDC9B};
constexpr std::uint16_t kSample[] = {0xDC81, 0xDC82, 0xDC83, 0xDC84, 0xDC86};

// Both limits serve twice: objectPropDesc announces them as the upper end of a range, and
// applyProperty refuses what lies above them, so the announced and the enforced limit stay the
// same.
constexpr std::uint32_t kMaxSampleSide = 1000;
constexpr std::uint32_t kMaxSampleBytes = 1 << 20;

// Decides whether handleCommand waits for a data phase, and in finish on which side a Data fault
// acts. An operation with host data that is left out here would run without it, and its data
// container would then be taken for a malformed command and stall the OUT pipe.
bool hasDataOut(std::uint16_t op) {
    switch (op) {
    case 0x100C: // SendObjectInfo
    case 0x100D: // SendObject
    case 0x1016: // SetDevicePropValue
    case 0x9804: // SetObjectPropValue
    case 0x9806: // SetObjectPropList
    case 0x9808: // SendObjectPropList
    case 0x9811: // SetObjectReferences
        return true;
    default:
        return false;
    }
}

// Puts the value together byte by byte, so neither alignment nor the byte order of the machine
// matters: 10 00 00 00 gives 16. The cast comes before the shift because a top byte of 0x80 or
// more would not fit a signed int. The caller makes sure that four bytes are there.
std::uint32_t rd32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t rd16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Builds the header and the parameters; payloadLength only goes into the length field, and the
// caller supplies the payload itself. Three parameters without payload give 12 + 3 * 4 = 24. A
// length that does not fit 32 bits is written as 0xFFFFFFFF, the mark handleDataOut also looks for
// in the other direction.
std::vector<std::uint8_t> container(std::uint16_t type, std::uint16_t code, std::uint32_t tid,
                                    std::span<const std::uint32_t> params, std::uint64_t payloadLength = 0) {
    ptp::Writer w;
    std::uint64_t length = kHeader + 4 * params.size() + payloadLength;
    w.u32(length > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(length));
    w.u16(type);
    w.u16(code);
    w.u32(tid);
    for (std::uint32_t p : params)
        w.u32(p);
    return std::move(w.data());
}

// Whatever matches none of the special formats becomes a plain File, images included.
StoreObject::Kind kindForFormat(std::uint16_t format) {
    if (format == FormatAssociation)
        return StoreObject::Kind::Folder;
    if (format == FormatPlaylist)
        return StoreObject::Kind::Playlist;
    if (format == FormatAlbum)
        return StoreObject::Kind::Album;
    if (isAudio(format))
        return StoreObject::Kind::Track;
    return StoreObject::Kind::File;
}

const char* codecForFormat(std::uint16_t format) {
    switch (format) {
    case 0x3009:
        return "MP3";
    case 0xB901:
        return "WMA";
    case 0x3008:
        return "WAV";
    default:
        return "";
    }
}

// Cuts at the last dot, so "a.b.pla" becomes "a.b". A name without a dot, or with its only dot in
// front such as ".hidden", stays whole, so that the result is not empty.
std::string stripExtension(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The title wins; without one, playlists and albums show their file name without extension and
// other objects show it in full.
std::string displayName(const StoreObject& o) {
    if (!o.title.empty())
        return o.title;
    if (o.kind == StoreObject::Kind::Playlist || o.kind == StoreObject::Kind::Album)
        return stripExtension(o.name);
    return o.name;
}

// Applies one property the host sent; false when it may not be set or the value is wrong.
std::uint16_t applyProperty(StoreObject& o, std::uint16_t code, const Value& v) {
    // The result is a response code, OK on success. Unknown code, read-only property and wrong
    // type are sorted out in this order first, so each case below can rely on the Value member
    // that belongs to its type. Each refusal comes before the assignment, so a refused value
    // leaves the object as it was.
    const PropInfo* info = propInfo(code);
    if (!info)
        return InvalidObjectPropCode;
    if (!info->settable)
        return AccessDenied;
    if (info->type != v.type)
        return InvalidObjectPropValue;
    switch (code) {
    case 0xDC03:
        o.protectedFile = v.number != 0;
        break;
    case 0xDC07:
        if (v.text.empty())
            return InvalidObjectPropValue;
        o.name = v.text;
        break;
    case 0xDC09:
        // A date that cannot be parsed is passed over: the old time stays and the host still gets
        // OK.
        if (auto t = ptp::parseDate(v.text))
            o.modified = *t;
        break;
    case 0xDC44:
        o.title = v.text;
        break;
    // Accepted and dropped; propertyValue reports 0 for it whatever was sent.
    case 0xDC4F:
        break;
    case 0xDC46:
        o.artist = v.text;
        break;
    case 0xDC89:
        o.durationMs = static_cast<std::uint32_t>(v.number);
        break;
    case 0xDC8B:
        o.trackNumber = static_cast<std::uint32_t>(v.number);
        break;
    case 0xDC8C:
        o.genre = v.text;
        break;
    case 0xDC99:
        // The property is a date string of which only the year is kept: "19990101T000000" gives
        // 1999. Fewer than four characters give 0, which propertyValue turns back into an empty
        // string.
        o.year = v.text.size() >= 4 ? static_cast<std::uint32_t>(std::atoi(v.text.substr(0, 4).c_str())) : 0;
        break;
    case 0xDC9A:
        o.album = v.text;
        break;
    case 0xDC96:
        o.composer = v.text;
        break;
    case 0xDC91:
        o.useCount = static_cast<std::uint32_t>(v.number);
        break;
    case 0xDC8A:
        // The same upper limit as in the range that objectPropDesc announces for this property.
        if (v.number > 100)
            return InvalidObjectPropValue;
        o.rating = static_cast<std::uint16_t>(v.number);
        break;
    case 0xDE93:
        o.sampleRate = static_cast<std::uint32_t>(v.number);
        break;
    case 0xDE94:
        o.channels = static_cast<std::uint16_t>(v.number);
        break;
    case 0xDE9A:
        o.bitrate = static_cast<std::uint32_t>(v.number);
        break;
    case 0xDC9B:
        if (o.kind == StoreObject::Kind::Album)
            o.artist = v.text;
        else
            o.extra["albumArtist"] = v.text;
        break;
    case 0xDC83:
    case 0xDC84:
        // Height and width belong to a sample that is already there, so the host has to send
        // 0xDC86 before them.
        if (!o.picture || v.number > kMaxSampleSide)
            return InvalidObjectPropValue;
        (code == 0xDC83 ? o.picture->height : o.picture->width) = static_cast<std::uint32_t>(v.number);
        break;
    case 0xDC86: {
        if (v.bytes.size() > kMaxSampleBytes)
            return InvalidObjectPropValue;
        // A new sample replaces the whole Picture. Only the format is carried over, or 0x3801 if
        // there was none, so height and width have to be set again afterwards.
        Picture p;
        p.format = o.picture ? o.picture->format : 0x3801;
        p.content = Content::bytes(v.bytes);
        o.picture = std::move(p);
        break;
    }
    default:
        return InvalidObjectPropCode;
    }
    return OK;
}

} // namespace

// One container on its way to the host: head holds the header with its parameters or a small
// dataset, and object content follows from stream, read piece by piece as bulkIn asks for it. pos
// is how far the host has read. pos, end and the fault points all count from the first byte of the
// header, not from the payload.
struct MtpPlayer::InMessage {
    std::vector<std::uint8_t> head;
    Content stream;
    std::uint64_t streamOffset = 0;
    std::uint64_t streamLength = 0;
    std::uint64_t pos = 0;
    std::uint64_t end = 0; // bytes that will be sent (head + stream, or less when truncated)
    bool isData = false;
    bool hang = false; // after `end`, the device goes silent instead of ending the transfer
    std::optional<std::uint64_t> corruptAt, stallAt, unplugAt, delayAt;
    std::chrono::milliseconds delay{0};

    std::uint64_t total() const { return head.size() + streamLength; }
    // Fills out from position `from`, across the seam between head and stream if need be: with a
    // head of 12 bytes, from 0 and room for 512, the first 12 come from head and 500 from the
    // start of the stream part. The caller keeps the range within end.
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
        // corruptAt is a position in the message, so it has to be made relative to this piece: 600
        // in a piece that starts at 512 flips out[88]. The flip is done in the outgoing buffer and
        // leaves the stored object alone.
        if (corruptAt && *corruptAt >= from && *corruptAt < from + out.size())
            out[static_cast<std::size_t>(*corruptAt - from)] ^= 0xFF;
    }
};

// One operation from its command to its response. While host data is due it is owned by m_pending;
// an operation without such data lives no longer than the handleCommand call. Its faults are
// settled when the command arrives, so the later phases look them up here and do not count an
// occurrence again.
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
    bool dataFaultDone = false;

    // A parameter the host left out reads as 0, so execute cannot tell a missing one from a zero.
    std::uint32_t param(std::size_t i) const { return i < params.size() ? params[i] : 0; }
    // Gives the first fault for the phase; further ones for the same phase have no effect. The
    // pointer leads into faults and is good only while the Transaction lives.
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
        // At least one storage has to exist, because execute takes storages.front() when the host
        // leaves the choice to the player.
        if (m_store->storages.empty())
            m_store->storages.push_back({});
        std::size_t before = m_store->objects().size();
        m_store->ensureDefaultFolders();
        // Commits only if the default folders were really added. The inner block ends the lock
        // before buildDescriptor, which takes it itself.
        if (m_store->objects().size() != before)
            m_store->commit();
    }
    buildDescriptor();
}

MtpPlayer::~MtpPlayer() = default;

// Takes a snapshot of the store's identity when the player is built; a later change of the
// identity does not reach the descriptor. The string indices set here have to match the keys in
// d.strings, and 4 is the one the interface uses.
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
    // Each endpoint is given by address, transfer type (2 bulk, 3 interrupt), packet size and
    // polling interval.
    i.endpoints = {{kBulkIn, 2, kPacketSize, 0}, {kBulkOut, 2, kPacketSize, 0}, {kInterruptIn, 3, 64, 6}};
    ConfigDescriptor c;
    c.value = 1;
    c.interfaces = {Interface{{i}}};
    d.configurations = {c};
}

// ---- state for tests ----

void MtpPlayer::postEvent(std::uint16_t code, std::vector<std::uint32_t> params) {
    std::lock_guard lock(m_mutex);
    // A PTP event carries at most three parameters. The largest container is thus 12 + 3 * 4 = 24
    // bytes and fits one 64-byte packet of the interrupt endpoint.
    if (params.size() > 3)
        params.resize(3);
    m_events.push_back(container(kContainerEvent, code, m_lastTransactionId, params));
    // Wakes an interruptIn that is waiting for an event. A sleepFor on the same condition wakes
    // too, finds the player still plugged and goes on waiting.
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

// Takes effect with the next Cancel Request, which copies the number into m_busyLeft. With 2, the
// first two status requests after the cancel answer DeviceBusy and the third answers OK.
void MtpPlayer::setBusyAfterCancel(int n) {
    std::lock_guard lock(m_mutex);
    m_busyAfterCancel = n;
}

// Called with m_mutex held. A response of 0 marks an operation that ended without a response being
// worked out, for instance one that was stalled, silenced or abandoned.
void MtpPlayer::record(const Transaction& t, std::uint16_t response, bool cancelled) {
    m_operations.push_back({t.code, t.tid, t.params, response, cancelled});
    VirtualBus::instance().traceOperation(this, t.code, t.params, response, cancelled ? "cancelled" : "");
}

// ---- USB ----

bool MtpPlayer::endpointHalted(std::uint8_t endpoint) const {
    std::lock_guard lock(m_mutex);
    return endpoint == kBulkIn ? m_haltIn : endpoint == kBulkOut ? m_haltOut : false;
}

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
        // With the OUT pipe halted, the rest of the data will not come, so the transaction ends
        // here and the next bulkOut is read as a command. An announced object stays announced, and
        // the host can try SendObject again. Clearing an endpoint that was not halted leaves the
        // transaction alone.
        if (m_haltOut && m_pending)
            abandonPending("halted");
        m_haltOut = false;
    } else if (endpoint != kInterruptIn) {
        return UsbStatus::InvalidParam;
    }
    return UsbStatus::Ok;
}

// Throws away the running transaction, both queues and the session, so the host has to open a
// session again. The list of operations and the objects that are complete stay.
UsbStatus MtpPlayer::resetDevice() {
    std::lock_guard lock(m_mutex);
    if (m_unplugged)
        return UsbStatus::NoDevice;
    if (m_pending)
        abandonPending("reset");
    dropIncompleteObject();
    m_in.clear();
    m_events.clear();
    m_haltIn = m_haltOut = false;
    m_sessionOpen = false;
    return UsbStatus::Ok;
}

void MtpPlayer::unplugged() {
    std::lock_guard lock(m_mutex);
    // The waits in interruptIn and sleepFor test this flag, so it is set under the mutex before
    // m_wake is notified below; they then return NoDevice instead of running out their time.
    m_unplugged = true;
    // An object whose data never fully arrived is not kept.
    if (m_pending)
        abandonPending("unplugged");
    dropIncompleteObject();
    m_in.clear();
    m_sessionOpen = false;
    m_wake.notify_all();
}

// The bus answers unplug by calling unplugged(), which locks m_mutex, so the lock has to be let go
// first. When this returns, m_pending and m_in are empty: a caller must not touch a Transaction or
// InMessage it was pointing to.
void MtpPlayer::unplugSelf(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    VirtualBus::instance().unplug(this);
    lock.lock();
}

// Waits with m_mutex released, so other calls can cancel, reset or unplug meanwhile. False means
// unplugged; on true the caller still has to check that what it was working on exists.
bool MtpPlayer::sleepFor(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds delay) {
    m_wake.wait_for(lock, delay, [this] { return m_unplugged; });
    return !m_unplugged;
}

// Handles the class requests 0x64, 0x66 and 0x67 and stalls on anything else. It runs beside the
// bulk calls under the same mutex, which is how a cancel can reach a transfer that sits in
// sleepFor.
UsbResult MtpPlayer::control(const ControlSetup& setup, std::span<std::uint8_t> data, Timeout) {
    std::unique_lock lock(m_mutex);
    if (m_unplugged)
        return UsbResult::failed(UsbStatus::NoDevice);
    if (setup.type() == 1 && setup.request == 0x64 && !setup.isIn()) {
        // Cancel Request: 0x4001 and the transaction to cancel.
        if (data.size() < 6 || rd16(data.data()) != 0x4001)
            return UsbResult::failed(UsbStatus::Stall);
        std::uint32_t tid = rd32(data.data() + 2);
        ++m_cancelRequests;
        m_busyLeft = m_busyAfterCancel;
        // Has to be worked out before m_in is cleared below: it is true if the host has already
        // read a part of the data container, and then a cancel event is posted as well.
        bool readingData = !m_in.empty() && m_in.front()->isData && m_in.front()->pos > 0;
        // The cancelled id counts as used, so the next command fits the sequence: with 6 as the
        // last id and 7 cancelled, 8 is accepted.
        if (m_sessionOpen && tid > m_lastTransactionId)
            m_lastTransactionId = tid;
        if (m_pending && m_pending->tid == tid)
            abandonPending("cancelled");
        dropIncompleteObject();
        m_in.clear();
        // Searches from the newest entry back, because ids start over with a new session and an
        // older entry may carry the same one. A transaction abandoned just above is already in the
        // list, marked as cancelled.
        for (auto it = m_operations.rbegin(); it != m_operations.rend(); ++it) {
            if (it->transactionId == tid) {
                it->cancelled = true;
                break;
            }
        }
        if (readingData) {
            std::uint32_t p[] = {tid};
            // The event names the cancelled transaction both in its header and as its parameter,
            // not m_lastTransactionId as postEvent does.
            m_events.push_back(container(kContainerEvent, 0x4001, tid, p));
            m_wake.notify_all();
        }
        VirtualBus::instance().traceOperation(this, 0x4001, {tid}, OK, "cancel request");
        return UsbResult::done(6);
    }
    if (setup.type() == 1 && setup.request == 0x67 && setup.isIn()) {
        // Get Device Status: length, code.
        if (data.size() < 4)
            return UsbResult::failed(UsbStatus::Overflow);
        ++m_statusRequests;
        // Each status request uses up one busy answer, so a host that keeps polling gets OK in the
        // end.
        std::uint16_t status = m_busyLeft > 0 ? DeviceBusy : OK;
        if (m_busyLeft > 0)
            --m_busyLeft;
        // Length and code go out little-endian: DeviceBusy is 04 00 19 20 and OK is 04 00 01 20.
        data[0] = 4;
        data[1] = 0;
        data[2] = static_cast<std::uint8_t>(status & 0xff);
        data[3] = static_cast<std::uint8_t>(status >> 8);
        return UsbResult::done(4);
    }
    if (setup.type() == 1 && setup.request == 0x66 && !setup.isIn()) {
        // Device Reset Request.
        lock.unlock();
        // The lock was given up first because resetDevice takes m_mutex itself and std::mutex
        // cannot be locked twice by one thread.
        resetDevice();
        return UsbResult::done(0);
    }
    return UsbResult::failed(UsbStatus::Stall);
}

UsbResult MtpPlayer::interruptIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Timeout timeout) {
    std::unique_lock lock(m_mutex);
    if (endpoint != kInterruptIn)
        return UsbResult::failed(UsbStatus::InvalidParam);
    auto ready = [this] { return m_unplugged || !m_events.empty(); };
    // A timeout of 0 means to wait without limit, until an event comes or the player is unplugged.
    if (timeout.count() == 0)
        m_wake.wait(lock, ready);
    else
        m_wake.wait_for(lock, timeout, ready);
    if (m_unplugged)
        return UsbResult::failed(UsbStatus::NoDevice);
    if (m_events.empty())
        return UsbResult::failed(UsbStatus::Timeout);
    // The event leaves the queue before its size is checked, so it is used up even if the buffer
    // turns out too small.
    std::vector<std::uint8_t> e = std::move(m_events.front());
    m_events.pop_front();
    if (e.size() > buffer.size())
        return UsbResult::failed(UsbStatus::Overflow);
    std::memcpy(buffer.data(), e.data(), e.size());
    return UsbResult::done(e.size());
}

// Serves one transfer from the message at the front of m_in. The order is: check the state, sit
// out a delay, work out by packets how much fits, cut that short at a stall or unplug point, then
// copy and move pos on. A message stays at the front until it is finished, so a large one is read
// in many calls.
UsbResult MtpPlayer::bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Timeout) {
    std::unique_lock lock(m_mutex);
    if (m_unplugged)
        return UsbResult::failed(UsbStatus::NoDevice);
    if (endpoint != kBulkIn)
        return UsbResult::failed(UsbStatus::InvalidParam);
    if (m_haltIn)
        return UsbResult::failed(UsbStatus::Stall);
    // Does not wait, because finish has queued everything by the time the bulkOut that completed
    // the operation returns.
    if (m_in.empty())
        return UsbResult::failed(UsbStatus::Timeout);
    InMessage* m = m_in.front().get();
    const std::uint64_t P = kPacketSize;
    const std::uint64_t c = buffer.size();
    const std::uint64_t r = m->end - m->pos;

    // Fires in the transfer whose buffer reaches the delay point; the max lets it fire for an
    // empty buffer too. It is cleared before the wait, so the message is delayed once.
    if (m->delayAt && *m->delayAt < m->pos + std::max<std::uint64_t>(c, 1)) {
        m->delayAt.reset();
        if (!sleepFor(lock, m->delay))
            return UsbResult::failed(UsbStatus::NoDevice);
        // A cancel or reset during the wait destroys the message m points to, so the pointer is
        // only compared with the front, not followed, until it is known to be there.
        if (m_in.empty() || m_in.front().get() != m)
            return UsbResult::failed(UsbStatus::Timeout);
    }

    // How much of the message this transfer takes, by whole packets, and whether the message ends with it.
    std::uint64_t n = 0;
    bool finished = false;
    UsbStatus status = UsbStatus::Ok;
    // A hung message hands out what is left before end and then gives Timeout. It is never
    // finished, so what is queued behind it stays out of reach until the queue is cleared, for
    // example by a cancel or a reset.
    if (m->hang) {
        n = std::min(r, c);
        if (n < c)
            status = UsbStatus::Timeout;
    } else if (r == 0) {
        finished = true; // the zero-length packet after a message that ended on a full packet
    } else {
        // A transfer takes whole packets and ends at a short one. With P = 512 and a buffer of
        // 16384, 1036 bytes go as two full packets and one of 12, which ends the message. A buffer
        // of 600 with 2000 bytes left takes 512; the next full packet does not fit the other 88,
        // so that is Overflow.
        std::uint64_t k = std::min(c / P, r / P);
        n = k * P;
        std::uint64_t r2 = r - n, c2 = c - n;
        if (r2 == 0) {
            // The message ended on a full packet. With room left, the zero-length packet that
            // closes it is taken in the same transfer; with the buffer exactly full, the message
            // stays queued and the next read gets that packet through the r == 0 branch.
            finished = c2 > 0;
        } else if (c2 > 0) {
            std::uint64_t p = std::min(P, r2);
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
        // Hands over the bytes before the point and fails with their count. A stall at payload
        // byte 600 lies at 12 + 600 = 612: with reads of 512 the first passes, the second gets 100
        // bytes and Stall. The max lets a point right at pos fire even when the transfer would
        // carry nothing.
        if (*point && **point >= m->pos && **point < m->pos + std::max<std::uint64_t>(n, 1)) {
            std::uint64_t upto = **point - m->pos;
            m->copy(m->pos, buffer.first(static_cast<std::size_t>(upto)));
            m->pos += upto;
            // Both this test and the reset below have to come before unplugSelf, since unplugging
            // clears m_in and with it the message that m and point lead into.
            bool unplug = point == &m->unplugAt;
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
    if (finished)
        m_in.pop_front();
    if (status != UsbStatus::Ok)
        return UsbResult::failed(status, static_cast<std::size_t>(n));
    return UsbResult::done(static_cast<std::size_t>(n));
}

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
                                rd16(data.data() + 4) == kContainerCommand;
        // A command has its length field equal to its size and type 1, and at most five parameters
        // make it 32 bytes; a data container has type 2 and is not mistaken for one. Once a data
        // header has been taken, received is no longer 0 and the test is off, so file content that
        // looks like a command stays data.
        if (!looksLikeCommand)
            return handleDataOut(lock, data);
        abandonPending("abandoned");
        dropIncompleteObject();
    }
    return handleCommand(lock, data);
}

// Takes a command that has to arrive whole in one transfer: 12 bytes of header and up to five
// parameters, so 12, 16 and so on to 32 bytes. After the Command fault it either parks the
// transaction in m_pending or finishes it at once. In the second case the answer is queued before
// the host's write returns.
UsbResult MtpPlayer::handleCommand(std::unique_lock<std::mutex>& lock, std::span<const std::uint8_t> data) {
    if (data.size() < kHeader || rd16(data.data() + 4) != kContainerCommand ||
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
    // Called once for each well-formed command, so commands that are refused later, for a closed
    // session or a wrong id, count as occurrences too.
    t->faults = m_faults.strike(t->code);
    for (const MtpFault& f : t->faults)
        VirtualBus::instance().traceFault(this, t->code, f.describe());

    if (const MtpFault* f = t->fault(MtpFault::Phase::Command)) {
        // Refusing and falling silent are only noted here and carried out in finish. An operation
        // with host data thus still takes in its data first, as the host is going to send it
        // anyway.
        switch (f->action) {
        case MtpFault::Action::Respond:
            t->refuse = f->responseCode;
            break;
        case MtpFault::Action::Busy:
            t->refuse = DeviceBusy;
            break;
        case MtpFault::Action::StorageFull:
            t->refuse = StoreFull;
            break;
        case MtpFault::Action::Stall:
            m_haltOut = true;
            record(*t, 0, false);
            return UsbResult::failed(UsbStatus::Stall);
        case MtpFault::Action::NoResponse:
            t->silent = true;
            break;
        case MtpFault::Action::Delay:
            // The mutex is free during the wait, but t belongs to this call and is not yet in
            // m_pending, so a cancel or reset cannot destroy it.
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
    if (hasDataOut(t->code)) {
        m_pending = std::move(t);
        return UsbResult::done(written);
    }
    finish(*t);
    return UsbResult::done(written);
}

// Gathers the payload in t.data over as many transfers as the host needs; the container header is
// expected at the start of the first one only. t refers to what m_pending owns, so it must not be
// used once the transaction has been abandoned.
UsbResult MtpPlayer::handleDataOut(std::unique_lock<std::mutex>& lock, std::span<const std::uint8_t> data) {
    Transaction& t = *m_pending;
    std::size_t offset = 0;
    if (!t.headerSeen) {
        if (data.size() < kHeader || rd16(data.data() + 4) != kContainerData ||
            rd16(data.data() + 6) != t.code || rd32(data.data() + 8) != t.tid) {
            VirtualBus::instance().traceFault(this, t.code, "bad data container");
            // The transaction leaves m_pending before it is finished with a ready-made answer, so
            // execute is not run, and the next bulkOut is read as a command.
            std::unique_ptr<Transaction> gone = std::move(m_pending);
            Response r{InvalidDataset, {}};
            finish(*gone, r);
            return UsbResult::done(data.size());
        }
        t.headerSeen = true;
        t.expected = rd32(data.data());
        offset = kHeader;
        t.received = kHeader;
        // The announced length is only a hint for reserving memory and is capped at 2 GiB; the
        // vector still grows if more arrives.
        if (t.expected != 0xFFFFFFFFu && t.expected > kHeader)
            t.data.reserve(
                static_cast<std::size_t>(std::min<std::uint64_t>(t.expected - kHeader, 1ull << 31)));
    }
    std::span<const std::uint8_t> payload = data.subspan(offset);
    std::size_t accepted = data.size();

    const MtpFault* f = t.fault(MtpFault::Phase::Data);
    if (f && !t.dataFaultDone) {
        std::uint64_t at = f->byteOffset;
        std::uint64_t have = t.data.size();
        // The fault point counts payload bytes, without the header. If 500 have been gathered and
        // this transfer brings 512, a byteOffset of 1000 lies in it and before is 500. The counts
        // returned below add offset, since in the first transfer the 12 header bytes were accepted
        // as well.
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
                unplugSelf(lock);
                return UsbResult::failed(UsbStatus::NoDevice, offset + before);
            case MtpFault::Action::Delay:
                t.dataFaultDone = true;
                if (!sleepFor(lock, f->delay))
                    return UsbResult::failed(UsbStatus::NoDevice);
                // A cancel or reset during the wait may have destroyed the transaction, and t and
                // f with it, so this is checked before either is used again.
                if (!m_pending)
                    return UsbResult::failed(UsbStatus::Io);
                break;
            case MtpFault::Action::Corrupt: {
                t.dataFaultDone = true;
                // The host's buffer is read-only, so the flip is done in a copy. The bytes are
                // stored and counted right here; emptying payload keeps the common code after the
                // fault from adding them a second time.
                std::vector<std::uint8_t> copy(payload.begin(), payload.end());
                copy[before] ^= 0xFF;
                t.data.insert(t.data.end(), copy.begin(), copy.end());
                t.received += payload.size();
                payload = {};
                break;
            }
            // Truncate and NoResponse do nothing at this point: Truncate cuts the data once it is
            // complete, and NoResponse holds back the response in finish.
            default:
                break;
            }
        }
    }
    t.data.insert(t.data.end(), payload.begin(), payload.end());
    t.received += payload.size();

    // Both numbers include the header: a container announced with 1036 bytes is complete after
    // transfers of 512, 512 and 12.
    bool complete = t.expected != 0xFFFFFFFFu ? t.received >= t.expected : false;
    if (t.expected == 0xFFFFFFFFu && data.size() % kPacketSize != 0)
        complete = true; // over 4 GiB: a short packet ends the phase
    if (complete) {
        if (f && f->action == MtpFault::Action::Truncate && t.data.size() > f->byteOffset)
            t.data.resize(static_cast<std::size_t>(f->byteOffset));
        // Taking the transaction out of m_pending first puts bulkOut back to expecting a command;
        // t stays valid through done until finish has returned.
        std::unique_ptr<Transaction> done = std::move(m_pending);
        finish(*done);
    }
    return UsbResult::done(accepted);
}

// Ends a waiting transaction without a response and records it as cancelled. Its id counts as
// used, because the host goes on with the next number and would otherwise be refused with
// InvalidTransactionID. Called with m_mutex held.
void MtpPlayer::abandonPending(const char* why) {
    if (!m_pending)
        return;
    VirtualBus::instance().traceFault(this, m_pending->code, why);
    record(*m_pending, 0, true);
    if (m_sessionOpen && m_pending->tid > m_lastTransactionId)
        m_lastTransactionId = m_pending->tid;
    m_pending.reset();
}

void MtpPlayer::dropIncompleteObject() {
    if (!m_awaitingObject)
        return;
    // execute also calls this while it already holds the store's lock, so that lock has to be one
    // the same thread can take again.
    auto guard = m_store->lock();
    // An object announced with size 0, such as a folder, is complete without a SendObject and is
    // kept. One that still waits for bytes is removed, so no empty leftover shows up in listings.
    if (m_awaitingSize > 0) {
        m_store->remove(*m_awaitingObject);
        m_store->commit();
    }
    m_awaitingObject.reset();
}

// Settles the outcome and queues the answer, with m_mutex held. The first that applies wins: an
// answer decided by the caller, silence, a Command fault's refusal, no session, wrong transaction
// id, and only then the real operation. Data goes into m_in before the response, as the host reads
// them in that order.
void MtpPlayer::finish(Transaction& t, std::optional<Response> decided) {
    std::vector<std::uint8_t> dataIn;
    const Content* stream = nullptr;
    std::uint64_t streamOffset = 0, streamLength = 0;
    bool haveData = false;
    Response r;
    if (decided) {
        r = *decided;
    } else if (t.silent) {
        record(t, 0, false);
        return;
    } else if (t.refuse) {
        r = {*t.refuse, {}};
    } else if (t.code != 0x1001 && t.code != 0x1002 && !m_sessionOpen) {
        r = {SessionNotOpen, {}};
    } else if (t.code != 0x1002 && t.code != 0x1001 && t.tid != m_lastTransactionId + 1) {
        r = {InvalidTransactionID, {}};
    } else {
        r = execute(t, dataIn, stream, streamOffset, streamLength);
        // A failed operation sends its response alone. GetObject on an empty object still gets a
        // data container, just the 12 header bytes, because the host expects a data phase.
        haveData = r.code == OK && (!dataIn.empty() || stream || t.code == 0x1009 || t.code == 0x101B);
    }
    // An operation that was refused uses up its id too. After 5, an id of 9 is answered with
    // InvalidTransactionID, but 9 becomes the last one and 10 is then accepted. OpenSession is
    // left out because execute sets the number itself.
    if (m_sessionOpen && t.code != 0x1002 && t.tid > m_lastTransactionId)
        m_lastTransactionId = t.tid;
    // Recorded before a Response fault replaces the code below, so the list shows what the
    // operation really did and not what the host was told.
    record(t, r.code, false);

    const MtpFault* df = t.fault(MtpFault::Phase::Data);
    const MtpFault* rf = t.fault(MtpFault::Phase::Response);
    bool respond = !(rf && rf->action == MtpFault::Action::NoResponse) &&
                   !(df && hasDataOut(t.code) && df->action == MtpFault::Action::NoResponse);
    if (rf && rf->action == MtpFault::Action::Respond)
        r.code = rf->responseCode;

    if (haveData) {
        auto m = std::make_unique<InMessage>();
        m->isData = true;
        std::uint64_t payload = dataIn.size() + streamLength;
        // The header announces the full payload even if a fault cuts the message short further
        // down, so the host sees fewer bytes than promised.
        m->head = container(kContainerData, t.code, t.tid, {}, payload);
        m->head.insert(m->head.end(), dataIn.begin(), dataIn.end());
        if (stream) {
            // The message gets a Content of its own, because the object the pointer leads to may
            // be deleted before the host has read everything.
            m->stream = *stream;
            m->streamOffset = streamOffset;
            m->streamLength = streamLength;
        }
        m->end = m->total();
        if (df && !hasDataOut(t.code)) {
            // A Data fault counts from the first payload byte, while the message counts from its
            // header: byteOffset 0 becomes 12.
            std::uint64_t at = kHeader + df->byteOffset;
            switch (df->action) {
            case MtpFault::Action::Truncate:
                m->end = std::min(m->end, at);
                break;
            case MtpFault::Action::NoResponse:
                // The message ends at the point but is not closed by a short packet, and no
                // response follows, so the host runs into its timeout.
                m->end = std::min(m->end, at);
                m->hang = true;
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
        m_in.push_back(std::move(m));
    }
    if (respond) {
        auto m = std::make_unique<InMessage>();
        m->head = container(kContainerResponse, r.code, t.tid, r.params);
        m->end = m->total();
        if (rf) {
            switch (rf->action) {
            case MtpFault::Action::Truncate:
                // Here byteOffset counts from the start of the container: 4 sends the length field
                // alone, 0 gives a zero-length transfer, and a value beyond the container leaves
                // it whole.
                m->head.resize(
                    std::min<std::size_t>(m->head.size(), static_cast<std::size_t>(rf->byteOffset)));
                m->end = m->head.size();
                break;
            case MtpFault::Action::Corrupt:
                m->corruptAt = rf->byteOffset;
                break;
            case MtpFault::Action::Stall:
                // A stall, unplug or delay in the Response phase comes before the first byte of
                // the response; byteOffset plays no part in these.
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
    // A list configured in the store replaces the default one. It also limits what the host may
    // send, since formatOk in execute tests against it. The store is read without locking here, so
    // the caller holds its lock.
    if (!m_store->mtp.playbackFormats.empty())
        return m_store->mtp.playbackFormats;
    return {FormatUndefined, FormatAssociation,
            0x3004,          0x3008,
            0x3009,          0xB901,
            0xB902,          0xB903,
            0xB906,          0x3801,
            0x3807,          0x380B,
            FormatPlaylist,  FormatAlbum};
}

// The property list operations are advertised only if their switch in the store is on, so a host
// can be made to do without them.
std::vector<std::uint16_t> MtpPlayer::operationsSupported() const {
    std::vector<std::uint16_t> ops{0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007, 0x1008,
                                   0x1009, 0x100B, 0x100C, 0x100D, 0x1014, 0x1015, 0x1016, 0x101B,
                                   0x9801, 0x9802, 0x9803, 0x9804, 0x9810, 0x9811};
    if (m_store->mtp.getObjectPropList)
        ops.push_back(0x9805);
    if (m_store->mtp.setObjectPropList)
        ops.push_back(0x9806);
    if (m_store->mtp.sendObjectPropList)
        ops.push_back(0x9808);
    return ops;
}

// Decides which properties an object of this format has; the property operations refuse others,
// and GetObjectPropList writes them in this order. Audio formats get 9 + 13 + 5 = 27, albums 9 + 3
// + 5 = 17, and the rest, folders and playlists included, the 9 common ones.
std::vector<std::uint16_t> MtpPlayer::propertiesFor(std::uint16_t format) const {
    std::vector<std::uint16_t> out(std::begin(kCommon), std::end(kCommon));
    if (isAudio(format)) {
        out.insert(out.end(), std::begin(kAudio), std::end(kAudio));
        out.insert(out.end(), std::begin(kSample), std::end(kSample));
    } else if (format == FormatAlbum) {
        out.insert(out.end(), std::begin(kAlbum), std::end(kAlbum));
        out.insert(out.end(), std::begin(kSample), std::end(kSample));
    }
    return out;
}

bool MtpPlayer::isKnownProperty(std::uint16_t property) const {
    return propInfo(property) != nullptr;
}

// The host reads this dataset by position, so the order is fixed and a list without entries is
// still written as an empty array.
std::vector<std::uint8_t> MtpPlayer::deviceInfo() const {
    ptp::Writer w;
    w.u16(100);
    w.u32(6); // Microsoft's vendor extension id
    w.u16(100);
    w.string(m_store->mtp.vendorExtension);
    w.u16(0);
    w.u16Array(operationsSupported());
    std::vector<std::uint16_t> events{0x4002, 0x4003, 0x4006, 0x4007, 0x400C};
    w.u16Array(events);
    // Battery level and friendly name are listed under the same conditions that execute tests for
    // 0x1014 to 0x1016; change them together, or the player announces a property it then refuses.
    std::vector<std::uint16_t> props;
    if (m_store->power.batteryAdvertised)
        props.push_back(0x5001);
    if (!m_store->identity.friendlyName.empty())
        props.push_back(0xD402);
    w.u16Array(props);
    w.u16Array(std::vector<std::uint16_t>{});
    w.u16Array(playbackFormats());
    w.string(m_store->identity.manufacturer);
    w.string(m_store->identity.model);
    w.string(m_store->identity.deviceVersion);
    w.string(m_store->identity.serialNumber);
    return std::move(w.data());
}

// The property must have a row in kProps, since info is used without a test; execute makes sure of
// it by looking the code up in propertiesFor first. After the type come the settable flag, the
// default, the group and a form: 0 for none, 1 for a range, 2 for an enumeration.
std::vector<std::uint8_t> MtpPlayer::objectPropDesc(std::uint16_t property) const {
    const PropInfo* info = propInfo(property);
    ptp::Writer w;
    w.u16(property);
    w.u16(info->type);
    w.u8(info->settable ? 1 : 0);
    Value def;
    def.type = info->type;
    w.value(def);
    w.u32(0); // group
    switch (property) {
    case 0xDC81: // the sample format: an enumeration
        w.u8(2);
        w.u16(1);
        w.u16(0x3801);
        break;
    case 0xDC83:
    case 0xDC84:
    case 0xDC82: {
        w.u8(1); // range
        std::uint32_t max = property == 0xDC82 ? kMaxSampleBytes : kMaxSampleSide;
        w.u32(0);
        w.u32(max);
        w.u32(1);
        break;
    }
    case 0xDC8A:
        // Minimum, maximum and step have the width of the property itself, 16 bits here and 32
        // bits for the sample sizes above. Another width would shift everything the host reads
        // after it.
        w.u8(1);
        w.u16(0);
        w.u16(100);
        w.u16(1);
        break;
    default:
        w.u8(0);
        break;
    }
    return std::move(w.data());
}

// Gives the current value in the type that kProps lists for the code, because property lists write
// that type right in front of it. Codes without a case give nullopt; execute asks only for codes
// from propertiesFor and uses the result directly.
std::optional<Value> MtpPlayer::propertyValue(const StoreObject& o, std::uint16_t property) const {
    switch (property) {
    case 0xDC01:
        return Value::u32(o.storageId);
    case 0xDC02:
        return Value::u16(o.format);
    case 0xDC03:
        return Value::u16(o.protectedFile ? 1 : 0);
    case 0xDC04:
        return Value::u64(o.kind == StoreObject::Kind::Folder ? 0 : o.content.size());
    case 0xDC07:
        return Value::str(o.name);
    case 0xDC09:
        return Value::str(ptp::formatDate(o.modified));
    case 0xDC0B:
        return Value::u32(o.parentId);
    case 0xDC44:
        return Value::str(displayName(o));
    case 0xDC4F:
        return Value::u8(0);
    case 0xDC46:
        return Value::str(o.artist);
    case 0xDC89:
        return Value::u32(o.durationMs);
    case 0xDC8B:
        return Value::u16(o.trackNumber);
    case 0xDC8C:
        return Value::str(o.genre);
    case 0xDC99:
        // Only the year is stored, so the date is filled up to the first of January: 1999 gives
        // "19990101T000000". Year 0 stands for unknown and gives an empty string.
        return Value::str(o.year ? std::to_string(o.year) + "0101T000000" : std::string());
    case 0xDC9A:
        return Value::str(o.album);
    case 0xDC96:
        return Value::str(o.composer);
    case 0xDC91:
        return Value::u32(o.useCount);
    case 0xDC8A:
        return Value::u16(o.rating);
    case 0xDE93:
        return Value::u32(o.sampleRate);
    case 0xDE94:
        return Value::u16(o.channels);
    case 0xDE9A:
        return Value::u32(o.bitrate);
    case 0xDC9B: {
        auto it = o.extra.find("albumArtist");
        return Value::str(it != o.extra.end()                  ? it->second
                          : o.kind == StoreObject::Kind::Album ? o.artist
                                                               : std::string());
    }
    case 0xDC81:
        // Without a sample the format is still 0x3801, the one value the descriptor's enumeration
        // allows.
        return Value::u16(o.picture ? o.picture->format : 0x3801);
    case 0xDC82:
        return Value::u32(o.picture ? static_cast<std::uint32_t>(o.picture->content.size()) : 0);
    case 0xDC83:
        return Value::u32(o.picture ? o.picture->height : 0);
    case 0xDC84:
        return Value::u32(o.picture ? o.picture->width : 0);
    case 0xDC86:
        return Value::blob(o.picture ? o.picture->content.readAll() : std::vector<std::uint8_t>{});
    default:
        return std::nullopt;
    }
}

// Runs the operation under one hold of the store's lock. Small results come back in dataIn, while
// object content is only pointed to by stream with an offset and a length, which finish turns into
// a message. An empty Response means OK. Checks come before changes, so a refused request does not
// leave an object half changed.
MtpPlayer::Response MtpPlayer::execute(Transaction& t, std::vector<std::uint8_t>& dataIn,
                                       const Content*& stream, std::uint64_t& streamOffset,
                                       std::uint64_t& streamLength) {
    Store& store = *m_store;
    auto guard = store.lock();
    auto storageOk = [&](std::uint32_t id) { return store.storage(id) != nullptr; };
    auto formatOk = [&](std::uint16_t f) {
        auto formats = playbackFormats();
        // Folders can be created even if the configured format list does not mention them.
        return f == FormatAssociation || std::find(formats.begin(), formats.end(), f) != formats.end();
    };
    auto inStorage = [&](const StoreObject& o, std::uint32_t storage) {
        return storage == 0 || storage == 0xFFFFFFFF || o.storageId == storage;
    };
    ptp::Writer w;

    switch (t.code) {
    case 0x1001: // GetDeviceInfo
        dataIn = deviceInfo();
        return {};
    case 0x1002: // OpenSession
        if (t.param(0) == 0)
            return {InvalidParameter, {}};
        // The answer carries the id of the session that is already open, which goes on unchanged.
        if (m_sessionOpen)
            return {SessionAlreadyOpened, {m_sessionId}};
        m_sessionOpen = true;
        m_sessionId = t.param(0);
        // Starts the sequence: after an OpenSession with id 0 the next command has to carry 1.
        m_lastTransactionId = t.tid;
        return {};
    case 0x1003: // CloseSession
        dropIncompleteObject();
        m_sessionOpen = false;
        return {};
    case 0x1004: { // GetStorageIDs
        std::vector<std::uint32_t> ids;
        for (const Storage& s : store.storages)
            ids.push_back(s.id);
        w.u32Array(ids);
        dataIn = std::move(w.data());
        return {};
    }
    case 0x1005: { // GetStorageInfo
        Storage* s = store.storage(t.param(0));
        if (!s)
            return {InvalidStorageId, {}};
        w.u16(0x0003); // fixed RAM
        w.u16(0x0002); // generic hierarchical
        w.u16(0x0000); // read-write
        w.u64(s->capacity);
        w.u64(store.freeBytes(s->id));
        w.u32(0xFFFFFFFF);
        w.string(s->description);
        w.string(s->volumeLabel);
        dataIn = std::move(w.data());
        return {};
    }
    case 0x1006:   // GetNumObjects
    case 0x1007: { // GetObjectHandles
        std::uint32_t storage = t.param(0), format = t.param(1), parent = t.param(2);
        if (storage != 0xFFFFFFFF && storage != 0 && !storageOk(storage))
            return {InvalidStorageId, {}};
        if (parent != 0 && parent != 0xFFFFFFFF) {
            const StoreObject* p = store.find(parent);
            if (!p || p->kind != StoreObject::Kind::Folder)
                return {InvalidParentObject, {}};
        }
        std::vector<std::uint32_t> ids;
        for (const auto& [id, o] : store.objects()) {
            if (!inStorage(o, storage) || (format != 0 && o.format != format))
                continue;
            // Parent 0 means no restriction, 0xFFFFFFFF only the objects at the root, and another
            // value only the direct children of that folder. Objects at the root have parentId 0,
            // hence the separate test.
            if (parent == 0xFFFFFFFF ? o.parentId != 0 : (parent != 0 && o.parentId != parent))
                continue;
            ids.push_back(id);
        }
        // The count uses the same filter as the handle list but goes out as a response parameter,
        // without a data phase.
        if (t.code == 0x1006)
            return {OK, {static_cast<std::uint32_t>(ids.size())}};
        w.u32Array(ids);
        dataIn = std::move(w.data());
        return {};
    }
    case 0x1008: { // GetObjectInfo
        const StoreObject* o = store.find(t.param(0));
        if (!o)
            return {InvalidObjectHandle, {}};
        std::uint64_t size = o->kind == StoreObject::Kind::Folder ? 0 : o->content.size();
        w.u32(o->storageId);
        w.u16(o->format);
        w.u16(o->protectedFile ? 1 : 0);
        // The field has 32 bits, so larger sizes are shown as 0xFFFFFFFF; property 0xDC04 gives
        // the full 64-bit size. The fields from the storage id up to the name add up to 52 bytes,
        // the same offset at which SendObjectInfo looks for the name.
        w.u32(size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size));
        w.u16(o->picture ? o->picture->format : 0);
        w.u32(o->picture ? static_cast<std::uint32_t>(o->picture->content.size()) : 0);
        w.u32(o->picture ? o->picture->width : 0);
        w.u32(o->picture ? o->picture->height : 0);
        w.u32(0);
        w.u32(0);
        w.u32(0);
        w.u32(o->parentId);
        w.u16(o->kind == StoreObject::Kind::Folder ? 1 : 0); // generic folder
        w.u32(0);
        w.u32(0);
        w.string(o->name);
        w.string("");
        w.string(ptp::formatDate(o->modified));
        w.string("");
        dataIn = std::move(w.data());
        return {};
    }
    case 0x1009:   // GetObject
    case 0x101B: { // GetPartialObject
        const StoreObject* o = store.find(t.param(0));
        if (!o)
            return {InvalidObjectHandle, {}};
        if (o->kind == StoreObject::Kind::Folder)
            return {InvalidObjectHandle, {}};
        std::uint64_t size = o->content.size();
        std::uint64_t from = t.code == 0x101B ? t.param(1) : 0;
        // The length is cut to what is there: offset 900 and length 500 in a 1000-byte object give
        // 100. Offset 1000 gives 0 bytes and OK, 1001 is refused below. The size > from test keeps
        // the unsigned subtraction from wrapping round.
        std::uint64_t length =
            t.code == 0x101B ? std::min<std::uint64_t>(t.param(2), size > from ? size - from : 0) : size;
        if (from > size)
            return {InvalidParameter, {}};
        stream = &o->content;
        streamOffset = from;
        streamLength = length;
        if (t.code == 0x101B)
            return {OK, {static_cast<std::uint32_t>(length)}};
        return {};
    }
    case 0x100B: { // DeleteObject
        std::uint32_t handle = t.param(0);
        std::vector<std::uint32_t> victims;
        if (handle == 0xFFFFFFFF) {
            for (const auto& [id, o] : store.objects()) {
                if (!o.protectedFile)
                    victims.push_back(id);
            }
        } else {
            const StoreObject* o = store.find(handle);
            if (!o)
                return {InvalidObjectHandle, {}};
            if (o->protectedFile)
                return {ObjectWriteProtected, {}};
            // A folder goes with everything inside it.
            victims.push_back(handle);
            // The list grows while it is walked, so children of children are found too. An index
            // is used because push_back may move the vector and would make an iterator invalid.
            for (std::size_t i = 0; i < victims.size(); ++i) {
                for (const StoreObject* c : store.children(victims[i], 0))
                    victims.push_back(c->id);
            }
        }
        for (std::uint32_t id : victims)
            store.remove(id);
        // Forgets an announced object that has just been deleted, so a SendObject after this is
        // answered with NoValidObjectInfo.
        if (m_awaitingObject && std::find(victims.begin(), victims.end(), *m_awaitingObject) != victims.end())
            m_awaitingObject.reset();
        store.commit();
        return {};
    }
    case 0x100C:   // SendObjectInfo
    case 0x9808: { // SendObjectPropList
        // Only one object can be announced at a time; an earlier one whose data has not come is
        // removed first.
        dropIncompleteObject();
        std::uint32_t storage = t.param(0);
        std::uint32_t parent = t.param(1);
        StoreObject o;
        std::uint64_t size = 0;
        if (storage == 0)
            storage = store.storages.front().id;
        if (!storageOk(storage))
            return {InvalidStorageId, {}};
        ptp::Reader r(t.data);
        if (t.code == 0x100C) {
            // ObjectInfo: the fixed fields take 52 bytes, the file name and the dates follow. The storage and
            // parent in it are advisory; the command's parameters decide.
            if (t.data.size() < 53)
                return {InvalidDataset, {}};
            r.u32();
            o.format = r.u16();
            o.protectedFile = r.u16() != 0;
            size = r.u32();
            // A second reader starts right at the name, which skips the fixed fields that are not
            // used. The least size of 53 is these 52 bytes and the length byte of the name.
            ptp::Reader names(std::span<const std::uint8_t>(t.data).subspan(52));
            o.name = names.string();
            names.string(); // capture date
            if (auto m = ptp::parseDate(names.string()))
                o.modified = *m;
        } else {
            o.format = static_cast<std::uint16_t>(t.param(2));
            // The size comes in two halves, the high one first: parameters 1 and 0 make 4294967296
            // bytes.
            size = (static_cast<std::uint64_t>(t.param(3)) << 32) | t.param(4);
            std::uint32_t n = r.u32();
            for (std::uint32_t i = 0; i < n && r.ok(); ++i) {
                r.u32(); // handle: 0 for a new object
                std::uint16_t code = r.u16();
                std::uint16_t type = r.u16();
                Value v = r.value(type);
                if (!r.ok())
                    return {InvalidDataset, {}};
                // Size, format, storage and parent are already given by the command's parameters.
                // They are skipped because applyProperty would refuse them as read-only and the
                // whole object with them. The value has been read before this, so the reader
                // stands at the next element.
                if (code == 0xDC04 || code == 0xDC02 || code == 0xDC01 || code == 0xDC0B)
                    continue;
                if (std::uint16_t rc = applyProperty(o, code, v); rc != OK)
                    return {rc, {}};
            }
            // Catches a dataset too short to hold even the element count, for which the loop does
            // not run.
            if (!r.ok())
                return {InvalidDataset, {}};
        }
        if (!formatOk(o.format))
            return {InvalidObjectFormatCode, {}};
        // Here 0xFFFFFFFF names the root, which the store keeps as parent 0.
        if (parent == 0xFFFFFFFF)
            parent = 0;
        if (parent != 0) {
            const StoreObject* p = store.find(parent);
            if (!p || p->kind != StoreObject::Kind::Folder)
                return {InvalidParentObject, {}};
        }
        if (o.name.empty())
            return {InvalidDataset, {}};
        if (size > store.freeBytes(storage))
            return {StoreFull, {}};
        o.kind = kindForFormat(o.format);
        o.storageId = storage;
        o.parentId = parent;
        o.codec = codecForFormat(o.format);
        o.content = Content::bytes({});
        // The object is in the store, empty, from now on and shows up in listings before its data
        // arrives. m_awaitingObject and m_awaitingSize let SendObject fill it and
        // dropIncompleteObject take it away again.
        std::uint32_t id = store.add(std::move(o)).id;
        m_awaitingObject = id;
        m_awaitingSize = size;
        store.commit();
        return {OK, {storage, parent, id}};
    }
    case 0x100D: { // SendObject
        if (!m_awaitingObject)
            return {NoValidObjectInfo, {}};
        StoreObject* o = store.find(*m_awaitingObject);
        // An announcement is good for one SendObject. The object is looked up by its handle again,
        // since it may have gone from the store in the meantime.
        m_awaitingObject.reset();
        if (!o)
            return {NoValidObjectInfo, {}};
        o->content = Content::bytes(std::move(t.data));
        store.commit();
        return {};
    }
    case 0x1014:   // GetDevicePropDesc
    case 0x1015: { // GetDevicePropValue
        std::uint32_t prop = t.param(0);
        bool desc = t.code == 0x1014;
        if (prop == 0x5001 && store.power.batteryAdvertised) {
            // The level is sent in one byte, so a configured value outside 0 to 255 is clamped and
            // does not wrap: 300 goes out as 255.
            auto level = static_cast<std::uint8_t>(std::clamp(store.power.batteryLevel, 0, 255));
            if (desc) {
                w.u16(0x5001);
                w.u16(ptp::UInt8);
                w.u8(0);
                w.u8(static_cast<std::uint8_t>(std::clamp(store.power.batteryMaximum, 0, 255)));
                w.u8(level);
                w.u8(1); // range
                w.u8(0);
                w.u8(static_cast<std::uint8_t>(std::clamp(store.power.batteryMaximum, 0, 255)));
                w.u8(1);
            } else {
                w.u8(level);
            }
        } else if (prop == 0xD402 && !store.identity.friendlyName.empty()) {
            if (desc) {
                w.u16(0xD402);
                w.u16(ptp::String);
                w.u8(1);
                w.string(store.identity.friendlyName);
                w.string(store.identity.friendlyName);
                w.u8(0);
            } else {
                w.string(store.identity.friendlyName);
            }
        } else {
            return {DevicePropNotSupported, {}};
        }
        dataIn = std::move(w.data());
        return {};
    }
    case 0x1016: { // SetDevicePropValue
        std::uint32_t prop = t.param(0);
        if (prop == 0xD402 && !store.identity.friendlyName.empty()) {
            ptp::Reader r(t.data);
            std::string name = r.string();
            // An empty name is refused because it stands for a player without this property:
            // deviceInfo would stop listing it and it could not be set again.
            if (!r.ok() || name.empty())
                return {InvalidDevicePropValue, {}};
            store.identity.friendlyName = name;
            store.commit();
            return {};
        }
        if (prop == 0x5001 && store.power.batteryAdvertised)
            return {AccessDenied, {}};
        return {DevicePropNotSupported, {}};
    }
    case 0x9801: { // GetObjectPropsSupported
        std::uint16_t format = static_cast<std::uint16_t>(t.param(0));
        if (!formatOk(format))
            return {InvalidObjectFormatCode, {}};
        w.u16Array(propertiesFor(format));
        dataIn = std::move(w.data());
        return {};
    }
    case 0x9802: { // GetObjectPropDesc
        std::uint16_t prop = static_cast<std::uint16_t>(t.param(0));
        std::uint16_t format = static_cast<std::uint16_t>(t.param(1));
        if (!formatOk(format))
            return {InvalidObjectFormatCode, {}};
        auto props = propertiesFor(format);
        if (std::find(props.begin(), props.end(), prop) == props.end())
            return {InvalidObjectPropCode, {}};
        dataIn = objectPropDesc(prop);
        return {};
    }
    case 0x9803: { // GetObjectPropValue
        const StoreObject* o = store.find(t.param(0));
        if (!o)
            return {InvalidObjectHandle, {}};
        auto props = propertiesFor(o->format);
        auto prop = static_cast<std::uint16_t>(t.param(1));
        if (std::find(props.begin(), props.end(), prop) == props.end())
            return {InvalidObjectPropCode, {}};
        w.value(*propertyValue(*o, prop));
        dataIn = std::move(w.data());
        return {};
    }
    case 0x9804: { // SetObjectPropValue
        StoreObject* o = store.find(t.param(0));
        if (!o)
            return {InvalidObjectHandle, {}};
        auto prop = static_cast<std::uint16_t>(t.param(1));
        auto props = propertiesFor(o->format);
        const PropInfo* info = propInfo(prop);
        if (!info || std::find(props.begin(), props.end(), prop) == props.end())
            return {InvalidObjectPropCode, {}};
        ptp::Reader r(t.data);
        // The host sends no type with this operation, so the value is read with the one from
        // kProps and passes the type check in applyProperty.
        Value v = r.value(info->type);
        if (!r.ok())
            return {InvalidObjectPropValue, {}};
        StoreObject copy = *o;
        if (std::uint16_t rc = applyProperty(copy, prop, v); rc != OK)
            return {rc, {}};
        *o = std::move(copy);
        store.commit();
        return {};
    }
    case 0x9805: { // GetObjectPropList
        if (!store.mtp.getObjectPropList)
            return {OperationNotSupported, {}};
        std::uint32_t handle = t.param(0), format = t.param(1), prop = t.param(2), group = t.param(3),
                      depth = t.param(4);
        if (prop == 0 && group != 0)
            return {SpecificationByGroupUnsupported, {}};
        if (prop != 0 && prop != 0xFFFFFFFF && !isKnownProperty(static_cast<std::uint16_t>(prop)))
            return {InvalidObjectPropCode, {}};
        std::vector<const StoreObject*> objects;
        // Handle and depth choose the objects together. Handle 0 with depth 1 gives those at the
        // root, a real handle with depth 0 the object alone, with 1 its direct children without
        // itself, and with 0xFFFFFFFF the object and everything below it.
        if (handle == 0xFFFFFFFF || (handle == 0 && depth == 0xFFFFFFFF)) {
            if (depth == 0xFFFFFFFF)
                for (const auto& [id, o] : store.objects())
                    objects.push_back(&o);
            else if (depth != 0)
                return {SpecificationByDepthUnsupported, {}};
        } else if (handle == 0) {
            if (depth == 1)
                objects = store.children(0, 0);
            else if (depth != 0)
                return {SpecificationByDepthUnsupported, {}};
        } else {
            const StoreObject* o = store.find(handle);
            if (!o)
                return {InvalidObjectHandle, {}};
            if (depth == 0) {
                objects.push_back(o);
            } else if (depth == 1) {
                objects = store.children(handle, 0);
            } else if (depth == 0xFFFFFFFF) {
                objects.push_back(o);
                for (std::size_t i = 0; i < objects.size(); ++i) {
                    for (const StoreObject* c : store.children(objects[i]->id, 0))
                        objects.push_back(c);
                }
            } else {
                return {SpecificationByDepthUnsupported, {}};
            }
        }
        std::uint32_t count = 0;
        // Holds the place of the count, which is known only after filtering and is copied over
        // these 4 bytes at the end. That copy uses the machine's byte order, so it relies on a
        // little-endian one.
        w.u32(0);
        for (const StoreObject* o : objects) {
            if (format != 0 && o->format != format)
                continue;
            for (std::uint16_t code : propertiesFor(o->format)) {
                // Both 0 and 0xFFFFFFFF ask for all properties. An object that does not have the
                // one asked for adds nothing to the list and is not an error.
                if (prop != 0xFFFFFFFF && prop != 0 && code != prop)
                    continue;
                // The sample itself is only sent when asked for by name.
                if (code == 0xDC86 && prop != 0xDC86)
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
        dataIn = std::move(bytes);
        return {};
    }
    case 0x9806: { // SetObjectPropList
        if (!store.mtp.setObjectPropList)
            return {OperationNotSupported, {}};
        ptp::Reader r(t.data);
        std::uint32_t n = r.u32();
        // Changes are made on copies and reach the store only when each element has passed, so one
        // bad element leaves all objects as they were. Two elements for the same handle work on
        // the same copy. On failure the response carries the index of the element at fault,
        // counted from 0.
        std::map<std::uint32_t, StoreObject> changed;
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t handle = r.u32();
            std::uint16_t code = r.u16();
            std::uint16_t type = r.u16();
            Value v = r.value(type);
            if (!r.ok())
                return {InvalidDataset, {i}};
            auto it = changed.find(handle);
            if (it == changed.end()) {
                const StoreObject* o = store.find(handle);
                if (!o)
                    return {InvalidObjectHandle, {i}};
                it = changed.emplace(handle, *o).first;
            }
            auto props = propertiesFor(it->second.format);
            if (std::find(props.begin(), props.end(), code) == props.end())
                return {InvalidObjectPropCode, {i}};
            if (std::uint16_t rc = applyProperty(it->second, code, v); rc != OK)
                return {rc, {i}};
        }
        // The lookup cannot fail here: each handle was found above and the store has been locked
        // since.
        for (auto& [id, o] : changed)
            *store.find(id) = std::move(o);
        store.commit();
        return {OK, {0}};
    }
    case 0x9810: { // GetObjectReferences
        const StoreObject* o = store.find(t.param(0));
        if (!o)
            return {InvalidObjectHandle, {}};
        w.u32Array(o->references);
        dataIn = std::move(w.data());
        return {};
    }
    case 0x9811: { // SetObjectReferences
        StoreObject* o = store.find(t.param(0));
        if (!o)
            return {InvalidObjectHandle, {}};
        ptp::Reader r(t.data);
        std::vector<std::uint32_t> refs = r.u32Array();
        if (!r.ok())
            return {InvalidDataset, {}};
        // The whole list is checked before it replaces the old one. A single unknown handle, or
        // the object's own, refuses all of it.
        for (std::uint32_t ref : refs) {
            if (!store.find(ref) || ref == o->id)
                return {InvalidObjectReference, {}};
        }
        o->references = std::move(refs);
        store.commit();
        return {};
    }
    default:
        return {OperationNotSupported, {}};
    }
}

} // namespace testbed
