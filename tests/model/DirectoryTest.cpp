/*
 * Checks how folders order, find, add and remove entries, how file entries are made from paths on
 * disk, and how path arrays are cleaned and joined. Entries are ordered by name without regard to
 * case, the newest first among equals, but looked up by exact name. insertItem() places an entry
 * at once, while appendItem() leaves that to a later placeAppendedItems(). The order table and the
 * random rounds hold both ways to the same outcome and compare identifiers, since equal names
 * would hide a swap.
 */
#include "model/Directory.h"

#include "model/DataFile.h"
#include "platform/Log.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<DataFile> file(const char* name) {
    auto f = std::make_shared<DataFile>();
    f->setFilename(QString::fromUtf8(name));
    return f;
}

QStringList names(const Directory& directory) {
    QStringList result;
    for (const auto& item : directory)
        result << item->description();
    return result;
}

TEST(DataFile, Defaults) {
    DataFile f;
    EXPECT_EQ(f.size(), 0u);
    EXPECT_TRUE(f.filename().isNull());
    EXPECT_TRUE(f.fullPath().isNull());
    EXPECT_EQ(f.fileType(), 43);
    f.setFilename(QString());
    EXPECT_FALSE(f.filename().isNull());
}

TEST(DataFile, MatchesStringLooksAtTheFileName) {
    auto f = file("Holiday Photos.JPG");
    f->setFullPath(u"/home/me/secret/Holiday Photos.JPG"_s);
    EXPECT_TRUE(f->matchesString(u"photos.jpg"_s));
    EXPECT_TRUE(f->matchesString(u"DAY"_s));
    EXPECT_FALSE(f->matchesString(u"secret"_s));
}

// For a link, the size is that of the file it points to, while name and path stay those of the
// link. The two names differ so that a mix-up shows.
TEST(DataFile, FromPathFollowsSymbolicLinks) {
    QTemporaryDir dir;
    const QString target = dir.filePath(u"target.mp3"_s);
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(1234, 'x'));
    // QFile buffers writes, so the file is closed before its size is read; until then it could be
    // shorter than 1234 bytes.
    out.close();
    const QString link = dir.filePath(u"Link.TXT"_s);
    ASSERT_TRUE(QFile::link(target, link));

    const std::shared_ptr<DataFile> f = DataFile::dataFileFromPath(link);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->size(), 1234u);
    EXPECT_EQ(f->filename(), u"Link.TXT"_s);
    EXPECT_EQ(f->fullPath(), link);
    EXPECT_EQ(f->fileType(), 26);
    EXPECT_EQ(f->itemID(), 0u);
}

// The capture is made anew for each path, so the message for the first cannot satisfy the check
// for the second.
TEST(DataFile, FromPathOfMissingFileOrDanglingLinkIsLogged) {
    QTemporaryDir dir;
    const QString dangling = dir.filePath(u"dangling"_s);
    ASSERT_TRUE(QFile::link(dir.filePath(u"gone"_s), dangling));
    for (const QString& path : {dir.filePath(u"missing.txt"_s), dangling}) {
        Log::Capture capture;
        EXPECT_EQ(DataFile::dataFileFromPath(path), nullptr);
        EXPECT_TRUE(capture.contains(u"Cannot read file %1"_s.arg(path)));
    }
}

TEST(Directory, InsertKeepsCaseInsensitiveOrderAndPutsEqualNamesFirst) {
    auto root = std::make_shared<Directory>();
    auto lowerA = file("a.txt");
    for (const auto& item : ItemList{file("b.txt"), file("A.txt"), lowerA, Directory::initWithName(u"C"_s)})
        root->insertItem(item);
    EXPECT_EQ(names(*root), (QStringList{u"a.txt"_s, u"A.txt"_s, u"b.txt"_s, u"C"_s}));
    EXPECT_EQ(root->itemAtIndex(0), lowerA);
    EXPECT_EQ(root->itemAtIndex(4), nullptr);
    EXPECT_EQ(root->itemWithDescription(u"A.txt"_s)->description(), u"A.txt"_s);
    EXPECT_FALSE(root->containsItemWithName(u"c"_s));
    EXPECT_TRUE(root->containsItemWithName(u"C"_s));
}

// Names inserted one by one (each item's identifier is its place in the row) and the identifiers in the order
// the folder holds them: case folded to lower case per UTF-16 unit, no natural number order, entries of equal
// name without regard to case newest first, folders and files alike.
struct OrderCase {
    const char* name;
    std::vector<const char*> inserted; // UTF-8; a leading '/' makes a folder of the rest
    std::vector<quint32> expected;
};

