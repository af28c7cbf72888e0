// The libusb-1.0 front end of the virtual bus: the functions libmtp calls, defined here so that they take the
// place of the real library's (linked into a test executable, or preloaded as libusb-1.0.so.0).
#include "bus/VirtualBus.h"
#include "player/AutoPlug.h"

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using testbed::PluggedDevicePtr;
using testbed::UsbStatus;
using testbed::VirtualBus;

namespace {

// One registration. It is copied by value into the snapshots that deliver walks, so the handle,
// not the address, identifies it.
struct HotplugCallback {
    libusb_hotplug_callback_handle handle = 0;
    // Bit mask of the arrived and left events, tested with & in matches.
    int events = 0;
    int vendorId = LIBUSB_HOTPLUG_MATCH_ANY;
    int productId = LIBUSB_HOTPLUG_MATCH_ANY;
    int deviceClass = LIBUSB_HOTPLUG_MATCH_ANY;
    libusb_hotplug_callback_fn function = nullptr;
    void* userData = nullptr;
};

// The raw pointer stays valid while the event waits in a queue, because entries of State::devices
// are not erased.
struct HotplugEvent {
    libusb_device* device;
    libusb_hotplug_event event;
};

} // namespace

// Each libusb_init gives a context of its own, as the real library does: its devices, its transfers and its
// hot-plug callbacks are handled only by the events of that context, so that one thread waiting for hot-plug
// events never takes libmtp's transfers.
struct libusb_context {
    // Submitted transfers in the order they are to run. The queue does not own them: a transfer
    // leaves it when a handler takes it, when it is cancelled or when the bus is reset.
    std::deque<libusb_transfer*> pending;
    std::vector<HotplugCallback> callbacks;
    std::deque<HotplugEvent> events;
    // Stays set until one event handler sees it and clears it, so an interrupt sent while no
    // thread waits ends the next call instead of being lost.
    bool interrupted = false;
};

// One object for each pair of context and plugged device. The context recorded here decides which
// queue a transfer of this device goes to.
struct libusb_device {
    PluggedDevicePtr plugged;
    libusb_context* context = nullptr;
};

// Created by libusb_open and deleted by libusb_close. It points to its device without owning it.
struct libusb_device_handle {
    libusb_device* device = nullptr;
    int configuration = 0; // bConfigurationValue, 0 until set
};

