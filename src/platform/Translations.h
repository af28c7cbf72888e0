#pragma once

class QCoreApplication;

// The table of localised texts is Qt's translation system with the English text as the key: tr() and
// QCoreApplication::translate() answer the English text itself when no translation is loaded.
class Translations {
public:
    // Loads the translation for the user's locale from the application's resources, if there is one.
    static void install(QCoreApplication& application);
};
