#include "tools/DuplicateTrackFinder.h"

#include "platform/Log.h"

#include <QElapsedTimer>

#include <algorithm>
#include <bit>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Subtracts the smaller from the larger, since unsigned operands would otherwise wrap below zero.
template <class T>
T difference(T a, T b) {
    return a > b ? a - b : b - a;
}
} // namespace

quint32 DuplicateTrackFinder::mina(quint32 x, quint32 y, quint32 z) {
    return std::min({x, y, z});
}

quint32 DuplicateTrackFinder::levenshteinDistanceFrom(const QString& a, const QString& b) {
    // Two rows of the (|a|+1) x (|b|+1) table are enough, and stay small for titles of any length.
    const qsizetype n = b.size();
    std::vector<quint32> previous(static_cast<std::size_t>(n) + 1);
    std::vector<quint32> current(static_cast<std::size_t>(n) + 1);
    // Row 0: turning an empty prefix of a into j characters of b takes j insertions.
    for (qsizetype j = 0; j <= n; ++j)
        previous[static_cast<std::size_t>(j)] = static_cast<quint32>(j);
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<quint32>(i);
        const QChar ca = pa[i - 1];
        for (qsizetype j = 1; j <= n; ++j) {
            const auto uj = static_cast<std::size_t>(j);
            // Deletion, insertion and substitution, in that order; equal characters make the last
            // one free. For "ab" and "ac" the final cell is 1.
            current[uj] =
                mina(previous[uj] + 1, current[uj - 1] + 1, previous[uj - 1] + (ca == pb[j - 1] ? 0 : 1));
        }
        std::swap(previous, current);
    }
    return previous[static_cast<std::size_t>(n)];
}

bool DuplicateTrackFinder::levenshteinDistanceWithin(QStringView a, QStringView b, quint32 limit) {
    if (a.size() < b.size())
        std::swap(a, b);
    const qsizetype m = a.size();
    const qsizetype n = b.size();
    // One edit changes the length by at most one, so m - n is a lower bound of the distance.
    if (static_cast<quint64>(m - n) > limit)
        return false;
    // The distance never exceeds the longer length, so no table is needed. Past this point n is at
    // least 1.
    if (static_cast<quint64>(m) <= limit)
        return true;
    // Cells farther than limit from the diagonal hold more than limit, so only a band of the table is filled
    // and every value is capped at limit + 1; the walk ends once a whole row exceeds the limit.
    const auto over = static_cast<qsizetype>(limit) + 1;
    const auto band = static_cast<qsizetype>(limit);
    std::vector<qsizetype> previous(static_cast<std::size_t>(n) + 1);
    std::vector<qsizetype> current(static_cast<std::size_t>(n) + 1, over);
    for (qsizetype j = 0; j <= n; ++j)
        previous[static_cast<std::size_t>(j)] = std::min(j, over);
    for (qsizetype i = 1; i <= m; ++i) {
        // With limit 2, row 4 covers columns 2 to 6, cut off at n.
        const qsizetype from = std::max<qsizetype>(1, i - band);
        const qsizetype to = std::min(n, i + band);
        // The cell left of the band holds a real distance only in column 0; elsewhere it stands
        // for more than the limit.
        current[static_cast<std::size_t>(from - 1)] = from == 1 ? std::min(i, over) : over;
        qsizetype rowMinimum = current[static_cast<std::size_t>(from - 1)];
        const char16_t ca = a[i - 1].unicode();
        for (qsizetype j = from; j <= to; ++j) {
            const auto uj = static_cast<std::size_t>(j);
            const qsizetype cell = std::min({previous[uj] + 1, current[uj - 1] + 1,
                                             previous[uj - 1] + (ca == b[j - 1].unicode() ? 0 : 1), over});
            current[uj] = cell;
            rowMinimum = std::min(rowMinimum, cell);
        }
        // The next row's band reaches one column further right and reads this cell from above, so
        // it must count as over the limit.
        if (to < n)
            current[static_cast<std::size_t>(to + 1)] = over;
        if (rowMinimum > band)
            return false;
        std::swap(previous, current);
    }
    return previous[static_cast<std::size_t>(n)] <= band;
}

