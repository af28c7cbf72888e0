#include "device/NJB.h"

#include "device/NJBPrivate.h"
#include "engine/StatusCode.h"
#include "engine/StatusDisplayer.h"
#include "platform/Log.h"
#include "platform/MainThreadChannel.h"
#include "platform/Notifications.h"

#include <QCoreApplication>
#include <QStringList>

#include <usb.h>

#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// libnjb's error stack: 16 slots, and a 17th entry is written through a pointer beyond them. A
// first-generation player that vanishes while libnjb waits for an upload's completion adds two entries per
// retry.
struct NJBErrorStack {
    int index;
    int count;
    char** messages;
};
constexpr int kNJBErrorStackKept = 15;

bool njbErrorStackFull(njb_t* njb) {
    const auto* stack = njb ? static_cast<const NJBErrorStack*>(njb->error_stack) : nullptr;
    return !stack || stack->count >= kNJBErrorStackKept;
}

template <class F>
F libnjbOwn(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace

// libnjb adds its errors through these, called through its PLT, so the program's definitions take the place
// of its own: each forwards to libnjb's function unless the stack is already full, where the entry is
// dropped.
extern "C" {

void njb_error_add(njb_t* njb, const char* sub, int code) {
    static const auto own = libnjbOwn<void (*)(njb_t*, const char*, int)>("njb_error_add");
    if (own && !njbErrorStackFull(njb))
        own(njb, sub, code);
}

void njb_error_add2(njb_t* njb, const char* sub, const char* prefix, int code) {
    static const auto own = libnjbOwn<void (*)(njb_t*, const char*, const char*, int)>("njb_error_add2");
    if (own && !njbErrorStackFull(njb))
        own(njb, sub, prefix, code);
}

void njb_error_add3(njb_t* njb, const char* sub, const char* prefix, const char* suffix, int code) {
    static const auto own =
        libnjbOwn<void (*)(njb_t*, const char*, const char*, const char*, int)>("njb_error_add3");
    if (own && !njbErrorStackFull(njb))
        own(njb, sub, prefix, suffix, code);
}

void njb_error_add_string(njb_t* njb, const char* sub, const char* error) {
    static const auto own = libnjbOwn<void (*)(njb_t*, const char*, const char*)>("njb_error_add_string");
    if (own && !njbErrorStackFull(njb))
        own(njb, sub, error);
}

} // extern "C"

namespace device {

namespace {

std::atomic<StatusDisplayer*> g_progressReporter{nullptr};

double percentOf(uint64_t sent, uint64_t total) {
    return total == 0 ? 0.0 : double(sent) * 100.0 / double(total);
}

} // namespace

void setProgressReporter(StatusDisplayer* reporter) {
    g_progressReporter.store(reporter);
}

void clearProgressReporter(StatusDisplayer* reporter) {
    StatusDisplayer* expected = reporter;
    g_progressReporter.compare_exchange_strong(expected, nullptr);
}

void reportProgress(double percent) {
    if (StatusDisplayer* reporter = g_progressReporter.load(std::memory_order_acquire))
        reporter->updateTaskProgress(percent);
}

int progress(u_int64_t sent, u_int64_t total, const char*, unsigned, void* data) {
    reportProgress(percentOf(sent, total));
    // libnjb abandons the transfer on -1: it still completes the exchange and deletes a half-sent item.
    const auto* cancel = static_cast<const std::atomic<bool>*>(data);
    return cancel && cancel->load(std::memory_order_relaxed) ? -1 : 0;
}

int mtp_progress(uint64_t const sent, uint64_t const total, void const* const data) {
    const auto* context = static_cast<const ProgressContext*>(data);
    if (!context) {
        reportProgress(percentOf(sent, total));
        return 0;
    }
    const int call = ++context->calls;
    if (context->throttle && context->throttle->load(std::memory_order_relaxed) && sent % 10 != 0)
        return 0;
    reportProgress(percentOf(sent, total));
    if (context->cancel && context->cancel->load(std::memory_order_relaxed) &&
        call >= context->firstCancellableCall)
        return 1;
    return 0;
}

std::shared_ptr<NJBTransactionResult> failedNJBTransferResult(NJB& njb, bool cancelled) {
    const QString text = njb.njbErrorString();
    if (cancelled)
        return NJBTransactionResult::initWithSuccess(true, QCoreApplication::translate("NJB", "Cancelled"));
    Log::write(text);
    return njb.failure(text);
}

qint32 fileTypeFromLibmtp(int libmtpType) {
    if (libmtpType <= LIBMTP_FILETYPE_FOLDER || libmtpType > LIBMTP_FILETYPE_UNKNOWN)
        return qint32(LIBMTP_FILETYPE_UNKNOWN) - 1;
    return qint32(libmtpType) - 1;
}

LIBMTP_filetype_t fileTypeToLibmtp(qint32 code) {
    if (code < 0 || code >= qint32(LIBMTP_FILETYPE_UNKNOWN))
        return LIBMTP_FILETYPE_UNKNOWN;
    return LIBMTP_filetype_t(code + 1);
}

QString fromLibraryText(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

QByteArray njbText(const QString& text, bool firstGeneration) {
    return njbText(text, firstGeneration, firstGeneration ? 200 : 511);
}

QByteArray njbText(const QString& text, bool firstGeneration, int maxUnits) {
    if (text.isNull())
        return QByteArray();
    QString cut;
    cut.reserve(qMin(text.size(), qsizetype(maxUnits)));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            if (firstGeneration) {
                if (cut.size() + 1 > maxUnits)
                    break;
                cut.append(u'?');
            } else {
                if (cut.size() + 2 > maxUnits)
                    break;
                cut.append(c);
                cut.append(text.at(i + 1));
            }
            ++i;
            continue;
        }
        if (cut.size() + 1 > maxUnits)
            break;
        if (firstGeneration && (c.unicode() > 0xFF || c.isSurrogate()))
            cut.append(u'?');
        else if (c.isSurrogate())
            cut.append(QChar(0xFFFD));
        else
            cut.append(c);
    }
    return firstGeneration ? cut.toLatin1() : cut.toUtf8();
}

QString fromNJBText(const char* text, bool firstGeneration) {
    if (!text)
        return QString();
    return firstGeneration ? QString::fromLatin1(text) : QString::fromUtf8(text);
}

bool errorStackHasCancel(LIBMTP_mtpdevice_t* device) {
    if (!device)
        return false;
    for (LIBMTP_error_t* entry = LIBMTP_Get_Errorstack(device); entry; entry = entry->next) {
        if (entry->errornumber == LIBMTP_ERROR_CANCELLED)
            return true;
    }
    return false;
}

quint64 startMark() {
    return quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
}

double secondsSince(quint64 mark) {
    return double(startMark() - mark) / 1e9;
}

} // namespace device

