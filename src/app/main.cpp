#include "app/MainController.h"
#include "app/MessageBoxAlertPresenter.h"
#include "app/MyNSWindow.h"
#include "device/NJB.h"
#include "platform/Translations.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QIcon>

#include <cstring>
#include <memory>

namespace {

// libnjb's DD_USBCTL | DD_USBBLKLIM | DD_SUBTRACE: control transfers, the head of each bulk transfer and the
// call tree. The complete bulk dump (DD_USBBLK) would print every byte of every track.
constexpr unsigned kNjbDebugFlags = 1 | 2 | 8;
// libmtp's LIBMTP_DEBUG_PTP | LIBMTP_DEBUG_PLST | LIBMTP_DEBUG_USB, without the data dump; libmtp reads the
// variable when the device object initialises it.
constexpr char kMtpDebugFlags[] = "7";

// --help and --version answer without a display: they need no window system, and a terminal without one
// (a remote login, a package check) must still get them. --help-all lists the window system's options too, so
// it is answered by the widget application.
bool onlyPrints(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"-h", "--help", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0)
                return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const std::unique_ptr<QCoreApplication> application = onlyPrints(argc, argv)
                                                              ? std::make_unique<QCoreApplication>(argc, argv)
                                                              : std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pelrin"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelrin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PELRIN_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Pelrin"));
    QGuiApplication::setDesktopFileName(QStringLiteral("pelrin"));
    // An installed program reads its translations from the package's share folder, found from where the
    // binary is so that any prefix works; a program run from the build folder has only its own resources.
    Translations::install(*application, QLocale(),
                          QDir(QCoreApplication::applicationDirPath())
                              .absoluteFilePath(QStringLiteral(PELRIN_TRANSLATIONS_FROM_BINDIR)));

    // The options and their texts are the ones the manual page lists.
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QCoreApplication::translate("main", "Manage the music, playlists and files on a portable player"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption debugOption(
        QStringLiteral("debug"),
        QCoreApplication::translate("main", "Print the USB libraries' debug output to standard error"));
    parser.addOption(debugOption);
    parser.process(*application);
    if (parser.isSet(debugOption) && !qEnvironmentVariableIsSet("LIBMTP_DEBUG"))
        qputenv("LIBMTP_DEBUG", kMtpDebugFlags);

    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("pelrin"), QIcon(QStringLiteral(":/images/pelrin.png"))));

    MainController controller;
    if (parser.isSet(debugOption))
        controller.theNJB()->setDebug(kNjbDebugFlags);
    MessageBoxAlertPresenter alerts(controller.windowMain());
    AlertPresenter::setCurrent(&alerts);
    controller.awakeFromNib();
    controller.windowMain()->show();

    const int code = QApplication::exec();
    AlertPresenter::setCurrent(nullptr);
    return code;
}
