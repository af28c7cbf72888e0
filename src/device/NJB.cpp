/*
 * Opens, watches and closes the connection to one portable player, through whichever backend
 * family manages to open it. connect() tries the families in turn and ends in takeOpenPlayer(), or
 * leaves a locked phone open until checkStorageAgain() finds its storage. initDevice() then clears
 * what an earlier connection left and copies the player's identity into members that other threads
 * read. m_libraryLock is held around the backend calls that open, read and close the player, and
 * is taken again by nested calls on the same thread, while small locks guard the copied strings
 * and lists. Each connection gets a new number, by which work chosen on an earlier one is refused.
 * Every way of losing an open player, apart from destruction, goes through dropConnection().
 */
#include "device/NJB.h"

#include "device/DeviceBackend.h"
#include "device/MtpBackend.h"
#include "device/NjbBackend.h"
#include "device/TransferProgress.h"
#include "engine/ProgressText.h"
#include "engine/StatusCode.h"
#include "engine/StatusDisplayer.h"
#include "model/Directory.h"
#include "platform/Log.h"
#include "platform/MainThreadChannel.h"
#include "platform/Notifications.h"

#include <QCoreApplication>

#include <cmath>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// The families in the order a connect looks for them: libnjb's players first, then MTP players.
struct BackendFamily {
    // Makes a backend that has not opened anything yet; connect() calls open() on it afterwards.
    std::unique_ptr<DeviceBackend> (*make)(NJB& device);
    void (*prepareLibrary)();
};
// The order matters twice: connect() stops at the first family whose open() succeeds, and the
// constructor takes entry 0 as the backend to start with.
constexpr BackendFamily kFamilies[] = {
    {&NjbBackend::make, &NjbBackend::prepareLibrary},
    {&MtpBackend::make, &MtpBackend::prepareLibrary},
};

} // namespace

// Both libraries are prepared before any backend is made.
NJB::NJB() {
    for (const BackendFamily& family : kFamilies)
        family.prepareLibrary();
    // A backend is in place from the start, so calls such as njbErrorString() have one to reach
    // before the first connect().
    m_backend = kFamilies[0].make(*this);
}

// The reporter is cleared first because it was registered as a bare pointer to the displayer.
// Taking the lock then waits for a library call still running on another thread.
NJB::~NJB() {
    if (m_statusDisplayer)
        device::clearProgressReporter(m_statusDisplayer.get());
    std::lock_guard lock(m_libraryLock);
    // The player is let go without the notifications of disconnect(): nobody is left to hear them.
    if (m_connected.load())
        releaseConnection();
}

// The old displayer is unregistered before the assignment, which may destroy it: the progress
// reporter holds only the bare pointer and would be left dangling.
void NJB::setStatusDisplayer(std::shared_ptr<StatusDisplayer> displayer) {
    if (m_statusDisplayer)
        device::clearProgressReporter(m_statusDisplayer.get());
    m_statusDisplayer = std::move(displayer);
    if (m_statusDisplayer)
        device::setProgressReporter(m_statusDisplayer.get());
}

std::shared_ptr<StatusDisplayer> NJB::statusDisplayer() const {
    return m_statusDisplayer;
}

void NJB::setMainThreadChannel(std::shared_ptr<MainThreadChannel> channel) {
    m_channel = std::move(channel);
}

// The code is stored even with no displayer set, so the status is kept either way.
void NJB::setStatus(int code) {
    m_status.store(code);
    if (m_statusDisplayer)
        m_statusDisplayer->setStatus(code);
}

void NJB::postNotification(const QString& name) {
    // A write changed the track list: what is kept is dropped at once, so that a program killed before the
    // disconnect never shows it as the player's next time.
    if (name == Notifications::trackListModified) {
        // Done before the cache entry is removed below, and only with a player connected.
        if (m_connected.load())
            takeEarlierCounts();
        // Makes dropConnection() write the list in memory back to the cache, in place of the entry
        // removed here.
        m_keptTrackListChanged.store(true);
        m_trackListCache.remove(deviceIDString());
    }
    if (m_statusDisplayer)
        m_statusDisplayer->postNotificationName(name, unownedRef(this));
}

// Both flags must hold, so a player that has been let go never counts as protocol 3.
bool NJB::isProtocol3Device() const {
    return m_connected.load() && m_protocol3.load();
}

quint32 NJB::musicAssoc() const {
    return m_musicAssoc.load();
}

QString NJB::connectionDiagnosis() const {
    std::lock_guard lock(m_identityLock);
    return m_connectionDiagnosis;
}

