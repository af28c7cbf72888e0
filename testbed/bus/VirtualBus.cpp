/*
 * Routes USB calls to the simulated devices in one process-wide registry and logs their outcomes.
 * A transfer prepares a trace entry, checks that the attachment is still plugged, calls the device
 * or answers a standard request itself, then passes status and byte count to record(). Plugging
 * and unplugging change the registry under the mutex and notify listeners after releasing it. That
 * mutex is not recursive and also guards the trace, the hooks and the bandwidth clock, so it is
 * released before a device's transfer calls, a listener, a hook or record() runs.
 */
#include "VirtualBus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

namespace testbed {

namespace {

constexpr std::size_t kTraceLimit = 1'000'000;
constexpr std::size_t kHeadBytes = 32;

TraceEntry transferEntry(TraceEntry::Kind kind, const PluggedDevice& d, std::uint8_t endpoint,
                         std::size_t requested) {
    TraceEntry e;
    e.kind = kind;
    e.deviceId = d.id();
    e.endpoint = endpoint;
    e.requested = requested;
    return e;
}

// Keeps at most kHeadBytes of the data; a null pointer leaves the head empty.
void setHead(TraceEntry& e, const std::uint8_t* data, std::size_t n) {
    if (data)
        e.head.assign(data, data + std::min(n, kHeadBytes));
}

} // namespace

VirtualBus& VirtualBus::instance() {
    // Never destroyed: client libraries may still call in from atexit handlers.
    static VirtualBus* bus = new VirtualBus;
    return *bus;
}

PluggedDevicePtr VirtualBus::plug(std::shared_ptr<UsbDevice> device, std::uint8_t busNumber) {
    // Called before the device is in m_devices and without the lock, so the device may call back
    // into the bus from here.
    device->plugged();
    PluggedDevicePtr d;
    {
        std::lock_guard lock(m_mutex);
        // The constructor is private to PluggedDevice and its friend, which rules out
        // std::make_shared.
        d.reset(new PluggedDevice(m_nextId++, busNumber, m_nextAddress, std::move(device)));
        // Addresses run from 2 to 127, the highest USB allows, and then start at 2 again; one
        // counter serves all busses. The id, not the address, is what identifies an attachment.
        m_nextAddress = static_cast<std::uint8_t>(m_nextAddress >= 127 ? 2 : m_nextAddress + 1);
        m_devices.push_back(d);
        // Each bus number is listed once and stays listed after its devices are gone, until
        // reset().
        if (std::find(m_busNumbers.begin(), m_busNumbers.end(), busNumber) == m_busNumbers.end())
            m_busNumbers.push_back(busNumber);
    }
    TraceEntry e;
    e.kind = TraceEntry::Kind::Plug;
    e.deviceId = d->id();
    char note[32];
    std::snprintf(note, sizeof note, "%04x:%04x", d->descriptor().vendorId, d->descriptor().productId);
    e.note = note;
    record(std::move(e));
    tellListeners(d, true);
    return d;
}

void VirtualBus::addPlugListener(std::function<void(const PluggedDevicePtr&, bool)> listener) {
    std::lock_guard lock(m_mutex);
    m_plugListeners.push_back(std::move(listener));
}

void VirtualBus::tellListeners(const PluggedDevicePtr& device, bool plugged) {
    std::vector<std::function<void(const PluggedDevicePtr&, bool)>> listeners;
    {
        std::lock_guard lock(m_mutex);
        // Calling a copy lets a listener plug, unplug or add listeners without deadlocking on the
        // mutex. A listener added meanwhile first hears of the next event.
        listeners = m_plugListeners;
    }
    for (auto& listener : listeners)
        listener(device, plugged);
}

void VirtualBus::unplug(const PluggedDevicePtr& device) {
    if (!device)
        return;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find(m_devices.begin(), m_devices.end(), device);
        // When two threads unplug the same attachment, only the one that erases it gets past this
        // point, so the device and the listeners are told once.
        if (it == m_devices.end())
            return;
        m_devices.erase(it);
    }
    // Dead first, so that nothing new gets in; then wake whatever is inside the device.
    device->m_plugged.store(false);
    device->m_device->unplugged();
    TraceEntry e;
    e.kind = TraceEntry::Kind::Unplug;
    e.deviceId = device->id();
    record(std::move(e));
    tellListeners(device, false);
}

void VirtualBus::unplug(const UsbDevice* device) {
    // Gathered first and unplugged after the lock is released, because unplug() takes the mutex
    // again and erases from m_devices. One device can have several attachments.
    std::vector<PluggedDevicePtr> victims;
    {
        std::lock_guard lock(m_mutex);
        for (const PluggedDevicePtr& d : m_devices) {
            if (d->device().get() == device)
                victims.push_back(d);
        }
    }
    for (const PluggedDevicePtr& d : victims)
        unplug(d);
}

