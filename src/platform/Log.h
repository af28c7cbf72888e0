#pragma once

#include <QString>

#include <functional>
#include <mutex>
#include <vector>

// The program's log lines: diagnostic texts that go to standard error, where the desktop's journal collects
// them. Every log text goes through here so that tests can capture them. Safe to call from any thread.
class Log {
public:
    static void write(const QString& line);

    // While a Capture lives, lines are collected in it (and still written to standard error).
    class Capture {
    public:
        Capture();
        ~Capture();
        Capture(const Capture&) = delete;
        Capture& operator=(const Capture&) = delete;

        std::vector<QString> lines() const;
        bool contains(const QString& line) const;
        int count(const QString& line) const;
        bool containsPrefix(const QString& prefix) const;
        void clear();

    private:
        friend class Log;
        void add(const QString& line);
        mutable std::mutex m_mutex;
        std::vector<QString> m_lines;
    };
};
