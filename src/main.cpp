/*
 * Sets up the application and runs the engine for as long as the event loop lasts.
 */
#include "engine/MyNSWindow.h"
#include "engine/StatusDisplayer.h"
#include "engine/TaskEngine.h"
#include "platform/Translations.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pelrin"));
    QApplication::setApplicationName(QStringLiteral("Pelrin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pelrin"));
    Translations::install(application);

    // Declared before the displayer and the engine, so it is destroyed after both and the
    // displayer's plain pointer to it stays valid.
    MyNSWindow window;
    auto status = std::make_shared<StatusDisplayer>(&window);
    TaskEngine engine(status);
    engine.start();
    window.show();

    const int code = QApplication::exec();
    engine.stop();
    return code;
}
