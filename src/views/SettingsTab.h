#pragma once

#include "views/MyTab.h"

#include <QDateTime>

#include <atomic>
#include <mutex>

class NJBTransactionResult;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The jukebox settings view: the player's owner string and, on NJB-family players, its clock. The clock is
// kept as an offset from the computer's, so it ticks without asking the player, and the time written back is
// worked out when the write task runs.
class SettingsTab : public MyTab {
    Q_OBJECT
public:
    static inline const QString timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

    explicit SettingsTab(QWidget* parent = nullptr);
    ~SettingsTab() override;

    QString label() const override;
    void awakeFromNib() override;
    void NJBConnected(const Notification& notification) override;
    void NJBDisconnected(const Notification& notification) override;
    void onConnectAndActive() override;

    void setToComputerTime();
    void updateJukebox();
    void controlTextDidBeginEditing();
    void controlTextDidEndEditing();

    // Worker side.
    std::shared_ptr<NJBTransactionResult> downloadSettings();
    // Main thread.
    std::shared_ptr<NJBTransactionResult> updateDisplay();

    QDateTime jukeboxTime() const;
    void setJukeboxTime(const QDateTime& date);
    double jukeboxTimeInterval() const { return m_jukeboxTimeInterval.load(); }
    void setOwnerString(const QString& text);
    QString ownerString() const;
    bool showTime() const { return m_showTime.load(); }

    void startTimer();
    void stopTimer();
    void updateJukeboxTime();
    bool timerRunning() const { return m_timer != nullptr; }

    QLineEdit* ownerText() const { return m_ownerText; }
    QDateTimeEdit* timeText() const { return m_timeText; }
    QPushButton* setToComputerTimeButton() const { return m_setToComputerTimeButton; }
    QPushButton* updateJukeboxButton() const { return m_updateJukeboxButton; }
    QLabel* ownerLabel() const { return m_ownerLabel; }
    QLabel* timeLabel() const { return m_timeLabel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showJukeboxTime();

    QLineEdit* m_ownerText;
    QPushButton* m_setToComputerTimeButton;
    QDateTimeEdit* m_timeText;
    QPushButton* m_updateJukeboxButton;
    QLabel* m_ownerLabel;
    QLabel* m_timeLabel;
    // Written by the worker's read, shown by the main thread.
    mutable std::mutex m_ownerMutex;
    QString m_ownerString;
    QTimer* m_timer = nullptr;
    std::atomic<double> m_jukeboxTimeInterval{0};
    std::atomic<bool> m_showTime{false};
    bool m_editing = false;
    bool m_userChangedTime = false;
    bool m_settingTime = false;
};
