/*
 * Tries two catalogues for the locale and installs those that load; Qt asks the latest installed
 * first, so the application's texts take precedence over Qt's own.
 */
#include "platform/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

void load(QCoreApplication& application, const QLocale& locale, const QString& name, const QString& folder) {
    // Owned by the application because it must outlive this call.
    auto* translator = new QTranslator(&application);
    if (translator->load(locale, name, QStringLiteral("_"), folder))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace

void Translations::install(QCoreApplication& application, const QLocale& locale) {
    load(application, locale, QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    load(application, locale, QStringLiteral("pelrin"), QStringLiteral(":/i18n"));
}