// Track1 is a prefix of track10 and comes first; track10 precedes track2 because '1' is less than
// '2', which gives 2, 0, 1. Lower case matters for punctuation: '[' (0x5B) sorts before 'a' (0x61)
// but would follow 'A' (0x41). The long s joins s, while the sharp s stays one character and sorts
// after z. U+10400 starts with the unit 0xD801 and so precedes U+FF41; U+10428 counts as equal to
// it and, being newer, goes in front.
const OrderCase kOrderCases[] = {
    {"CaseAndFoldersAmongFiles", {"b.txt", "A.txt", "a.txt", "/C", "B.TXT", "c"}, {2, 1, 4, 0, 5, 3}},
    {"SameNameThreeTimes", {"x", "x", "/x", "y", ""}, {4, 2, 1, 0, 3}},
    {"PrefixesAndPunctuation",
     {"abc", "ab", "ab ", "ab-", "ab_", "AB", "a", "A1", "[1"},
     {8, 6, 7, 5, 1, 2, 3, 4, 0}},
    {"DigitsAreCharacters", {"track10", "track2", "Track1"}, {2, 0, 1}},
    {"LatinGreekAndSpecialFolds",
     {"\u00e9", "\u00c9", "e", "f", "z", "\u00df", "SS", "\u017f", "s", "\u03a9", "\u03c9", "\u212a", "k",
      "l"},
     {2, 3, 12, 11, 13, 8, 7, 6, 4, 5, 1, 0, 10, 9}},
    {"OutsideTheBasicPlaneSortsByCodeUnit",
     {"\U00010400", "\U00010428", "\uff21", "\uff41", "\u4e2d", "~"},
     {5, 4, 1, 0, 3, 2}},
};

// An empty name is valid input: name[0] is then the terminating zero, and the entry becomes a
// file.
std::shared_ptr<MyItem> entry(const char* name, quint32 id) {
    std::shared_ptr<MyItem> item;
    if (name[0] == '/')
        item = Directory::initWithName(QString::fromUtf8(name + 1));
    else
        item = file(name);
    item->setItemID(id);
    return item;
}

std::vector<quint32> identifiers(const Directory& directory) {
    std::vector<quint32> result;
    for (const auto& item : directory)
        result.push_back(item->itemID());
    return result;
}

TEST(Directory, InsertOrderTable) {
    for (const OrderCase& c : kOrderCases) {
        auto root = std::make_shared<Directory>();
        for (std::size_t i = 0; i < c.inserted.size(); ++i)
            root->insertItem(entry(c.inserted[i], static_cast<quint32>(i)));
        EXPECT_EQ(identifiers(*root), c.expected) << c.name;

        // The same entries appended to a folder below the root and placed in one go.
        auto top = std::make_shared<Directory>();
        // The entries go into a folder below the one that placeAppendedItems() is called on, which
        // shows that the call reaches sub-folders.
        auto data = top->addNewDirectory({u"Data"_s});
        for (std::size_t i = 0; i < c.inserted.size(); ++i)
            data->appendItem(entry(c.inserted[i], static_cast<quint32>(i)));
        top->placeAppendedItems();
        EXPECT_EQ(identifiers(*data), c.expected) << c.name << " appended";
    }
}

