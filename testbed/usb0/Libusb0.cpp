// libusb-0.1 on the virtual bus. libnjb walks usb_get_busses() itself and reads the descriptor tree through
// the structs of <usb.h>, so those are built here for every plugged device and kept alive until the process
// ends: libnjb keeps pointers into them in its device records.
#include "bus/VirtualBus.h"
#include "player/AutoPlug.h"

#include <usb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using testbed::ControlSetup;
using testbed::PluggedDevicePtr;
using testbed::UsbResult;
using testbed::UsbStatus;
using testbed::VirtualBus;

// What the caller holds between usb_open and usb_close. It has its own reference to the device, so
// it stays usable as an object after an unplug has retired the node. node is the pointer the
// caller passed to usb_open, and interface is the number claimed last, or -1.
struct usb_dev_handle {
    PluggedDevicePtr device;
    struct usb_device* node = nullptr;
    int interface = -1;
};

namespace {

// One device as libnjb sees it: the usb_device with every descriptor struct it points into.
struct Node {
    // Its address is how usb_open recognises the device. Nodes therefore live behind unique_ptr
    // and move between containers without changing place.
    struct usb_device device {};
    std::vector<usb_config_descriptor> configs;
    std::vector<std::vector<usb_interface>> interfaces;
    // A list does not relocate its elements as it grows, so the pointers taken from these vectors
    // stay good while further interfaces are added.
    std::list<std::vector<usb_interface_descriptor>> altsettings;
    std::list<std::vector<usb_endpoint_descriptor>> endpoints;
    // Empty once the node is retired, which makes a later usb_open through it fail.
    PluggedDevicePtr plugged;
};

// Held by unique_ptr and never erased from the map, so a usb_bus pointer handed out once keeps its
// address.
struct Bus {
    struct usb_bus bus {};
};

// Everything the entry points share. The mutex guards it and is not recursive, so a function that
// holds it must not call fail() or anything else that locks it.
struct State {
    std::mutex mutex;
    std::map<int, std::unique_ptr<Node>> nodes; // by PluggedDevice id, for the devices listed now
    std::vector<std::unique_ptr<Node>> retired; // unplugged, still pointed to by libnjb
    std::map<std::uint8_t, std::unique_ptr<Bus>> busses;
    bool hookInstalled = false;
    std::string error = "no error";
};

State& state() {
    static State* s = new State; // never destroyed: libnjb may call in from atexit handlers
    return *s;
}

// Turns a bus status into libusb-0.1's way of failing: errno set, the text kept for usb_strerror,
// and the negative code returned. Timeout, for example, sets ETIMEDOUT and returns -ETIMEDOUT. Ok
// returns 0 and leaves the last error text alone. It locks the state, so call it without the lock.
int fail(const char* function, UsbStatus status) {
    int code = EIO;
    switch (status) {
    case UsbStatus::Ok:
        return 0;
    case UsbStatus::Timeout:
        code = ETIMEDOUT;
        break;
    case UsbStatus::Stall:
        code = EPIPE;
        break;
    case UsbStatus::NoDevice:
        code = ENODEV;
        break;
    case UsbStatus::Io:
        code = EIO;
        break;
    case UsbStatus::Overflow:
        code = EOVERFLOW;
        break;
    case UsbStatus::Busy:
        code = EBUSY;
        break;
    case UsbStatus::InvalidParam:
        code = EINVAL;
        break;
    case UsbStatus::NotSupported:
        code = ENOSYS;
        break;
    case UsbStatus::Access:
        code = EACCES;
        break;
    }
    {
        std::lock_guard lock(state().mutex);
        state().error = std::string(function) + ": " + std::strerror(code);
    }
    // Set last, since building the message could change errno.
    errno = code;
    return -code;
}

// Copies a device's descriptors into the C structs of <usb.h> and joins them with raw pointers
// into the node's own containers. Call it once per node: the containers must not be resized
// afterwards, or the pointers the caller follows would dangle.
void fillNode(Node& n, const PluggedDevicePtr& plugged, struct usb_bus* bus) {
    const testbed::DeviceDescriptor& d = plugged->descriptor();
    n.plugged = plugged;
    // Three digits with leading zeros, as in usbfs names: address 5 becomes "005".
    std::snprintf(n.device.filename, sizeof n.device.filename, "%03u", plugged->address());
    n.device.bus = bus;
    n.device.devnum = plugged->address();
    usb_device_descriptor& dd = n.device.descriptor;
    dd.bLength = USB_DT_DEVICE_SIZE;
    dd.bDescriptorType = USB_DT_DEVICE;
    dd.bcdUSB = d.bcdUSB;
    dd.bDeviceClass = d.deviceClass;
    dd.bDeviceSubClass = d.deviceSubClass;
    dd.bDeviceProtocol = d.deviceProtocol;
    dd.bMaxPacketSize0 = d.maxPacketSize0;
    dd.idVendor = d.vendorId;
    dd.idProduct = d.productId;
    dd.bcdDevice = d.bcdDevice;
    dd.iManufacturer = d.manufacturerString;
    dd.iProduct = d.productString;
    dd.iSerialNumber = d.serialNumberString;
    dd.bNumConfigurations = static_cast<std::uint8_t>(d.configurations.size());

    // Sized before any pointer is taken, because a vector that grew later would move its elements.
    n.configs.resize(d.configurations.size());
    n.interfaces.resize(d.configurations.size());
    for (std::size_t c = 0; c < d.configurations.size(); ++c) {
        const testbed::ConfigDescriptor& cd = d.configurations[c];
        usb_config_descriptor& uc = n.configs[c];
        uc = {};
        uc.bLength = USB_DT_CONFIG_SIZE;
        uc.bDescriptorType = USB_DT_CONFIG;
        uc.bNumInterfaces = static_cast<std::uint8_t>(cd.interfaces.size());
        uc.bConfigurationValue = cd.value;
        uc.iConfiguration = cd.configurationString;
        uc.bmAttributes = cd.attributes;
        uc.MaxPower = cd.maxPower;
        // Adds up the length of the configuration with everything below it. One interface with one
        // alternate setting and three endpoints gives 9 + 9 + 3 * 7 = 39 bytes.
        std::size_t total = USB_DT_CONFIG_SIZE;
        n.interfaces[c].resize(cd.interfaces.size());
        for (std::size_t i = 0; i < cd.interfaces.size(); ++i) {
            // One vector per interface with all its alternate settings side by side, since the
            // caller indexes altsetting[0..num_altsetting - 1].
            auto& alts = n.altsettings.emplace_back(cd.interfaces[i].altsettings.size());
            for (std::size_t a = 0; a < alts.size(); ++a) {
                const testbed::InterfaceDescriptor& id = cd.interfaces[i].altsettings[a];
                usb_interface_descriptor& ui = alts[a];
                ui = {};
                ui.bLength = USB_DT_INTERFACE_SIZE;
                ui.bDescriptorType = USB_DT_INTERFACE;
                ui.bInterfaceNumber = id.number;
                ui.bAlternateSetting = id.alternateSetting;
                ui.bNumEndpoints = static_cast<std::uint8_t>(id.endpoints.size());
                ui.bInterfaceClass = id.interfaceClass;
                ui.bInterfaceSubClass = id.interfaceSubClass;
                ui.bInterfaceProtocol = id.interfaceProtocol;
                ui.iInterface = id.interfaceString;
                total += USB_DT_INTERFACE_SIZE;
                auto& eps = n.endpoints.emplace_back(id.endpoints.size());
                for (std::size_t e = 0; e < eps.size(); ++e) {
                    eps[e] = {};
                    eps[e].bLength = USB_DT_ENDPOINT_SIZE;
                    eps[e].bDescriptorType = USB_DT_ENDPOINT;
                    eps[e].bEndpointAddress = id.endpoints[e].address;
                    eps[e].bmAttributes = id.endpoints[e].attributes;
                    eps[e].wMaxPacketSize = id.endpoints[e].maxPacketSize;
                    eps[e].bInterval = id.endpoints[e].interval;
                    total += USB_DT_ENDPOINT_SIZE;
                }
                // An empty list becomes a null pointer, matching its count of 0. The same is done
                // for alternate settings, interfaces and configurations.
                ui.endpoint = eps.empty() ? nullptr : eps.data();
            }
            n.interfaces[c][i].altsetting = alts.empty() ? nullptr : alts.data();
            n.interfaces[c][i].num_altsetting = static_cast<int>(alts.size());
        }
        uc.wTotalLength = static_cast<std::uint16_t>(total);
        uc.interface = n.interfaces[c].empty() ? nullptr : n.interfaces[c].data();
    }
    n.device.config = n.configs.empty() ? nullptr : n.configs.data();
}

// Drops every listed device into the retired list (their memory stays valid) and empties the busses.
void retireAll(State& s) {
    for (auto& [id, node] : s.nodes) {
        // Off the bus for good: an open handle keeps its own reference, and nothing else needs the player.
        node->plugged.reset();
        s.retired.push_back(std::move(node));
    }
    // The loop left null pointers behind in the map, and usb_open would follow them.
    s.nodes.clear();
    // The bus structs themselves stay, as the caller may still hold them; they only stop listing
    // devices until the next usb_find_devices.
    for (auto& [number, bus] : s.busses) {
        bus->bus.devices = nullptr;
    }
}

// Rebuilds the doubly linked list behind usb_busses from the map, in order of bus number. With
// busses 1 and 3 the global points to 1, whose next is 3, whose next is null. The caller holds the
// state lock.
void relink(State& s) {
    struct usb_bus* previous = nullptr;
    usb_busses = nullptr;
    for (auto& [number, bus] : s.busses) {
        bus->bus.prev = previous;
        bus->bus.next = nullptr;
        if (previous) {
            previous->next = &bus->bus;
        } else {
            usb_busses = &bus->bus;
        }
        previous = &bus->bus;
    }
}

// Registers the hook once per process, however often usb_init is called. The caller holds the
// lock, which also protects the flag.
void installResetHook(State& s) {
    if (s.hookInstalled) {
        return;
    }
    s.hookInstalled = true;
    // Runs when the virtual bus is reset and takes the lock itself, so a reset must not be started
    // by code that already holds it.
    VirtualBus::instance().addResetHook([] {
        State& st = state();
        std::lock_guard lock(st.mutex);
        retireAll(st);
    });
}

// Lets the entry points pass a null handle on as a null device, so that the virtual bus decides on
// the status.
PluggedDevicePtr deviceOf(usb_dev_handle* handle) {
    return handle ? handle->device : nullptr;
}

// A negative timeout counts as 0.
std::chrono::milliseconds timeoutOf(int timeout) {
    return std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
}

} // namespace