void NJB::setDiagnosisRoots(const QString& deviceNodeRoot, const QString& procRoot) {
    m_diagnosis.setRoots(deviceNodeRoot, procRoot);
}

QString NJB::deviceString() const {
    std::lock_guard lock(m_identityLock);
    return m_deviceString;
}

QString NJB::firmwareVersionString() const {
    std::lock_guard lock(m_identityLock);
    return m_firmwareVersionString;
}

QString NJB::deviceIDString() const {
    std::lock_guard lock(m_identityLock);
    return m_deviceIDString;
}

QString NJB::deviceVersionString() const {
    std::lock_guard lock(m_identityLock);
    return m_deviceVersionString;
}

NJB::ConnectionId NJB::connectionId() const {
    std::lock_guard lock(m_identityLock);
    return ConnectionId{m_connectionNumber.load(), m_connectedPlayer};
}

// Null means the caller may go on; otherwise the result is the refusal to hand back. Work chosen
// on connection 3 is refused once connection 4 is open, even if it is the same player.
std::shared_ptr<NJBTransactionResult> NJB::refusalUnlessOn(quint64 number) const {
    if (number == m_connectionNumber.load())
        return nullptr;
    return NJBTransactionResult::initWithSuccess(
        false, QCoreApplication::translate("NJB", "The player this was chosen on is no longer connected"),
        QCoreApplication::translate("NJB", "Another player, or the same one again, is connected now (%1)")
            .arg(connectionId().player));
}

// Null means the item may be used. That covers no item at all, an item with connection number 0,
// which is tied to no connection, and one read on the connection open now.
std::shared_ptr<NJBTransactionResult> NJB::refusalFor(const MyItem* item) const {
    if (!item || item->connection() == 0 || item->connection() == m_connectionNumber.load())
        return nullptr;
    // An item marked as unchecked gets its own text, since its player may well be the one
    // connected and only the check of the list is outstanding.
    if (item->connection() == uncheckedConnection)
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "The list is still being checked against the player"),
            QCoreApplication::translate("NJB", "'%1' is from the list of an earlier connection")
                .arg(item->description()));
    return NJBTransactionResult::initWithSuccess(
        false, QCoreApplication::translate("NJB", "The player this was chosen on is no longer connected"),
        QCoreApplication::translate("NJB", "'%1' was read on another connection than the one open now (%2)")
            .arg(item->description(), connectionId().player));
}

// Stamps the item with the current connection number, which refusalFor() compares later. A
// directory passes the stamp down through all its levels, so a track deep in a folder is accepted
// or refused like the folder itself.
void NJB::markRead(MyItem& item) const {
    const quint64 number = m_connectionNumber.load();
    item.setConnection(number);
    if (auto* directory = dynamic_cast<Directory*>(&item)) {
        for (const std::shared_ptr<MyItem>& child : directory->contents()) {
            if (child)
                markRead(*child);
        }
    }
}

std::vector<qint32> NJB::supportedFiletypes() const {
    std::lock_guard lock(m_filetypesLock);
    return m_supportedFiletypes;
}

std::shared_ptr<NJBTransactionResult> NJB::connect() {
    std::lock_guard lock(m_libraryLock);
    // An open connection keeps the player claimed, so a fresh discovery could not open it again.
    if (m_connected.load())
        disconnect();

    // Must come before the loop below replaces m_backend, as it closes the backend that was kept
    // open for a locked phone.
    stopAwaitingStorage();
    m_connected.store(false);
    m_connectedBusNumber.store(-1);
    m_connectedAddress.store(-1);
    bool found = false;
    for (const BackendFamily& family : kFamilies) {
        m_backend = family.make(*this);
        // Set before open(), so it already names the family being tried. When no family finds a
        // player it keeps the answer of the last one.
        m_mtpDevice.store(m_backend->family() == DeviceBackend::Family::Mtp);
        if ((found = m_backend->open()))
            break;
    }
    if (!found) {
        setStatus(StatusCode::NoDevicesFound);
        // Neither library says why; the bus does.
        m_diagnosis.diagnose();
        setConnectionDiagnosis(m_diagnosis.text(), m_diagnosis.holder());
        Log::write(m_diagnosis.text());
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "Could not locate any jukeboxes"), m_diagnosis.text());
    }
    // The backend has opened the player but found no storage. m_connected stays false until
    // checkStorageAgain() completes the connection, so nothing treats the player as usable
    // meanwhile.
    if (m_backend->awaitsStorage()) {
        // Kept open: the storage appears on the same attachment once the phone is unlocked.
        m_awaitingStorage.store(true);
        setStatus(StatusCode::NoDevicesFound);
        setConnectionDiagnosis(ConnectionDiagnosis::lockedPhoneText());
        Log::write(ConnectionDiagnosis::lockedPhoneText());
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "The player shows no storage"),
            ConnectionDiagnosis::lockedPhoneText());
    }
    return takeOpenPlayer();
}

