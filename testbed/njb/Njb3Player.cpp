/*
 * Acts out the device side of a framed, big-endian command protocol on top of a shared object
 * store. handleBulkOut gathers bytes in m_out, cuts them into header and payload, and passes a
 * payload to dispatch as a command, or to receiveChunk when a send-chunk command came just before
 * it. dispatch applies injected faults, lets execute build the reply, and queues it together with
 * the data transfer getChunk may have left in m_followUp. A new track or file lives in m_uploads
 * from create until complete moves it into the store, so a dropped session loses it. Listings also
 * span several commands: list keeps the ids in m_listed and the host sends back a cursor into
 * them.
 */
#include "Njb3Player.h"

#include "NjbBytes.h"
#include "NjbText.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace testbed {

using namespace njbbytes;

namespace {

// These go out as the first 16-bit word of a reply. Where a command reports a problem, statusOnly
// or the command itself decides what follows the word.
constexpr std::uint32_t statusOk = 0x0000;
constexpr std::uint32_t statusEmpty = 0x0001;
constexpr std::uint32_t statusTransferError = 0x0002;
constexpr std::uint32_t statusBadFilesize = 0x0003;
constexpr std::uint32_t statusNotImplemented = 0x0004;
constexpr std::uint32_t statusNotExist = 0x0005;
constexpr std::uint32_t statusProtected = 0x000C;
constexpr std::uint32_t statusEmptyChunk = 0x000E;

// The host picks one of these in the list and create commands. The files database covers folders
// as well.
constexpr std::uint32_t databaseFiles = 0;
constexpr std::uint32_t databasePlaylists = 1;
constexpr std::uint32_t databaseTracks = 2;

constexpr std::uint32_t fileFlag = 0x20000000;
constexpr std::uint32_t folderFlag = 0x80000000;
// The three keys index StoreObject::extra. For this one the presence of the key is what counts:
// list tests for it, folderForPath and remove erase or set it, and the value is not read.
const std::string unlistedKey = "njb.unlisted"; // a folder made on the way, never created by the host
const std::string folderKey = "njb.folder";     // a track's folder frame
const std::string flagsKey = "njb.flags";       // a file's flags frame, when the host sent one

// 0xFFFF means the codec has no wire value, and appendItem then leaves the codec frame out.
std::uint32_t codecToWire(const std::string& codec) {
    if (codec == "MP3") {
        return 2;
    }
    if (codec == "WAV") {
        return 1;
    }
    if (codec == "WMA") {
        return 3;
    }
    if (codec == "AA") {
        return 7;
    }
    return 0xFFFF;
}

// Accepts more values than codecToWire sends: both 0 and 2 give MP3, and 3 and 0x0203 both give
// WMA. An unknown value gives an empty string, which applyTrackFrames takes as "keep the codec".
std::string codecFromWire(std::uint32_t value) {
    switch (value) {
    case 0:
    case 2:
        return "MP3";
    case 1:
        return "WAV";
    case 3:
    case 0x0203:
        return "WMA";
    case 7:
        return "AA";
    default:
        return {};
    }
}

// Packs the two low decimal digits into one byte, so 59 becomes 5 << 4 | 9 = 0x59. Hundreds are
// dropped, which is why a year is split in two before it comes here.
std::uint8_t bcd(int v) {
    return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | (v % 10));
}

// The inverse of bcd: 0x59 gives 5 * 10 + 9 = 59. The nibbles are not checked to be decimal, so
// the caller has to test the range of the result.
int fromBcd(std::uint8_t v) {
    return (v >> 4) * 10 + (v & 0x0F);
}

// Turns up to 32 hex digits into exactly 16 bytes. A shorter string leaves zeros at the end and an
// odd last digit is ignored. The text must be hex, since std::stoul throws when it finds no digit.
std::vector<std::uint8_t> sdmiBytes(const std::string& hex) {
    std::vector<std::uint8_t> out(16, 0);
    for (std::size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return out;
}

// Gives exactly three numbers whatever the text holds: "1.20" becomes 1, 20, 0, an empty part
// counts as 0, and a fourth part is ignored. The version register relies on this fixed count for
// its layout.
std::vector<int> versionNumbers(const std::string& text) {
    std::vector<int> out;
    std::size_t pos = 0;
    // After a trailing dot pos equals text.size(), which substr still accepts. The part is then
    // empty and adds a 0.
    while (out.size() < 3 && pos <= text.size()) {
        const std::size_t dot = text.find('.', pos);
        const std::string part = text.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        out.push_back(part.empty() ? 0 : std::atoi(part.c_str()));
        if (dot == std::string::npos) {
            break;
        }
        pos = dot + 1;
    }
    out.resize(3, 0);
    return out;
}

// A frame is a length, an id and a value. The length counts the id and the value but not itself,
// hence 2 + 2 = 4 here. parseFrames reads the same layout back.
void putFrameU16(std::vector<std::uint8_t>& out, std::uint32_t id, std::uint32_t value) {
    putBe16(out, 4);
    putBe16(out, id);
    putBe16(out, value);
}

// The length is 2 bytes of id plus 4 of value.
void putFrameU32(std::vector<std::uint8_t>& out, std::uint32_t id, std::uint32_t value) {
    putBe16(out, 6);
    putBe16(out, id);
    putBe32(out, value);
}

// The text is encoded into a buffer of its own first, because the length in front of it is known
// only after the conversion.
void putFrameString(std::vector<std::uint8_t>& out, std::uint32_t id, const std::string& text) {
    std::vector<std::uint8_t> value;
    // Every reply must fit the read libnjb makes for it (5120 bytes for a listing chunk on USB 2.0 models),
    // so the player keeps tag texts to a length a real one would.
    njbtext::appendUcs2Be(value, text, 255);
    putBe16(out, static_cast<std::uint32_t>(2 + value.size()));
    putBe16(out, id);
    out.insert(out.end(), value.begin(), value.end());
}

// Reads a number in the width the host chose. Values of four bytes or more use the first four,
// three bytes use the first two, and an empty value counts as 0, so no frame is read past its end.
std::uint32_t frameNumber(const std::uint8_t* value, std::size_t length) {
    if (length >= 4) {
        return be32(value);
    }
    if (length >= 2) {
        return be16(value);
    }
    return length == 1 ? value[0] : 0;
}

// Gives the labels for the trace; nothing branches on them.
const char* opName(std::uint32_t op) {
    switch (op) {
    case Njb3Op::UpdateTag:
        return "update tag";
    case Njb3Op::GetChunk:
        return "get chunk";
    case Njb3Op::SendChunk:
        return "send chunk";
    case Njb3Op::CreateItem:
        return "create item";
    case Njb3Op::DeleteItem:
        return "delete item";
    case Njb3Op::List:
        return "list";
    case Njb3Op::WriteRegister:
        return "write register";
    case Njb3Op::ReadRegister:
        return "read register";
    case Njb3Op::Complete:
        return "transfer complete";
    case Njb3Op::CreateFolderOrPlaylist:
        return "create folder or playlist";
    case Njb3Op::Keys:
        return "read keys";
    case Njb3Op::Elapsed:
        return "elapsed time";
    case Njb3Op::AddTracks:
        return "add tracks";
    case Njb3Op::PlaylistTracks:
        return "playlist tracks";
    default:
        return "unknown command";
    }
}

} // namespace

