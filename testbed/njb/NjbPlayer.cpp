/*
 * Carries the USB side that both NJB players share. Calls enter through control() and bulkOut(),
 * which run the derived class's handler with m_mutex held; replies queued by queueReply() are then
 * read back through bulkIn(). takeFault() matches a command against the armed faults, and the
 * fault it returns can shape the reply. An unplug is only requested while a handler runs, and
 * finishCall() carries it out afterwards. Reset, close, plug and unplug all empty the reply queue
 * and call dropSession(). takeFault(), queueReply() and reserveId() change shared state without
 * locking m_mutex, so their caller must hold it.
 */
#include "NjbPlayer.h"

#include "Njb1Player.h"
#include "Njb3Player.h"
#include "bus/VirtualBus.h"
#include "store/Store.h"

#include <algorithm>
#include <cstring>

namespace testbed {

namespace {

DeviceDescriptor descriptorFor(const Store& store) {
    DeviceDescriptor d;
    d.vendorId = store.identity.vendorId;
    d.productId = store.identity.productId;
    d.bcdUSB = store.family == Family::Njb1 ? 0x0110 : 0x0200;
    d.deviceClass = 0xFF;
    // String indexes start at 1 because USB reserves index 0 for the list of languages.
    d.manufacturerString = 1;
    d.productString = 2;
    d.serialNumberString = 3;
    d.strings[1] = store.identity.manufacturer;
    d.strings[2] = store.identity.model;
    d.strings[3] = store.identity.serialNumber;
    InterfaceDescriptor alt;
    alt.number = 0;
    alt.interfaceClass = 0xFF;
    // The first generation ignores the descriptors and always uses 0x82 / 0x02; protocol 3 takes the first IN
    // and the first OUT endpoint of the interface.
    const bool njb1 = store.family == Family::Njb1;
    const std::uint16_t packet = njb1 ? 64 : 512;
    // Attribute 2 marks a bulk endpoint; 64 and 512 bytes are the largest bulk packets at full and
    // high speed.
    alt.endpoints.push_back(EndpointDescriptor{static_cast<std::uint8_t>(njb1 ? 0x82 : 0x81), 2, packet, 0});
    alt.endpoints.push_back(EndpointDescriptor{0x02, 2, packet, 0});
    Interface iface;
    iface.altsettings.push_back(alt);
    ConfigDescriptor config;
    config.value = 1;
    config.interfaces.push_back(iface);
    d.configurations.push_back(config);
    return d;
}

} // namespace

// The descriptor is built from m_store because the parameter has been moved from by then, which
// relies on m_store being declared before m_descriptor. The store must not be null.
NjbPlayer::NjbPlayer(std::shared_ptr<Store> store)
    : m_store(std::move(store)), m_descriptor(descriptorFor(*m_store)) {}

NjbPlayer::~NjbPlayer() = default;

const DeviceDescriptor& NjbPlayer::descriptor() const {
    return m_descriptor;
}

void NjbPlayer::addFault(const NjbFault& fault) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back(ArmedFault{fault, 0});
}

void NjbPlayer::clearFaults() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

std::size_t NjbPlayer::pendingFaults() const {
    std::lock_guard lock(m_mutex);
    return m_faults.size();
}

