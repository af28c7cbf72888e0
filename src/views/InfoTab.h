#pragma once

#include "views/MyTab.h"

#include <memory>

class QFormLayout;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The device information view: identity, storage and battery of the connected player, from what the device
// object keeps. The battery is read by a small task on the worker so the view never waits for the player.
class InfoTab : public MyTab {
    Q_OBJECT
public:
    // The disk bar counts in thousandths of the storage.
    static constexpr int diskLevelScale = 1000;

    explicit InfoTab(QWidget* parent = nullptr);
    ~InfoTab() override;

    QString label() const override;
    bool fillsDrawer() const override { return false; }
    // Refreshes after every user-visible task instead of starting disconnected.
    void awakeFromNib() override;
    void activate() override;
    void onConnectAndActive() override;

    void updateDisplay();
    void clearAll();
    // A level below zero is one the player does not report; an empty status is a state it does not report.
    void updateBatteryStatusWithLevel(int level, const QString& status);

    QLabel* deviceName() const { return m_deviceName; }
    QLabel* firmware() const { return m_firmware; }
    QLabel* deviceID() const { return m_deviceID; }
    QLabel* diskSize() const { return m_diskSize; }
    QLabel* deviceVersion() const { return m_deviceVersion; }
    QLabel* chargeStatus() const { return m_chargeStatus; }
    QLabel* remainingBytes() const { return m_remainingBytes; }
    // Each storage's figures, shown on a player with several.
    QLabel* storageSpaces() const { return m_storageSpaces; }
    QProgressBar* batteryLevel() const { return m_batteryLevel; }
    // Stands in for the level bar where the player reports no level.
    QLabel* batteryUnreported() const { return m_batteryUnreported; }
    bool chargeStatusShown() const;
    QProgressBar* diskLevel() const { return m_diskLevel; }
    // Why the last connect found no player, or what limits the one it found, and what to do.
    QLabel* connectionDiagnosis() const { return m_connectionDiagnosis; }
    // Shown while the desktop's MTP volume monitor holds the player: asks the desktop to let go of it (its
    // own unmount), then connects again.
    QPushButton* releaseButton() const { return m_releaseButton; }
    void releaseFromDesktop();
    // While a phone shows no storage: the next look for it, a task on the worker, every few seconds.
    QTimer* storageCheck() const { return m_storageCheck; }
    static constexpr int storageCheckMilliseconds = 3000;
    // The used share of the storage as the bar shows it, 0 to 1.
    double diskLevelValue() const;

private:
    QLabel* m_deviceName;
    QLabel* m_firmware;
    QLabel* m_deviceID;
    QLabel* m_diskSize;
    QLabel* m_deviceVersion;
    QLabel* m_chargeStatus;
    QLabel* m_remainingBytes;
    QLabel* m_storageSpaces;
    QFormLayout* m_storageForm;
    QProgressBar* m_batteryLevel;
    QLabel* m_batteryUnreported;
    QFormLayout* m_batteryForm;
    QProgressBar* m_diskLevel;
    QGroupBox* m_connectionBox;
    QLabel* m_connectionDiagnosis;
    QTimer* m_storageCheck;
    QPushButton* m_releaseButton;
    // The battery reading queued last; the worker lets it go once its main-thread step has run.
    std::weak_ptr<NJBQueueItem> m_batteryRead;
};