// The header size and the chunk limit derive from m_usb2, and members are initialised in the order
// of their declaration, so m_usb2 has to be declared before both. The store must not be null, as
// its identity is read here.
Njb3Player::Njb3Player(std::shared_ptr<Store> store)
    : NjbPlayer(std::move(store))
    , m_usb2(isUsb2Model(m_store->identity.productId))
    , m_headerSize(m_usb2 ? 31 : 32)
    , m_chunkLimit(m_usb2 ? 5120 : 0x10000) {}

// Every product id but these two counts as USB 2.0. The answer selects the header size, the
// signature, the listing limit and whether default file flags are sent.
bool Njb3Player::isUsb2Model(std::uint16_t productId) {
    return productId != 0x4101 && productId != 0x4108;
}

// The limit is a soft one: list puts at least one item into a chunk even if that item alone is
// larger. The upper bound of 0xF0000 stays below the 1 MiB read.
void Njb3Player::setListingChunkLimit(std::size_t bytes) {
    std::lock_guard lock(m_mutex);
    // libnjb reads listings 5120 bytes at a time on USB 2.0 models, 1 MiB at a time on the others.
    m_chunkLimit = std::clamp<std::size_t>(bytes, 64, m_usb2 ? 5120 : 0xF0000);
}

// A full page of 500 entries takes 2 + 500 * 10 + 4 = 5006 bytes and fits one 5120-byte read. The
// lower bound matters too: with 0 entries each page would be empty and the end marker would not be
// reached.
void Njb3Player::setPlaylistPageSize(std::size_t entries) {
    std::lock_guard lock(m_mutex);
    // A 5120-byte read that ends right after the 512th entry makes libnjb write before its buffer.
    m_pageSize = std::clamp<std::size_t>(entries, 1, 500);
}

// If a partial message or a pending chunk survived, the first bytes of the next session would be
// taken for the rest of it. m_listed may stay, because a new listing starts with an all-0xFF
// cursor and rebuilds it.
void Njb3Player::dropSession() {
    m_out.clear();
    m_payloadLength.reset();
    m_pendingChunk.reset();
    m_uploads.clear();
}

UsbResult Njb3Player::handleControl(const ControlSetup& setup, std::span<std::uint8_t>) {
    // Capture and release are the only vendor requests of this protocol.
    if (setup.requestType == 0x20 && (setup.request == 0xFD || setup.request == 0xFE)) {
        // These requests have no opcode, so they are traced as 0xFFFD and 0xFFFE. They change no
        // state of the session.
        trace(0xFF00u | setup.request, {}, 0, setup.request == 0xFD ? "capture" : "release");
        return UsbResult::done(0);
    }
    return UsbResult::failed(UsbStatus::Stall);
}

// Message borders need not match the borders of USB transfers. An empty m_payloadLength means a
// header comes next, otherwise that many payload bytes are awaited. On a USB 2.0 model a transfer
// of 43 bytes may hold a 31-byte header and its 12-byte payload, and the loop handles both; an
// incomplete rest waits in m_out for the next call.
UsbResult Njb3Player::handleBulkOut(std::span<const std::uint8_t> data) {
    m_out.insert(m_out.end(), data.begin(), data.end());
    for (;;) {
        if (!m_payloadLength) {
            if (m_out.size() < m_headerSize) {
                break;
            }
            static const std::uint8_t usb2Signature[4] = {'U', 'S', 'B', 'C'};
            static const std::uint8_t usb1Signature[4] = {'C', 'B', 'S', 'U'};
            // Without a valid header there is no way to tell where the next message begins, so all
            // buffered bytes are dropped and parsing starts afresh with the next transfer.
            if (std::memcmp(m_out.data(), m_usb2 ? usb2Signature : usb1Signature, 4) != 0) {
                traceFault(0, "command header not of this model");
                m_out.clear();
                break;
            }
            // The payload length sits at offset 8; besides the signature it is the one header
            // field used. A length of 0 is complete at once, and dispatch ignores such an empty
            // payload.
            m_payloadLength = be32(m_out.data() + 8);
            m_out.erase(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(m_headerSize));
            continue;
        }
        if (m_out.size() < *m_payloadLength) {
            break;
        }
        // The payload is copied before the erase, as the frames parsed from it later are pointers
        // into this buffer and must stay valid while the command runs.
        Bytes payload(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(*m_payloadLength));
        m_out.erase(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(*m_payloadLength));
        m_payloadLength.reset();
        // After a send-chunk command the next payload is raw file data, whatever its first bytes
        // look like.
        if (m_pendingChunk) {
            receiveChunk(payload);
        } else {
            dispatch(payload);
        }
        // Once an unplug is due, commands still in the buffer must not be carried out.
        if (unplugRequested()) {
            break;
        }
    }
    // The whole transfer counts as accepted, even when its bytes are still buffered or were
    // dropped. Errors reach the host through the replies.
    return UsbResult::done(data.size());
}

