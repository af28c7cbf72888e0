// The player's folder browser over a tree the test builds: path operations, multiple selection, lazy listing
// and reloads while another thread changes the tree under its lock.
#include "views/MyNSBrowser.h"

#include "model/DataFile.h"
#include "model/Directory.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Makes a leaf for the tree. Only the filename is set, because that name is what the cells show
// and what the tests look items up by.
std::shared_ptr<DataFile> file(const QString& name) {
    auto made = std::make_shared<DataFile>();
    made->setFilename(name);
    return made;
}

// A reader that holds the lock the test's writer thread takes.
MyNSBrowser::TreeReader lockedBy(std::recursive_mutex& lock) {
    // The lambda keeps a reference to the mutex, so the mutex has to outlive the browser that
    // holds the reader. The guard covers the whole of read(), so a listing sees no half-made
    // change.
    return [&lock](const std::function<void()>& read) {
        std::lock_guard guard(lock);
        read();
    };
}

// root: a.txt, Music (Live (set1.txt), song.txt), Odd/Name (inner.txt)
std::shared_ptr<Directory> sampleTree() {
    // Adding with a path makes the folders that are not there yet: the second line creates both
    // Music and Live, and the third finds Music already in place.
    auto root = std::make_shared<Directory>();
    root->addItem(file(u"a.txt"_s));
    root->addItem(file(u"set1.txt"_s), {u"Music"_s, u"Live"_s});
    root->addItem(file(u"song.txt"_s), {u"Music"_s});
    root->addItem(file(u"inner.txt"_s), {u"Odd/Name"_s});
    return root;
}