// Second half of a connect, shared by connect() and checkStorageAgain(); the backend must be open
// and showing its storage. The bus number and address are stored first because initDevice() may
// build the player's name from them.
std::shared_ptr<NJBTransactionResult> NJB::takeOpenPlayer() {
    m_connectedBusNumber.store(m_backend->busNumber());
    m_connectedAddress.store(m_backend->address());
    m_canWrite.store(m_backend->canWrite());
    m_keepsFileTags.store(false);
    // A new number for every connection, so items stamped on an earlier one no longer match.
    m_connectionNumber.fetch_add(1);
    m_playerLeftTheBus.store(false);
    m_connected.store(true);
    setStatus(StatusCode::Connected);

    setConnectionDiagnosis(m_backend->canWrite() ? QString() : ConnectionDiagnosis::readOnlyPlayerText());
    initDevice();
    postNotification(Notifications::connected);
    return NJBTransactionResult::initWithSuccess(true);
}

// Asks again about a phone that connect() left open without storage. When none is awaited, the
// answer is simply whether a player is connected.
std::shared_ptr<NJBTransactionResult> NJB::checkStorageAgain() {
    std::lock_guard lock(m_libraryLock);
    if (!m_awaitingStorage.load())
        return NJBTransactionResult::initWithSuccess(m_connected.load());
    if (m_backend->hasLeftTheBus()) {
        // Goes before the new diagnosis is set, because it clears the diagnosis text.
        stopAwaitingStorage();
        m_diagnosis.diagnose();
        setConnectionDiagnosis(m_diagnosis.text());
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "The player was disconnected"), m_diagnosis.text());
    }
    if (!m_backend->storageHasAppeared())
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "The player shows no storage"),
            ConnectionDiagnosis::lockedPhoneText());
    // Cleared before the player is taken, so a later stopAwaitingStorage() does not close a
    // backend that is now in use.
    m_awaitingStorage.store(false);
    return takeOpenPlayer();
}

// The exchange makes a second call do nothing: the backend is closed only when a phone was really
// being awaited, never under an ordinary connection.
void NJB::stopAwaitingStorage() {
    if (!m_awaitingStorage.exchange(false))
        return;
    m_backend->close();
    setConnectionDiagnosis(QString());
}

void NJB::setConnectionDiagnosis(const QString& text, const ConnectionDiagnosis::Holder& holder) {
    std::lock_guard identity(m_identityLock);
    m_connectionDiagnosis = text;
    m_connectionHolder = holder;
}

ConnectionDiagnosis::Holder NJB::connectionHolder() const {
    std::lock_guard lock(m_identityLock);
    return m_connectionHolder;
}

// Resets the figures and lists of the earlier connection, then reads the new player's. Called with
// m_libraryLock held and m_connected already true.
void NJB::initDevice() {
    // Marked unknown before the first reading, so that a failure in updateDiskSpace() is recorded
    // as the reason and not taken for a stale but usable figure.
    m_diskSpaceKnown.store(false);
    m_totalDiskSpace.store(0);
    m_freeDiskSpace.store(0);
    {
        std::lock_guard lock(m_identityLock);
        m_diskSpaceFailure.clear();
    }
    updateDiskSpace();
    {
        std::lock_guard lock(m_trackListLock);
        m_cachedTrackList.reset();
        m_earlierCounts.reset();
        m_earlierKeptAt = QDateTime();
        m_listedAt = QDateTime();
        m_earlierCountsTaken = false;
    }
    m_keepsPlayCounts.store(false);
    {
        std::lock_guard lock(m_dataFileListLock);
        m_cachedDataFileList.reset();
    }

    // The backend fills a copy that starts with the present values, so a field it leaves alone
    // keeps what it had. m_identityLock is not held during the reading, and threads asking for a
    // string do not wait for the player.
    DeviceBackend::Identity identity;
    {
        std::lock_guard lock(m_identityLock);
        identity.deviceString = m_deviceString;
        identity.firmwareVersionString = m_firmwareVersionString;
        identity.deviceIDString = m_deviceIDString;
        identity.deviceVersionString = m_deviceVersionString;
    }
    identity.batteryLevelMax = m_batteryLevelMax.load();
    m_backend->readIdentity(identity);
    m_protocol3.store(identity.protocol3);
    m_musicAssoc.store(identity.musicAssoc);
    m_batteryLevelMax.store(identity.batteryLevelMax);
    {
        std::lock_guard lock(m_identityLock);
        m_deviceString = identity.deviceString;
        m_firmwareVersionString = identity.firmwareVersionString;
        m_deviceIDString = identity.deviceIDString;
        m_deviceVersionString = identity.deviceVersionString;
        // The name shown in refusals. A player without an identifier is named by its place on the
        // bus, for example "bus 1, address 5".
        m_connectedPlayer = !identity.deviceIDString.isEmpty()
                                ? identity.deviceIDString
                                : QCoreApplication::translate("NJB", "bus %1, address %2")
                                      .arg(m_connectedBusNumber.load())
                                      .arg(m_connectedAddress.load());
    }
    {
        std::lock_guard lock(m_filetypesLock);
        m_supportedFiletypes = std::move(identity.supportedFiletypes);
    }

    // Read when first needed on a player whose objects are listed with its tracks.
    if (m_backend->objectsListed())
        downloadAlbumList();
}

