#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Text as the players keep it (UTF-8) and as it travels: UCS-2 for protocol 3 (big-endian) and for the NJB1's
// UNI_ frames (little-endian), Latin-1 for the NJB1's plain frames.
namespace testbed::njbtext {

std::u16string fromUtf8(const std::string& text);
std::string toUtf8(const std::u16string& text);

// Units beyond the BMP are stored as two units each, which is what libnjb decodes them into.
// At most maxUnits units go out (the terminator not counted).
void appendUcs2Be(std::vector<uint8_t>& out, const std::string& utf8, std::size_t maxUnits = SIZE_MAX);
std::string readUcs2Be(const uint8_t* data, size_t length);
void appendUcs2Le(std::vector<uint8_t>& out, const std::string& utf8, std::size_t maxUnits = SIZE_MAX);
std::string readUcs2Le(const uint8_t* data, size_t length);

// Characters outside Latin-1 become '?' on the way out; the bytes read back are Latin-1.
std::string toLatin1(const std::string& utf8);
std::string fromLatin1(const std::string& latin1);
bool fitsLatin1(const std::string& utf8);

} // namespace testbed::njbtext
