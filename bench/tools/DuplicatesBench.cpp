// The duplicate search over generated tracks: over 20,000 against the same length-window scan that runs only
// the cheap tests (length, size, and the two text-length differences), and over 10,000 to 100,000 against a
// bare sort of the same records, which shows how the search grows with the list.

#include "BenchRatio.h"
#include "model/MyBool.h"
#include "tools/DuplicateTrackFinder.h"

#include <QStringList>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// The search and the scans it is compared with must get the same four tolerances, or they would do
// different work. The scans here treat them as inclusive: lengths of 180 and 184 are still
// compared, 180 and 185 are not.
constexpr quint32 kLengthTol = 4;
constexpr quint32 kFilesizeTol = 2 * 100000;
constexpr quint32 kTitleTol = 2;
constexpr quint32 kArtistTol = 2;

// The words must not be empty, because makeTracks writes to the first character of one; a doubled
// space in the text is dropped by the split. Changing the list changes all the generated tracks.
const QStringList& words() {
    static const QStringList list =
        u"love heart night day time baby girl boy dream fire rain sun moon star light "
        "dark blue red black white gold road home world life soul mind eyes hands "
        "summer winter river ocean city street dance song sing fly fall run away "
        "back down up again forever never always tonight tomorrow yesterday broken "
        "wild free lonely sweet little big crazy lost found last first one two "
        "hello goodbye hold me you we us together alone inside outside over under "
        "shine burn cry smile kiss touch wonder believe remember forget angel devil "
        "heaven paradise highway train radio telephone window mirror shadow ghost"_s.split(
            u' ', Qt::SkipEmptyParts);
    return list;
}

TrackList makeTracks(int count) {
    // The seed is fixed so that repeated runs search the same tracks. Adding, removing or moving a
    // call to random changes everything generated after it.
    std::mt19937 random(20240601);
    const QStringList& w = words();
    auto pick = [&](int n) {
        QStringList parts;
        for (int i = 0; i < n; ++i) {
            QString word = w[static_cast<qsizetype>(random() % static_cast<unsigned>(w.size()))];
            if (i == 0)
                word[0] = word[0].toUpper();
            parts << word;
        }
        return parts.join(u' ');
    };
    QStringList artists;
    // About one artist in three gets "The " in front. With only 800 artists, 20,000 tracks come to
    // some 25 for each, so equal artists are common and the other fields have to tell tracks
    // apart.
    for (int i = 0; i < 800; ++i)
        artists << (random() % 3 == 0 ? u"The "_s : QString()) + pick(1 + static_cast<int>(random() % 2));

    TrackList tracks;
    for (int i = 0; i < count; ++i) {
        auto track = std::make_shared<Track>();
        // The first 101 tracks are always fresh, so there is something to copy; after that about
        // one in twenty is a copy. The original may itself be a copy, which gives chains of
        // near-duplicates.
        if (i > 100 && random() % 20 == 0) {
            // A near-duplicate of an earlier track: a second or so off, a slightly different file, a typo.
            const Track& original = *tracks[random() % tracks.size()];
            QString title = original.title();
            if (!title.isEmpty()) {
                const auto at = static_cast<qsizetype>(random() % static_cast<unsigned>(title.size()));
                // Flips the case of one character, which is at most one edit and keeps the length.
                // A space has no case, so the title may also stay as it was.
                title[at] = title[at].isUpper() ? title[at].toLower() : title[at].toUpper();
            }
            track->setTitle(title);
            track->setArtist(original.artist());
            // One copy is at most 2 longer and 49,999 bytes larger, well within the tolerances.
            // Along a chain this adds up: three copies on, the length can be 6 off the first, so
            // those two no longer match directly.
            track->setLength(original.length() + random() % 3);
            track->setFilesize(original.filesize() + random() % 50000);
        } else {
            track->setTitle(pick(1 + static_cast<int>(random() % 4)));
            track->setArtist(
                artists[static_cast<qsizetype>(random() % static_cast<unsigned>(artists.size()))]);
            // Lengths run from 120 to 420, so in a long list many unrelated tracks share a length
            // window. Sizes follow the length: 200 gives 3,200,000 to 3,599,999 bytes, so two
            // tracks of equal length can still fail the size test.
            track->setLength(120 + random() % 301);
            track->setFilesize(quint64{track->length()} * 16000 + random() % 400000);
        }
        tracks.push_back(track);
    }
    // Without this, copies would always stand after their originals.
    std::shuffle(tracks.begin(), tracks.end(), random);
    return tracks;
}

const TrackList& generated(int count = 20000) {
    // Each size is built once and kept. A std::map leaves references to its lists valid when
    // another size is added. Callers that sort must work on a copy, which holds the same Track
    // objects.
    static std::map<int, TrackList> lists;
    TrackList& tracks = lists[count];
    if (tracks.empty())
        tracks = makeTracks(count);
    return tracks;
}