// <usb.h> declares it outside its extern "C" block; a global variable's name is not mangled either way.
struct usb_bus* usb_busses = nullptr;

extern "C" {

// May be called repeatedly. The hook goes in before any device is plugged from the environment,
// and the lock is released first so that whatever the plugging runs can take it.
void usb_init(void) {
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        installResetHook(s);
    }
    testbed::plugFromEnvironment();
}

void usb_set_debug(int) {}

// Adds a struct for each bus number not seen before and answers how many were new. Known busses
// keep their struct, and none is ever taken away, so the result counts additions only.
int usb_find_busses(void) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    int changes = 0;
    for (std::uint8_t number : VirtualBus::instance().busNumbers()) {
        auto& bus = s.busses[number];
        if (!bus) {
            bus = std::make_unique<Bus>();
            std::snprintf(bus->bus.dirname, sizeof bus->bus.dirname, "%03u", number);
            bus->bus.location = number;
            ++changes;
        }
    }
    relink(s);
    return changes;
}

// Brings the device lists up to date in three steps: sort the plugged devices into kept and new
// ones, retire the rest, then link the survivors up again per bus. The result counts arrivals and
// departures: with ids 1 and 2 listed and 2 and 3 now plugged, 3 is new, 1 is retired and the
// answer is 2.
int usb_find_devices(void) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    int changes = 0;
    std::map<int, std::unique_ptr<Node>> next;
    for (const PluggedDevicePtr& plugged : VirtualBus::instance().devices()) {
        // A device may sit on a bus that usb_find_busses has not seen yet. The bus is made here
        // because fillNode needs its address, but it does not count as a change.
        auto& bus = s.busses[plugged->busNumber()];
        if (!bus) {
            bus = std::make_unique<Bus>();
            std::snprintf(bus->bus.dirname, sizeof bus->bus.dirname, "%03u", plugged->busNumber());
            bus->bus.location = plugged->busNumber();
        }
        auto existing = s.nodes.find(plugged->id());
        if (existing != s.nodes.end()) {
            // A device that is still plugged keeps its node, so pointers the caller took from an
            // earlier scan go on working.
            next[plugged->id()] = std::move(existing->second);
            s.nodes.erase(existing);
        } else {
            auto node = std::make_unique<Node>();
            fillNode(*node, plugged, &bus->bus);
            next[plugged->id()] = std::move(node);
            ++changes;
        }
    }
    // What is left in the old map has been unplugged. It has to be counted before retireAll
    // empties the map.
    changes += static_cast<int>(s.nodes.size());
    retireAll(s);
    s.nodes = std::move(next);
    for (auto& [number, bus] : s.busses) {
        bus->bus.devices = nullptr;
    }
    // The tail of each bus's list so far. A first lookup yields null, which makes that device the
    // head; later ones are appended, so the lists keep the order of VirtualBus::devices().
    std::map<std::uint8_t, struct usb_device*> last;
    for (const PluggedDevicePtr& plugged : VirtualBus::instance().devices()) {
        auto found = s.nodes.find(plugged->id());
        // The bus is asked a second time here, so a device plugged in since the first loop has no
        // node yet and waits for the next scan.
        if (found == s.nodes.end()) {
            continue;
        }
        struct usb_device* dev = &found->second->device;
        struct usb_bus* bus = &s.busses[plugged->busNumber()]->bus;
        dev->bus = bus;
        dev->next = nullptr;
        dev->prev = last[plugged->busNumber()];
        if (dev->prev) {
            dev->prev->next = dev;
        } else {
            bus->devices = dev;
        }
        last[plugged->busNumber()] = dev;
    }
    relink(s);
    return changes;
}

