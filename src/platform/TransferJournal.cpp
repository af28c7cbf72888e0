/*
 * Keeps a small JSON file for each running transfer so that a later start can clean up after a
 * process that died. The begin calls hand their fields to write(), whose Entry owns the file on
 * disk and removes it when destroyed. After a crash no destructor runs, so the file stays, and
 * staleEntries() finds it by its dead process id. Stale downloads are then settled by
 * removeStalePartials(), while stale uploads are listed by staleUploads() and stay on disk until
 * forget() is called for them.
 */
#include "platform/TransferJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Added to an entry only in memory by staleEntries(), so that its readers know which file to
// remove; write() does not store it.
constexpr auto kFileKey = "entryFile";

// Signal 0 delivers nothing and only tests whether the process exists. EPERM means it exists but
// belongs to another user, so it counts as running. Ids of 0 and below are turned away first,
// because kill() would take them as process groups; an entry without a pid reads as 0 and is
// therefore stale.
bool processIsRunning(qint64 pid) {
    if (pid <= 0)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace

TransferJournal::Entry::~Entry() {
    if (!m_file.isEmpty())
        QFile::remove(m_file);
}

// Assigning ends the transfer held so far: its file is removed before the other's is taken over,
// and the source is left empty so that its destructor removes nothing.
TransferJournal::Entry& TransferJournal::Entry::operator=(Entry&& other) noexcept {
    if (this != &other) {
        if (!m_file.isEmpty())
            QFile::remove(m_file);
        m_file = std::exchange(other.m_file, QString());
    }
    return *this;
}

QString TransferJournal::folder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + u"/.local/state"_s;
    return state + u"/pelrin/transfers"_s;
}

bool TransferJournal::isPartialName(const QString& fileName) {
    // Matches a bare file name such as ".pelrin-4711-3.part"; a name with a folder in front fails,
    // so callers strip the path first.
    static const QRegularExpression pattern(u"^\\.pelrin-[0-9]+-[0-9]+\\.part$"_s);
    return pattern.match(fileName).hasMatch();
}

// The path is stored absolute because the process that cleans up may have another working
// directory, and removeStalePartials() passes over relative paths.
TransferJournal::Entry TransferJournal::beginDownload(const QString& partialPath, quint64 size) {
    return write({{u"kind"_s, u"download"_s},
                  {u"partial"_s, QFileInfo(partialPath).absoluteFilePath()},
                  {u"size"_s, qint64(size)}});
}

TransferJournal::Entry TransferJournal::beginUpload(const QString& player, quint32 objectID, quint64 size,
                                                    const QString& name) {
    return write({{u"kind"_s, u"upload"_s},
                  {u"player"_s, player},
                  {u"object"_s, qint64(objectID)},
                  {u"size"_s, qint64(size)},
                  {u"name"_s, name}});
}

QList<TransferJournal::StaleUpload> TransferJournal::staleUploads(const QString& player) {
    QList<StaleUpload> uploads;
    if (player.isEmpty())
        return uploads;
    // An object id of 0, which is also what a missing or non-numeric field reads as, is left out,
    // so that no caller acts on an object that was not recorded.
    for (const QJsonObject& entry : staleEntries())
        if (entry.value(u"kind"_s).toString() == u"upload"_s &&
            entry.value(u"player"_s).toString() == player && entry.value(u"object"_s).toInteger() > 0)
            uploads.push_back({entryFileOf(entry), quint32(entry.value(u"object"_s).toInteger()),
                               quint64(entry.value(u"size"_s).toInteger()),
                               entry.value(u"name"_s).toString()});
    return uploads;
}

// Only a file directly inside the journal's folder is removed; a path elsewhere is ignored.
void TransferJournal::forget(const QString& entryFile) {
    if (QFileInfo(entryFile).absolutePath() == QFileInfo(folder()).absoluteFilePath())
        QFile::remove(entryFile);
}

TransferJournal::Entry TransferJournal::write(const QJsonObject& fields) {
    static std::atomic<unsigned> counter{0};
    const QString base = folder();
    if (!QDir().mkpath(base))
        return Entry();
    QJsonObject entry = fields;
    entry[u"pid"_s] = qint64(::getpid());
    // The process id keeps running programs apart and the counter keeps one program's transfers
    // apart: process 4711 writes 4711-0.json, then 4711-1.json.
    const QString file = base + u"/%1-%2.json"_s.arg(::getpid()).arg(counter.fetch_add(1));
    // The entry is for a program that is killed or crashes, whose written files the system keeps: it is not
    // forced to the disk (a sync for every transfer costs more than a small file's transfer), only made
    // under another name and renamed, so that no half-written entry is ever read.
    const QString written = file + u".new"_s;
    QFile out(written);
    const QByteArray text = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    const bool whole = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(text) == text.size();
    // Closing flushes Qt's buffer, so a full disk may show only here; the error is therefore
    // checked after close() and before the rename.
    out.close();
    if (!whole || out.error() != QFileDevice::NoError ||
        ::rename(QFile::encodeName(written).constData(), QFile::encodeName(file).constData()) != 0) {
        QFile::remove(written);
        // A failed write gives an empty Entry, which the caller can tell by isWritten().
        return Entry();
    }
    return Entry(file);
}

QString TransferJournal::entryFileOf(const QJsonObject& entry) {
    return entry.value(QLatin1StringView(kFileKey)).toString();
}

QList<QJsonObject> TransferJournal::staleEntries() {
    QList<QJsonObject> entries;
    const QDir dir(folder());
    for (const QFileInfo& info : dir.entryInfoList({u"*.json"_s}, QDir::Files, QDir::Name)) {
        QFile in(info.filePath());
        if (!in.open(QIODevice::ReadOnly))
            continue;
        // Text that does not parse gives an empty object; such a file is skipped and left in
        // place.
        QJsonObject entry = QJsonDocument::fromJson(in.readAll()).object();
        if (entry.isEmpty() || processIsRunning(entry.value(u"pid"_s).toInteger()))
            continue;
        entry[QLatin1StringView(kFileKey)] = info.filePath();
        entries.push_back(entry);
    }
    return entries;
}

QStringList TransferJournal::removeStalePartials() {
    QStringList removed;
    for (const QJsonObject& entry : staleEntries()) {
        if (entry.value(u"kind"_s).toString() != u"download"_s)
            continue;
        const QString partial = entry.value(u"partial"_s).toString();
        const QByteArray encoded = QFile::encodeName(partial);
        struct stat status {};
        // Only the program's own partial file is removed: a user's file of another name, a link or a folder,
        // or one larger than the download could have written, stays.
        if (isPartialName(QFileInfo(partial).fileName()) && QDir::isAbsolutePath(partial) &&
            ::lstat(encoded.constData(), &status) == 0 && S_ISREG(status.st_mode) &&
            quint64(status.st_size) <= quint64(entry.value(u"size"_s).toInteger()) &&
            ::unlink(encoded.constData()) == 0)
            removed.push_back(partial);
        // The entry goes even when its partial file was kept or already gone, so each stale
        // download is tried once.
        QFile::remove(entryFileOf(entry));
    }
    return removed;
}