// Splits a run of frames without copying the values, so the data must outlive the result. For the
// bytes 00 04 01 07 07 D0 the length is 4, the id 0x0107 and the value the two bytes 07 D0, and
// the next frame would start at 6.
std::vector<Njb3Player::Frame> Njb3Player::parseFrames(const std::uint8_t* data, std::size_t length) {
    std::vector<Frame> frames;
    std::size_t pos = 0;
    while (pos + 4 <= length) {
        const std::uint32_t len = be16(data + pos);
        // A length below 2 cannot even cover the id; the zero word that ends a list stops the loop
        // here as well. A frame that runs past the end also stops it, and the frames before it are
        // kept.
        if (len < 2 || pos + 2 + len > length) {
            break;
        }
        frames.push_back(Frame{be16(data + pos + 2), data + pos + 4, len - 2});
        pos += 2 + len;
    }
    return frames;
}

void Njb3Player::dispatch(const Bytes& payload) {
    if (payload.size() < 2) {
        return;
    }
    // Fields beyond the end of a short command read as 0, here and in execute, so a truncated
    // payload is not read out of bounds.
    const auto at32 = [&](std::size_t off) {
        return off + 4 <= payload.size() ? be32(payload.data() + off) : 0u;
    };
    const auto at16 = [&](std::size_t off) {
        return off + 2 <= payload.size() ? be16(payload.data() + off) : 0u;
    };
    const std::uint32_t op = be16(payload.data());
    // What the command is about: a register, a database or an object id, depending on the opcode.
    // It is used to match faults and for the trace, and its offset differs between commands.
    std::uint32_t detail = 0;
    switch (op) {
    case Njb3Op::ReadRegister:
        detail = at16(8);
        break;
    case Njb3Op::WriteRegister:
        detail = at16(6);
        break;
    case Njb3Op::CreateItem:
        detail = at16(6);
        break;
    case Njb3Op::List:
    case Njb3Op::CreateFolderOrPlaylist:
    case Njb3Op::UpdateTag:
    case Njb3Op::GetChunk:
    case Njb3Op::SendChunk:
    case Njb3Op::DeleteItem:
    case Njb3Op::Complete:
    case Njb3Op::AddTracks:
    case Njb3Op::PlaylistTracks:
        detail = at32(4);
        break;
    default:
        break;
    }
    // The fault is taken before the command runs, so an injected status or an unplug leaves the
    // store untouched. Other kinds go to queueReply after execute, when the command has already
    // had its effect.
    const std::optional<NjbFault> fault = takeFault(op, detail);
    if (unplugRequested()) {
        return;
    }
    if (op == Njb3Op::SendChunk) {
        // The data follows as the next framed message; the reply comes after it.
        m_pendingChunk = PendingChunk{detail, at32(12), fault};
        // With no data to wait for, the chunk is finished right away. Otherwise the next command
        // would be swallowed as file data.
        if (m_pendingChunk->length == 0) {
            receiveChunk({});
        }
        return;
    }
    if (fault && fault->kind == NjbFault::Kind::Status) {
        trace(op, {detail}, fault->status, opName(op));
        queueReply(statusOnly(op, fault->status));
        return;
    }
    std::uint32_t status = statusOk;
    Bytes reply = execute(op, payload, status);
    trace(op, {detail}, status, opName(op));
    queueReply(std::move(reply), fault);
    // The file data goes out as a second transfer behind the reply, and the fault applies to the
    // reply alone. Moving from an optional leaves it engaged, so without the reset the next
    // command would queue a stray transfer.
    if (m_followUp) {
        queueReply(std::move(*m_followUp));
        m_followUp.reset();
    }
}

// Pads a bare status to the size the command's normal reply has where that size is fixed. A
// send-chunk reply, for instance, is a status and a 32-bit count, 6 bytes in both cases.
Njb3Player::Bytes Njb3Player::statusOnly(std::uint32_t op, std::uint32_t status) const {
    Bytes out;
    putBe16(out, status);
    switch (op) {
    case Njb3Op::GetChunk:
    case Njb3Op::SendChunk:
    case Njb3Op::CreateItem:
    case Njb3Op::CreateFolderOrPlaylist:
    case Njb3Op::AddTracks:
        putBe32(out, 0);
        break;
    case Njb3Op::Keys:
    case Njb3Op::Elapsed:
        putBe16(out, 0);
        break;
    default:
        break;
    }
    return out;
}

// Builds the complete reply, status word included. status comes in as ok and is changed on
// failure; dispatch uses it for the trace, so it has to agree with the word in the reply.
Njb3Player::Bytes Njb3Player::execute(std::uint32_t op, const Bytes& payload, std::uint32_t& status) {
    const auto at32 = [&](std::size_t off) {
        return off + 4 <= payload.size() ? be32(payload.data() + off) : 0u;
    };
    const auto at16 = [&](std::size_t off) {
        return off + 2 <= payload.size() ? be16(payload.data() + off) : 0u;
    };
    const auto framesFrom = [&](std::size_t off) {
        return off < payload.size() ? parseFrames(payload.data() + off, payload.size() - off)
                                    : std::vector<Frame>{};
    };
    Bytes reply;
    switch (op) {
    case Njb3Op::ReadRegister:
        return readRegister(at16(8), status);
    case Njb3Op::WriteRegister: {
        // The length at 4 counts the register id at 6 as well as the value at 8. Setting the time
        // sends 10, which leaves 8 bytes of value and needs a payload of 16.
        const std::uint32_t length = at16(4);
        const std::size_t valueLength = length >= 2 ? length - 2 : 0;
        // Refuses a value longer than what was sent, and also a payload of fewer than 8 bytes, so
        // the pointer passed on stays inside the buffer.
        if (8 + valueLength > payload.size()) {
            status = statusTransferError;
        } else {
            status = writeRegister(at16(6), payload.data() + 8, valueLength);
        }
        putBe16(reply, status);
        return reply;
    }
    case Njb3Op::List: {
        std::vector<std::uint32_t> wish;
        // The wish list is a byte count at 22 followed by 16-bit frame ids from 24 on. A count of
        // 4 gives two ids; an odd last byte or ids beyond the payload are ignored.
        const std::uint32_t wishBytes = at16(22);
        for (std::size_t i = 0; i + 1 < wishBytes && 24 + i + 2 <= payload.size(); i += 2) {
            wish.push_back(be16(payload.data() + 24 + i));
        }
        // Eight 0xFF bytes ask for the start of the listing, so a command too short to hold a
        // cursor begins at the first item.
        std::uint8_t cursor[8];
        std::memset(cursor, 0xFF, sizeof cursor);
        if (payload.size() >= 16) {
            std::memcpy(cursor, payload.data() + 8, 8);
        }
        return list(at32(4), cursor, wish, status);
    }
    case Njb3Op::PlaylistTracks:
        return playlistTracks(at32(4), payload.size() > 8 ? payload[8] : 0, status);
    case Njb3Op::GetChunk:
        return getChunk(at32(4), at32(8), at32(12), status);
    case Njb3Op::CreateItem: {
        // The reply carries the id in any case. It stays 0 when the creation is refused.
        std::uint32_t id = 0;
        status = create(at16(6), framesFrom(8), id);
        putBe16(reply, status);
        putBe32(reply, id);
        return reply;
    }
    case Njb3Op::CreateFolderOrPlaylist: {
        std::uint32_t id = 0;
        status = createFolderOrPlaylist(at32(4), framesFrom(8), id);
        putBe16(reply, status);
        putBe32(reply, id);
        return reply;
    }
    case Njb3Op::Complete:
        status = complete(at32(4));
        putBe16(reply, status);
        return reply;
    case Njb3Op::DeleteItem:
        status = remove(at32(4));
        putBe16(reply, status);
        return reply;
    case Njb3Op::UpdateTag:
        status = update(at32(4), framesFrom(8));
        putBe16(reply, status);
        return reply;
    case Njb3Op::AddTracks: {
        const std::uint32_t playlist = at32(4);
        status = addTracks(playlist, framesFrom(8));
        putBe16(reply, status);
        putBe32(reply, playlist);
        return reply;
    }
    case Njb3Op::Keys:
        // The four zero bytes read as a status of ok and a 16-bit count of 0, the same shape
        // statusOnly gives this command.
        putBe32(reply, 0); // no keys
        return reply;
    case Njb3Op::Elapsed:
        putBe32(reply, 0);
        return reply;
    default:
        status = statusNotImplemented;
        putBe16(reply, status);
        return reply;
    }
}

