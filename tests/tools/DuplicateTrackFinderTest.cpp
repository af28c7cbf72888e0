/*
 * Tests the search for duplicate tracks from the bottom up: the edit distance on texts, the rule
 * that decides whether two tracks match, and the grouping of a whole list. The fast versions are
 * held against slow and simple ones written here, a full distance table and a comparison of every
 * pair, on random input from fixed seeds so that a failure can be repeated. findDuplicates sorts
 * the list it is given and links matches into groups. It returns null only when it was stopped
 * through the MyBool flag, which other threads may clear.
 */
#include "tools/DuplicateTrackFinder.h"

#include "model/MyBool.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Sizes are equal unless a test says otherwise, so that the size rule does not get in the way of
// what is tested.
std::shared_ptr<Track> track(const QString& title, const QString& artist, quint32 length,
                             quint64 size = 1000) {
    auto t = std::make_shared<Track>();
    t->setTitle(title);
    t->setArtist(artist);
    t->setLength(length);
    t->setFilesize(size);
    return t;
}

// The full (|a|+1) x (|b|+1) table, as a reference.
quint32 referenceDistance(const QString& a, const QString& b) {
    // Cell d[i][j] holds the distance between the first i units of a and the first j of b.
    std::vector<std::vector<quint32>> d(static_cast<std::size_t>(a.size()) + 1,
                                        std::vector<quint32>(static_cast<std::size_t>(b.size()) + 1));
    // Against an empty text the distance is the number of units to delete, or to insert in the
    // first row below.
    for (std::size_t i = 0; i <= static_cast<std::size_t>(a.size()); ++i)
        d[i][0] = static_cast<quint32>(i);
    for (std::size_t j = 0; j <= static_cast<std::size_t>(b.size()); ++j)
        d[0][j] = static_cast<quint32>(j);
    // Each cell takes the cheapest of a deletion, an insertion and a replacement, the last being
    // free when the units are equal. For "ab" and "ba" this ends at 2, since a swap is not a
    // single step.
    for (std::size_t i = 1; i < d.size(); ++i)
        for (std::size_t j = 1; j < d[i].size(); ++j)
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1,
                 d[i - 1][j - 1] +
                     (a[static_cast<qsizetype>(i - 1)] == b[static_cast<qsizetype>(j - 1)] ? 0u : 1u)});
    return d.back().back();
}

TEST(Levenshtein, KnownDistances) {
    // The last number is the distance. Case counts, so "Song" and "song" are 1 apart, and swapping
    // two letters costs 2. " (Live)" adds seven units.
    const std::tuple<const char*, const char*, quint32> cases[] = {
        {"", "", 0},         {"", "abc", 3},
        {"abc", "", 3},      {"Song", "song", 1},
        {"Song", "Snog", 2}, {"kitten", "sitting", 3},
        {"flaw", "lawn", 2}, {"Yesterday", "Yesterday (Live)", 7},
        {"abc", "abc", 0},   {"ab", "ba", 2}};
    for (const auto& [a, b, distance] : cases) {
        const QString sa = QString::fromUtf8(a);
        const QString sb = QString::fromUtf8(b);
        EXPECT_EQ(DuplicateTrackFinder::levenshteinDistanceFrom(sa, sb), distance) << a << " / " << b;
        // The limits include 0 and the largest quint32, where adding one to the limit inside the
        // bounded check would wrap around.
        for (quint32 limit : {0u, 1u, 2u, 3u, 7u, 100u, 0xFFFFFFFFu})
            EXPECT_EQ(DuplicateTrackFinder::levenshteinDistanceWithin(sa, sb, limit), distance <= limit)
                << a << " / " << b << " within " << limit;
    }
    // UTF-16 code units: a character outside the BMP counts as two.
    EXPECT_EQ(DuplicateTrackFinder::levenshteinDistanceFrom(u"a😀"_s, u"a"_s), 2u);
    EXPECT_EQ(DuplicateTrackFinder::mina(3, 1, 2), 1u);
    EXPECT_EQ(DuplicateTrackFinder::mina(0xFFFFFFFFu, 7, 7), 7u);
}

