#pragma once

#include <QString>
#include <QtGlobal>

// The songs converted for uploads, kept so that the next upload of the same song, to this player or any
// other, is not converted again: in the user's cache folder ($XDG_CACHE_HOME/pelrin/conversions), one file
// per source content and settings, the least recently used removed once the folder holds more than its
// limit. A conversion is written there under a temporary name and renamed only when it is complete.
class ConversionCache {
public:
    static constexpr quint64 kDefaultLimit = quint64(2) << 30;

    explicit ConversionCache(const QString& folder = defaultFolder(), quint64 limit = kDefaultLimit);
    static QString defaultFolder();
    QString folder() const { return m_folder; }

    // The key of a conversion of source with these settings: a hash of the file's content and the settings;
    // null when the file cannot be read.
    static QString keyFor(const QString& source, const QString& settings);
    // The converted file kept under key, now counted as the most recently used; null when there is none.
    QString find(const QString& key) const;
    // Where a conversion under key goes (the folder is made); null when the folder cannot be made.
    QString placeFor(const QString& key) const;
    // Removes the least recently used files until the cache holds at most its limit, and temporary files
    // a stopped program left; keep stays whatever its age.
    void trim(const QString& keep = {}) const;

private:
    QString m_folder;
    quint64 m_limit;
};
