#pragma once

#include "model/MyBool.h"
#include "model/Track.h"

#include <QString>

#include <memory>

// Finds tracks that look like copies of one another: length, file size, title and artist each within a
// tolerance. Runs on a thread of its own and stops as soon as carryOn turns false.
class DuplicateTrackFinder {
public:
    // For each track T with matches later in length order: those matches, then T. Sorts tracks by length as a
    // side effect. Null when stopped through carryOn.
    static std::shared_ptr<TrackList> findDuplicates(TrackList& tracks, quint32 lengthTol,
                                                     quint32 filesizeTol, quint32 titleTol, quint32 artistTol,
                                                     const MyBool& carryOn);
    // Whether two tracks match under the tolerances.
    static bool tracksMatch(const Track& a, const Track& b, quint32 lengthTol, quint32 filesizeTol,
                            quint32 titleTol, quint32 artistTol);
    // Edit distance over UTF-16 code units, case counting.
    static quint32 levenshteinDistanceFrom(const QString& a, const QString& b);
    // Whether the edit distance of a and b is at most limit; gives up as soon as it must be larger.
    static bool levenshteinDistanceWithin(QStringView a, QStringView b, quint32 limit);
    static quint32 mina(quint32 x, quint32 y, quint32 z);
};