namespace {

// Owns the arrays behind the raw pointers of one libusb_config_descriptor. Once makeConfig has
// linked them, no vector in here may grow, or the pointers handed to the caller would dangle.
struct ConfigHolder {
    libusb_config_descriptor config{};
    std::vector<libusb_interface> interfaces;
    std::vector<std::vector<libusb_interface_descriptor>> altsettings;
    std::vector<std::vector<std::vector<libusb_endpoint_descriptor>>> endpoints;
};

struct State {
    std::mutex mutex;
    // Wakes the event handlers: a transfer submitted, a hot-plug event, an interrupt.
    std::condition_variable wake;
    // Stands in wherever a caller passes a null context.
    libusb_context defaultContext;
    // Contexts and devices live as long as the process: libmtp keeps libusb_device pointers after freeing
    // the list and never unreferences them.
    std::vector<std::unique_ptr<libusb_context>> contexts;
    // The key holds the context as well as the device id, so the same device listed in two
    // contexts gives two libusb_device objects.
    std::map<std::pair<libusb_context*, int>, std::unique_ptr<libusb_device>> devices;
    // Keyed by the address the caller was given, which is all that libusb_free_config_descriptor
    // has to find the holder again.
    std::map<const libusb_config_descriptor*, std::unique_ptr<ConfigHolder>> configs;
    // Starts at 1, so the 0 of a HotplugCallback not yet registered belongs to no registration.
    libusb_hotplug_callback_handle nextCallback = 1;
    // Keeps the bus hooks to one registration per process, however many contexts are created.
    bool hookRegistered = false;
};

// Allocated once and not deleted, so threads or exit handlers that still call in while static
// objects are being destroyed find it intact. The mutex in it is not recursive.
State& state() {
    static State* s = new State;
    return *s;
}

// Gives the return code for the synchronous calls. A value without a case of its own ends up as
// LIBUSB_ERROR_OTHER after the switch.
int toLibusb(UsbStatus s) {
    switch (s) {
    case UsbStatus::Ok:
        return LIBUSB_SUCCESS;
    case UsbStatus::Timeout:
        return LIBUSB_ERROR_TIMEOUT;
    case UsbStatus::Stall:
        return LIBUSB_ERROR_PIPE;
    case UsbStatus::NoDevice:
        return LIBUSB_ERROR_NO_DEVICE;
    case UsbStatus::Io:
        return LIBUSB_ERROR_IO;
    case UsbStatus::Overflow:
        return LIBUSB_ERROR_OVERFLOW;
    case UsbStatus::Busy:
        return LIBUSB_ERROR_BUSY;
    case UsbStatus::InvalidParam:
        return LIBUSB_ERROR_INVALID_PARAM;
    case UsbStatus::NotSupported:
        return LIBUSB_ERROR_NOT_SUPPORTED;
    case UsbStatus::Access:
        return LIBUSB_ERROR_ACCESS;
    }
    return LIBUSB_ERROR_OTHER;
}

// Gives the status of an asynchronous transfer, which knows fewer outcomes than the return codes:
// Io, Busy, InvalidParam, NotSupported and Access all become LIBUSB_TRANSFER_ERROR.
libusb_transfer_status toTransferStatus(UsbStatus s) {
    switch (s) {
    case UsbStatus::Ok:
        return LIBUSB_TRANSFER_COMPLETED;
    case UsbStatus::Timeout:
        return LIBUSB_TRANSFER_TIMED_OUT;
    case UsbStatus::Stall:
        return LIBUSB_TRANSFER_STALL;
    case UsbStatus::NoDevice:
        return LIBUSB_TRANSFER_NO_DEVICE;
    case UsbStatus::Overflow:
        return LIBUSB_TRANSFER_OVERFLOW;
    default:
        return LIBUSB_TRANSFER_ERROR;
    }
}

// The buffer goes first, since its pointer and the flag are read from the transfer itself. With
// the free-buffer flag set, the buffer must come from malloc or a relative of it.
void freeTransfer(libusb_transfer* t) {
    if (t->flags & LIBUSB_TRANSFER_FREE_BUFFER)
        std::free(t->buffer);
    // Pairs with the calloc in libusb_alloc_transfer.
    std::free(t);
}

// Needs no lock, as the address of the default context does not change. Resolve a context with
// this before using it as a key of State::devices: a null key would make a device without a queue
// for its transfers.
libusb_context* contextOf(libusb_context* ctx) {
    return ctx ? ctx : &state().defaultContext;
}

// Runs as the bus's reset hook. It empties the queues of every context but leaves the contexts,
// devices and hot-plug registrations in place, since callers may still hold pointers to them.
void resetFrontEnd() {
    State& s = state();
    // Gathers the transfers under the lock so that they can be freed after it is released.
    std::deque<libusb_transfer*> pending;
    {
        std::lock_guard lock(s.mutex);
        auto drop = [&](libusb_context& c) {
            pending.insert(pending.end(), c.pending.begin(), c.pending.end());
            c.pending.clear();
            c.events.clear();
            c.interrupted = false;
        };
        drop(s.defaultContext);
        for (auto& c : s.contexts)
            drop(*c);
    }
    // Their owners are gone with the test case: free them without calling back.
    for (libusb_transfer* t : pending) {
        // Without this flag the memory belongs to the submitter, so the transfer only leaves the
        // queue.
        if (t->flags & LIBUSB_TRANSFER_FREE_TRANSFER)
            freeTransfer(t);
    }
}

// With the state's mutex held.
libusb_device* deviceLocked(libusb_context* ctx, const PluggedDevicePtr& d) {
    // The lookup inserts an empty slot the first time. Later calls find it filled and return the
    // same pointer, so callers can compare devices by address across listings and events.
    auto& slot = state().devices[{ctx, d->id()}];
    if (!slot) {
        slot = std::make_unique<libusb_device>();
        slot->plugged = d;
        slot->context = ctx;
    }
    return slot.get();
}

// Takes the mutex itself, so code that already holds it must call deviceLocked instead, or it
// would lock itself out.
libusb_device* deviceFor(libusb_context* ctx, const PluggedDevicePtr& d) {
    std::lock_guard lock(state().mutex);
    return deviceLocked(ctx, d);
}

// The event bit and all three filters must agree, and a filter left at LIBUSB_HOTPLUG_MATCH_ANY
// accepts every value. With a vendor id set and the other two left open, each product of that
// vendor matches.
bool matches(const HotplugCallback& c, libusb_device* dev, libusb_hotplug_event event) {
    const testbed::DeviceDescriptor& d = dev->plugged->descriptor();
    return (c.events & event) && (c.vendorId == LIBUSB_HOTPLUG_MATCH_ANY || c.vendorId == d.vendorId) &&
           (c.productId == LIBUSB_HOTPLUG_MATCH_ANY || c.productId == d.productId) &&
           (c.deviceClass == LIBUSB_HOTPLUG_MATCH_ANY || c.deviceClass == d.deviceClass);
}

// Calls the context's callbacks that match, without the mutex held (a callback may call back into the
// library); a callback that answers 1 is deregistered.
void deliver(libusb_context* ctx, libusb_device* dev, libusb_hotplug_event event,
             const std::vector<HotplugCallback>& callbacks) {
    // The list is the caller's snapshot, so a callback that registers or deregisters does not
    // disturb this loop. A registration added meanwhile does not see the current event.
    for (const HotplugCallback& c : callbacks) {
        if (!matches(c, dev, event))
            continue;
        if (c.function(ctx, dev, event, c.userData) == 1) {
            std::lock_guard lock(state().mutex);
            // Compares handles because c is a copy. If the callback has already deregistered
            // itself, nothing is erased.
            std::erase_if(ctx->callbacks, [&](const HotplugCallback& x) { return x.handle == c.handle; });
        }
    }
}

// The bus's plug listener: every context that watches gets the event, for its handler to deliver.
void queueHotplugEvent(const PluggedDevicePtr& d, bool plugged) {
    // Contexts without a callback are skipped, so events do not pile up where nobody would collect
    // them. Nothing is called back from here: the thread that plugs the device only queues, and
    // the callbacks run in the thread that handles events.
    State& s = state();
    const auto event = plugged ? LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED : LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
    {
        std::lock_guard lock(s.mutex);
        auto queue = [&](libusb_context* c) {
            if (!c->callbacks.empty())
                c->events.push_back({deviceLocked(c, d), event});
        };
        queue(&s.defaultContext);
        for (auto& c : s.contexts)
            queue(c.get());
    }
    // All contexts share one condition variable, so every waiter must be woken. Waking a single
    // one could pick a handler of another context, which would go back to sleep while the right
    // one stays asleep.
    s.wake.notify_all();
}

// Looks through every configuration and alternate setting, not just the ones in use, and the first
// match wins. The address includes the direction bit, so 0x81 and 0x01 are different endpoints.
// The result points into d and lives no longer than it.
const testbed::EndpointDescriptor* findEndpoint(const testbed::DeviceDescriptor& d, unsigned char address) {
    for (const auto& c : d.configurations) {
        for (const auto& i : c.interfaces) {
            for (const auto& a : i.altsettings) {
                for (const auto& e : a.endpoints) {
                    if (e.address == address)
                        return &e;
                }
            }
        }
    }
    return nullptr;
}

// Copies the bus's description into the linked C structures libusb promises. The holder is owned
// by State::configs until libusb_free_config_descriptor, and each call builds a new one, so
// callers must free each result.
ConfigHolder* makeConfig(const testbed::ConfigDescriptor& c) {
    auto h = std::make_unique<ConfigHolder>();
    const std::size_t n = c.interfaces.size();
    // The outer vectors get their final size before any address is taken from them, so the
    // pointers set in the loop stay good.
    h->interfaces.resize(n);
    h->altsettings.resize(n);
    h->endpoints.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& alts = c.interfaces[i].altsettings;
        h->altsettings[i].resize(alts.size());
        h->endpoints[i].resize(alts.size());
        for (std::size_t a = 0; a < alts.size(); ++a) {
            const auto& src = alts[a];
            auto& eps = h->endpoints[i][a];
            for (const auto& e : src.endpoints) {
                libusb_endpoint_descriptor ed{};
                ed.bLength = LIBUSB_DT_ENDPOINT_SIZE;
                ed.bDescriptorType = LIBUSB_DT_ENDPOINT;
                ed.bEndpointAddress = e.address;
                ed.bmAttributes = e.attributes;
                ed.wMaxPacketSize = e.maxPacketSize;
                ed.bInterval = e.interval;
                // This may move the array, which is why the address of the endpoints is stored
                // only after the loop has added the last one.
                eps.push_back(ed);
            }
            libusb_interface_descriptor& id = h->altsettings[i][a];
            id.bLength = LIBUSB_DT_INTERFACE_SIZE;
            id.bDescriptorType = LIBUSB_DT_INTERFACE;
            id.bInterfaceNumber = src.number;
            id.bAlternateSetting = src.alternateSetting;
            // Counted from the copied endpoints, so the number and the array below agree. With 0
            // endpoints the pointer must not be followed.
            id.bNumEndpoints = static_cast<uint8_t>(eps.size());
            id.bInterfaceClass = src.interfaceClass;
            id.bInterfaceSubClass = src.interfaceSubClass;
            id.bInterfaceProtocol = src.interfaceProtocol;
            id.iInterface = src.interfaceString;
            id.endpoint = eps.data();
        }
        h->interfaces[i].altsetting = h->altsettings[i].data();
        h->interfaces[i].num_altsetting = static_cast<int>(alts.size());
    }
    libusb_config_descriptor& cd = h->config;
    cd.bLength = LIBUSB_DT_CONFIG_SIZE;
    cd.bDescriptorType = LIBUSB_DT_CONFIG;
    // The length of the configuration in its serialised form, as a device would report it, not the
    // size of these structs.
    cd.wTotalLength = static_cast<uint16_t>(testbed::configDescriptorBytes(c).size());
    cd.bNumInterfaces = static_cast<uint8_t>(n);
    cd.bConfigurationValue = c.value;
    cd.iConfiguration = c.configurationString;
    cd.bmAttributes = c.attributes;
    cd.MaxPower = c.maxPower;
    cd.interface = h->interfaces.data();
    // Taken before the move, which leaves h empty. The move hands over only the pointer, so the
    // holder keeps its address and its inner links stay valid.
    ConfigHolder* raw = h.get();
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.configs[&raw->config] = std::move(h);
    return raw;
}

