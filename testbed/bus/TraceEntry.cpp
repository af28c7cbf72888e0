/*
 * Turns a trace entry into one line of text for people to read. describe() joins three parts: a
 * prefix shared by every kind, details chosen by kind, and the free note if there is one. It takes
 * its words from toString() for the kind and for the UsbStatus, and keeps no state between calls.
 */
#include "TraceEntry.h"

#include <cstdio>

namespace testbed {

const char* toString(TraceEntry::Kind kind) {
    using K = TraceEntry::Kind;
    switch (kind) {
    case K::Plug:
        return "plug";
    case K::Unplug:
        return "unplug";
    case K::Open:
        return "open";
    case K::Close:
        return "close";
    case K::SetConfiguration:
        return "set-configuration";
    case K::ClaimInterface:
        return "claim";
    case K::ReleaseInterface:
        return "release";
    case K::ClearHalt:
        return "clear-halt";
    case K::Reset:
        return "reset";
    case K::Control:
        return "control";
    case K::BulkOut:
        return "bulk-out";
    case K::BulkIn:
        return "bulk-in";
    case K::InterruptIn:
        return "interrupt-in";
    case K::Operation:
        return "operation";
    case K::Fault:
        return "fault";
    }
    // Reached only for a value outside the listed kinds, so callers still get a printable string.
    return "?";
}

std::string describe(const TraceEntry& e) {
    char buf[160];
    std::string line;
    std::snprintf(buf, sizeof buf, "#%llu dev%d %s", static_cast<unsigned long long>(e.sequence), e.deviceId,
                  toString(e.kind));
    line = buf;
    switch (e.kind) {
    case TraceEntry::Kind::Control:
        // The setup fields are in hex but both lengths in decimal: a full device descriptor read
        // gives " 80 06 0100 0000 18 -> 18 ok".
        std::snprintf(buf, sizeof buf, " %02x %02x %04x %04x %u -> %zu %s", e.setup.requestType,
                      e.setup.request, e.setup.value, e.setup.index, e.setup.length, e.actual,
                      toString(e.status));
        line += buf;
        break;
    case TraceEntry::Kind::BulkOut:
    case TraceEntry::Kind::BulkIn:
    case TraceEntry::Kind::InterruptIn:
        // Bytes moved come before bytes requested, so a short read shows as " ep81 64/512 ok".
        std::snprintf(buf, sizeof buf, " ep%02x %zu/%zu %s", e.endpoint, e.actual, e.requested,
                      toString(e.status));
        line += buf;
        break;
    case TraceEntry::Kind::Operation:
        std::snprintf(buf, sizeof buf, " %04x", e.code);
        line += buf;
        // Appending one parameter at a time keeps the list independent of the size of buf.
        for (std::uint32_t p : e.params) {
            std::snprintf(buf, sizeof buf, " %08x", p);
            line += buf;
        }
        std::snprintf(buf, sizeof buf, " -> %04x", e.result);
        line += buf;
        break;
    case TraceEntry::Kind::Fault:
        std::snprintf(buf, sizeof buf, " %04x", e.code);
        line += buf;
        break;
    default:
        // Success is left unsaid here, so a bare "open" line means Ok.
        if (e.status != UsbStatus::Ok) {
            line += ' ';
            line += toString(e.status);
        }
        break;
    }
    if (!e.note.empty()) {
        line += "  ";
        line += e.note;
    }
    return line;
}

} // namespace testbed
