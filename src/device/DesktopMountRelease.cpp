#include "device/DesktopMountRelease.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Applies to each wait, not to the whole job: a release makes two runs with two waits each, so it
// can block for about 80 seconds.
constexpr int kGioMilliseconds = 20000;

// Runs gio with the arguments and answers its standard output; false with the reason when it did not run
// or answered a failure.
bool runGio(const QStringList& arguments, QString& output, QString& error) {
    QProcess gio;
    gio.start(u"gio"_s, arguments);
    if (!gio.waitForStarted(kGioMilliseconds)) {
        error = QCoreApplication::translate("DesktopMountRelease",
                                            "The desktop's program gio could not be started: %1")
                    .arg(gio.errorString());
        return false;
    }
    if (!gio.waitForFinished(kGioMilliseconds)) {
        gio.kill();
        // Lets the killed process end before the QProcess is destroyed.
        gio.waitForFinished();
        error =
            QCoreApplication::translate("DesktopMountRelease", "The desktop's program gio did not finish.");
        return false;
    }
    output = QString::fromLocal8Bit(gio.readAllStandardOutput());
    if (gio.exitStatus() != QProcess::NormalExit || gio.exitCode() != 0) {
        const QString said = QString::fromLocal8Bit(gio.readAllStandardError()).trimmed();
        error = said.isEmpty() ? QCoreApplication::translate("DesktopMountRelease", "gio %1 failed.")
                                     .arg(arguments.join(u' '))
                               : said;
        return false;
    }
    return true;
}

} // namespace

QString DesktopMountRelease::mountLocation(const QString& listing, int busNumber, int address,
                                           const QString& serial) {
    const QString byPlace =
        u"[usb:%1,%2]"_s.arg(busNumber, 3, 10, QLatin1Char('0')).arg(address, 3, 10, QLatin1Char('0'));
    static const QRegularExpression location(u"(mtp://([^/\\s]+)/?)"_s);
    for (auto match = location.globalMatch(listing); match.hasNext();) {
        const QRegularExpressionMatch found = match.next();
        // The host may be escaped in the listing: %5Busb%3A001%2C007%5D decodes to [usb:001,007],
        // the form byPlace has for bus 1, address 7. The location returned stays as gio printed
        // it.
        const QString host = QUrl::fromPercentEncoding(found.captured(2).toUtf8());
        // The underscore before the serial keeps 123 from matching a host that ends in A123. An
        // empty serial is left out, since it would match every host ending in an underscore.
        if (host == byPlace || (!serial.isEmpty() && (host == serial || host.endsWith(u'_' + serial))))
            return found.captured(1);
    }
    return QString();
}

bool DesktopMountRelease::release(int busNumber, int address, const QString& serial, QString& error) {
    QString listing;
    if (!runGio({u"mount"_s, u"-l"_s}, listing, error))
        return false;
    const QString mount = mountLocation(listing, busNumber, address, serial);
    if (mount.isEmpty()) {
        error = QCoreApplication::translate("DesktopMountRelease",
                                            "The desktop lists no MTP mount of this player.");
        return false;
    }
    QString ignored;
    return runGio({u"mount"_s, u"-u"_s, mount}, ignored, error);
}