// Most registers just fill value, and the code after the switch wraps it as status, length,
// register id, value and a closing zero word. Unknown registers get a bare status instead.
Njb3Player::Bytes Njb3Player::readRegister(std::uint32_t reg, std::uint32_t& status) {
    auto guard = m_store->lock();
    Bytes value;
    switch (reg) {
    case Njb3Register::Versions: {
        for (int v : versionNumbers(m_store->identity.firmwareVersion)) {
            putBe16(value, static_cast<std::uint32_t>(v));
        }
        for (int v : versionNumbers(m_store->identity.hardwareRevision)) {
            putBe16(value, static_cast<std::uint32_t>(v));
        }
        njbtext::appendUcs2Be(value, m_store->identity.model, 110); // the reply is read into 256 bytes
        break;
    }
    case Njb3Register::Codecs: {
        // Read up to the first 0xFF byte: MP3 / WAV / WMA.
        const Bytes reply = {0x00, 0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0xFF, 0xFF};
        // This reply is complete as it stands and skips the wrapping below.
        return reply;
    }
    case Njb3Register::DiskUsage: {
        // libnjb takes exactly 20 bytes: total and free in KiB at 10 and 14.
        const std::uint64_t total = totalBytes() / 1024;
        const std::uint64_t free = freeBytes() / 1024;
        // Status, length and register id take 6 bytes and this word 4, which puts the total at 10
        // and the free space at 14. With the closing word the reply has 6 + 12 + 2 = 20 bytes.
        // Sizes beyond 32 bits are capped rather than wrapped to a small number.
        putBe32(value, 0);
        putBe32(value, static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu)));
        putBe32(value, static_cast<std::uint32_t>(std::min<std::uint64_t>(free, 0xFFFFFFFFu)));
        break;
    }
    case Njb3Register::DeviceId:
        value = sdmiBytes(m_store->identity.sdmiId);
        break;
    case Njb3Register::Owner:
        njbtext::appendUcs2Be(value, m_store->owner, 500); // read into 1024 bytes
        break;
    case Njb3Register::Battery: {
        const Power& p = m_store->power;
        // Charging wins over auxiliary power: 0 is charging, 1 is external power without charging
        // and 2 is running on the battery.
        const std::uint8_t state = p.charging ? 0 : (p.auxPower ? 1 : 2);
        value.push_back(0);
        value.push_back(state);
        putBe16(value, static_cast<std::uint32_t>(std::clamp(p.batteryLevel, 0, 0xFFFF)));
        break;
    }
    case Njb3Register::PlayState:
        putBe16(value, 0x0001); // stopped
        break;
    case Njb3Register::Time: {
        const std::time_t now = static_cast<std::time_t>(m_store->clockNow());
        std::tm tm{};
        gmtime_r(&now, &tm);
        const int year = tm.tm_year + 1900;
        // Eight BCD bytes with the weekday first and the year as century and rest, so 2004 is sent
        // as 0x20 0x04. The time is broken down as UTC, matching the timegm in writeRegister; a
        // local conversion on one side would shift the clock.
        value = {bcd(tm.tm_wday), bcd(tm.tm_mday), bcd(tm.tm_mon + 1), bcd(year / 100),
                 bcd(year % 100), bcd(tm.tm_hour), bcd(tm.tm_min),     bcd(tm.tm_sec)};
        break;
    }
    default: {
        status = statusNotImplemented;
        Bytes reply;
        putBe16(reply, status);
        return reply;
    }
    }
    // The length covers the register id and the value, as in any other frame.
    Bytes reply;
    putBe16(reply, statusOk);
    putBe16(reply, static_cast<std::uint32_t>(2 + value.size()));
    putBe16(reply, reg);
    reply.insert(reply.end(), value.begin(), value.end());
    putBe16(reply, 0);
    return reply;
}

