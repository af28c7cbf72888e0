// Plain USB types shared by the virtual bus, its two libusb front ends (libusb-1.0 for libmtp, libusb-0.1 for
// libnjb) and every responder. Nothing here depends on either libusb's headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testbed {

// The few outcomes a transfer can have. Each front end maps them onto its own error codes
// (libusb-1.0: LIBUSB_ERROR_*, libusb-0.1: negative errno values).
enum class UsbStatus {
    Ok,
    Timeout,      // nothing arrived (or could be taken) before the timeout
    Stall,        // the endpoint is halted, or a control request was refused
    NoDevice,     // the device was unplugged, before or during the call
    Io,           // a transport error: truncated or garbled on the wire
    Overflow,     // the device sent more than the buffer holds (babble)
    Busy,         // the interface is claimed elsewhere
    InvalidParam, // unknown endpoint, interface or configuration
    NotSupported, // the device does not implement this kind of request
    Access,       // this user may not open the device node
};

const char* toString(UsbStatus status);

// The outcome of one transfer: its status and how many bytes went across. A failed transfer may still have
// moved some bytes (a timeout after a partial read, an unplug in the middle of a write).
struct UsbResult {
    UsbStatus status = UsbStatus::Ok;
    std::size_t length = 0;

    bool ok() const { return status == UsbStatus::Ok; }
    static UsbResult done(std::size_t n) { return {UsbStatus::Ok, n}; }
    static UsbResult failed(UsbStatus s, std::size_t n = 0) { return {s, n}; }
};

enum class TransferType : std::uint8_t { Control = 0, Isochronous = 1, Bulk = 2, Interrupt = 3 };

struct EndpointDescriptor {
    std::uint8_t address = 0;    // bit 7 set for IN
    std::uint8_t attributes = 2; // low two bits: TransferType
    std::uint16_t maxPacketSize = 512;
    std::uint8_t interval = 0;

    bool isIn() const { return (address & 0x80) != 0; }
    TransferType type() const { return static_cast<TransferType>(attributes & 3); }
};

struct InterfaceDescriptor {
    std::uint8_t number = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    std::uint8_t interfaceString = 0; // iInterface: index into DeviceDescriptor::strings, 0 for none
    std::vector<EndpointDescriptor> endpoints;
};

// One interface number with its alternate settings, in the order libusb lists them.
struct Interface {
    std::vector<InterfaceDescriptor> altsettings;
};

struct ConfigDescriptor {
    std::uint8_t value = 1; // bConfigurationValue
    std::uint8_t configurationString = 0;
    std::uint8_t attributes = 0x80;
    std::uint8_t maxPower = 50; // in units of 2 mA
    std::vector<Interface> interfaces;
};

struct DeviceDescriptor {
    std::uint16_t bcdUSB = 0x0200;
    std::uint8_t deviceClass = 0;
    std::uint8_t deviceSubClass = 0;
    std::uint8_t deviceProtocol = 0;
    std::uint8_t maxPacketSize0 = 64;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0x0100;
    std::uint8_t manufacturerString = 0;
    std::uint8_t productString = 0;
    std::uint8_t serialNumberString = 0;
    std::vector<ConfigDescriptor> configurations;
    // String descriptors by index, UTF-8; index 0 (the language list) is answered by the bus as 0x0409.
    std::map<std::uint8_t, std::string> strings;
};

// The eight bytes of a control request's setup packet.
struct ControlSetup {
    std::uint8_t requestType = 0; // bit 7 set: device to host
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;

    bool isIn() const { return (requestType & 0x80) != 0; }
    std::uint8_t type() const { return (requestType >> 5) & 3; }  // 0 standard, 1 class, 2 vendor
    std::uint8_t recipient() const { return requestType & 0x1f; } // 0 device, 1 interface, 2 endpoint
};

// Serialises the descriptor tree as a device would send it (GET_DESCRIPTOR): the 18-byte device descriptor,
// the full configuration descriptor with its interfaces and endpoints, and UTF-16LE string descriptors.
std::vector<std::uint8_t> deviceDescriptorBytes(const DeviceDescriptor& d);
std::vector<std::uint8_t> configDescriptorBytes(const ConfigDescriptor& c);
std::vector<std::uint8_t> stringDescriptorBytes(const std::string& utf8);

} // namespace testbed
