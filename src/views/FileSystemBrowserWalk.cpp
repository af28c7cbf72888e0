/*
 * Walks chosen files and folders depth first and gathers what it finds into one Result. collect
 * makes a Walk for each chosen path, whose folder and child call each other down the tree while
 * addFile records the files. start runs collect on a thread; the owner follows it through the
 * atomics and touches m_result only after a join.
 */
#include "FileSystemBrowserWalk.h"

#include "FileSystemBrowserNode.h"

#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

// realpath allocates the buffer when given none, so it is copied and freed here. The result is
// empty when the path does not resolve.
QByteArray canonical(const QByteArray& path) {
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    QByteArray result(resolved);
    std::free(resolved);
    return result;
}

// The added slash keeps siblings apart: /music/ab does not lie in /music/a. The root already ends
// in its slash.
bool isInside(const QByteArray& path, const QByteArray& folder) {
    return path == folder || path.startsWith(folder == "/" ? folder : folder + '/');
}

struct Walk {
    const std::atomic<bool>& cancel;
    std::atomic<qsizetype>& found;
    FileSystemBrowserWalk::Result& result;
    // The chosen folder without links, which no link may lead out of.
    QByteArray tree;
    // Each folder is walked once, known by device and inode, so that a link back up the tree ends there.
    std::set<std::pair<dev_t, ino_t>> walked;

    void folder(const QByteArray& path, const struct stat& status) {
        if (!walked.insert({status.st_dev, status.st_ino}).second)
            return;
        const std::vector<FileSystemBrowserNode::Entry> entries =
            FileSystemBrowserNode::listFolder(path, false);
        if (entries.empty())
            result.emptyFolders.append(path);
        // At the root the prefix is empty, which gives /name rather than //name.
        const QByteArray prefix = path == "/" ? QByteArray() : path;
        for (const FileSystemBrowserNode::Entry& entry : entries) {
            // The set flag also stops every level above before its next entry, so the whole
            // recursion unwinds.
            if (cancel.load(std::memory_order_relaxed))
                return;
            child(prefix + '/' + entry.rawName, entry);
        }
    }

    void child(const QByteArray& path, const FileSystemBrowserNode::Entry& entry) {
        if (!entry.mayBeLink && !entry.isDirectory) {
            addFile(path);
            return;
        }
        struct stat own {};
        if (::lstat(path.constData(), &own) != 0)
            return;
        // For a link, stat below replaces this with the target's status, so the folder test and
        // the device and inode passed on are the target's.
        struct stat status = own;
        if (S_ISLNK(own.st_mode)) {
            const QByteArray target = canonical(path);
            // A broken link goes on as a file, whose upload then says that it is missing.
            if (target.isEmpty() || ::stat(path.constData(), &status) != 0) {
                addFile(path);
                return;
            }
            // Both paths are resolved, so a link is judged by where it ends: below /a/music, one
            // to /a/other is left out.
            if (!isInside(target, tree)) {
                result.linksLeftOut.append(path);
                return;
            }
        }
        if (S_ISDIR(status.st_mode))
            folder(path, status);
        else
            addFile(path);
    }

    void addFile(const QByteArray& path) {
        struct stat status {};
        // Anything but a readable regular file adds no bytes, yet is still listed and counted.
        if (::stat(path.constData(), &status) == 0 && S_ISREG(status.st_mode))
            result.bytes += status.st_size;
        result.files.append(path);
        found.fetch_add(1, std::memory_order_relaxed);
    }
};

} // namespace

FileSystemBrowserWalk::Result FileSystemBrowserWalk::collect(const QList<QByteArray>& chosen,
                                                             const std::atomic<bool>& cancel,
                                                             std::atomic<qsizetype>& found) {
    Result result;
    for (const QByteArray& path : chosen) {
        if (cancel.load()) {
            result.cancelled = true;
            return result;
        }
        struct stat status {};
        // The set of walked folders starts anew for each chosen path.
        Walk walk{cancel, found, result, {}, {}};
        // What was chosen is taken as it is, a link included; only what lies below it is held to the tree.
        if (::stat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            walk.addFile(path);
            continue;
        }
        result.folderChosen = true;
        walk.tree = canonical(path);
        walk.folder(path, status);
    }
    // A walk cut short returns without a word, so the flag is read again here.
    result.cancelled = cancel.load();
    return result;
}

FileSystemBrowserWalk::~FileSystemBrowserWalk() {
    // The flag comes first, or the join would wait for the whole walk.
    cancel();
    if (m_thread.joinable())
        m_thread.join();
}

void FileSystemBrowserWalk::start(QList<QByteArray> chosen) {
    // An earlier walk is waited for, not cancelled; until it ends it may still write the members
    // reset below.
    if (m_thread.joinable())
        m_thread.join();
    m_cancel.store(false);
    m_done.store(false);
    m_found.store(0);
    m_result = {};
    m_thread = std::thread([this, chosen = std::move(chosen)] {
        m_result = collect(chosen, m_cancel, m_found);
        // Set last, so that whoever reads true finds m_result complete.
        m_done.store(true);
    });
}

FileSystemBrowserWalk::Result FileSystemBrowserWalk::takeResult() {
    if (m_thread.joinable())
        m_thread.join();
    // Leaves an empty result behind, which a second call would return.
    return std::exchange(m_result, {});
}