std::uint32_t Njb3Player::writeRegister(std::uint32_t reg, const std::uint8_t* value, std::size_t length) {
    auto guard = m_store->lock();
    switch (reg) {
    case Njb3Register::Owner:
        m_store->owner = njbtext::readUcs2Be(value, length);
        m_store->commit();
        return statusOk;
    case Njb3Register::Time: {
        // All eight bytes are needed, though the first, the weekday, is not used: it follows from
        // the date.
        if (length < 8) {
            return statusTransferError;
        }
        std::tm tm{};
        tm.tm_mday = fromBcd(value[1]);
        tm.tm_mon = fromBcd(value[2]) - 1;
        // 0x20 and 0x04 give 20 * 100 + 4 - 1900 = 104, as std::tm counts years from 1900.
        tm.tm_year = fromBcd(value[3]) * 100 + fromBcd(value[4]) - 1900;
        tm.tm_hour = fromBcd(value[5]);
        tm.tm_min = fromBcd(value[6]);
        tm.tm_sec = fromBcd(value[7]);
        // This check also catches values that were not proper BCD and came out too large. The
        // month is tested below 0 because 1 was subtracted; a second of 60 is let through as a
        // leap second.
        if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
            tm.tm_min > 59 || tm.tm_sec > 60) {
            return statusTransferError;
        }
        // The clock is stored as a distance from the host's clock, not as a fixed time, so it
        // keeps running after it was set.
        m_store->clockOffset =
            static_cast<std::int64_t>(timegm(&tm)) - static_cast<std::int64_t>(std::time(nullptr));
        m_store->commit();
        return statusOk;
    }
    case Njb3Register::PlayState:
        return statusOk; // nothing plays
    default:
        return statusNotImplemented;
    }
}

std::string Njb3Player::folderPath(std::uint32_t folderId) const {
    std::vector<std::string> names;
    std::uint32_t id = folderId;
    // The depth limit ends the walk if folders should name each other as parents.
    for (int depth = 0; id != 0 && depth < 256; ++depth) {
        const StoreObject* folder = m_store->find(id);
        if (!folder || folder->kind != StoreObject::Kind::Folder) {
            break;
        }
        names.push_back(folder->name);
        id = folder->parentId;
    }
    std::string path = "\\";
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += *it + "\\";
    }
    return path;
}

// Finds or creates each folder along the path and returns the id of the last, or 0 for the root
// when the path holds no names. Leading, trailing and doubled backslashes make no empty folders.
// listed concerns the last folder alone. The caller holds the store's lock and commits afterwards.
std::uint32_t Njb3Player::folderForPath(const std::string& path, bool listed) {
    std::vector<std::string> names;
    std::string current;
    for (char c : path) {
        if (c == '\\') {
            if (!current.empty()) {
                names.push_back(current);
            }
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) {
        names.push_back(current);
    }
    std::uint32_t parent = 0;
    // A store without storages still needs an id to file the folders under; create and
    // createFolderOrPlaylist fall back to the same one.
    const std::uint32_t storageId = m_store->storages.empty() ? 0x00010001 : m_store->storages.front().id;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        std::uint32_t found = 0;
        // Names are compared exactly, so two spellings that differ in case are two folders.
        for (const StoreObject* child : m_store->children(parent, storageId)) {
            if (child->kind == StoreObject::Kind::Folder && child->name == names[i]) {
                found = child->id;
                break;
            }
        }
        if (found == 0) {
            StoreObject folder;
            folder.kind = StoreObject::Kind::Folder;
            folder.storageId = storageId;
            folder.parentId = parent;
            folder.name = names[i];
            folder.format = 0x3001;
            folder.modified = static_cast<std::int64_t>(std::time(nullptr));
            // A folder made just to hold something deeper stays out of listings until the host
            // creates it by name.
            if (!(last && listed)) {
                folder.extra[unlistedKey] = "1";
            }
            folder.id = reserveId();
            found = m_store->add(std::move(folder)).id;
        } else if (last && listed) {
            // The host has now asked for a folder that existed already, perhaps made on the way
            // for a file, so it becomes visible.
            m_store->find(found)->extra.erase(unlistedKey);
        }
        parent = found;
    }
    return parent;
}

// Writes one list entry: the id frame first, then the wished frames in the order of the wish, then
// a zero word that ends the entry. Unknown frame ids are skipped, and so are track texts that are
// empty.
void Njb3Player::appendItem(Bytes& out, const StoreObject& o, const std::vector<std::uint32_t>& wish) const {
    putFrameU32(out, 0x000C, o.id);
    for (std::uint32_t id : wish) {
        switch (o.kind) {
        case StoreObject::Kind::Track:
            switch (id) {
            case 0x0104:
                if (!o.title.empty()) {
                    putFrameString(out, id, o.title);
                }
                break;
            case 0x0102:
                if (!o.artist.empty()) {
                    putFrameString(out, id, o.artist);
                }
                break;
            case 0x0103:
                if (!o.genre.empty()) {
                    putFrameString(out, id, o.genre);
                }
                break;
            case 0x0101:
                if (!o.album.empty()) {
                    putFrameString(out, id, o.album);
                }
                break;
            case 0x000E:
                putFrameU32(out, id, static_cast<std::uint32_t>(o.content.size()));
                break;
            case 0x000B:
                if (codecToWire(o.codec) != 0xFFFF) {
                    putFrameU16(out, id, codecToWire(o.codec));
                }
                break;
            // The frame is sent for protected tracks alone; its absence means unprotected.
            case 0x0006:
                if (o.protectedFile) {
                    putFrameU16(out, id, 0x0100);
                }
                break;
            case 0x0107:
                putFrameU16(out, id, o.year & 0xFFFF);
                break;
            case 0x0106:
                putFrameU16(out, id, o.trackNumber & 0xFFFF);
                break;
            case 0x0105:
                // The wire has whole seconds in 16 bits, so 245900 ms becomes 245 and very long
                // tracks stop at 65535 instead of wrapping.
                putFrameU16(out, id, std::min<std::uint32_t>(o.durationMs / 1000, 0xFFFF));
                break;
            case 0x0007:
                if (!o.name.empty()) {
                    putFrameString(out, id, o.name);
                }
                break;
            case 0x000D: {
                // A track's folder is the text the host once sent, not a place in the folder tree,
                // so folderPath is not involved.
                const auto folder = o.extra.find(folderKey);
                if (folder != o.extra.end()) {
                    putFrameString(out, id, folder->second);
                }
                break;
            }
            default:
                break;
            }
            break;
        case StoreObject::Kind::File:
        case StoreObject::Kind::Folder: {
            const bool folder = o.kind == StoreObject::Kind::Folder;
            switch (id) {
            case 0x0007:
                // A folder calls itself "." because its own name is already the end of the path
                // frame. A file's path frame names its parent instead.
                putFrameString(out, id, folder ? std::string(".") : o.name);
                break;
            case 0x000E:
                putFrameU32(out, id, folder ? 0 : static_cast<std::uint32_t>(o.content.size()));
                break;
            case 0x000D:
                putFrameString(out, id, folderPath(folder ? o.id : o.parentId));
                break;
            case 0x0016:
                putFrameU32(out, id, static_cast<std::uint32_t>(o.modified));
                break;
            case 0x0018: {
                // Flags the host sent win over the defaults, also on models that otherwise send
                // none. create stored them as decimal text, which std::stoul reads back.
                const auto flags = o.extra.find(flagsKey);
                if (flags != o.extra.end()) {
                    putFrameU32(out, id, static_cast<std::uint32_t>(std::stoul(flags->second)));
                } else if (!m_usb2) {
                    break; // the NJB3 and the Zen send no flags for their files
                } else {
                    putFrameU32(out, id, folder ? folderFlag : fileFlag);
                }
                break;
            }
            default:
                break;
            }
            break;
        }
        case StoreObject::Kind::Playlist:
            if (id == 0x010F) {
                putFrameString(out, id, o.name);
            }
            break;
        default:
            break;
        }
    }
    putBe16(out, 0);
}