// The first matching fault to reach its occurrence is removed and returned, and faults armed
// behind it do not count this command. With occurrence 2, the first matching command raises seen
// to 1 and passes; the second raises it to 2 and fires. A fault without a detail matches whatever
// detail is given.
std::optional<NjbFault> NjbPlayer::takeFault(std::uint32_t command, std::uint32_t detail) {
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->fault.command != command || (it->fault.detail && *it->fault.detail != detail)) {
            continue;
        }
        if (++it->seen < it->fault.occurrence) {
            continue;
        }
        // Copied first, since erasing destroys the element that the iterator points to.
        NjbFault fault = it->fault;
        m_faults.erase(it);
        switch (fault.kind) {
        case NjbFault::Kind::Unplug:
            traceFault(command, "unplug");
            // Only a request: m_mutex is still held here, and unplugged() needs it.
            m_unplugRequested = true;
            break;
        case NjbFault::Kind::DiskFull: {
            traceFault(command, "disk full");
            auto guard = m_store->lock();
            if (!m_store->storages.empty()) {
                // Written to the store, so it outlasts the fault, and clearFaults() does not undo
                // it.
                m_store->storages.front().freeOverride = 0;
                m_store->commit();
            }
            break;
        }
        case NjbFault::Kind::Status:
            traceFault(command, "status " + std::to_string(fault.status));
            break;
        case NjbFault::Kind::DropReply:
            traceFault(command, "reply dropped");
            break;
        case NjbFault::Kind::ShortRead:
            traceFault(command, "short reply of " + std::to_string(fault.bytes) + " bytes");
            break;
        case NjbFault::Kind::EmptyRead:
            traceFault(command, "empty reply");
            break;
        }
        return fault;
    }
    return std::nullopt;
}