// An unavailable reading changes nothing, a failed one keeps the last figures, and a successful
// one is passed to takeDiskUsage().
void NJB::updateDiskSpace() {
    std::lock_guard lock(m_libraryLock);
    quint64 total = 0;
    quint64 free = 0;
    switch (m_backend->readDiskUsage(total, free)) {
    case DeviceBackend::Reading::Unavailable:
        return;
    case DeviceBackend::Reading::Failed: {
        // A failed reading keeps the last figures; before the first one they stay unknown, with the reason.
        QString text = njbErrorString();
        Log::write(text);
        if (text.isEmpty())
            text = QCoreApplication::translate("NJB", "The player gave no disk usage");
        if (!m_diskSpaceKnown.load()) {
            {
                std::lock_guard identity(m_identityLock);
                m_diskSpaceFailure = text;
            }
            if (m_statusDisplayer)
                m_statusDisplayer->markDiskSpaceUnknown();
        }
        // Checked only after the error text was taken, since a lost player's backend is closed
        // here.
        playerWasLost();
        return;
    }
    case DeviceBackend::Reading::Read:
        break;
    }
    takeDiskUsage(total, free);
}

// The figures are stored before the flag that declares them known, so a reader who sees the flag
// finds them in place.
void NJB::takeDiskUsage(quint64 total, quint64 free) {
    m_totalDiskSpace.store(total);
    m_freeDiskSpace.store(free);
    m_diskSpaceKnown.store(true);
    {
        std::lock_guard identity(m_identityLock);
        m_diskSpaceFailure.clear();
        m_storageSpaces = m_backend->storageSpaces();
    }
    if (m_statusDisplayer)
        m_statusDisplayer->updateDiskSpace(total, free);
}

std::vector<NJB::StorageSpace> NJB::storageSpaces() const {
    std::lock_guard identity(m_identityLock);
    return m_storageSpaces;
}

QString NJB::diskSpaceFailure() const {
    std::lock_guard identity(m_identityLock);
    return m_diskSpaceFailure;
}

// Closes the backend and resets what described the player, without notifications or a change of
// status. The callers hold m_libraryLock.
void NJB::releaseConnection() {
    m_backend->close();
    // What limited the player no longer applies once it is let go.
    if (!m_canWrite.exchange(true))
        setConnectionDiagnosis(QString());
    {
        std::lock_guard lock(m_filetypesLock);
        m_supportedFiletypes.clear();
    }
    m_musicAssoc.store(0);
    m_protocol3.store(false);
    m_connected.store(false);
}

// Tries the lock first, so that the ordinary case, including the call from connect() on the same
// thread, does not wait or cancel anything.
void NJB::disconnect() {
    std::unique_lock lock(m_libraryLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        // The worker is inside a library call. When this is the main thread (the disconnect at quit), ask a
        // transfer to stop and keep serving the worker's calls into the main thread until it has returned.
        m_cancelCurrentTransaction.store(true);
        if (m_channel && m_channel->isMainThread()) {
            // Waiting on the lock here would deadlock if the worker were itself waiting for a call
            // into the main thread. The predicate takes the lock when it succeeds, which is why
            // the next line adopts it and does not lock again.
            m_channel->serveUntil([this] { return m_libraryLock.try_lock(); });
            lock = std::unique_lock(m_libraryLock, std::adopt_lock);
        } else {
            lock.lock();
        }
    }
    stopAwaitingStorage();
    if (!m_connected.load())
        return;
    // Asked before dropConnection(), which closes the backend that knows the answer.
    m_playerLeftTheBus.store(m_backend->hasLeftTheBus());
    dropConnection();
}

