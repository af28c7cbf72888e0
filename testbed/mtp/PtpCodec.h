// Little-endian PTP datasets: the writer builds what the player sends, the reader parses what the host sends.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace testbed::ptp {

enum DataType : std::uint16_t {
    Int8 = 0x0001,
    UInt8 = 0x0002,
    Int16 = 0x0003,
    UInt16 = 0x0004,
    Int32 = 0x0005,
    UInt32 = 0x0006,
    Int64 = 0x0007,
    UInt64 = 0x0008,
    Int128 = 0x0009,
    UInt128 = 0x000A,
    AUInt8 = 0x4002,
    AUInt16 = 0x4004,
    AUInt32 = 0x4006,
    String = 0xFFFF,
};

// A property value as it travels: integers of any width, a string (UTF-8 here, UTF-16 on the wire) or an
// array.
struct Value {
    std::uint16_t type = UInt32;
    std::uint64_t number = 0;
    std::string text;
    std::vector<std::uint64_t> array;
    std::vector<std::uint8_t> bytes; // AUInt8 without unpacking into array

    static Value u8(std::uint64_t v) { return {UInt8, v, {}, {}, {}}; }
    static Value u16(std::uint64_t v) { return {UInt16, v, {}, {}, {}}; }
    static Value u32(std::uint64_t v) { return {UInt32, v, {}, {}, {}}; }
    static Value u64(std::uint64_t v) { return {UInt64, v, {}, {}, {}}; }
    static Value str(std::string s) { return {String, 0, std::move(s), {}, {}}; }
    static Value blob(std::vector<std::uint8_t> b) { return {AUInt8, 0, {}, {}, std::move(b)}; }
};

class Writer {
public:
    void u8(std::uint8_t v) { m_out.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void
    string(const std::string& utf8); // PTP string: count of UTF-16 units incl. the terminator, then units
    void u16Array(std::span<const std::uint16_t> values);
    void u32Array(std::span<const std::uint32_t> values);
    void value(const Value& v);
    void bytes(std::span<const std::uint8_t> data) { m_out.insert(m_out.end(), data.begin(), data.end()); }
    std::vector<std::uint8_t>& data() { return m_out; }
    std::size_t size() const { return m_out.size(); }

private:
    std::vector<std::uint8_t> m_out;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> data) : m_data(data) {}
    bool ok() const { return m_ok; }
    std::size_t remaining() const { return m_data.size() - m_pos; }
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::string string();
    std::vector<std::uint32_t> u32Array();
    Value value(std::uint16_t type);

private:
    bool need(std::size_t n);
    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

std::string formatDate(std::int64_t secondsSinceEpoch); // "YYYYMMDDThhmmss", UTC
std::optional<std::int64_t> parseDate(const std::string& text);

} // namespace testbed::ptp