struct usb_bus* usb_get_busses(void) {
    return usb_busses;
}

// The function has the same name as the struct, so the type must be written with the struct
// keyword from here on.
struct usb_device* usb_device(usb_dev_handle* dev) {
    return dev ? dev->node : nullptr;
}

// Finds the node by comparing addresses, so a pointer that belongs to no node is refused without
// being followed. Retired nodes have given up their device and end in ENODEV as well.
usb_dev_handle* usb_open(struct usb_device* dev) {
    if (!dev) {
        fail("usb_open", UsbStatus::InvalidParam);
        return nullptr;
    }
    PluggedDevicePtr plugged;
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        for (auto& [id, node] : s.nodes) {
            if (&node->device == dev) {
                plugged = node->plugged;
            }
        }
        for (auto& node : s.retired) {
            if (&node->device == dev) {
                plugged = node->plugged;
            }
        }
    }
    if (!plugged) {
        fail("usb_open", UsbStatus::NoDevice);
        return nullptr;
    }
    // Done with the state lock released, because fail() takes it. The local reference keeps the
    // device alive even if it is retired in the meantime.
    const UsbStatus status = VirtualBus::instance().open(plugged);
    if (status != UsbStatus::Ok) {
        fail("usb_open", status);
        return nullptr;
    }
    // The caller owns the handle and gives it back through usb_close.
    auto* handle = new usb_dev_handle;
    handle->device = plugged;
    handle->node = dev;
    return handle;
}