namespace {

// The next number of a text from `at` on, without its leading zeros (a zero keeps one digit), or an empty
// view when no digit is left; `at` moves behind it.
QStringView nextNumber(QStringView text, qsizetype& at) {
    while (at < text.size() && !text[at].isDigit())
        ++at;
    qsizetype start = at;
    while (at < text.size() && text[at].isDigit())
        ++at;
    while (at - start > 1 && text[start].digitValue() == 0)
        ++start;
    return text.sliced(start, at - start);
}

} // namespace

bool DuplicateTrackFinder::numbersAgree(QStringView a, QStringView b) {
    qsizetype atA = 0;
    qsizetype atB = 0;
    for (;;) {
        const QStringView numberA = nextNumber(a, atA);
        const QStringView numberB = nextNumber(b, atB);
        if (numberA.size() != numberB.size())
            return false;
        if (numberA.isEmpty())
            return true;
        // Digits of other scripts count by their value.
        for (qsizetype i = 0; i < numberA.size(); ++i)
            if (numberA[i].digitValue() != numberB[i].digitValue())
                return false;
    }
}

bool DuplicateTrackFinder::tracksMatch(const Track& a, const Track& b, quint32 lengthTol, quint32 filesizeTol,
                                       quint32 titleTol, quint32 artistTol) {
    if (difference(a.length(), b.length()) > lengthTol)
        return false;
    if (difference(a.filesize(), b.filesize()) > filesizeTol)
        return false;
    const QString titleA = a.title();
    const QString titleB = b.title();
    if (static_cast<quint64>(difference(titleA.size(), titleB.size())) > titleTol)
        return false;
    const QString artistA = a.artist();
    const QString artistB = b.artist();
    if (static_cast<quint64>(difference(artistA.size(), artistB.size())) > artistTol)
        return false;
    return numbersAgree(titleA, titleB) && levenshteinDistanceWithin(titleA, titleB, titleTol) &&
           levenshteinDistanceWithin(artistA, artistB, artistTol);
}

