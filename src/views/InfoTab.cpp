/*
 * Shows the identity, storage and battery of the player, and above them what stands in the way of
 * a connection. Activation, a new connection, finished tasks and the storage check all lead to
 * updateDisplay, which fills the fields from the NJB object or clears them when no player is
 * connected. Work that has to wait for the player or the desktop is queued as a task: the battery
 * reading, the repeated look for storage and the release from the desktop. The first two come back
 * to the view through a main-thread step.
 */
#include "views/InfoTab.h"

#include "device/DesktopMountRelease.h"
#include "device/NJB.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "model/FilesizeFormatter.h"
#include "platform/Notifications.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The object name lets findChild pick the label out, and the minimum width holds the value column
// open while the fields are empty.
QLabel* makeValue(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setMinimumWidth(200);
    return label;
}

// The battery level and a power state arrive together on the main thread.
struct BatteryReading {
    int level = 0;
    QString status;
};

} // namespace

InfoTab::InfoTab(QWidget* parent) : MyTab(parent) {
    setObjectName(u"infoTab"_s);
    m_deviceName = makeValue(u"deviceName"_s, this);
    m_firmware = makeValue(u"firmware"_s, this);
    m_deviceID = makeValue(u"deviceID"_s, this);
    m_diskSize = makeValue(u"diskSize"_s, this);
    m_deviceVersion = makeValue(u"deviceVersion"_s, this);
    m_chargeStatus = makeValue(u"chargeStatus"_s, this);
    m_remainingBytes = makeValue(u"remainingBytes"_s, this);
    m_storageSpaces = makeValue(u"storageSpaces"_s, this);
    m_batteryLevel = new QProgressBar(this);
    m_batteryLevel->setObjectName(u"batteryLevel"_s);
    m_batteryLevel->setRange(0, 100);
    m_batteryLevel->setValue(0);
    // %p is the share of the bar's range, so the text stays right when updateDisplay sets another
    // maximum: level 3 of 4 reads 75 %.
    m_batteryLevel->setFormat(u"%p %"_s);
    m_batteryUnreported = new QLabel(tr("Not reported by the player"), this);
    m_batteryUnreported->setObjectName(u"batteryUnreported"_s);
    m_batteryUnreported->hide();
    m_diskLevel = new QProgressBar(this);
    m_diskLevel->setObjectName(u"diskLevel"_s);
    // Thousandths move the bar in finer steps than percents, while its text still shows whole
    // ones: 437 reads 43 %.
    m_diskLevel->setRange(0, diskLevelScale);
    m_diskLevel->setValue(0);
    m_diskLevel->setFormat(u"%p %"_s);

    m_connectionBox = new QGroupBox(tr("Connection"), this);
    m_connectionDiagnosis = new QLabel(m_connectionBox);
    m_connectionDiagnosis->setObjectName(u"connectionDiagnosis"_s);
    m_connectionDiagnosis->setWordWrap(true);
    m_connectionDiagnosis->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_releaseButton = new QPushButton(tr("Release from the Desktop and Connect"), m_connectionBox);
    m_releaseButton->setObjectName(u"releaseButton"_s);
    m_releaseButton->hide();
    connect(m_releaseButton, &QPushButton::clicked, this, &InfoTab::releaseFromDesktop);
    auto* connectionColumn = new QVBoxLayout(m_connectionBox);
    connectionColumn->addWidget(m_connectionDiagnosis);
    connectionColumn->addWidget(m_releaseButton, 0, Qt::AlignLeft);
    m_connectionBox->hide();
    m_storageCheck = new QTimer(this);
    m_storageCheck->setObjectName(u"storageCheck"_s);
    // The timer does not repeat by itself; updateDisplay starts it again for as long as the
    // storage is awaited.
    m_storageCheck->setSingleShot(true);
    m_storageCheck->setInterval(storageCheckMilliseconds);
    connect(m_storageCheck, &QTimer::timeout, this, [this] {
        // The player may have gone or shown its storage since the timer was started, so both are
        // asked again. The task captures a copy of the shared pointer, which keeps the object
        // alive until the task is done.
        const std::shared_ptr<NJB>& njb = theNJB();
        if (!njb || !njb->awaitsStorage())
            return;
        // The look's end refreshes the view, which starts the next one while the phone is still locked.
        auto task = NJBQueueItem::handingOver(
            [njb] {
                // The value true is only a filler: the main-thread step ignores it and refreshes
                // from the NJB object.
                return NJBQueueItem::Answer<bool>{njb->checkStorageAgain(), true};
            },
            [this](bool) { updateDisplay(); }, NJBQueueItem::HandOver::Always);
        addToQueue(task);
    });

    auto* player = new QGroupBox(tr("Player"), this);
    auto* playerForm = new QFormLayout(player);
    playerForm->addRow(tr("Name:"), m_deviceName);
    playerForm->addRow(tr("Firmware:"), m_firmware);
    playerForm->addRow(tr("Identifier:"), m_deviceID);
    playerForm->addRow(tr("Version:"), m_deviceVersion);

    auto* storage = new QGroupBox(tr("Storage"), this);
    auto* storageForm = new QFormLayout(storage);
    storageForm->addRow(tr("Capacity:"), m_diskSize);
    storageForm->addRow(tr("Free:"), m_remainingBytes);
    storageForm->addRow(tr("Used:"), m_diskLevel);
    storageForm->addRow(tr("Storages:"), m_storageSpaces);
    // Only possible once the row is added, since the form finds it by its widget.
    storageForm->setRowVisible(m_storageSpaces, false);
    m_storageForm = storageForm;

    auto* battery = new QGroupBox(tr("Battery"), this);
    auto* batteryForm = new QFormLayout(battery);
    m_batteryForm = batteryForm;
    // The bar and the label that stands in for it share one row, and one of the two is shown at a
    // time.
    auto* level = new QHBoxLayout;
    level->setContentsMargins(0, 0, 0, 0);
    level->addWidget(m_batteryLevel);
    level->addWidget(m_batteryUnreported);
    batteryForm->addRow(tr("Level:"), level);
    batteryForm->addRow(tr("State:"), m_chargeStatus);
    batteryForm->setRowVisible(m_chargeStatus, false);

    // One label column for the three boxes, so their values line up.
    int labelWidth = 0;
    // The labels are collected first, because the widest is known only after all three forms have
    // been gone through.
    std::vector<QWidget*> labels;
    for (QFormLayout* form : {playerForm, storageForm, batteryForm}) {
        for (int row = 0; row < form->rowCount(); ++row) {
            if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole); item && item->widget()) {
                labels.push_back(item->widget());
                labelWidth = qMax(labelWidth, item->widget()->sizeHint().width());
            }
        }
    }
    for (QWidget* label : labels)
        label->setMinimumWidth(labelWidth);

    auto* column = new QVBoxLayout;
    column->addWidget(m_connectionBox);
    column->addWidget(player);
    column->addWidget(storage);
    column->addWidget(battery);
    column->addStretch(1);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    // The boxes get three parts of the width and the empty space one: of 800 pixels, about 600.
    outer->addLayout(column, 3);
    outer->addStretch(1);
}

