#include "model/FilesizeFormatter.h"

#include <gtest/gtest.h>

#include <limits>

TEST(FilesizeFormatter, SizeTexts) {
    const std::pair<quint64, const char*> cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1996, "1.9 KB"},  // 1.9492 KB: the second decimal is 4
        {1997, "2.0 KB"},  // 1.9502 KB: rounds up into the next unit digit
        {10188, "9.9 KB"}, // 9.949 KB
        {10199, "10 KB"},  // 9.960 KB: 9.9 rounds up to the fixed text
        {10239, "10 KB"},
        {10240, "10 KB"},
        {15872, "15 KB"}, // 15.5 KB: no decimal from ten on, and the fraction is dropped
        {1048575, "1023 KB"},
        {1048576, "1.0 MB"},
        {1073741823, "1023 MB"},
        {5368709120ull, "5.0 GB"},
        {1099511627776ull, "1024 GB"},
        {std::numeric_limits<quint64>::max(), "17179869184 GB"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(FilesizeFormatter::filesizeString(size), QString::fromLatin1(text)) << size;
}

TEST(FilesizeFormatter, RoundLooksOnlyAtTheSecondDecimal) {
    const std::pair<double, const char*> cases[] = {
        {1.249, "1.2"}, {1.25, "1.3"}, {1.15, "1.1"}, // 1.15 lies just below its decimal value
        {1.96, "2.0"},  {9.96, "10"},  {0.0, "0.0"},  {10.99, "10"}, {123.5, "123"},
    };
    for (const auto& [x, text] : cases)
        EXPECT_EQ(FilesizeFormatter::round(x), QString::fromLatin1(text)) << x;
}
