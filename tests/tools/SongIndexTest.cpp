#include "tools/SongIndex.h"

#include "SongFixture.h"
#include "tools/SongMatcher.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The index answers what a scan of the list answers, for every song asked, after each change of the list.
class SongIndexTest : public ::testing::Test {
protected:
    void expectSameAsScan(const char* step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(index.size(),
                  std::size_t(std::count_if(list.begin(), list.end(), [](auto& t) { return t; })));
        for (const std::shared_ptr<Track>& asked : asks)
            for (const bool converted : {false, true}) {
                SCOPED_TRACE((asked->title() + u" / "_s + asked->artist()).toStdString());
                EXPECT_EQ(index.findOnPlayer(*asked, converted),
                          SongMatcher::findOnPlayer(*asked, list, converted));
            }
    }

    // Two copies of one song (the first in the list is the one found), songs that differ in one field only,
    // and texts whose case folds beyond ASCII.
    TrackList list{
        song(u"Title"_s, u"Artist"_s, u"Album"_s, 3, 200, 5000),
        nullptr,
        song(u"Other"_s, u"Artist"_s, u"Album"_s, 3, 200, 5000),
        song(u" title "_s, u"ARTIST"_s, u"album"_s, 3, 200, 5000),
        song(u"Title"_s, u"Artist"_s, u"Album"_s, 4, 200, 5000),
        song(u"ÄRGER ΣΟΦΟΣ"_s, u"Straße"_s, u"𐐀 Deseret"_s, 1, 100, 10),
        song(u"Untitled"_s, {}, {}, 0, 0, 77),
    };
    const TrackList asks{
        song(u"title"_s, u"artist"_s, u"ALBUM"_s, 3, 201, 1),
        song(u"Title"_s, u"Artist"_s, u"Album"_s, 3, 0, 5000),
        song(u"Title"_s, u"Artist"_s, u"Album"_s, 4, 199, 1),
        song(u"other"_s, u"artist"_s, u"album"_s, 3, 200, 5000),
        song(u"ärger σοφος"_s, u"STRASSE"_s, u"𐐨 deseret"_s, 1, 100, 10),
        song(u"ärger σοφος"_s, u"straße"_s, u"𐐨 deseret"_s, 1, 100, 10),
        song(u"untitled"_s, {}, {}, 0, 5, 77),
        song(u"  "_s, {}, {}, 0, 0, 77),
        song(u"Nowhere"_s, u"Artist"_s, u"Album"_s, 3, 200, 5000),
    };
    SongIndex index;
};

TEST_F(SongIndexTest, AnswersAsTheScanOfTheListThroughEveryChange) {
    index.build(list);
    expectSameAsScan("built");

    // The first copy goes: the second one is found.
    index.remove(list[0]);
    list.erase(list.begin());
    expectSameAsScan("first copy removed");

    // A re-tagged record takes the old one's place, before the copy that was there before it.
    const auto retagged = song(u"Title"_s, u"Artist"_s, u"Album"_s, 3, 200, 5000);
    index.replace(list[1], retagged);
    list[1] = retagged;
    expectSameAsScan("a record re-tagged into the song");

    const auto appended = song(u"Nowhere"_s, u"artist"_s, u"album"_s, 3, 200, 5000);
    index.append(appended);
    list.push_back(appended);
    expectSameAsScan("appended");

    for (const std::shared_ptr<Track>& track : TrackList(list)) {
        index.remove(track);
        std::erase(list, track);
    }
    expectSameAsScan("emptied");
    EXPECT_EQ(index.size(), 0u);
}

TEST_F(SongIndexTest, TheKeyTellsTheFieldsApart) {
    // A field's end is never taken for the next one's start.
    EXPECT_NE(SongIndex::key(*song(u"ab"_s, u"c"_s, {}, 1, 0, 0)),
              SongIndex::key(*song(u"a"_s, u"bc"_s, {}, 1, 0, 0)));
    EXPECT_NE(SongIndex::key(*song(u"a"_s, {}, {}, 1, 0, 0)),
              SongIndex::key(*song(u"a"_s, {}, {}, 11, 0, 0)));
    EXPECT_EQ(SongIndex::key(*song(u" A "_s, u"B"_s, u"c"_s, 2, 0, 0)),
              SongIndex::key(*song(u"a"_s, u"b"_s, u"C"_s, 2, 9, 9)));
}

} // namespace
