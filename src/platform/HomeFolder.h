#pragma once

#include <QString>

// The user's home folder in paths that the settings store keeps with a leading "~".
class HomeFolder {
public:
    // "~" and "~/rest" with the home folder in place of the tilde; any other text (including "~name", another
    // user's home, which is not looked up) is answered unchanged.
    static QString expandTilde(const QString& path);
};
