// The device side of the virtual USB bus: what a responder implements. The virtual MTP player and the virtual
// NJB players (protocol 3 and first generation) all implement this same interface; the two libusb front ends
// reach a device only through VirtualBus, never directly.
//
// Threading: the bus calls these from whatever thread the client library uses, possibly several at once (for
// example a thread blocked on the interrupt endpoint while another does bulk transfers). An implementation
// guards its own state with its own mutex and must never hold it while it waits: wait on a condition variable
// with a deadline, and return UsbStatus::NoDevice as soon as unplugged() has been called.
#pragma once

#include "UsbTypes.h"

#include <chrono>
#include <cstdint>
#include <span>

namespace testbed {

class UsbDevice {
public:
    using Timeout = std::chrono::milliseconds; // zero means wait forever (libusb-1.0's convention)

    virtual ~UsbDevice() = default;

    // The descriptor tree, including the string descriptors. It must stay the same while the device is
    // plugged: the front ends hand pointers into copies of it to the client library.
    virtual const DeviceDescriptor& descriptor() const = 0;

    // Class and vendor requests, and the standard requests the bus does not answer itself (the bus answers
    // GET_DESCRIPTOR from descriptor(), and GET_STATUS / CLEAR_FEATURE(ENDPOINT_HALT) on an endpoint through
    // endpointHalted() / clearHalt()). For an IN request fill at most data.size() bytes and return how many;
    // for an OUT request data holds the payload. Return Stall to refuse the request.
    virtual UsbResult control(const ControlSetup& setup, std::span<std::uint8_t> data, Timeout timeout) = 0;

    // One bulk OUT transfer as the host submitted it (the host may split a logical message into several, and
    // a zero-length transfer is legal).
    virtual UsbResult bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data, Timeout timeout) = 0;

    // One bulk IN transfer. The device sends packets of the endpoint's wMaxPacketSize; the transfer ends with
    // the first short packet (including a zero-length packet) or when the buffer is full. Data that does not
    // fit stays queued for the next read, except when a packet overruns the buffer, which is Overflow.
    // Nothing to send before the deadline is Timeout with length 0.
    virtual UsbResult bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Timeout timeout) = 0;

    // One interrupt IN transfer (events). Default: nothing ever arrives.
    virtual UsbResult interruptIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Timeout timeout);

    // Session-level requests. The defaults accept everything that the descriptor tree allows.
    virtual UsbStatus setConfiguration(int value);
    virtual UsbStatus claimInterface(int number);
    virtual UsbStatus releaseInterface(int number);
    virtual UsbStatus resetDevice();
    virtual bool endpointHalted(std::uint8_t endpoint) const;
    virtual UsbStatus clearHalt(std::uint8_t endpoint);

    // A client opened / closed a handle on the device.
    virtual void opened() {}
    virtual void closed() {}

    // The device is being put on the bus (again): a device plugged in after it was pulled out starts afresh,
    // as after power-on. Called before any client can reach it.
    virtual void plugged() {}

    // The device has been pulled out. Wake every blocked call; from now on every call returns NoDevice
    // (the bus stops calling in, but calls already inside the device must end too).
    virtual void unplugged() {}
};

} // namespace testbed