void VirtualBus::unplugAll() {
    std::vector<PluggedDevicePtr> all;
    {
        std::lock_guard lock(m_mutex);
        all = m_devices;
    }
    for (const PluggedDevicePtr& d : all)
        unplug(d);
}

std::vector<PluggedDevicePtr> VirtualBus::devices() const {
    std::lock_guard lock(m_mutex);
    return m_devices;
}

std::vector<std::uint8_t> VirtualBus::busNumbers() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::uint8_t> out = m_busNumbers;
    std::sort(out.begin(), out.end());
    return out;
}

// Ids, addresses and sequence numbers carry on across a reset, and hooks and listeners stay
// registered.
void VirtualBus::reset() {
    unplugAll();
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(m_mutex);
        hooks = m_resetHooks;
        m_bandwidth = 0;
        m_wireFreeAt = {};
        m_busNumbers = {1};
    }
    for (auto& hook : hooks)
        hook();
    // The trace is cleared last, so that the Unplug entries from unplugAll() and whatever the
    // hooks record do not show up in the next test.
    std::lock_guard lock(m_mutex);
    m_trace.clear();
    m_traceEnabled = true;
}

void VirtualBus::addResetHook(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_resetHooks.push_back(std::move(hook));
}

void VirtualBus::setBandwidthLimit(std::uint64_t bytesPerSecond) {
    std::lock_guard lock(m_mutex);
    m_bandwidth = bytesPerSecond;
    // Forgets wire time booked at the old rate; otherwise the next transfer would still wait for
    // it.
    m_wireFreeAt = {};
}

std::uint64_t VirtualBus::bandwidthLimit() const {
    std::lock_guard lock(m_mutex);
    return m_bandwidth;
}

void VirtualBus::setTraceEnabled(bool enabled) {
    std::lock_guard lock(m_mutex);
    m_traceEnabled = enabled;
}

bool VirtualBus::traceEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_traceEnabled;
}

std::vector<TraceEntry> VirtualBus::trace() const {
    std::lock_guard lock(m_mutex);
    return m_trace;
}

void VirtualBus::clearTrace() {
    std::lock_guard lock(m_mutex);
    m_trace.clear();
}

// The caller holds m_mutex. The search runs from the back, so the latest attachment wins when a
// device is plugged more than once. Ids start at 1, which leaves 0 to mean not plugged.
int VirtualBus::deviceIdOf(const UsbDevice* device) const {
    for (auto it = m_devices.rbegin(); it != m_devices.rend(); ++it) {
        if ((*it)->device().get() == device)
            return (*it)->id();
    }
    return 0;
}

void VirtualBus::traceOperation(const UsbDevice* device, std::uint32_t code,
                                std::vector<std::uint32_t> params, std::uint32_t result, std::string note) {
    TraceEntry e;
    e.kind = TraceEntry::Kind::Operation;
    e.code = code;
    e.params = std::move(params);
    e.result = result;
    e.note = std::move(note);
    {
        // The lock has a scope of its own because record() below takes it again.
        std::lock_guard lock(m_mutex);
        e.deviceId = deviceIdOf(device);
    }
    record(std::move(e));
}

void VirtualBus::traceFault(const UsbDevice* device, std::uint32_t code, std::string note) {
    TraceEntry e;
    e.kind = TraceEntry::Kind::Fault;
    e.code = code;
    e.note = std::move(note);
    {
        std::lock_guard lock(m_mutex);
        e.deviceId = deviceIdOf(device);
    }
    record(std::move(e));
}

void VirtualBus::record(TraceEntry entry) {
    std::lock_guard lock(m_mutex);
    if (!m_traceEnabled)
        return;
    // At 1,000,000 entries the oldest 500,000 go in one erase, so the remaining ones are shifted
    // once per 500,000 records instead of on each new one.
    if (m_trace.size() >= kTraceLimit)
        m_trace.erase(m_trace.begin(), m_trace.begin() + static_cast<std::ptrdiff_t>(kTraceLimit / 2));
    // Number and time are set under the same lock as the append, so the order of entries in the
    // trace agrees with both. The number keeps counting through trimming and clearTrace().
    entry.sequence = ++m_sequence;
    entry.time = std::chrono::steady_clock::now();
    m_trace.push_back(std::move(entry));
}

void VirtualBus::throttle(std::size_t bytes) {
    std::chrono::steady_clock::time_point until;
    {
        std::lock_guard lock(m_mutex);
        if (m_bandwidth == 0 || bytes == 0)
            return;
        auto now = std::chrono::steady_clock::now();
        // Transfers queue for one wire: at 1,000,000 bytes per second, two of 500,000 bytes
        // arriving together end after 0.5 s and 1.0 s, since the second starts at m_wireFreeAt.
        // Taking the later of the two times means an idle wire saves up no credit.
        auto start = std::max(now, m_wireFreeAt);
        auto cost = std::chrono::nanoseconds(
            static_cast<std::int64_t>(static_cast<double>(bytes) * 1e9 / static_cast<double>(m_bandwidth)));
        m_wireFreeAt = start + cost;
        until = m_wireFreeAt;
    }
    // Sleeps without the lock, on a copy of the deadline, so that other transfers can book their
    // own time meanwhile.
    std::this_thread::sleep_until(until);
}

