/*
 * Converts text between UTF-8 and the encodings sent to and from the players. Each conversion
 * passes through UTF-16 units: fromUtf8 and toUtf8 do the decoding and encoding, and the other
 * functions add byte order, length limits and terminators or narrow the units to single bytes.
 * Malformed UTF-8 is dropped without an error, so it never reaches the wire.
 */
#include "NjbText.h"

namespace testbed::njbtext {

std::u16string fromUtf8(const std::string& text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        size_t extra = 0;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            // A stray continuation byte or an invalid lead byte is skipped on its own.
            ++i;
            continue;
        }
        bool ok = true;
        for (size_t k = 1; k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        if (!ok) {
            // Only the lead byte is skipped, so valid text inside a broken sequence survives. In
            // E2 82 41 the third byte is no continuation: E2 is dropped, then 82, and the A is
            // kept.
            ++i;
            continue;
        }
        i += extra + 1;
        if (cp >= 0x10000) {
            // U+1F600 becomes 0xF600 here; its top ten bits give D83D and its low ten DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::string toUtf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // Joins a high unit with the low unit after it, the reverse of the split in fromUtf8: D83D
        // DE00 becomes U+1F600, written as F0 9F 98 80. The length test comes before text[i + 1]
        // is read.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// The terminator is added after the cut, so at most 2 * maxUnits + 2 bytes are appended. "A" gives
// 00 41 00 00, and empty text gives just the terminator.
void appendUcs2Be(std::vector<uint8_t>& out, const std::string& utf8, std::size_t maxUnits) {
    std::u16string units = fromUtf8(utf8);
    if (units.size() > maxUnits) {
        units.resize(maxUnits);
    }
    for (char16_t u : units) {
        out.push_back(static_cast<uint8_t>(u >> 8));
        out.push_back(static_cast<uint8_t>(u & 0xFF));
    }
    out.push_back(0);
    out.push_back(0);
}

std::string readUcs2Be(const uint8_t* data, size_t length) {
    std::u16string units;
    // Stops at a zero unit or at the end of the data, so a terminator is optional. An odd last
    // byte is ignored.
    for (size_t i = 0; i + 1 < length; i += 2) {
        const auto u = static_cast<char16_t>((data[i] << 8) | data[i + 1]);
        if (u == 0) {
            break;
        }
        units.push_back(u);
    }
    return toUtf8(units);
}

// Same limit and terminator as appendUcs2Be with the bytes swapped: "A" gives 41 00 00 00.
void appendUcs2Le(std::vector<uint8_t>& out, const std::string& utf8, std::size_t maxUnits) {
    std::u16string units = fromUtf8(utf8);
    if (units.size() > maxUnits) {
        units.resize(maxUnits);
    }
    for (char16_t u : units) {
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>(u >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

std::string readUcs2Le(const uint8_t* data, size_t length) {
    std::u16string units;
    for (size_t i = 0; i + 1 < length; i += 2) {
        const auto u = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (u == 0) {
            break;
        }
        units.push_back(u);
    }
    return toUtf8(units);
}

std::string toLatin1(const std::string& utf8) {
    std::string out;
    for (char16_t u : fromUtf8(utf8)) {
        out.push_back(u <= 0xFF ? static_cast<char>(u) : '?');
    }
    return out;
}

std::string fromLatin1(const std::string& latin1) {
    std::u16string units;
    for (char c : latin1) {
        // Without the step through unsigned char, a platform with signed char would extend the
        // byte E9 to the unit FFE9 instead of 00E9.
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return toUtf8(units);
}

// Tells whether toLatin1 would keep the text without putting in a '?'. Empty text fits.
bool fitsLatin1(const std::string& utf8) {
    for (char16_t u : fromUtf8(utf8)) {
        if (u > 0xFF) {
            return false;
        }
    }
    return true;
}

} // namespace testbed::njbtext
