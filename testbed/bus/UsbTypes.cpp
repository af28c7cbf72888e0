/*
 * Builds the byte form of USB descriptors from the plain structs, and gives status values their
 * printable names. Each builder starts with a length and a type byte, then appends the fields in
 * the order the USB standard lays down, with 16-bit values going through put16(). Sizes known only
 * at the end are patched in last. The functions share no state and return a new vector.
 */
#include "UsbTypes.h"

namespace testbed {

const char* toString(UsbStatus status) {
    switch (status) {
    case UsbStatus::Ok:
        return "ok";
    case UsbStatus::Timeout:
        return "timeout";
    case UsbStatus::Stall:
        return "stall";
    case UsbStatus::NoDevice:
        return "no device";
    case UsbStatus::Io:
        return "i/o error";
    case UsbStatus::Overflow:
        return "overflow";
    case UsbStatus::Busy:
        return "busy";
    case UsbStatus::InvalidParam:
        return "invalid parameter";
    case UsbStatus::NotSupported:
        return "not supported";
    case UsbStatus::Access:
        return "access denied";
    }
    return "?";
}

namespace {

// Low byte first, as USB requires: 0x0409 becomes 09 04.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

} // namespace

std::vector<std::uint8_t> deviceDescriptorBytes(const DeviceDescriptor& d) {
    std::vector<std::uint8_t> out{18, 1};
    put16(out, d.bcdUSB);
    out.push_back(d.deviceClass);
    out.push_back(d.deviceSubClass);
    out.push_back(d.deviceProtocol);
    out.push_back(d.maxPacketSize0);
    put16(out, d.vendorId);
    put16(out, d.productId);
    put16(out, d.bcdDevice);
    out.push_back(d.manufacturerString);
    out.push_back(d.productString);
    out.push_back(d.serialNumberString);
    out.push_back(static_cast<std::uint8_t>(d.configurations.size()));
    return out;
}

std::vector<std::uint8_t> configDescriptorBytes(const ConfigDescriptor& c) {
    // The two zeros hold the place of the total length, which is filled in after everything has
    // been appended.
    std::vector<std::uint8_t> out{9,
                                  2,
                                  0,
                                  0,
                                  static_cast<std::uint8_t>(c.interfaces.size()),
                                  c.value,
                                  c.configurationString,
                                  c.attributes,
                                  c.maxPower};
    for (const Interface& i : c.interfaces) {
        for (const InterfaceDescriptor& a : i.altsettings) {
            out.insert(out.end(),
                       {9, 4, a.number, a.alternateSetting, static_cast<std::uint8_t>(a.endpoints.size()),
                        a.interfaceClass, a.interfaceSubClass, a.interfaceProtocol, a.interfaceString});
            for (const EndpointDescriptor& e : a.endpoints) {
                // Four bytes here, two for the packet size and one for the interval make up the
                // declared seven.
                out.insert(out.end(), {7, 5, e.address, e.attributes});
                put16(out, e.maxPacketSize);
                out.push_back(e.interval);
            }
        }
    }
    // The total covers the nested descriptors too: one interface with two endpoints gives 9 + 9 +
    // 2 * 7 = 32, stored as 20 00.
    out[2] = static_cast<std::uint8_t>(out.size() & 0xff);
    out[3] = static_cast<std::uint8_t>(out.size() >> 8);
    return out;
}

std::vector<std::uint8_t> stringDescriptorBytes(const std::string& utf8) {
    std::vector<std::uint8_t> out{0, 3};
    // Decode UTF-8 to UTF-16 (BMP and surrogate pairs); invalid bytes become U+FFFD.
    for (std::size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = 0xFFFD;
        // These defaults stand for a bad lead byte or a sequence cut off by the end of the text:
        // one byte is used up and one U+FFFD written, so the loop always moves on.
        std::size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < utf8.size()) {
            // For C3 A9 this is (3 << 6) | 0x29 = 0xE9.
            cp = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3fu);
            n = 2;
        } else if ((c >> 4) == 14 && i + 2 < utf8.size()) {
            cp = ((c & 0x0fu) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3fu) << 6) |
                 (static_cast<unsigned char>(utf8[i + 2]) & 0x3fu);
            n = 3;
        } else if ((c >> 3) == 30 && i + 3 < utf8.size()) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3fu) << 12) |
                 ((static_cast<unsigned char>(utf8[i + 2]) & 0x3fu) << 6) |
                 (static_cast<unsigned char>(utf8[i + 3]) & 0x3fu);
            n = 4;
        }
        i += n;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here: the top ten bits give D83D and the low ten give DE00.
            cp -= 0x10000;
            put16(out, static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            put16(out, static_cast<std::uint16_t>(0xDC00 + (cp & 0x3ff)));
        } else {
            put16(out, static_cast<std::uint16_t>(cp));
        }
        // The length has to fit in one byte and each unit takes two, so 254 is the largest even
        // size: two header bytes and 126 units.
        if (out.size() >= 254)
            break;
    }
    if (out.size() > 254)
        out.resize(254);
    out[0] = static_cast<std::uint8_t>(out.size());
    return out;
}

} // namespace testbed
