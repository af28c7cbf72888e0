#include "model/FilesizeFormatter.h"

#include <QCoreApplication>
#include <QLocale>

#include <limits>

using namespace Qt::StringLiterals;

QString FilesizeFormatter::filesizeString(quint64 size) {
    constexpr quint64 kilobyte = 1024;
    constexpr quint64 megabyte = kilobyte * 1024;
    constexpr quint64 gigabyte = megabyte * 1024;
    const auto unit = [](const char* key) { return QCoreApplication::translate("FilesizeFormatter", key); };

    if (size < kilobyte)
        return u"%1 %2"_s.arg(size).arg(unit(QT_TRANSLATE_NOOP("FilesizeFormatter", "bytes")));
    const double exact = double(size);
    if (size < megabyte)
        return u"%1 %2"_s.arg(round(exact / double(kilobyte)),
                              unit(QT_TRANSLATE_NOOP("FilesizeFormatter", "KB")));
    if (size < gigabyte)
        return u"%1 %2"_s.arg(round(exact / double(megabyte)),
                              unit(QT_TRANSLATE_NOOP("FilesizeFormatter", "MB")));
    return u"%1 %2"_s.arg(round(exact / double(gigabyte)),
                          unit(QT_TRANSLATE_NOOP("FilesizeFormatter", "GB")));
}

QString FilesizeFormatter::capacityString(quint64 size) {
    return QLocale().formattedDataSize(
        qint64(qMin<quint64>(size, quint64(std::numeric_limits<qint64>::max()))), 1,
        QLocale::DataSizeSIFormat);
}

QString FilesizeFormatter::round(double x) {
    const auto a = qint64(x);
    if (a > 9)
        return QString::number(a);
    const double t = (x - double(a)) * 10;
    const auto c = int(t);
    const auto r = int((t - c) * 10);
    if (r <= 4)
        return u"%1.%2"_s.arg(a).arg(c);
    if (c != 9)
        return u"%1.%2"_s.arg(a).arg(c + 1);
    if (a == 9)
        return u"10"_s;
    return u"%1.0"_s.arg(a + 1);
}
