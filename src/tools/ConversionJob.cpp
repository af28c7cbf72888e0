/*
 * Runs each conversion as a queued task on a shared set of detached threads and hands the outcome
 * to whoever waits on the job. start() queues run(), which reads the tags, asks the held check,
 * looks in the cache and converts only when these settle nothing. run() works on locals and
 * publishes them together under m_mutex at its end, so the getters mean something only after
 * wait() has answered true.
 */
#include "tools/ConversionJob.h"

#include "platform/Log.h"
#include "tags/ID3Tagger.h"
#include "tools/ConversionCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <deque>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The conversion threads: started as work comes, up to the limit, and kept waiting for more. They are never
// stopped; a conversion still running when the program ends is stopped by the end of its upload's task.
class ConversionThreads {
public:
    static ConversionThreads& instance() {
        // Allocated and not deleted, so the mutex and queue outlive static destruction while
        // detached threads still wait on them.
        static auto* threads = new ConversionThreads;
        return *threads;
    }

    void start(std::function<void()> work) {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(work));
        // A woken thread counts as idle until it has the lock back, but its work is still queued
        // too, so the sizes compare rightly: with one idle thread, a first song starts no thread,
        // and a second queued before it wakes makes 2 > 1 and starts one.
        if (m_waiting.size() > m_idle && m_threads < ConversionJob::threadLimit()) {
            ++m_threads;
            std::thread([this] { serve(); }).detach();
        }
        m_ready.notify_one();
    }

private:
    void serve() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_ready.wait(lock, [this] { return !m_waiting.empty(); });
            --m_idle;
            std::function<void()> work = std::move(m_waiting.front());
            m_waiting.pop_front();
            lock.unlock();
            work();
            // Drops the task's hold on its job before the queue is locked again; if it is the last
            // one, the job's temporary folder is deleted from disk here.
            work = nullptr;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_waiting;
    std::size_t m_idle = 0;
    int m_threads = 0;
};

} // namespace

int ConversionJob::threadLimit() {
    // At least one, or start() would queue work that no thread takes.
    return std::max(1, QThread::idealThreadCount());
}

ConversionJob::ConversionJob(const QString& source, AudioConverter::Quality quality, HeldCheck held)
    : m_source(source), m_quality(quality), m_held(std::move(held)) {}

// Defined here, where QTemporaryDir is complete, as the unique_ptr needs; destroying the job
// deletes its folder and the output in it.
ConversionJob::~ConversionJob() = default;

std::shared_ptr<ConversionJob> ConversionJob::start(const QString& source, AudioConverter::Quality quality,
                                                    HeldCheck held) {
    std::shared_ptr<ConversionJob> job(new ConversionJob(source, quality, std::move(held)));
    // The task shares ownership, so a job its caller lets go of still runs to its end unless
    // cancelled.
    ConversionThreads::instance().start([job] { job->run(); });
    return job;
}

void ConversionJob::run() {
    QString error;
    QString output;
    std::shared_ptr<Track> tags;
    std::unique_ptr<QTemporaryDir> folder;
    QString held;
    const QString name = QFileInfo(m_source).fileName();
    const ConversionCache cache;
    QString key;
    if (m_cancel.load()) {
        error = AudioConverter::cancelledText();
    } else if (!(tags = ID3Tagger(m_source).readTrack())) {
        error =
            QCoreApplication::translate("AudioConverter", "Could not convert: '%1' cannot be read").arg(name);
    } else if (m_held && !(held = m_held(*tags)).isNull()) {
        Log::write(u"%1 is on the player already, as '%2'"_s.arg(m_source, held));
    } else if (key = ConversionCache::keyFor(m_source, settingsKey(m_quality)); key.isNull()) {
        error =
            QCoreApplication::translate("AudioConverter", "Could not convert: '%1' cannot be read").arg(name);
    } else {
        QString entry = cache.find(key);
        if (!entry.isNull()) {
            Log::write(u"%1 was converted before: %2"_s.arg(m_source, entry));
        } else if (entry = cache.placeFor(key); entry.isNull()) {
            error = QCoreApplication::translate("AudioConverter",
                                                "Could not convert: the folder %1 cannot be made")
                        .arg(cache.folder());
        } else {
            Log::write(u"Converting %1 into %2"_s.arg(m_source, entry));
            error = AudioConverter::convertToMp3(m_source, entry, m_quality, *tags, m_cancel);
            // The same song, dropped twice, may have been converted by the other drop meanwhile.
            if (!error.isNull() && !m_cancel.load() && !cache.find(key).isNull())
                error = QString();
            // Passing the entry spares it even when it alone exceeds the cache's limit.
            if (error.isNull())
                cache.trim(entry);
        }
        // The upload sends a name of the source's own, linked to the kept file, which it then holds even if
        // the cache lets the file go meanwhile.
        if (error.isNull()) {
            // Inside the cache folder, so that a hard link stays on one file system; the leading
            // dot lets trim() clear it as a leftover if the program dies.
            folder = std::make_unique<QTemporaryDir>(QDir(cache.folder()).filePath(u".sending-XXXXXX"_s));
            output = folder->filePath(QFileInfo(m_source).completeBaseName() + u".mp3"_s);
            if (!folder->isValid() ||
                (::link(QFile::encodeName(entry).constData(), QFile::encodeName(output).constData()) != 0 &&
                 !QFile::copy(entry, output)))
                error = QCoreApplication::translate(
                            "AudioConverter", "Could not convert: the converted file cannot be sent from %1")
                            .arg(cache.folder());
        }
    }
    std::lock_guard lock(m_mutex);
    if (error.isNull())
        m_folder = std::move(folder);
    m_error = error;
    // Also null when the held check found the song, though error is null then too.
    m_output = error.isNull() ? output : QString();
    m_tags = tags;
    m_alreadyOnPlayer = held;
    m_done = true;
    m_ended.notify_all();
}

QString ConversionJob::settingsKey(AudioConverter::Quality quality) {
    // Raised whenever what a conversion writes changes, so that older results are not taken for new ones.
    return AudioConverter::qualityKey(quality) + u"/1"_s;
}

// A finished job answers true even if stop would too. stop runs with m_mutex held, so it must not
// call this job's getters. Answering false leaves the conversion running until cancel() is called.
bool ConversionJob::wait(const std::function<bool()>& stop) {
    std::unique_lock lock(m_mutex);
    while (!m_done) {
        if (stop && stop())
            return false;
        // Timed, since nothing signals m_ended when stop's answer changes; the lock is released
        // meanwhile so that run() can publish.
        m_ended.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

// Null before the end as well, which looks like success.
QString ConversionJob::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

QString ConversionJob::output() const {
    std::lock_guard lock(m_mutex);
    return m_output;
}

QString ConversionJob::alreadyOnPlayer() const {
    std::lock_guard lock(m_mutex);
    return m_alreadyOnPlayer;
}

std::shared_ptr<Track> ConversionJob::tags() const {
    std::lock_guard lock(m_mutex);
    return m_tags;
}
