/*
 * Builds a window with an empty central widget and a status bar for status text, two progress bars
 * and disk space. The show methods write straight into the widgets and the getters read them back,
 * so the widgets hold the only copy of the state and, as with all Qt widgets, belong to the GUI
 * thread.
 */
#include "engine/MyNSWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// The bars count in tenths of a percent so that fractional progress moves them smoothly.
constexpr int barScale = 10;

QProgressBar* makeBar(const QString& toolTip, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100 * barScale);
    // A new QProgressBar starts at -1, which the getters would report as -0.1 percent.
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setToolTip(toolTip);
    bar->setFixedWidth(140);
    return bar;
}

} // namespace

MyNSWindow::MyNSWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Pelrin"));
    setMinimumSize(720, 480);
    resize(960, 640);
    setCentralWidget(new QWidget(this));

    m_statusTextField = new QLabel(this);
    m_statusTextField->setMinimumWidth(200);
    m_taskProgressIndicator = makeBar(tr("Progress of the current task"), this);
    m_totalProgressIndicator = makeBar(tr("Progress of all queued tasks"), this);
    m_diskSpaceText = new QLabel(this);
    m_diskSpaceText->setToolTip(tr("Space used on the player"));
    m_diskSpaceText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(true);
    // The stretch of 1 gives the text the spare width; the permanent widgets stay at the right.
    bar->addWidget(m_statusTextField, 1);
    bar->addPermanentWidget(m_taskProgressIndicator);
    bar->addPermanentWidget(m_totalProgressIndicator);
    bar->addPermanentWidget(m_diskSpaceText);
}

void MyNSWindow::showStatusText(const QString& text) {
    m_statusTextField->setText(text);
}

// Rounded to a tenth and clamped: 33.37 is stored as 334, 120 as 1000 and -5 as 0.
void MyNSWindow::showTaskProgress(double percent) {
    m_taskProgressIndicator->setValue(qBound(0, qRound(percent * barScale), 100 * barScale));
}

void MyNSWindow::showTotalProgress(double percent) {
    m_totalProgressIndicator->setValue(qBound(0, qRound(percent * barScale), 100 * barScale));
}

void MyNSWindow::showDiskSpaceText(const QString& text) {
    m_diskSpaceText->setText(text);
}

QString MyNSWindow::statusText() const {
    return m_statusTextField->text();
}

// Returns the rounded value, not the one passed in: 33.37 comes back as 33.4.
double MyNSWindow::taskProgress() const {
    return double(m_taskProgressIndicator->value()) / barScale;
}

double MyNSWindow::totalProgress() const {
    return double(m_totalProgressIndicator->value()) / barScale;
}

QString MyNSWindow::diskSpaceText() const {
    return m_diskSpaceText->text();
}
