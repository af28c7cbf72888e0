/*
 * Lays out the main window: the tabs with the connect button in their corner, and a status bar
 * with a text, two progress bars and the disk space. Progress arrives as percentages and is kept
 * in the bars as whole steps, from which the getters read it back. The window also reports focus
 * changes to a target, through makeFirstResponder() or Qt's own focus signal, with m_reported
 * keeping one change from being told twice. Closing asks a callback first and saves the window's
 * geometry only once the close is agreed.
 */
#include "app/MyNSWindow.h"

#include "engine/ProgressText.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The bars count in the status view's steps (tenths of a percent) so that fractional progress moves them
// smoothly.
constexpr int barScale = StatusView::progressStepsPerPercent;

// A bar that draws its label as it is: QProgressBar's own format fills in %p, %v and %m, which a file name
// may hold.
class LabelledBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;
    // An empty label also switches the text off, which is what taskProgressText() and
    // totalProgressText() test.
    void setLabel(const QString& label) {
        m_label = label;
        setTextVisible(!label.isEmpty());
        update();
    }
    QString text() const override { return m_label; }

private:
    QString m_label;
};

// The cast is unchecked, so the bar must come from makeBar(), which creates nothing but
// LabelledBar objects.
void setLabel(QProgressBar* bar, const QString& label) {
    static_cast<LabelledBar*>(bar)->setLabel(label);
}

QProgressBar* makeBar(const QString& toolTip, QWidget* parent) {
    auto* bar = new LabelledBar(parent);
    bar->setRange(0, StatusView::progressSteps);
    // A new QProgressBar holds -1 until a value is set, and taskProgress() would read that back as
    // a negative percentage.
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setToolTip(toolTip);
    bar->setAccessibleName(toolTip);
    bar->setMinimumWidth(140);
    return bar;
}

} // namespace

MyNSWindow::MyNSWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("windowMain"));
    setWindowTitle(QStringLiteral("Pelrin"));
    setMinimumSize(720, 480);
    // Room for a device pane, the local browser and the drawer side by side on a first start.
    resize(1240, 780);

    m_tabView = new QTabWidget(this);
    m_tabView->setObjectName(QStringLiteral("tabViewMain"));
    m_tabView->setDocumentMode(true);
    m_connectButton = new QPushButton(tr("Connect"), this);
    m_connectButton->setObjectName(QStringLiteral("connectButton"));
    m_connectButton->setToolTip(tr("Connect to the player, or let it go"));
    // Wide enough for either caption, so the corner does not jump when it changes.
    m_connectButton->setMinimumWidth(
        qMax(m_connectButton->sizeHint().width(),
             m_connectButton->fontMetrics().horizontalAdvance(tr("Disconnect")) + 32));
    auto* corner = new QWidget(this);
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(6, 3, 6, 3);
    cornerLayout->addWidget(m_connectButton);
    m_tabView->setCornerWidget(corner, Qt::TopRightCorner);
    setCentralWidget(m_tabView);

    m_statusTextField = new QLabel(this);
    m_statusTextField->setObjectName(QStringLiteral("statusTextField"));
    m_statusTextField->setMinimumWidth(200);
    m_taskProgressIndicator = makeBar(tr("Progress of the current task"), this);
    m_taskProgressIndicator->setObjectName(QStringLiteral("taskProgressIndicator"));
    m_totalProgressIndicator = makeBar(tr("Progress of all queued tasks"), this);
    m_totalProgressIndicator->setObjectName(QStringLiteral("totalProgressIndicator"));
    m_diskSpaceText = new QLabel(this);
    m_diskSpaceText->setToolTip(tr("Space used on the player"));
    m_diskSpaceText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(true);
    // The bars take the room the status line leaves: the task bar's text names a file and its figures.
    bar->addWidget(m_statusTextField, 3);
    bar->addPermanentWidget(m_taskProgressIndicator, 3);
    bar->addPermanentWidget(m_totalProgressIndicator, 2);
    bar->addPermanentWidget(m_diskSpaceText);

    // The signal covers the whole application, so widgets of other windows are filtered out. When
    // focus leaves the application, the new widget is null and nothing is reported.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now->window() == this)
            report(now);
    });
}

MyNSWindow::~MyNSWindow() = default;

void MyNSWindow::report(QWidget* responder) {
    // makeFirstResponder has already reported this one.
    const bool reported = responder == m_reported;
    // The mark is used up by the next report whichever widget that names, so a later return of
    // focus to the same widget is reported again.
    m_reported = nullptr;
    if (!reported && m_target && m_selector)
        m_selector(responder);
}

