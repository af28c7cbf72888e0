#include "device/DeviceBackend.h"
#include "device/NJB.h"
#include "device/TransferProgress.h"
#include "engine/StatusDisplayer.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QLocale>

#include <chrono>

using namespace Qt::StringLiterals;

namespace {

// A batch goes to the window at the latest this long after its first record, so that a slow player's rows
// appear as they come; the counts in the status line change at most this often.
constexpr auto batchInterval = std::chrono::milliseconds(250);
constexpr auto countInterval = std::chrono::milliseconds(100);

} // namespace

std::shared_ptr<TrackList> NJB::tracks(const TrackBatch& batch, bool* stopped) {
    Log::write(u"entering [NJB tracks]"_s);
    if (stopped)
        *stopped = false;
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return nullptr;
    {
        std::lock_guard guard(m_trackListLock);
        if (m_cachedTrackList) {
            Log::write(u"[NJB tracks] returning cachedTrackList"_s);
            return std::make_shared<TrackList>(*m_cachedTrackList);
        }
    }

    m_downloadingTracks.store(true);
    // A cancel meant for an earlier task is not this listing's.
    m_cancelCurrentTransaction.store(false);
    // Built aside and put in place whole: the main thread never sees a half-read list as the player's.
    auto list = std::make_shared<TrackList>();
    std::size_t handed = 0;
    bool stoppedHere = false;
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastBatch = Clock::now();
    Clock::time_point lastCount = lastBatch - countInterval;
    const QLocale locale;
    const auto handOn = [&] {
        if (!batch || list->size() == handed)
            return;
        auto part = std::make_shared<TrackList>(list->begin() + std::ptrdiff_t(handed), list->end());
        for (const std::shared_ptr<Track>& track : *part)
            markRead(*track);
        handed = list->size();
        batch(part);
    };
    const DeviceBackend::ListingReport report = [&](std::size_t examined, std::size_t expected) {
        const Clock::time_point now = Clock::now();
        if (list->size() - handed >= trackBatchSize || now - lastBatch >= batchInterval) {
            lastBatch = now;
            handOn();
        }
        // The bar moves every tenth step; the status displayer draws the latest value once a frame.
        if (expected && (examined % 10 == 0 || examined == expected))
            device::reportProgress(double(examined) * 100.0 / double(expected));
        if (now - lastCount >= countInterval || (expected && examined == expected)) {
            lastCount = now;
            if (m_statusDisplayer)
                m_statusDisplayer->showText(
                    expected ? QCoreApplication::translate("NJB", "Reading tracks: %1 of %2")
                                   .arg(locale.toString(qulonglong(examined)),
                                        locale.toString(qulonglong(expected)))
                             : QCoreApplication::translate("NJB", "Reading tracks: %1")
                                   .arg(locale.toString(qulonglong(examined))));
        }
        if (m_cancelCurrentTransaction.load())
            stoppedHere = true;
        return !stoppedHere;
    };
    if (m_statusDisplayer)
        m_statusDisplayer->showText(QCoreApplication::translate("NJB", "Reading tracks"));
    const QString player = deviceIDString();
    const std::shared_ptr<TrackList> known =
        m_backend->takesKnownTags() ? m_trackListCache.load(player) : nullptr;
    // Errors left by earlier calls would read as this listing's.
    clearErrors();
    const QString failed =
        m_backend->readTracks(*list, m_downloadingTracks, report, known ? *known : TrackList());
    m_downloadingTracks.store(false);
    if (!failed.isNull()) {
        Log::write(u"Could not read the track list: %1"_s.arg(failed));
        playerWasLost();
        return nullptr;
    }
    if (stoppedHere || m_cancelCurrentTransaction.load()) {
        // What was read stays with the window as part of the list, and is not kept as the player's.
        handOn();
        Log::write(u"The track listing was stopped after %1 tracks"_s.arg(list->size()));
        if (stopped)
            *stopped = true;
        return nullptr;
    }
    handOn();
    for (const std::shared_ptr<Track>& track : *list)
        markRead(*track);
    // Written when the connection ends, out of the listing's way; the file still there tells the next
    // connection the list before this one, which it checks as it checks any.
    m_keptTrackListChanged.store(true);
    const bool counts = m_backend->keepsPlayCounts(*list);
    m_keepsPlayCounts.store(counts);
    if (counts)
        takeEarlierCounts();
    std::shared_ptr<TrackList> answer = std::make_shared<TrackList>(*list);
    {
        std::lock_guard guard(m_trackListLock);
        m_cachedTrackList = std::move(list);
        m_listedAt = QDateTime::currentDateTimeUtc();
    }
    Log::write(u"leaving [NJB tracks]"_s);
    return answer;
}

void NJB::keepTrackList(const QString& player, const TrackList& tracks) {
    m_keptTrackListChanged.store(false);
    m_trackListCache.save(player, tracks);
}

void NJB::takeEarlierCounts() {
    {
        std::lock_guard guard(m_trackListLock);
        if (m_earlierCountsTaken)
            return;
    }
    QDateTime keptAt;
    std::shared_ptr<const TrackList> kept = m_trackListCache.load(deviceIDString(), &keptAt);
    std::lock_guard guard(m_trackListLock);
    m_earlierCounts = std::move(kept);
    m_earlierKeptAt = keptAt;
    m_earlierCountsTaken = true;
}

NJB::PlayCounts NJB::playCounts() const {
    std::lock_guard guard(m_trackListLock);
    PlayCounts counts;
    if (m_cachedTrackList && !m_downloadingTracks.load()) {
        counts.now = std::make_shared<TrackList>(*m_cachedTrackList);
        counts.listedAt = m_listedAt;
    }
    counts.earlier = m_earlierCounts;
    counts.keptAt = m_earlierKeptAt;
    return counts;
}

std::shared_ptr<TrackList> NJB::previousTrackList() const {
    if (!m_connected.load())
        return nullptr;
    std::shared_ptr<TrackList> kept = m_trackListCache.load(deviceIDString());
    if (!kept)
        return nullptr;
    for (const std::shared_ptr<Track>& track : *kept)
        track->setConnection(uncheckedConnection);
    return kept;
}

std::shared_ptr<TrackList> NJB::cachedTrackList() const {
    std::lock_guard guard(m_trackListLock);
    if (!m_cachedTrackList || m_downloadingTracks.load())
        return nullptr;
    return std::make_shared<TrackList>(*m_cachedTrackList);
}

std::shared_ptr<Track> NJB::heldSong(const Track& song, bool converted) const {
    std::lock_guard guard(m_trackListLock);
    if (!m_cachedTrackList || m_downloadingTracks.load())
        return nullptr;
    SongIndex* index = currentSongIndex();
    if (!index) {
        m_songIndex.build(*m_cachedTrackList);
        m_songIndexList = m_cachedTrackList;
        index = &m_songIndex;
    }
    return index->findOnPlayer(song, converted);
}

SongIndex* NJB::currentSongIndex() const {
    // A list that was let go and another made in its place never passes for it: its weak pointer is expired.
    const std::shared_ptr<TrackList> indexed = m_songIndexList.lock();
    return indexed && indexed == m_cachedTrackList ? &m_songIndex : nullptr;
}

bool NJB::isAudioType(qint32 code) {
    return (code >= 0 && code <= 6) || (code >= 29 && code <= 33);
}

bool NJB::isSupportedFileType(qint32 code) const {
    return m_backend->acceptsFileType(code, supportedFiletypes());
}
