/*
 * Checks the rule by which a local song counts as one the player holds: title, artist, album and
 * track number agree, and the lengths are at most a second apart or, for a file sent unconverted,
 * the sizes are equal. Each table case goes through both sameSong and findOnPlayer, so the rule
 * for a pair and the search of a list must agree.
 */
#include "tools/SongMatcher.h"

#include "SongFixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(SongMatcher, SameTagsAndALengthWithinASecondOrTheSameSize) {
    const auto held = song(u"Title"_s, u"Artist"_s, u"Album"_s, 3, 200, 5000);
    struct Case {
        const char* what;
        std::shared_ptr<Track> local;
        bool converted;
        bool same;
    };
    // A size of 1 keeps the size from deciding where the length is under test. The cases with
    // another tag keep length and size equal, so only that tag can refuse the match.
    const Case cases[] = {
        {"identical", song(u"Title"_s, u"Artist"_s, u"Album"_s, 3, 200, 5000), false, true},
        {"case and spaces aside", song(u" title "_s, u"ARTIST"_s, u"album"_s, 3, 200, 1), true, true},
        {"a second longer", song(u"Title"_s, u"Artist"_s, u"Album"_s, 3, 201, 1), true, true},
        {"a second shorter", song(u"Title"_s, u"Artist"_s, u"Album"_s, 3, 199, 1), false, true},
        {"two seconds apart", song(u"Title"_s, u"Artist"_s, u"Album"_s, 3, 202, 1), false, false},
        {"length unknown, same size, sent as it is", song(u"Title"_s, u"Artist"_s, u"Album"_s, 3, 0, 5000),
         false, true},
        {"length unknown, same size, converted", song(u"Title"_s, u"Artist"_s, u"Album"_s, 3, 0, 5000), true,
         false},
        {"other title", song(u"Titles"_s, u"Artist"_s, u"Album"_s, 3, 200, 5000), false, false},
        {"other artist", song(u"Title"_s, u"Artists"_s, u"Album"_s, 3, 200, 5000), false, false},
        {"other album", song(u"Title"_s, u"Artist"_s, u"Live"_s, 3, 200, 5000), false, false},
        {"other track number", song(u"Title"_s, u"Artist"_s, u"Album"_s, 4, 200, 5000), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SongMatcher::sameSong(*c.local, *held, c.converted), c.same);
        // The null entry and the unrelated song come first, so the search has to pass over both to
        // reach the held one.
        EXPECT_EQ(
            SongMatcher::findOnPlayer(*c.local, {nullptr, song(u"x"_s, {}, {}, 0, 0, 0), held}, c.converted),
            c.same ? held : nullptr);
    }
}

TEST(SongMatcher, ASongWithoutTitleIsNeverTakenForOneOnThePlayer) {
    const auto untitled = song({}, {}, {}, 0, 0, 100);
    // All fields and the size agree here, so only the missing title can prevent the match.
    EXPECT_EQ(SongMatcher::findOnPlayer(*untitled, {song({}, {}, {}, 0, 0, 100)}, false), nullptr);
}

} // namespace
