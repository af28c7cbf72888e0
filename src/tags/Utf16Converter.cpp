/*
 * Decodes a little-endian UTF-16 buffer into UTF-8 in two passes. The first finds the terminating
 * zero or the end of the buffer, checks how surrogates are paired and adds up the output size. The
 * second encodes just the units the first accepted, so it needs no checks of its own. A failed
 * first pass prints a diagnostic and returns nothing.
 */
#include "tags/Utf16Converter.h"

#include <cstdint>
#include <cstdio>

namespace {
void diagnostic(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Emits one to four bytes: the lead byte carries the length mark and the top bits, each later byte
// six more bits. U+00E9 takes the second branch and gives C3 A9. Surrogate pairs must already be
// combined into one code point by the caller.
void appendUtf8(QByteArray& out, char32_t point) {
    if (point < 0x80) {
        out.append(static_cast<char>(point));
    } else if (point < 0x800) {
        out.append(static_cast<char>(0xC0 | (point >> 6)));
        out.append(static_cast<char>(0x80 | (point & 0x3F)));
    } else if (point < 0x10000) {
        out.append(static_cast<char>(0xE0 | (point >> 12)));
        out.append(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (point & 0x3F)));
    } else {
        out.append(static_cast<char>(0xF0 | (point >> 18)));
        out.append(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
        out.append(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
        out.append(static_cast<char>(0x80 | (point & 0x3F)));
    }
}
} // namespace

std::optional<QByteArray> Utf16Converter::toUtf8(const unsigned char* bytes, std::size_t count) {
    if (count % 2 != 0)
        diagnostic("Length is not even in get_ucs2_string!");
    const std::size_t units = count / 2;
    auto unitAt = [bytes](std::size_t i) -> char32_t {
        return static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };

    // Walk once to find the end and check the surrogates, so the text is allocated at its exact size.
    std::size_t end = 0;
    std::size_t size = 0;
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t unit = unitAt(i);
        if (unit == 0)
            break;
        end = i + 1;
        if (isLowSurrogate(unit)) {
            diagnostic("Invalid sequence in conversion input");
            return std::nullopt;
        }
        if (isHighSurrogate(unit)) {
            // A zero here means that the buffer ended or that the terminator split the pair; both
            // are reported as a partial character.
            const char32_t next = i + 1 < units ? unitAt(i + 1) : 0;
            if (next == 0) {
                diagnostic("Partial character sequence at end of input");
                return std::nullopt;
            }
            if (!isLowSurrogate(next)) {
                diagnostic("Invalid sequence in conversion input");
                return std::nullopt;
            }
            size += 4;
            ++i;
            end = i + 1;
            continue;
        }
        size += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    }

    QByteArray out;
    out.reserve(static_cast<qsizetype>(size));
    for (std::size_t i = 0; i < end; ++i) {
        const char32_t unit = unitAt(i);
        if (isHighSurrogate(unit)) {
            const char32_t low = unitAt(++i);
            // For the pair D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}