// Lets the player go, empties the lists and announces the disconnect, in that order, so listeners
// find the lists already gone. The identifier is copied at the start to name the cache entry
// written at the end.
void NJB::dropConnection() {
    // Kept once the connection is down, so that the disconnect is not held up by the disk.
    const QString player = deviceIDString();
    std::shared_ptr<TrackList> toKeep;
    releaseConnection();
    setStatus(StatusCode::Disconnected);
    {
        std::lock_guard guard(m_trackListLock);
        // Only a list changed during this connection is written back; an unchanged one still has
        // its entry in the cache. Moving it out under the lock lets the slow write happen after
        // the lock is released.
        if (m_keptTrackListChanged.exchange(false))
            toKeep = std::move(m_cachedTrackList);
        m_cachedTrackList.reset();
        m_songIndex.clear();
    }
    {
        std::lock_guard guard(m_dataFileListLock);
        m_cachedDataFileList.reset();
    }
    m_albums.reset();
    postNotification(Notifications::disconnected);
    if (toKeep)
        keepTrackList(player, *toKeep);
}

// True means there is no player to talk to, whether it was found gone now or dropped earlier. The
// first call to notice the loss runs the whole disconnect, so a caller must not expect lists or
// the connection to survive it.
bool NJB::playerWasLost() {
    if (!m_connected.load())
        return true;
    if (!m_backend->hasLeftTheBus())
        return false;
    Log::write(QCoreApplication::translate("NJB", "The player was disconnected"));
    m_playerLeftTheBus.store(true);
    dropConnection();
    return true;
}

// For a deletion whose outcome is unknown: keeps the failure's main text and puts the doubt about
// the named object before its details, as "doubt; details", or the doubt alone when there were
// none.
std::shared_ptr<NJBTransactionResult>
NJB::undecidedDeletion(const std::shared_ptr<NJBTransactionResult>& failed, const QString& name) {
    const QString left =
        QCoreApplication::translate("NJB", "the player may or may not still hold '%1'").arg(name);
    const QString extended = failed->extendedErrorString();
    return NJBTransactionResult::initWithSuccess(false, failed->resultString(),
                                                 extended.isEmpty() ? left : left + u"; "_s + extended);
}

// Builds the result for a failed operation and, as a side effect, drops the connection if the
// player has gone. In that case both texts move into the details, joined by "; " only when neither
// is empty.
std::shared_ptr<NJBTransactionResult> NJB::failure(const QString& resultString,
                                                   const QString& extendedErrorString) {
    // The row of a player that has gone says so, and keeps what the failure said was left on it.
    if (playerWasLost())
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "The player was disconnected"),
            extendedErrorString.isEmpty() || resultString.isEmpty()
                ? resultString + extendedErrorString
                : resultString + u"; "_s + extendedErrorString);
    return NJBTransactionResult::initWithSuccess(false, resultString, extendedErrorString);
}

void NJB::clearErrors() {
    std::lock_guard lock(m_libraryLock);
    m_backend->clearErrors();
}

QString NJB::njbErrorString() {
    std::lock_guard lock(m_libraryLock);
    return m_backend->takeErrors();
}

QString NJB::rateString(double value) {
    const double scaled = value * 10;
    // Out-of-range values would make the conversion undefined.
    int n = std::isfinite(scaled) && std::fabs(scaled) < 2147483647.0 ? int(scaled) : 0;
    if (value - n / 10.0 >= 0.05)
        n += 1;
    return u"%1.%2"_s.arg(n / 10).arg(n % 10);
}

// The condition is negated so that a NaN duration also gives an empty text.
QString NJB::speedString(quint64 bytes, double seconds) {
    // A transfer too short or too small to time says nothing of the speed: no "Speed 0.0 Mbps".
    if (!(seconds >= ProgressText::shortestMeasurableSeconds))
        return QString();
    // Bytes become bits, then units of 1048576 bits, per second: 5242880 bytes in 8 seconds are 40
    // such units, so 5.0.
    const double value = double(bytes) * 8 / 1048576.0 / seconds;
    const QString rate = rateString(value);
    // Compared after rounding, so any rate that would be shown as zero is left out, such as 0.04.
    if (rate == u"0.0"_s)
        return QString();
    return QCoreApplication::translate("NJB", "Speed %1 Mbps").arg(rate);
}
