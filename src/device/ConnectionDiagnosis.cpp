/*
 * Finds out why a connect got no player by trying the USB bus itself. diagnose walks libusb's
 * device list, tries to open and claim a supported player, and turns the result code into a cause,
 * a text and, for a busy player, a holder. In that last case processesHolding searches the process
 * table for links to the device node, and releaseAdvice picks the hint by program name. The mutex
 * covers the two root paths only, so cause, text and holder are to be read after diagnose has
 * returned.
 */
#include "device/ConnectionDiagnosis.h"

#include "device/SupportedPlayers.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <libusb.h>

#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

namespace fs = std::filesystem;

// The class is no QObject, so the translation context is named here; texts filed under another
// context would not be found.
QString tr(const char* text) {
    return QCoreApplication::translate("ConnectionDiagnosis", text);
}

// Empty only when the node cannot be examined. A group id without an entry in the group database
// comes back as its number, so 998 gives "998".
QString groupOwning(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    // getgrgid_r keeps the entry's strings in this buffer, so the name has to be copied into a
    // QString before the function returns.
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(info.st_gid);
}

// The number is read from the descriptor because it need not equal the interface's position in the
// list. 0 is the fallback when no active configuration can be read or it has no interface.
int firstInterfaceNumber(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS || !config)
        return 0;
    int number = 0;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0)
        number = config->interface[0].altsetting[0].bInterfaceNumber;
    libusb_free_config_descriptor(config);
    return number;
}

// Looks for parts of names, since Linux cuts a program's comm to 15 characters:
// gvfs-mtp-volume-monitor appears as "gvfs-mtp-volume" and still contains "gvfs". That test comes
// first, so its advice wins when several programs hold the player.
QString releaseAdvice(const QStringList& holders) {
    const QString all = holders.join(u' ');
    if (all.contains(u"gvfs"_s))
        return tr("That is the desktop's MTP volume monitor: eject the player in the file manager (or run "
                  "\"gio mount -u\" on its mtp:// location), then connect again.");
    if (all.contains(u"kiod"_s) || all.contains(u"kio"_s))
        return tr("That is the desktop's device service: unmount the player in the file manager, then "
                  "connect again.");
    return tr("Quit that program, then connect again.");
}

} // namespace

ConnectionDiagnosis::ConnectionDiagnosis() : m_deviceNodeRoot(u"/dev/bus/usb"_s), m_procRoot(u"/proc"_s) {}

void ConnectionDiagnosis::setRoots(const QString& deviceNodeRoot, const QString& procRoot) {
    std::lock_guard lock(m_rootsLock);
    m_deviceNodeRoot = deviceNodeRoot;
    m_procRoot = procRoot;
}

QString ConnectionDiagnosis::deviceNodeRoot() const {
    std::lock_guard lock(m_rootsLock);
    return m_deviceNodeRoot;
}

QString ConnectionDiagnosis::lockedPhoneText() {
    return tr(
        "Unlock the phone and choose File transfer (MTP) in its USB settings. Pelrin looks for its storage "
        "again every few seconds.");
}

QString ConnectionDiagnosis::readOnlyPlayerText() {
    return tr("This player needs a key file that Pelrin cannot provide; it can be listed but not written.");
}

// Both numbers are padded to three digits, as the kernel names its nodes: bus 1, address 7 gives
// /dev/bus/usb/001/007. deviceNodeRoot takes m_rootsLock, so a caller that already held it would
// deadlock.
QString ConnectionDiagnosis::deviceNode(int busNumber, int address) const {
    return u"%1/%2/%3"_s.arg(deviceNodeRoot())
        .arg(busNumber, 3, 10, QLatin1Char('0'))
        .arg(address, 3, 10, QLatin1Char('0'));
}

QStringList ConnectionDiagnosis::processesHolding(const QString& path) const {
    QString procRoot;
    {
        // Copied so that the lock is free again before the long walk over the process table.
        std::lock_guard lock(m_rootsLock);
        procRoot = m_procRoot;
    }
    std::error_code error;
    // The links under fd show resolved paths, so symbolic links in the given path are resolved
    // before comparing.
    const fs::path target = fs::weakly_canonical(fs::path(QFile::encodeName(path).toStdString()), error);
    QStringList holders;
    const std::string self = std::to_string(::getpid());
    const auto options = fs::directory_options::skip_permission_denied;
    fs::directory_iterator processes(QFile::encodeName(procRoot).toStdString(), options, error);
    for (; !error && processes != fs::directory_iterator(); processes.increment(error)) {
        const std::string pid = processes->path().filename().string();
        // This program is not among them: what it may still hold is what a library kept after a failed open,
        // never a claim.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        // Other users' descriptors cannot be read, and a process may end while it is looked at.
        std::error_code fdError;
        // A separate error code keeps an unreadable fd folder from ending the outer loop; only
        // this process is passed over.
        fs::directory_iterator fds(processes->path() / "fd", options, fdError);
        bool holds = false;
        for (; !fdError && fds != fs::directory_iterator() && !holds; fds.increment(fdError)) {
            std::error_code linkError;
            const fs::path link = fs::read_symlink(fds->path(), linkError);
            // The path as given is compared too, which can still match when resolving it failed
            // and left target empty.
            holds = !linkError && (link == target || link.string() == QFile::encodeName(path).toStdString());
        }
        if (!holds)
            continue;
        QFile comm(QString::fromStdString((processes->path() / "comm").string()));
        QString name =
            comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll()).trimmed() : QString();
        // The process may have ended since its link was read; it is still listed, by its number.
        if (name.isEmpty())
            name = tr("unknown program");
        holders.append(tr("%1 (process %2)").arg(name, QString::fromStdString(pid)));
    }
    return holders;
}

