/*
 * Runs UTF-16LE byte sequences through the converter and compares both the UTF-8 it returns and
 * what it prints. One parameterized test body serves a table of rows, so a new case needs only a
 * new row. Having no result and having an empty text are different outcomes: a broken surrogate
 * sequence gives no value, while empty input gives an empty one.
 */
#include "tags/Utf16Converter.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct ConversionCase {
    // Also becomes the suffix of the generated test name, so it must be unique in the table and
    // hold only letters, digits or underscores.
    const char* name;
    std::vector<unsigned char> input;
    std::optional<std::vector<unsigned char>> utf8;
    // The whole expected output, compared for equality; an empty string demands that nothing is
    // printed.
    const char* diagnostic;
};
void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.name;
}

class Utf16Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Utf16Conversion, GivesTextOrNoneWithItsDiagnostic) {
    const ConversionCase& c = GetParam();
    ::testing::internal::CaptureStdout();
    const std::optional<QByteArray> result = Utf16Converter::toUtf8(c.input.data(), c.input.size());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, c.diagnostic);
    // Stops the test on a mismatch, because the block below dereferences the expected bytes
    // whenever there is a result.
    ASSERT_EQ(result.has_value(), c.utf8.has_value());
    if (result) {
        const std::vector<unsigned char> bytes(result->begin(), result->end());
        EXPECT_EQ(bytes, *c.utf8);
        // Reads one past the last byte on purpose: the text must be usable as a C string.
        EXPECT_EQ(result->constData()[result->size()], '\0');
    }
}

using Bytes = std::vector<unsigned char>;
// In SurrogatePair the bytes 3D D8 00 DE form the units D83D and DE00, which give 0x10000 + (0x3D
// << 10) + 0x200 = U+1F600, or F0 9F 98 80 in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Runs, Utf16Conversion,
    ::testing::Values(
        ConversionCase{"TerminatedAscii", {0x41, 0, 0x42, 0, 0, 0}, Bytes{'A', 'B'}, ""},
        ConversionCase{"TwoByteUtf8", {0xE9, 0x00}, Bytes{0xC3, 0xA9}, ""},
        ConversionCase{"ThreeByteUtf8", {0xAC, 0x20}, Bytes{0xE2, 0x82, 0xAC}, ""},
        ConversionCase{"SurrogatePair", {0x3D, 0xD8, 0x00, 0xDE}, Bytes{0xF0, 0x9F, 0x98, 0x80}, ""},
        ConversionCase{"HighestCodePoint", {0xFF, 0xDB, 0xFF, 0xDF}, Bytes{0xF4, 0x8F, 0xBF, 0xBF}, ""},
        ConversionCase{
            "LoneLowSurrogate", {0x00, 0xDE}, std::nullopt, "Invalid sequence in conversion input"},
        ConversionCase{
            "HighThenLetter", {0x3D, 0xD8, 0x41, 0x00}, std::nullopt, "Invalid sequence in conversion input"},
        ConversionCase{"HighThenHigh",
                       {0x3D, 0xD8, 0x3D, 0xD8, 0x00, 0xDE},
                       std::nullopt,
                       "Invalid sequence in conversion input"},
        ConversionCase{"HighAtEnd",
                       {0x41, 0x00, 0x3D, 0xD8},
                       std::nullopt,
                       "Partial character sequence at end of input"},
        ConversionCase{"HighBeforeZero",
                       {0x41, 0x00, 0x3D, 0xD8, 0, 0, 0x42, 0},
                       std::nullopt,
                       "Partial character sequence at end of input"},
        ConversionCase{"StopsAtZeroUnit", {0x41, 0, 0, 0, 0x42, 0}, Bytes{'A'}, ""},
        ConversionCase{"BadUnitAfterZeroIsNeverSeen", {0x41, 0, 0, 0, 0x00, 0xDE}, Bytes{'A'}, ""},
        ConversionCase{
            "OddCount", {0x41, 0, 0x42, 0, 0x43}, Bytes{'A', 'B'}, "Length is not even in get_ucs2_string!"},
        ConversionCase{"OddCountThenInvalid",
                       {0x00, 0xDE, 0x43},
                       std::nullopt,
                       "Length is not even in get_ucs2_string!Invalid sequence in conversion input"},
        ConversionCase{"Empty", {}, Bytes{}, ""}),
    [](const ::testing::TestParamInfo<ConversionCase>& param) { return std::string(param.param.name); });

} // namespace