namespace {

// The largest tolerance for which texts are matched through their pieces; beyond it the pieces are too many
// and too short to narrow anything down, and pairs are found by the length window alone.
constexpr quint32 kLargestPieceTolerance = 4;

struct Piece {
    qsizetype start;
    qsizetype size;
};

// The piece-th of `pieces` runs of near-equal size that cut a text of the given length, the longer ones last.
Piece pieceOf(qsizetype length, qsizetype pieces, qsizetype piece) {
    const qsizetype shortSize = length / pieces;
    const qsizetype shortCount = pieces - length % pieces;
    if (piece < shortCount)
        return {piece * shortSize, shortSize};
    return {shortCount * shortSize + (piece - shortCount) * (shortSize + 1), shortSize + 1};
}

constexpr quint64 kRunBase = 0x100000001b3ull;

// The runs of a text are hashed as polynomials in kRunBase over its UTF-16 units, so that the hash of any run
// of a text follows from the hashes of its prefixes.
class RunHashes {
public:
    void reset(QStringView text) {
        m_prefix.resize(std::size_t(text.size()) + 1);
        m_prefix[0] = 0;
        for (qsizetype i = 0; i < text.size(); ++i)
            m_prefix[std::size_t(i) + 1] = m_prefix[std::size_t(i)] * kRunBase + text[i].unicode();
        while (m_power.size() <= std::size_t(text.size()))
            m_power.push_back(m_power.empty() ? 1 : m_power.back() * kRunBase);
    }
    quint64 of(qsizetype start, qsizetype size) const {
        return m_prefix[std::size_t(start + size)] -
               m_prefix[std::size_t(start)] * m_power[std::size_t(size)];
    }

private:
    std::vector<quint64> m_prefix;
    std::vector<quint64> m_power;
};

// A run's hash, mixed with the length of the text it was cut from and its piece number. Equal runs give equal
// keys; two runs of one key need not be equal, which only costs a candidate.
quint64 pieceKey(quint64 runHash, qsizetype textLength, qsizetype piece) {
    quint64 key = runHash ^ (quint64(textLength) * 0x9e3779b97f4a7c15ull) ^ (quint64(piece) << 56);
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdull;
    return key ^ (key >> 33);
}

// Which of 64 classes of UTF-16 units a text holds. An insertion or a deletion adds or drops at most one
// class and a substitution at most one of each, so texts whose sets differ in more than 2k classes are more
// than k edits apart.
quint64 unitMask(QStringView text) {
    quint64 mask = 0;
    for (QChar unit : text)
        mask |= quint64(1) << (unit.unicode() & 63);
    return mask;
}

// The pieces of one text field of some tracks, by key. A text within edit distance k of a text of length
// l >= k + 1 holds one of that text's k + 1 pieces unchanged (an edit touches at most one piece), shifted by
// at most the edits before it; so looking up the runs of the longer text at those shifts finds every shorter
// or equally long text that can be that close. Tracks are kept in bands of lengths, a table each, so that a
// track looks in one small table only: band j holds the lengths from j * stride to (j + 2) * stride - 1,
// every track is in two bands, and with a stride of twice the length tolerance one band holds a track's whole
// length window. The tracks of a key lie side by side, in length order.
class PieceIndex {
public:
    // members in length order; lengths of every track, in length order.
    PieceIndex(const std::vector<QStringView>& texts, const std::vector<quint32>& lengths,
               const std::vector<quint32>& members, quint32 tolerance, quint32 lengthTol)
        : m_texts(texts)
        , m_lengths(lengths)
        , m_pieces(qsizetype(tolerance) + 1)
        , m_lengthTol(lengthTol)
        , m_stride(std::max<quint64>(1, 2 * quint64(lengthTol))) {
        std::vector<quint64> bands;
        for (quint32 member : members) {
            const quint64 own = lengths[member] / m_stride;
            for (quint64 band : {own - (own > 0 ? 1 : 0), own})
                if (bands.empty() || bands.back() < band)
                    bands.push_back(band);
        }
        m_owners.reserve(2 * members.size() * std::size_t(m_pieces));
        // Each member's piece keys, worked out once for both its bands; no keys for a text too short to cut.
        std::vector<quint64> keys(members.size() * std::size_t(m_pieces));
        RunHashes runs;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const QStringView text = texts[members[i]];
            if (text.size() < m_pieces)
                continue;
            runs.reset(text);
            for (qsizetype piece = 0; piece < m_pieces; ++piece) {
                const Piece at = pieceOf(text.size(), m_pieces, piece);
                keys[i * std::size_t(m_pieces) + std::size_t(piece)] =
                    pieceKey(runs.of(at.start, at.size), text.size(), piece);
            }
        }
        std::vector<std::pair<quint32, quint32>> placed; // slot in the band, member
        std::vector<quint32> counts;
        std::size_t from = 0;
        for (const quint64 band : bands) {
            while (from < members.size() && lengths[members[from]] < band * m_stride)
                ++from;
            std::size_t to = from;
            std::size_t entries = 0;
            for (; to < members.size() && lengths[members[to]] < (band + 2) * m_stride; ++to)
                entries += texts[members[to]].size() >= m_pieces ? std::size_t(m_pieces) : 0;
            std::size_t slots = 8;
            while (slots < 2 * entries)
                slots *= 2;
            const Band made{band, m_slots.size(), slots - 1};
            m_bands.push_back(made);
            // One more slot, whose start ends the last one's owners.
            m_slots.resize(m_slots.size() + slots + 1);
            Slot* table = m_slots.data() + made.firstSlot;
            counts.assign(slots, 0);
            placed.clear();
            for (std::size_t i = from; i < to; ++i) {
                if (texts[members[i]].size() < m_pieces)
                    continue;
                for (qsizetype piece = 0; piece < m_pieces; ++piece) {
                    const quint64 key = keys[i * std::size_t(m_pieces) + std::size_t(piece)];
                    std::size_t slot = std::size_t(key >> 32) & made.mask;
                    while (counts[slot] != 0 && table[slot].key != quint32(key))
                        slot = (slot + 1) & made.mask;
                    table[slot].key = quint32(key);
                    ++counts[slot];
                    placed.emplace_back(quint32(slot), members[i]);
                }
            }
            std::size_t start = m_owners.size();
            for (std::size_t slot = 0; slot < slots; ++slot) {
                table[slot].start = quint32(start);
                start += counts[slot];
                counts[slot] = table[slot].start;
            }
            table[slots].start = quint32(start);
            m_owners.resize(start);
            // Members come in length order, and so stay within a key.
            for (const auto& [slot, owner] : placed)
                m_owners[counts[slot]++] = owner;
        }
    }