// A libusb timeout of 0 means no limit, and the bus reads 0 the same way, so the value passes
// through unchanged.
VirtualBus::Timeout toTimeout(unsigned int ms) {
    return VirtualBus::Timeout(ms);
}

} // namespace

extern "C" {

// With a null ctx no context is created and the caller shares the default one. May be called
// repeatedly, and each call that passes a pointer gets a new context.
int LIBUSB_CALL libusb_init(libusb_context** ctx) {
    State& s = state();
    bool first = false;
    {
        std::lock_guard lock(s.mutex);
        if (!s.hookRegistered) {
            s.hookRegistered = true;
            first = true;
        }
        if (ctx) {
            s.contexts.push_back(std::make_unique<libusb_context>());
            *ctx = s.contexts.back().get();
        }
    }
    // Done after the lock is released, because both hooks take the state's mutex themselves. The
    // flag was set under the lock, so only one thread gets here with first true.
    if (first) {
        VirtualBus::instance().addResetHook(resetFrontEnd);
        VirtualBus::instance().addPlugListener(queueHotplugEvent);
    }
    testbed::plugFromEnvironment();
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit(libusb_context* ctx) {
    // The context itself stays: libmtp may still hold devices of it.
    std::lock_guard lock(state().mutex);
    // With its callbacks gone, the context is passed over by queueHotplugEvent and gathers no more
    // events.
    libusb_context* c = contextOf(ctx);
    c->callbacks.clear();
    c->events.clear();
}

// Answers 1 or 0. Hot-plug must be announced here, as callers ask before they register a callback.
int LIBUSB_CALL libusb_has_capability(uint32_t capability) {
    return capability == LIBUSB_CAP_HAS_CAPABILITY || capability == LIBUSB_CAP_HAS_HOTPLUG;
}

// Stores the registration under the lock, then, if enumeration is asked for, reports the devices
// already present to this callback alone, so earlier registrations do not see them again. These
// callbacks run in the caller's thread, before the function returns.
int LIBUSB_CALL libusb_hotplug_register_callback(libusb_context* ctx, int events, int flags, int vendor_id,
                                                 int product_id, int dev_class,
                                                 libusb_hotplug_callback_fn cb_fn, void* user_data,
                                                 libusb_hotplug_callback_handle* callback_handle) {
    if (!cb_fn || !(events & (LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT)))
        return LIBUSB_ERROR_INVALID_PARAM;
    State& s = state();
    libusb_context* c = contextOf(ctx);
    // The values follow the order of the fields in HotplugCallback. The handle stays 0 until it
    // can be drawn under the lock.
    HotplugCallback callback{0, events, vendor_id, product_id, dev_class, cb_fn, user_data};
    std::vector<libusb_device*> present;
    {
        std::lock_guard lock(s.mutex);
        callback.handle = s.nextCallback++;
        c->callbacks.push_back(callback);
        if (flags & LIBUSB_HOTPLUG_ENUMERATE) {
            for (const PluggedDevicePtr& d : VirtualBus::instance().devices())
                present.push_back(deviceLocked(c, d));
        }
    }
    // Stored before the enumeration below, so the callback can already read its own handle, for
    // example to deregister itself.
    if (callback_handle)
        *callback_handle = callback.handle;
    // As the real library does: the devices already there arrive from within the registration.
    for (libusb_device* dev : present)
        deliver(c, dev, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, {callback});
    return LIBUSB_SUCCESS;
}

// An unknown handle, or one that a callback has already given up by answering 1, erases nothing.
void LIBUSB_CALL libusb_hotplug_deregister_callback(libusb_context* ctx,
                                                    libusb_hotplug_callback_handle callback_handle) {
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        std::erase_if(contextOf(ctx)->callbacks,
                      [&](const HotplugCallback& c) { return c.handle == callback_handle; });
    }
    s.wake.notify_all();
}

// May be called from any thread. The flag is set under the mutex so that a handler about to sleep
// cannot miss it between its check and its wait.
void LIBUSB_CALL libusb_interrupt_event_handler(libusb_context* ctx) {
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        contextOf(ctx)->interrupted = true;
    }
    s.wake.notify_all();
}

