// Makes the responder for a store, by its family. The NJB players live in testbed/njb, which implements
// makeNjbPlayer(); the MTP player is testbed/mtp's MtpPlayer.
#pragma once

#include <memory>

namespace testbed {

class Store;
class UsbDevice;

std::shared_ptr<UsbDevice> makePlayer(std::shared_ptr<Store> store);

// Implemented in testbed/njb (for Family::Njb3 and Family::Njb1). Returns nullptr for other families.
std::shared_ptr<UsbDevice> makeNjbPlayer(std::shared_ptr<Store> store);

} // namespace testbed
