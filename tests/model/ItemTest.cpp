/*
 * Checks what the items of the model have in common: type codes and their texts, IDs, list
 * searches, matching, and a flag shared between threads. Type codes go from a file name's suffix
 * to a number and from the number to a text, and the two steps are tested with separate tables.
 * The list helpers are tried with tracks, files and folders, where ID and description pick the
 * first match and replacing goes by object identity. Log captures show which inputs are reported.
 */
#include "model/DataFile.h"
#include "model/Directory.h"
#include "model/MyBool.h"
#include "model/MyItem.h"
#include "model/Playlist.h"
#include "model/Track.h"
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

struct ExtensionCase {
    const char* path;
    qint32 code;
};
// GoogleTest finds this function through the argument's type and prints the case readably instead
// of as raw bytes.
void PrintTo(const ExtensionCase& c, std::ostream* os) {
    *os << c.path << " -> " << c.code;
}

class FileTypeFromExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(FileTypeFromExtension, GivesTheTableCode) {
    MyItem item;
    // A code that no case expects. If an unknown suffix left the old code in place, 7 would show
    // instead of 43.
    item.setFileType(7);
    item.fileTypeFromExtension(QString::fromUtf8(GetParam().path));
    EXPECT_EQ(item.fileType(), GetParam().code) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Names, FileTypeFromExtension,
                         ::testing::Values(ExtensionCase{"Track.Mp3", 1}, ExtensionCase{"x.mp3", 1},
                                           ExtensionCase{"/music/X.MP3", 1}, ExtensionCase{"song.m4a", 5},
                                           ExtensionCase{"photo.JPG", 13}, ExtensionCase{"a.jpeg", 13},
                                           ExtensionCase{"page.htm", 27}, ExtensionCase{"clip.MPEG", 9},
                                           ExtensionCase{"scan.tif", 15}, ExtensionCase{"a.flac", 31},
                                           ExtensionCase{"README", 43}, ExtensionCase{"archive.tar.gz", 43},
                                           ExtensionCase{"clip.mkv", 43}, ExtensionCase{"trailing.", 43},
                                           ExtensionCase{"dir.mp3/README", 43}, ExtensionCase{"", 43}),
                         [](const ::testing::TestParamInfo<ExtensionCase>& param) {
                             // Test names must be unique and made of letters, digits and
                             // underscores. The index makes them unique: x.mp3 becomes
                             // case1_x_mp3, and the empty path still gets the name case15_.
                             std::string name = "case" + std::to_string(param.index) + "_";
                             // The cast is needed because isalnum is undefined for negative
                             // values, which a plain char can hold.
                             for (const char* c = param.param.path; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

TEST(FileTypeString, TextsOfTheTable) {
    // Texts are not the reverse of the suffix table: song.m4a gets code 5, whose text is MP4,
    // while M4A is the text of 33. Several codes share UNKNOWN.
    const std::pair<qint32, const char*> cases[] = {
        {0, "WAV"},       {5, "MP4"},        {6, "UNKNOWN"}, {12, "UNKNOWN"}, {24, "WINDOWSIMAGEFORMAT"},
        {28, "firmware"}, {30, "Mediacard"}, {33, "M4A"},    {40, "JPX"},     {43, "UNKNOWN"}};
    // Covers the whole loop, so codes whose text is UNKNOWN must not be logged either.
    Log::Capture capture;
    for (const auto& [code, text] : cases) {
        MyItem item;
        item.setFileType(code);
        EXPECT_EQ(item.fileTypeString(), QString::fromUtf8(text)) << code;
    }
    EXPECT_TRUE(capture.lines().empty());
}

TEST(FileTypeString, CodesWithoutTextGiveNullAndALogLine) {
    // 41 and 42 are gaps below the known code 43; the others lie outside the table. They give a
    // null string, which differs from the text UNKNOWN.
    for (qint32 code : {41, 42, 44, -1, 1000}) {
        Log::Capture capture;
        MyItem item;
        item.setFileType(code);
        EXPECT_TRUE(item.fileTypeString().isNull()) << code;
        EXPECT_TRUE(capture.contains(u"invalid libmtp file type %1"_s.arg(code))) << code;
    }
}

TEST(MyItem, DefaultsAndPlainAccessors) {
    MyItem item;
    EXPECT_EQ(item.itemID(), 0u);
    EXPECT_EQ(item.fileType(), 43);
    // The largest 32-bit ID and a negative type code are stored unchanged; the setters do not
    // check a range.
    item.setItemID(0xFFFFFFFFu);
    item.setFileType(-5);
    EXPECT_EQ(item.itemID(), 0xFFFFFFFFu);
    EXPECT_EQ(item.fileType(), -5);
}

TEST(ListHelpers, ItemWithIDTakesTheFirstMatch) {
    EXPECT_EQ(itemWithID(TrackList{}, 3), nullptr);
    auto first = std::make_shared<Track>();
    auto second = std::make_shared<Track>();
    auto other = std::make_shared<Track>();
    first->setItemID(3);
    second->setItemID(3);
    other->setItemID(4);
    // Two tracks share ID 3 and another stands before them, so the search must pass over the first
    // entry and then stop at the first match.
    const TrackList list{other, first, second};
    EXPECT_EQ(itemWithID(list, 3), first);
    EXPECT_EQ(itemWithID(list, 4), other);
    EXPECT_EQ(itemWithID(list, 5), nullptr);
}

TEST(ListHelpers, ItemWithDescriptionIsExact) {
    auto file = std::make_shared<DataFile>();
    file->setFilename(u"Song.mp3"_s);
    auto folder = Directory::initWithName(u"Music"_s);
    // The plain item in front has no name to match and must be passed over, not end the search.
    const ItemList list{std::make_shared<MyItem>(), file, folder};
    EXPECT_EQ(itemWithDescription(list, u"Song.mp3"_s), file);
    EXPECT_EQ(itemWithDescription(list, u"Music"_s), folder);
    EXPECT_EQ(itemWithDescription(list, u"song.mp3"_s), nullptr);
    EXPECT_EQ(itemWithDescription(list, u"Song"_s), nullptr);
}

TEST(ListHelpers, ReplaceObjectSwapsByIdentity) {
    auto a = std::make_shared<Track>();
    auto b = std::make_shared<Track>();
    // As empty as the others but a different object, so replacing must not find it.
    auto lookalike = std::make_shared<Track>();
    auto replacement = std::make_shared<Track>();
    TrackList list{a, b, a};
    {
        // This capture ends with the block, so the silence is demanded of the successful call
        // only.
        Log::Capture capture;
        EXPECT_TRUE(replaceObject(list, a, replacement));
        EXPECT_TRUE(capture.lines().empty());
    }
    // Only the first place of a is replaced; the second keeps the old object.
    EXPECT_EQ(list, (TrackList{replacement, b, a}));

    Log::Capture capture;
    EXPECT_FALSE(replaceObject(list, lookalike, replacement));
    EXPECT_EQ(list, (TrackList{replacement, b, a}));
    EXPECT_TRUE(capture.contains(u"replaceObject:withObject: object to replace not found!"_s));
}

TEST(MatchesString, ItemsWithoutARuleAlwaysPass) {
    auto folder = Directory::initWithName(u"Rock"_s);
    const std::shared_ptr<MyItem> items[] = {folder, std::make_shared<Playlist>(),
                                             std::make_shared<MyItem>()};
    for (const auto& item : items) {
        // The text matches no name here, not even the folder Rock, and still every item passes.
        EXPECT_TRUE(item->matchesString(u"zzz"_s));
        EXPECT_TRUE(item->matchesString(u"rock"_s));
    }
}

TEST(MyBool, ValueIsSeenAcrossThreads) {
    EXPECT_FALSE(MyBool().value());
    EXPECT_TRUE(MyBool(true).value());
    MyBool stop;
    std::thread loop([&stop] {
        while (!stop.value())
            std::this_thread::yield();
    });
    // The loop ends only when the other thread sees this value, so a change that stayed unseen
    // would make join() hang.
    stop.setValue(true);
    loop.join();
    EXPECT_TRUE(stop.value());
}

} // namespace