// Accepts every option and ignores it, so that callers which set a debug level or the like carry
// on.
int LIBUSB_CALL libusb_set_option(libusb_context*, enum libusb_option, ...) {
    return LIBUSB_SUCCESS;
}

// Every call returns the same libusb_device pointers for the same context and devices. Only the
// array is new, and the caller frees it.
ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* ctx, libusb_device*** list) {
    auto devices = VirtualBus::instance().devices();
    // The extra slot, zeroed by calloc, is the null that ends the list. Two devices take three
    // slots and the function returns 2; an empty bus gives a list with just the null and returns
    // 0.
    auto** out = static_cast<libusb_device**>(std::calloc(devices.size() + 1, sizeof(libusb_device*)));
    if (!out)
        return LIBUSB_ERROR_NO_MEM;
    for (std::size_t i = 0; i < devices.size(); ++i)
        out[i] = deviceFor(contextOf(ctx), devices[i]);
    *list = out;
    return static_cast<ssize_t>(devices.size());
}

// Frees the array alone. The flag that asks to unreference the devices has no effect, since they
// are not counted.
void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int) {
    std::free(list);
}

// No count is kept: the object lives as long as the process, so taking and dropping references
// changes nothing.
libusb_device* LIBUSB_CALL libusb_ref_device(libusb_device* dev) {
    return dev;
}

