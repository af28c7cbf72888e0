/*
 * Keeps armed faults in a list behind one mutex, each with its own count of the matching
 * operations seen since it was added, and hands out copies of those that are due, so a caller
 * never holds a reference into the list.
 */
#include "MtpFaults.h"

#include <cstdio>

namespace testbed {

std::string MtpFault::describe() const {
    static const char* phases[] = {"command", "data", "response"};
    static const char* actions[] = {"respond", "busy",        "storage-full", "stall", "truncate",
                                    "corrupt", "no-response", "delay",        "unplug"};
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s %s op %04x #%d code %04x offset %llu", phases[static_cast<int>(phase)],
                  actions[static_cast<int>(action)], operation, occurrence, responseCode,
                  static_cast<unsigned long long>(byteOffset));
    return buf;
}

void MtpFaults::add(MtpFault fault) {
    std::lock_guard lock(m_mutex);
    m_faults.push_back({fault, 0});
}

void MtpFaults::clear() {
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

bool MtpFaults::empty() const {
    std::lock_guard lock(m_mutex);
    return m_faults.empty();
}

std::vector<MtpFault> MtpFaults::strike(std::uint16_t operation) {
    std::vector<MtpFault> out;
    std::lock_guard lock(m_mutex);
    for (Armed& a : m_faults) {
        if (a.fault.operation != 0 && a.fault.operation != operation)
            continue;
        // The count goes up for each matching operation, due or not. With occurrence 2 and times 3
        // the fault comes back for the 2nd, 3rd and 4th match; with occurrence 0 it comes back
        // each time and times is not looked at.
        int n = ++a.seen;
        if (a.fault.occurrence == 0 || (n >= a.fault.occurrence && n < a.fault.occurrence + a.fault.times))
            out.push_back(a.fault);
    }
    return out;
}

} // namespace testbed
