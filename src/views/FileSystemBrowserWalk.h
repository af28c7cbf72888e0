#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <memory>
#include <thread>

// Finds the files to copy below chosen files and folders, on a thread of its own: a chosen tree can hold far
// more than the window may wait for. The walk never leaves a chosen folder through a link: a link whose
// target lies outside it is left out, and so is one that leads back to a folder already walked. Paths are the
// file system's bytes.
class FileSystemBrowserWalk {
public:
    struct Result {
        // Every visible file below the chosen folders, depth first in name order, and each chosen file
        // itself, in the order chosen.
        QList<QByteArray> files;
        // The visible folders below the chosen ones (and those themselves) that hold nothing visible.
        QList<QByteArray> emptyFolders;
        // Links left out because they lead out of the chosen folder.
        QList<QByteArray> linksLeftOut;
        // The sizes of the files found, added up; a file that cannot be read counts nothing.
        qint64 bytes = 0;
        // Whether one of the chosen entries is a folder.
        bool folderChosen = false;
        bool cancelled = false;
    };

    // The walk itself, on the caller's thread; found counts the files as they are found, and a set cancel
    // ends the walk at the next entry.
    static Result collect(const QList<QByteArray>& chosen, const std::atomic<bool>& cancel,
                          std::atomic<qsizetype>& found);

    FileSystemBrowserWalk() = default;
    // Stops the walk and waits for it.
    ~FileSystemBrowserWalk();
    FileSystemBrowserWalk(const FileSystemBrowserWalk&) = delete;
    FileSystemBrowserWalk& operator=(const FileSystemBrowserWalk&) = delete;

    // Starts a walk; once it no longer runs, the result can be taken.
    void start(QList<QByteArray> chosen);
    void cancel() { m_cancel.store(true); }
    bool cancelRequested() const { return m_cancel.load(); }
    bool isRunning() const { return m_thread.joinable() && !m_done.load(); }
    qsizetype filesFound() const { return m_found.load(); }
    // Waits for the walk and hands over what it found.
    Result takeResult();

private:
    std::thread m_thread;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    std::atomic<qsizetype> m_found{0};
    Result m_result; // written by the walk's thread until m_done
};