bool NJB::Private::njbFirstGeneration() const {
    return njb && njb->device_type == NJB_DEVICE_NJB1;
}

NJB::NJB() : d(std::make_unique<Private>()) {
    static std::once_flag prepared;
    std::call_once(prepared, [] {
        LIBMTP_Set_Debug(0);
        LIBMTP_Init();
    });
}

NJB::~NJB() {
    if (m_statusDisplayer)
        device::clearProgressReporter(m_statusDisplayer.get());
    std::lock_guard lock(m_libraryLock);
    // The player is let go without the notifications of disconnect(): nobody is left to hear them.
    if (m_connected.load())
        releaseConnection();
}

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

void NJB::setStatus(int code) {
    m_status.store(code);
    if (m_statusDisplayer)
        m_statusDisplayer->setStatus(code);
}

void NJB::postNotification(const QString& name) {
    if (m_statusDisplayer)
        m_statusDisplayer->postNotificationName(name, unownedRef(this));
}

bool NJB::isProtocol3Device() const {
    return m_connected.load() && !m_mtpDevice.load() && m_protocol3.load();
}

quint32 NJB::musicAssoc() const {
    return m_musicAssoc.load();
}

QString NJB::connectionDiagnosis() const {
    std::lock_guard lock(m_identityLock);
    return m_connectionDiagnosis;
}

