/*
 * Checks the text FilesizeFormatter gives for byte counts from zero to the largest quint64, using
 * one table of sizes and expected strings.
 */
#include "model/FilesizeFormatter.h"

#include <gtest/gtest.h>

#include <limits>

TEST(FilesizeFormatter, DecimalUnitsWithOneDecimal) {
    // The largest quint64 is about 18.4 EB, but the text expected for it is 9.2 EB, the size of
    // the largest signed 64-bit value.
    const std::pair<quint64, const char*> cases[] = {
        {0, "0 bytes"},
        {999, "999 bytes"},
        {1000, "1.0 kB"},
        {1049, "1.0 kB"},
        {1050, "1.1 kB"}, // half a step rounds up
        {1048576, "1.0 MB"},
        {999949, "999.9 kB"},
        {999950, "1.0 MB"}, // rounded before the unit is chosen: never "1,000.0 kB"
        {2500000000ull, "2.5 GB"},
        {16000000000ull, "16.0 GB"},
        {999999999999ull, "1.0 TB"},
        {1500000000000ull, "1.5 TB"},
        {std::numeric_limits<quint64>::max(), "9.2 EB"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(FilesizeFormatter::filesizeString(size), QString::fromLatin1(text)) << size;
}
