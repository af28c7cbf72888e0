#pragma once

#include "UsbTypes.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testbed {

// One line of the bus trace. Transfers are recorded by the bus itself; responders add one Operation entry per
// protocol operation they carry out (an MTP operation, an NJB command) through VirtualBus::traceOperation.
struct TraceEntry {
    enum class Kind {
        Plug,
        Unplug,
        Open,
        Close,
        SetConfiguration,
        ClaimInterface,
        ReleaseInterface,
        ClearHalt,
        Reset,
        Control,
        BulkOut,
        BulkIn,
        InterruptIn,
        Operation,
        Fault, // a responder applied an injected fault
    };

    std::uint64_t sequence = 0;
    std::chrono::steady_clock::time_point time;
    Kind kind = Kind::Control;
    int deviceId = 0;          // PluggedDevice::id()
    std::uint8_t endpoint = 0; // transfers; for ClaimInterface etc. the interface or configuration number
    std::size_t requested = 0; // bytes asked for (IN) or offered (OUT)
    std::size_t actual = 0;    // bytes that went across
    UsbStatus status = UsbStatus::Ok;
    ControlSetup setup;                // Control only
    std::vector<std::uint8_t> head;    // the first bytes of the transfer (at most 32)
    std::uint32_t code = 0;            // Operation: operation code / command id; Fault: the operation it hit
    std::vector<std::uint32_t> params; // Operation: its parameters
    std::uint32_t result = 0;          // Operation: response code / status word
    std::string note;                  // free text (a fault's description, an operation's name)
};

const char* toString(TraceEntry::Kind kind);
std::string describe(const TraceEntry& entry); // one readable line

} // namespace testbed
