#pragma once

#include "views/MyTab.h"

#include <QDateTime>

#include <optional>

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
    bool fillsDrawer() const override { return false; }
    void awakeFromNib() override;
    void NJBConnected(const Notification& notification) override;
    void NJBDisconnected(const Notification& notification) override;
    void onConnectAndActive() override;

    void setToComputerTime();
    void updateJukebox();
    void controlTextDidBeginEditing();
    void controlTextDidEndEditing();

    // What the worker reads from the player for this view: the owner string (null when it could not be read)
    // and, on NJB-family players, the clock as an offset from the computer's taken when it was read.
    struct JukeboxSettings {
        QString owner;
        std::optional<double> timeInterval;
    };
    // Main thread, behind the read.
    void updateDisplay(const JukeboxSettings& settings);

    QDateTime jukeboxTime() const;
    void setJukeboxTime(const QDateTime& date);
    double jukeboxTimeInterval() const { return m_jukeboxTimeInterval; }
    bool showTime() const { return m_showTime; }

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
    QTimer* m_timer = nullptr;
    double m_jukeboxTimeInterval = 0;
    bool m_showTime = false;
    bool m_editing = false;
    bool m_userChangedTime = false;
    bool m_settingTime = false;
};