class MyNSBrowserTest : public ::testing::Test {
protected:
    // The tester is made after the reset that installs the tree: it fetches folders from inside its own
    // reset handler, before it counts the reset as over.
    void SetUp() override {
        browser.setTree(tree, lockedBy(lock));
        // Fatal mode aborts at the first broken model rule, so each test on this fixture also
        // checks the model's signals and indexes.
        tester = std::make_unique<QAbstractItemModelTester>(
            browser.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Member order matters. Destruction runs from the bottom up, so the tester goes before the
    // browser whose model it watches, and the mutex goes last, after the reader that refers to it.
    std::recursive_mutex lock;
    std::shared_ptr<Directory> tree = sampleTree();
    MyNSBrowser browser;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// One selection and the answers expected for it. `containing` is the folder that holds the
// selection, and a selected folder counts as its own container: selecting Music gives Music, while
// selecting Music/song.txt gives Music as well.
struct PathCase {
    const char* name;
    QStringList select;
    QString path;
    QStringList containing;
    QString containingPath;
    bool leaf;
};

class MyNSBrowserPaths : public MyNSBrowserTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(MyNSBrowserPaths, SelectionGivesItsPaths) {
    const PathCase& c = GetParam();
    ASSERT_TRUE(browser.selectPath(c.select));
    EXPECT_EQ(browser.pathComponents(), c.select);
    EXPECT_EQ(browser.path(), c.path);
    EXPECT_EQ(browser.containingPathComponents(), c.containing);
    EXPECT_EQ(browser.containingPath(), c.containingPath);
    EXPECT_EQ(browser.currentCellIsLeaf(), c.leaf);
    EXPECT_EQ(browser.hasCurrentCell(), !c.select.isEmpty());
    // The column is the depth minus one, so three components end in column 2 and an empty
    // selection gives -1.
    EXPECT_EQ(browser.selectedColumn(), int(c.select.size()) - 1);
    // Asking for column n gives the first n components. The loop includes both ends: 0 must give
    // an empty list and the full size the whole path.
    for (int column = 0; column <= int(c.select.size()); ++column)
        EXPECT_EQ(browser.pathComponentsToColumn(column), c.select.mid(0, column)) << column;
}

// A containing path ends in a slash and a plain path does not. With nothing selected the plain
// path is empty, but the containing path is still the root, "/".
INSTANTIATE_TEST_SUITE_P(
    Cells, MyNSBrowserPaths,
    ::testing::Values(PathCase{"Nothing", {}, u""_s, {}, u"/"_s, false},
                      PathCase{"FileInColumn0", {u"a.txt"_s}, u"/a.txt"_s, {}, u"/"_s, true},
                      PathCase{"Folder", {u"Music"_s}, u"/Music"_s, {u"Music"_s}, u"/Music/"_s, false},
                      PathCase{"FileInFolder",
                               {u"Music"_s, u"song.txt"_s},
                               u"/Music/song.txt"_s,
                               {u"Music"_s},
                               u"/Music/"_s,
                               true},
                      PathCase{"NestedFolder",
                               {u"Music"_s, u"Live"_s},
                               u"/Music/Live"_s,
                               {u"Music"_s, u"Live"_s},
                               u"/Music/Live/"_s,
                               false},
                      PathCase{"DeepFile",
                               {u"Music"_s, u"Live"_s, u"set1.txt"_s},
                               u"/Music/Live/set1.txt"_s,
                               {u"Music"_s, u"Live"_s},
                               u"/Music/Live/"_s,
                               true},
                      // A slash inside a player's name does not split it.
                      PathCase{"SlashInName",
                               {u"Odd/Name"_s, u"inner.txt"_s},
                               u"/Odd/Name/inner.txt"_s,
                               {u"Odd/Name"_s},
                               u"/Odd/Name/"_s,
                               true}),
    [](const ::testing::TestParamInfo<PathCase>& cell) { return std::string(cell.param.name); });

TEST(MyNSBrowserText, PathComponentsOfText) {
    EXPECT_EQ(MyNSBrowser::pathComponents(u""_s), QStringList());
    // The leading slash must not produce an empty first component.
    EXPECT_EQ(MyNSBrowser::pathComponents(u"/Music/Live/set1.txt"_s),
              (QStringList{u"Music"_s, u"Live"_s, u"set1.txt"_s}));
    EXPECT_EQ(MyNSBrowser::pathComponents(u"/a"_s), QStringList{u"a"_s});
}

TEST_F(MyNSBrowserTest, SeveralCellsOfOneColumnAndTheLastChosenIsCurrent) {
    ASSERT_TRUE(browser.selectPath({u"Music"_s, u"song.txt"_s}));
    // Adds by name within the column already selected, unlike selectPath(), which takes the whole
    // path from the root.
    ASSERT_TRUE(browser.addToSelection(u"Live"_s));
    // The texts come in row order, not in the order of choosing: song.txt was chosen first but
    // stands below Live. The path on the next line follows the cell chosen last.
    EXPECT_EQ(browser.selectedCellTexts(), (QStringList{u"Live"_s, u"song.txt"_s}));
    EXPECT_EQ(browser.path(), u"/Music/Live"_s);
    EXPECT_FALSE(browser.currentCellIsLeaf());
    // An unknown name is answered with false, both when adding a cell and when selecting a path
    // whose first part exists.
    EXPECT_FALSE(browser.addToSelection(u"missing"_s));
    EXPECT_FALSE(browser.selectPath({u"Music"_s, u"missing"_s}));
}

TEST(MyNSBrowserLazy, FoldersAreListedWhenOpened) {
    // No model tester here: it walks every folder.
    std::recursive_mutex lock;
    // Declared after the mutex, so that it is destroyed before it.
    MyNSBrowser browser;
    browser.setTree(sampleTree(), lockedBy(lock));
    QAbstractItemModel* model = browser.model();
    ASSERT_EQ(model->rowCount(), 3); // a.txt, Music, Odd/Name
    EXPECT_EQ(model->index(0, 0).data().toString(), u"a.txt"_s);
    const QModelIndex music = model->index(1, 0);
    EXPECT_EQ(music.data().toString(), u"Music"_s);
    // An unopened folder has to claim children while its row count is still 0, otherwise a view
    // would offer no way to open it. canFetchMore() tells the two states apart.
    EXPECT_TRUE(model->hasChildren(music));
    EXPECT_FALSE(model->hasChildren(model->index(0, 0)));
    EXPECT_TRUE(model->canFetchMore(music));
    EXPECT_EQ(model->rowCount(music), 0);
    // Selecting the folder opens it, which lists its two entries, Live and song.txt.
    ASSERT_TRUE(browser.selectPath({u"Music"_s}));
    EXPECT_FALSE(model->canFetchMore(music));
    EXPECT_EQ(model->rowCount(music), 2);
}

TEST_F(MyNSBrowserTest, ReloadFollowsTheTreeAndKeepsTheSelection) {
    ASSERT_TRUE(browser.selectPath({u"Music"_s, u"Live"_s, u"set1.txt"_s}));
    // The folder is held by its own pointer, so the test can go on changing it after the browser
    // has reloaded.
    std::shared_ptr<Directory> music = Directory::asFolder(tree->itemWithPath({u"Music"_s}));
    {
        // The changes are made under the lock the browser's reader takes, as a real writer would
        // make them.
        std::lock_guard guard(lock);
        music->removeItem(music->itemWithDescription(u"song.txt"_s));
        music->addItem(file(u"Added.txt"_s));
        tree->removeItem(tree->itemWithDescription(u"a.txt"_s));
    }
    browser.reloadColumns();
    QAbstractItemModel* model = browser.model();
    // Without a.txt the root has two rows and Music moves from row 1 to row 0. Inside Music,
    // Added.txt sorts ahead of Live, so the selected path has to be found again by name, not by
    // its old row numbers.
    EXPECT_EQ(model->rowCount(), 2);
    const QModelIndex musicCell = model->index(0, 0);
    ASSERT_EQ(musicCell.data().toString(), u"Music"_s);
    ASSERT_EQ(model->rowCount(musicCell), 2);
    EXPECT_EQ(model->index(0, 0, musicCell).data().toString(), u"Added.txt"_s);
    EXPECT_EQ(browser.path(), u"/Music/Live/set1.txt"_s);

    // The selected item itself goes: the browser falls back without a dangling cell.
    std::shared_ptr<Directory> live = Directory::asFolder(tree->itemWithPath({u"Music"_s, u"Live"_s}));
    {
        std::lock_guard guard(lock);
        music->removeItem(live);
    }
    browser.reloadColumns();
    // Only the absence of the removed folder is required; which cell the browser falls back to is
    // left open.
    EXPECT_FALSE(browser.path().contains(u"Live"_s));

    // A new tree replaces everything; null empties the browser.
    tester.reset();
    browser.setTree(sampleTree(), lockedBy(lock));
    EXPECT_EQ(model->rowCount(), 3);
    // The new tree has the same names as the first, yet the selection does not carry over to it.
    EXPECT_FALSE(browser.hasCurrentCell());
    browser.setTree(nullptr, lockedBy(lock));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(browser.containingPath(), u"/"_s);
}

TEST_F(MyNSBrowserTest, UserChoicesAreClicksButReloadsAreNot) {
    int clicks = 0;
    QObject::connect(&browser, &MyNSBrowser::singleClick, [&] { ++clicks; });
    // Goes through the selection model, as a view does when the user picks a cell.
    browser.selectionModel()->setCurrentIndex(browser.model()->index(0, 0),
                                              QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(clicks, 1);
    browser.reloadColumns();
    // Installing a tree resets the model and its selection, and even that must not count as a
    // click.
    browser.setTree(tree, lockedBy(lock));
    EXPECT_EQ(clicks, 1);
}

// The worker changes the tree under its lock while the browser lists it again and again.
TEST_F(MyNSBrowserTest, ReloadsWhileAnotherThreadChangesTheTree) {
    ASSERT_TRUE(browser.selectPath({u"Music"_s, u"Live"_s}));
    // Looked up before the worker starts, so no lock is needed yet.
    std::shared_ptr<Directory> live = Directory::asFolder(tree->itemWithPath({u"Music"_s, u"Live"_s}));
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        // Even rounds add a file and odd ones remove the last item, as long as more than one is
        // left, so the folder never runs empty. The guard lives for one round, which frees the
        // lock between changes and lets the reloads in.
        for (int i = 0; !stop.load(); ++i) {
            std::lock_guard guard(lock);
            if (i % 2 == 0)
                live->addItem(file(u"f%1.txt"_s.arg(i % 50)));
            else if (live->itemCount() > 1)
                live->removeItem(live->itemAtIndex(live->itemCount() - 1));
        }
    });
    for (int round = 0; round < 300; ++round)
        browser.reloadColumns();
    stop.store(true);
    worker.join();
    // The worker may have made changes after the last reload of the loop. Once it has been joined,
    // one more reload must bring the model level with the folder.
    browser.reloadColumns();
    std::lock_guard guard(lock);
    const QModelIndex liveCell = browser.selectionModel()->currentIndex();
    ASSERT_EQ(liveCell.data().toString(), u"Live"_s);
    ASSERT_EQ(browser.model()->rowCount(liveCell), int(live->itemCount()));
    // Compares row by row, so the order has to agree as well as the number of rows.
    for (std::size_t row = 0; row < live->itemCount(); ++row)
        EXPECT_EQ(browser.model()->index(int(row), 0, liveCell).data().toString(),
                  live->itemAtIndex(row)->description());
}

} // namespace
