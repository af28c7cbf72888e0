/*
 * Shows and edits the player's owner name and clock. The clock is held as an offset in seconds
 * from the computer's time, m_jukeboxTimeInterval, and a timer adds it to the current time once a
 * second to keep the field running. Entering the time field stops the timer, and finishing the
 * edit starts it again. A connection queues a task that reads the values and hands them to
 * updateDisplay(); writing queues one task for the name and, unless the player is an MTP device,
 * another for the offset.
 */
#include "views/SettingsTab.h"

#include "device/NJB.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "model/NJBTransactionResult.h"
#include "platform/Log.h"

#include <QDateTimeEdit>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

SettingsTab::SettingsTab(QWidget* parent) : MyTab(parent) {
    setObjectName(u"settingsTab"_s);
    m_ownerText = new QLineEdit(this);
    m_ownerText->setObjectName(u"ownerText"_s);
    m_ownerText->setMinimumWidth(260);
    m_ownerLabel = new QLabel(tr("&Owner name:"), this);
    // The buddy receives the focus when the label's shortcut is pressed.
    m_ownerLabel->setBuddy(m_ownerText);

    m_timeText = new QDateTimeEdit(this);
    m_timeText->setObjectName(u"timeText"_s);
    m_timeText->setDisplayFormat(timeFormat);
    m_timeText->setTimeSpec(Qt::LocalTime);
    m_timeText->setCalendarPopup(true);
    // Without a time read from the player the field shows a dash rather than a made-up date.
    m_timeText->setMinimumDateTime(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime));
    // Qt shows this text while the value equals the minimum, so NJBDisconnected() brings the dash
    // back by setting the minimum date.
    m_timeText->setSpecialValueText(tr("—"));
    m_timeText->setMinimumWidth(m_timeText->fontMetrics().horizontalAdvance(u"0000-00-00 00:00:00"_s) + 48);
    m_timeText->installEventFilter(this);
    m_timeLabel = new QLabel(tr("Player &time:"), this);
    m_timeLabel->setBuddy(m_timeText);
    m_setToComputerTimeButton = new QPushButton(tr("Use &Computer Time"), this);
    m_setToComputerTimeButton->setObjectName(u"setToComputerTimeButton"_s);
    m_updateJukeboxButton = new QPushButton(tr("&Write to Player"), this);
    m_updateJukeboxButton->setObjectName(u"updateJukeboxButton"_s);

    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(m_timeText);
    timeRow->addWidget(m_setToComputerTimeButton);
    timeRow->addStretch(1);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->addRow(m_ownerLabel, m_ownerText);
    form->addRow(m_timeLabel, timeRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_updateJukeboxButton);

    auto* column = new QVBoxLayout;
    column->addLayout(form);
    column->addSpacing(12);
    column->addLayout(buttons);
    column->addStretch(1);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addLayout(column, 3);
    outer->addStretch(1);

    connect(m_setToComputerTimeButton, &QPushButton::clicked, this, [this] { setToComputerTime(); });
    connect(m_updateJukeboxButton, &QPushButton::clicked, this, [this] { updateJukebox(); });
    connect(m_timeText, &QDateTimeEdit::dateTimeChanged, this, [this] {
        // The signal also fires when the timer moves the field on; m_settingTime marks those
        // changes so that they are not taken for the user's.
        if (!m_settingTime) {
            m_userChangedTime = true;
            // A change made without focus (the calendar, the wheel) is an edit too.
            if (!m_editing)
                controlTextDidBeginEditing();
        }
    });
    // The signal can come more than once for one edit, on Return and again on leaving the field,
    // or after updateJukebox() has already ended it; only the first one counts.
    connect(m_timeText, &QDateTimeEdit::editingFinished, this, [this] {
        if (m_editing)
            controlTextDidEndEditing();
    });
}

SettingsTab::~SettingsTab() = default;

QString SettingsTab::label() const {
    return tr("Jukebox Settings");
}

void SettingsTab::awakeFromNib() {
    MyTab::awakeFromNib();
    startTimer();
}

// Begins an edit when the time field gets the focus. Focus that returns during an edit does not
// begin it anew, which would forget a change already made. The event is passed on in either case.
bool SettingsTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_timeText && event->type() == QEvent::FocusIn && !m_editing)
        controlTextDidBeginEditing();
    return MyTab::eventFilter(watched, event);
}

void SettingsTab::startTimer() {
    // One timer at most: a second one would go on ticking after stopTimer() had deleted the other.
    if (m_timer) {
        Log::write(u"timer already started!"_s);
        return;
    }
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { updateJukeboxTime(); });
    m_timer->start();
}

void SettingsTab::stopTimer() {
    delete m_timer;
    // The null pointer is what allows startTimer() to make a new timer.
    m_timer = nullptr;
}

void SettingsTab::updateJukeboxTime() {
    // Until a time has been read from a player, the tick leaves the dash in place.
    if (m_showTime)
        showJukeboxTime();
}

void SettingsTab::showJukeboxTime() {
    m_settingTime = true;
    m_timeText->setDateTime(jukeboxTime());
    m_settingTime = false;
}

// The timer has to rest during an edit, or its next tick would overwrite what is being typed.
void SettingsTab::controlTextDidBeginEditing() {
    m_editing = true;
    m_userChangedTime = false;
    stopTimer();
}

