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

namespace LibraryTools {

namespace {

constexpr std::chrono::milliseconds kTimeout{60000};

} // namespace

// Spawned without fork(): the tests run many threads, and a forked child of a sanitised process may not start
// threads of its own before it execs.
QString run(const QString& directory, const QStringList& command, int* exitCode) {
    if (exitCode)
        *exitCode = -1;
    const std::string described = command.join(u' ').toStdString();
    int pipeEnds[2];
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
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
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
    close(pipeEnds[1]);
    QByteArray output;
    if (spawned != 0) {
        ADD_FAILURE() << "could not start " << described;
        close(pipeEnds[0]);
        return {};
    }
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

const Record* recordWith(const std::vector<Record>& list, const QString& field, const QString& value) {
    for (const Record& record : list) {
        auto it = record.find(field);
        if (it != record.end() && it->second == value)
            return &record;
    }
    return nullptr;
}

} // namespace LibraryTools