TEST(Levenshtein, BoundedCheckAgreesWithTheFullTable) {
    // A fixed seed gives the same texts on each run.
    std::mt19937 random(12345);
    // A small alphabet makes chance matches frequent, so the random texts exercise more than plain
    // replacement.
    const QString alphabet = u"abcAB é"_s;
    auto randomText = [&] {
        QString text;
        // Lengths run from 0 to 11, so empty texts come up as well.
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i)
            text += alphabet[static_cast<qsizetype>(random() % static_cast<unsigned>(alphabet.size()))];
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const QString a = randomText();
        // Odd rounds compare two unrelated texts. Even ones compare a text with itself after one
        // unit became 'x', which keeps the distance at 0 or 1, near the smallest limits.
        QString b = round % 2 ? randomText() : a;
        if (round % 2 == 0 && !b.isEmpty())
            b[static_cast<qsizetype>(random() % static_cast<unsigned>(b.size()))] = u'x';
        const quint32 expected = referenceDistance(a, b);
        ASSERT_EQ(DuplicateTrackFinder::levenshteinDistanceFrom(a, b), expected)
            << a.toStdString() << "|" << b.toStdString();
        // No distance here can exceed 11, the longest length, so the loop goes through both
        // answers and past the point where the limit stops mattering.
        for (quint32 limit = 0; limit <= 13; ++limit)
            ASSERT_EQ(DuplicateTrackFinder::levenshteinDistanceWithin(a, b, limit), expected <= limit)
                << a.toStdString() << "|" << b.toStdString() << " limit " << limit;
    }
}

TEST(Levenshtein, LongTitlesNeedNoHugeTable) {
    // A full table would need about 2.5 billion cells for these texts. The bounded check has to
    // get by with far less, both where the limit is just enough and where it is one too small.
    const QString a(50000, u'a');
    QString b = a;
    b[25000] = u'b';
    EXPECT_TRUE(DuplicateTrackFinder::levenshteinDistanceWithin(a, b, 1));
    EXPECT_FALSE(DuplicateTrackFinder::levenshteinDistanceWithin(a, b, 0));
    // The changed letter sits at 25,000, beyond the first 5,000, so these halves are equal and
    // only the two added letters count.
    EXPECT_EQ(DuplicateTrackFinder::levenshteinDistanceFrom(a.left(5000), b.left(5000) + u"cc"_s), 2u);
}

// Ids matter only to the tests that look at the order within a group, so track() leaves them
// alone.
std::shared_ptr<Track> withId(std::shared_ptr<Track> t, quint32 id) {
    t->setItemID(id);
    return t;
}

TEST(FindDuplicates, AGroupListsItsTracksByIdAndGroupsComeInTheOrderOfTheirShortestTracks) {
    // Three that all match, the longest oldest; a pair shorter than them; a track that matches nothing.
    auto a = withId(track(u"Song"_s, u"Band"_s, 100), 9);
    auto b = withId(track(u"Song"_s, u"Band"_s, 101), 4);
    auto c = withId(track(u"Song"_s, u"Band"_s, 102), 2);
    auto d = withId(track(u"Other"_s, u"Group"_s, 90), 7);
    auto e = withId(track(u"Other"_s, u"Group"_s, 91), 8);
    auto alone = withId(track(u"Alone"_s, u"Group"_s, 95), 1);
    // The order is mixed, so neither the sorting nor the order of the groups can come from the
    // input by luck.
    TrackList tracks{c, alone, a, e, b, d};
    MyBool carryOn(true);
    Log::Capture capture;
    const std::shared_ptr<DuplicateGroups> result =
        DuplicateTrackFinder::findDuplicates(tracks, 5, 0, 0, 0, carryOn);
    ASSERT_NE(result, nullptr);
    // Within a group the ids decide: 7, 8 and then 2, 4, 9. Between groups the shortest track
    // decides: 90 comes before 100.
    EXPECT_EQ(*result, (DuplicateGroups{{d, e}, {c, b, a}}));
    // The caller's list is sorted by length in place: 90, 91, 95, 100, 101, 102.
    EXPECT_EQ(tracks, (TrackList{d, e, alone, a, b, c}));
    EXPECT_TRUE(capture.containsPrefix(u"Time taken: "_s));
    // The count is of tracks in groups, 2 and 3 here, not of groups or of matching pairs.
    EXPECT_TRUE(capture.contains(u"Duplicates found: 5"_s));
}

