/*
 * Sends MTP stores to MtpPlayer and other families to makeNjbPlayer(); a null store yields
 * nullptr.
 */
#include "PlayerFactory.h"

#include "mtp/MtpPlayer.h"
#include "store/Store.h"

namespace testbed {

std::shared_ptr<UsbDevice> makePlayer(std::shared_ptr<Store> store) {
    if (!store)
        return nullptr;
    if (store->family == Family::Mtp)
        return std::make_shared<MtpPlayer>(std::move(store));
    return makeNjbPlayer(std::move(store));
}

} // namespace testbed
