/*
 * Converts between playlist text and entries, and between an entry's path and a list of folder
 * names. Reading decodes the bytes first, then walks the lines with one pending entry, which an
 * "#EXTINF" line fills and the next path line completes. The path functions work on names alone
 * and touch no file system: relativePath climbs and descends from a folder, and resolvedPath
 * follows such a path back from the same folder. No state is kept between calls.
 */
#include "model/M3UPlaylist.h"

#include <QStringDecoder>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString extinf = u"#EXTINF:"_s;

QString decoded(const QByteArray& bytes) {
    QByteArray text = bytes;
    // The mark is removed before either decoding, so the Latin-1 fallback does not show it as
    // three stray characters.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    // Stateless makes a sequence cut off at the end of the data an error instead of something held
    // back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = utf8.decode(text);
    if (!utf8.hasError())
        return result;
    return QString::fromLatin1(text);
}

} // namespace

QByteArray M3UPlaylist::write(const std::vector<Entry>& entries) {
    QString text = u"#EXTM3U\n"_s;
    for (const Entry& entry : entries) {
        if (!entry.title.isEmpty() || entry.seconds >= 0) {
            // A line break inside a tag would end the line early and turn the rest into an entry.
            QString title = entry.title;
            title.replace(u'\r', u' ').replace(u'\n', u' ');
            text += extinf + QString::number(entry.seconds < 0 ? -1 : entry.seconds) + u',' + title + u'\n';
        }
        text += entry.path + u'\n';
    }
    return text.toUtf8();
}

std::vector<M3UPlaylist::Entry> M3UPlaylist::read(const QByteArray& bytes) {
    std::vector<Entry> entries;
    Entry pending;
    const QString text = decoded(bytes);
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Trimming also takes the "\r" of a "\r\n" line end, which the split on "\n" leaves
        // behind.
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(extinf, Qt::CaseInsensitive)) {
            const QStringView rest = line.mid(extinf.size());
            const qsizetype comma = rest.indexOf(u',');
            // The length may be followed by attributes (tvg-id="..."), which are not kept.
            const QStringView length = (comma < 0 ? rest : rest.left(comma)).trimmed();
            bool number = false;
            // Without a space indexOf gives -1, and left(-1) is the whole view: "215" and "215
            // tvg-id=..." both give 215.
            const int seconds = length.left(length.indexOf(u' ')).toInt(&number);
            pending.seconds = number && seconds >= 0 ? seconds : -1;
            pending.title = comma < 0 ? QString() : rest.mid(comma + 1).trimmed().toString();
            continue;
        }
        if (line.startsWith(u'#'))
            continue;
        pending.path = line.toString();
        entries.push_back(std::move(pending));
        // A fresh entry, so that this title and length do not carry over to a following path
        // without its own "#EXTINF" line.
        pending = Entry();
    }
    return entries;
}

bool M3UPlaylist::isPlaylistFileName(const QString& name) {
    return name.size() > 4 &&
           (name.endsWith(u".m3u8"_s, Qt::CaseInsensitive) || name.endsWith(u".m3u"_s, Qt::CaseInsensitive));
}

QString M3UPlaylist::playlistName(const QString& fileName) {
    if (!isPlaylistFileName(fileName))
        return fileName;
    return fileName.left(fileName.lastIndexOf(u'.'));
}

QString M3UPlaylist::relativePath(const QStringList& from, const QStringList& to) {
    qsizetype common = 0;
    // The file's own name is kept out of the comparison, so the result always ends in it. From
    // {Music, Lists} to {Music, Rock, a.mp3} one name is common, which gives "../Rock/a.mp3".
    while (common < from.size() && common + 1 < to.size() && from[common] == to[common])
        ++common;
    QStringList parts;
    for (qsizetype i = common; i < from.size(); ++i)
        parts << u".."_s;
    for (qsizetype i = common; i < to.size(); ++i)
        parts << to[i];
    return parts.join(u'/');
}

QStringList M3UPlaylist::resolvedPath(const QStringList& from, const QString& path, bool& absolute) {
    QString text = path.trimmed();
    absolute = false;
    if (text.startsWith(u"file:"_s, Qt::CaseInsensitive)) {
        const QUrl url(text);
        if (!url.isValid() || !url.isLocalFile())
            return {};
        text = url.toLocalFile();
    } else if (text.contains(u"://"_s)) {
        // A stream's address names nothing on the player.
        return {};
    }
    text.replace(u'\\', u'/');
    // The drive is dropped and the rest counts from the root: "C:\Music\a.mp3" becomes
    // "/Music/a.mp3".
    if (text.size() >= 2 && text[1] == u':' && text[0].isLetter()) {
        text.remove(0, 2);
        absolute = true;
    }
    if (text.startsWith(u'/'))
        absolute = true;
    QStringList names = absolute ? QStringList() : from;
    for (const QString& name : text.split(u'/', Qt::SkipEmptyParts)) {
        if (name == u"."_s)
            continue;
        if (name == u".."_s) {
            // Climbing above the root gives up the whole path rather than stopping at the root.
            if (names.isEmpty())
                return {};
            names.removeLast();
            continue;
        }
        names << name;
    }
    return names;
}