TEST(FindDuplicates, AChainOfMatchesIsOneGroup) {
    // a matches b and b matches c, but a and c are too far apart to match: still one group.
    auto a = track(u"Song"_s, u"X"_s, 100);
    auto b = track(u"Song"_s, u"X"_s, 103);
    auto c = track(u"Song"_s, u"X"_s, 106);
    // Makes sure the ends of the chain are 6 seconds apart under a tolerance of 3, so that only b
    // can bring them together.
    ASSERT_FALSE(DuplicateTrackFinder::tracksMatch(*a, *c, 3, 0, 0, 0));
    TrackList tracks{c, a, b};
    MyBool carryOn(true);
    const auto result = DuplicateTrackFinder::findDuplicates(tracks, 3, 0, 0, 0, carryOn);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*result, (DuplicateGroups{{a, b, c}}));
}

// Two tracks, the four tolerances and the answer expected for them.
struct PairCase {
    const char* name;
    std::shared_ptr<Track> first;
    std::shared_ptr<Track> second;
    quint32 lengthTol, filesizeTol, titleTol, artistTol;
    bool match;
};
void PrintTo(const PairCase& c, std::ostream* os) {
    *os << c.name;
}

class MatchingRule : public ::testing::TestWithParam<PairCase> {};

TEST_P(MatchingRule, Pair) {
    const PairCase& c = GetParam();
    EXPECT_EQ(DuplicateTrackFinder::tracksMatch(*c.first, *c.second, c.lengthTol, c.filesizeTol, c.titleTol,
                                                c.artistTol),
              c.match);
    // The same pair goes through the full search, which has shortcuts of its own and must not
    // disagree with the plain rule.
    TrackList tracks{c.first, c.second};
    MyBool carryOn(true);
    const auto result = DuplicateTrackFinder::findDuplicates(tracks, c.lengthTol, c.filesizeTol, c.titleTol,
                                                             c.artistTol, carryOn);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*result, (c.match ? DuplicateGroups{{c.first, c.second}} : DuplicateGroups{}));
}

