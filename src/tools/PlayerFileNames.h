#pragma once

#include <QString>

#include <functional>

// The names a player's storage takes. Every storage is taken to follow a FAT volume's rules, which Android's
// storages keep too (its MTP stack refuses what FAT refuses, whatever the file system under it): none of
// " * / : < > ? \ | or a control character, no dot or space at the end, at most 255 bytes. A refused
// character becomes '_', as libmtp's own 7-bit rule and Android's FAT name builder do; a name cut to fit
// keeps its extension and never ends inside a character. Some players take 7-bit names only (libmtp's
// DEVICE_FLAG_ONLY_7BIT_FILENAMES): accents are dropped there and whatever else lies beyond ASCII becomes
// '_'.
class PlayerFileNames {
public:
    static constexpr qsizetype maxBytes = 255;

    // The name as the player takes it; the same name when it already does.
    static QString acceptableName(const QString& name, bool sevenBit = false);
    // The first of "name", "stem (2).ext", "stem (3).ext", ... that `taken` does not hold, each cut to fit.
    static QString uniqueName(const QString& name, const std::function<bool(const QString&)>& taken);
    // The text of a send the player refused for its name.
    static QString refusalText(const QString& name);

private:
    // The stem cut (at a character) so that stem + extension fit in maxBytes.
    static QString fitted(const QString& stem, const QString& extension);
    static void splitExtension(const QString& name, QString& stem, QString& extension);
    static QString withoutTrailingDotsAndSpaces(QString name);
};
