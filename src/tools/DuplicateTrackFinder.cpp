/*
 * Compares tracks in pairs under tolerances, sorting by length first to keep the number of pairs
 * down. findDuplicates tests each track against the ones after it until the lengths drift too far
 * apart. tracksMatch rejects on the numeric fields and the text sizes before it pays for edit
 * distances, which levenshteinDistanceWithin computes only as far as the tolerance requires.
 * levenshteinDistanceFrom gives the full distance and is not used by that search.
 */
#include "tools/DuplicateTrackFinder.h"

#include "platform/Log.h"

#include <QElapsedTimer>

#include <algorithm>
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
    return levenshteinDistanceWithin(titleA, titleB, titleTol) &&
           levenshteinDistanceWithin(artistA, artistB, artistTol);
}

std::shared_ptr<TrackList> DuplicateTrackFinder::findDuplicates(TrackList& tracks, quint32 lengthTol,
                                                                quint32 filesizeTol, quint32 titleTol,
                                                                quint32 artistTol, const MyBool& carryOn) {
    QElapsedTimer timer;
    timer.start();
    auto result = std::make_shared<TrackList>();
    // The comparator and the loops dereference the entries, so nulls have to go first; the
    // caller's list loses them too.
    std::erase(tracks, nullptr);
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const auto& a, const auto& b) { return a->compareByLength(*b) < 0; });

    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = *tracks[i];
        bool matched = false;
        for (std::size_t j = i + 1; j < tracks.size(); ++j) {
            // Polled for each pair, so a stop takes effect before the next comparison; the partial
            // result is discarded.
            if (!carryOn.value())
                return nullptr;
            const Track& u = *tracks[j];
            // Sorted by length: no later track is within the length tolerance of t.
            if (difference(t.length(), u.length()) > lengthTol)
                break;
            if (tracksMatch(t, u, lengthTol, filesizeTol, titleTol, artistTol)) {
                // A track is added once for each earlier track it matches, so entries can repeat:
                // if A, B and C all match, the result is B, C, A, C, B.
                result->push_back(tracks[j]);
                matched = true;
            }
        }
        if (matched)
            result->push_back(tracks[i]);
    }

    Log::write(
        u"Time taken: %1"_s.arg(QString::asprintf("%f", static_cast<double>(timer.nsecsElapsed()) / 1e9)));
    Log::write(u"Duplicates found: %1"_s.arg(result->size()));
    return result;
}
