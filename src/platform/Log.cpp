/*
 * Sends each line to standard error and to the live Capture objects, which register themselves on
 * construction and leave on destruction. Locks are taken in one order, g_captureMutex before a
 * capture's own m_mutex.
 */
#include "platform/Log.h"

#include <algorithm>
#include <cstdio>

namespace {
std::mutex g_captureMutex;
std::vector<Log::Capture*> g_captures;
} // namespace

void Log::write(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "pelrin: %s\n", bytes.constData());
    // Held through the whole loop: a Capture's destructor needs the same mutex, so none can vanish
    // while a line is being added to it.
    std::lock_guard lock(g_captureMutex);
    for (Capture* capture : g_captures)
        capture->add(line);
}

Log::Capture::Capture() {
    std::lock_guard lock(g_captureMutex);
    g_captures.push_back(this);
}

Log::Capture::~Capture() {
    std::lock_guard lock(g_captureMutex);
    std::erase(g_captures, this);
}

void Log::Capture::add(const QString& line) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back(line);
}

std::vector<QString> Log::Capture::lines() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy made under the lock, so the caller can walk it while other threads log.
    return m_lines;
}

bool Log::Capture::contains(const QString& line) const {
    // Takes no lock here, because count() does and std::mutex is not recursive.
    return count(line) > 0;
}

int Log::Capture::count(const QString& line) const {
    std::lock_guard lock(m_mutex);
    return int(std::count(m_lines.begin(), m_lines.end(), line));
}

bool Log::Capture::containsPrefix(const QString& prefix) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const QString& l) { return l.startsWith(prefix); });
}

void Log::Capture::clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}
