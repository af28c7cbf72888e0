/*
 * Finds a song among the player's tracks through a hash of normalised tags instead of a walk over
 * the list. Two tables are kept in step by insert and remove: one maps a key to its tracks in list
 * order, the other maps a track to the key and place it was stored under. append and replace
 * differ only in the place they give to insert. A shared key only narrows the search;
 * SongMatcher::sameSong decides.
 */
#include "tools/SongIndex.h"

#include "tools/SongMatcher.h"

#include <algorithm>

namespace {

// Case aside as QString::compare(Qt::CaseInsensitive) puts it: each character folded on its own.
QString folded(const QString& text) {
    const QStringView trimmed = QStringView(text).trimmed();
    QString out;
    out.reserve(trimmed.size());
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        // A character outside the basic plane takes two units, and neither half has a case folding
        // of its own, so the pair is folded as one code point.
        if (c.isHighSurrogate() && i + 1 < trimmed.size() && trimmed[i + 1].isLowSurrogate()) {
            const char32_t point = QChar::surrogateToUcs4(c, trimmed[i + 1]);
            out += QString::fromUcs4(&point, 1).toCaseFolded();
            ++i;
        } else {
            out += c.toCaseFolded();
        }
    }
    return out;
}

} // namespace

QString SongIndex::key(const Track& track) {
    // The unit separator never occurs in a tag, so no two fields run into each other.
    return folded(track.title()) + u'\x1f' + folded(track.artist()) + u'\x1f' + folded(track.album()) +
           u'\x1f' + QString::number(track.trackNumber());
}

void SongIndex::build(const TrackList& list) {
    clear();
    m_buckets.reserve(qsizetype(list.size()));
    m_places.reserve(qsizetype(list.size()));
    for (const std::shared_ptr<Track>& track : list)
        append(track);
}

void SongIndex::clear() {
    m_buckets.clear();
    m_places.clear();
    m_next = 0;
}

void SongIndex::append(const std::shared_ptr<Track>& track) {
    if (track)
        insert(track, m_next++);
}

// A track that is already indexed is taken out first, so it never stands in two buckets and moves
// to the new place.
void SongIndex::insert(const std::shared_ptr<Track>& track, Place place) {
    if (m_places.contains(track.get()))
        remove(track);
    QString at = key(*track);
    auto& bucket = m_buckets[at];
    // An appended track has the highest place and lands at the end; a replacement with place 5
    // goes between entries at 0 and 9.
    const auto before = std::upper_bound(bucket.begin(), bucket.end(), place,
                                         [](Place p, const auto& entry) { return p < entry.first; });
    bucket.insert(before, {place, track});
    m_places.insert(track.get(), {std::move(at), place});
}

void SongIndex::remove(const std::shared_ptr<Track>& track) {
    const auto found = m_places.constFind(track.get());
    if (found == m_places.constEnd())
        return;
    // The stored key is used rather than a fresh one, so the bucket is found even if the track's
    // tags have changed since.
    const auto bucket = m_buckets.find(found->first);
    if (bucket != m_buckets.end()) {
        std::erase_if(*bucket, [&](const auto& entry) { return entry.second == track; });
        if (bucket->empty())
            m_buckets.erase(bucket);
    }
    m_places.erase(found);
}

void SongIndex::replace(const std::shared_ptr<Track>& old, const std::shared_ptr<Track>& replacement) {
    const auto found = m_places.constFind(old.get());
    if (found == m_places.constEnd() || !replacement)
        return;
    // Copied out because remove erases the entry that holds it.
    const Place place = found->second;
    remove(old);
    insert(replacement, place);
}

std::shared_ptr<Track> SongIndex::findOnPlayer(const Track& song, bool converted) const {
    // A song without a title says too little to be taken for another.
    if (song.title().trimmed().isEmpty())
        return nullptr;
    const auto bucket = m_buckets.constFind(key(song));
    if (bucket == m_buckets.constEnd())
        return nullptr;
    // The key leaves length and size open. With copies of 180 and 240 seconds, a converted song of
    // 241 seconds passes over the first and matches the second.
    for (const auto& [place, held] : *bucket)
        if (SongMatcher::sameSong(song, *held, converted))
            return held;
    return nullptr;
}