void LIBUSB_CALL libusb_unref_device(libusb_device*) {}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* dev) {
    return dev->plugged->busNumber();
}

uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* dev) {
    return dev->plugged->address();
}

libusb_device* LIBUSB_CALL libusb_get_device(libusb_device_handle* handle) {
    return handle->device;
}

// Filled from the bus's description without a transfer, so the device need not be open.
int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* dev, struct libusb_device_descriptor* desc) {
    const testbed::DeviceDescriptor& d = dev->plugged->descriptor();
    std::memset(desc, 0, sizeof *desc);
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->bcdUSB = d.bcdUSB;
    desc->bDeviceClass = d.deviceClass;
    desc->bDeviceSubClass = d.deviceSubClass;
    desc->bDeviceProtocol = d.deviceProtocol;
    desc->bMaxPacketSize0 = d.maxPacketSize0;
    desc->idVendor = d.vendorId;
    desc->idProduct = d.productId;
    desc->bcdDevice = d.bcdDevice;
    desc->iManufacturer = d.manufacturerString;
    desc->iProduct = d.productString;
    desc->iSerialNumber = d.serialNumberString;
    desc->bNumConfigurations = static_cast<uint8_t>(d.configurations.size());
    return LIBUSB_SUCCESS;
}

// The index is a position in the list, not a bConfigurationValue: index 0 may well have the value
// 1.
int LIBUSB_CALL libusb_get_config_descriptor(libusb_device* dev, uint8_t index,
                                             struct libusb_config_descriptor** config) {
    const testbed::DeviceDescriptor& d = dev->plugged->descriptor();
    if (index >= d.configurations.size())
        return LIBUSB_ERROR_NOT_FOUND;
    *config = &makeConfig(d.configurations[index])->config;
    return LIBUSB_SUCCESS;
}

// Answers with the first configuration, the one whose value libusb_open records. A device without
// configurations gives LIBUSB_ERROR_NOT_FOUND.
int LIBUSB_CALL libusb_get_active_config_descriptor(libusb_device* dev,
                                                    struct libusb_config_descriptor** config) {
    return libusb_get_config_descriptor(dev, 0, config);
}

