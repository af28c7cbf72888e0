/*
 * Replaces a leading "~" with the home folder.
 */
#include "platform/HomeFolder.h"

#include <QDir>

QString HomeFolder::expandTilde(const QString& path) {
    if (path != u"~" && !path.startsWith(u"~/"))
        return path;
    QString home = QDir::homePath();
    // With "/" as home, "~/music" becomes "/music", not "//music".
    if (home.endsWith(u'/') && path.size() > 1)
        home.chop(1);
    return home + path.mid(1);
}
