#pragma once

// Pictures built in memory, for the tests of album art in tags, the drawer and the local browser.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

namespace ImageFixtures {

// A PNG of one colour.
inline QByteArray png(QColor color, QSize size = {6, 4}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace ImageFixtures