// Peeks at the first matching fault without counting the command, so one that is not yet due keeps
// its count for the real request. With occurrence 3 and seen 2, 2 + 1 reaches 3 and takeFault()
// fires it; with seen 1 nothing changes.
std::optional<NjbFault> NjbPlayer::takeFaultBefore(std::uint32_t command, std::uint32_t detail) {
    for (const ArmedFault& armed : m_faults) {
        if (armed.fault.command == command && (!armed.fault.detail || *armed.fault.detail == detail)) {
            if (armed.seen + 1 >= armed.fault.occurrence && !armed.fault.allowRetryLoops) {
                return takeFault(command, detail);
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void NjbPlayer::queueReply(Bytes reply, const std::optional<NjbFault>& fault) {
    Reply r{std::move(reply), 0, ReplyMode::Normal};
    if (fault) {
        switch (fault->kind) {
        case NjbFault::Kind::DropReply:
            r.mode = ReplyMode::Drop;
            break;
        case NjbFault::Kind::EmptyRead:
            r.mode = ReplyMode::Empty;
            break;
        case NjbFault::Kind::ShortRead:
            // Can only cut, never pad: of a 40-byte reply, a limit of 12 leaves 12 bytes and a
            // limit of 100 leaves all 40.
            r.bytes.resize(std::min(r.bytes.size(), fault->bytes));
            break;
        default:
            break;
        }
    }
    m_replies.push_back(std::move(r));
}

void NjbPlayer::trace(std::uint32_t code, std::vector<std::uint32_t> params, std::uint32_t result,
                      std::string note) {
    VirtualBus::instance().traceOperation(this, code, std::move(params), result, std::move(note));
}

void NjbPlayer::traceFault(std::uint32_t code, const std::string& note) {
    VirtualBus::instance().traceFault(this, code, note);
}

std::uint64_t NjbPlayer::freeBytes() const {
    auto guard = m_store->lock();
    if (m_store->storages.empty()) {
        return 0;
    }
    return m_store->freeBytes(m_store->storages.front().id);
}

std::uint64_t NjbPlayer::totalBytes() const {
    auto guard = m_store->lock();
    return m_store->storages.empty() ? 0 : m_store->storages.front().capacity;
}

std::uint32_t NjbPlayer::reserveId() {
    auto guard = m_store->lock();
    // The store may not know earlier reservations yet, so the last one counts too: after reserving
    // 12, a store still offering 12 yields 13 and two open transfers never share an id.
    m_reservedId = std::max(m_reservedId + 1, m_store->nextId());
    return m_reservedId;
}

UsbResult NjbPlayer::finishCall(std::unique_lock<std::mutex>& lock, UsbResult result) {
    if (!m_unplugRequested) {
        return result;
    }
    m_unplugRequested = false;
    // Released before the bus is told, because unplugged() locks m_mutex, which is not recursive.
    // The handler's own result is discarded and the host sees the device as gone.
    lock.unlock();
    VirtualBus::instance().unplug(static_cast<const UsbDevice*>(this));
    return UsbResult::failed(UsbStatus::NoDevice);
}

UsbResult NjbPlayer::bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Timeout) {
    std::unique_lock lock(m_mutex);
    if (m_unplugged) {
        return UsbResult::failed(UsbStatus::NoDevice);
    }
    if (endpoint != inEndpoint()) {
        return UsbResult::failed(UsbStatus::InvalidParam);
    }
    if (m_replies.empty()) {
        return UsbResult::failed(UsbStatus::Timeout);
    }
    Reply& head = m_replies.front();
    if (head.mode == ReplyMode::Drop) {
        m_replies.pop_front();
        return UsbResult::failed(UsbStatus::Io);
    }
    if (head.mode == ReplyMode::Empty) {
        m_replies.pop_front();
        return UsbResult::done(0);
    }
    // One read never crosses into the next reply. A 5000-byte reply read with a 2048-byte buffer
    // arrives as 2048, 2048 and 904 bytes, and the last read removes it from the queue. An empty
    // reply gives one successful read of 0 bytes.
    const std::size_t n = std::min(buffer.size(), head.bytes.size() - head.position);
    if (n > 0) {
        std::memcpy(buffer.data(), head.bytes.data() + head.position, n);
    }
    head.position += n;
    if (head.position >= head.bytes.size()) {
        m_replies.pop_front();
    }
    return UsbResult::done(n);
}

UsbResult NjbPlayer::bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data, Timeout) {
    std::unique_lock lock(m_mutex);
    if (m_unplugged) {
        return UsbResult::failed(UsbStatus::NoDevice);
    }
    if (endpoint != 0x02) {
        return UsbResult::failed(UsbStatus::InvalidParam);
    }
    return finishCall(lock, handleBulkOut(data));
}

UsbResult NjbPlayer::control(const ControlSetup& setup, std::span<std::uint8_t> data, Timeout) {
    std::unique_lock lock(m_mutex);
    if (m_unplugged) {
        return UsbResult::failed(UsbStatus::NoDevice);
    }
    return finishCall(lock, handleControl(setup, data));
}

UsbStatus NjbPlayer::clearHalt(std::uint8_t endpoint) {
    std::lock_guard lock(m_mutex);
    if (m_unplugged) {
        return UsbStatus::NoDevice;
    }
    // libnjb clears the IN endpoint after every failed read; a stale reply left queued would be taken as
    // the answer to the next command.
    if (endpoint == inEndpoint()) {
        m_replies.clear();
    }
    return UsbStatus::Ok;
}

UsbStatus NjbPlayer::resetDevice() {
    std::lock_guard lock(m_mutex);
    if (m_unplugged) {
        return UsbStatus::NoDevice;
    }
    m_replies.clear();
    // Runs with m_mutex held, so an override must not call a public method that locks it again.
    dropSession();
    return UsbStatus::Ok;
}

void NjbPlayer::plugged() {
    // Plugged in (again): the player starts afresh, as after power-on.
    std::lock_guard lock(m_mutex);
    m_unplugged = false;
    m_replies.clear();
    dropSession();
}

void NjbPlayer::closed() {
    std::lock_guard lock(m_mutex);
    m_replies.clear();
    dropSession();
}

// From here on transfers, clearHalt() and resetDevice() report NoDevice until plugged() clears the
// flag. Armed faults stay armed.
void NjbPlayer::unplugged() {
    std::lock_guard lock(m_mutex);
    m_unplugged = true;
    m_replies.clear();
    dropSession();
}

std::shared_ptr<NjbPlayer> makeNjbPlayerFor(std::shared_ptr<Store> store) {
    if (!store) {
        return nullptr;
    }
    if (store->family == Family::Njb3) {
        return std::make_shared<Njb3Player>(std::move(store));
    }
    if (store->family == Family::Njb1) {
        return std::make_shared<Njb1Player>(std::move(store));
    }
    return nullptr;
}

// PlayerFactory.h declares this function, so its signature must be changed in both places.
std::shared_ptr<UsbDevice> makeNjbPlayer(std::shared_ptr<Store> store) {
    return makeNjbPlayerFor(std::move(store));
}

} // namespace testbed
