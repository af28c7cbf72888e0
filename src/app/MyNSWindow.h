#pragma once

#include "engine/StatusView.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class SettingsStore;

// The main window: the views in a tab widget, the connect button beside the tabs, and at the bottom the
// status area that the status displayer drives (status line, the bar of the current task, the bar of all
// tasks since the queue was last idle, the disk-use text). It reports every change of keyboard focus.
class MyNSWindow : public QMainWindow, public StatusView {
    Q_OBJECT
public:
    static inline const QString frameName = QStringLiteral("mainWindowFrame");

    explicit MyNSWindow(QWidget* parent = nullptr);
    ~MyNSWindow() override;

    void showStatusText(const QString& text) override;
    void showTaskProgress(double percent) override;
    void showTotalProgress(double percent) override;
    void showDiskSpaceText(const QString& text) override;
    void showTaskProgressText(const QString& subject, const QString& figures) override;
    void showTotalProgressText(const QString& text) override;

    QString statusText() const;
    double taskProgress() const;
    double totalProgress() const;
    QString diskSpaceText() const;
    // The texts the bars draw (empty when bare), and the task bar's whole text, which its tooltip holds.
    QString taskProgressText() const;
    QString totalProgressText() const;
    QString taskProgressToolTip() const;

    QTabWidget* tabView() const { return m_tabView; }
    QPushButton* connectButton() const { return m_connectButton; }

    // Focus reports: the target is called with the widget about to receive keyboard focus, for changes made
    // through makeFirstResponder and for those the user makes.
    void setFirstResponderChangeTarget(QObject* target) { m_target = target; }
    void setFirstResponderChangeSelector(std::function<void(QWidget*)> selector) {
        m_selector = std::move(selector);
    }
    bool makeFirstResponder(QWidget* responder);

    // Asked when the user closes the window; the window closes only when it answers true.
    void setShouldCloseHandler(std::function<bool()> handler) { m_shouldClose = std::move(handler); }

    // The window's frame, kept in the settings store under frameName.
    void setSettingsStore(SettingsStore* store) { m_store = store; }
    void restoreFrame();
    void saveFrame() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void report(QWidget* responder);
    // Draws the task's name and figures on its bar, the name cut short where the bar has no room for it.
    void labelTaskBar();

    QTabWidget* m_tabView;
    QPushButton* m_connectButton;
    QLabel* m_statusTextField;
    QProgressBar* m_taskProgressIndicator;
    QProgressBar* m_totalProgressIndicator;
    QLabel* m_diskSpaceText;
    QString m_taskSubject;
    QString m_taskFigures;
    QPointer<QObject> m_target;
    std::function<void(QWidget*)> m_selector;
    std::function<bool()> m_shouldClose;
    QWidget* m_reported = nullptr;
    SettingsStore* m_store = nullptr;
};
