#pragma once

#include <QString>
#include <QtGlobal>

// What the status displayer drives: the status line, the task and total progress bars (0 to 100) and the
// disk-use text. Implemented by the main window; called on the main thread only.
class StatusView {
public:
    // The bars draw whole tenths of a percent. The displayer skips a report that would leave both bars on the
    // steps they already show, so the widget must draw the same steps.
    static constexpr int progressStepsPerPercent = 10;
    static constexpr int progressSteps = 100 * progressStepsPerPercent;
    static int progressStep(double percent) {
        if (!(percent > 0)) // NaN included
            return 0;
        return percent >= 100 ? progressSteps : qRound(percent * progressStepsPerPercent);
    }

    virtual ~StatusView() = default;
    virtual void showStatusText(const QString& text) = 0;
    virtual void showTaskProgress(double percent) = 0;
    virtual void showTotalProgress(double percent) = 0;
    virtual void showDiskSpaceText(const QString& text) = 0;
    // What the bars say: the task bar the name of what the task moves (empty when it moves no named thing)
    // and its figures, the total bar where the run of tasks stands. Empty texts leave a bar bare.
    virtual void showTaskProgressText(const QString& /*subject*/, const QString& /*figures*/) {}
    virtual void showTotalProgressText(const QString& /*text*/) {}

    // Reports from the worker are drawn at the main thread's next turn, only the latest of each. A view that
    // must see every report as it is made (a test that cancels a transfer at its n-th report, say) answers
    // true: then each report waits until it has been drawn.
    virtual bool drawsEveryReport() const { return false; }
};