// Ends the handle's reference to the device. The node stays, as the caller may still read its
// descriptors.
int usb_close(usb_dev_handle* dev) {
    if (!dev) {
        return fail("usb_close", UsbStatus::InvalidParam);
    }
    VirtualBus::instance().close(dev->device);
    delete dev;
    return 0;
}

int usb_set_configuration(usb_dev_handle* dev, int configuration) {
    const UsbStatus status = VirtualBus::instance().setConfiguration(deviceOf(dev), configuration);
    return status == UsbStatus::Ok ? 0 : fail("could not set config", status);
}

int usb_claim_interface(usb_dev_handle* dev, int interface) {
    const UsbStatus status = VirtualBus::instance().claimInterface(deviceOf(dev), interface);
    if (status != UsbStatus::Ok) {
        return fail("could not claim interface", status);
    }
    // Written only after success, which relies on claimInterface never answering Ok for the null
    // device of a null handle.
    dev->interface = interface;
    return 0;
}

int usb_release_interface(usb_dev_handle* dev, int interface) {
    const UsbStatus status = VirtualBus::instance().releaseInterface(deviceOf(dev), interface);
    if (status != UsbStatus::Ok) {
        return fail("could not release interface", status);
    }
    dev->interface = -1;
    return 0;
}

// Checks only that the device is still there; the alternate setting asked for is ignored and the
// bus is not told.
int usb_set_altinterface(usb_dev_handle* dev, int) {
    if (!dev || !dev->device || !dev->device->plugged()) {
        return fail("could not set alt intf", UsbStatus::NoDevice);
    }
    return 0;
}

// Does the same as usb_clear_halt and differs only in its error text.
int usb_resetep(usb_dev_handle* dev, unsigned int ep) {
    const UsbStatus status = VirtualBus::instance().clearHalt(deviceOf(dev), static_cast<std::uint8_t>(ep));
    return status == UsbStatus::Ok ? 0 : fail("could not reset ep", status);
}