InfoTab::~InfoTab() = default;

QString InfoTab::label() const {
    return tr("Information");
}

void InfoTab::awakeFromNib() {
    NotificationCenter::defaultCenter().addObserver(this, Notifications::taskComplete,
                                                    [this](const Notification&) { updateDisplay(); });
}

void InfoTab::activate() {
    // The base goes first, because updateDisplay queues a battery reading only while isActive()
    // holds.
    MyTab::activate();
    updateDisplay();
}

void InfoTab::onConnectAndActive() {
    updateDisplay();
}

void InfoTab::updateDisplay() {
    const std::shared_ptr<NJB>& njb = theNJB();
    // The diagnosis is asked for with a connected player too, so the box can appear above filled
    // fields.
    const QString diagnosis = njb ? njb->connectionDiagnosis() : QString();
    m_connectionDiagnosis->setText(diagnosis);
    m_connectionBox->setVisible(!diagnosis.isEmpty());
    m_releaseButton->setVisible(njb && !njb->isConnected() && njb->connectionHolder().desktopVolumeMonitor);
    // releaseFromDesktop switches the button off; this makes it usable again, so that a failed
    // release can be retried.
    m_releaseButton->setEnabled(true);
    if (njb && njb->awaitsStorage()) {
        // Starting a running timer would begin its interval anew, and refreshes closer together
        // than three seconds would put the look off for as long as they kept coming.
        if (!m_storageCheck->isActive())
            m_storageCheck->start();
    } else {
        m_storageCheck->stop();
    }
    // This return comes after the connection box and the timer are set, since those matter most
    // when no player is connected.
    if (!njb || !njb->isConnected()) {
        clearAll();
        return;
    }
    m_deviceName->setText(njb->deviceString());
    m_firmware->setText(njb->firmwareVersionString());
    m_deviceID->setText(njb->deviceIDString());
    m_deviceVersion->setText(njb->deviceVersionString());
    if (njb->diskSpaceKnown()) {
        const quint64 total = njb->totalDiskSpace();
        const quint64 free = njb->freeDiskSpace();
        m_diskSize->setText(FilesizeFormatter::filesizeString(total));
        // With 8 GB in total and 2 GB free the share is 0.75 and the bar stands at 750. A total of
        // zero counts as nothing used rather than being divided by.
        const double used = total == 0 ? 0.0 : 1.0 - double(free) / double(total);
        // More free than total space would give a negative share. QProgressBar ignores a value
        // outside its range and would keep the old one, so the value is bounded first.
        m_diskLevel->setValue(qBound(0, qRound(used * diskLevelScale), diskLevelScale));
        m_remainingBytes->setText(FilesizeFormatter::filesizeString(free));
        // The figures above are the sums of a player's storages; each one's are listed below them.
        QStringList spaces;
        // Passing the three texts to one arg call replaces them in a single pass, so a %2 inside a
        // storage's name is not taken for a placeholder.
        for (const NJB::StorageSpace& space : njb->storageSpaces())
            spaces << tr("%1: %2 free of %3")
                          .arg(space.name, FilesizeFormatter::filesizeString(space.free),
                               FilesizeFormatter::filesizeString(space.total));
        m_storageSpaces->setText(spaces.join(u'\n'));
        m_storageForm->setRowVisible(m_storageSpaces, !spaces.isEmpty());
    } else {
        m_diskSize->setText(tr("Unknown: %1").arg(njb->diskSpaceFailure()));
        m_diskLevel->setValue(0);
        m_remainingBytes->setText(tr("Unknown"));
    }

    // The battery is read on the worker; a player that went meanwhile gives no reading. Only the shown view
    // asks (activate() asks on the way in), and one reading waits in the queue at a time: it runs behind
    // every task queued before it, so it reads the battery as they left it, and the completions of those
    // tasks reach the window before its main-thread step. A long queue would otherwise take one reading, and
    // one wait for the window, for each of its tasks.
    if (isActive() && m_batteryRead.expired()) {
        auto task = NJBQueueItem::handingOver(
            [njb] {
                // The empty optional keeps "no reading" apart from a level of 0; the main-thread
                // step then leaves the battery fields as they are.
                NJBQueueItem::Answer<std::optional<BatteryReading>> answer{nullptr, std::nullopt};
                if (njb->isConnected())
                    answer.value = BatteryReading{njb->batteryLevel(), njb->batteryStatus()};
                return answer;
            },
            [this](const std::optional<BatteryReading>& reading) {
                if (reading)
                    updateBatteryStatusWithLevel(reading->level, reading->status);
            });
        // The view refreshes after user-visible tasks, and a refresh queues a reading, so a
        // visible reading would bring on the next one without end.
        task->setDisplayStatus(false);
        // Held weakly, because an owning pointer would keep the finished task alive and expired()
        // would not become true again.
        m_batteryRead = task;
        addToQueue(task);
    }
    // With both ends at 0 a QProgressBar turns into a busy indicator, so the maximum is at least
    // 1. The reading's level is bounded by this maximum when it arrives.
    m_batteryLevel->setMaximum(qMax(1, int(njb->batteryLevelMax())));
}