UsbResult VirtualBus::control(const PluggedDevicePtr& d, const ControlSetup& setup,
                              std::span<std::uint8_t> data, Timeout timeout) {
    TraceEntry e = transferEntry(TraceEntry::Kind::Control, *d, 0, setup.length);
    e.setup = setup;
    UsbResult r;
    if (!d->plugged()) {
        r = UsbResult::failed(UsbStatus::NoDevice);
    } else if (setup.type() == 0 && setup.isIn() && setup.request == 6) {
        // GET_DESCRIPTOR
        std::vector<std::uint8_t> bytes;
        const DeviceDescriptor& desc = d->descriptor();
        // The high byte of value is the descriptor type and the low byte its index: 0x0302 asks
        // for string 2. For a configuration the index is its position in the list, not its
        // bConfigurationValue.
        std::uint8_t type = static_cast<std::uint8_t>(setup.value >> 8);
        std::uint8_t index = static_cast<std::uint8_t>(setup.value & 0xff);
        if (type == 1) {
            bytes = deviceDescriptorBytes(desc);
        } else if (type == 2 && index < desc.configurations.size()) {
            bytes = configDescriptorBytes(desc.configurations[index]);
        } else if (type == 3 && index == 0) {
            bytes = {4, 3, 0x09, 0x04};
        } else if (type == 3 && desc.strings.count(index)) {
            bytes = stringDescriptorBytes(desc.strings.at(index));
        }
        // Still empty when the type is unknown or the index does not exist, which a device refuses
        // with a stall.
        if (bytes.empty()) {
            r = UsbResult::failed(UsbStatus::Stall);
        } else {
            // A short buffer gets the front of the descriptor. Clients rely on this when they read
            // the 9-byte configuration header first to learn the total length.
            std::size_t n = std::min(bytes.size(), data.size());
            std::memcpy(data.data(), bytes.data(), n);
            r = UsbResult::done(n);
        }
    } else if (setup.type() == 0 && setup.recipient() == 2 && setup.request == 0 && setup.isIn()) {
        // GET_STATUS on an endpoint
        if (data.size() < 2) {
            r = UsbResult::failed(UsbStatus::Overflow);
        } else {
            data[0] = d->device()->endpointHalted(static_cast<std::uint8_t>(setup.index)) ? 1 : 0;
            data[1] = 0;
            r = UsbResult::done(2);
        }
    } else if (setup.type() == 0 && setup.recipient() == 2 && setup.request == 1 && setup.value == 0) {
        // CLEAR_FEATURE(ENDPOINT_HALT)
        UsbStatus s = d->device()->clearHalt(static_cast<std::uint8_t>(setup.index));
        r = s == UsbStatus::Ok ? UsbResult::done(0) : UsbResult::failed(s);
    } else {
        r = d->device()->control(setup, data, timeout);
        // Only a success is rewritten when the device was pulled during the call; a failure keeps
        // its own status. The byte count stays as the device reported it.
        if (r.ok() && !d->plugged())
            r = UsbResult::failed(UsbStatus::NoDevice, r.length);
    }
    e.status = r.status;
    e.actual = r.length;
    // For IN only the first r.length bytes were filled in; for OUT the buffer is the payload,
    // shown even when the request failed.
    setHead(e, data.data(), setup.isIn() ? r.length : data.size());
    record(std::move(e));
    return r;
}

UsbResult VirtualBus::bulkOut(const PluggedDevicePtr& d, std::uint8_t endpoint,
                              std::span<const std::uint8_t> data, Timeout timeout) {
    TraceEntry e = transferEntry(TraceEntry::Kind::BulkOut, *d, endpoint, data.size());
    // Taken before the plugged check, so that a write to a dead device still shows what was
    // offered.
    setHead(e, data.data(), data.size());
    UsbResult r;
    if (!d->plugged()) {
        r = UsbResult::failed(UsbStatus::NoDevice);
    } else {
        // The wire time is spent before the device sees the data, as its size is already known.
        throttle(data.size());
        r = d->device()->bulkOut(endpoint, data, timeout);
        if (r.ok() && !d->plugged())
            r = UsbResult::failed(UsbStatus::NoDevice, r.length);
    }
    e.status = r.status;
    e.actual = r.length;
    record(std::move(e));
    return r;
}