void LIBUSB_CALL libusb_free_config_descriptor(struct libusb_config_descriptor* config) {
    if (!config)
        return;
    State& s = state();
    // Declared before the lock, so it is destroyed after it: the vectors are freed once the mutex
    // is released. A pointer that is not in the map is ignored.
    std::unique_ptr<ConfigHolder> gone;
    std::lock_guard lock(s.mutex);
    auto it = s.configs.find(config);
    if (it != s.configs.end()) {
        gone = std::move(it->second);
        s.configs.erase(it);
    }
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index,
                                                   unsigned char* data, int length) {
    // At least one byte is needed for the terminating zero.
    if (length <= 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    std::string text;
    UsbStatus st = VirtualBus::instance().stringDescriptor(handle->device->plugged, index, text);
    // A real device stalls when asked for a string it does not have, and libusb reports a stall as
    // LIBUSB_ERROR_PIPE.
    if (st != UsbStatus::Ok)
        return st == UsbStatus::InvalidParam ? LIBUSB_ERROR_PIPE : toLibusb(st);
    // As libusb does: one byte per UTF-16 unit, '?' for anything outside ASCII.
    auto bytes = testbed::stringDescriptorBytes(text);
    int n = 0;
    // Starts at 2 to skip the length and type bytes, and stops at length - 1 to leave room for the
    // zero. For "Ab" the units sit at offsets 2 and 4: a large buffer gets both letters and the
    // result is 2, while a length of 2 gets "A" and the result is 1.
    for (std::size_t i = 2; i + 1 < bytes.size() && n < length - 1; i += 2) {
        unsigned unit = bytes[i] | (bytes[i + 1] << 8);
        data[n++] = static_cast<unsigned char>(unit < 0x80 ? unit : '?');
    }
    data[n] = 0;
    return n;
}

// The bus decides first. On failure no handle is made and the caller's pointer is left as it was.
int LIBUSB_CALL libusb_open(libusb_device* dev, libusb_device_handle** handle) {
    UsbStatus st = VirtualBus::instance().open(dev->plugged);
    if (st != UsbStatus::Ok)
        return toLibusb(st);
    auto* h = new libusb_device_handle;
    h->device = dev;
    const auto& configs = dev->plugged->descriptor().configurations;
    // The device counts as configured from the start, with its first configuration. The value is 0
    // only if there is none or the configuration itself has that value.
    h->configuration = configs.empty() ? 0 : configs.front().value;
    *handle = h;
    return LIBUSB_SUCCESS;
}

// Gives back the bus's open and the handle. The libusb_device stays usable and can be opened
// again.
void LIBUSB_CALL libusb_close(libusb_device_handle* handle) {
    if (!handle)
        return;
    VirtualBus::instance().close(handle->device->plugged);
    delete handle;
}

int LIBUSB_CALL libusb_get_configuration(libusb_device_handle* handle, int* config) {
    *config = handle->configuration;
    // The value is written even when the device has gone, and the return code tells the two cases
    // apart.
    return handle->device->plugged->plugged() ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_set_configuration(libusb_device_handle* handle, int configuration) {
    int r = toLibusb(VirtualBus::instance().setConfiguration(handle->device->plugged, configuration));
    // Recorded only after the bus has accepted it, so after a failure the handle still reports the
    // previous value. Other handles of the same device keep their own.
    if (r == LIBUSB_SUCCESS)
        handle->configuration = configuration;
    return r;
}

int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interface_number) {
    return toLibusb(VirtualBus::instance().claimInterface(handle->device->plugged, interface_number));
}

int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int interface_number) {
    return toLibusb(VirtualBus::instance().releaseInterface(handle->device->plugged, interface_number));
}

// Any interface and setting is accepted while the device is plugged, and the choice is not
// recorded.
int LIBUSB_CALL libusb_set_interface_alt_setting(libusb_device_handle* handle, int, int) {
    return handle->device->plugged->plugged() ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_clear_halt(libusb_device_handle* handle, unsigned char endpoint) {
    return toLibusb(VirtualBus::instance().clearHalt(handle->device->plugged, endpoint));
}

int LIBUSB_CALL libusb_reset_device(libusb_device_handle* handle) {
    return toLibusb(VirtualBus::instance().resetDevice(handle->device->plugged));
}

// No kernel driver is ever bound on the virtual bus, so a plugged device answers 0 and callers
// have no reason to detach one.
int LIBUSB_CALL libusb_kernel_driver_active(libusb_device_handle* handle, int) {
    return handle->device->plugged->plugged() ? 0 : LIBUSB_ERROR_NO_DEVICE;
}

// LIBUSB_ERROR_NOT_FOUND is libusb's way of saying that there was no driver to detach, which
// callers can tell from a lost device.
int LIBUSB_CALL libusb_detach_kernel_driver(libusb_device_handle* handle, int) {
    return handle->device->plugged->plugged() ? LIBUSB_ERROR_NOT_FOUND : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_attach_kernel_driver(libusb_device_handle* handle, int) {
    return handle->device->plugged->plugged() ? LIBUSB_ERROR_NOT_FOUND : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* handle, uint8_t request_type, uint8_t bRequest,
                                        uint16_t wValue, uint16_t wIndex, unsigned char* data,
                                        uint16_t wLength, unsigned int timeout) {
    // The direction is carried by the top bit of request_type, so one buffer of wLength bytes
    // serves for both reading and writing.
    testbed::ControlSetup setup{request_type, bRequest, wValue, wIndex, wLength};
    auto r = VirtualBus::instance().control(handle->device->plugged, setup,
                                            std::span<std::uint8_t>(data, wLength), toTimeout(timeout));
    // On success the result is the number of data bytes, which may be less than wLength or 0. On
    // failure it is a negative code and the length is dropped.
    return r.ok() ? static_cast<int>(r.length) : toLibusb(r.status);
}

int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                     unsigned char* data, int length, int* transferred,
                                     unsigned int timeout) {
    const PluggedDevicePtr& d = handle->device->plugged;
    // A negative length would turn into a huge size in the conversion, so it counts as 0.
    auto size = static_cast<std::size_t>(length < 0 ? 0 : length);
    testbed::UsbResult r;
    if (endpoint & LIBUSB_ENDPOINT_IN) {
        // libmtp reads its interrupt endpoint through this call too.
        const auto* ep = findEndpoint(d->descriptor(), endpoint);
        if (ep && ep->type() == testbed::TransferType::Interrupt)
            r = VirtualBus::instance().interruptIn(d, endpoint, {data, size}, toTimeout(timeout));
        else
            r = VirtualBus::instance().bulkIn(d, endpoint, {data, size}, toTimeout(timeout));
    } else {
        r = VirtualBus::instance().bulkOut(d, endpoint, {data, size}, toTimeout(timeout));
    }
    // Written on failure too, so that a caller whose transfer timed out can still learn how many
    // bytes moved.
    if (transferred)
        *transferred = static_cast<int>(r.length);
    return toLibusb(r.status);
}

int LIBUSB_CALL libusb_interrupt_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                          unsigned char* data, int length, int* transferred,
                                          unsigned int timeout) {
    auto size = static_cast<std::size_t>(length < 0 ? 0 : length);
    auto r = VirtualBus::instance().interruptIn(handle->device->plugged, endpoint, {data, size},
                                                toTimeout(timeout));
    if (transferred)
        *transferred = static_cast<int>(r.length);
    return toLibusb(r.status);
}

