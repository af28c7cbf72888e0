/*
 * Collects tracks per album under one mutex; take empties the list in the same locked step, so a
 * track added meanwhile lands either in that result or in the next.
 */
#include "device/PendingAlbums.h"

void PendingAlbums::add(const std::shared_ptr<Track>& track, const QImage& art) {
    if (!track || track->album().isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    Entry* entry = nullptr;
    for (Entry& each : m_entries)
        if (each.name.compare(track->album(), Qt::CaseInsensitive) == 0)
            entry = &each;
    if (!entry)
        entry = &m_entries.emplace_back(Entry{track->album(), {}, {}});
    entry->tracks.push_back(track);
    // A track without a picture leaves the one kept earlier in place.
    if (!art.isNull())
        entry->art = art;
}

bool PendingAlbums::isEmpty() const {
    std::lock_guard lock(m_mutex);
    return m_entries.empty();
}

std::vector<PendingAlbums::Entry> PendingAlbums::take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_entries, {});
}

bool PendingAlbums::takeBatchNote() {
    std::lock_guard lock(m_mutex);
    return !std::exchange(m_noted, true);
}
