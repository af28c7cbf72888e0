/*
 * Turns PTP values into little-endian bytes and back: integers go lowest byte first, text is UTF-8
 * in memory and counted UTF-16 on the wire, and arrays carry a 32-bit element count in front.
 * Writer appends, so the order of the calls is the layout of the dataset. Reader moves one
 * position forward and keeps a failure flag: once a read does not fit, later reads give zero or
 * empty values, so a caller can parse a whole dataset and test ok() at the end. The date helpers
 * convert between epoch seconds and UTC text.
 */
#include "PtpCodec.h"

#include <cstdio>
#include <ctime>

namespace testbed::ptp {

void Writer::u16(std::uint16_t v) {
    m_out.push_back(static_cast<std::uint8_t>(v));
    m_out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Writer::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void Writer::u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

namespace {

// The lead byte picks the sequence length: C3 A9 gives (3 << 6) | 0x29 = 0xE9. A byte that starts
// no sequence, or whose sequence runs past the end, becomes U+FFFD and uses up one byte, so
// decoding goes on at the next one.
std::vector<std::uint16_t> toUtf16(const std::string& s) {
    std::vector<std::uint16_t> out;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::uint32_t cp = 0xFFFD;
        std::size_t n = 1;
        auto cont = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]) & 0x3fu; };
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            cp = ((c & 0x1fu) << 6) | cont(1);
            n = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0fu) << 12) | (cont(1) << 6) | cont(2);
            n = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
            n = 4;
        }
        i += n;
        if (cp >= 0x10000) {
            // Code points above 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600, which splits
            // into D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3ff)));
        } else {
            out.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    return out;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

} // namespace

void Writer::string(const std::string& utf8) {
    // An empty string is a single zero count, with no terminator after it.
    if (utf8.empty()) {
        u8(0);
        return;
    }
    std::vector<std::uint16_t> units = toUtf16(utf8);
    // The count is one byte and includes the terminator, so 254 units plus the zero give its limit
    // of 255.
    if (units.size() > 254)
        units.resize(254);
    u8(static_cast<std::uint8_t>(units.size() + 1));
    for (std::uint16_t unit : units)
        u16(unit);
    u16(0);
}

void Writer::u16Array(std::span<const std::uint16_t> values) {
    u32(static_cast<std::uint32_t>(values.size()));
    for (std::uint16_t v : values)
        u16(v);
}

void Writer::u32Array(std::span<const std::uint32_t> values) {
    u32(static_cast<std::uint32_t>(values.size()));
    for (std::uint32_t v : values)
        u32(v);
}

void Writer::value(const Value& v) {
    switch (v.type) {
    case Int8:
    case UInt8:
        u8(static_cast<std::uint8_t>(v.number));
        break;
    case Int16:
    case UInt16:
        u16(static_cast<std::uint16_t>(v.number));
        break;
    case Int32:
    case UInt32:
        u32(static_cast<std::uint32_t>(v.number));
        break;
    case Int64:
    case UInt64:
        u64(v.number);
        break;
    case Int128:
    case UInt128:
        // Value holds 64 bits, so the low half goes first and the high half is zero.
        u64(v.number);
        u64(0);
        break;
    case AUInt8:
        u32(static_cast<std::uint32_t>(v.bytes.size()));
        bytes(v.bytes);
        break;
    case AUInt16:
        u32(static_cast<std::uint32_t>(v.array.size()));
        for (std::uint64_t x : v.array)
            u16(static_cast<std::uint16_t>(x));
        break;
    case AUInt32:
        u32(static_cast<std::uint32_t>(v.array.size()));
        for (std::uint64_t x : v.array)
            u32(static_cast<std::uint32_t>(x));
        break;
    case String:
        string(v.text);
        break;
    // An unlisted type adds no bytes at all.
    default:
        break;
    }
}

bool Reader::need(std::size_t n) {
    // m_pos never passes the end, so the subtraction cannot wrap, whereas adding a huge n to m_pos
    // could.
    if (!m_ok || m_data.size() - m_pos < n) {
        m_ok = false;
        return false;
    }
    return true;
}

