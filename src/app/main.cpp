/*
 * Sets the application's names and icon, builds the controller with its window, runs the event
 * loop and returns the loop's exit code.
 */
#include "app/MainController.h"
#include "app/MessageBoxAlertPresenter.h"
#include "app/MyNSWindow.h"
#include "platform/Translations.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pelrin"));
    QApplication::setApplicationName(QStringLiteral("Pelrin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pelrin"));
    QApplication::setApplicationVersion(QStringLiteral(PELRIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("pelrin"));
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("pelrin"), QIcon(QStringLiteral(":/images/pelrin.png"))));
    // Widget texts are translated as they are built, so this comes before the controller.
    Translations::install(application);

    MainController controller;
    MessageBoxAlertPresenter alerts(controller.windowMain());
    // Set before awakeFromNib, so that an alert during start-up finds its presenter.
    AlertPresenter::setCurrent(&alerts);
    controller.awakeFromNib();
    controller.windowMain()->show();

    const int code = QApplication::exec();
    // The presenter is destroyed before the controller, so the pointer is cleared while both still
    // exist.
    AlertPresenter::setCurrent(nullptr);
    return code;
}
