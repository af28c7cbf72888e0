#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The text of an M3U playlist file as phones and their music apps keep them: the extended form, with a
// "#EXTM3U" header and an "#EXTINF:seconds,Artist - Title" line before each entry, written as UTF-8 (the
// ".m3u8" form) with "\n" line ends and '/' between names. Paths are relative to the folder that holds the
// file.
class M3UPlaylist {
public:
    struct Entry {
        // The entry's line as the file gives it.
        QString path;
        // The length from its "#EXTINF" line; -1 when it has none or says -1.
        int seconds = -1;
        // The text after the length's comma; empty when there is no "#EXTINF" line.
        QString title;
        bool operator==(const Entry&) const = default;
    };

    static QByteArray write(const std::vector<Entry>& entries);
    // Takes UTF-8 with or without a byte order mark; a file that is not valid UTF-8 (an old ".m3u") is read
    // as Latin-1. Comment lines and directives other than "#EXTINF" are left out; an "#EXTINF" line belongs
    // to the entry that follows it.
    static std::vector<Entry> read(const QByteArray& bytes);

    // True for the names of the files this class reads: ".m3u8" and ".m3u", in any case.
    static bool isPlaylistFileName(const QString& name);
    // The name without its ".m3u8" or ".m3u".
    static QString playlistName(const QString& fileName);

    // The path from the folder `from` to `to`, both given as names from the storage's root (the last name of
    // `to` is the file's).
    static QString relativePath(const QStringList& from, const QStringList& to);
    // Where an entry's path leads from the folder `from`, as names from the storage's root. Backslashes count
    // as separators, "." and ".." are followed, and a "file://" address is decoded. `absolute` tells a path
    // that starts at a root (a "/" or a drive letter): phones write their own mount point before the
    // storage's folders (/storage/emulated/0/Music/...). Empty when the path climbs above the root or names
    // nothing.
    static QStringList resolvedPath(const QStringList& from, const QString& path, bool& absolute);
};
