#pragma once

// Calls `remove(first, last)` for each run of adjoining rows among the first `rowCount` for which `gone(row)`
// holds, from the bottom up, so that a model can take a whole run out in one removal and the rows above it
// keep their numbers while it does.
template <class Gone, class Remove>
void forEachRunOfRemovedRows(int rowCount, Gone gone, Remove remove) {
    for (int last = rowCount - 1; last >= 0;) {
        if (!gone(last)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && gone(first - 1))
            --first;
        remove(first, last);
        last = first - 1;
    }
}
