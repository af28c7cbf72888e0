/*
 * Reads and writes what the player says about itself: battery, clock and owner name. Each method
 * holds the library lock for its whole run, since the open device handles are guarded by it, and
 * picks its path by the kind of player: libnjb for the NJB family, libmtp for the rest. The two
 * clock methods serve NJB players alone. A failed read of the battery level, the clock or an NJB
 * owner name is logged and followed by playerWasLost, while a failed write is answered through
 * failure().
 */
#include "device/NJB.h"
#include "device/NJBPrivate.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDate>
#include <QTime>

#include <cmath>

using namespace Qt::StringLiterals;

int NJB::batteryLevel() {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return 0;
    clearErrors();
    if (!m_mtpDevice.load()) {
        const int level = NJB_Get_Battery_Level(d->njb);
        // The -1 of a failed read is also what the caller gets, whereas a failed MTP read below
        // answers 0.
        if (level == -1) {
            Log::write(njbErrorString());
            playerWasLost();
        }
        return level;
    }
    uint8_t maximum = 0;
    uint8_t current = 0;
    if (LIBMTP_Get_Batterylevel(d->device.get(), &maximum, &current) != 0) {
        Log::write(u"Could not get battery level property value"_s);
        Log::write(njbErrorString());
        playerWasLost();
        return 0;
    }
    // A reported maximum of 0 is not stored, so the maximum known from before stays in place.
    if (maximum != 0)
        m_batteryLevelMax.store(maximum);
    return current;
}

QString NJB::batteryStatus() {
    std::lock_guard lock(m_libraryLock);
    if (m_mtpDevice.load() || !m_connected.load())
        return QCoreApplication::translate("NJB", "Charging");
    const int charging = NJB_Get_Battery_Charging(d->njb);
    const int auxiliaryPower = NJB_Get_Auxpower(d->njb);
    // Charging is tested first because a charging player also runs on outside power; the second
    // test then means power without charging.
    if (charging == 1)
        return QCoreApplication::translate("NJB", "Charging");
    if (auxiliaryPower == 1)
        return QCoreApplication::translate("NJB", "Battery charged or not present");
    return QCoreApplication::translate("NJB", "Running off battery");
}

QDateTime NJB::jukeboxTime() {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load() || m_mtpDevice.load())
        return QDateTime();
    clearErrors();
    device::NJBTime time(NJB_Get_Time(d->njb));
    if (!time) {
        Log::write(njbErrorString());
        playerWasLost();
        return QDateTime();
    }
    // The player's month counts from 1, as NJB_Set_Time is given it.
    const QDate date(time->year, time->month, time->day);
    const QTime clock(time->hours, time->minutes, time->seconds);
    // Values out of range, such as month 0 from a clock that was never set, give a null QDateTime
    // instead of a wrong time.
    if (!date.isValid() || !clock.isValid())
        return QDateTime();
    return QDateTime(date, clock, Qt::LocalTime);
}

std::shared_ptr<NJBTransactionResult> NJB::setTime(double offset) {
    std::lock_guard lock(m_libraryLock);
    // A clock more than a few thousand years away is no clock at all.
    if (!m_connected.load() || m_mtpDevice.load() || !std::isfinite(offset) || std::fabs(offset) > 1e11)
        return NJBTransactionResult::initWithSuccess(false);
    // The checks above keep this cast defined: 1e11 seconds are 1e14 milliseconds, well inside
    // qint64, and about 3,170 years, so the year also fits the int16_t field below.
    const QDateTime when = QDateTime::currentDateTime().addMSecs(qint64(offset * 1000));
    njb_time_t time{};
    time.year = int16_t(when.date().year());
    time.month = int16_t(when.date().month());
    time.day = int16_t(when.date().day());
    // Qt counts Monday as 1 to Sunday as 7; the remainder turns Sunday into 0 and leaves the other
    // days alone.
    time.weekday = int16_t(when.date().dayOfWeek() % 7);
    time.hours = int16_t(when.time().hour());
    time.minutes = int16_t(when.time().minute());
    time.seconds = int16_t(when.time().second());
    clearErrors();
    if (NJB_Set_Time(d->njb, &time) == -1) {
        const QString text = njbErrorString();
        Log::write(text);
        return failure(text);
    }
    return NJBTransactionResult::initWithSuccess(true);
}

QString NJB::ownerString() {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return QString();
    clearErrors();
    if (m_mtpDevice.load()) {
        device::CText name(LIBMTP_Get_Friendlyname(d->device.get()));
        // A player without a friendly name answers an error, which is no failure of the player.
        clearErrors();
        return name ? device::fromLibraryText(name.get()) : u""_s;
    }
    device::CText owner(NJB_Get_Owner_String(d->njb));
    if (!owner) {
        Log::write(njbErrorString());
        playerWasLost();
    }
    return owner ? device::fromNJBText(owner.get(), d->njbFirstGeneration()) : QString();
}

std::shared_ptr<NJBTransactionResult> NJB::setOwnerString(const QString& text) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return NJBTransactionResult::initWithSuccess(false);
    if (m_mtpDevice.load()) {
        const QByteArray name = text.toUtf8();
        clearErrors();
        if (LIBMTP_Set_Friendlyname(d->device.get(), name.constData()) != 0) {
            const QString error = njbErrorString();
            Log::write(u"Could not set device friendly name"_s);
            Log::write(error);
            return failure(u"Could not set device friendly name"_s, error);
        }
        return NJBTransactionResult::initWithSuccess(true);
    }
    // libnjb keeps at most 128 bytes of an owner name.
    const bool latin1 = d->njbFirstGeneration();
    QString cut = text.left(128);
    QByteArray name = device::njbText(cut, latin1, 128);
    // The first cut counts UTF-16 units, but the limit is in bytes. In UTF-8, 128 letters "é" take
    // 256 bytes, so letters are dropped one by one until 64 remain. A surrogate pair goes as a
    // whole, because half of one has no valid encoding.
    while (name.size() > 128) {
        cut.chop(cut.size() > 1 && cut.at(cut.size() - 1).isLowSurrogate() ? 2 : 1);
        name = device::njbText(cut, latin1, 128);
    }
    clearErrors();
    if (NJB_Set_Owner_String(d->njb, name.constData()) == -1) {
        const QString error = njbErrorString();
        Log::write(error);
        return failure(error);
    }
    return NJBTransactionResult::initWithSuccess(true);
}
