#include "tools/ConversionCache.h"

#include "platform/Log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Trims of one process do not race each other; another process's trim at worst removes a file twice.
std::mutex trimLock;

// What a stopped conversion or upload left is removed once it is this old.
constexpr qint64 kLeftoverSeconds = 24 * 3600;

} // namespace

ConversionCache::ConversionCache(const QString& folder, quint64 limit) : m_folder(folder), m_limit(limit) {}

QString ConversionCache::defaultFolder() {
    // The variable itself, as the XDG rules have it, even where Qt's test mode would look elsewhere.
    const QString variable = qEnvironmentVariable("XDG_CACHE_HOME");
    const QString base = QDir::isAbsolutePath(variable) ? variable : QDir::homePath() + u"/.cache"_s;
    return QDir(base).filePath(u"pelrin/conversions"_s);
}

QString ConversionCache::keyFor(const QString& source, const QString& settings) {
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError)
        return {};
    hash.addData(settings.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

QString ConversionCache::find(const QString& key) const {
    const QString path = QDir(m_folder).filePath(key + u".mp3"_s);
    QFile file(path);
    if (key.isEmpty() || !QFileInfo(path).isFile())
        return {};
    // The time of last use is the file's own; a file that cannot take it is still used.
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
    return path;
}

QString ConversionCache::placeFor(const QString& key) const {
    if (key.isEmpty() || !QDir().mkpath(m_folder))
        return {};
    return QDir(m_folder).filePath(key + u".mp3"_s);
}

void ConversionCache::trim(const QString& keep) const {
    std::lock_guard lock(trimLock);
    struct Entry {
        QString path;
        quint64 size;
        QDateTime used;
    };
    std::vector<Entry> entries;
    quint64 total = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QFileInfoList found =
        QDir(m_folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : found) {
        if (info.fileName().startsWith(u'.')) {
            if (info.lastModified().secsTo(now) > kLeftoverSeconds &&
                !(info.isDir() ? QDir(info.filePath()).removeRecursively() : QFile::remove(info.filePath())))
                Log::write(u"Could not remove %1 from the conversion cache"_s.arg(info.filePath()));
            continue;
        }
        if (!info.isFile() || info.suffix() != u"mp3"_s)
            continue;
        entries.push_back({info.filePath(), quint64(info.size()), info.lastModified()});
        total += quint64(info.size());
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.used < b.used; });
    for (const Entry& entry : entries) {
        if (total <= m_limit)
            break;
        if (entry.path == keep)
            continue;
        if (QFile::remove(entry.path))
            total -= entry.size;
        else
            Log::write(u"Could not remove %1 from the conversion cache"_s.arg(entry.path));
    }
}
