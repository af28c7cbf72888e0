// For LD_PRELOAD runs: the front ends call plugFromEnvironment() when the client library initialises
// (libusb_init, usb_init). It plugs one player for each store directory named in PELRIN_VIRTUAL_PLAYER
// (several separated by
// ':'), once per process; the players save their stores after every change.
#pragma once

namespace testbed {

inline constexpr const char* kPlayerEnvironmentVariable = "PELRIN_VIRTUAL_PLAYER";

void plugFromEnvironment();

} // namespace testbed
