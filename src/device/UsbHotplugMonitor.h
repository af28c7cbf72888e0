#pragma once

#include "device/SupportedPlayers.h"

#include <QtGlobal>

#include <functional>
#include <memory>

// Watches the USB bus through libusb's hot-plug events, on a thread of its own that sleeps in libusb until an
// event comes, and reports the supported players that arrive and leave on the thread that started it,
// through that thread's event loop. It opens nothing, so it never competes with the device object for a
// player.
class UsbHotplugMonitor {
public:
    struct Event {
        bool arrived = false;
        int busNumber = 0;
        int address = 0;
        quint16 vendorId = 0;
        quint16 productId = 0;
        SupportedPlayers::Family family = SupportedPlayers::Family::None;
    };
    using Handler = std::function<void(const Event&)>;

    UsbHotplugMonitor();
    ~UsbHotplugMonitor();
    UsbHotplugMonitor(const UsbHotplugMonitor&) = delete;
    UsbHotplugMonitor& operator=(const UsbHotplugMonitor&) = delete;

    // False when this libusb cannot report hot plug; nothing is watched then. The handler runs on the
    // calling thread, which must run a Qt event loop.
    bool start(Handler handler);
    void stop();
    bool isRunning() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
