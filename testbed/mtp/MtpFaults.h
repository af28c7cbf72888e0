// Fault injection for the virtual MTP player. A fault names the operation it strikes (0: any), which
// occurrence of that operation (counted from when the fault was added; 0: every one), the phase and what
// happens.
#pragma once

#include "mtp/MtpCodes.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace testbed {

struct MtpFault {
    enum class Phase {
        Command,  // when the command arrives, before the operation runs
        Data,     // during the data phase, at byteOffset into the data (after the 12-byte container header)
        Response, // after the operation ran, when its response is due
    };
    enum class Action {
        Respond, // answer responseCode; at Command the operation is not carried out (data sent is absorbed)
        Busy,    // answer DeviceBusy without carrying out; `times` occurrences in a row
        StorageFull, // answer StoreFull without carrying out
        Stall,       // halt the endpoint (OUT for Command and data sent by the host, IN otherwise)
        Truncate,    // Data IN: end the data at byteOffset; Data OUT: keep only byteOffset bytes;
                     // Response: send only the first byteOffset bytes of the response container
        Corrupt, // Data: flip the byte at byteOffset; Response: flip the byte at byteOffset of the container
        NoResponse, // Command: swallow the command; Data IN: stop sending at byteOffset; Data OUT: take the
                    // data and never respond; Response: never respond
        Delay,      // wait `delay` first (Data: when byteOffset is reached)
        Unplug,     // unplug the player (Data: at byteOffset)
    };

    std::uint16_t operation = 0;
    int occurrence = 1;
    Phase phase = Phase::Command;
    Action action = Action::Respond;
    std::uint16_t responseCode = mtp::RC::GeneralError; // Respond
    std::uint64_t byteOffset = 0;
    int times = 1; // how many consecutive occurrences it strikes, from `occurrence` on
    std::chrono::milliseconds delay{0};

    std::string describe() const;
};

class MtpFaults {
public:
    void add(MtpFault fault);
    void clear();
    bool empty() const;

    // Called once per operation the player receives: the faults that strike this occurrence.
    std::vector<MtpFault> strike(std::uint16_t operation);

private:
    struct Armed {
        MtpFault fault;
        int seen = 0;
    };
    mutable std::mutex m_mutex;
    std::vector<Armed> m_faults;
};

} // namespace testbed
