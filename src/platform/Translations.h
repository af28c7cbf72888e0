#pragma once

#include <QLocale>

class QCoreApplication;

// The table of localised texts is Qt's translation system with the English text as the key: tr() and
// QCoreApplication::translate() answer the English text itself when no translation is loaded.
class Translations {
public:
    // Loads, for the locale, Qt's own catalogue (standard buttons and dialogs) and the application's
    // translation, where there are such: from installedFolder when it has one for the locale (the files a
    // package installs), otherwise from the resources.
    static void install(QCoreApplication& application, const QLocale& locale = QLocale(),
                        const QString& installedFolder = {});
};
