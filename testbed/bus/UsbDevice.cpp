/*
 * Default answers for a device that overrides only the pure virtual calls: session requests are
 * checked against the descriptor tree, and no state is kept.
 */
#include "UsbDevice.h"

namespace testbed {

UsbResult UsbDevice::interruptIn(std::uint8_t, std::span<std::uint8_t>, Timeout) {
    // Returns at once without waiting out the timeout.
    return UsbResult::failed(UsbStatus::Timeout);
}

UsbStatus UsbDevice::setConfiguration(int value) {
    for (const ConfigDescriptor& c : descriptor().configurations) {
        if (c.value == value)
            return UsbStatus::Ok;
    }
    return UsbStatus::InvalidParam;
}

UsbStatus UsbDevice::claimInterface(int number) {
    for (const ConfigDescriptor& c : descriptor().configurations) {
        for (const Interface& i : c.interfaces) {
            // Alternate settings share one interface number, so looking at the first is enough; an
            // empty list is skipped.
            if (!i.altsettings.empty() && i.altsettings.front().number == number)
                return UsbStatus::Ok;
        }
    }
    return UsbStatus::InvalidParam;
}

UsbStatus UsbDevice::releaseInterface(int number) {
    return claimInterface(number);
}

UsbStatus UsbDevice::resetDevice() {
    return UsbStatus::Ok;
}

bool UsbDevice::endpointHalted(std::uint8_t) const {
    return false;
}

UsbStatus UsbDevice::clearHalt(std::uint8_t) {
    return UsbStatus::Ok;
}

} // namespace testbed