int usb_clear_halt(usb_dev_handle* dev, unsigned int ep) {
    const UsbStatus status = VirtualBus::instance().clearHalt(deviceOf(dev), static_cast<std::uint8_t>(ep));
    return status == UsbStatus::Ok ? 0 : fail("could not clear/halt ep", status);
}

int usb_reset(usb_dev_handle* dev) {
    const UsbStatus status = VirtualBus::instance().resetDevice(deviceOf(dev));
    return status == UsbStatus::Ok ? 0 : fail("could not reset", status);
}

// Packs the arguments into the field widths of a USB setup packet. One buffer serves both
// directions, and a null one is accepted when size is 0. Answers the number of bytes transferred
// or a negative errno.
int usb_control_msg(usb_dev_handle* dev, int requesttype, int request, int value, int index, char* bytes,
                    int size, int timeout) {
    if (size < 0 || (size > 0 && !bytes)) {
        return fail("error sending control message", UsbStatus::InvalidParam);
    }
    ControlSetup setup;
    setup.requestType = static_cast<std::uint8_t>(requesttype);
    setup.request = static_cast<std::uint8_t>(request);
    setup.value = static_cast<std::uint16_t>(value);
    setup.index = static_cast<std::uint16_t>(index);
    setup.length = static_cast<std::uint16_t>(size);
    const UsbResult result = VirtualBus::instance().control(
        deviceOf(dev), setup,
        std::span(reinterpret_cast<std::uint8_t*>(bytes), static_cast<std::size_t>(size)),
        timeoutOf(timeout));
    return result.ok() ? static_cast<int>(result.length)
                       : fail("error sending control message", result.status);
}

// Answers the number of bytes written, which may be checked against size, or a negative errno.
// Unlike usb_bulk_read it reports a timeout as an error even if part of the data went out.
int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int timeout) {
    if (size < 0 || (size > 0 && !bytes)) {
        return fail("error writing to bulk endpoint", UsbStatus::InvalidParam);
    }
    const UsbResult result = VirtualBus::instance().bulkOut(
        deviceOf(dev), static_cast<std::uint8_t>(ep),
        std::span(reinterpret_cast<const std::uint8_t*>(bytes), static_cast<std::size_t>(size)),
        timeoutOf(timeout));
    return result.ok() ? static_cast<int>(result.length)
                       : fail("error writing to bulk endpoint", result.status);
}

int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
    if (size < 0 || (size > 0 && !bytes)) {
        return fail("error reading from bulk endpoint", UsbStatus::InvalidParam);
    }
    // The direction bit is added here, so a caller may pass the bare endpoint number: 0x02 and
    // 0x82 both read from 0x82.
    const UsbResult result = VirtualBus::instance().bulkIn(
        deviceOf(dev), static_cast<std::uint8_t>(ep | USB_ENDPOINT_IN),
        std::span(reinterpret_cast<std::uint8_t*>(bytes), static_cast<std::size_t>(size)),
        timeoutOf(timeout));
    // A timeout after some data counts as a short read. If 512 of 4096 bytes came in, the answer
    // is 512; failing here would lose bytes the device has already sent.
    if (!result.ok() && !(result.status == UsbStatus::Timeout && result.length > 0)) {
        return fail("error reading from bulk endpoint", result.status);
    }
    return static_cast<int>(result.length);
}

// Shares the bulk path, so a failure also carries the bulk error text.
int usb_interrupt_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int timeout) {
    return usb_bulk_write(dev, ep, bytes, size, timeout);
}

// Sets the direction bit as the bulk read does, but a timeout is an error here even when some
// bytes had arrived.
int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
    if (size < 0 || (size > 0 && !bytes)) {
        return fail("error reading from interrupt endpoint", UsbStatus::InvalidParam);
    }
    const UsbResult result = VirtualBus::instance().interruptIn(
        deviceOf(dev), static_cast<std::uint8_t>(ep | USB_ENDPOINT_IN),
        std::span(reinterpret_cast<std::uint8_t*>(bytes), static_cast<std::size_t>(size)),
        timeoutOf(timeout));
    return result.ok() ? static_cast<int>(result.length)
                       : fail("error reading from interrupt endpoint", result.status);
}

