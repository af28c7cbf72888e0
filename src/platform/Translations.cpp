/*
 * Installs Qt's catalogue and the application's own for one locale, each through load().
 */
#include "platform/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// The application owns the translator as its parent, so it outlives this call; one that found no
// catalogue is deleted at once.
bool load(QCoreApplication& application, const QLocale& locale, const QString& name, const QString& folder) {
    auto* translator = new QTranslator(&application);
    if (translator->load(locale, name, QStringLiteral("_"), folder)) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    return false;
}

} // namespace

void Translations::install(QCoreApplication& application, const QLocale& locale,
                           const QString& installedFolder) {
    load(application, locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // The resources are tried only when the folder is unset or has no matching catalogue.
    if (installedFolder.isEmpty() || !load(application, locale, QStringLiteral("pelrin"), installedFolder))
        load(application, locale, QStringLiteral("pelrin"), QStringLiteral(":/i18n"));
}