struct libusb_transfer* LIBUSB_CALL libusb_alloc_transfer(int iso_packets) {
    // The packet descriptors lie directly behind the struct in the same block. A negative count
    // adds none.
    std::size_t size =
        sizeof(libusb_transfer) +
        sizeof(libusb_iso_packet_descriptor) * static_cast<std::size_t>(iso_packets < 0 ? 0 : iso_packets);
    // Zeroed memory matters: the flags, callback and buffer start empty, so a transfer freed
    // before it is filled in frees nothing else. It must come from the malloc family because
    // freeTransfer uses free.
    auto* t = static_cast<libusb_transfer*>(std::calloc(1, size));
    if (t)
        t->num_iso_packets = iso_packets;
    return t;
}

// The transfer must no longer be pending, as it is not taken out of its queue here.
void LIBUSB_CALL libusb_free_transfer(struct libusb_transfer* transfer) {
    if (transfer)
        freeTransfer(transfer);
}

// Only queues the transfer. The data moves, and the callback runs, when a thread handles the
// events of the device's context. On LIBUSB_ERROR_NO_DEVICE nothing is queued and the transfer
// remains with the caller.
int LIBUSB_CALL libusb_submit_transfer(struct libusb_transfer* transfer) {
    if (!transfer->dev_handle->device->plugged->plugged())
        return LIBUSB_ERROR_NO_DEVICE;
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        transfer->dev_handle->device->context->pending.push_back(transfer);
    }
    s.wake.notify_all();
    return LIBUSB_SUCCESS;
}

// Completes the transfer at once, with the callback running in the calling thread rather than in
// an event handler.
int LIBUSB_CALL libusb_cancel_transfer(struct libusb_transfer* transfer) {
    State& s = state();
    {
        std::lock_guard lock(s.mutex);
        auto& pending = transfer->dev_handle->device->context->pending;
        auto it = std::find(pending.begin(), pending.end(), transfer);
        // Also the answer for a transfer that a handler has taken out and is running at this
        // moment: it will finish with its own result.
        if (it == pending.end())
            return LIBUSB_ERROR_NOT_FOUND;
        pending.erase(it);
    }
    transfer->status = LIBUSB_TRANSFER_CANCELLED;
    transfer->actual_length = 0;
    // Read before the callback, which may free the transfer itself when the flag is not set. The
    // mutex is released by now, so the callback may call back into the library.
    bool freeIt = transfer->flags & LIBUSB_TRANSFER_FREE_TRANSFER;
    if (transfer->callback)
        transfer->callback(transfer);
    if (freeIt)
        freeTransfer(transfer);
    return LIBUSB_SUCCESS;
}