template <class T>
T difference(T a, T b) {
    // The smaller is taken from the larger because the lengths and sizes are unsigned: 3 - 5 would
    // wrap round to a huge number and fail every tolerance.
    return a > b ? a - b : b - a;
}

// The search loop of findDuplicates with only the tests that need no edit distance.
std::shared_ptr<TrackList> cheapScan(TrackList& tracks, const MyBool& carryOn) {
    auto result = std::make_shared<TrackList>();
    // The early break below depends on this order. The caller's list is reordered in place.
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const auto& a, const auto& b) { return a->compareByLength(*b) < 0; });
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Track& t = *tracks[i];
        bool matched = false;
        for (std::size_t j = i + 1; j < tracks.size(); ++j) {
            if (!carryOn.value())
                return nullptr;
            const Track& u = *tracks[j];
            // All later tracks are at least as long, so none of them can come back into the
            // window: with lengths 180, 182, 184 and 185, the first track is compared with two
            // others and stops at the fourth.
            if (difference(t.length(), u.length()) > kLengthTol)
                break;
            // Text lengths give a lower bound for the edit distance: titles of 10 and 13
            // characters are at least three edits apart, so they cannot be within 2. Passing says
            // only that a full comparison would be needed.
            if (difference(t.filesize(), u.filesize()) <= kFilesizeTol &&
                static_cast<quint64>(difference(t.title().size(), u.title().size())) <= kTitleTol &&
                static_cast<quint64>(difference(t.artist().size(), u.artist().size())) <= kArtistTol) {
                // A track is added once for each earlier track it passes with, and again as the
                // start of its own matches. Three tracks that all pass with each other give five
                // entries, so the size of the result is not a number of tracks.
                result->push_back(tracks[j]);
                matched = true;
            }
        }
        if (matched)
            result->push_back(tracks[i]);
    }
    return result;
}

void BM_CheapTestsScan(benchmark::State& state) {
    MyBool carryOn(true);
    std::size_t found = 0;
    for (auto _ : state) {
        // A fresh copy for each iteration, since the scan sorts it and the next one would
        // otherwise start from a sorted list. The copying is timed here, as it is in the benchmark
        // of the search.
        TrackList tracks = generated();
        const std::shared_ptr<TrackList> result = cheapScan(tracks, carryOn);
        found = result ? result->size() : 0;
    }
    state.counters["entries"] = static_cast<double>(found);
}
BENCHMARK(BM_CheapTestsScan)->Unit(benchmark::kMillisecond);

void BM_FindDuplicates(benchmark::State& state) {
    MyBool carryOn(true);
    std::size_t found = 0;
    for (auto _ : state) {
        TrackList tracks = generated();
        found = DuplicateTrackFinder::findDuplicates(tracks, kLengthTol, kFilesizeTol, kTitleTol, kArtistTol,
                                                     carryOn)
                    ->size();
    }
    // These are groups, while the cheap scan reports entries with repeats, so the two counters
    // cannot be compared with each other.
    state.counters["groups"] = static_cast<double>(found);
}
BENCHMARK(BM_FindDuplicates)->Unit(benchmark::kMillisecond);

