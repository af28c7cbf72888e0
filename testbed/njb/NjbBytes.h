/*
 * Appends integers to a byte vector and reads them back from raw bytes, in either byte order. The
 * 32-bit forms are built from two 16-bit halves and the 64-bit forms from two 32-bit halves. The
 * readers take a bare pointer without a length, so the caller must make sure that 2, 4 or 8 bytes
 * are there.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Byte order helpers: protocol 3 is big-endian throughout, the first generation little-endian.
namespace testbed::njbbytes {

// Bits above the low 16 are masked off, so 0x12345 goes out as 23 45.
inline void putBe16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}
inline void putBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    putBe16(out, v >> 16);
    putBe16(out, v & 0xFFFF);
}
inline void putLe16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
inline void putLe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    putLe16(out, v & 0xFFFF);
    putLe16(out, v >> 16);
}
// The first generation's 64-bit layout: the high 32 bits first, each half little-endian.
inline void putNjb1U64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    putLe32(out, static_cast<std::uint32_t>(v >> 32));
    putLe32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
}
inline std::uint32_t be16(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 8) | p[1];
}
inline std::uint32_t be32(const std::uint8_t* p) {
    return (be16(p) << 16) | be16(p + 2);
}
inline std::uint32_t le16(const std::uint8_t* p) {
    return p[0] | (static_cast<std::uint32_t>(p[1]) << 8);
}
inline std::uint32_t le32(const std::uint8_t* p) {
    return le16(p) | (le16(p + 2) << 16);
}
// Mirrors putNjb1U64: the bytes 01 00 00 00 02 00 00 00 give 0x100000002.
inline std::uint64_t njb1U64(const std::uint8_t* p) {
    return (static_cast<std::uint64_t>(le32(p)) << 32) | le32(p + 4);
}

} // namespace testbed::njbbytes
