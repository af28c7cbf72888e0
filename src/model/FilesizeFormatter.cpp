#include "model/FilesizeFormatter.h"

#include <QLocale>

#include <algorithm>
#include <limits>

QString FilesizeFormatter::filesizeString(quint64 size) {
    quint64 shown = std::min<quint64>(size, quint64(std::numeric_limits<qint64>::max()));
    // Rounded to the one decimal shown before the unit is chosen, so that 999,960 bytes read "1.0 MB" and not
    // "1,000.0 kB".
    if (shown >= 1000) {
        quint64 step = 100;
        while (shown / step >= 10000)
            step *= 1000;
        shown = (shown / step + (shown % step >= step / 2 ? 1 : 0)) * step;
    }
    return QLocale().formattedDataSize(qint64(shown), 1, QLocale::DataSizeSIFormat);
}