// Builds two equal trees per round, sends the same entries to one by insertItem() and to the other
// by appendItem(), and expects the same order in the root and in the sub-folder.
TEST(Directory, PlacingAppendedItemsMatchesInsertingThemOneByOne) {
    // Many of these names differ only in case, so ties, and with them the newest-first rule, come
    // up often.
    const QStringList kNames{u"a"_s,          u"A"_s,          u"b"_s, u"B"_s,      u"ab"_s, u"aB"_s,
                             u"\u00e9"_s,     u"\u00c9"_s,     u"s"_s, u"\u017f"_s, u"S"_s,  u""_s,
                             u"\U00010400"_s, u"\U00010428"_s, u"z"_s, u"_"_s};
    // The fixed seed repeats the same rounds on each run, so a round number from a failure can be
    // reproduced.
    std::mt19937 random(20270102);
    quint32 nextID = 1;
    auto randomFile = [&] {
        auto f = std::make_shared<DataFile>();
        f->setFilename(kNames[static_cast<qsizetype>(random() % static_cast<unsigned>(kNames.size()))]);
        f->setItemID(nextID++);
        return f;
    };
    for (int round = 0; round < 300; ++round) {
        // A folder of inserted entries, or one made with its entries as given, in order or not.
        ItemList initial;
        for (unsigned i = random() % 6; i > 0; --i)
            initial.push_back(randomFile());
        // Every third round hands the entries to initWithName(), which does not sort them, so
        // later ones must find their place in a folder that may be out of order.
        const bool given = round % 3 == 2;
        auto makeRoot = [&] {
            auto root = given ? Directory::initWithName(u"root"_s, initial) : std::make_shared<Directory>();
            if (!given)
                for (const auto& item : initial)
                    root->insertItem(item);
            auto sub = root->addNewDirectory({u"Sub"_s});
            // File identifiers start at 1, so 0 marks the sub-folder without a clash.
            sub->setItemID(0);
            return std::pair{root, sub};
        };
        auto [inserted, insertedSub] = makeRoot();
        auto [appended, appendedSub] = makeRoot();
        for (unsigned i = random() % 40; i > 0; --i) {
            auto item = randomFile();
            const bool intoSub = random() % 2 == 0;
            (intoSub ? insertedSub : inserted)->insertItem(item);
            (intoSub ? appendedSub : appended)->appendItem(item);
        }
        if (round % 4 == 1) {
            // An entry inserted on top of appended ones takes its place after them.
            auto item = randomFile();
            inserted->insertItem(item);
            // Nothing has placed the appended entries yet, so insertItem() has to reckon with
            // them: among equal names, this entry must rank as the newest.
            appended->insertItem(item);
        }
        appended->placeAppendedItems();
        ASSERT_EQ(identifiers(*appended), identifiers(*inserted)) << "round " << round;
        ASSERT_EQ(identifiers(*appendedSub), identifiers(*insertedSub)) << "round " << round;
    }
}

TEST(Directory, InitWithContentsKeepsTheGivenOrder) {
    auto dir = Directory::initWithName(u"x"_s, ItemList{file("z"), file("a")});
    EXPECT_EQ(names(*dir), (QStringList{u"z"_s, u"a"_s}));
    EXPECT_EQ(Directory::initWithName(u"y"_s, ItemList{})->itemCount(), 0u);
}

// An empty path means the folder itself. Parts must match exactly, and a missing part or a file in
// the middle of the path gives null.
TEST(Directory, ItemWithPath) {
    auto root = std::make_shared<Directory>();
    auto song = file("song.mp3");
    auto music = root->addNewDirectory({u"Music"_s});
    root->addItem(song, {u"Music"_s, u"Rock"_s});
    root->addItem(file("Notes"));

    EXPECT_EQ(root->itemWithPath({}), root);
    EXPECT_EQ(root->itemWithPath({u"Music"_s}), music);
    EXPECT_EQ(root->itemWithPath({u"Music"_s, u"Rock"_s, u"song.mp3"_s}), song);
    EXPECT_EQ(root->itemWithPath({u"Music"_s, u"Jazz"_s, u"song.mp3"_s}), nullptr);
    EXPECT_EQ(root->itemWithPath({u"music"_s}), nullptr);
    EXPECT_EQ(root->itemWithPath({u"Notes"_s, u"song.mp3"_s}), nullptr);
}

TEST(Directory, ItemWithPathThroughAFileOfTheNameGivesNull) {
    auto root = std::make_shared<Directory>();
    root->addItem(file("Music"));
    EXPECT_EQ(root->itemWithPath({u"Music"_s, u"song.mp3"_s}), nullptr);
}

// Repeating a path returns the existing folder, so the call serves both to find and to create.
TEST(Directory, AddNewDirectoryMakesTheChainOnce) {
    auto root = std::make_shared<Directory>();
    EXPECT_EQ(root->addNewDirectory({}), root);
    auto rock = root->addNewDirectory({u"Music"_s, u"Rock"_s});
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->name(), u"Rock"_s);
    EXPECT_EQ(root->addNewDirectory({u"Music"_s, u"Rock"_s}), rock);
    EXPECT_EQ(root->itemCount(), 1u);
    EXPECT_EQ(root->itemWithPath({u"Music"_s, u"Rock"_s}), rock);
}

// A file of the wanted name does not stand in for the folder; a new one is created beside it.
TEST(Directory, AddNewDirectoryBesideAFileOfTheSameName) {
    auto root = std::make_shared<Directory>();
    auto music = file("Music");
    root->addItem(music);
    auto folder = root->addNewDirectory({u"Music"_s});
    ASSERT_NE(folder, nullptr);
    EXPECT_NE(std::static_pointer_cast<MyItem>(folder), std::static_pointer_cast<MyItem>(music));
    EXPECT_EQ(root->itemCount(), 2u);
    // The new folder sorts before the file of equal name.
    EXPECT_EQ(root->itemAtIndex(0), folder);
}