UsbResult VirtualBus::bulkIn(const PluggedDevicePtr& d, std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                             Timeout timeout) {
    TraceEntry e = transferEntry(TraceEntry::Kind::BulkIn, *d, endpoint, buffer.size());
    UsbResult r;
    if (!d->plugged()) {
        r = UsbResult::failed(UsbStatus::NoDevice);
    } else {
        r = d->device()->bulkIn(endpoint, buffer, timeout);
        // The size is known only after the device has answered, so the wire time is paid here. An
        // answer of 0 bytes costs nothing.
        throttle(r.length);
    }
    e.status = r.status;
    e.actual = r.length;
    setHead(e, buffer.data(), r.length);
    record(std::move(e));
    return r;
}

UsbResult VirtualBus::interruptIn(const PluggedDevicePtr& d, std::uint8_t endpoint,
                                  std::span<std::uint8_t> buffer, Timeout timeout) {
    TraceEntry e = transferEntry(TraceEntry::Kind::InterruptIn, *d, endpoint, buffer.size());
    UsbResult r;
    if (!d->plugged()) {
        r = UsbResult::failed(UsbStatus::NoDevice);
    } else {
        r = d->device()->interruptIn(endpoint, buffer, timeout);
        // Any outcome gives way to NoDevice once the device is gone, and the length drops to 0, so
        // the trace shows no data either.
        if (!d->plugged())
            r = UsbResult::failed(UsbStatus::NoDevice);
    }
    e.status = r.status;
    e.actual = r.length;
    setHead(e, buffer.data(), r.length);
    record(std::move(e));
    return r;
}

UsbStatus VirtualBus::open(const PluggedDevicePtr& d) {
    UsbStatus s = UsbStatus::NoDevice;
    if (d->plugged()) {
        // A host-side open fault is returned without the device hearing of the attempt.
        s = d->openStatus();
        if (s == UsbStatus::Ok)
            d->device()->opened();
    }
    TraceEntry e = transferEntry(TraceEntry::Kind::Open, *d, 0, 0);
    e.status = s;
    record(std::move(e));
    return s;
}

void VirtualBus::close(const PluggedDevicePtr& d) {
    // A vanished device's handle can still be closed; the device is told only while it is plugged.
    if (d->plugged())
        d->device()->closed();
    record(transferEntry(TraceEntry::Kind::Close, *d, 0, 0));
}

// Forms the whole body of a method: it declares s and e, expects the attachment to be named d, and
// returns. callExpr is evaluated only while the device is plugged. The argument is traced as one
// byte in the endpoint field, so configuration -1 appears as 255.
#define PELRIN_TESTBED_SIMPLE(kindName, argValue, callExpr)                                                  \
    UsbStatus s = d->plugged() ? (callExpr) : UsbStatus::NoDevice;                                           \
    TraceEntry e = transferEntry(TraceEntry::Kind::kindName, *d, static_cast<std::uint8_t>(argValue), 0);    \
    e.status = s;                                                                                            \
    record(std::move(e));                                                                                    \
    return s

UsbStatus VirtualBus::setConfiguration(const PluggedDevicePtr& d, int value) {
    PELRIN_TESTBED_SIMPLE(SetConfiguration, value, d->device()->setConfiguration(value));
}

UsbStatus VirtualBus::claimInterface(const PluggedDevicePtr& d, int number) {
    // A claim status other than Ok is the answer by itself, and the device is not asked.
    PELRIN_TESTBED_SIMPLE(ClaimInterface, number,
                          d->claimStatus() != UsbStatus::Ok ? d->claimStatus()
                                                            : d->device()->claimInterface(number));
}

UsbStatus VirtualBus::releaseInterface(const PluggedDevicePtr& d, int number) {
    PELRIN_TESTBED_SIMPLE(ReleaseInterface, number, d->device()->releaseInterface(number));
}

UsbStatus VirtualBus::clearHalt(const PluggedDevicePtr& d, std::uint8_t endpoint) {
    PELRIN_TESTBED_SIMPLE(ClearHalt, endpoint, d->device()->clearHalt(endpoint));
}

UsbStatus VirtualBus::resetDevice(const PluggedDevicePtr& d) {
    PELRIN_TESTBED_SIMPLE(Reset, 0, d->device()->resetDevice());
}

#undef PELRIN_TESTBED_SIMPLE

// Looks the text up directly, with no control transfer and no trace entry. On failure out is left
// unchanged.
UsbStatus VirtualBus::stringDescriptor(const PluggedDevicePtr& d, std::uint8_t index, std::string& out) {
    if (!d->plugged())
        return UsbStatus::NoDevice;
    const auto& strings = d->descriptor().strings;
    auto it = strings.find(index);
    if (it == strings.end())
        return UsbStatus::InvalidParam;
    out = it->second;
    return UsbStatus::Ok;
}

} // namespace testbed