// The machine is shared: rounds alternate baseline and subject and each side's best round counts.
double interleavedRatio() {
    MyBool carryOn(true);
    double best[2] = {1e300, 1e300};
    for (int round = 0; round < 7; ++round) {
        for (int side = 0; side < 2; ++side) {
            // The order changes from round to round (scan then search, then search then scan), so
            // neither side always runs second on a warmed-up machine.
            const int which = (round + side) % 2;
            // Copied before the clock starts, so unlike in the registered benchmarks only the
            // search or the scan is timed, along with freeing its result.
            TrackList tracks = generated();
            const auto start = std::chrono::steady_clock::now();
            if (which == 0)
                benchmark::DoNotOptimize(cheapScan(tracks, carryOn));
            else
                benchmark::DoNotOptimize(DuplicateTrackFinder::findDuplicates(
                    tracks, kLengthTol, kFilesizeTol, kTitleTol, kArtistTol, carryOn));
            best[which] = std::min(
                best[which], std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    // Search over cheap scan: 1.5 means that the search took half as long again as the scan.
    return best[1] / best[0];
}

// What any search that groups the records has to do at least: put them in order once (here by title).
void bareSort(TrackList& tracks) {
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const auto& a, const auto& b) { return a->title() < b->title(); });
}

// Every pair within the length window compared in full, as the search did before it looked at pieces, and
// the tracks linked by matches gathered into groups.
std::set<std::set<const Track*>> windowScan(TrackList& tracks) {
    // As in cheapScan, the break below is right only on a list sorted by length.
    std::stable_sort(tracks.begin(), tracks.end(),
                     [](const auto& a, const auto& b) { return a->compareByLength(*b) < 0; });
    // A forest over track positions: a position that is its own leader stands for its group, and
    // the others point towards it. At the start each track is alone.
    std::vector<std::size_t> leader(tracks.size());
    std::iota(leader.begin(), leader.end(), std::size_t(0));
    auto find = [&](std::size_t at) {
        // Each step also points the position at its leader's leader, which shortens later lookups.
        // With 3 pointing to 2, 2 to 1 and 1 to 0, find(3) goes to 1 and then to 0, and leaves 3
        // pointing to 1.
        while (leader[at] != at)
            at = leader[at] = leader[leader[at]];
        return at;
    };
    // A track without a match is its own leader too, so this is needed to keep it from coming out
    // as a group of one.
    std::vector<bool> paired(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        for (std::size_t j = i + 1; j < tracks.size(); ++j) {
            if (difference(tracks[i]->length(), tracks[j]->length()) > kLengthTol)
                break;
            if (DuplicateTrackFinder::tracksMatch(*tracks[i], *tracks[j], kLengthTol, kFilesizeTol, kTitleTol,
                                                  kArtistTol)) {
                paired[i] = paired[j] = true;
                // The leaders are joined, not the two tracks, so whole groups merge. If A matches
                // B and B matches C, all three end up together even when A and C do not match.
                leader[find(j)] = find(i);
            }
        }
    }
    std::map<std::size_t, std::set<const Track*>> groups;
    // Gathered in a second pass, because a track's leader can change until the last pair has been
    // joined.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (paired[i])
            groups[find(i)].insert(tracks[i].get());
    std::set<std::set<const Track*>> result;
    for (auto& [leaderAt, group] : groups)
        result.insert(std::move(group));
    return result;
}

// Sets drop the order of the groups and of their members, which the two searches need not share.
// Tracks are compared by address, so both results must come from copies of one generated list;
// tracks with equal text are still different members.
std::set<std::set<const Track*>> asSets(const DuplicateGroups& groups) {
    std::set<std::set<const Track*>> result;
    for (const TrackList& group : groups) {
        std::set<const Track*> members;
        for (const auto& member : group)
            members.insert(member.get());
        result.insert(members);
    }
    return result;
}

// Building and copying the list happen before the clock starts, and each call gets the tracks in
// their shuffled order.
double secondsOfSearch(int count) {
    MyBool carryOn(true);
    TrackList tracks = generated(count);
    return seconds([&] {
        benchmark::DoNotOptimize(DuplicateTrackFinder::findDuplicates(tracks, kLengthTol, kFilesizeTol,
                                                                      kTitleTol, kArtistTol, carryOn));
    });
}

// Takes a new copy for each round, as a list already in title order would be less work to sort.
double secondsOfSort(int count) {
    TrackList tracks = generated(count);
    return seconds([&] { bareSort(tracks); });
}

} // namespace

int main(int argc, char** argv) {
    // Builds the default 20,000 tracks now, so that the first benchmark iteration does not time
    // their making.
    generated();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printBenchRatio("find_duplicates_vs_cheap_tests", interleavedRatio(), BenchRatio::Goal::AtMost, 2.0);
    for (int count : {10000, 50000, 100000}) {
        double search = 1e300;
        double sort = 1e300;
        // Search and sort take turns, so a slow spell of the machine is likely to touch both, and
        // the least time of each is kept.
        for (int round = 0; round < 5; ++round) {
            search = std::min(search, secondsOfSearch(count));
            sort = std::min(sort, secondsOfSort(count));
        }
        // The time per track shows the growth: 250 ms for 100,000 tracks is 2.50 us, and a figure
        // that stays level over the three sizes means linear growth.
        std::printf("duplicates of %d tracks: search %.1f ms, sort %.1f ms, %.2f us a track\n", count,
                    search * 1e3, sort * 1e3, search * 1e6 / count);
        if (count == 100000) {
            MyBool carryOn(true);
            // Each search gets its own copy, as the window scan sorts the one it is given; both
            // hold the same tracks, which the comparison by address needs.
            TrackList searched = generated(count);
            TrackList scanned = generated(count);
            const auto found = DuplicateTrackFinder::findDuplicates(searched, kLengthTol, kFilesizeTol,
                                                                    kTitleTol, kArtistTol, carryOn);
            const auto expected = windowScan(scanned);
            // A difference is only printed; the exit code stays 0. The window scan runs outside
            // the timed rounds and does not touch the ratio below.
            std::printf("duplicates of %d tracks: %zu groups, %s the window scan's\n", count, found->size(),
                        asSets(*found) == expected ? "the same as" : "NOT the same as");
            printBenchRatio("duplicates_100000", search / sort, BenchRatio::Goal::AtMost, 3.0);
        }
    }
    return 0;
}
