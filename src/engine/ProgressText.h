#pragma once

#include <QString>
#include <QtGlobal>

// The texts on the progress bars: what the current task has moved and how fast, and where the run of queued
// tasks stands. Sizes and speeds are in the desktop's units (decimal, one decimal place).
class ProgressText {
public:
    // A speed or a time left measured over less than this says more about the set-up of a transfer than about
    // the transfer, so it is not shown.
    static constexpr double shortestMeasurableSeconds = 0.5;

    // "12.3 MB of 40.0 MB (30%), 8.1 MB/s, 4 s left" for a transfer that has moved `done` of `total` bytes in
    // `seconds`; the speed and the time left only once they can be measured.
    static QString transferFigures(quint64 done, quint64 total, double seconds);
    // "42%" for a task that reports no bytes.
    static QString percentFigures(double percent);
    // The task bar's whole text: the name of what is moved, then its figures.
    static QString taskLabel(const QString& subject, const QString& figures);
    // "Task 3 of 12, about 1 min left"; no time left while it is unknown (negative).
    static QString totalLabel(unsigned current, unsigned count, double secondsLeft);
    // "4 s left", "2 min left", "1 h 5 min left"; approximate: "about 4 s left" and so on.
    static QString timeLeft(double seconds, bool approximate);
    // "8.1 MB/s".
    static QString speed(double bytesPerSecond);
    // The percent a bar's text shows: the whole percents of the step the bar draws.
    static int wholePercent(double percent);
};
