/*
 * Starts a command-line tool as a child process on a saved store, captures what it prints and
 * turns that text into records or path-to-size listings for tests to compare. All process handling
 * sits in run, which reports a failed start or a timeout as a test failure and returns an empty
 * string, so the parsers then find no entries. Both listing functions call run themselves and
 * collect the fields of one entry at a time, storing it when the next entry begins or the output
 * ends. No state survives between calls.
 */
#include "LibraryTools.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace LibraryTools {

namespace {

constexpr std::chrono::milliseconds kTimeout{60000};

} // namespace

// Spawned without fork(): the tests run many threads, and a forked child of a sanitised process may not start
// threads of its own before it execs.
QString run(const QString& directory, const QStringList& command, int* exitCode) {
    // Set before anything can fail, so the early returns below leave -1 behind.
    if (exitCode)
        *exitCode = -1;
    const std::string described = command.join(u' ').toStdString();
    int pipeEnds[2];
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile; a stray
    // copy of the write end would hold back the end of file that the read loop waits for.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe for " << described;
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<QByteArray> arguments{QByteArray(PELRIN_VIRTUAL_PLAYER), "run", directory.toLocal8Bit(),
                                      "--"};
    for (const QString& part : command)
        arguments.push_back(part.toLocal8Bit());
    // The pointers lead into the byte arrays of arguments, which must therefore stay alive and
    // unchanged until posix_spawn returns.
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // An inherited LANG is left out, not just followed by a second one, because a lookup usually
    // stops at the first match.
    std::vector<QByteArray> environment;
    for (char** entry = environ; *entry; ++entry)
        if (!QByteArray(*entry).startsWith("LANG="))
            environment.emplace_back(*entry);
    environment.emplace_back("LANG=C.UTF-8");
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own write end, or read would never report end of file after
    // the child exits.
    close(pipeEnds[1]);
    QByteArray output;
    if (spawned != 0) {
        ADD_FAILURE() << "could not start " << described;
        close(pipeEnds[0]);
        return {};
    }
    // Fixed once for the whole run: each poll gets only the time left, so a tool that keeps
    // printing cannot extend its minute.
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    bool finished = false;
    while (!finished) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd readable{pipeEnds[0], POLLIN, 0};
        const int ready = poll(&readable, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero means the time is up. This and a failed poll leave finished false, which leads to
        // the kill below.
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, got);
        else if (got == 0 || errno != EINTR)
            finished = true;
    }
    close(pipeEnds[0]);
    if (!finished) {
        // SIGKILL cannot be caught or ignored, so the wait that follows collects the child and
        // leaves no zombie.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        ADD_FAILURE() << described << " did not finish";
        return {};
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (exitCode && WIFEXITED(status))
        *exitCode = WEXITSTATUS(status);
    return QString::fromUtf8(output);
}

// The starting line opens a record and is also stored as its first field. Lines before the first
// start, or without a colon, are skipped. Only the first colon splits, so "Title: A: B" gives "A:
// B", and a repeated field keeps its last value.
std::vector<Record> records(const QString& output, const QString& start) {
    std::vector<Record> found;
    for (const QString& raw : output.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(start))
            found.emplace_back();
        const qsizetype colon = line.indexOf(u':');
        if (found.empty() || colon < 0)
            continue;
        found.back()[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed();
    }
    return found;
}

// Gives the first match or null; the pointer leads into list and is good only while that vector
// lives unchanged.
const Record* recordWith(const std::vector<Record>& list, const QString& field, const QString& value) {
    for (const Record& record : list) {
        auto it = record.find(field);
        if (it != record.end() && it->second == value)
            return &record;
    }
    return nullptr;
}

// Folders are read first because files name their parent only by id. Id 0, the root, is entered by
// hand with an empty path.
DataListing mtpDataListing(const QString& directory) {
    DataListing listing;
    // mtp-folders prints one folder a line, after its id and a tab, indented by two spaces a level.
    std::map<QString, QString> folderPath{{u"0"_s, QString()}};
    std::vector<QString> chain;
    for (const QString& line : run(directory, {u"mtp-folders"_s}).split(u'\n')) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab <= 0 || !line.left(tab).toUInt())
            continue;
        const QString rest = line.mid(tab + 1);
        // Two blanks make one level: "    Live" has four, so depth is 2, the chain is cut to its
        // first two names and the path becomes "A/B/Live".
        const std::size_t depth = std::size_t((rest.size() - QStringView(rest).trimmed().size()) / 2);
        chain.resize(depth);
        chain.push_back(rest.trimmed());
        const QString path = QStringList(chain.begin(), chain.end()).join(u'/');
        folderPath[line.left(tab)] = path;
        listing[path] = -1;
    }
    // mtp-files names each file's folder by id; its size line has no colon ("File size 12 (0x…) bytes").
    QString name, parent;
    // Marks a file whose size line has not been seen, distinct from the -1 of folders.
    qint64 size = -2;
    bool open = false;
    auto flush = [&] {
        // A file whose parent id is not among the folders read above is left out of the listing.
        if (open && folderPath.contains(parent)) {
            const QString folder = folderPath[parent];
            listing[folder.isEmpty() ? name : folder + u'/' + name] = size;
        }
        open = false;
    };
    for (const QString& raw : run(directory, {u"mtp-files"_s}).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u"File ID:"_s)) {
            flush();
            open = true;
            name.clear();
            parent.clear();
            size = -2;
        } else if (line.startsWith(u"Filename:"_s)) {
            name = line.mid(9).trimmed();
        } else if (line.startsWith(u"File size"_s)) {
            size = line.mid(9).trimmed().section(u' ', 0, 0).toLongLong();
        } else if (line.startsWith(u"Parent ID:"_s)) {
            parent = line.mid(10).trimmed();
        }
    }
    // No further "File ID:" line follows the last file, so it is stored here.
    flush();
    return listing;
}

DataListing njbDataListing(const QString& directory) {
    DataListing listing;
    QString name, folder;
    qint64 size = -2;
    bool open = false;
    auto flush = [&] {
        if (!open)
            return;
        // The folder text is "\A\B\"; a name is taken as printed, blanks at its ends included.
        QStringList parts = folder.split(u'\\');
        // Splitting "\A\B\" gives an empty piece at either end; without them the path is "A/B",
        // and the root folder becomes an empty path.
        parts.removeAll(QString());
        const QString path = parts.join(u'/');
        if (name == u"."_s)
            listing[path] = -1;
        else
            listing[path.isEmpty() ? name : path + u'/' + name] = size;
        open = false;
        folder.clear();
        size = -2;
    };
    for (const QString& raw : run(directory, {u"njb-files"_s}).split(u'\n')) {
        const qsizetype colon = raw.indexOf(u':');
        const QString key = raw.left(colon).trimmed();
        const QString value = raw.mid(colon + 1).trimmed();
        if (key == u"File ID"_s) {
            flush();
            open = true;
        } else if (key == u"Filename"_s) {
            // Skips the colon and the one blank after it. The trimmed value would lose blanks that
            // belong to the name.
            name = raw.mid(colon + 2);
        } else if (key == u"Folder"_s) {
            folder = value;
        } else if (key == u"Size"_s) {
            size = value.section(u' ', 0, 0).toLongLong();
        }
    }
    flush();
    return listing;
}

} // namespace LibraryTools
