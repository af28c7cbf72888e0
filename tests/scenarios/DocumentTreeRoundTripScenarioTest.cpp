// A folder of documents copied to the player with the data view's "Copy to Player" and fetched back into
// another folder with "Copy to Computer", clicked and commanded as a user does.
#include "StoryFixture.h"
#include "model/DataFile.h"
#include "model/Directory.h"

#include <QPushButton>

using namespace stories;

namespace {

class DocumentTreeRoundTrip : public StoryTest, public ::testing::WithParamInterface<Family> {
protected:
    Family family() const { return GetParam(); }
    std::shared_ptr<MyItem> onPlayer(const QStringList& path) {
        return njb().readDataFileTree(
            [&] { return dataTab().baseDir() ? dataTab().baseDir()->itemWithPath(path) : nullptr; });
    }
};

TEST_P(DocumentTreeRoundTrip, CopyToPlayerAndBackGivesTheSameFiles) {
    const bool folders = family() != Family::Njb1;
    plugSaved(family());
    const QString source = scratch.filePath(u"home/Documents"_s);
    UiTest::writePatternFile(source + u"/Docs/readme.txt"_s, 1200, 1);
    UiTest::writePatternFile(source + u"/Docs/notes/a.txt"_s, 70000, 2);
    UiTest::writePatternFile(source + u"/Docs/notes/b.md"_s, 0, 3);
    ASSERT_TRUE(QDir().mkpath(source + u"/Docs/Empty"_s));

    openWindow();
    click(controller->connectButton());
    ASSERT_TRUE(drained());
    ASSERT_TRUE(njb().isConnected());
    showView(MainController::DataView);
    ASSERT_TRUE(drained());
    EXPECT_EQ(statusLine(), u"Connected"_s);

    const Listing before = toolListing();
    clickLocal(source, u"Docs"_s);
    std::size_t first = rowCount();
    press(MenuController::CopyToNJB);
    ASSERT_TRUE(filesFound());
    EXPECT_GT(rowCount(), first) << "Ctrl+U queued nothing";
    ASSERT_TRUE(drained());
    // One row a file, depth first in name order; where folders exist, the empty one is made after them.
    // Without folders, each row says the file goes to the top level and the empty folder is left out.
    QStringList expectedRows;
    if (folders) {
        expectedRows = {u"Uploading file 'a.txt'"_s, u"Uploading file 'b.md'"_s,
                        u"Uploading file 'readme.txt'"_s, u"Creating folder 'Empty'"_s};
    } else {
        for (const QString& path : {u"Docs/notes/a.txt"_s, u"Docs/notes/b.md"_s, u"Docs/readme.txt"_s})
            expectedRows.push_back(
                u"Uploading file '%1' to the top level (this player keeps no folders)"_s.arg(path));
        expectedRows.push_back(u"Leaving out empty folder 'Docs/Empty'"_s);
    }
    EXPECT_EQ(rowDescriptions(first), expectedRows);
    expectRowsFinished(first);
    for (std::size_t row = first; row < rowCount(); ++row) {
        if (rowDescription(row).startsWith(u"Uploading"_s)) {
            EXPECT_EQ(rowText(row, u"Type"_s), u"Uploading File"_s);
            EXPECT_TRUE(statesSpeedIfAny(rowText(row, u"Result"_s)))
                << rowText(row, u"Result"_s).toStdString();
        }
    }
    EXPECT_EQ(statusLine(), u"Connected"_s);

    // The device side shows the tree; the libraries read it from the player.
    if (folders) {
        clickOnPlayer({u"Docs"_s, u"notes"_s, u"a.txt"_s});
        clickOnPlayer({u"Docs"_s, u"Empty"_s});
        EXPECT_TRUE(Directory::asFolder(onPlayer({u"Docs"_s, u"Empty"_s})));
    } else {
        for (const QString& name : {u"readme.txt"_s, u"a.txt"_s, u"b.md"_s}) {
            clickOnPlayer({name});
            EXPECT_TRUE(std::dynamic_pointer_cast<DataFile>(onPlayer({name}))) << name.toStdString();
        }
    }
    Listing expected;
    if (folders)
        expected = {{u"Docs"_s, -1},           {u"Docs/readme.txt"_s, 1200},
                    {u"Docs/notes"_s, -1},     {u"Docs/notes/a.txt"_s, 70000},
                    {u"Docs/notes/b.md"_s, 0}, {u"Docs/Empty"_s, -1}};
    else
        expected = {{u"readme.txt"_s, 1200}, {u"a.txt"_s, 70000}, {u"b.md"_s, 0}};
    // What the player held before (the MTP player's own folders) stays as it was.
    Listing listed = toolListing();
    for (const auto& [path, size] : before) {
        const auto kept = listed.find(path);
        ASSERT_NE(kept, listed.end()) << path.toStdString();
        EXPECT_EQ(kept->second, size) << path.toStdString();
        listed.erase(kept);
    }
    EXPECT_EQ(listed, expected);

    // Back into another folder, chosen in the local browser.
    const QString destination = scratch.filePath(u"home/Fetched"_s);
    ASSERT_TRUE(QDir().mkpath(destination));
    clickLocal(scratch.filePath(u"home"_s), u"Fetched"_s);
    if (folders) {
        clickOnPlayer({u"Docs"_s});
    } else {
        clickOnPlayer({u"a.txt"_s});
        ctrlClickOnPlayer(u"b.md"_s);
        ctrlClickOnPlayer(u"readme.txt"_s);
        ASSERT_EQ(dataTab().njbBrowser()->selectedCellTexts(),
                  (QStringList{u"a.txt"_s, u"b.md"_s, u"readme.txt"_s}));
    }
    first = rowCount();
    menu(MenuController::CopyToComputer);
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowCount() - first, 3u);
    for (std::size_t row = first; row < rowCount(); ++row) {
        EXPECT_TRUE(rowDescription(row).startsWith(u"Downloading file '"_s))
            << rowDescription(row).toStdString();
        EXPECT_EQ(rowText(row, u"Type"_s), u"Downloading File"_s);
    }
    expectRowsFinished(first);
    if (folders) {
        EXPECT_EQ(UiTest::treeOf(destination + u"/Docs"_s, true), UiTest::treeOf(source + u"/Docs"_s, true));
    } else {
        const Tree flat{{u"readme.txt"_s, hashOf(source + u"/Docs/readme.txt"_s)},
                        {u"a.txt"_s, hashOf(source + u"/Docs/notes/a.txt"_s)},
                        {u"b.md"_s, hashOf(source + u"/Docs/notes/b.md"_s)}};
        EXPECT_EQ(UiTest::treeOf(destination, true), flat);
    }
    EXPECT_EQ(statusLine(), u"Connected"_s);
}

INSTANTIATE_TEST_SUITE_P(Players, DocumentTreeRoundTrip,
                         ::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1), familyParamName);

} // namespace