    // Calls visit(other) for each indexed track within the length window of the query whose text may be
    // within the tolerance of the query's text and is shorter, or as long and listed before it; some more
    // than once. False when visit stops it.
    template <class Visit>
    bool visitCandidates(quint32 query, Visit&& visit) const {
        const quint32 length = m_lengths[query];
        const quint32 shortest = length - std::min(length, m_lengthTol);
        const quint64 longest = quint64(length) + m_lengthTol;
        const auto first =
            quint32(std::lower_bound(m_lengths.begin(), m_lengths.end(), shortest) - m_lengths.begin());
        const auto last = quint32(std::upper_bound(m_lengths.begin(), m_lengths.end(), longest,
                                                   [](quint64 a, quint32 b) { return a < b; }) -
                                  m_lengths.begin());
        const quint64 band = shortest / m_stride;
        auto found = std::lower_bound(m_bands.begin(), m_bands.end(), band,
                                      [](const Band& b, quint64 id) { return b.id < id; });
        return found == m_bands.end() || found->id != band || visitBand(*found, query, first, last, visit);
    }

private:
    struct Band {
        quint64 id;
        std::size_t firstSlot;
        std::size_t mask;
    };
    // Keys that agree in their lower half share a slot, which only costs candidates. A slot's owners run from
    // its start to the next slot's.
    struct Slot {
        quint32 key = 0;
        quint32 start = 0;
    };

    // The slot of a key, or the empty one where it would be.
    std::size_t findSlot(const Band& band, quint64 key) const {
        std::size_t at = std::size_t(key >> 32) & band.mask;
        while (m_slots[band.firstSlot + at].start != m_slots[band.firstSlot + at + 1].start &&
               m_slots[band.firstSlot + at].key != quint32(key))
            at = (at + 1) & band.mask;
        return band.firstSlot + at;
    }

    // Owners in [first, last) are within the length window.
    template <class Visit>
    bool visitBand(const Band& band, quint32 query, quint32 first, quint32 last, Visit& visit) const {
        const QStringView text = m_texts[query];
        const qsizetype m = text.size();
        const qsizetype k = m_pieces - 1;
        m_runs.reset(text);
        for (qsizetype l = std::max(m_pieces, m - k); l <= m; ++l) {
            const qsizetype delta = m - l;
            // As long as the query: only those listed before it.
            const quint32 end = l == m ? std::min(last, query) : last;
            for (qsizetype piece = 0; piece < m_pieces; ++piece) {
                const Piece at = pieceOf(l, m_pieces, piece);
                // The shift x of a piece kept whole: |x| + |delta - x| <= k, and at least `piece` edits are
                // spent before it, so |delta - x| <= k - piece.
                const qsizetype lowest = std::max(-((k - delta) / 2), delta - (k - piece));
                const qsizetype highest = std::min(delta + (k - delta) / 2, delta + (k - piece));
                for (qsizetype shift = lowest; shift <= highest; ++shift) {
                    const qsizetype start = at.start + shift;
                    if (start < 0 || start + at.size > m)
                        continue;
                    const quint64 key = pieceKey(m_runs.of(start, at.size), l, piece);
                    const std::size_t slot = findSlot(band, key);
                    const auto from = m_owners.begin() + m_slots[slot].start;
                    const auto to = m_owners.begin() + m_slots[slot + 1].start;
                    for (auto owner = std::lower_bound(from, to, first); owner != to && *owner < end;
                         ++owner) {
                        if (!visit(*owner))
                            return false;
                    }
                }
            }
        }
        return true;
    }

