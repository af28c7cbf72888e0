// For LD_PRELOAD runs: the front ends call plugFromEnvironment() when the client library initialises
// (libusb_init, usb_init). It plugs one player for each store directory named in PELRIN_VIRTUAL_PLAYER
// (several separated by ':'), once per process; the players save their stores after every change.
//
// PELRIN_VIRTUAL_PLAYER_BUS_SPEED (bytes per second) limits the bus as VirtualBus::setBandwidthLimit does.
// PELRIN_VIRTUAL_PLAYER_CONTROL names the directories (separated by ':', as in PELRIN_VIRTUAL_PLAYER) whose
// control FIFO (controlPath) this process serves, each on a thread of its own: a line "plug" plugs that
// directory's player in again, "unplug" pulls it out, as a user does with the cable while the program runs;
// "lock" and "unlock" lock and unlock an MTP player's screen.
#pragma once

#include <string>

namespace testbed {

inline constexpr const char* kPlayerEnvironmentVariable = "PELRIN_VIRTUAL_PLAYER";
inline constexpr const char* kBusSpeedEnvironmentVariable = "PELRIN_VIRTUAL_PLAYER_BUS_SPEED";
inline constexpr const char* kControlEnvironmentVariable = "PELRIN_VIRTUAL_PLAYER_CONTROL";

void plugFromEnvironment();

// The FIFO through which `pelrin-virtual-player plug|unplug DIR` reaches the process that runs DIR's player.
std::string controlPath(const std::string& dir);

} // namespace testbed
