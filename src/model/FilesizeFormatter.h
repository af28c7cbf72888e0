#pragma once

#include <QString>

// The size text shown wherever a size is shown, in the desktop's decimal units with one decimal, as its file
// managers show them: "999 bytes", "1.0 kB", "16.0 GB".
class FilesizeFormatter {
public:
    static QString filesizeString(quint64 size);
};