void InfoTab::releaseFromDesktop() {
    const std::shared_ptr<NJB>& njb = theNJB();
    if (!njb)
        return;
    // Copied at the click, so the task works on the holder found here whatever the NJB object says
    // by the time it runs.
    const ConnectionDiagnosis::Holder holder = njb->connectionHolder();
    if (!holder.desktopVolumeMonitor)
        return;
    // Stays off until the next updateDisplay, so a second click does not queue a second release.
    m_releaseButton->setEnabled(false);
    // Release and connect are one task, so no other queued task comes between them. If the release
    // fails, its error text becomes the result and no connect is tried.
    auto task = NJBQueueItem::call([njb, holder] {
        QString error;
        if (!DesktopMountRelease::release(holder.busNumber, holder.address, holder.serial, error))
            return NJBTransactionResult::initWithSuccess(
                false, tr("The desktop did not let go of the player"), error);
        return njb->connect();
    });
    task->setStatus(StatusCode::Connecting);
    addToQueue(task, {}, tr("Releasing the player from the desktop"));
}

void InfoTab::updateBatteryStatusWithLevel(int level, const QString& status) {
    // An empty bar would read as a flat battery.
    const bool reported = level >= 0;
    // Level 0 is a real reading and shows an empty bar, while -1 swaps the bar for the label.
    m_batteryLevel->setVisible(reported);
    m_batteryUnreported->setVisible(!reported);
    // Bounded because setValue has no effect outside the range: without it, a level of 80 under a
    // maximum of 50 would leave the previous level standing.
    m_batteryLevel->setValue(reported ? qBound(m_batteryLevel->minimum(), level, m_batteryLevel->maximum())
                                      : 0);
    m_chargeStatus->setText(status);
    m_batteryForm->setRowVisible(m_chargeStatus, !status.isEmpty());
}

bool InfoTab::chargeStatusShown() const {
    // isVisible() would also be false while the whole tab is off screen; isHidden() tells only
    // whether the label itself was hidden.
    return !m_chargeStatus->isHidden();
}

// Empties what belongs to a connected player. The connection box is left alone, since
// updateDisplay has just set it when it calls this.
void InfoTab::clearAll() {
    for (QLabel* field : {m_deviceName, m_firmware, m_deviceID, m_diskSize, m_deviceVersion, m_chargeStatus,
                          m_remainingBytes})
        field->clear();
    m_batteryLevel->setValue(0);
    // Without a player the empty bar is shown rather than the label, which would speak of a player
    // that reports no level.
    m_batteryLevel->show();
    m_batteryUnreported->hide();
    m_batteryForm->setRowVisible(m_chargeStatus, false);
    m_diskLevel->setValue(0);
    m_storageSpaces->clear();
    m_storageForm->setRowVisible(m_storageSpaces, false);
}

double InfoTab::diskLevelValue() const {
    // Read back from the bar, so it is rounded to thousandths: two thirds used gives 667 and thus
    // 0.667.
    return double(m_diskLevel->value()) / diskLevelScale;
}