// Returns as many entries as fit in one chunk plus a token, which the host sends back as the
// cursor to get the next chunk.
Njb3Player::Bytes Njb3Player::list(std::uint32_t database, const std::uint8_t* cursor,
                                   const std::vector<std::uint32_t>& wish, std::uint32_t& status) {
    auto guard = m_store->lock();
    if (database != databaseTracks && database != databasePlaylists && database != databaseFiles) {
        status = statusNotImplemented;
        return statusOnly(Njb3Op::List, status);
    }
    bool first = true;
    for (int i = 0; i < 8; ++i) {
        first = first && cursor[i] == 0xFF;
    }
    // The items are taken once per listing; the following chunks walk the same list.
    if (first || database != m_listedDatabase) {
        // m_listed holds the ids of one database at a time, so a change of database rebuilds it
        // even in the middle of a listing.
        m_listedDatabase = database;
        m_listed.clear();
        for (const auto& [id, object] : m_store->objects()) {
            const bool listed =
                database == databaseTracks ? object.kind == StoreObject::Kind::Track
                : database == databasePlaylists
                    ? object.kind == StoreObject::Kind::Playlist
                    : object.kind == StoreObject::Kind::File ||
                          (object.kind == StoreObject::Kind::Folder && !object.extra.contains(unlistedKey));
            if (listed) {
                m_listed.push_back(id);
            }
        }
    }
    // Room for the status, the list end, the token and the marker.
    const std::size_t overhead = 2 + 2 + 8 + 2;
    // The token's first four bytes are a position in m_listed, not an object id. Deleting an
    // object between chunks therefore does not shift the entries that follow.
    std::size_t index = first ? 0 : be32(cursor);
    Bytes body;
    bool any = false;
    while (index < m_listed.size()) {
        const StoreObject* object = m_store->find(m_listed[index]);
        if (!object) {
            ++index; // deleted since the listing began
            continue;
        }
        Bytes item;
        appendItem(item, *object, wish);
        // With a limit of 5120 and 4000 bytes gathered, an item of 1200 makes 4000 + 1200 + 14 =
        // 5214 and waits for the next chunk. The first item goes in regardless of size, as
        // otherwise the listing could not get past it.
        if (any && body.size() + item.size() + overhead > m_chunkLimit) {
            break;
        }
        body.insert(body.end(), item.begin(), item.end());
        any = true;
        ++index;
    }
    Bytes reply;
    // Reached for an empty database, a cursor at or past the end, or when everything left was
    // deleted meanwhile.
    if (!any) {
        status = statusEmptyChunk;
        putBe16(reply, status);
        return reply;
    }
    putBe16(reply, statusOk);
    reply.insert(reply.end(), body.begin(), body.end());
    putBe16(reply, 0);
    // More to come is told by the next position and a marker of 0; the last chunk has an all-0xFF
    // token and a marker of 1. That token is the same as a start cursor, so sending it again
    // begins a new listing.
    if (index < m_listed.size()) {
        putBe32(reply, static_cast<std::uint32_t>(index));
        putBe32(reply, 0);
        putBe16(reply, 0x0000);
    } else {
        putBe32(reply, 0xFFFFFFFF);
        putBe32(reply, 0xFFFFFFFF);
        putBe16(reply, 0x0001);
    }
    return reply;
}

Njb3Player::Bytes Njb3Player::playlistTracks(std::uint32_t id, std::uint32_t page, std::uint32_t& status) {
    auto guard = m_store->lock();
    Bytes reply;
    const StoreObject* playlist = m_store->find(id);
    if (!playlist || playlist->kind != StoreObject::Kind::Playlist) {
        status = statusNotExist;
        putBe16(reply, status);
        return reply;
    }
    // Pages count from 0. With 620 tracks and 500 per page, page 1 starts at 500 and holds the
    // last 120.
    const std::size_t begin = page * m_pageSize;
    // An empty playlist ends here as well, already at page 0.
    if (begin >= playlist->references.size()) {
        status = statusEmpty;
        putBe16(reply, status);
        return reply;
    }
    const std::size_t end = std::min(playlist->references.size(), begin + m_pageSize);
    putBe16(reply, statusOk);
    for (std::size_t i = begin; i < end; ++i) {
        putFrameU32(reply, 0x000C, playlist->references[i]);
        // Each track is a list entry of its own, ended by a zero word; one more zero word after
        // the loop ends the list.
        putBe16(reply, 0);
    }
    putBe16(reply, 0);
    // The marker is set on the page that reaches the end, so exactly 500 tracks need no second,
    // empty page.
    putBe16(reply, end == playlist->references.size() ? 0x0001 : 0x0000);
    return reply;
}

