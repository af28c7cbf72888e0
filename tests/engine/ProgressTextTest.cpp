/*
 * Pins down the wording of the progress bars through tables of inputs and exact strings: the
 * figures of a transfer, the time left, and the labels that join them. The rounding differs from
 * one figure to the next, so the cases sit close to the steps.
 */
#include "engine/ProgressText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// What a transfer's bar says: decimal units with one decimal, and a speed and a time left only once the
// transfer has run long enough to time.
TEST(ProgressText, TransferFigures) {
    // Percentages are cut, not rounded: 12.3 of 40 MB is 30.75%, shown as 30%. The speed is the
    // average since the start, 12.3 MB / 1.5 s = 8.2 MB/s, and the remaining 27.7 MB then take 3.4
    // s, shown as 4 s.
    const struct {
        quint64 done;
        quint64 total;
        double seconds;
        const char* text;
    } cases[] = {
        {0, 4'000'000, 0, "0 bytes of 4.0 MB (0%)"},
        {1'000'000, 4'000'000, 0.2, "1.0 MB of 4.0 MB (25%)"}, // too soon to time
        {0, 4'000'000, 2, "0 bytes of 4.0 MB (0%)"},           // nothing moved yet
        {12'300'000, 40'000'000, 1.5, "12.3 MB of 40.0 MB (30%), 8.2 MB/s, 4 s left"},
        {39'990'000, 40'000'000, 5, "40.0 MB of 40.0 MB (99%), 8.0 MB/s, 1 s left"}, // not done: not 100%
        {40'000'000, 40'000'000, 5, "40.0 MB of 40.0 MB (100%), 8.0 MB/s"},
        {20'000, 20'000, 0.01, "20.0 kB of 20.0 kB (100%)"}, // a small file: no speed of nothing
        {1'000'000, 600'000'000, 1, "1.0 MB of 600.0 MB (0%), 1.0 MB/s, 10 min left"},
        {1'500'000'000, 3'000'000'000, 500, "1.5 GB of 3.0 GB (50%), 3.0 MB/s, 8 min left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressText::transferFigures(c.done, c.total, c.seconds), QString::fromUtf8(c.text))
            << c.done << " of " << c.total << " in " << c.seconds;
}

TEST(ProgressText, TimesLeft) {
    // Seconds round up and are at least 1, so 59.4 becomes 60 and reads as 1 min. Minutes round to
    // the nearest: 89 s gives 1 and 90 s gives 2. The huge value reads like a billion seconds,
    // 16,666,667 min or 277,777 h 47 min.
    const struct {
        double seconds;
        bool approximate;
        const char* text;
    } cases[] = {
        {0, false, "1 s left"},          {0.2, false, "1 s left"},
        {4.1, false, "5 s left"},        {58.5, false, "59 s left"},
        {59.4, false, "1 min left"},     {89, true, "about 1 min left"},
        {90, true, "about 2 min left"},  {3599, false, "1 h 0 min left"},
        {3720, false, "1 h 2 min left"}, {7200, true, "about 2 h 0 min left"},
        {-5, false, "1 s left"},         {1e300, true, "about 277,777 h 47 min left"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressText::timeLeft(c.seconds, c.approximate), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(ProgressText, LabelsOfTheBars) {
    EXPECT_EQ(ProgressText::taskLabel(u"x.mp3"_s, u"1.0 MB of 2.0 MB (50%)"_s),
              u"x.mp3 — 1.0 MB of 2.0 MB (50%)"_s);
    EXPECT_EQ(ProgressText::taskLabel(QString(), u"42%"_s), u"42%"_s);
    // A negative time stands for an unknown one and leaves the estimate out.
    EXPECT_EQ(ProgressText::totalLabel(3, 12, -1), u"Task 3 of 12"_s);
    EXPECT_EQ(ProgressText::totalLabel(3, 12, 70), u"Task 3 of 12, about 1 min left"_s);
    EXPECT_EQ(ProgressText::totalLabel(1, 1, 0.3), u"Task 1 of 1, about 1 s left"_s);
    // Rounded to tenths first, then cut: 41.96 becomes 42.0 and reads 42%, while 99.94 becomes
    // 99.9 and reads 99%. Values outside 0 to 100 are held at the ends.
    const std::pair<double, const char*> percents[] = {
        {0, "0%"}, {-3, "0%"}, {41.96, "42%"}, {99.94, "99%"}, {99.96, "100%"}, {250, "100%"},
    };
    for (const auto& [percent, text] : percents)
        EXPECT_EQ(ProgressText::percentFigures(percent), QString::fromUtf8(text)) << percent;
    EXPECT_EQ(ProgressText::speed(8'100'000), u"8.1 MB/s"_s);
    EXPECT_EQ(ProgressText::speed(-1), u"0 bytes/s"_s);
}