// Tolerances are inclusive: 4 seconds apart passes at 4 and 5 does not. Sizes are compared in 64
// bits; cut to 32 bits, the sizes 4,294,967,301 and 5 would look equal. In the last row every
// tolerance is at its maximum, yet the sizes differ by far more than a quint32 can hold, so the
// pair still does not match. Texts whose lengths alone differ by more than the tolerance fail too,
// as "Beatles" and "The Beatles" do with 4 against 3.
INSTANTIATE_TEST_SUITE_P(
    Tolerances, MatchingRule,
    ::testing::Values(
        PairCase{"LengthAtTolerance", track(u"S"_s, u"A"_s, 100), track(u"S"_s, u"A"_s, 104), 4, 0, 0, 0,
                 true},
        PairCase{"LengthBeyondTolerance", track(u"S"_s, u"A"_s, 100), track(u"S"_s, u"A"_s, 105), 4, 0, 0, 0,
                 false},
        PairCase{"SizeAtTolerance", track(u"S"_s, u"A"_s, 1, 5'000'000'000),
                 track(u"S"_s, u"A"_s, 1, 5'000'100'000), 0, 100'000, 0, 0, true},
        PairCase{"SizeBeyondTolerance", track(u"S"_s, u"A"_s, 1, 5'000'000'000),
                 track(u"S"_s, u"A"_s, 1, 4'999'899'999), 0, 100'000, 0, 0, false},
        PairCase{"SizeFarAboveFourGigabytes", track(u"S"_s, u"A"_s, 1, 0x1'0000'0000ull + 5),
                 track(u"S"_s, u"A"_s, 1, 5), 0, 10, 0, 0, false},
        PairCase{"LiveVersionTooLong", track(u"Yesterday"_s, u"A"_s, 1),
                 track(u"Yesterday (Live)"_s, u"A"_s, 1), 0, 0, 2, 0, false},
        PairCase{"CaseDiffers", track(u"Song"_s, u"A"_s, 1), track(u"song"_s, u"A"_s, 1), 0, 0, 2, 0, true},
        PairCase{"Transposed", track(u"Song"_s, u"A"_s, 1), track(u"Snog"_s, u"A"_s, 1), 0, 0, 2, 0, true},
        PairCase{"TitleOverTolerance", track(u"Song"_s, u"A"_s, 1), track(u"Snog"_s, u"A"_s, 1), 0, 0, 1, 0,
                 false},
        PairCase{"ArtistDistance", track(u"S"_s, u"Beatles"_s, 1), track(u"S"_s, u"Beetles"_s, 1), 0, 0, 0, 1,
                 true},
        PairCase{"ArtistLengths", track(u"S"_s, u"Beatles"_s, 1), track(u"S"_s, u"The Beatles"_s, 1), 0, 0, 0,
                 3, false},
        PairCase{"AllZeroEqual", track(u"S"_s, u"A"_s, 7, 9), track(u"S"_s, u"A"_s, 7, 9), 0, 0, 0, 0, true},
        PairCase{"AllZeroSizeDiffers", track(u"S"_s, u"A"_s, 7, 9), track(u"S"_s, u"A"_s, 7, 10), 0, 0, 0, 0,
                 false},
        PairCase{"AllZeroArtistDiffers", track(u"S"_s, u"A"_s, 7, 9), track(u"S"_s, u"a"_s, 7, 9), 0, 0, 0, 0,
                 false},
        PairCase{"HugeTolerances", track(u"abc"_s, u""_s, 0, 0), track(u""_s, u"xyz"_s, 0xFFFFFFFFu, ~0ull),
                 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, false}),
    [](const ::testing::TestParamInfo<PairCase>& param) { return std::string(param.param.name); });

// A number that differs between two titles makes them two tracks however close the texts are; the same
// numbers, written with other spacing or leading zeros, do not stand in the way.
TEST(FindDuplicates, TitlesThatDifferInANumberNeverMatch) {
    // The titles of each pair are at most two edits apart, so the title tolerance used below would
    // let them all through and only the numbers decide. "Song 1" and "Song 10" are one edit apart
    // but hold 1 and 10. "Op. 27" and "Op. 72" have the same digits in another order. Numbers are
    // compared by value, so 03 equals 3.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"Test Song 3", "Test Song 4", false},
        {"Part 1", "Part 2", false},
        {"Vol. 2", "Vol. 3", false},
        {"Song 1", "Song 10", false},
        {"Song", "Song 2", false},
        {"1999", "1998", false},
        {"Op. 27 No. 2", "Op. 27 No. 1", false},
        {"Op. 27 No. 2", "Op. 72 No. 2", false},
        {"Track 03", "Track 3", true},
        {"Song 1", "Song1", true},
        {"Symphony No. 5", "Symphony No.5", true},
        {"2 Become 1", "2 Become 1!", true},
        {"Take 0", "Take 00", true},
        {"Song \u0663", "Song 3", true}, // an Arabic-Indic three
        {"Yesterday", "Yesterdays", true},
    };
    for (const auto& [first, second, match] : cases) {
        const QString a = QString::fromUtf8(first);
        const QString b = QString::fromUtf8(second);
        EXPECT_EQ(DuplicateTrackFinder::numbersAgree(a, b), match) << first << " / " << second;
        // The rule must not depend on which title comes first, because sorting decides that in a
        // search.
        EXPECT_EQ(DuplicateTrackFinder::numbersAgree(b, a), match) << second << " / " << first;
        // Under the default tolerances: 4 s, 200,000 bytes, two characters of title and artist.
        TrackList tracks{track(a, u"Band"_s, 200, 3'000'000), track(b, u"Band"_s, 201, 3'010'000)};
        EXPECT_EQ(DuplicateTrackFinder::tracksMatch(*tracks[0], *tracks[1], 4, 200'000, 2, 2), match)
            << first << " / " << second;
        MyBool carryOn(true);
        const auto found = DuplicateTrackFinder::findDuplicates(tracks, 4, 200'000, 2, 2, carryOn);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->size(), match ? 1u : 0u) << first << " / " << second;
    }
}

TEST(FindDuplicates, LengthWindowReachesPastNonMatchingNeighbours) {
    auto a = track(u"Song"_s, u"A"_s, 100);
    auto other = track(u"Different"_s, u"B"_s, 101);
    auto b = track(u"Song"_s, u"A"_s, 102);
    // By length the order becomes a, other, b. The track in the middle matches neither, and the
    // search has to go on past it for as long as lengths are within 2 seconds.
    TrackList tracks{b, other, a};
    MyBool carryOn(true);
    const auto result = DuplicateTrackFinder::findDuplicates(tracks, 2, 0, 0, 0, carryOn);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*result, (DuplicateGroups{{a, b}}));
}

TEST(FindDuplicates, EmptyAndSingleListsGiveAnEmptyResult) {
    for (TrackList tracks : {TrackList{}, TrackList{track(u"S"_s, u"A"_s, 1)}}) {
        MyBool carryOn(true);
        Log::Capture capture;
        const auto result = DuplicateTrackFinder::findDuplicates(tracks, 1, 1, 1, 1, carryOn);
        // Null is kept for a stopped search, so finding nothing has to give an empty list.
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->empty());
        EXPECT_TRUE(capture.contains(u"Duplicates found: 0"_s));
    }
}

TEST(FindDuplicates, StoppedSearchGivesNullWithoutLogLines) {
    TrackList tracks;
    for (quint32 i = 0; i < 3; ++i)
        tracks.push_back(track(u"S"_s, u"A"_s, i));
    // The flag is already off at the call. The three tracks would all match under these
    // tolerances, so a null result can only come from the stop.
    MyBool carryOn(false);
    Log::Capture capture;
    EXPECT_EQ(DuplicateTrackFinder::findDuplicates(tracks, 10, 10, 10, 10, carryOn), nullptr);
    EXPECT_TRUE(capture.lines().empty());
}

TEST(FindDuplicates, StopFromAnotherThreadWhileRunning) {
    // Many tracks alike but for their sizes, so that every pair is looked at and the search runs long enough
    // to be stopped.
    TrackList tracks;
    // Each size is a multiple of 1000 and the size tolerance is 0, so no pair matches, while equal
    // lengths keep all of the nearly 200 million pairs within the length window.
    for (int i = 0; i < 20000; ++i)
        tracks.push_back(track(u"Title"_s, u"Artist"_s, 200, 1000 * quint64(i)));
    MyBool carryOn(true);
    Log::Capture capture;
    std::atomic<bool> started = false;
    // Starts as non-null, so that the null seen at the end must have been assigned by the search.
    std::shared_ptr<DuplicateGroups> result = std::make_shared<DuplicateGroups>();
    std::thread search([&] {
        // Raised just before the search begins, so the stop below is not sent before the thread
        // has started running.
        started = true;
        result = DuplicateTrackFinder::findDuplicates(tracks, 0, 0, 0, 0, carryOn);
    });
    while (!started)
        std::this_thread::yield();
    carryOn.setValue(false);
    // The thread writes result and sorts tracks, so neither may be touched until it has ended.
    search.join();
    EXPECT_EQ(result, nullptr);
    EXPECT_FALSE(capture.containsPrefix(u"Duplicates found"_s));
}

// Every pair compared, and the tracks linked by matches gathered, as a reference for the groups the search
// must find.
std::set<std::set<const Track*>> referenceGroups(const TrackList& tracks, quint32 lengthTol,
                                                 quint32 filesizeTol, quint32 titleTol, quint32 artistTol) {
    // For each track, the positions of the tracks it matches.
    std::vector<std::vector<std::size_t>> links(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i)
        for (std::size_t j = i + 1; j < tracks.size(); ++j)
            if (DuplicateTrackFinder::tracksMatch(*tracks[i], *tracks[j], lengthTol, filesizeTol, titleTol,
                                                  artistTol)) {
                // Recorded on both sides, because the walk below may reach a pair from either end.
                links[i].push_back(j);
                links[j].push_back(i);
            }
    std::set<std::set<const Track*>> groups;
    std::vector<bool> seen(tracks.size());
    for (std::size_t start = 0; start < tracks.size(); ++start) {
        // A track without matches forms no group, and one already seen belongs to a group that is
        // done.
        if (seen[start] || links[start].empty())
            continue;
        std::set<const Track*> group;
        std::vector<std::size_t> next{start};
        // Tracks are marked when they are queued, not when they are taken out, so a track linked
        // from several others is queued once.
        seen[start] = true;
        // Follows the links until none is left, which gathers chains as well: a with b and b with
        // c puts all three together even if a and c do not match.
        while (!next.empty()) {
            const std::size_t at = next.back();
            next.pop_back();
            group.insert(tracks[at].get());
            for (std::size_t other : links[at])
                if (!seen[other]) {
                    seen[other] = true;
                    next.push_back(other);
                }
        }
        groups.insert(group);
    }
    return groups;
}

// Drops the order of groups and of members, which other tests check, and keeps only who is with
// whom. Tracks are told apart by address, so both sides must hold the same Track objects.
std::set<std::set<const Track*>> asSets(const DuplicateGroups& groups) {
    std::set<std::set<const Track*>> sets;
    for (const TrackList& group : groups) {
        std::set<const Track*> members;
        for (const auto& member : group)
            members.insert(member.get());
        sets.insert(members);
    }
    return sets;
}

// Tracks made to sit on the edges of the rules: copies with a few edits (case changed, units inserted,
// dropped, swapped, outside the basic plane), lengths and sizes at and just past the tolerances, titles and
// artists too short to be cut into pieces, empty ones.
TrackList nearMatches(std::mt19937& random, int count) {
    // Words of one or two letters and words in different case are in the list on purpose, to give
    // very short texts and near misses.
    const QStringList words = u"Love Heart night DAY time baby girl a I we ab rain sun moon x"_s.split(u' ');
    // Joins between 0 and most words, so an empty text is possible.
    auto pick = [&](unsigned most) {
        QStringList parts;
        for (unsigned n = random() % (most + 1); n > 0; --n)
            parts << words[qsizetype(random() % unsigned(words.size()))];
        return parts.join(u' ');
    };
    // Makes up to three edits, which puts copies below, at and above the small title tolerances.
    auto edit = [&](QString text) {
        for (unsigned n = random() % 4; n > 0; --n) {
            // An empty text has no position to draw, and the remainder by its size would divide by
            // zero.
            const auto at = text.isEmpty() ? 0 : qsizetype(random() % unsigned(text.size()));
            switch (random() % 6) {
            case 0:
                if (!text.isEmpty())
                    text[at] = text[at].isUpper() ? text[at].toLower() : text[at].toUpper();
                break;
            case 1:
                text.insert(at, QChar(u'a' + char16_t(random() % 3)));
                break;
            case 2:
                if (!text.isEmpty())
                    text.remove(at, 1);
                break;
            case 3:
                // The last unit has no neighbour to swap with. A swap may also pull a surrogate
                // pair apart, which a comparison by code units has to cope with.
                if (at + 1 < text.size())
                    std::swap(text[at], text[at + 1]);
                break;
            case 4:
                // One character but two UTF-16 units, so this single insertion adds 2 to the
                // distance.
                text.insert(at, u"\U0001F600"_s);
                break;
            default:
                text.append(u'\u00e9');
            }
        }
        return text;
    };
    TrackList tracks;
    for (int i = 0; i < count; ++i) {
        // From the second track on, about half are altered copies of an earlier one, which may be
        // a copy itself. That makes chains as well as pairs.
        if (!tracks.empty() && random() % 2 == 0) {
            const Track& original = *tracks[random() % tracks.size()];
            // The title is always passed through edit, the artist about one time in three. The
            // length grows by 0 to 5 seconds, and the size stays or grows by up to 2,999 bytes,
            // amounts close to the tolerances the test uses.
            tracks.push_back(track(edit(original.title()),
                                   random() % 3 ? original.artist() : edit(original.artist()),
                                   original.length() + random() % 6,
                                   original.filesize() + (random() % 2 ? 0 : random() % 3000)));
        } else {
            tracks.push_back(track(pick(4), pick(2), 100 + random() % 30, 100000 + random() % 20000));
        }
    }
    // Copies come after their originals until now; mixing them keeps the result from leaning on
    // that order.
    std::shuffle(tracks.begin(), tracks.end(), random);
    return tracks;
}

TEST(FindDuplicates, FindsExactlyTheGroupsOfAScanOfEveryPair) {
    struct Tolerances {
        quint32 length, filesize, title, artist;
    };
    // The usual settings, none, some, and tolerances too large to cut texts into pieces.
    const Tolerances settings[] = {{4, 200000, 2, 2}, {0, 0, 0, 0},          {1, 1000, 1, 0},
                                   {5, 3000, 3, 4},   {2, 2000, 5, 1},       {3, 2500, 0, 7},
                                   {6, 100000, 9, 9}, {0, 0xFFFFFFFFu, 2, 0}};
    std::mt19937 random(20270102);
    for (int round = 0; round < 4; ++round) {
        const TrackList generated = nearMatches(random, 500);
        for (const Tolerances& t : settings) {
            // findDuplicates sorts its argument, so each row gets a copy. The copy shares the
            // Track objects, which keeps their addresses comparable with those in generated.
            TrackList tracks = generated;
            MyBool carryOn(true);
            const std::shared_ptr<DuplicateGroups> found = DuplicateTrackFinder::findDuplicates(
                tracks, t.length, t.filesize, t.title, t.artist, carryOn);
            ASSERT_NE(found, nullptr);
            const auto expected = referenceGroups(generated, t.length, t.filesize, t.title, t.artist);
            // Guards the comparison itself: if no group were expected, a search that finds nothing
            // would pass.
            EXPECT_FALSE(expected.empty());
            std::size_t members = 0;
            std::set<const Track*> everyone;
            for (const TrackList& group : *found) {
                members += group.size();
                for (const auto& member : group)
                    everyone.insert(member.get());
            }
            // Adds up the group sizes and compares them with the number of distinct tracks. A
            // track listed twice makes the sum larger, which the sets compared next could hide.
            EXPECT_EQ(everyone.size(), members) << "a track in two groups";
            ASSERT_EQ(asSets(*found), expected) << "round " << round << ", tolerances " << t.length << "/"
                                                << t.filesize << "/" << t.title << "/" << t.artist;
        }
    }
}

} // namespace