Njb3Player::Bytes Njb3Player::getChunk(std::uint32_t id, std::uint32_t offset, std::uint32_t maxLength,
                                       std::uint32_t& status) {
    auto guard = m_store->lock();
    Bytes reply;
    const StoreObject* object = m_store->find(id);
    if (!object || (object->kind != StoreObject::Kind::Track && object->kind != StoreObject::Kind::File)) {
        status = statusNotExist;
        return statusOnly(Njb3Op::GetChunk, status);
    }
    // Protected content is refused before the offset is looked at, so the host gets this status at
    // any position.
    if (object->protectedFile) {
        status = statusProtected;
        return statusOnly(Njb3Op::GetChunk, status);
    }
    const std::uint64_t size = object->content.size();
    // This tells the host that it has read everything. An empty object gives it at offset 0
    // already.
    if (offset >= size) {
        status = statusEmptyChunk;
        return statusOnly(Njb3Op::GetChunk, status);
    }
    // The smallest of what is left, what was asked for and 1 MiB. At offset 2097152 of a
    // 3000000-byte file a request for 1 MiB gets the remaining 902848 bytes. A request for 0 is
    // raised to 1, so the reply carries some data.
    const std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>({size - offset, std::max<std::uint32_t>(maxLength, 1), 0x100000}));
    Bytes data(length);
    object->content.read(offset, data);
    putBe16(reply, statusOk);
    putBe32(reply, static_cast<std::uint32_t>(length));
    // The data follows as a transfer of its own, read in blocks.
    m_followUp = std::move(data);
    return reply;
}

// Finishes a send-chunk command once its data is there. The bytes are added at the end of the
// upload, so chunks have to arrive in file order.
void Njb3Player::receiveChunk(const Bytes& data) {
    // The pending chunk is copied and cleared first, so that whatever happens below the next
    // message is read as a command again.
    const PendingChunk chunk = *m_pendingChunk;
    m_pendingChunk.reset();
    Bytes reply;
    // The data has been taken off the pipe but is dropped, and the upload stays as it was.
    if (chunk.fault && chunk.fault->kind == NjbFault::Kind::Status) {
        trace(Njb3Op::SendChunk, {chunk.id, static_cast<std::uint32_t>(data.size())}, chunk.fault->status,
              opName(Njb3Op::SendChunk));
        queueReply(statusOnly(Njb3Op::SendChunk, chunk.fault->status));
        return;
    }
    std::uint32_t status = statusOk;
    std::uint32_t written = 0;
    // Uploads are not in the store yet, so the bytes gathered so far count against the free space
    // together with the new ones. A refused chunk adds nothing and reports 0 bytes written.
    const auto upload = m_uploads.find(chunk.id);
    if (upload == m_uploads.end()) {
        status = statusNotExist;
    } else if (upload->second.data.size() + data.size() > freeBytes()) {
        status = statusTransferError;
    } else {
        upload->second.data.insert(upload->second.data.end(), data.begin(), data.end());
        written = static_cast<std::uint32_t>(data.size());
    }
    trace(Njb3Op::SendChunk, {chunk.id, static_cast<std::uint32_t>(data.size())}, status,
          opName(Njb3Op::SendChunk));
    putBe16(reply, status);
    putBe32(reply, written);
    queueReply(std::move(reply), chunk.fault);
}

namespace {

// Applies the frames of a create or an update to a track. The file size is the size of the data the player
// holds, so a size frame only announces how much is coming.
template <class Frames>
void applyTrackFrames(StoreObject& t, std::uint64_t* declaredSize, const Frames& frames) {
    bool sizeSeen = false;
    for (const auto& f : frames) {
        const auto text = [&] { return njbtext::readUcs2Be(f.value, f.length); };
        switch (f.id) {
        case 0x0104:
            t.title = text();
            break;
        case 0x0101:
            t.album = text();
            break;
        case 0x0102:
            t.artist = text();
            break;
        case 0x0103:
            t.genre = text();
            break;
        case 0x000E:
            // libnjb sends the protected flag as a second, shorter size frame.
            if (f.length == 2 || sizeSeen) {
                // A 4-byte frame followed by a 2-byte frame with the value 1 thus means a size and
                // then "protected". A first frame of two bytes is taken as the flag, too.
                t.protectedFile = frameNumber(f.value, f.length) != 0;
            } else {
                sizeSeen = true;
                // An update passes no pointer, as the size of a stored track follows from its
                // data.
                if (declaredSize) {
                    *declaredSize = frameNumber(f.value, f.length);
                }
            }
            break;
        case 0x000B: {
            const std::string codec = codecFromWire(frameNumber(f.value, f.length));
            // An unknown codec value leaves the codec as it was rather than clearing it.
            if (!codec.empty()) {
                t.codec = codec;
            }
            break;
        }
        case 0x0107:
            t.year = frameNumber(f.value, f.length);
            break;
        case 0x0106:
            t.trackNumber = frameNumber(f.value, f.length);
            break;
        case 0x0105:
            t.durationMs = frameNumber(f.value, f.length) * 1000;
            break;
        case 0x0007:
            t.name = text();
            break;
        case 0x000D:
            t.extra[folderKey] = text();
            break;
        default:
            break;
        }
    }
}

} // namespace

// Prepares a track or file and hands out its id, but keeps the object in m_uploads. It appears in
// listings once complete has put it into the store. Playlists are refused here, since
// createFolderOrPlaylist makes them.
std::uint32_t Njb3Player::create(std::uint32_t database, const std::vector<Frame>& frames,
                                 std::uint32_t& id) {
    auto guard = m_store->lock();
    StoreObject object;
    object.storageId = m_store->storages.empty() ? 0x00010001 : m_store->storages.front().id;
    object.modified = static_cast<std::int64_t>(std::time(nullptr));
    std::uint64_t declared = 0;
    if (database == databaseTracks) {
        object.kind = StoreObject::Kind::Track;
        applyTrackFrames(object, &declared, frames);
        // The format follows from the codec, and everything other than WMA and WAV, including AA
        // and no codec, gets 0x3009.
        if (object.codec == "WMA") {
            object.format = 0xB901;
        } else if (object.codec == "WAV") {
            object.format = 0x3008;
        } else {
            object.format = 0x3009;
        }
    } else if (database == databaseFiles) {
        object.kind = StoreObject::Kind::File;
        std::string folder = "\\";
        for (const Frame& f : frames) {
            switch (f.id) {
            case 0x0007:
                object.name = njbtext::readUcs2Be(f.value, f.length);
                break;
            case 0x000D:
                folder = njbtext::readUcs2Be(f.value, f.length);
                break;
            case 0x000E:
                declared = frameNumber(f.value, f.length);
                break;
            case 0x0016:
                object.modified = frameNumber(f.value, f.length);
                break;
            case 0x0018:
                // extra holds text, so the number is kept in decimal for appendItem to convert
                // back.
                object.extra[flagsKey] = std::to_string(frameNumber(f.value, f.length));
                break;
            default:
                break;
            }
        }
        // Missing folders are made at once, unlisted, and committed. They stay even if the size is
        // refused below or the upload is not completed.
        object.parentId = folderForPath(folder, false);
        m_store->commit();
    } else {
        return statusNotImplemented;
    }
    // The announced size serves this check alone; the stored size comes from the data received.
    if (declared > freeBytes()) {
        return statusBadFilesize;
    }
    object.id = reserveId();
    // The id must be taken before the object is moved into the upload.
    id = object.id;
    m_uploads[id] = Upload{std::move(object), {}};
    return statusOk;
}

