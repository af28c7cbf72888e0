/*
 * Answers the vendor requests of a virtual jukebox from a Store. Requests that read get their
 * answer in the control transfer itself; the others queue a bulk reply, leave a result in
 * m_lastStatus for the next Verify, or announce a bulk payload with expect(). handleBulkOut()
 * gathers that payload and outDone() applies it. An upload runs from tag through blocks to
 * TransferComplete and lives in m_upload until then; a download needs RequestFile before
 * ReceiveBlock. An injected fault is carried along to the step where the host is meant to notice
 * it.
 */
#include "Njb1Player.h"

#include "NjbBytes.h"
#include "NjbText.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace testbed {

using namespace njbbytes;

namespace {

// Status bytes, sent as the first byte of a reply or kept in m_lastStatus. Success has to be zero,
// because replies start out zero-filled and count as ok until a status is written.
constexpr std::uint8_t ok = 0x00;
constexpr std::uint8_t failed = 0x01;
constexpr std::uint8_t storageFull = 0x03;
constexpr std::uint8_t setTimeRejected = 0x05;
constexpr std::uint8_t trackNotFound = 0x10;
constexpr std::uint8_t titleMissing = 0x12;
constexpr std::uint8_t readWriteError = 0x16;
constexpr std::uint8_t notOpened = 0x17;
constexpr std::uint8_t playlistNotFound = 0x20;
constexpr std::uint8_t playlistItemNotFound = 0x22;
constexpr std::uint8_t dataNotFound = 0x60;

// libnjb converts each text into UTF-8 in a 512-byte buffer on its stack; the player keeps texts short enough
// for that, as a real one would.
constexpr std::size_t maxText = 255;        // Latin-1 bytes: at most two UTF-8 bytes each
// 170 units of three bytes make 510, and 255 Latin-1 bytes of two make 510 as well, so a
// terminator still fits in the 512.
constexpr std::size_t maxUnicodeText = 170; // UCS-2 units: at most three UTF-8 bytes each

// The type of a tag frame decides how its value is read: Latin-1 text, a little-endian number or
// UCS-2 text.
constexpr std::uint16_t frameText = 0;
constexpr std::uint16_t frameBinary = 1;
constexpr std::uint16_t frameUnicode = 2;

// Tells whether the setup value and index of a request form an item ID. In other requests they can
// hold something else, such as a length, so handleControl() then looks for a fault with ID 0.
bool carriesItemId(std::uint32_t request) {
    switch (request) {
    case Njb1Req::TrackTag:
    case Njb1Req::DeleteTrack:
    case Njb1Req::Playlist:
    case Njb1Req::DeletePlaylist:
    case Njb1Req::DeleteFile:
    case Njb1Req::FileTag:
        return true;
    default:
        return false;
    }
}

// Text for the trace only; no decision depends on it.
const char* requestName(std::uint32_t request) {
    switch (request) {
    case Njb1Req::Ping:
        return "ping";
    case Njb1Req::DiskUsage:
        return "disk usage";
    case Njb1Req::FirstTrack:
        return "first track header";
    case Njb1Req::NextTrack:
        return "next track header";
    case Njb1Req::TrackTag:
        return "track tag";
    case Njb1Req::SendTrackTag:
        return "send track tag";
    case Njb1Req::DeleteTrack:
        return "delete track";
    case Njb1Req::ReplaceTag:
        return "replace track tag";
    case Njb1Req::RequestFile:
        return "request file";
    case Njb1Req::TransferComplete:
        return "transfer complete";
    case Njb1Req::SendBlock:
        return "send block";
    case Njb1Req::ReceiveBlock:
        return "receive block";
    case Njb1Req::FirstPlaylist:
        return "first playlist header";
    case Njb1Req::NextPlaylist:
        return "next playlist header";
    case Njb1Req::Playlist:
        return "playlist";
    case Njb1Req::CreatePlaylist:
        return "create playlist";
    case Njb1Req::DeletePlaylist:
        return "delete playlist";
    case Njb1Req::GetTime:
        return "get time";
    case Njb1Req::SetTime:
        return "set time";
    case Njb1Req::Capture:
        return "capture";
    case Njb1Req::Release:
        return "release";
    case Njb1Req::RenamePlaylist:
        return "rename playlist";
    case Njb1Req::SetOwner:
        return "set owner";
    case Njb1Req::GetOwner:
        return "get owner";
    case Njb1Req::GetCounter:
        return "get library counter";
    case Njb1Req::SetCounter:
        return "set library counter";
    case Njb1Req::AddTracks:
        return "add tracks to playlist";
    case Njb1Req::SendFileTag:
        return "send file tag";
    case Njb1Req::DeleteFile:
        return "delete file";
    case Njb1Req::FirstFile:
        return "first file header";
    case Njb1Req::NextFile:
        return "next file header";
    case Njb1Req::FileTag:
        return "file tag";
    case Njb1Req::Verify:
        return "verify";
    default:
        return "unknown request";
    }
}

// Takes two hex digits per byte: "0A1B2" gives 0A, 1B and fourteen zeros, as the odd digit is
// dropped. Text beyond 32 digits is ignored. std::stoul throws on a pair that holds no number, so
// the text must be hex.
std::vector<std::uint8_t> sdmiBytes(const std::string& hex) {
    std::vector<std::uint8_t> out(16, 0);
    for (std::size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    return out;
}

// The value holds the bytes exactly as they are sent, with the terminator already included for
// Latin-1 text.
struct TagFrame {
    std::uint16_t type = 0;
    std::string label;
    std::vector<std::uint8_t> value;
};

// Writes an 8-byte header (type, label length, value length, zero), then the label and the value.
// The label length counts its terminator, so "YEAR" with a 4-byte number takes 8 + 5 + 4 = 17
// bytes. parseTrackTag() reads the same layout.
void appendFrame(std::vector<std::uint8_t>& out, const TagFrame& f) {
    putLe16(out, f.type);
    putLe16(out, static_cast<std::uint32_t>(f.label.size() + 1));
    putLe16(out, static_cast<std::uint32_t>(f.value.size()));
    putLe16(out, 0);
    out.insert(out.end(), f.label.begin(), f.label.end());
    out.push_back(0);
    out.insert(out.end(), f.value.begin(), f.value.end());
}

// Cuts after the conversion, because the limit counts Latin-1 bytes, not UTF-8 ones. The
// terminator comes on top, so the value can reach 256 bytes.
std::vector<std::uint8_t> latin1Value(const std::string& utf8) {
    const std::string latin1 = njbtext::toLatin1(utf8).substr(0, maxText);
    std::vector<std::uint8_t> v(latin1.begin(), latin1.end());
    v.push_back(0);
    return v;
}

std::vector<std::uint8_t> numberValue(std::uint32_t n) {
    std::vector<std::uint8_t> v;
    putLe32(v, n);
    return v;
}

// Stops at the first zero or at the given length, so a field that fills its space without a
// terminator is read no further than its end.
std::string cString(const std::uint8_t* data, std::size_t length) {
    std::size_t n = 0;
    while (n < length && data[n] != 0) {
        ++n;
    }
    return std::string(reinterpret_cast<const char*>(data), n);
}

} // namespace

// The counter is read through m_store because the argument has been moved into the base class by
// then. m_savedCounter is the value last known to be saved, which dropSession() compares against.
Njb1Player::Njb1Player(std::shared_ptr<Store> store)
    : NjbPlayer(std::move(store)), m_savedCounter(m_store->njbLibraryCounter) {}

std::uint64_t Njb1Player::libraryCounter() const {
    auto guard = m_store->lock();
    return m_store->njbLibraryCounter;
}

// Forgets everything a session had in progress. An upload that has not reached TransferComplete is
// lost without a trace in the store, since its object is added only there.
void Njb1Player::dropSession() {
    m_expect = Expect::Nothing;
    m_expectFault.reset();
    m_out.clear();
    m_upload.reset();
    m_download = 0;
    m_lastStatus = ok;
    m_dropVerify = false;
    auto guard = m_store->lock();
    // SetCounter changes the counter without a commit, so it is saved here, and only if it differs
    // from the saved value.
    if (m_store->njbLibraryCounter != m_savedCounter) {
        m_savedCounter = m_store->njbLibraryCounter;
        m_store->commit();
    }
}

// Takes no lock itself: controlIn() calls it with the store locked. The pointers lead into the
// store, so callers keep IDs rather than pointers between requests.
std::vector<const StoreObject*> Njb1Player::ofKind(StoreObject::Kind kind) const {
    return m_store->ofKind(kind);
}

// Fills a fixed 58-byte reply: status at 0, the 16 ID bytes from 1, firmware at 19 and 20, the
// model name from 25 and the power state at 57. controlOut() calls this while holding the store
// lock, so that lock has to allow being taken twice by one thread.
Njb1Player::Bytes Njb1Player::ping() const {
    auto guard = m_store->lock();
    Bytes r(58, 0);
    const Bytes id = sdmiBytes(m_store->identity.sdmiId);
    std::copy(id.begin(), id.end(), r.begin() + 1);
    int major = 0;
    int minor = 0;
    // Version "2.93" gives major 2 and minor 93, and the minor number goes first in the reply.
    // Parts that cannot be read stay 0.
    std::sscanf(m_store->identity.firmwareVersion.c_str(), "%d.%d", &major, &minor);
    r[19] = static_cast<std::uint8_t>(minor);
    r[20] = static_cast<std::uint8_t>(major);
    // 31 characters from offset 25 end at 55, which leaves byte 56 as the terminator and byte 57
    // for the power state.
    const std::string name = njbtext::toLatin1(m_store->identity.model).substr(0, 31);
    std::memcpy(r.data() + 25, name.data(), name.size());
    const Power& p = m_store->power;
    // Charging wins over external power when both are set.
    r[57] = p.charging ? 3 : (p.auxPower ? 1 : 0);
    return r;
}

// Collects the frames first, because their number has to stand in front of them. Empty texts are
// left out, while size, length, track number and year are sent even when zero.
Njb1Player::Bytes Njb1Player::trackTag(const StoreObject& t) const {
    std::vector<TagFrame> frames;
    const auto text = [&](const char* label, const std::string& value) {
        if (value.empty()) {
            return;
        }
        // Text that Latin-1 cannot hold goes out as a UNI_ frame as well, which libnjb prefers in UTF-8 mode.
        if (!njbtext::fitsLatin1(value)) {
            TagFrame uni{frameUnicode, std::string("UNI_") + label, {}};
            njbtext::appendUcs2Le(uni.value, value, maxUnicodeText);
            frames.push_back(std::move(uni));
        }
        frames.push_back(TagFrame{frameText, label, latin1Value(value)});
    };
    text("TITLE", t.title);
    text("ALBUM", t.album);
    text("ARTIST", t.artist);
    text("GENRE", t.genre);
    if (!t.codec.empty()) {
        frames.push_back(TagFrame{frameText, "CODEC", latin1Value(t.codec)});
    }
    frames.push_back(
        TagFrame{frameBinary, "FILE SIZE", numberValue(static_cast<std::uint32_t>(t.content.size()))});
    // Whole seconds are sent, so 215999 ms goes out as 215 and would come back as 215000 ms.
    frames.push_back(TagFrame{frameBinary, "LENGTH", numberValue(t.durationMs / 1000)});
    frames.push_back(TagFrame{frameBinary, "TRACK NUM", numberValue(t.trackNumber)});
    frames.push_back(TagFrame{frameBinary, "YEAR", numberValue(t.year)});
    if (!t.name.empty()) {
        frames.push_back(TagFrame{frameText, "FNAME", latin1Value(t.name)});
    }
    // Sent only for protected tracks; parseTrackTag() takes a missing frame as not protected.
    if (t.protectedFile) {
        frames.push_back(TagFrame{frameBinary, "PlayOnly", numberValue(1)});
    }
    Bytes out;
    putLe16(out, static_cast<std::uint32_t>(frames.size()));
    for (const TagFrame& f : frames) {
        appendFrame(out, f);
    }
    return out;
}

// Reads the frames into two maps and fills t after the last one, so a tag that is cut short
// returns false with t unchanged. Bytes behind the counted frames are ignored.
bool Njb1Player::parseTrackTag(const Bytes& tag, StoreObject& t) const {
    if (tag.size() < 2) {
        return false;
    }
    std::map<std::string, std::string> texts;
    std::map<std::string, std::uint32_t> numbers;
    const std::size_t count = le16(tag.data());
    std::size_t pos = 2;
    for (std::size_t i = 0; i < count; ++i) {
        if (pos + 8 > tag.size()) {
            return false;
        }
        const std::uint32_t type = le16(tag.data() + pos);
        const std::size_t labelLength = le16(tag.data() + pos + 2);
        const std::size_t valueLength = le16(tag.data() + pos + 4);
        pos += 8;
        // Both lengths come from the host, so they are checked together before the label or value
        // is touched. Each is at most 65535, so the sum cannot overflow.
        if (pos + labelLength + valueLength > tag.size()) {
            return false;
        }
        const std::string label = cString(tag.data() + pos, labelLength);
        const std::uint8_t* value = tag.data() + pos + labelLength;
        pos += labelLength + valueLength;
        if (type == frameText) {
            const std::string text = njbtext::fromLatin1(cString(value, valueLength));
            // A Latin-1 text never replaces an existing entry, but a UNI_ frame overwrites it. The
            // Unicode form therefore wins whichever of the two comes first.
            if (!texts.contains(label)) {
                texts[label] = text;
            }
        } else if (type == frameUnicode) {
            if (label.starts_with("UNI_")) {
                // Dropping the four characters of "UNI_" puts both forms of a text under one
                // label.
                texts[label.substr(4)] = njbtext::readUcs2Le(value, valueLength);
            }
        } else {
            // Numbers may be four or two bytes wide; a shorter value counts as 0.
            numbers[label] = valueLength >= 4 ? le32(value) : (valueLength >= 2 ? le16(value) : 0);
        }
    }
    const auto textOf = [&](const char* label) {
        const auto it = texts.find(label);
        return it == texts.end() ? std::string() : it->second;
    };
    // Accepts a number sent as text too: a text frame "2004" gives 2004. A binary frame has
    // precedence, and a missing label gives 0.
    const auto numberOf = [&](const char* label) -> std::uint32_t {
        const auto n = numbers.find(label);
        if (n != numbers.end()) {
            return n->second;
        }
        const auto s = texts.find(label);
        return s == texts.end() ? 0
                                : static_cast<std::uint32_t>(std::strtoul(s->second.c_str(), nullptr, 10));
    };
    t.title = textOf("TITLE");
    t.album = textOf("ALBUM");
    t.artist = textOf("ARTIST");
    t.genre = textOf("GENRE");
    // The other texts are emptied when their frame is missing, but the codec keeps its value. This
    // matters for ReplaceTag, which parses into a copy of the existing track.
    if (texts.contains("CODEC")) {
        t.codec = textOf("CODEC");
    }
    t.name = textOf("FNAME");
    t.durationMs = numberOf("LENGTH") * 1000;
    t.trackNumber = numberOf("TRACK NUM");
    t.year = numberOf("YEAR");
    t.protectedFile = numberOf("PlayOnly") != 0;
    // The announced size only passes through here: outDone() uses it for the space check and the
    // upload, and it is erased before the object goes into the store.
    t.extra["njb1.declaredSize"] = std::to_string(numberOf("FILE SIZE"));
    return true;
}

// The size comes first, then the name with its length in front, terminator included. SendFileTag
// puts size and name in the same order.
Njb1Player::Bytes Njb1Player::fileTag(const StoreObject& f) const {
    Bytes out;
    putNjb1U64(out, f.content.size());
    const std::string name = njbtext::toLatin1(f.name).substr(0, maxText);
    putLe16(out, static_cast<std::uint32_t>(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    return out;
}

// After the ID, the counted name, six zero bytes and the track count, each track takes eight
// bytes: a zero word and its ID. An unnamed playlist of two tracks is 4 + 2 + 1 + 6 + 4 + 16 = 33
// bytes.
Njb1Player::Bytes Njb1Player::playlistBlob(const StoreObject& p) const {
    Bytes out;
    putLe32(out, p.id);
    const std::string name = njbtext::toLatin1(p.name).substr(0, maxText);
    putLe16(out, static_cast<std::uint32_t>(name.size() + 1));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    out.insert(out.end(), 6, 0);
    putLe32(out, static_cast<std::uint32_t>(p.references.size()));
    for (std::uint32_t track : p.references) {
        putLe32(out, 0);
        putLe32(out, track);
    }
    return out;
}

// Type 2 is a vendor request in USB; other types are stalled. The fault is taken once, before the
// request does any work, so an unplug found right after it leaves the store as it was.
UsbResult Njb1Player::handleControl(const ControlSetup& setup, std::span<std::uint8_t> data) {
    if (setup.type() != 2) {
        return UsbResult::failed(UsbStatus::Stall);
    }
    const std::uint32_t request = setup.request;
    // The high half is in value and the low half in index: 0x0001 and 0x0002 give item 0x00010002.
    const std::uint32_t itemId = (static_cast<std::uint32_t>(setup.value) << 16) | setup.index;
    std::optional<NjbFault> fault = takeFault(request, carriesItemId(request) ? itemId : 0);
    if (unplugRequested()) {
        return UsbResult::failed(UsbStatus::NoDevice);
    }
    if (setup.isIn()) {
        return controlIn(request, setup, data, fault);
    }
    if (fault && fault->kind == NjbFault::Kind::DropReply) {
        // How a lost reply shows depends on where the host looks for the answer: in a later
        // Verify, in a bulk read, or in this transfer itself.
        switch (request) {
        case Njb1Req::SetTime:
        case Njb1Req::RequestFile:
        case Njb1Req::SetOwner:
        case Njb1Req::RenamePlaylist:
        case Njb1Req::AddTracks:
            // Their answer is the 0xF0 check that follows: it is the read that fails.
            m_dropVerify = true;
            // With the fault gone the request is carried out normally, and only reading its result
            // fails.
            fault.reset();
            break;
        case Njb1Req::Ping:
        case Njb1Req::TrackTag:
        case Njb1Req::Playlist:
        case Njb1Req::FileTag:
        case Njb1Req::GetOwner:
        case Njb1Req::ReceiveBlock:
        case Njb1Req::SendTrackTag:
        case Njb1Req::CreatePlaylist:
        case Njb1Req::SendFileTag:
            break; // the bulk reply is lost
        // ReplaceTag and SetCounter end here, before controlOut(), so a lost one changes nothing.
        default:
            trace(request, {}, 0, "request lost");
            return UsbResult::failed(UsbStatus::Io); // nothing answers: the request itself fails
        }
    }
    controlOut(request, setup, data, fault);
    // The control transfer succeeds even if the request was refused; a refusal travels in the bulk
    // reply or in the next Verify.
    return UsbResult::done(data.size());
}

// Builds the reply in r and leaves byte 0 for the status, which is written once after the switch.
// A Status fault replaces that byte, and the deleting, completing and advancing cases also skip
// their work, so the host can repeat the request.
UsbResult Njb1Player::controlIn(std::uint32_t request, const ControlSetup& setup,
                                std::span<std::uint8_t> data, const std::optional<NjbFault>& fault) {
    const bool statusFault = fault && fault->kind == NjbFault::Kind::Status;
    const std::uint8_t faultStatus = statusFault ? static_cast<std::uint8_t>(fault->status) : 0;
    const std::uint32_t itemId = (static_cast<std::uint32_t>(setup.value) << 16) | setup.index;
    Bytes r;
    std::uint8_t status = ok;
    auto guard = m_store->lock();
    switch (request) {
    case Njb1Req::DiskUsage:
        r.push_back(0);
        putNjb1U64(r, statusFault ? 0 : totalBytes());
        putNjb1U64(r, statusFault ? 0 : freeBytes());
        break;
    case Njb1Req::FirstTrack:
    case Njb1Req::NextTrack:
    case Njb1Req::FirstFile:
    case Njb1Req::NextFile:
    case Njb1Req::FirstPlaylist:
    // "First" takes a snapshot of the IDs and "next" walks along it, with one list and cursor per
    // kind. Listing tracks therefore does not disturb a listing of files, and objects added
    // meanwhile do not appear until the next "first".
    case Njb1Req::NextPlaylist: {
        const bool first = request == Njb1Req::FirstTrack || request == Njb1Req::FirstFile ||
                           request == Njb1Req::FirstPlaylist;
        const bool tracks = request == Njb1Req::FirstTrack || request == Njb1Req::NextTrack;
        const bool files = request == Njb1Req::FirstFile || request == Njb1Req::NextFile;
        auto& ids = tracks ? m_tracks : (files ? m_files : m_playlists);
        auto& cursor = tracks ? m_trackCursor : (files ? m_fileCursor : m_playlistCursor);
        const auto kind = tracks ? StoreObject::Kind::Track
                                 : (files ? StoreObject::Kind::File : StoreObject::Kind::Playlist);
        if (first) {
            ids.clear();
            for (const StoreObject* o : ofKind(kind)) {
                ids.push_back(o->id);
            }
            // On a faulty "next" the cursor stays, so asking again does not skip an item.
            cursor = 0;
        } else if (!statusFault) {
            ++cursor;
        }
        // Items deleted since the snapshot are passed over.
        while (cursor < ids.size() && !m_store->find(ids[cursor])) {
            ++cursor;
        }
        // Status, item ID and body size, nine bytes in all. At the end of the list ID and size
        // stay zero and the not-found status tells the host to stop; an empty list does so on the
        // first request.
        r.assign(9, 0);
        if (cursor >= ids.size()) {
            status = tracks ? trackNotFound : (files ? dataNotFound : playlistNotFound);
        } else {
            const StoreObject& o = *m_store->find(ids[cursor]);
            // The body is built here just to be measured, so the size agrees with what the tag
            // request then sends. It does not count the five bytes that reply has in front.
            const Bytes body = tracks ? trackTag(o) : (files ? fileTag(o) : playlistBlob(o));
            Bytes header;
            putLe32(header, o.id);
            putLe32(header, static_cast<std::uint32_t>(body.size()));
            std::copy(header.begin(), header.end(), r.begin() + 1);
        }
        break;
    }
    case Njb1Req::DeleteTrack:
    case Njb1Req::DeleteFile:
    case Njb1Req::DeletePlaylist: {
        const auto kind = request == Njb1Req::DeleteTrack  ? StoreObject::Kind::Track
                          : request == Njb1Req::DeleteFile ? StoreObject::Kind::File
                                                           : StoreObject::Kind::Playlist;
        const StoreObject* o = m_store->find(itemId);
        // The kind has to match as well: a playlist ID sent with DeleteTrack is reported as not
        // found and nothing is removed.
        if (!o || o->kind != kind) {
            status = request == Njb1Req::DeleteTrack  ? trackNotFound
                     : request == Njb1Req::DeleteFile ? dataNotFound
                                                      : playlistNotFound;
        } else if (!statusFault) {
            m_store->remove(itemId);
            m_store->commit();
        }
        r.assign(1, 0);
        break;
    }
    case Njb1Req::TransferComplete:
        // The upload becomes a real object here, under the ID the host was given with the tag.
        // Without an upload the request still answers ok, which also serves the end of a download.
        if (!statusFault && m_upload) {
            StoreObject object = std::move(m_upload->object);
            object.content = Content::bytes(std::move(m_upload->data));
            object.extra.erase("njb1.declaredSize");
            m_store->add(std::move(object));
            m_store->commit();
        }
        // A faulty completion keeps the upload, so a repeated request can still finish it.
        if (!statusFault) {
            m_upload.reset();
            m_download = 0;
        }
        r.assign(1, 0);
        break;
    case Njb1Req::SendBlock: {
        // Lengths have their low half in value and their high half in index, the reverse of item
        // IDs: value 0 and index 1 mean 65536 bytes.
        const std::size_t length = setup.value | (static_cast<std::size_t>(setup.index) << 16);
        r.assign(1, 0);
        // Such a fault is put straight into this reply and no block is awaited.
        if (statusFault && fault->allowRetryLoops) {
            break;
        }
        if (!m_upload) {
            // Blocks are accepted only after a track or file tag has opened an upload.
            status = notOpened;
        } else if (m_upload->data.size() + length > freeBytes()) {
            status = storageFull;
        } else {
            // A failing block request makes libnjb sleep and retry; the fault shows in the check after the
            // block.
            expect(Expect::Block, length, 0, fault);
            trace(request, {static_cast<std::uint32_t>(length)}, status, requestName(request));
            // Leaves here because the code after the switch would put the fault into this reply.
            // The host reads one ok byte and sends the block, while the fault waits in
            // m_expectFault.
            std::memset(data.data(), 0, std::min<std::size_t>(data.size(), 1));
            return UsbResult::done(std::min<std::size_t>(data.size(), 1));
        }
        break;
    }
    case Njb1Req::GetTime: {
        const std::time_t now = static_cast<std::time_t>(m_store->clockNow());
        std::tm tm{};
        gmtime_r(&now, &tm);
        r.push_back(0);
        // Seven 16-bit fields follow the status, with the weekday between day and hour. That makes
        // 15 bytes, and zeros fill up to 17.
        for (int v :
             {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min, tm.tm_sec}) {
            putLe16(r, static_cast<std::uint32_t>(v));
        }
        r.resize(17, 0);
        break;
    }
    case Njb1Req::Capture:
    case Njb1Req::Release:
        r.assign(1, 0);
        break;
    case Njb1Req::GetCounter: {
        r.push_back(0);
        const Bytes id = sdmiBytes(m_store->identity.sdmiId);
        r.insert(r.end(), id.begin(), id.end());
        putNjb1U64(r, m_store->njbLibraryCounter);
        break;
    }
    case Njb1Req::Verify:
        r.assign(1, 0);
        // Reading the status clears it, so each result is reported once, even if this very read is
        // then lost.
        status = m_lastStatus;
        m_lastStatus = ok;
        if (m_dropVerify) {
            m_dropVerify = false;
            trace(request, {}, status, "verify lost");
            return UsbResult::failed(UsbStatus::Io);
        }
        break;
    default:
        return UsbResult::failed(UsbStatus::Stall);
    }
    if (!r.empty()) {
        r[0] = statusFault ? faultStatus : status;
    }
    trace(request, {itemId}, r.empty() ? 0 : r[0], requestName(request));
    // The host's buffer may be smaller than the reply, and the copy must not go beyond it.
    std::size_t n = std::min(r.size(), data.size());
    // These faults touch only the transfer. The work is done by now, so a DeleteTrack whose reply
    // is dropped has still removed the track.
    if (fault) {
        switch (fault->kind) {
        case NjbFault::Kind::DropReply:
            return UsbResult::failed(UsbStatus::Io);
        case NjbFault::Kind::EmptyRead:
            return UsbResult::done(0);
        case NjbFault::Kind::ShortRead:
            n = std::min(n, fault->bytes);
            break;
        default:
            break;
        }
    }
    std::memcpy(data.data(), r.data(), n);
    return UsbResult::done(n);
}

// Handles the requests that carry data to the player or announce some. Nothing is returned: each
// case queues a bulk reply, sets m_lastStatus or calls expect(), and result is for the trace.
void Njb1Player::controlOut(std::uint32_t request, const ControlSetup& setup,
                            std::span<const std::uint8_t> data, const std::optional<NjbFault>& fault) {
    const bool statusFault = fault && fault->kind == NjbFault::Kind::Status;
    const std::uint8_t faultStatus = statusFault ? static_cast<std::uint8_t>(fault->status) : 0;
    const std::uint32_t itemId = (static_cast<std::uint32_t>(setup.value) << 16) | setup.index;
    // Fields beyond the end of the payload read as 0, so a short payload is handled as if it were
    // padded with zeros.
    const auto at32 = [&](std::size_t off) { return off + 4 <= data.size() ? le32(data.data() + off) : 0u; };
    const auto at16 = [&](std::size_t off) { return off + 2 <= data.size() ? le16(data.data() + off) : 0u; };
    auto guard = m_store->lock();
    std::uint32_t result = ok;
    switch (request) {
    case Njb1Req::Ping: {
        Bytes r = ping();
        r[0] = faultStatus;
        result = r[0];
        queueReply(std::move(r), fault);
        break;
    }
    case Njb1Req::TrackTag:
    case Njb1Req::FileTag:
    case Njb1Req::Playlist: {
        const auto kind = request == Njb1Req::TrackTag  ? StoreObject::Kind::Track
                          : request == Njb1Req::FileTag ? StoreObject::Kind::File
                                                        : StoreObject::Kind::Playlist;
        const StoreObject* o = m_store->find(itemId);
        // Five bytes stand before the body, the first being the status. An unknown item gets these
        // five bytes alone.
        Bytes r(5, 0);
        if (!o || o->kind != kind) {
            r[0] = request == Njb1Req::TrackTag  ? trackNotFound
                   : request == Njb1Req::FileTag ? dataNotFound
                                                 : playlistNotFound;
        } else {
            const Bytes body = kind == StoreObject::Kind::Track  ? trackTag(*o)
                               : kind == StoreObject::Kind::File ? fileTag(*o)
                                                                 : playlistBlob(*o);
            r.insert(r.end(), body.begin(), body.end());
        }
        // Only the status changes; the body is still sent behind it.
        if (statusFault) {
            r[0] = faultStatus;
        }
        result = r[0];
        queueReply(std::move(r), fault);
        break;
    }
    case Njb1Req::SendTrackTag:
        expect(Expect::TrackTag, at32(0), 0, fault);
        break;
    case Njb1Req::ReplaceTag:
        // The length covers the tag alone, and the track ID in front adds four bytes: a 200-byte
        // tag means waiting for 204.
        expect(Expect::ReplaceTag, 4 + (setup.value | (static_cast<std::size_t>(setup.index) << 16)), 0,
               fault);
        break;
    case Njb1Req::RequestFile: {
        // Only notes which object to read; the bytes are fetched by ReceiveBlock, and the outcome
        // is reported by the next Verify.
        const std::uint32_t id = at32(0);
        const StoreObject* o = m_store->find(id);
        if (statusFault) {
            m_lastStatus = faultStatus;
        } else if (!o || (o->kind != StoreObject::Kind::Track && o->kind != StoreObject::Kind::File)) {
            m_lastStatus = trackNotFound;
        } else {
            m_download = id;
            m_lastStatus = ok;
        }
        result = m_lastStatus;
        break;
    }
    case Njb1Req::ReceiveBlock: {
        const std::uint32_t offset = at32(0);
        // Caps a block at 65536 bytes, so the host's number cannot demand a reply of any size.
        const std::size_t length = std::min<std::size_t>(at32(4), 0x10000);
        Bytes r(length + 68, 0);
        const StoreObject* o = m_download ? m_store->find(m_download) : nullptr;
        if (statusFault) {
            r[0] = faultStatus;
        } else if (!o) {
            r[0] = notOpened;
        } else if (offset + length > o->content.size()) {
            r[0] = readWriteError;
        } else {
            // The data starts behind a 68-byte header, of which only the status byte is ever set.
            o->content.read(offset, std::span<std::uint8_t>(r.data() + 68, length));
        }
        result = r[0];
        queueReply(std::move(r), fault);
        break;
    }
    case Njb1Req::CreatePlaylist:
        expect(Expect::PlaylistName, setup.value | (static_cast<std::size_t>(setup.index) << 16), 0, fault);
        break;
    case Njb1Req::SetTime: {
        if (statusFault) {
            m_lastStatus = faultStatus;
            break;
        }
        std::tm tm{};
        // The layout is that of GetTime without the status byte. Offset 6 is the weekday, which is
        // skipped because the date implies it.
        tm.tm_year = static_cast<int>(at16(0)) - 1900;
        tm.tm_mon = static_cast<int>(at16(2)) - 1;
        tm.tm_mday = static_cast<int>(at16(4));
        tm.tm_hour = static_cast<int>(at16(8));
        tm.tm_min = static_cast<int>(at16(10));
        tm.tm_sec = static_cast<int>(at16(12));
        // The size is checked along with the values, since missing fields read as 0 and midnight
        // would look valid. Second 60 is allowed for a leap second.
        if (data.size() < 14 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 ||
            tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60) {
            m_lastStatus = setTimeRejected;
        } else {
            // Keeps the distance to the real clock rather than the time itself: a time one hour
            // ahead is stored as 3600.
            m_store->clockOffset =
                static_cast<std::int64_t>(timegm(&tm)) - static_cast<std::int64_t>(std::time(nullptr));
            m_store->commit();
            m_lastStatus = ok;
        }
        result = m_lastStatus;
        break;
    }
    case Njb1Req::RenamePlaylist:
        // The payload starts with the playlist ID, then the length of the name that follows by
        // bulk. The ID is kept as the parameter for outDone().
        expect(Expect::RenamePlaylist, at32(4), at32(0), fault);
        break;
    case Njb1Req::SetOwner:
        // The owner text comes in a fixed field of 128 bytes and is read up to its first zero.
        expect(Expect::Owner, 128, 0, fault);
        break;
    case Njb1Req::GetOwner: {
        // A status byte and the 128-byte field. Cutting the text at 127 leaves a zero at its end.
        Bytes r(129, 0);
        const std::string owner = njbtext::toLatin1(m_store->owner).substr(0, 127);
        std::memcpy(r.data() + 1, owner.data(), owner.size());
        r[0] = faultStatus;
        result = r[0];
        queueReply(std::move(r), fault);
        break;
    }
    case Njb1Req::SetCounter:
        if (!statusFault && data.size() >= 8) {
            // Every open writes the counter twice and puts it back; it is saved when the session ends.
            m_store->njbLibraryCounter = njb1U64(data.data());
        }
        break;
    case Njb1Req::AddTracks: {
        // Each track takes six bytes, so three tracks mean waiting for 18.
        const std::size_t count = at16(4);
        expect(Expect::PlaylistTracks, count * 6, at32(0), fault);
        break;
    }
    case Njb1Req::SendFileTag:
        expect(Expect::FileTag, at32(0), 0, fault);
        break;
    default:
        // Only the trace shows this, as handleControl() reports the transfer as done all the same.
        result = failed;
        break;
    }
    trace(request, {itemId}, result, requestName(request));
}

// Sets what the next bulk data is for. There is one expectation at a time: a new one replaces an
// unfinished one and discards the bytes gathered for it.
void Njb1Player::expect(Expect what, std::size_t length, std::uint32_t parameter,
                        const std::optional<NjbFault>& fault) {
    m_expect = what;
    m_expectLength = length;
    m_expectParameter = parameter;
    m_expectFault = fault;
    m_out.clear();
}

UsbResult Njb1Player::handleBulkOut(std::span<const std::uint8_t> data) {
    if (m_expect == Expect::Nothing) {
        // Unrequested data is accepted and dropped; the trace is the only place it shows.
        if (!data.empty()) {
            traceFault(0, "bulk data nobody asked for");
        }
        return UsbResult::done(data.size());
    }
    m_out.insert(m_out.end(), data.begin(), data.end());
    // A payload may arrive in several writes: for 10000 bytes in pieces of 4096 the third write
    // completes it, and the 2288 surplus bytes are dropped. An expected length of 0 is complete
    // with the next write, even an empty one.
    if (m_out.size() >= m_expectLength) {
        Bytes complete(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(m_expectLength));
        m_out.clear();
        outDone(complete);
    }
    return UsbResult::done(data.size());
}

// Applies a complete payload. The expectation is copied and cleared first, so every way out, the
// early return included, leaves the player ready for the next request.
void Njb1Player::outDone(const Bytes& data) {
    const Expect what = m_expect;
    const std::uint32_t parameter = m_expectParameter;
    const std::optional<NjbFault> fault = m_expectFault;
    m_expect = Expect::Nothing;
    m_expectFault.reset();
    const bool statusFault = fault && fault->kind == NjbFault::Kind::Status;
    const std::uint8_t faultStatus = statusFault ? static_cast<std::uint8_t>(fault->status) : 0;
    auto guard = m_store->lock();
    // New objects go to the first storage, or get a fixed ID when the store has none.
    const std::uint32_t storageId = m_store->storages.empty() ? 0x00010001 : m_store->storages.front().id;
    // Answers a creation with the status and the new ID, five bytes. The ID is 0 if anything
    // failed, an injected status included.
    const auto createdReply = [&](std::uint8_t status, std::uint32_t id) {
        Bytes r;
        r.push_back(statusFault ? faultStatus : status);
        putLe32(r, statusFault || status != ok ? 0 : id);
        queueReply(std::move(r), fault);
    };
    switch (what) {
    case Expect::TrackTag: {
        StoreObject track;
        track.kind = StoreObject::Kind::Track;
        track.storageId = storageId;
        std::uint8_t status = ok;
        if (!parseTrackTag(data, track)) {
            status = failed;
        } else if (track.title.empty()) {
            // The tag is checked in full before an ID is reserved, so a refused track uses none
            // up.
            status = titleMissing;
        } else if (std::strtoull(track.extra["njb1.declaredSize"].c_str(), nullptr, 10) > freeBytes()) {
            status = storageFull;
        }
        // The format follows from the codec text: "WMA" and "WAV" have their own codes, and
        // anything else, a missing codec included, is taken as MP3.
        track.format = track.codec == "WMA" ? 0xB901 : (track.codec == "WAV" ? 0x3008 : 0x3009);
        std::uint32_t id = 0;
        if (status == ok && !statusFault) {
            // The host needs the ID in this reply, long before the content is there. It is
            // reserved now and the object waits in m_upload until TransferComplete.
            id = reserveId();
            track.id = id;
            const std::uint64_t declared =
                std::strtoull(track.extra["njb1.declaredSize"].c_str(), nullptr, 10);
            m_upload = Upload{std::move(track), {}, declared};
        }
        trace(Njb1Req::SendTrackTag, {id}, statusFault ? faultStatus : status, "track tag received");
        createdReply(status, id);
        break;
    }
    case Expect::ReplaceTag: {
        // Neither a reply nor m_lastStatus is set in this case, so the outcome shows only in the
        // store or the trace.
        if (statusFault || data.size() < 4) {
            break;
        }
        StoreObject* track = m_store->find(le32(data.data()));
        if (!track || track->kind != StoreObject::Kind::Track) {
            trace(Njb1Req::ReplaceTag, {le32(data.data())}, trackNotFound, "replace tag of an unknown track");
            break;
        }
        // Parsing goes into a copy, so a broken tag leaves the track alone, and what a tag does
        // not carry, such as ID, storage and format, is kept.
        StoreObject replaced = *track;
        if (parseTrackTag(Bytes(data.begin() + 4, data.end()), replaced)) {
            replaced.extra.erase("njb1.declaredSize");
            replaced.content = track->content;
            *track = std::move(replaced);
            m_store->commit();
        }
        break;
    }
    case Expect::Block:
        // A block hit by a fault is not stored, so the host can send it again without doubling its
        // bytes. A lost reply has no status of its own and is reported as a read/write error.
        if (fault && (fault->kind == NjbFault::Kind::Status || fault->kind == NjbFault::Kind::DropReply)) {
            m_lastStatus = statusFault ? faultStatus : readWriteError;
        } else if (m_upload) {
            m_upload->data.insert(m_upload->data.end(), data.begin(), data.end());
            m_lastStatus = ok;
            // libnjb sleeps a second before asking again after any failed completion, so a completion fault
            // shows in the check of the last block instead.
            if (m_upload->data.size() >= m_upload->declared) {
                if (const auto completion = takeFaultBefore(Njb1Req::TransferComplete, 0)) {
                    traceFault(Njb1Req::TransferComplete, "completion fault delivered with the last block");
                    // A status with its low four bits clear is replaced: 0x12 is passed on, while
                    // 0x10 becomes the read/write error.
                    m_lastStatus =
                        completion->kind == NjbFault::Kind::Status && (completion->status & 0x0F) != 0
                            ? static_cast<std::uint8_t>(completion->status)
                            : readWriteError;
                    // With the upload gone, a TransferComplete sent anyway adds nothing to the
                    // store.
                    m_upload.reset();
                }
            }
        } else {
            m_lastStatus = notOpened;
        }
        break;
    case Expect::PlaylistName: {
        std::uint32_t id = 0;
        // A playlist is complete with its name, so it is stored and committed at once, without the
        // waiting stage of tracks and files.
        if (!statusFault) {
            StoreObject playlist;
            playlist.kind = StoreObject::Kind::Playlist;
            playlist.format = 0xBA05;
            playlist.storageId = storageId;
            playlist.name = njbtext::fromLatin1(cString(data.data(), data.size()));
            playlist.id = reserveId();
            id = m_store->add(std::move(playlist)).id;
            m_store->commit();
        }
        trace(Njb1Req::CreatePlaylist, {id}, faultStatus, "playlist created");
        createdReply(ok, id);
        break;
    }
    case Expect::RenamePlaylist: {
        StoreObject* playlist = m_store->find(parameter);
        if (statusFault) {
            m_lastStatus = faultStatus;
        } else if (!playlist || playlist->kind != StoreObject::Kind::Playlist) {
            // The ID is looked up now, not when the request came, so a playlist that has
            // disappeared in between is caught.
            m_lastStatus = playlistNotFound;
        } else {
            playlist->name = njbtext::fromLatin1(cString(data.data(), data.size()));
            m_store->commit();
            m_lastStatus = ok;
        }
        break;
    }
    case Expect::Owner:
        if (statusFault) {
            m_lastStatus = faultStatus;
        } else {
            m_store->owner = njbtext::fromLatin1(cString(data.data(), data.size()));
            m_store->commit();
            m_lastStatus = ok;
        }
        break;
    case Expect::PlaylistTracks: {
        StoreObject* playlist = m_store->find(parameter);
        if (statusFault) {
            m_lastStatus = faultStatus;
            break;
        }
        if (!playlist || playlist->kind != StoreObject::Kind::Playlist) {
            m_lastStatus = playlistNotFound;
            break;
        }
        // All IDs are checked before the first is added, so one unknown track refuses the whole
        // list and the playlist stays as it was.
        std::vector<std::uint32_t> ids;
        for (std::size_t i = 0; i + 6 <= data.size(); i += 6) {
            // Each entry has two bytes in front of its ID: in 18 bytes the IDs are at 2, 8 and 14.
            const std::uint32_t id = le32(data.data() + i + 2);
            const StoreObject* t = m_store->find(id);
            if (!t || t->kind != StoreObject::Kind::Track) {
                m_lastStatus = playlistItemNotFound;
                return;
            }
            ids.push_back(id);
        }
        // Appends to the tracks already there; a track listed twice is kept twice.
        playlist->references.insert(playlist->references.end(), ids.begin(), ids.end());
        m_store->commit();
        m_lastStatus = ok;
        break;
    }
    case Expect::FileTag: {
        // 4 leading bytes, then [size][name length][name], then one more byte.
        std::uint8_t status = ok;
        StoreObject file;
        file.kind = StoreObject::Kind::File;
        file.storageId = storageId;
        file.modified = static_cast<std::int64_t>(std::time(nullptr));
        std::uint64_t declared = 0;
        // 14 bytes are the least that hold the four leading bytes, the 8-byte size and the 2-byte
        // name length.
        if (data.size() < 4 + 10) {
            status = failed;
        } else {
            declared = njb1U64(data.data() + 4);
            const std::size_t nameLength = le16(data.data() + 12);
            const std::size_t available = data.size() - 14;
            // The name length is the host's claim, so it is limited to the bytes that really
            // arrived.
            file.name = njbtext::fromLatin1(cString(data.data() + 14, std::min(nameLength, available)));
            if (declared > freeBytes()) {
                status = storageFull;
            }
        }
        std::uint32_t id = 0;
        if (status == ok && !statusFault) {
            id = reserveId();
            file.id = id;
            // From here a file follows the same path as a track: blocks, then TransferComplete.
            // Starting it replaces an upload that was never completed.
            m_upload = Upload{std::move(file), {}, declared};
        }
        trace(Njb1Req::SendFileTag, {id}, statusFault ? faultStatus : status, "file tag received");
        createdReply(status, id);
        break;
    }
    case Expect::Nothing:
        break;
    }
}

} // namespace testbed
