#pragma once

#include <QString>

// What the status displayer drives: the status line, the task and total progress bars (0 to 100) and the
// disk-use text. Implemented by the main window; called on the main thread only.
class StatusView {
public:
    virtual ~StatusView() = default;
    virtual void showStatusText(const QString& text) = 0;
    virtual void showTaskProgress(double percent) = 0;
    virtual void showTotalProgress(double percent) = 0;
    virtual void showDiskSpaceText(const QString& text) = 0;
};
