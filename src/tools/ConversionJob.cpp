#include "tools/ConversionJob.h"

#include "tags/ID3Tagger.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

QThreadPool& conversionThreads() {
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(ConversionJob::threadLimit());
        return made;
    }();
    return *pool;
}

} // namespace

int ConversionJob::threadLimit() {
    return std::max(1, QThread::idealThreadCount());
}

ConversionJob::ConversionJob(const QString& source, AudioConverter::Quality quality)
    : m_source(source), m_quality(quality) {}

ConversionJob::~ConversionJob() = default;

std::shared_ptr<ConversionJob> ConversionJob::start(const QString& source, AudioConverter::Quality quality) {
    std::shared_ptr<ConversionJob> job(new ConversionJob(source, quality));
    conversionThreads().start([job] { job->run(); });
    return job;
}

void ConversionJob::run() {
    QString error;
    QString output;
    std::shared_ptr<Track> tags;
    if (m_cancel.load()) {
        error = AudioConverter::cancelledText();
    } else {
        tags = ID3Tagger(m_source).readTrack();
        auto folder = std::make_unique<QTemporaryDir>();
        if (!tags) {
            error = QCoreApplication::translate("AudioConverter", "Could not convert: '%1' cannot be read")
                        .arg(QFileInfo(m_source).fileName());
        } else if (!folder->isValid()) {
            error =
                QCoreApplication::translate("AudioConverter", "Could not convert: no temporary folder (%1)")
                    .arg(folder->errorString());
        } else {
            output = folder->filePath(QFileInfo(m_source).completeBaseName() + u".mp3"_s);
            error = AudioConverter::convertToMp3(m_source, output, m_quality, *tags, m_cancel);
        }
        if (error.isNull())
            m_folder = std::move(folder);
    }
    std::lock_guard lock(m_mutex);
    m_error = error;
    m_output = error.isNull() ? output : QString();
    m_tags = tags;
    m_done = true;
    m_ended.notify_all();
}

bool ConversionJob::wait(const std::function<bool()>& stop) {
    std::unique_lock lock(m_mutex);
    while (!m_done) {
        if (stop && stop())
            return false;
        m_ended.wait_for(lock, std::chrono::milliseconds(10));
    }
    return true;
}

QString ConversionJob::error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}

QString ConversionJob::output() const {
    std::lock_guard lock(m_mutex);
    return m_output;
}

std::shared_ptr<Track> ConversionJob::tags() const {
    std::lock_guard lock(m_mutex);
    return m_tags;
}