// Returns the folder that received the entry: the root for an empty or omitted path, otherwise the
// last folder of the path, created if needed.
TEST(Directory, AddItemAnswersTheFolderItWentInto) {
    auto root = std::make_shared<Directory>();
    auto a = file("a");
    EXPECT_EQ(root->addItem(a, QStringList()), root);
    EXPECT_EQ(root->addItem(file("b")), root);
    auto sub = root->addItem(file("c"), {u"Sub"_s});
    EXPECT_EQ(sub->name(), u"Sub"_s);
    EXPECT_EQ(names(*root), (QStringList{u"a"_s, u"b"_s, u"Sub"_s}));
    EXPECT_EQ(names(*sub), (QStringList{u"c"_s}));
}

// Removal goes by identity, not by name: another file called a leaves the count at 3, while the
// object itself is taken out at both places.
TEST(Directory, RemoveItemDropsEveryOccurrence) {
    auto a = file("a");
    auto b = file("b");
    auto dir = Directory::initWithName(u"d"_s, ItemList{a, b, a});
    dir->removeItem(file("a"));
    EXPECT_EQ(dir->itemCount(), 3u);
    dir->removeItem(a);
    EXPECT_EQ(names(*dir), (QStringList{u"b"_s}));
}

// Folders at every depth are mapped by identifier. The file with 11 is left out, so 0, 5, 7 and 9
// make 4 entries.
TEST(Directory, FlattenMapsEveryFolderAndTheLaterWins) {
    auto root = std::make_shared<Directory>();
    auto five = root->addNewDirectory({u"five"_s});
    five->setItemID(5);
    auto seven = root->addNewDirectory({u"seven"_s});
    seven->setItemID(7);
    auto nine = root->addNewDirectory({u"seven"_s, u"nine"_s});
    nine->setItemID(9);
    auto f = file("file");
    f->setItemID(11);
    seven->addItem(f);

    auto map = root->flatten();
    EXPECT_EQ(map.size(), 4u);
    EXPECT_EQ(map[0], root);
    EXPECT_EQ(map[5], five);
    EXPECT_EQ(map[7], seven);
    EXPECT_EQ(map[9], nine);

    auto again = root->addNewDirectory({u"zeta"_s});
    // This identifier already belongs to five, which zeta, coming later in the order, replaces in
    // the map.
    again->setItemID(5);
    EXPECT_EQ(root->flatten()[5], again);
}

TEST(Directory, CopyIsTheSameDirectory) {
    auto root = std::make_shared<Directory>();
    EXPECT_EQ(root->copy(), root);
}

// At most one empty part is dropped at each end, and empty parts further inside stay.
TEST(PathArrays, Normalize) {
    const std::pair<QStringList, QStringList> cases[] = {
        {{}, {}},
        {{u""_s}, {}},
        {{u""_s, u""_s}, {}},
        {{u""_s, u"Music"_s, u"Rock"_s, u""_s}, {u"Music"_s, u"Rock"_s}},
        {{u""_s, u""_s, u"a"_s, u""_s, u""_s}, {u""_s, u"a"_s, u""_s}},
        {{u"a"_s, u""_s, u"b"_s}, {u"a"_s, u""_s, u"b"_s}},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(Directory::normalizePathArray(input), expected) << input.join(u'|').toStdString();
    // Splitting leaves an empty part before the leading and after the trailing backslash, and
    // normalizing takes both away. A lone backslash splits into two empty parts and ends as an
    // empty list.
    EXPECT_EQ(Directory::normalizePathArray(u"\\Music\\Rock\\"_s.split(u'\\')),
              (QStringList{u"Music"_s, u"Rock"_s}));
    EXPECT_EQ(Directory::normalizePathArray(u"\\"_s.split(u'\\')), QStringList());
}

// The text begins and ends with a backslash, and an empty array gives a single one. Empty parts
// are skipped, so separators are not doubled.
TEST(PathArrays, StringFromPathArray) {
    EXPECT_EQ(Directory::stringFromPathArray({}), u"\\"_s);
    EXPECT_EQ(Directory::stringFromPathArray({u"Music"_s, u"Rock"_s}), u"\\Music\\Rock\\"_s);
    EXPECT_EQ(Directory::stringFromPathArray({u""_s, u"a"_s, u""_s, u"b"_s}), u"\\a\\b\\"_s);
    EXPECT_EQ(Directory::arrayWithFirstObjectRemoved({u"a"_s, u"b"_s}), QStringList{u"b"_s});
}

} // namespace
