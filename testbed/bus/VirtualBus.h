// The process-wide virtual USB bus. Tests plug devices (responders, see UsbDevice.h) into it; the libusb-1.0
// front end (testbed/usb1) and the libusb-0.1 front end (testbed/usb0) enumerate it and carry every transfer
// through it, so that both client libraries in one process see the same devices.
//
// Locking: one bus mutex guards the registry, the bandwidth clock and the trace, and is never held while a
// device is called. A transfer takes a shared reference to the PluggedDevice under the lock, releases it,
// then calls the device (which may block). Unplugging marks the PluggedDevice dead first, so that calls not
// yet inside the device fail with NoDevice, and then calls UsbDevice::unplugged() so that calls inside it
// end.
#pragma once

#include "TraceEntry.h"
#include "UsbDevice.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace testbed {

class VirtualBus;

// A device as plugged in at one address. Plugging the same UsbDevice again gives a new PluggedDevice with a
// new address, as on a real bus; a dead PluggedDevice stays dead.
class PluggedDevice {
public:
    int id() const { return m_id; } // unique for the life of the process
    std::uint8_t busNumber() const { return m_busNumber; }
    std::uint8_t address() const { return m_address; }
    bool plugged() const { return m_plugged.load(); }
    const std::shared_ptr<UsbDevice>& device() const { return m_device; }
    const DeviceDescriptor& descriptor() const { return m_device->descriptor(); }

    // Faults of the host side: opening the device fails with `openStatus` (Access: the node is not writable
    // by this user), claiming an interface with `claimStatus` (Busy: another process holds it). Ok clears.
    void setOpenStatus(UsbStatus status) { m_openStatus.store(status); }
    void setClaimStatus(UsbStatus status) { m_claimStatus.store(status); }
    UsbStatus openStatus() const { return m_openStatus.load(); }
    UsbStatus claimStatus() const { return m_claimStatus.load(); }

private:
    friend class VirtualBus;
    PluggedDevice(int id, std::uint8_t bus, std::uint8_t address, std::shared_ptr<UsbDevice> device)
        : m_id(id), m_busNumber(bus), m_address(address), m_device(std::move(device)) {}

    int m_id;
    std::uint8_t m_busNumber;
    std::uint8_t m_address;
    std::shared_ptr<UsbDevice> m_device;
    std::atomic<bool> m_plugged{true};
    std::atomic<UsbStatus> m_openStatus{UsbStatus::Ok};
    std::atomic<UsbStatus> m_claimStatus{UsbStatus::Ok};
};

using PluggedDevicePtr = std::shared_ptr<PluggedDevice>;

class VirtualBus {
public:
    using Timeout = UsbDevice::Timeout;

    static VirtualBus& instance();

    // Registry. plug() returns the new attachment; busNumber lets a test put devices on several busses.
    PluggedDevicePtr plug(std::shared_ptr<UsbDevice> device, std::uint8_t busNumber = 1);
    void unplug(const PluggedDevicePtr& device);
    void unplug(const UsbDevice* device); // every attachment of this device (a responder unplugging itself)
    void unplugAll();
    std::vector<PluggedDevicePtr> devices() const; // the plugged ones, in plugging order
    std::vector<std::uint8_t> busNumbers() const;  // 1 at least, plus every bus a device was plugged on

    // Between test cases: unplug everything, clear the trace, lift the bandwidth limit, run the reset hooks
    // (each front end registers one that drops its handles and device lists).
    void reset();
    void addResetHook(std::function<void()> hook);
    // Told of every plug (true) and unplug (false) after it happened, on the thread that did it, without the
    // bus lock held: the libusb-1.0 front end turns them into hot-plug events.
    void addPlugListener(std::function<void(const PluggedDevicePtr&, bool)> listener);

    // Bulk and interrupt throughput limit in bytes per second, shared by all devices; 0 is unlimited (the
    // default). USB 2.0 high speed in practice: about 35'000'000.
    void setBandwidthLimit(std::uint64_t bytesPerSecond);
    std::uint64_t bandwidthLimit() const;

    // Trace of every transfer and operation, recorded while enabled (the default). trace() is a copy.
    void setTraceEnabled(bool enabled);
    bool traceEnabled() const;
    std::vector<TraceEntry> trace() const;
    void clearTrace();
    void traceOperation(const UsbDevice* device, std::uint32_t code, std::vector<std::uint32_t> params,
                        std::uint32_t result, std::string note = {});
    void traceFault(const UsbDevice* device, std::uint32_t code, std::string note);

    // What the front ends call. Each checks that the device is still plugged, records the call in the trace,
    // applies the bandwidth limit (to bulk and interrupt data, outside the lock) and calls the device.
    // Standard GET_DESCRIPTOR and the endpoint GET_STATUS / CLEAR_FEATURE(ENDPOINT_HALT) requests are
    // answered here.
    UsbResult control(const PluggedDevicePtr& d, const ControlSetup& setup, std::span<std::uint8_t> data,
                      Timeout timeout);
    UsbResult bulkOut(const PluggedDevicePtr& d, std::uint8_t endpoint, std::span<const std::uint8_t> data,
                      Timeout timeout);
    UsbResult bulkIn(const PluggedDevicePtr& d, std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                     Timeout timeout);
    UsbResult interruptIn(const PluggedDevicePtr& d, std::uint8_t endpoint, std::span<std::uint8_t> buffer,
                          Timeout timeout);
    UsbStatus open(const PluggedDevicePtr& d);
    void close(const PluggedDevicePtr& d);
    UsbStatus setConfiguration(const PluggedDevicePtr& d, int value);
    UsbStatus claimInterface(const PluggedDevicePtr& d, int number);
    UsbStatus releaseInterface(const PluggedDevicePtr& d, int number);
    UsbStatus clearHalt(const PluggedDevicePtr& d, std::uint8_t endpoint);
    UsbStatus resetDevice(const PluggedDevicePtr& d);
    // A string descriptor as text (UTF-8), or NoDevice / InvalidParam.
    UsbStatus stringDescriptor(const PluggedDevicePtr& d, std::uint8_t index, std::string& out);

private:
    VirtualBus() = default;
    void record(TraceEntry entry);
    void tellListeners(const PluggedDevicePtr& device, bool plugged);
    void throttle(std::size_t bytes);
    int deviceIdOf(const UsbDevice* device) const;

    mutable std::mutex m_mutex;
    std::vector<PluggedDevicePtr> m_devices;
    std::vector<std::uint8_t> m_busNumbers{1};
    std::vector<std::function<void()>> m_resetHooks;
    std::vector<std::function<void(const PluggedDevicePtr&, bool)>> m_plugListeners;
    std::vector<TraceEntry> m_trace;
    bool m_traceEnabled = true;
    std::uint64_t m_sequence = 0;
    int m_nextId = 1;
    std::uint8_t m_nextAddress = 2;
    std::uint64_t m_bandwidth = 0;
    std::chrono::steady_clock::time_point m_wireFreeAt{};
};

} // namespace testbed