void SettingsTab::controlTextDidEndEditing() {
    m_editing = false;
    // Leaving the field without typing keeps the offset: the shown value has only whole seconds.
    if (m_userChangedTime)
        setJukeboxTime(m_timeText->dateTime());
    m_userChangedTime = false;
    startTimer();
}

// Turns the offset back into a date: an offset of -90.0 gives the computer's time less 90000
// milliseconds.
QDateTime SettingsTab::jukeboxTime() const {
    return QDateTime::currentDateTime().addMSecs(qint64(m_jukeboxTimeInterval * 1000.0));
}

// The reverse of jukeboxTime(): a date two minutes ahead of the computer's clock is stored as
// about 120.0. Only the difference is kept, so the shown time runs on by itself.
void SettingsTab::setJukeboxTime(const QDateTime& date) {
    m_jukeboxTimeInterval = double(QDateTime::currentDateTime().msecsTo(date)) / 1000.0;
}

void SettingsTab::NJBDisconnected(const Notification& notification) {
    // Cleared first, so that later ticks do not replace the dash with a time.
    m_showTime = false;
    m_settingTime = true;
    m_timeText->setDateTime(m_timeText->minimumDateTime());
    m_settingTime = false;
    for (QWidget* control :
         std::initializer_list<QWidget*>{m_updateJukeboxButton, m_timeText, m_setToComputerTimeButton,
                                         m_ownerText, m_ownerLabel, m_timeLabel})
        control->setEnabled(false);
    MyTab::NJBDisconnected(notification);
}

void SettingsTab::NJBConnected(const Notification& notification) {
    m_updateJukeboxButton->setEnabled(true);
    m_ownerText->setEnabled(true);
    m_ownerLabel->setEnabled(true);
    // The time controls stay disabled for MTP devices, whose clock is neither read nor written
    // here.
    const bool clock = theNJB() && !theNJB()->isMTPDevice();
    m_timeText->setEnabled(clock);
    m_setToComputerTimeButton->setEnabled(clock);
    m_timeLabel->setEnabled(clock);
    MyTab::NJBConnected(notification);
}

// Queues the reading of name and clock. The task holds its own copy of the player pointer and
// returns the values in its answer; the widgets are touched only in updateDisplay().
void SettingsTab::onConnectAndActive() {
    MyTab::onConnectAndActive();
    using SettingsAnswer = NJBQueueItem::Answer<JukeboxSettings>;
    auto task = NJBQueueItem::handingOver(
        [njb = theNJB()] {
            SettingsAnswer answer{nullptr, {njb ? njb->ownerString() : QString(), std::nullopt}};
            bool success = false;
            // A null name means that it could not be read, or that there is no player; an empty
            // but non-null name is accepted.
            if (answer.value.owner.isNull()) {
                success = false;
            } else if (njb->isMTPDevice()) {
                // Success without a clock reading: the interval stays unset.
                success = true;
            } else {
                const QDateTime time = njb->jukeboxTime();
                if (time.isValid()) {
                    // Player minus computer: a player at 10:00:30 while the computer has 10:00:00
                    // gives 30.0. An invalid time leaves success false.
                    answer.value.timeInterval = double(QDateTime::currentDateTime().msecsTo(time)) / 1000.0;
                    success = true;
                }
            }
            answer.result = NJBTransactionResult::initWithSuccess(success, u""_s, u""_s);
            return answer;
        },
        [this](const JukeboxSettings& settings) { updateDisplay(settings); }, NJBQueueItem::HandOver::Always);
    task->setStatus(StatusCode::DownloadingJukeboxSettings);
    addToQueue(task, {}, tr("Getting Jukebox settings"));
}

void SettingsTab::updateDisplay(const JukeboxSettings& settings) {
    m_ownerText->setText(settings.owner.isNull() ? u""_s : settings.owner);
    // Without an interval the earlier offset and the display flag stay as they were.
    if (settings.timeInterval) {
        m_jukeboxTimeInterval = *settings.timeInterval;
        m_showTime = true;
    }
    if (m_showTime)
        showJukeboxTime();
}

void SettingsTab::setToComputerTime() {
    setJukeboxTime(QDateTime::currentDateTime());
    // Exactly zero, without the few milliseconds that may pass between two readings of the clock.
    m_jukeboxTimeInterval = 0;
    showJukeboxTime();
}

// Queues the writing of the values on display. The name task is added before the time task.
void SettingsTab::updateJukebox() {
    const std::shared_ptr<NJB>& njb = theNJB();
    if (!njb)
        return;
    // An edit still in progress counts: its value becomes the offset before anything is queued.
    if (m_editing)
        controlTextDidEndEditing();
    const QString owner = m_ownerText->text();
    const QDateTime shown = m_timeText->dateTime();

    auto ownerTask = NJBQueueItem::call(njb, &NJB::setOwnerString, owner);
    ownerTask->setStatus(StatusCode::UpdatingJukeboxSettings);
    addToQueue(ownerTask, {}, tr("Setting Owner Name To %1").arg(owner));
    if (njb->isMTPDevice())
        return;

    // The task gets the offset rather than the date shown, so the value does not age while it
    // waits in the queue. The date serves only for the description of the row.
    const double offset = m_jukeboxTimeInterval;
    auto timeTask = NJBQueueItem::call(njb, &NJB::setTime, offset);
    timeTask->setStatus(StatusCode::UpdatingJukeboxSettings);
    addToQueue(timeTask, {}, tr("Setting Time To %1").arg(QLocale().toString(shown, QLocale::ShortFormat)));
}