// One call does one thing: it consumes an interrupt, or delivers all queued hot-plug events, or
// runs the oldest transfer. The rest waits for the next call, so callers are expected to loop.
int LIBUSB_CALL libusb_handle_events_timeout_completed(libusb_context* ctx, struct timeval* tv,
                                                       int* completed) {
    if (completed && *completed)
        return LIBUSB_SUCCESS;
    State& s = state();
    libusb_context* c = contextOf(ctx);
    // 1 s and 500000 us give 1500 ms, while anything below a millisecond is cut off, so 999 us
    // gives 0. A null tv also gives 0, but skips the wait below and then lets a pending transfer
    // run without a limit.
    auto wait =
        tv ? std::chrono::milliseconds(tv->tv_sec * 1000 + tv->tv_usec / 1000) : std::chrono::milliseconds(0);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    libusb_transfer* t = nullptr;
    std::deque<HotplugEvent> events;
    std::vector<HotplugCallback> callbacks;
    {
        std::unique_lock lock(s.mutex);
        // Nothing to do: wait for something to arrive until the timeout, as the real library does on its
        // file descriptors.
        s.wake.wait_until(lock, deadline, [&] {
            // Checked under the mutex before sleeping and after each wake-up, so work queued
            // earlier is seen at once, and a wake-up meant for another context leads back to
            // sleep.
            return !tv || c->interrupted || !c->events.empty() || !c->pending.empty() ||
                   (completed && *completed);
        });
        // Comes first, so the interrupted thread returns promptly. Events and transfers stay
        // queued.
        if (c->interrupted) {
            c->interrupted = false;
            return LIBUSB_SUCCESS;
        }
        if (!c->events.empty()) {
            // Takes the whole queue and a copy of the callbacks, so that deliver can run without
            // the mutex.
            events.swap(c->events);
            callbacks = c->callbacks;
        } else if (!c->pending.empty()) {
            // Taken out of the queue while it runs, so no other handler can pick up the same
            // transfer.
            t = c->pending.front();
            c->pending.pop_front();
        }
    }
    if (!events.empty()) {
        for (const HotplugEvent& e : events)
            deliver(c, e.device, e.event, callbacks);
        return LIBUSB_SUCCESS;
    }
    if (!t)
        return LIBUSB_SUCCESS;
    // Our zero timeout means "forever"; a zero timeval means "poll".
    if (tv && wait.count() == 0)
        wait = std::chrono::milliseconds(1);
    // The bus is called without the state's mutex, so other threads can submit, interrupt or plug
    // while this one waits for data.
    const PluggedDevicePtr& d = t->dev_handle->device->plugged;
    auto size = static_cast<std::size_t>(t->length < 0 ? 0 : t->length);
    testbed::UsbResult r;
    if (t->type == LIBUSB_TRANSFER_TYPE_INTERRUPT)
        r = VirtualBus::instance().interruptIn(d, t->endpoint, {t->buffer, size}, wait);
    else if (t->endpoint & LIBUSB_ENDPOINT_IN)
        r = VirtualBus::instance().bulkIn(d, t->endpoint, {t->buffer, size}, wait);
    else
        r = VirtualBus::instance().bulkOut(d, t->endpoint, {t->buffer, size}, wait);
    // Only an empty timeout counts as not due. If some bytes arrived before the time ran out, the
    // transfer completes as LIBUSB_TRANSFER_TIMED_OUT with their number in actual_length.
    if (r.status == UsbStatus::Timeout && r.length == 0) {
        // Not due yet (the transfer's own timeout is 0 for libmtp's event read): keep it pending.
        std::lock_guard lock(s.mutex);
        // Back to the front, where it came from, so it keeps its place ahead of transfers
        // submitted in the meantime.
        c->pending.push_front(t);
        return LIBUSB_SUCCESS;
    }
    t->status = toTransferStatus(r.status);
    t->actual_length = static_cast<int>(r.length);
    // As in libusb_cancel_transfer, the flag is read while the transfer is sure to exist.
    bool freeIt = t->flags & LIBUSB_TRANSFER_FREE_TRANSFER;
    if (t->callback)
        t->callback(t);
    if (freeIt)
        freeTransfer(t);
    // Reached only when a transfer has finished. The returns above, for an interrupt, hot-plug
    // events or a transfer put back, do not set it.
    if (completed)
        *completed = 1;
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_handle_events_timeout(libusb_context* ctx, struct timeval* tv) {
    return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

// Returns after about 60 seconds if nothing arrives, so success does not mean that an event was
// handled.
int LIBUSB_CALL libusb_handle_events(libusb_context* ctx) {
    timeval tv{60, 0};
    return libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
}

// The names are string literals: the caller may keep the pointer and must not free it. A code
// without a case reads as LIBUSB_ERROR_OTHER.
const char* LIBUSB_CALL libusb_error_name(int error_code) {
    switch (error_code) {
    case LIBUSB_SUCCESS:
        return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO:
        return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM:
        return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_NO_DEVICE:
        return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND:
        return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY:
        return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT:
        return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW:
        return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE:
        return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_NOT_SUPPORTED:
        return "LIBUSB_ERROR_NOT_SUPPORTED";
    default:
        return "LIBUSB_ERROR_OTHER";
    }
}

} // extern "C"
