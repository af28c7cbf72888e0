#pragma once

#include <QtGlobal>

// The players that the two libraries can drive, by USB vendor and product id: libnjb's fixed table and
// libmtp's device list. Any thread; libmtp's list is a static table that needs no initialisation.
class SupportedPlayers {
public:
    enum class Family { None, Njb, Mtp };

    static Family familyOf(quint16 vendorId, quint16 productId);
    static bool isSupported(quint16 vendorId, quint16 productId) {
        return familyOf(vendorId, productId) != Family::None;
    }
};