// The first supported player that opens or refuses access decides the answer; one that fails to
// open for another reason is passed over for the next. The results are preset to the no-player
// case, which therefore also stands when libusb cannot start or cannot list the bus.
ConnectionDiagnosis::Cause ConnectionDiagnosis::diagnose() {
    m_cause = Cause::NoSupportedDevice;
    m_holder = Holder();
    m_text =
        tr("No supported player is plugged in. Check the cable and switch the player on; a phone must be "
           "unlocked and set to file transfer (MTP).");
    // A context of its own keeps this look at the bus apart from other libusb sessions in the
    // process.
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS)
        return m_cause;
    libusb_device** list = nullptr;
    // A negative count reports a failure: the loop then does not run and list stays null, hence
    // the check before it is freed.
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device* device = list[i];
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS)
            continue;
        const auto family = SupportedPlayers::familyOf(descriptor.idVendor, descriptor.idProduct);
        if (family == SupportedPlayers::Family::None)
            continue;
        const QString node = deviceNode(libusb_get_bus_number(device), libusb_get_device_address(device));
        libusb_device_handle* handle = nullptr;
        const int opened = libusb_open(device, &handle);
        if (opened == LIBUSB_ERROR_ACCESS) {
            m_cause = Cause::NodeNotWritable;
            const QString group = groupOwning(node);
            m_text = (group.isEmpty() ? tr("A supported player is plugged in, but this user may not write to "
                                           "its device node %1.")
                                            .arg(node)
                                      : tr("A supported player is plugged in, but this user may not write to "
                                           "its device node %1, which belongs to the group \"%2\".")
                                            .arg(node, group)) +
                     u' ' +
                     tr("Give your user access as the README's section \"Using a real player as a normal "
                        "user\" shows (the udev rules of libmtp and libnjb, and the group \"audio\" for NJB "
                        "players), then plug the player in again.");
            break;
        }
        if (opened != LIBUSB_SUCCESS)
            continue; // gone meanwhile
        QString serial;
        unsigned char text[256] = {};
        // A descriptor index of 0 means the device has no serial number. One byte less than the
        // array's size is offered, so the zeroed array still ends in a zero for fromLatin1.
        if (descriptor.iSerialNumber != 0 &&
            libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text, sizeof text - 1) > 0)
            serial = QString::fromLatin1(reinterpret_cast<const char*>(text)).trimmed();
        const int interface = firstInterfaceNumber(device);
        // The claim is only a probe: busy means that another program or a kernel driver has the
        // interface. A successful claim is given back at once, as keeping it would shut out other
        // users of the player.
        const int claimed = libusb_claim_interface(handle, interface);
        if (claimed == LIBUSB_SUCCESS)
            libusb_release_interface(handle, interface);
        libusb_close(handle);
        if (claimed == LIBUSB_ERROR_BUSY) {
            m_cause = Cause::ClaimedElsewhere;
            const QStringList holders = processesHolding(node);
            // Filled even when no process was found, as with a kernel driver; desktopVolumeMonitor
            // is then false.
            m_holder = Holder{libusb_get_bus_number(device), libusb_get_device_address(device), serial,
                              holders.join(u' ').contains(u"gvfs"_s)};
            if (holders.isEmpty())
                m_text =
                    tr("The player is plugged in, but another program or a driver holds it (no process of "
                       "this user has %1 open). Close the programs that use the player, such as a file "
                       "manager, then connect again.")
                        .arg(node);
            else
                m_text = tr("The player is plugged in, but another program holds it: %1.")
                             .arg(holders.join(u", "_s)) +
                         u' ' + releaseAdvice(holders);
            break;
        }
        // Reached when the claim succeeded and also when it failed for a reason other than busy.
        m_cause = Cause::NoAnswer;
        m_text = family == SupportedPlayers::Family::Mtp
                     ? tr("The player is plugged in but does not answer. Unlock it and choose file transfer "
                          "(MTP) in its USB settings, then connect again.")
                     : tr("The player is plugged in but does not answer. Switch it off and on, plug it in "
                          "again, then connect again.");
        break;
    }
    if (list)
        libusb_free_device_list(list, 1);
    // The context goes last, after the handle is closed and the device list has given up its
    // references.
    libusb_exit(context);
    return m_cause;
}
