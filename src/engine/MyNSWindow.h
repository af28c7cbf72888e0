#pragma once

#include "engine/StatusView.h"

#include <QMainWindow>

class QLabel;
class QProgressBar;

// The main window. Its bottom row is the status area the status displayer drives: the status line, the bar of
// the current task, the bar of all tasks since the queue was last idle, and the disk-use text.
class MyNSWindow : public QMainWindow, public StatusView {
    Q_OBJECT
public:
    explicit MyNSWindow(QWidget* parent = nullptr);

    void showStatusText(const QString& text) override;
    void showTaskProgress(double percent) override;
    void showTotalProgress(double percent) override;
    void showDiskSpaceText(const QString& text) override;

    QString statusText() const;
    double taskProgress() const;
    double totalProgress() const;
    QString diskSpaceText() const;

private:
    QLabel* m_statusTextField;
    QProgressBar* m_taskProgressIndicator;
    QProgressBar* m_totalProgressIndicator;
    QLabel* m_diskSpaceText;
};
