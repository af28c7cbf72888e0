/*
 * Turns raw progress numbers into the localised strings shown with the progress bars. The
 * functions hold no state and build on one another: transfer figures append a speed and a time
 * left, and the total label reuses the time text with its approximate wording. Numbers go through
 * QLocale, byte amounts through FilesizeFormatter.
 */
#include "engine/ProgressText.h"

#include "engine/StatusView.h"
#include "model/FilesizeFormatter.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>

namespace {

// The context must match the one in the QT_TRANSLATE_NOOP marks, or the lookup falls back to the
// source text.
QString localised(const char* text) {
    return QCoreApplication::translate("ProgressText", text);
}

} // namespace

int ProgressText::wholePercent(double percent) {
    // Read off the step the bar draws, so that the text moves only when the bar does.
    return StatusView::progressStep(percent) / StatusView::progressStepsPerPercent;
}

QString ProgressText::percentFigures(double percent) {
    return localised(QT_TRANSLATE_NOOP("ProgressText", "%1%")).arg(QLocale().toString(wholePercent(percent)));
}

QString ProgressText::speed(double bytesPerSecond) {
    // The upper bound stays below the largest 64-bit signed integer, which std::llround must be
    // able to return; NaN and infinities become 0.
    const double clamped = std::isfinite(bytesPerSecond) ? qBound(0.0, bytesPerSecond, 9.0e18) : 0.0;
    return localised(QT_TRANSLATE_NOOP("ProgressText", "%1/s"))
        .arg(FilesizeFormatter::filesizeString(quint64(std::llround(clamped))));
}

QString ProgressText::timeLeft(double seconds, bool approximate) {
    const double clamped = std::isfinite(seconds) ? qBound(0.0, seconds, 1.0e9) : 0.0;
    const QLocale locale;
    // Rounded up and at least 1, so 0.2 s reads as 1 s; the clamp above keeps the value within
    // int.
    const int s = qMax(1, int(std::ceil(clamped)));
    if (s < 60) {
        return (approximate ? localised(QT_TRANSLATE_NOOP("ProgressText", "about %1 s left"))
                            : localised(QT_TRANSLATE_NOOP("ProgressText", "%1 s left")))
            .arg(locale.toString(s));
    }
    // Rounding comes before the split into hours, so 3570 s (59.5 min) becomes 60 and reads "1 h 0
    // min", not "60 min".
    const qint64 minutes = std::llround(clamped / 60);
    if (minutes < 60)
        return (approximate ? localised(QT_TRANSLATE_NOOP("ProgressText", "about %1 min left"))
                            : localised(QT_TRANSLATE_NOOP("ProgressText", "%1 min left")))
            .arg(locale.toString(minutes));
    return (approximate ? localised(QT_TRANSLATE_NOOP("ProgressText", "about %1 h %2 min left"))
                        : localised(QT_TRANSLATE_NOOP("ProgressText", "%1 h %2 min left")))
        .arg(locale.toString(minutes / 60), locale.toString(minutes % 60));
}

QString ProgressText::transferFigures(quint64 done, quint64 total, double seconds) {
    // Whole percents, and 100 only once every byte has moved.
    int percent = 0;
    if (total != 0)
        percent = done >= total ? 100 : qMin(99, int(double(done) * 100.0 / double(total)));
    QString figures =
        localised(QT_TRANSLATE_NOOP("ProgressText", "%1 of %2 (%3)"))
            .arg(FilesizeFormatter::filesizeString(done), FilesizeFormatter::filesizeString(total),
                 localised(QT_TRANSLATE_NOOP("ProgressText", "%1%")).arg(QLocale().toString(percent)));
    // The negated comparison also catches NaN. Without moved bytes the rate would be 0, and the
    // time left would divide by it.
    if (!(seconds >= shortestMeasurableSeconds) || done == 0)
        return figures;
    const double rate = double(done) / seconds;
    figures = localised(QT_TRANSLATE_NOOP("ProgressText", "%1, %2")).arg(figures, speed(rate));
    // Guards the unsigned subtraction from wrapping. With 30 of 90 MB moved in 10 s, the remaining
    // 60 MB at 3 MB/s give 20 s.
    if (done < total)
        figures = localised(QT_TRANSLATE_NOOP("ProgressText", "%1, %2"))
                      .arg(figures, timeLeft(double(total - done) / rate, false));
    return figures;
}

QString ProgressText::taskLabel(const QString& subject, const QString& figures) {
    if (subject.isEmpty())
        return figures;
    // Both arguments are filled in one pass, so a "%2" inside the subject stays as it is.
    return localised(QT_TRANSLATE_NOOP("ProgressText", "%1 — %2")).arg(subject, figures);
}

QString ProgressText::totalLabel(unsigned current, unsigned count, double secondsLeft) {
    const QLocale locale;
    const QString tasks = localised(QT_TRANSLATE_NOOP("ProgressText", "Task %1 of %2"))
                              .arg(locale.toString(current), locale.toString(count));
    // Tested here because timeLeft would clamp a negative value to 0 and show 1 s.
    if (secondsLeft < 0)
        return tasks;
    return localised(QT_TRANSLATE_NOOP("ProgressText", "%1, %2")).arg(tasks, timeLeft(secondsLeft, true));
}