// Gives the raw descriptor, not plain text, cut to buflen and without a terminator. The language
// id is ignored: each index has one string.
int usb_get_string(usb_dev_handle* dev, int index, int, char* buf, size_t buflen) {
    std::string text;
    const UsbStatus status =
        VirtualBus::instance().stringDescriptor(deviceOf(dev), static_cast<std::uint8_t>(index), text);
    if (status != UsbStatus::Ok) {
        return fail("error getting string descriptor", status);
    }
    const std::vector<std::uint8_t> raw = testbed::stringDescriptorBytes(text);
    const std::size_t n = std::min(raw.size(), buflen);
    std::memcpy(buf, raw.data(), n);
    return static_cast<int>(n);
}

int usb_get_string_simple(usb_dev_handle* dev, int index, char* buf, size_t buflen) {
    if (!buf || buflen == 0) {
        return fail("usb_get_string_simple", UsbStatus::InvalidParam);
    }
    std::string text;
    const UsbStatus status =
        VirtualBus::instance().stringDescriptor(deviceOf(dev), static_cast<std::uint8_t>(index), text);
    if (status != UsbStatus::Ok) {
        return fail("error getting string descriptor", status);
    }
    // libusb-0.1 gives the string as ASCII, '?' for everything else.
    std::size_t n = 0;
    // Stops one short of buflen to leave room for the terminating 0, which the returned length
    // does not include.
    for (std::size_t i = 0; i < text.size() && n + 1 < buflen; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Skips the continuation bytes of UTF-8, so a character of several bytes yields a single
        // '?': "Café" comes out as "Caf?" with length 4.
        if ((c & 0xC0) == 0x80) {
            continue;
        }
        buf[n++] = c < 0x80 ? static_cast<char>(c) : '?';
    }
    buf[n] = 0;
    return static_cast<int>(n);
}

// Builds the descriptor bytes anew from the device instead of reading the structs in the node. An
// unknown type or a configuration index past the end is answered as a stall (EPIPE), the way a USB
// device refuses a request.
int usb_get_descriptor(usb_dev_handle* udev, unsigned char type, unsigned char index, void* buf, int size) {
    const PluggedDevicePtr d = deviceOf(udev);
    if (!d || !d->plugged()) {
        return fail("error getting descriptor", UsbStatus::NoDevice);
    }
    std::vector<std::uint8_t> raw;
    if (type == USB_DT_DEVICE) {
        raw = testbed::deviceDescriptorBytes(d->descriptor());
    } else if (type == USB_DT_CONFIG && index < d->descriptor().configurations.size()) {
        raw = testbed::configDescriptorBytes(d->descriptor().configurations[index]);
    } else if (type == USB_DT_STRING) {
        return usb_get_string(udev, index, 0x0409, static_cast<char*>(buf), static_cast<size_t>(size));
    } else {
        return fail("error getting descriptor", UsbStatus::Stall);
    }
    // Longer descriptors are cut to the caller's size. Asking for the first 9 bytes of a
    // configuration therefore works, which is the usual way to learn its total length.
    const std::size_t n = std::min(raw.size(), static_cast<std::size_t>(size < 0 ? 0 : size));
    std::memcpy(buf, raw.data(), n);
    return static_cast<int>(n);
}

// The endpoint is ignored and the request handled as one to the default control pipe.
int usb_get_descriptor_by_endpoint(usb_dev_handle* udev, int, unsigned char type, unsigned char index,
                                   void* buf, int size) {
    return usb_get_descriptor(udev, type, index, buf, size);
}

// Reports that no kernel driver is bound, with an empty name. errno is set directly, so
// usb_strerror goes on giving the previous message.
int usb_get_driver_np(usb_dev_handle*, int, char* name, unsigned int namelen) {
    if (name && namelen > 0) {
        name[0] = 0;
    }
    errno = ENODATA;
    return -ENODATA;
}

// There is no driver to detach, so this gives the same ENODATA answer.
int usb_detach_kernel_driver_np(usb_dev_handle*, int) {
    errno = ENODATA;
    return -ENODATA;
}

// Copies the text under the lock into a buffer of the calling thread, so a failure in another
// thread cannot change it while it is being read. The next call on the same thread overwrites it,
// and text beyond 255 characters is cut.
char* usb_strerror(void) {
    static thread_local char buffer[256];
    State& s = state();
    std::lock_guard lock(s.mutex);
    std::snprintf(buffer, sizeof buffer, "%s", s.error.c_str());
    return buffer;
}

} // extern "C"