    const std::vector<QStringView>& m_texts;
    const std::vector<quint32>& m_lengths;
    qsizetype m_pieces;
    quint32 m_lengthTol;
    quint64 m_stride;
    std::vector<Band> m_bands;
    std::vector<Slot> m_slots;
    std::vector<quint32> m_owners;
    mutable RunHashes m_runs; // of the query's text
};

} // namespace

std::shared_ptr<DuplicateGroups> DuplicateTrackFinder::findDuplicates(TrackList& tracks, quint32 lengthTol,
                                                                      quint32 filesizeTol, quint32 titleTol,
                                                                      quint32 artistTol,
                                                                      const MyBool& carryOn) {
    QElapsedTimer timer;
    timer.start();
    std::erase(tracks, nullptr);
    const auto count = quint32(tracks.size());

    // What the search reads of each track, read once, in the list's order (the tracks' own memory order,
    // more or less), then put in length order. Sorting (length, position) pairs is a stable sort by length.
    struct Read {
        QString title;
        QString artist;
        quint64 size;
    };
    std::vector<Read> read(count);
    std::vector<std::pair<quint32, quint32>> order(count);
    for (quint32 i = 0; i < count; ++i) {
        const Track& track = *tracks[i];
        read[i] = {track.title(), track.artist(), track.filesize()};
        order[i] = {track.length(), i};
    }
    std::sort(order.begin(), order.end());
    TrackList sorted;
    sorted.reserve(count);
    // The tests every candidate pair goes through before tracksMatch, side by side in memory.
    struct Facts {
        quint64 size;
        quint64 titleMask;
        quint64 artistMask;
        quint32 length;
        quint32 titleSize;
        quint32 artistSize;
    };
    std::vector<Facts> facts(count);
    std::vector<quint32> lengths(count);
    // The texts side by side in length order, as the search walks them.
    std::size_t units = 0;
    for (const Read& r : read)
        units += std::size_t(r.title.size() + r.artist.size());
    std::vector<char16_t> text;
    text.reserve(units);
    std::vector<QStringView> titles(count);
    std::vector<QStringView> artists(count);
    for (quint32 i = 0; i < count; ++i) {
        const auto [length, from] = order[i];
        sorted.push_back(std::move(tracks[from]));
        const Read& r = read[from];
        const std::size_t title = text.size();
        text.insert(text.end(), r.title.utf16(), r.title.utf16() + r.title.size());
        const std::size_t artist = text.size();
        text.insert(text.end(), r.artist.utf16(), r.artist.utf16() + r.artist.size());
        titles[i] = QStringView(text.data() + title, r.title.size());
        artists[i] = QStringView(text.data() + artist, r.artist.size());
        lengths[i] = length;
        facts[i] = {r.size, unitMask(titles[i]),       unitMask(artists[i]),
                    length, quint32(titles[i].size()), quint32(artists[i].size())};
    }
    read.clear();
    tracks = std::move(sorted);

    // Every pair of tracks that match, each once, as positions in length order, the earlier first. Rather
    // than comparing every pair within the length window, candidates come from the title's pieces; pairs
    // whose shorter title is too short to be cut into pieces come from the artist's, and pairs too short in
    // both from the window.
    std::vector<std::pair<quint32, quint32>> pairs;
    std::vector<quint32> lastQuery(count, count);
    quint32 query = 0;
    auto consider = [&](quint32 other) {
        if (!carryOn.value())
            return false;
        if (lastQuery[other] == query)
            return true;
        lastQuery[other] = query;
        const quint32 first = std::min(query, other);
        const quint32 second = std::max(query, other);
        const Facts& a = facts[first];
        const Facts& b = facts[second];
        if (b.length - a.length > lengthTol || difference(a.size, b.size) > filesizeTol ||
            difference(a.titleSize, b.titleSize) > titleTol ||
            difference(a.artistSize, b.artistSize) > artistTol ||
            quint64(std::popcount(a.titleMask ^ b.titleMask)) > 2 * quint64(titleTol) ||
            quint64(std::popcount(a.artistMask ^ b.artistMask)) > 2 * quint64(artistTol))
            return true;
        // The rest of tracksMatch, on the texts laid out above.
        if (numbersAgree(titles[first], titles[second]) &&
            levenshteinDistanceWithin(titles[first], titles[second], titleTol) &&
            levenshteinDistanceWithin(artists[first], artists[second], artistTol))
            pairs.emplace_back(first, second);
        return true;
    };
    // A field is searched through its pieces while its tolerance is small; from then on, a pair whose shorter
    // text in that field is longer than the tolerance has been looked at.
    const bool byTitle = count > 1 && titleTol <= kLargestPieceTolerance;
    const bool byArtist = count > 1 && artistTol <= kLargestPieceTolerance;
    auto shortest = [](const std::vector<QStringView>& texts, quint32 a, quint32 b) {
        return quint64(std::min(texts[a].size(), texts[b].size()));
    };

    std::vector<quint32> everyone(count);
    std::iota(everyone.begin(), everyone.end(), 0u);
    std::vector<quint32> shortTitles;
    if (byTitle) {
        const PieceIndex index(titles, lengths, everyone, titleTol, lengthTol);
        for (query = 0; query < count; ++query) {
            if (!carryOn.value() || !index.visitCandidates(query, consider))
                return nullptr;
            if (quint64(titles[query].size()) <= 2ull * titleTol)
                shortTitles.push_back(query);
        }
    } else {
        shortTitles = std::move(everyone);
    }

    std::vector<quint32> shortBoth;
    if (byArtist) {
        const PieceIndex index(artists, lengths, shortTitles, artistTol, lengthTol);
        for (quint32 member : shortTitles) {
            query = member;
            const bool finished = carryOn.value() && index.visitCandidates(query, [&](quint32 other) {
                return (byTitle && shortest(titles, query, other) > titleTol) || consider(other);
            });
            if (!finished)
                return nullptr;
            if (quint64(artists[member].size()) <= 2ull * artistTol)
                shortBoth.push_back(member);
        }
    } else {
        shortBoth = std::move(shortTitles);
    }

    for (std::size_t a = 0; a < shortBoth.size(); ++a) {
        query = shortBoth[a];
        if (!carryOn.value())
            return nullptr;
        for (std::size_t b = a + 1; b < shortBoth.size(); ++b) {
            const quint32 other = shortBoth[b];
            // Sorted by length: no later track is within the length tolerance.
            if (lengths[other] - lengths[query] > lengthTol)
                break;
            if ((byTitle && shortest(titles, query, other) > titleTol) ||
                (byArtist && shortest(artists, query, other) > artistTol))
                continue;
            if (!consider(other))
                return nullptr;
        }
    }

    // The groups are the pairs' connected parts, each named by its earliest position.
    std::vector<quint32> leader(count);
    std::iota(leader.begin(), leader.end(), 0u);
    auto find = [&](quint32 at) {
        while (leader[at] != at)
            at = leader[at] = leader[leader[at]];
        return at;
    };
    for (const auto& [first, second] : pairs) {
        const quint32 a = find(first);
        const quint32 b = find(second);
        if (a != b)
            leader[std::max(a, b)] = std::min(a, b);
    }
    // (group, id, position) of every paired track, once.
    std::vector<std::tuple<quint32, quint32, quint32>> members;
    members.reserve(2 * pairs.size());
    std::vector<bool> taken(count);
    for (const auto& [first, second] : pairs)
        for (const quint32 at : {first, second})
            if (!taken[at]) {
                taken[at] = true;
                members.emplace_back(find(at), tracks[at]->itemID(), at);
            }
    std::sort(members.begin(), members.end());
    auto result = std::make_shared<DuplicateGroups>();
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i == 0 || std::get<0>(members[i]) != std::get<0>(members[i - 1]))
            result->emplace_back();
        result->back().push_back(tracks[std::get<2>(members[i])]);
    }

    Log::write(
        u"Time taken: %1"_s.arg(QString::asprintf("%f", static_cast<double>(timer.nsecsElapsed()) / 1e9)));
    Log::write(u"Duplicates found: %1"_s.arg(members.size()));
    return result;
}
