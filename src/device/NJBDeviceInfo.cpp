/*
 * Reads and sets the player's battery, clock and owner name by passing each request to the backend
 * under m_libraryLock. Without a connection the readers return an empty value or 0, and the
 * setters return a failed result.
 */
#include "device/DeviceBackend.h"
#include "device/NJB.h"

#include <QCoreApplication>

#include <cmath>

using namespace Qt::StringLiterals;

int NJB::batteryLevel() {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return 0;
    clearErrors();
    quint8 maximum = 0;
    // The maximum comes back through the argument; when it is 0 the one stored earlier is kept.
    const int level = m_backend->readBatteryLevel(maximum);
    // libmtp answers 0 for a player that reports no maximum; a level is never divided by that.
    if (maximum != 0)
        m_batteryLevelMax.store(maximum);
    return level;
}

QString NJB::batteryStatus() {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return QString();
    return m_backend->batteryStatus();
}

QDateTime NJB::jukeboxTime() {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return QDateTime();
    return m_backend->readClock();
}

std::shared_ptr<NJBTransactionResult> NJB::setTime(double offset) {
    std::lock_guard lock(m_libraryLock);
    // A clock more than a few thousand years away is no clock at all.
    if (!m_connected.load() || !std::isfinite(offset) || std::fabs(offset) > 1e11)
        return NJBTransactionResult::initWithSuccess(false);
    // The offset is in seconds from this computer's clock: -3600.5 becomes -3600500 milliseconds.
    // The checks above also keep the conversion to an integer within range, and isfinite is needed
    // because NaN would pass the comparison.
    return m_backend->writeClock(QDateTime::currentDateTime().addMSecs(qint64(offset * 1000)));
}

QString NJB::ownerString() {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return QString();
    clearErrors();
    return m_backend->readOwner();
}

std::shared_ptr<NJBTransactionResult> NJB::setOwnerString(const QString& text) {
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return NJBTransactionResult::initWithSuccess(false);
    return m_backend->writeOwner(text);
}
