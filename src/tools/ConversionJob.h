#pragma once

#include "model/Track.h"
#include "tools/AudioConverter.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class QTemporaryDir;

// One song converted ahead of its upload on the conversion threads (as many as the machine has cores), so
// that the bus is kept busy with the songs converted before it, or found in the conversion cache. The upload
// waits for the result; a cancel from either side stops the conversion.
class ConversionJob : public std::enable_shared_from_this<ConversionJob> {
public:
    // Answers, for the source's tags, the title of the player's track that holds the song already, or null.
    using HeldCheck = std::function<QString(const Track& song)>;
    // Starts converting source into an MP3 in the conversion cache, unless the cache holds it already or
    // held (when given) finds the song on the player, which ends the job without a conversion.
    static std::shared_ptr<ConversionJob> start(const QString& source, AudioConverter::Quality quality,
                                                HeldCheck held = {});
    ~ConversionJob();
    ConversionJob(const ConversionJob&) = delete;
    ConversionJob& operator=(const ConversionJob&) = delete;

    void cancel() { m_cancel.store(true); }
    // Waits until the conversion has ended, or until stop() answers true (asked every few milliseconds);
    // false when stopped.
    bool wait(const std::function<bool()>& stop);

    // Once ended: null on success, else why not.
    QString error() const;
    // Once ended with success: the MP3, named after the source (a name of the job's own, gone with it), and
    // the source's tags as read.
    QString output() const;
    std::shared_ptr<Track> tags() const;
    // Once ended: the title held check found on the player, or null.
    QString alreadyOnPlayer() const;
    // The longest number of conversions that run at once.
    static int threadLimit();
    // The part of the cache's key that stands for the settings.
    static QString settingsKey(AudioConverter::Quality quality);

private:
    ConversionJob(const QString& source, AudioConverter::Quality quality, HeldCheck held);
    void run();

    const QString m_source;
    const AudioConverter::Quality m_quality;
    const HeldCheck m_held;
    std::atomic<bool> m_cancel{false};
    std::unique_ptr<QTemporaryDir> m_folder;
    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    QString m_error;
    QString m_output;
    std::shared_ptr<Track> m_tags;
    QString m_alreadyOnPlayer;
};
