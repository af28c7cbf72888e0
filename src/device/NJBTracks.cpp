#include "device/DeviceBackend.h"
#include "device/NJB.h"
#include "platform/Log.h"

using namespace Qt::StringLiterals;

std::shared_ptr<TrackList> NJB::tracks() {
    Log::write(u"entering [NJB tracks]"_s);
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
    // Built aside and put in place whole: the main thread never sees a half-read list.
    auto list = std::make_shared<TrackList>();
    // Errors left by earlier calls would read as this listing's.
    clearErrors();
    const QString failed = m_backend->readTracks(*list, m_downloadingTracks);
    m_downloadingTracks.store(false);
    if (!failed.isNull()) {
        Log::write(u"Could not read the track list: %1"_s.arg(failed));
        playerWasLost();
        return nullptr;
    }
    for (const std::shared_ptr<Track>& track : *list)
        markRead(*track);
    std::shared_ptr<TrackList> answer = std::make_shared<TrackList>(*list);
    {
        std::lock_guard guard(m_trackListLock);
        m_cachedTrackList = std::move(list);
    }
    Log::write(u"leaving [NJB tracks]"_s);
    return answer;
}

std::shared_ptr<TrackList> NJB::cachedTrackList() const {
    std::lock_guard guard(m_trackListLock);
    if (!m_cachedTrackList || m_downloadingTracks.load())
        return nullptr;
    return std::make_shared<TrackList>(*m_cachedTrackList);
}

bool NJB::isAudioType(qint32 code) {
    return (code >= 0 && code <= 6) || (code >= 29 && code <= 33);
}

bool NJB::isSupportedFileType(qint32 code) const {
    return m_backend->acceptsFileType(code, supportedFiletypes());
}
