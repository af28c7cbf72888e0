#include "device/SupportedPlayers.h"

#include <libmtp.h>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// libnjb has no list to ask for: these are the ids its discovery looks for.
constexpr quint16 kCreativeVendorId = 0x041e;
constexpr std::array<quint16, 13> kCreativeNjbProductIds = {
    0x4100, 0x4101, 0x4108, 0x410b, 0x4109, 0x4110, 0x4111, 0x411b, 0x411e, 0x4126, 0x4127, 0x4136, 0x411d};
// The first NOMAD Jukebox carries the id of the Philips chip it was built on.
constexpr quint16 kNjb1VendorId = 0x0471;
constexpr quint16 kNjb1ProductId = 0x0222;

} // namespace

SupportedPlayers::Family SupportedPlayers::familyOf(quint16 vendorId, quint16 productId) {
    if (vendorId == kNjb1VendorId && productId == kNjb1ProductId)
        return Family::Njb;
    if (vendorId == kCreativeVendorId &&
        std::find(kCreativeNjbProductIds.begin(), kCreativeNjbProductIds.end(), productId) !=
            kCreativeNjbProductIds.end())
        return Family::Njb;
    LIBMTP_device_entry_t* entries = nullptr;
    int count = 0;
    if (LIBMTP_Get_Supported_Devices_List(&entries, &count) != 0 || !entries)
        return Family::None;
    for (int i = 0; i < count; ++i) {
        if (entries[i].vendor_id == vendorId && entries[i].product_id == productId)
            return Family::Mtp;
    }
    return Family::None;
}
