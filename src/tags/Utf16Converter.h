#pragma once

#include <QByteArray>

#include <cstddef>
#include <optional>

// Turns the UTF-16LE texts of ASF headers into UTF-8. Diagnostics go to standard output.
class Utf16Converter {
public:
    // The UTF-8 form of count bytes of UTF-16LE, up to the first zero unit; none when the units are not valid
    // UTF-16. An odd last byte is ignored.
    static std::optional<QByteArray> toUtf8(const unsigned char* bytes, std::size_t count);
};