void NJB::setDiagnosisRoots(const QString& deviceNodeRoot, const QString& procRoot) {
    d->diagnosis.setRoots(deviceNodeRoot, procRoot);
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

std::vector<qint32> NJB::supportedFiletypes() const {
    std::lock_guard lock(m_filetypesLock);
    return m_supportedFiletypes;
}

std::shared_ptr<NJBTransactionResult> NJB::connect() {
    std::lock_guard lock(m_libraryLock);
    // An open connection keeps the player claimed, so a fresh discovery could not open it again.
    if (m_connected.load())
        disconnect();

    m_connected.store(false);
    if (const unsigned flags = m_debug.load())
        NJB_Set_Debug(int(flags));

    m_mtpDevice.store(false);
    m_connectedBusNumber.store(-1);
    m_connectedAddress.store(-1);
    bool njbFound = false;
    int count = 0;
    if (NJB_Discover(d->njbs.data(), 0, &count) != -1 && count > 0) {
        d->njb = &d->njbs[0];
        if (NJB_Open(d->njb) == -1) {
            setStatus(StatusCode::CouldNotOpen);
            njbErrorString();
            // libnjb leaves the handle open when it cannot configure or claim the player: without this the
            // program would keep the device node open until it ends.
            if (d->njb->dev) {
                usb_close(d->njb->dev);
                d->njb->dev = nullptr;
            }
            d->njb = nullptr;
        } else if (NJB_Capture(d->njb) == -1) {
            setStatus(StatusCode::CouldNotCapture);
            njbErrorString();
            NJB_Close(d->njb);
            d->njb = nullptr;
        } else {
            njbFound = true;
            d->njbBus = d->njb->device && d->njb->device->bus ? d->njb->device->bus->dirname : "";
            d->njbAddress = d->njb->device ? d->njb->device->filename : "";
            bool busOk = false;
            bool addressOk = false;
            const int bus = QString::fromStdString(d->njbBus).toInt(&busOk);
            const int address = QString::fromStdString(d->njbAddress).toInt(&addressOk);
            if (busOk && addressOk) {
                m_connectedBusNumber.store(bus);
                m_connectedAddress.store(address);
            }
        }
    }

    if (njbFound) {
        m_connected.store(true);
        setStatus(StatusCode::Connected);
    } else {
        m_mtpDevice.store(true);
        d->device.reset(LIBMTP_Get_First_Device());
        if (!d->device) {
            setStatus(StatusCode::NoDevicesFound);
            // Neither library says why; the bus does.
            d->diagnosis.diagnose();
            {
                std::lock_guard identity(m_identityLock);
                m_connectionDiagnosis = d->diagnosis.text();
            }
            Log::write(d->diagnosis.text());
            return NJBTransactionResult::initWithSuccess(
                false, QCoreApplication::translate("NJB", "Could not locate any jukeboxes"),
                d->diagnosis.text());
        }
        d->mtpAddress = -1;
        LIBMTP_raw_device_t* raw = nullptr;
        int found = 0;
        if (LIBMTP_Detect_Raw_Devices(&raw, &found) == LIBMTP_ERROR_NONE && raw && found > 0) {
            d->mtpBus = raw[0].bus_location;
            d->mtpAddress = raw[0].devnum;
            m_connectedBusNumber.store(int(raw[0].bus_location));
            m_connectedAddress.store(raw[0].devnum);
        }
        std::free(raw);
        m_connected.store(true);
        setStatus(StatusCode::Connected);
    }

    {
        std::lock_guard identity(m_identityLock);
        m_connectionDiagnosis.clear();
    }
    initDevice();
    postNotification(Notifications::connected);
    return NJBTransactionResult::initWithSuccess(true);
}

void NJB::initDevice() {
    updateDiskSpace();
    if (!m_mtpDevice.load())
        NJB_Set_Unicode(d->njbFirstGeneration() ? NJB_UC_8859 : NJB_UC_UTF8);

    {
        std::lock_guard lock(m_trackListLock);
        m_cachedTrackList.reset();
    }
    {
        std::lock_guard lock(m_dataFileListLock);
        m_cachedDataFileList.reset();
    }

    if (!m_mtpDevice.load()) {
        njb_t* njb = d->njb;
        m_protocol3.store(njb_get_device_protocol(njb) == 1);
        m_musicAssoc.store(0);
        const char* name = NJB_Get_Device_Name(njb, 0);
        QString firmware;
        QString hardware;
        QString identifier = u""_s;
        u_int8_t major = 0, minor = 0, release = 0;
        if (NJB_Get_Firmware_Revision(njb, &major, &minor, &release) == 0)
            firmware = u"%1.%2.%3"_s.arg(unsigned(major)).arg(unsigned(minor)).arg(unsigned(release));
        u_int8_t sdmi[16] = {};
        if (NJB_Get_SDMI_ID(njb, sdmi) == 0) {
            for (u_int8_t byte : sdmi)
                identifier += u"%1"_s.arg(unsigned(byte), 2, 16, QChar(u'0')).toUpper();
        }
        major = minor = release = 0;
        if (NJB_Get_Hardware_Revision(njb, &major, &minor, &release) == 0)
            hardware = u"%1.%2.%3"_s.arg(unsigned(major)).arg(unsigned(minor)).arg(unsigned(release));
        std::lock_guard lock(m_identityLock);
        m_deviceString = device::fromLibraryText(name);
        m_firmwareVersionString = firmware;
        m_deviceIDString = identifier;
        m_deviceVersionString = hardware;
        return;
    }

    LIBMTP_mtpdevice_t* mtp = d->device.get();
    m_protocol3.store(false);
    m_musicAssoc.store(mtp->default_music_folder);
    device::CText model(LIBMTP_Get_Modelname(mtp));
    device::CText serial(LIBMTP_Get_Serialnumber(mtp));
    device::CText version(LIBMTP_Get_Deviceversion(mtp));
    {
        std::lock_guard lock(m_identityLock);
        if (model)
            m_deviceString = device::fromLibraryText(model.get());
        if (serial)
            m_deviceIDString = device::fromLibraryText(serial.get());
        const QString versionText = device::fromLibraryText(version.get());
        const QStringList parts = versionText.split(u'_');
        if (version && parts.size() == 2) {
            m_firmwareVersionString = parts.at(0);
            m_deviceVersionString = parts.at(1);
        } else {
            m_deviceVersionString = versionText;
            m_firmwareVersionString = u""_s;
        }
    }

    uint8_t maximum = 0;
    uint8_t current = 0;
    if (LIBMTP_Get_Batterylevel(mtp, &maximum, &current) != 0) {
        Log::write(u"Could not get battery level property description"_s);
        Log::write(njbErrorString());
    } else if (maximum != 0) {
        // libmtp answers 0 for a player that reports no maximum; a level is never divided by that.
        m_batteryLevelMax.store(maximum);
    }

    uint16_t* types = nullptr;
    uint16_t length = 0;
    std::vector<qint32> supported;
    if (LIBMTP_Get_Supported_Filetypes(mtp, &types, &length) == 0 && types) {
        for (uint16_t i = 0; i < length; ++i)
            supported.push_back(device::fileTypeFromLibmtp(types[i]));
    } else {
        LIBMTP_Clear_Errorstack(mtp);
    }
    std::free(types);
    {
        std::lock_guard lock(m_filetypesLock);
        m_supportedFiletypes = std::move(supported);
    }

    downloadAlbumList();
}

void NJB::updateDiskSpace() {
    std::lock_guard lock(m_libraryLock);
    if (!m_mtpDevice.load()) {
        if (!d->njb)
            return;
        u_int64_t total = 0;
        u_int64_t free = 0;
        // A failed reading keeps the last figures.
        if (NJB_Get_Disk_Usage(d->njb, &total, &free) == -1) {
            Log::write(njbErrorString());
            playerWasLost();
            return;
        }
        m_totalDiskSpace.store(total);
        m_freeDiskSpace.store(free);
        if (m_statusDisplayer)
            m_statusDisplayer->updateDiskSpace(total, free);
        return;
    }
    LIBMTP_mtpdevice_t* mtp = d->device.get();
    if (!mtp)
        return;
    if (LIBMTP_Get_Storage(mtp, LIBMTP_STORAGE_SORTBY_NOTSORTED) == -1) {
        Log::write(njbErrorString());
        playerWasLost();
        return;
    }
    if (!mtp->storage)
        return;
    m_totalDiskSpace.store(mtp->storage->MaxCapacity);
    m_freeDiskSpace.store(mtp->storage->FreeSpaceInBytes);
    if (m_statusDisplayer)
        m_statusDisplayer->updateDiskSpace(mtp->storage->MaxCapacity, mtp->storage->FreeSpaceInBytes);
}

void NJB::releaseConnection() {
    if (m_mtpDevice.load()) {
        d->device.reset();
        std::lock_guard lock(m_filetypesLock);
        m_supportedFiletypes.clear();
        m_musicAssoc.store(0);
    } else if (d->njb) {
        NJB_Release(d->njb);
        NJB_Close(d->njb);
        d->njb = nullptr;
    }
    m_connected.store(false);
}

void NJB::disconnect() {
    std::unique_lock lock(m_libraryLock, std::try_to_lock);
    if (!lock.owns_lock()) {
        // The worker is inside a library call. When this is the main thread (the disconnect at quit), ask a
        // transfer to stop and keep serving the worker's calls into the main thread until it has returned.
        m_cancelCurrentTransaction.store(true);
        if (m_channel && m_channel->isMainThread()) {
            m_channel->serveUntil([this] { return m_libraryLock.try_lock(); });
            lock = std::unique_lock(m_libraryLock, std::adopt_lock);
        } else {
            lock.lock();
        }
    }
    if (!m_connected.load())
        return;
    dropConnection();
}

void NJB::dropConnection() {
    releaseConnection();
    setStatus(StatusCode::Disconnected);
    {
        std::lock_guard guard(m_trackListLock);
        m_cachedTrackList.reset();
    }
    {
        std::lock_guard guard(m_dataFileListLock);
        m_cachedDataFileList.reset();
    }
    m_albums.reset();
    postNotification(Notifications::disconnected);
}

bool NJB::playerWasLost() {
    if (!m_connected.load())
        return true;
    bool present = true;
    if (m_mtpDevice.load()) {
        if (d->mtpAddress < 0)
            return false;
        LIBMTP_raw_device_t* raw = nullptr;
        int found = 0;
        const LIBMTP_error_number_t answer = LIBMTP_Detect_Raw_Devices(&raw, &found);
        if (answer == LIBMTP_ERROR_NO_DEVICE_ATTACHED) {
            present = false;
        } else if (answer == LIBMTP_ERROR_NONE) {
            present = false;
            for (int i = 0; raw && i < found; ++i) {
                if (raw[i].bus_location == d->mtpBus && raw[i].devnum == d->mtpAddress)
                    present = true;
            }
        }
        std::free(raw);
    } else {
        if (!d->njb)
            return false;
        usb_find_busses();
        usb_find_devices();
        present = false;
        for (usb_bus* bus = usb_get_busses(); bus && !present; bus = bus->next) {
            for (struct usb_device* candidate = bus->devices; candidate; candidate = candidate->next) {
                if (d->njbBus == bus->dirname && d->njbAddress == candidate->filename) {
                    present = true;
                    break;
                }
            }
        }
    }
    if (present)
        return false;
    Log::write(QCoreApplication::translate("NJB", "The player was disconnected"));
    dropConnection();
    return true;
}

std::shared_ptr<NJBTransactionResult> NJB::failure(const QString& resultString,
                                                   const QString& extendedErrorString) {
    if (playerWasLost())
        return NJBTransactionResult::initWithSuccess(
            false, QCoreApplication::translate("NJB", "The player was disconnected"),
            extendedErrorString.isEmpty() ? resultString : extendedErrorString);
    return NJBTransactionResult::initWithSuccess(false, resultString, extendedErrorString);
}

QString NJB::pendingErrors() {
    std::lock_guard lock(m_libraryLock);
    if (m_mtpDevice.load()) {
        if (!d->device || !LIBMTP_Get_Errorstack(d->device.get()))
            return QString();
    } else if (!d->njb || !NJB_Error_Pending(d->njb)) {
        return QString();
    }
    return njbErrorString();
}

void NJB::clearErrors() {
    std::lock_guard lock(m_libraryLock);
    if (m_mtpDevice.load()) {
        if (d->device)
            LIBMTP_Clear_Errorstack(d->device.get());
    } else if (d->njb) {
        njb_error_clear(d->njb);
    }
}

void NJB::enableTurbo() {
    std::lock_guard lock(m_libraryLock);
    if (d->njb)
        NJB_Set_Turbo_Mode(d->njb, m_turbo.load() ? NJB_TURBO_ON : NJB_TURBO_OFF);
}

QString NJB::njbErrorString() {
    std::lock_guard lock(m_libraryLock);
    if (!m_mtpDevice.load()) {
        QString text = u""_s;
        if (!d->njb)
            return text;
        NJB_Error_Reset_Geterror(d->njb);
        while (const char* entry = NJB_Error_Geterror(d->njb))
            text += device::fromLibraryText(entry) + u", "_s;
        njb_error_clear(d->njb);
        return text;
    }
    LIBMTP_mtpdevice_t* mtp = d->device.get();
    if (!mtp)
        return QString();
    LIBMTP_error_t* entry = LIBMTP_Get_Errorstack(mtp);
    if (!entry)
        return QString();
    QString text;
    for (; entry; entry = entry->next)
        text +=
            u"(%1) %2;"_s.arg(quint16(entry->errornumber)).arg(device::fromLibraryText(entry->error_text));
    LIBMTP_Clear_Errorstack(mtp);
    return text;
}

QString NJB::rateString(double value) {
    const double scaled = value * 10;
    // Out-of-range values would make the conversion undefined.
    int n = std::isfinite(scaled) && std::fabs(scaled) < 2147483647.0 ? int(scaled) : 0;
    if (value - n / 10.0 >= 0.05)
        n += 1;
    return u"%1.%2"_s.arg(n / 10).arg(n % 10);
}

QString NJB::speedString(quint64 bytes, double seconds) {
    const double value = seconds > 0 ? double(bytes) * 8 / 1048576.0 / seconds : 0.0;
    return QCoreApplication::translate("NJB", "Speed %1 Mbps").arg(rateString(value));
}
