/*
 * Turns arbitrary text into file names that a FAT volume takes, and finds a free variant when a
 * name is in use. acceptableName replaces characters, trims the end and measures the UTF-8 length
 * last, because the first two steps change it. uniqueName hands a free name back as it stands, so
 * one that needs cleaning goes through acceptableName first. Both shorten by splitting off the
 * extension and cutting the stem alone.
 */
#include "tools/PlayerFileNames.h"

#include <QCoreApplication>
#include <QStringView>

using namespace Qt::StringLiterals;

namespace {

bool refusedByFat(char32_t c) {
    return c < 0x20 || c == 0x7F || QStringView(u"\"*/:<>?\\|").contains(QChar(c));
}

} // namespace

QString PlayerFileNames::acceptableName(const QString& name, bool sevenBit) {
    // Decomposed first, so that a 7-bit name keeps "e" of "é" and drops only the accent.
    const QString source = sevenBit ? name.normalized(QString::NormalizationForm_KD) : name;
    QString made;
    made.reserve(source.size());
    for (const char32_t c : source.toUcs4()) {
        if (sevenBit && QChar::category(c) == QChar::Mark_NonSpacing)
            continue;
        if (refusedByFat(c) || (sevenBit && c > 0x7F) || c > 0x10FFFF)
            made += u'_';
        else
            made += QString::fromUcs4(&c, 1);
    }
    // Trimming can leave nothing: "..." ends up empty and becomes "_", so the result is never an
    // empty name.
    made = withoutTrailingDotsAndSpaces(made);
    if (made.isEmpty())
        return u"_"_s;
    if (made.toUtf8().size() <= maxBytes)
        return made;
    QString stem;
    QString extension;
    splitExtension(made, stem, extension);
    // What is left after the cut may end in a space or a dot of its own.
    made = withoutTrailingDotsAndSpaces(fitted(stem, extension));
    return made.isEmpty() ? u"_"_s : made;
}

QString PlayerFileNames::uniqueName(const QString& name, const std::function<bool(const QString&)>& taken) {
    if (!taken(name))
        return name;
    QString stem;
    QString extension;
    splitExtension(name, stem, extension);
    // The counter travels with the extension, so the stem alone gives way: " (2).mp3" takes 8
    // bytes and leaves 247 for the stem. The loop ends only once `taken` answers false.
    for (int number = 2;; ++number) {
        const QString suffix = u" (%1)"_s.arg(number) + extension;
        const QString candidate = fitted(stem, suffix);
        if (!taken(candidate))
            return candidate;
    }
}

QString PlayerFileNames::refusalText(const QString& name) {
    return QCoreApplication::translate("NJB", "The player does not accept the name '%1'").arg(name);
}

QString PlayerFileNames::fitted(const QString& stem, const QString& extension) {
    const qsizetype room = maxBytes - extension.toUtf8().size();
    QString kept;
    qsizetype bytes = 0;
    for (const char32_t c : stem.toUcs4()) {
        // The width of the character in UTF-8. With ".mp3" there is room for 251 bytes, so a
        // two-byte "é" that follows 250 bytes is left out whole.
        const qsizetype width = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes + width > room)
            return withoutTrailingDotsAndSpaces(kept) + extension;
        bytes += width;
        kept += QString::fromUcs4(&c, 1);
    }
    return kept + extension;
}

void PlayerFileNames::splitExtension(const QString& name, QString& stem, QString& extension) {
    // The 16 includes the dot. A name whose only dot comes first, such as ".nomedia", is all stem.
    const qsizetype dot = name.lastIndexOf(u'.');
    // An extension longer than a short word is part of the name, and is cut with it.
    if (dot > 0 && name.size() - dot <= 16) {
        stem = name.left(dot);
        extension = name.mid(dot);
    } else {
        stem = name;
        extension.clear();
    }
}

QString PlayerFileNames::withoutTrailingDotsAndSpaces(QString name) {
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' '))
        name.chop(1);
    return name;
}