// Returns whether the change took place. Null means no responder: focus is cleared and the answer
// is true. A widget that is disabled, takes no focus or sits in another window is refused.
bool MyNSWindow::makeFirstResponder(QWidget* responder) {
    // The report comes first, even when the change is then refused.
    if (m_target && m_selector)
        m_selector(responder);
    if (!responder) {
        if (QWidget* focused = focusWidget())
            focused->clearFocus();
        return true;
    }
    if (!responder->isEnabled() || responder->focusPolicy() == Qt::NoFocus || responder->window() != this)
        return false;
    // Set before setFocus(), because the focus signal can arrive during that call and report()
    // must already find the mark.
    m_reported = responder;
    responder->setFocus(Qt::OtherFocusReason);
    return focusWidget() == responder;
}

void MyNSWindow::restoreFrame() {
    // Without a stored frame, as on a first start, the size set by the constructor stays.
    const QByteArray frame = (m_store ? *m_store : SettingsStore::standard()).frame(frameName);
    if (!frame.isEmpty())
        restoreGeometry(frame);
}

void MyNSWindow::saveFrame() const {
    (m_store ? *m_store : SettingsStore::standard()).setFrame(frameName, saveGeometry());
}

void MyNSWindow::closeEvent(QCloseEvent* event) {
    // With no callback set the window simply closes. A refused close leaves the stored frame
    // untouched.
    if (m_shouldClose && !m_shouldClose()) {
        event->ignore();
        return;
    }
    saveFrame();
    event->accept();
}

void MyNSWindow::showStatusText(const QString& text) {
    m_statusTextField->setText(text);
}

void MyNSWindow::showTaskProgress(double percent) {
    // Anything finer than one step is lost: the bar holds whole steps only.
    m_taskProgressIndicator->setValue(progressStep(percent));
}

void MyNSWindow::showTotalProgress(double percent) {
    m_totalProgressIndicator->setValue(progressStep(percent));
}

void MyNSWindow::showDiskSpaceText(const QString& text) {
    m_diskSpaceText->setText(text);
}

void MyNSWindow::showTaskProgressText(const QString& subject, const QString& figures) {
    // Both parts are kept, not just the finished label, because a resize has to shorten the text
    // afresh from the full name.
    m_taskSubject = subject;
    m_taskFigures = figures;
    labelTaskBar();
}

void MyNSWindow::showTotalProgressText(const QString& text) {
    setLabel(m_totalProgressIndicator, text);
    m_totalProgressIndicator->setToolTip(text.isEmpty() ? tr("Progress of all queued tasks") : text);
}

// Fits the label to the bar's present width, while the tool tip keeps the full text.
void MyNSWindow::labelTaskBar() {
    const QString whole = ProgressText::taskLabel(m_taskSubject, m_taskFigures);
    QString shown = whole;
    const QFontMetrics metrics = m_taskProgressIndicator->fontMetrics();
    const int room = m_taskProgressIndicator->contentsRect().width() - 12;
    if (metrics.horizontalAdvance(whole) > room) {
        // The figures stay whole; the name gives way in its middle, where a file name says least.
        const QString marker = QStringLiteral("\u2026");
        // This is the width of all but the name: the label is measured with the marker as its
        // subject, and the marker's own width is taken off. If the room is 300, the marked label
        // 180 and the marker 10, the rest is 170 and the name may take 130.
        const int rest = metrics.horizontalAdvance(ProgressText::taskLabel(marker, m_taskFigures)) -
                         metrics.horizontalAdvance(marker);
        shown = ProgressText::taskLabel(
            metrics.elidedText(m_taskSubject, Qt::ElideMiddle, qMax(0, room - rest)), m_taskFigures);
        // When the figures alone are wider than the bar, the name's share is cut to 0 and the
        // label still does not fit, so the whole of it is shortened at its end.
        if (metrics.horizontalAdvance(shown) > room)
            shown = metrics.elidedText(shown, Qt::ElideRight, room);
    }
    setLabel(m_taskProgressIndicator, shown);
    m_taskProgressIndicator->setToolTip(whole.isEmpty() ? tr("Progress of the current task") : whole);
}

// The room for the label depends on the bar's width, so a wider window can bring back a shortened
// name.
void MyNSWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    labelTaskBar();
}

QString MyNSWindow::taskProgressText() const {
    return m_taskProgressIndicator->isTextVisible() ? m_taskProgressIndicator->text() : QString();
}

QString MyNSWindow::totalProgressText() const {
    return m_totalProgressIndicator->isTextVisible() ? m_totalProgressIndicator->text() : QString();
}

QString MyNSWindow::taskProgressToolTip() const {
    return m_taskProgressIndicator->toolTip();
}

QString MyNSWindow::statusText() const {
    return m_statusTextField->text();
}

double MyNSWindow::taskProgress() const {
    // Undoes the scaling of the bar: at ten steps to a percent, a value of 425 reads as 42.5.
    return double(m_taskProgressIndicator->value()) / barScale;
}

double MyNSWindow::totalProgress() const {
    return double(m_totalProgressIndicator->value()) / barScale;
}

QString MyNSWindow::diskSpaceText() const {
    return m_diskSpaceText->text();
}
