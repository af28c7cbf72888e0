#pragma once

#include "model/MyBool.h"
#include "model/Track.h"

#include <QString>

#include <memory>
#include <vector>

// Tracks that are likely copies of one another, each group at least two tracks, no track in two groups.
using DuplicateGroups = std::vector<TrackList>;

// Finds tracks that look like copies of one another: length, file size, title and artist each within a
// tolerance, and the same numbers in both titles. Runs on a thread of its own and stops as soon as carryOn
// turns false.
class DuplicateTrackFinder {
public:
    // Tracks that match are in one group, and so are the tracks that match any of a group's (a chain of
    // matches is one group). A group lists its tracks by id, the oldest on the player first; the groups come
    // in the order of their shortest tracks. Sorts tracks by length as a side effect. Null when stopped
    // through carryOn.
    static std::shared_ptr<DuplicateGroups> findDuplicates(TrackList& tracks, quint32 lengthTol,
                                                           quint32 filesizeTol, quint32 titleTol,
                                                           quint32 artistTol, const MyBool& carryOn);
    // Whether two tracks match under the tolerances.
    static bool tracksMatch(const Track& a, const Track& b, quint32 lengthTol, quint32 filesizeTol,
                            quint32 titleTol, quint32 artistTol);
    // Whether two titles hold the same numbers in the same order (leading zeros aside): "Part 1" and
    // "Part 2" are two pieces, however close their texts.
    static bool numbersAgree(QStringView a, QStringView b);
    // Edit distance over UTF-16 code units, case counting.
    static quint32 levenshteinDistanceFrom(const QString& a, const QString& b);
    // Whether the edit distance of a and b is at most limit; gives up as soon as it must be larger.
    static bool levenshteinDistanceWithin(QStringView a, QStringView b, quint32 limit);
    static quint32 mina(quint32 x, quint32 y, quint32 z);
};
