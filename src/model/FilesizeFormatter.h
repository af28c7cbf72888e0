#pragma once

#include <QString>

// The short size text shown wherever a size is shown: "512 bytes", "1.5 KB", "10 KB", "5.0 GB".
class FilesizeFormatter {
public:
    static QString filesizeString(quint64 size);
    // A storage's size as the desktop's file managers show it: decimal units, one decimal ("16.0 GB").
    static QString capacityString(quint64 size);
    // A number of units with one decimal below ten and none from ten on, judged on the second decimal digit.
    static QString round(double x);
};