std::uint32_t Njb3Player::createFolderOrPlaylist(std::uint32_t database, const std::vector<Frame>& frames,
                                                 std::uint32_t& id) {
    auto guard = m_store->lock();
    if (database == databaseFiles) {
        std::string path;
        for (const Frame& f : frames) {
            if (f.id == 0x000D) {
                path = njbtext::readUcs2Be(f.value, f.length);
            }
        }
        // A path that is empty or all backslashes means the root, which cannot be created.
        if (path.find_first_not_of('\\') == std::string::npos) {
            return statusBadFilesize;
        }
        // A folder that exists already is not doubled: its id is returned with an ok status, and
        // it becomes listed.
        id = folderForPath(path, true);
        m_store->commit();
        return statusOk;
    }
    if (database == databasePlaylists) {
        StoreObject playlist;
        playlist.kind = StoreObject::Kind::Playlist;
        playlist.format = 0xBA05;
        playlist.storageId = m_store->storages.empty() ? 0x00010001 : m_store->storages.front().id;
        playlist.modified = static_cast<std::int64_t>(std::time(nullptr));
        for (const Frame& f : frames) {
            // If several name frames are sent the last one wins. The playlist starts without
            // tracks, which addTracks appends later.
            if (f.id == 0x010F) {
                playlist.name = njbtext::readUcs2Be(f.value, f.length);
            }
        }
        playlist.id = reserveId();
        id = m_store->add(std::move(playlist)).id;
        m_store->commit();
        return statusOk;
    }
    return statusNotImplemented;
}

// Turns an upload into a stored object under the id create gave out, so the host can go on using
// it. The content is the data received up to now. A second call for the same id finds no upload
// and fails.
std::uint32_t Njb3Player::complete(std::uint32_t id) {
    const auto upload = m_uploads.find(id);
    if (upload == m_uploads.end()) {
        return statusNotExist;
    }
    auto guard = m_store->lock();
    // Object and data are moved out first, because erase destroys the upload they sit in.
    StoreObject object = std::move(upload->second.object);
    object.content = Content::bytes(std::move(upload->second.data));
    m_uploads.erase(upload);
    m_store->add(std::move(object));
    m_store->commit();
    return statusOk;
}

std::uint32_t Njb3Player::remove(std::uint32_t id) {
    // Deleting an id whose upload is unfinished cancels it. The object is not in the store yet, so
    // nothing has to be committed.
    if (m_uploads.erase(id) > 0) {
        return statusOk;
    }
    auto guard = m_store->lock();
    StoreObject* object = m_store->find(id);
    // Albums are in none of the databases listed here, so to the host they do not exist.
    if (!object || object->kind == StoreObject::Kind::Album) {
        return statusNotExist;
    }
    if (object->kind == StoreObject::Kind::Folder) {
        const std::uint32_t storageId = object->storageId;
        // Removing a folder that still has children would leave them without a path. Creating the
        // same folder again makes it visible once more through folderForPath.
        if (!m_store->children(id, storageId).empty()) {
            // The player lists folders as entries of their own; the files inside keep their folder.
            object->extra[unlistedKey] = "1";
            m_store->commit();
            return statusOk;
        }
    }
    m_store->remove(id);
    m_store->commit();
    return statusOk;
}

std::uint32_t Njb3Player::update(std::uint32_t id, const std::vector<Frame>& frames) {
    auto guard = m_store->lock();
    StoreObject* object = m_store->find(id);
    if (!object) {
        return statusNotExist;
    }
    if (object->kind == StoreObject::Kind::Playlist) {
        // Without a name frame the playlist keeps its name, unlike a track, whose tag is replaced
        // as a whole.
        for (const Frame& f : frames) {
            if (f.id == 0x010F) {
                object->name = njbtext::readUcs2Be(f.value, f.length);
            }
        }
    } else if (object->kind == StoreObject::Kind::Track) {
        // The frames sent make up the whole new tag; the codec and the size belong to the data.
        object->title.clear();
        object->album.clear();
        object->artist.clear();
        object->genre.clear();
        object->name.clear();
        object->extra.erase(folderKey);
        object->year = 0;
        object->trackNumber = 0;
        object->durationMs = 0;
        object->protectedFile = false;
        applyTrackFrames(*object, nullptr, frames);
    } else {
        // Files and folders carry no tag that could be changed this way.
        return statusNotImplemented;
    }
    m_store->commit();
    return statusOk;
}

// Appends tracks in the order given, and a track named twice is added twice.
std::uint32_t Njb3Player::addTracks(std::uint32_t playlistId, const std::vector<Frame>& frames) {
    auto guard = m_store->lock();
    StoreObject* playlist = m_store->find(playlistId);
    if (!playlist || playlist->kind != StoreObject::Kind::Playlist) {
        return statusNotExist;
    }
    // The ids are collected first and appended after all were checked, so one unknown track leaves
    // the playlist unchanged.
    std::vector<std::uint32_t> ids;
    for (const Frame& f : frames) {
        if (f.id != 0x011C) {
            continue;
        }
        // One frame packs several 32-bit ids, so 12 bytes name three tracks. Left-over bytes that
        // do not make a full id are ignored.
        for (std::size_t i = 0; i + 4 <= f.length; i += 4) {
            const std::uint32_t track = be32(f.value + i);
            const StoreObject* t = m_store->find(track);
            if (!t || t->kind != StoreObject::Kind::Track) {
                return statusNotExist;
            }
            ids.push_back(track);
        }
    }
    playlist->references.insert(playlist->references.end(), ids.begin(), ids.end());
    m_store->commit();
    return statusOk;
}

} // namespace testbed