std::uint8_t Reader::u8() {
    if (!need(1))
        return 0;
    return m_data[m_pos++];
}

std::uint16_t Reader::u16() {
    if (!need(2))
        return 0;
    std::uint16_t v = static_cast<std::uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
    m_pos += 2;
    return v;
}

std::uint32_t Reader::u32() {
    if (!need(4))
        return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(m_data[m_pos + static_cast<std::size_t>(i)]) << (8 * i);
    m_pos += 4;
    return v;
}

std::uint64_t Reader::u64() {
    // Two statements fix the order, low half first. If only four bytes are left, the low half is
    // returned and ok() turns false.
    std::uint64_t lo = u32();
    std::uint64_t hi = u32();
    return lo | (hi << 32);
}

std::string Reader::string() {
    std::uint8_t n = u8();
    std::string out;
    // The whole string is checked before any unit is read, so a cut one gives empty text, not half
    // of it.
    if (n == 0 || !need(2u * n))
        return out;
    std::vector<std::uint16_t> units;
    for (int i = 0; i < n; ++i)
        units.push_back(u16());
    // The terminator is part of the count but not of the text. Zeros inside the text stay.
    while (!units.empty() && units.back() == 0)
        units.pop_back();
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t cp = units[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // Reverses the split in toUtf16: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::vector<std::uint32_t> Reader::u32Array() {
    std::uint32_t n = u32();
    std::vector<std::uint32_t> out;
    // The product is 64 bits wide: 0x40000000 elements would wrap to 0 bytes in 32 bits and pass.
    // Checking before reserve() keeps a false count from asking for gigabytes.
    if (!need(4ull * n))
        return out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i)
        out.push_back(u32());
    return out;
}

Value Reader::value(std::uint16_t type) {
    Value v;
    v.type = type;
    switch (type) {
    case Int8:
    case UInt8:
        v.number = u8();
        break;
    case Int16:
    case UInt16:
        v.number = u16();
        break;
    case Int32:
    case UInt32:
        v.number = u32();
        break;
    case Int64:
    case UInt64:
        v.number = u64();
        break;
    case Int128:
    case UInt128:
        v.number = u64();
        // Reads past the high half, which Value cannot hold, so the next field starts in the right
        // place.
        u64();
        break;
    case AUInt8: {
        std::uint32_t n = u32();
        if (need(n)) {
            v.bytes.assign(m_data.begin() + static_cast<std::ptrdiff_t>(m_pos),
                           m_data.begin() + static_cast<std::ptrdiff_t>(m_pos + n));
            m_pos += n;
        }
        break;
    }
    case AUInt16: {
        std::uint32_t n = u32();
        if (need(2ull * n)) {
            for (std::uint32_t i = 0; i < n; ++i)
                v.array.push_back(u16());
        }
        break;
    }
    case AUInt32: {
        std::uint32_t n = u32();
        if (need(4ull * n)) {
            for (std::uint32_t i = 0; i < n; ++i)
                v.array.push_back(u32());
        }
        break;
    }
    case String:
        v.text = string();
        break;
    default:
        // The length of an unknown type is unknown too, so nothing after it could be read in step.
        m_ok = false;
        break;
    }
    return v;
}

std::string formatDate(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::optional<std::int64_t> parseDate(const std::string& text) {
    int y, mo, d, h = 0, mi = 0, s = 0;
    // Year, month and day are required. Missing time fields stay 0, so "20240229T1230" means
    // 12:30:00, and text after the seconds is ignored.
    if (std::sscanf(text.c_str(), "%4d%2d%2dT%2d%2d%2d", &y, &mo, &d, &h, &mi, &s) < 3)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm takes the fields as UTC, matching gmtime_r in formatDate, so the host's time zone
    // plays no part.
    return static_cast<std::int64_t>(timegm(&tm));
}

} // namespace testbed::ptp
