// The data view in the whole window against the virtual players, through the real libraries: folder trees
// sent and fetched again byte for byte, what the libraries' own tools then list, new folders, recursive
// deletion, local names of odd player names, and the failures on the way.
#include "views/DataTab.h"

#include "LibraryTools.h"
#include "TagFixtures.h"
#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "model/DataFile.h"
#include "model/Directory.h"
#include "model/FilesizeFormatter.h"
#include "mtp/MtpPlayer.h"
#include "njb/NjbFault.h"
#include "njb/NjbPlayer.h"
#include "views/FileSystemBrowser.h"
#include "views/MyNSBrowser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QThread>

#include <atomic>
#include <map>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::StoreObject;

// Readable texts in failure messages.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Tree = UiTest::Tree;

// Relative path → size for files, -1 for folders.
using Listing = LibraryTools::DataListing;

// Builds from a local folder the listing a player's tool should give once that folder is stored as
// `under`. The root gets its own -1 entry, so an empty folder still leaves one line. With root
// ".../source/Tree" and under "Tree", the file sub/b.bin of 300000 bytes becomes "Tree/sub/b.bin"
// → 300000.
Listing expectedListing(const QString& root, const QString& under) {
    Listing listing;
    listing[under] = -1;
    QDirIterator walk(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        listing[under + u'/' + QDir(root).relativeFilePath(path)] =
            walk.fileInfo().isDir() ? -1 : walk.fileInfo().size();
    }
    return listing;
}

// Cuts a whole-player listing down to one folder, since the player may hold other entries beside
// it. The result is empty when the folder is not there, which one test uses to show that nothing
// arrived.
Listing below(const Listing& all, const QString& under) {
    Listing part;
    for (const auto& [path, size] : all) {
        // The slash keeps a neighbour with a longer name out: "Tree2/a" starts with "Tree" but is
        // not below it, while the folder's own entry needs the separate equality.
        if (path == under || path.startsWith(under + u'/'))
            part[path] = size;
    }
    return part;
}

// Fixture for one player and one window. A test calls open() first, then works through tab() and
// njb(). To look at the player with the libraries' tools it calls disconnect() and then
// toolListing(); reconnect() goes back to the window. The same tree can thus be checked in the
// browser, in the device object through onPlayer(), in the store itself and in the tools' output.
class DataTabTest : public UiTest {
protected:
    DataTab* tab() const { return static_cast<DataTab*>(controller->dataTab()); }

    // `configure` may add objects to the store (addObject) before the player is plugged in.
    void open(Family family, const std::function<void(testbed::Store&)>& configure = {}) {
        plug(family, 0, configure);
        playerDirectory = scratch.filePath(u"player"_s);
        // Gives the store a directory on disk, which the library tools read later. It is saved
        // here before the window starts, and disconnect() commits the store again once the test
        // has changed it.
        ASSERT_TRUE(store->saveTo(playerDirectory.toStdString()));
        start();
        ASSERT_TRUE(connect());
        controller->selectTab(MainController::DataView);
        ASSERT_TRUE(drained());
    }

    // Connecting queues work of its own, so the queue is drained before the test reads the tree or
    // the buttons.
    void reconnect() {
        ASSERT_TRUE(connect());
        ASSERT_TRUE(drained());
    }

    // The order matters: the commit comes after the queue has drained, so it takes in what the
    // last tasks changed. Call this before toolListing(), as the tests here do.
    void disconnect() {
        controller->disconnectFromNJB();
        ASSERT_TRUE(drained());
        store->commit();
    }

    // Reads the directory on disk, not the live store, so changes since the last commit may be
    // absent. Every family other than Mtp goes to the njb tool.
    Listing toolListing(Family family) {
        return family == Family::Mtp ? LibraryTools::mtpDataListing(playerDirectory)
                                     : LibraryTools::njbDataListing(playerDirectory);
    }

    // Makes a folder in the scratch directory, missing parents included, so a name such as
    // "Users/u/Photos" works, and an existing folder is no error. It uses EXPECT because gtest's
    // ASSERT macros need a function that returns void.
    QString folder(const QString& name) {
        const QString path = scratch.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // Sets the local side for both directions: copyToNJB() sends the folder shown here under its
    // own name, and copyFromNJB() writes into it.
    void showLocal(const QString& path) { tab()->browser()->setBaseLocation(path); }

    // Puts an object straight into the virtual player, past the window and the queue. Parent 0 is
    // the top level; for a deeper entry pass the id an earlier call returned. Calls can be nested
    // as arguments, because the inner one has given the lock back before the outer one takes it.
    std::uint32_t addObject(StoreObject::Kind kind, std::uint32_t parent, const std::string& name,
                            std::uint64_t size = 0, std::uint64_t seed = 1) {
        auto lock = store->lock();
        StoreObject object;
        object.kind = kind;
        object.parentId = parent;
        object.name = name;
        object.format = kind == StoreObject::Kind::Folder ? 0x3001 : 0x3004;
        // A folder has no content, so size and seed count for files alone. The same pair gives the
        // same bytes again, which lets a test work out what a downloaded file must hold.
        if (kind != StoreObject::Kind::Folder)
            object.content = testbed::Content::synthetic(size, seed);
        return store->add(object).id;
    }

    // Counts the finished rows too. Tests note the count before a command and take the rows from
    // there on as the ones the command added.
    std::size_t rowCount() const { return queue().queueItems().size(); }
    QString rowDescription(std::size_t row) const { return queue().queueItems().at(row)->description(); }

    // Checks the rows from `first` to the end of the queue. With no new rows the loop does nothing
    // and the check passes, so a test that needs rows to appear must also compare the count.
    void expectFinishedFrom(std::size_t first) {
        for (std::size_t row = first; row < rowCount(); ++row)
            EXPECT_EQ(rowState(int(row)), QueueTabItem::Finished)
                << rowDescription(row).toStdString() << ": " << rowResult(int(row)).toStdString();
    }

    // Looks a path up in the device object's tree, which is neither the browser's model nor the
    // store. The result is null when there is no base folder or no such entry. The path begins
    // with the storage's name when the player shows several storages.
    std::shared_ptr<MyItem> onPlayer(const QStringList& path) {
        return njb().readDataFileTree(
            [&] { return tab()->baseDir() ? tab()->baseDir()->itemWithPath(path) : nullptr; });
    }

    // Holds the worker in a task of its own until released, so that the test can act between a command and
    // the tasks it queued.
    void holdWorker() {
        // Set before the task is queued; otherwise the worker could read false and end the task at
        // once. The task takes a row of its own, so tests count rows after this call, and they
        // must store false before drained(), which would otherwise wait on a task that does not
        // end.
        held.store(true);
        tab()->addToQueue(visibleTask([this] {
            while (held.load())
                QThread::msleep(2);
            return NJBTransactionResult::initWithSuccess(true);
        }));
    }

    // The cast is unchecked: call this only while the plugged player is an MTP one.
    testbed::MtpPlayer& mtpPlayer() { return static_cast<testbed::MtpPlayer&>(*plugged->device()); }

    // Where the tools look for the player's contents. open() sets it for the first player; a test
    // that plugs in another must save that store and point this at the new place.
    QString playerDirectory;
    // Atomic because the test's thread writes it while the worker polls it.
    std::atomic<bool> held{false};
};

// A local tree with everything a careless copy gets wrong.
void makeLocalTree(const QString& root, bool big) {
    // An ASSERT that fails in here leaves this helper only, and the calling test goes on.
    ASSERT_TRUE(QDir().mkpath(root + u"/sub/deeper"_s));
    ASSERT_TRUE(QDir().mkpath(root + u"/Empty"_s));
    ASSERT_TRUE(QDir().mkpath(root + u"/Outer/Inner"_s)); // a folder that holds only an empty folder
    // All sizes differ, from 0 to 100000000 bytes, so two files swapped on the way would show even
    // in the tools' listings, which hold sizes and no content.
    UiTest::writePatternFile(root + u"/a.txt"_s, 1000, 1);
    UiTest::writePatternFile(root + u"/Ünïcødé файл.txt"_s, 5000, 2);
    UiTest::writePatternFile(root + u"/zero.bin"_s, 0, 3);
    // The one file that must not arrive: the upload leaves hidden files out, and the round trip
    // checks for that.
    UiTest::writePatternFile(root + u"/.hidden"_s, 10, 4);
    UiTest::writePatternFile(root + u"/sub/b.bin"_s, 300000, 5);
    UiTest::writePatternFile(root + u"/sub/deeper/c.txt"_s, 20, 6);
    if (big)
        UiTest::writePatternFile(root + u"/sub/big.bin"_s, 100ll * 1000 * 1000, 7);
}

// Runs for the two families that keep folders. The first-generation player has a test of its own,
// since its uploads are flattened.
class DataTabRoundTrip : public DataTabTest, public ::testing::WithParamInterface<Family> {};

// One tree goes through the whole life of a folder: sent, fetched, listed by the tools, given a
// new folder, partly deleted and listed again. Each stage builds on what the one before it left on
// the player.
TEST_P(DataTabRoundTrip, FolderTreeUpThenDownIsTheSameByteForByte) {
    const Family family = GetParam();
    // The second storage changes the paths. On MTP an entry is reached as "Internal storage",
    // "Tree", "sub"; on the other family, which gets no card, as "Tree", "sub". `top` holds that
    // difference for the rest of the test.
    open(family, [family](testbed::Store& made) {
        if (family != Family::Mtp)
            return;
        testbed::Storage card;
        card.id = 0x00020001;
        card.description = "SD card";
        card.capacity = 2ull * 1000 * 1000 * 1000;
        made.storages.push_back(card);
    });
    // With two storages the tree goes into the internal one's entry.
    const QStringList top = family == Family::Mtp ? QStringList{u"Internal storage"_s} : QStringList{};
    const QString source = folder(u"source"_s) + u"/Tree"_s;
    makeLocalTree(source, family == Family::Mtp);
    showLocal(source);
    // An upload goes below whatever is selected on the player's side, so the storage has to be
    // chosen before the copy.
    if (!top.isEmpty()) {
        ASSERT_TRUE(tab()->njbBrowser()->selectPath(top));
    }
    ASSERT_EQ(tab()->browser()->path(), source);
    ASSERT_TRUE(tab()->copyToNJBButton()->isEnabled());

    std::size_t first = rowCount();
    tab()->copyToNJB();
    ASSERT_TRUE(drained());
    // Needed beside the next check, which would pass if the copy had queued nothing.
    EXPECT_GT(rowCount(), first);
    expectFinishedFrom(first);
    // The cast tells a file from a folder of that name. The next lines check that a folder holding
    // nothing but an empty folder was made as well, and that the hidden file was not sent.
    EXPECT_TRUE(std::dynamic_pointer_cast<DataFile>(
        onPlayer(top + QStringList{u"Tree"_s, u"sub"_s, u"deeper"_s, u"c.txt"_s})));
    EXPECT_TRUE(Directory::asFolder(onPlayer(top + QStringList{u"Tree"_s, u"Outer"_s, u"Inner"_s})));
    EXPECT_FALSE(onPlayer(top + QStringList{u"Tree"_s, u".hidden"_s}));
    // The browser shows what the device object's tree holds.
    ASSERT_TRUE(
        tab()->njbBrowser()->selectPath(top + QStringList{u"Tree"_s, u"sub"_s, u"deeper"_s, u"c.txt"_s}));

    const QString destination = folder(u"destination"_s);
    showLocal(destination);
    ASSERT_TRUE(tab()->njbBrowser()->selectPath(top + QStringList{u"Tree"_s}));
    ASSERT_TRUE(tab()->copyFromNJBButton()->isEnabled());
    first = rowCount();
    tab()->copyFromNJB();
    ASSERT_TRUE(drained());
    expectFinishedFrom(first);
    // The two sides are read with different flags on purpose: the source still holds .hidden,
    // which was not sent, and the trees must come out equal all the same.
    EXPECT_EQ(UiTest::treeOf(destination + u"/Tree"_s, true), UiTest::treeOf(source, false));

    // The libraries' own tools see the tree that was sent, hidden file left out.
    disconnect();
    // Removed before the comparison, so that the hidden file is on neither side. The tool's paths
    // carry no storage name, unlike those for onPlayer(), which is why `top` is not used here.
    QFile::remove(source + u"/.hidden"_s);
    EXPECT_EQ(below(toolListing(family), u"Tree"_s), expectedListing(source, u"Tree"_s));

    reconnect();
    // Selects a file, not a folder: the new folder must then be made beside it, in "sub".
    ASSERT_TRUE(tab()->njbBrowser()->selectPath(top + QStringList{u"Tree"_s, u"sub"_s, u"b.bin"_s}));
    tab()->newFolderText()->setText(u"Made Here"_s);
    ASSERT_TRUE(tab()->newFolderButton()->isEnabled());
    tab()->newFolderButton()->click();
    ASSERT_TRUE(drained());
    EXPECT_TRUE(Directory::asFolder(onPlayer(top + QStringList{u"Tree"_s, u"sub"_s, u"Made Here"_s})));
    EXPECT_TRUE(tab()->njbBrowser()->selectPath(top + QStringList{u"Tree"_s, u"sub"_s, u"Made Here"_s}));

    ASSERT_TRUE(tab()->njbBrowser()->selectPath(top + QStringList{u"Tree"_s, u"sub"_s}));
    // The answer is laid ready before the command that asks. Button 1 confirms the deletion;
    // button 0 declines it, as another test shows.
    alerts->answer(1);
    first = rowCount();
    tab()->deleteFromNJB();
    ASSERT_TRUE(drained());
    expectFinishedFrom(first);
    EXPECT_FALSE(onPlayer(top + QStringList{u"Tree"_s, u"sub"_s}));
    EXPECT_TRUE(onPlayer(top + QStringList{u"Tree"_s, u"a.txt"_s}));
    // The browser has to have dropped the folder too; the two checks above look at the device
    // object alone.
    EXPECT_FALSE(tab()->njbBrowser()->selectPath(top + QStringList{u"Tree"_s, u"sub"_s}));

    disconnect();
    Listing expected = expectedListing(source, u"Tree"_s);
    // erase() returns the next entry, so the loop steps on by itself only when it keeps one. The
    // prefix covers "Tree/sub" and all below it, and nothing else in this tree starts that way.
    // "Made Here" needs no care: it lay in "sub" and was never in the local tree.
    for (auto it = expected.begin(); it != expected.end();)
        it = it->first.startsWith(u"Tree/sub"_s) ? expected.erase(it) : std::next(it);
    EXPECT_EQ(below(toolListing(family), u"Tree"_s), expected);
}

INSTANTIATE_TEST_SUITE_P(Players, DataTabRoundTrip, ::testing::Values(Family::Mtp, Family::Njb3),
                         [](const ::testing::TestParamInfo<Family>& cell) {
                             // The name becomes part of the test's name, where gtest takes only
                             // letters, digits and underscores.
                             return std::string(testbed::toString(cell.param));
                         });

// A first-generation player keeps no folders: what is sent lands in its one list of files, and comes back
// the same.
// Two entries of one name in a folder: fetching or deleting the one chosen acts on that one, by its id.
TEST_P(DataTabRoundTrip, TheChosenOfTwoSameNamedFilesIsTheOneFetchedAndDeleted) {
    // Filled in by the callback while open() runs. The files have the same name and different
    // sizes, 1000 and 2000, so the size of the fetched file tells which of them it was.
    std::uint32_t firstId = 0;
    std::uint32_t secondId = 0;
    open(GetParam(), [&](testbed::Store&) {
        firstId = addObject(StoreObject::Kind::File, 0, "x.txt", 1000, 21);
        secondId = addObject(StoreObject::Kind::File, 0, "x.txt", 2000, 22);
    });
    MyNSBrowser* browser = tab()->njbBrowser();
    QModelIndexList cells;
    // The cells are found by their text in the top column, because a path of names could not tell
    // the two apart.
    for (int row = 0; row < browser->model()->rowCount(); ++row) {
        if (browser->model()->index(row, 0).data().toString() == u"x.txt"_s)
            cells.append(browser->model()->index(row, 0));
    }
    ASSERT_EQ(cells.size(), 2);
    // The browser lists the folder in the tree's order: the second cell stands for the second entry.
    std::shared_ptr<MyItem> chosen = njb().readDataFileTree([&] {
        // Gathers the namesakes in tree order and gives null unless there are exactly two, so the
        // assertion below stops the test before a wrong entry is used.
        std::vector<std::shared_ptr<MyItem>> named;
        for (const auto& item : tab()->baseDir()->contents())
            if (item->description() == u"x.txt"_s)
                named.push_back(item);
        return named.size() == 2 ? named[1] : nullptr;
    });
    ASSERT_TRUE(chosen);
    // The test does not assume which object the tree lists second. If the chosen one is firstId,
    // the size to expect is 1000 and secondId must survive; otherwise it is the other way round.
    const std::uint32_t keptId = chosen->itemID() == firstId ? secondId : firstId;
    const qint64 chosenSize = chosen->itemID() == firstId ? 1000 : 2000;
    browser->selectionModel()->setCurrentIndex(cells[1], QItemSelectionModel::ClearAndSelect);

    const QString destination = folder(u"fetched"_s);
    showLocal(destination);
    std::size_t first = rowCount();
    tab()->copyFromNJB();
    ASSERT_TRUE(drained());
    expectFinishedFrom(first);
    EXPECT_EQ(QFileInfo(destination + u"/x.txt"_s).size(), chosenSize) << "the chosen copy was fetched";

    // The deletion acts on the selection, so it is set afresh. The cells are plain model indexes,
    // not persistent ones: nothing that rebuilds the browser's model may come between collecting
    // them and using them here.
    browser->selectionModel()->setCurrentIndex(cells[1], QItemSelectionModel::ClearAndSelect);
    alerts->answer(1);
    first = rowCount();
    tab()->deleteFromNJB();
    ASSERT_TRUE(drained());
    expectFinishedFrom(first);
    disconnect();
    // A listing has one entry per path and could not show two files of one name. It proves the
    // size of the survivor; the lookups by id below prove which object went and which stayed. A
    // missing name would read as 0 and fail too.
    EXPECT_EQ(toolListing(GetParam())[u"x.txt"_s], chosenSize == 1000 ? 2000 : 1000)
        << "the other copy stays";
    auto lock = store->lock();
    EXPECT_TRUE(store->find(keptId));
    EXPECT_FALSE(store->find(chosen->itemID()));
}

// Uploading into a folder that holds files of the same names asks first, for each or once for all, and the
// player then holds what the answer said.
struct NameClashCase {
    // Goes into the test's name, so it is written without spaces or punctuation.
    const char* name;
    std::vector<std::pair<int, bool>> answers; // button, "Apply to all"
    // Counts the questions about clashing names alone. The question about the copy's count and
    // size comes on top and is added in the test.
    std::size_t questions;
    Listing docs; // Docs as the tool lists it afterwards
    // How often "x.txt" occurs in the tool's raw output. This would catch a replaced file left
    // beside its successor, which `docs` cannot show as it holds one entry per path. "x (2).txt"
    // does not contain that text, so keeping both still counts 1.
    int copiesOfX;
};

class DataTabNameClash : public DataTabTest,
                         public ::testing::WithParamInterface<std::tuple<Family, NameClashCase>> {};

// The local folder is named like the player's "Docs" and nothing is selected on the player, so the
// upload merges into the existing folder. Of its three files two clash, x.txt and y?.txt, which is
// stored as y_.txt; z.txt is sent without a question.
TEST_P(DataTabNameClash, AnUploadOntoAnExistingNameAsksBeforeSending) {
    const auto& [family, c] = GetParam();
    open(family, [&](testbed::Store&) {
        const std::uint32_t docs = addObject(StoreObject::Kind::Folder, 0, "Docs");
        addObject(StoreObject::Kind::File, docs, "x.txt", 1000, 21);
        // What the local y?.txt becomes on any storage.
        addObject(StoreObject::Kind::File, docs, "y_.txt", 1100, 22);
    });
    const QString source = folder(u"local"_s) + u"/Docs"_s;
    writePatternFile(source + u"/x.txt"_s, 3000, 31);
    writePatternFile(source + u"/y?.txt"_s, 3100, 32);
    writePatternFile(source + u"/z.txt"_s, 3200, 33);
    showLocal(source);
    // A folder's copy asks first for its count and size.
    alerts->answer(0, false);
    // Answers are used up in the order they were laid ready, so the case's own must follow the one
    // for the count question, and all must be there before the copy starts.
    for (const auto& [button, all] : c.answers)
        alerts->answer(button, all);
    const std::size_t first = rowCount();
    tab()->copyToNJB();
    ASSERT_TRUE(filesFound());
    ASSERT_TRUE(drained());
    expectFinishedFrom(first);
    // Has to be an ASSERT: the lines below index the list of questions. The sizes in the first
    // message add up as 3000 + 3100 + 3200 = 9300 bytes, shown as 9.3 kB.
    ASSERT_EQ(alerts->shown().size(), c.questions + 1);
    EXPECT_EQ(alerts->shown()[0].message, u"Copy 3 files (9.3 kB) to the player?"_s);
    // Starts at 1 to pass over the count question. The order of the buttons gives the numbers used
    // in the cases: 0 keeps both, 1 replaces, 2 skips.
    for (std::size_t i = 1; i < alerts->shown().size(); ++i) {
        EXPECT_EQ(alerts->shown()[i].title, u"File Exists"_s);
        EXPECT_EQ(alerts->shown()[i].buttons, (QStringList{u"Keep Both"_s, u"Replace"_s, u"Skip"_s}));
        EXPECT_EQ(alerts->checkBoxTexts()[i], u"Apply to all"_s);
    }
    disconnect();
    EXPECT_EQ(below(toolListing(family), u"Docs"_s), c.docs);
    const QString files =
        LibraryTools::run(playerDirectory, {family == Family::Mtp ? u"mtp-files"_s : u"njb-files"_s});
    EXPECT_EQ(files.count(u"x.txt"_s), c.copiesOfX) << files.toStdString();
}

// The player starts with x.txt of 1000 bytes and y_.txt of 1100; the local files have 3000, 3100
// and 3200, so each size tells where a file came from. The questions come for x.txt first and then
// for y_.txt. In SkipOneThenReplace, x.txt therefore stays at 1000 while y_.txt becomes 3100. An
// answer with true settles both at once, hence the single question in the two "All" cases.
const NameClashCase kNameClashCases[] = {
    {"KeepBothForEach",
     {{0, false}, {0, false}},
     2,
     {{u"Docs"_s, -1},
      {u"Docs/x.txt"_s, 1000},
      {u"Docs/x (2).txt"_s, 3000},
      {u"Docs/y_.txt"_s, 1100},
      {u"Docs/y_ (2).txt"_s, 3100},
      {u"Docs/z.txt"_s, 3200}},
     1},
    {"ReplaceAll",
     {{1, true}},
     1,
     {{u"Docs"_s, -1}, {u"Docs/x.txt"_s, 3000}, {u"Docs/y_.txt"_s, 3100}, {u"Docs/z.txt"_s, 3200}},
     1},
    {"SkipOneThenReplace",
     {{2, false}, {1, false}},
     2,
     {{u"Docs"_s, -1}, {u"Docs/x.txt"_s, 1000}, {u"Docs/y_.txt"_s, 3100}, {u"Docs/z.txt"_s, 3200}},
     1},
    {"SkipAll",
     {{2, true}},
     1,
     {{u"Docs"_s, -1}, {u"Docs/x.txt"_s, 1000}, {u"Docs/y_.txt"_s, 1100}, {u"Docs/z.txt"_s, 3200}},
     1},
};

// Two families times four cases make eight tests, each named after its family and its case.
INSTANTIATE_TEST_SUITE_P(Players, DataTabNameClash,
                         ::testing::Combine(::testing::Values(Family::Mtp, Family::Njb3),
                                            ::testing::ValuesIn(kNameClashCases)),
                         [](const auto& cell) {
                             return std::string(testbed::toString(std::get<0>(cell.param))) + "_" +
                                    std::get<1>(cell.param).name;
                         });

// A copy chosen while the first player was still shown, queued behind its departure and the arrival of
// another: it is refused rather than sent to the other player.
TEST_F(DataTabTest, ACopyChosenForAPlayerThatLeftIsNotSentToTheNextOne) {
    open(Family::Mtp);
    // Set after the first player is connected. From here on a plug queues a connection by itself,
    // which the test needs for the second player.
    controller->preferences()->setConnectOnPlug(true);
    const QString source = folder(u"local"_s) + u"/Chosen"_s;
    writePatternFile(source + u"/note.txt"_s, 500, 41);
    holdWorker();
    // Taken after holdWorker(), so the holding task is not among the rows counted below. The next
    // two rows are the departure and the arrival, and the copy's rows begin at before + 2.
    const std::size_t before = rowCount();
    unplug();
    plug(Family::Mtp);
    ASSERT_TRUE(waitFor([&] { return rowCount() == before + 2; })) << "departure and arrival are queued";
    // The window still shows the first player although it is unplugged, as the task that lets it
    // go waits behind the held one. The copy below is chosen in just this state.
    ASSERT_TRUE(njb().isConnected()) << "the worker has not let the first player go yet";
    showLocal(source);
    tab()->copyToNJB();
    ASSERT_TRUE(filesFound());
    ASSERT_GT(rowCount(), before + 2);
    held.store(false);
    ASSERT_TRUE(drained());
    ASSERT_TRUE(njb().isConnected());
    // `plugged` stands for the second player since the second plug(), so this shows that the
    // application moved on to it and did not stay without a player.
    EXPECT_EQ(njb().connectedAddress(), plugged->address());
    // The loop passes over rows with another text, so without this flag the test would pass if the
    // upload had no row at all.
    bool refused = false;
    for (std::size_t row = before + 2; row < rowCount(); ++row) {
        if (rowDescription(row) != u"Uploading file 'note.txt'"_s)
            continue;
        EXPECT_EQ(rowState(int(row)), QueueTabItem::Error);
        refused = rowResult(int(row)).contains(u"The player this was chosen on is no longer connected"_s);
    }
    EXPECT_TRUE(refused);
    // The store is now the second player's, which open() never saved. It gets a directory of its
    // own; the first player's directory would say nothing about what reached the second.
    playerDirectory = scratch.filePath(u"second"_s);
    disconnect();
    {
        auto lock = store->lock();
        ASSERT_TRUE(store->saveTo(playerDirectory.toStdString()));
    }
    EXPECT_TRUE(below(toolListing(Family::Mtp), u"Chosen"_s).empty()) << "nothing reached the second player";
}

// Follows three files and an empty folder to a player with one flat list. Paths survive only in
// the row texts: "Flat/inner/Ünï.txt" arrives as plain "Ünï.txt" and is fetched again under that
// name.
TEST_F(DataTabTest, FirstGenerationPlayerKeepsFilesWithoutFolders) {
    open(Family::Njb1);
    const QString source = folder(u"source"_s) + u"/Flat"_s;
    ASSERT_TRUE(QDir().mkpath(source + u"/inner"_s));
    UiTest::writePatternFile(source + u"/one.txt"_s, 4000, 1);
    UiTest::writePatternFile(source + u"/zero.bin"_s, 0, 2);
    UiTest::writePatternFile(source + u"/inner/Ünï.txt"_s, 70000, 3);
    ASSERT_TRUE(QDir().mkpath(source + u"/inner/hollow"_s));
    showLocal(source);
    std::size_t first = rowCount();
    tab()->copyToNJB();
    ASSERT_TRUE(drained());
    // The flattened files and the empty folder left out say so in their rows; nothing failed.
    std::map<QString, std::size_t> rows;
    // Keyed by text, so rows with the same text would merge and the count below would fall short.
    // Four are due: three files and the empty folder. "inner" has none, as it holds something.
    for (std::size_t row = first; row < rowCount(); ++row)
        rows[rowDescription(row)] = row;
    ASSERT_EQ(rows.size(), 4u) << [&] {
        std::string all;
        for (const auto& [d, r] : rows)
            all += d.toStdString() + "\n";
        return all;
    }();
    EXPECT_TRUE(
        rows.count(u"Uploading file 'Flat/one.txt' to the top level (this player keeps no folders)"_s));
    EXPECT_TRUE(
        rows.count(u"Uploading file 'Flat/inner/Ünï.txt' to the top level (this player keeps no folders)"_s));
    // An ASSERT, because at() on the next line throws when the row is missing.
    ASSERT_TRUE(rows.count(u"Leaving out empty folder 'Flat/inner/hollow'"_s));
    const std::size_t hollow = rows.at(u"Leaving out empty folder 'Flat/inner/hollow'"_s);
    EXPECT_TRUE(rowResult(int(hollow)).contains(u"keeps no folders"_s))
        << rowResult(int(hollow)).toStdString();
    for (const auto& [description, row] : rows)
        EXPECT_EQ(rowState(int(row)), QueueTabItem::Finished) << description.toStdString();
    for (const QString& name : {u"one.txt"_s, u"zero.bin"_s, u"Ünï.txt"_s})
        EXPECT_TRUE(std::dynamic_pointer_cast<DataFile>(onPlayer({name}))) << name.toStdString();

    const QString destination = folder(u"destination"_s);
    showLocal(destination);
    ASSERT_TRUE(tab()->njbBrowser()->selectPath({u"one.txt"_s}));
    ASSERT_TRUE(tab()->njbBrowser()->addToSelection(u"zero.bin"_s));
    ASSERT_TRUE(tab()->njbBrowser()->addToSelection(u"Ünï.txt"_s));
    first = rowCount();
    tab()->copyFromNJB();
    ASSERT_TRUE(drained());
    expectFinishedFrom(first);
    EXPECT_EQ(rowCount() - first, 3u);
    EXPECT_EQ(UiTest::hashOf(destination + u"/one.txt"_s), UiTest::hashOf(source + u"/one.txt"_s));
    EXPECT_EQ(UiTest::hashOf(destination + u"/zero.bin"_s), UiTest::hashOf(source + u"/zero.bin"_s));
    // The one file whose place differs between the two sides: it came from "inner" and comes back
    // directly in the destination.
    EXPECT_EQ(UiTest::hashOf(destination + u"/Ünï.txt"_s), UiTest::hashOf(source + u"/inner/Ünï.txt"_s));

    disconnect();
    const Listing listing = LibraryTools::njbDataListing(playerDirectory);
    EXPECT_EQ(listing.at(u"one.txt"_s), 4000);
    EXPECT_EQ(listing.at(u"zero.bin"_s), 0);
    EXPECT_EQ(listing.at(u"Ünï.txt"_s), 70000);
}

// A folder chosen in the column that lists /Users/u goes below the player folder chosen in the device
// browser with its own name; an audio file in it becomes a track instead.
TEST_F(DataTabTest, UploadKeepsTheChosenFolderAndSendsAudioAsTracks) {
    open(Family::Mtp, [&](testbed::Store&) {
        addObject(StoreObject::Kind::File, addObject(StoreObject::Kind::Folder, 0, "Pictures"), "old.jpg",
                  10);
    });
    const QString photos = folder(u"Users/u/Photos"_s);
    ASSERT_TRUE(QDir().mkpath(photos + u"/2004"_s));
    UiTest::writePatternFile(photos + u"/2004/a.jpg"_s, 3000, 1);
    ASSERT_TRUE(TagFixtures::writeFile(photos + u"/song.mp3"_s, TagFixtures::mp3Frames(40)));
    showLocal(photos);
    ASSERT_TRUE(tab()->njbBrowser()->selectPath({u"Pictures"_s}));
    const std::size_t first = rowCount();
    tab()->copyToNJB();
    ASSERT_TRUE(drained());
    // Two rows for two files: the folders "Photos" and "2004" are made without rows of their own.
    // The file in "2004" comes first, as that name sorts before "song.mp3".
    ASSERT_EQ(rowCount(), first + 2);
    EXPECT_EQ(rowDescription(first), u"Uploading file 'a.jpg'"_s);
    EXPECT_EQ(rowDescription(first + 1), u"Uploading file 'song.mp3'"_s);
    EXPECT_EQ(queue().queueItems().at(first + 1)->mainItem()->status(), 3);
    expectFinishedFrom(first);
    EXPECT_TRUE(
        std::dynamic_pointer_cast<DataFile>(onPlayer({u"Pictures"_s, u"Photos"_s, u"2004"_s, u"a.jpg"_s})));
    // A track is absent from the tree of data files, so the test looks for it among the store's
    // tracks below. Both checks are needed: the first alone would also pass if the file had been
    // lost.
    EXPECT_FALSE(onPlayer({u"Pictures"_s, u"Photos"_s, u"song.mp3"_s}));
    auto lock = store->lock();
    bool track = false;
    for (const StoreObject* object : store->ofKind(StoreObject::Kind::Track))
        track = track || object->name == "song.mp3";
    EXPECT_TRUE(track);
}

class DataTabNewFolderButton : public DataTabTest, public ::testing::WithParamInterface<Family> {};

// The button needs three things at once: a connected player, one that can make folders, and some
// text in the field. The steps take these away and give them back one at a time. The text stays in
// the field through the disconnection, so reconnecting alone must enable the button again.
TEST_P(DataTabNewFolderButton, OnlyPlayersThatMakeFoldersEnableIt) {
    open(GetParam());
    const bool makesFolders = GetParam() != Family::Njb1;
    EXPECT_FALSE(tab()->newFolderButton()->isEnabled());
    tab()->newFolderText()->setText(u"Docs"_s);
    EXPECT_EQ(tab()->newFolderButton()->isEnabled(), makesFolders);
    tab()->newFolderText()->clear();
    EXPECT_FALSE(tab()->newFolderButton()->isEnabled());
    tab()->newFolderText()->setText(u"Docs"_s);
    disconnect();
    EXPECT_FALSE(tab()->newFolderButton()->isEnabled());
    reconnect();
    EXPECT_EQ(tab()->newFolderButton()->isEnabled(), makesFolders);
}

INSTANTIATE_TEST_SUITE_P(Players, DataTabNewFolderButton,
                         ::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1),
                         [](const ::testing::TestParamInfo<Family>& cell) {
                             return std::string(testbed::toString(cell.param));
                         });

TEST_F(DataTabTest, NewFolderGoesWhereTheSelectionIs) {
    std::uint32_t music = 0;
    open(Family::Mtp, [&](testbed::Store& s) {
        s.mtp.defaultFolders = false;
        // The name begins like the first folder made below, "Docs", so taking a name for a match
        // by its beginning would go wrong here.
        music = addObject(StoreObject::Kind::Folder, 0, "Docs Music");
        addObject(StoreObject::Kind::File, music, "song.txt", 10);
    });
    struct Case {
        // `select` is the path chosen on the player, `name` what is typed, and `made` where the
        // folder must turn up. An empty selection means the top level; a selected file means the
        // folder it lies in.
        QStringList select;
        QString name;
        QStringList made;
    };
    const Case cases[] = {
        {{}, u"Docs"_s, {u"Docs"_s}},
        {{u"Docs Music"_s}, u"In Folder"_s, {u"Docs Music"_s, u"In Folder"_s}},
        {{u"Docs Music"_s, u"song.txt"_s}, u"Beside File"_s, {u"Docs Music"_s, u"Beside File"_s}},
    };
    // The rounds share one player, so folders made earlier are still there in the later ones. Each
    // round must add exactly one row.
    for (const Case& c : cases) {
        ASSERT_TRUE(tab()->njbBrowser()->selectPath(c.select));
        tab()->newFolderText()->setText(c.name);
        const std::size_t first = rowCount();
        tab()->newFolder();
        ASSERT_TRUE(drained());
        ASSERT_EQ(rowCount(), first + 1);
        EXPECT_EQ(rowDescription(first), u"Creating folder '%1'"_s.arg(c.name));
        expectFinishedFrom(first);
        std::shared_ptr<Directory> made = Directory::asFolder(onPlayer(c.made));
        ASSERT_TRUE(made) << c.made.join(u'/').toStdString();
        EXPECT_NE(made->itemID(), 0u);
        // The typed name stays in the field after the folder is made; the next round overwrites
        // it.
        EXPECT_EQ(tab()->newFolderText()->text(), c.name);
    }
    disconnect();
    const Listing listing = LibraryTools::mtpDataListing(playerDirectory);
    EXPECT_EQ(listing.count(u"Docs"_s), 1u);
    EXPECT_EQ(listing.count(u"Docs Music/In Folder"_s), 1u);
    EXPECT_EQ(listing.count(u"Docs Music/Beside File"_s), 1u);
}

// Entries come in name order without regard to case, "a.txt" before "B". A download has rows for
// files only. A deletion has rows for folders too, each after its contents, because a folder must
// be empty before it can go: a.txt, c.txt, B, A.
TEST_F(DataTabTest, FolderDownloadAndDeletionRunInTreeOrder) {
    std::uint32_t a = 0, b = 0;
    open(Family::Mtp, [&](testbed::Store&) {
        a = addObject(StoreObject::Kind::Folder, 0, "A");
        addObject(StoreObject::Kind::File, a, "a.txt", 1500, 11);
        b = addObject(StoreObject::Kind::Folder, a, "B");
        addObject(StoreObject::Kind::File, b, "c.txt", 2500, 12);
    });

    const QString destination = folder(u"tmp"_s);
    showLocal(destination);
    ASSERT_TRUE(tab()->njbBrowser()->selectPath({u"A"_s}));
    std::size_t first = rowCount();
    tab()->copyFromNJB();
    ASSERT_TRUE(drained());
    ASSERT_EQ(rowCount(), first + 2);
    EXPECT_EQ(rowDescription(first), u"Downloading file 'a.txt'"_s);
    EXPECT_EQ(rowDescription(first + 1), u"Downloading file 'c.txt'"_s);
    expectFinishedFrom(first);
    // Makes the bytes again from the size and seed given to addObject(), so nothing has to be kept
    // from the setup.
    const auto content = [](std::uint64_t size, std::uint64_t seed) {
        const std::vector<std::uint8_t> bytes = testbed::Content::synthetic(size, seed).readAll();
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    };
    QFile x(destination + u"/A/a.txt"_s);
    ASSERT_TRUE(x.open(QIODevice::ReadOnly));
    EXPECT_EQ(x.readAll(), content(1500, 11));
    QFile y(destination + u"/A/B/c.txt"_s);
    ASSERT_TRUE(y.open(QIODevice::ReadOnly));
    EXPECT_EQ(y.readAll(), content(2500, 12));

    ASSERT_TRUE(tab()->njbBrowser()->selectPath({u"A"_s}));
    alerts->answer(1);
    first = rowCount();
    tab()->deleteFromNJB();
    ASSERT_TRUE(drained());
    // One question covers the whole folder, however many rows the deletion then adds.
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].title, u"File Deletion"_s);
    ASSERT_EQ(rowCount(), first + 4);
    EXPECT_EQ(rowDescription(first), u"Deleting file 'a.txt'"_s);
    EXPECT_EQ(rowDescription(first + 1), u"Deleting file 'c.txt'"_s);
    EXPECT_EQ(rowDescription(first + 2), u"Deleting file 'B'"_s);
    EXPECT_EQ(rowDescription(first + 3), u"Deleting file 'A'"_s);
    expectFinishedFrom(first);
    EXPECT_FALSE(onPlayer({u"A"_s}));
    // Asks the player's store by id as well, since the device object's tree could have dropped the
    // folders without the player having done so.
    auto lock = store->lock();
    EXPECT_FALSE(store->find(a));
    EXPECT_FALSE(store->find(b));
}

TEST_F(DataTabTest, NoAnswerNoDeletion) {
    open(Family::Mtp, [&](testbed::Store&) { addObject(StoreObject::Kind::File, 0, "keep.txt", 10); });
    ASSERT_TRUE(tab()->njbBrowser()->selectPath({u"keep.txt"_s}));
    const std::size_t first = rowCount();
    // Button 0 declines. No row may appear then: the question comes before anything is queued.
    alerts->answer(0);
    tab()->deleteFromNJB();
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowCount(), first);
    EXPECT_TRUE(onPlayer({u"keep.txt"_s}));
}

// Player names never lead outside the folder downloaded into, and a file that is there already stays.
TEST_F(DataTabTest, OddPlayerNamesStayInsideTheDestination) {
    // Each name would go wrong if used as it is: a path separator, "." and "..", and a name
    // already taken. The sizes from 100 to 105 and the seeds differ, so no two files are alike.
    std::uint32_t top = 0, dot = 0, up = 0, slash = 0;
    open(Family::Mtp, [&](testbed::Store&) {
        top = addObject(StoreObject::Kind::Folder, 0, "a:b");
        addObject(StoreObject::Kind::File, top, "a:b.txt", 100, 1);
        addObject(StoreObject::Kind::File, top, "..", 101, 2);
        addObject(StoreObject::Kind::File, top, "sl/ash.txt", 102, 3);
        dot = addObject(StoreObject::Kind::Folder, top, ".");
        addObject(StoreObject::Kind::File, dot, "z.txt", 103, 4);
        up = addObject(StoreObject::Kind::Folder, top, "..");
        addObject(StoreObject::Kind::File, up, "up.txt", 104, 5);
        slash = addObject(StoreObject::Kind::Folder, top, "x/y");
        addObject(StoreObject::Kind::File, slash, "w.txt", 105, 6);
    });

    // This folder holds the destination and nothing else, so anything written through ".." would
    // show up beside it in the last check.
    const QString outside = folder(u"outside"_s);
    const QString destination = folder(u"outside/destination"_s);
    // The folder is there beforehand and is filled further, not renamed. In file names the colon
    // becomes an underscore, so "a:b.txt" wants to be a_b.txt. The next lines take that name,
    // which sends the download to a_b_.txt.
    ASSERT_TRUE(QDir().mkpath(destination + u"/a:b"_s));
    {
        QFile existing(destination + u"/a:b/a_b.txt"_s);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("old");
    }
    showLocal(destination);
    ASSERT_TRUE(tab()->njbBrowser()->selectPath({u"a:b"_s}));
    const std::size_t first = rowCount();
    tab()->copyFromNJB();
    ASSERT_TRUE(drained());
    expectFinishedFrom(first);

    // The file ".." and the folder ".." both become "__"; whichever comes second takes "___".
    const Tree got = UiTest::treeOf(destination, true);
    // Finds out which of the two ".." entries became the folder, as the test accepts either order.
    // up.txt has to lie in that one.
    const QString upFolder = QFileInfo(destination + u"/a:b/__"_s).isDir() ? u"a:b/__"_s : u"a:b/___"_s;
    QStringList names;
    for (const auto& [path, kind] : got)
        names.append(path);
    QStringList expected{u"a:b"_s,         u"a:b/_"_s,        u"a:b/_/z.txt"_s,
                         u"a:b/__"_s,      u"a:b/___"_s,      upFolder + u"/up.txt"_s,
                         u"a:b/a_b.txt"_s, u"a:b/a_b_.txt"_s, u"a:b/sl_ash.txt"_s,
                         u"a:b/x_y"_s,     u"a:b/x_y/w.txt"_s};
    // Both lists are sorted the same way, because the place of up.txt depends on which name its
    // folder got.
    expected.sort();
    names.sort();
    EXPECT_EQ(names, expected);
    QFile kept(destination + u"/a:b/a_b.txt"_s);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{u"destination"_s});
}

// Needs no player, as the functions are called on the class. Player paths use backslashes and end
// in one, and an empty path counts as the root. A slash in a folder's name becomes an underscore,
// while a colon stays in folder names and is replaced in file names. Of the names with leading
// dots, "." and ".." are changed, while "...x" and ".hidden" stay.
TEST_F(DataTabTest, LocalNames) {
    EXPECT_EQ(DataTab::makeNJBPathString(u"/"_s), u"\\"_s);
    EXPECT_EQ(DataTab::makeNJBPathString(u""_s), u"\\"_s);
    EXPECT_EQ(DataTab::makeNJBPathString(u"/Music/"_s), u"\\Music\\"_s);
    EXPECT_EQ(DataTab::makeNJBPathString(u"/Music/Live"_s), u"\\Music\\Live\\"_s);
    EXPECT_EQ(DataTab::localFolderName(u"a:b"_s), u"a:b"_s);
    EXPECT_EQ(DataTab::localFolderName(u"a/b"_s), u"a_b"_s);
    EXPECT_EQ(DataTab::localFolderName(u"."_s), u"_"_s);
    EXPECT_EQ(DataTab::localFolderName(u".."_s), u"__"_s);
    EXPECT_EQ(DataTab::localFolderName(u""_s), u"_"_s);
    EXPECT_EQ(DataTab::localFolderName(u"...x"_s), u"...x"_s);
    EXPECT_EQ(DataTab::localFileName(u"a:b.txt"_s), u"a_b.txt"_s);
    EXPECT_EQ(DataTab::localFileName(u".."_s), u"__"_s);
    EXPECT_EQ(DataTab::localFileName(u".hidden"_s), u".hidden"_s);
}

// A failed deletion leaves the tree as it was, and a folder whose contents did not all go stays too.
TEST_F(DataTabTest, FailedDeletionLeavesTheTree) {
    std::uint32_t a = 0, b = 0;
    open(Family::Mtp, [&](testbed::Store&) {
        a = addObject(StoreObject::Kind::Folder, 0, "A");
        addObject(StoreObject::Kind::File, a, "x.txt", 10, 1);
        b = addObject(StoreObject::Kind::Folder, a, "B");
        addObject(StoreObject::Kind::File, b, "y.txt", 10, 2);
    });
    // Refuses the first deletion the player is asked for and lets the later ones through. That
    // hits y.txt, and the failure climbs: B still holds y.txt and stays, then A still holds B and
    // stays. x.txt is deleted in between, as it depends on neither. The fault is added after
    // open(), so connecting does not meet it.
    testbed::MtpFault refuse;
    refuse.operation = 0x100B; // DeleteObject
    refuse.occurrence = 1;
    refuse.responseCode = 0x200F; // AccessDenied
    mtpPlayer().faults().add(refuse);

    ASSERT_TRUE(tab()->njbBrowser()->selectPath({u"A"_s}));
    alerts->answer(1);
    const std::size_t first = rowCount();
    tab()->deleteFromNJB();
    ASSERT_TRUE(drained());
    // In folder order: y.txt (refused), B (not empty), x.txt, A (not empty).
    ASSERT_EQ(rowCount(), first + 4);
    EXPECT_EQ(rowDescription(first), u"Deleting file 'y.txt'"_s);
    EXPECT_EQ(rowState(int(first)), QueueTabItem::Error);
    EXPECT_TRUE(rowResult(int(first)).startsWith(u"error deleting file ("_s))
        << rowResult(int(first)).toStdString();
    EXPECT_EQ(rowState(int(first + 1)), QueueTabItem::Error);
    EXPECT_EQ(rowResult(int(first + 1)), u"Folder 'B' is not empty"_s);
    EXPECT_EQ(rowState(int(first + 2)), QueueTabItem::Finished);
    EXPECT_EQ(rowState(int(first + 3)), QueueTabItem::Error);
    EXPECT_EQ(rowResult(int(first + 3)), u"Folder 'A' is not empty"_s);
    EXPECT_TRUE(onPlayer({u"A"_s, u"B"_s, u"y.txt"_s}));
    EXPECT_FALSE(onPlayer({u"A"_s, u"x.txt"_s}));
    // The browser shows the tree as the device object has it: A holding B holding y.txt.
    EXPECT_TRUE(tab()->njbBrowser()->selectPath({u"A"_s, u"B"_s, u"y.txt"_s}));
    EXPECT_FALSE(tab()->njbBrowser()->selectPath({u"A"_s, u"x.txt"_s}));
    auto lock = store->lock();
    EXPECT_TRUE(store->find(a));
    EXPECT_TRUE(store->find(b));
}

TEST_F(DataTabTest, LocalFileThatVanishesBeforeItsUploadFailsAlone) {
    open(Family::Mtp);
    const QString source = folder(u"source"_s) + u"/Set"_s;
    ASSERT_TRUE(QDir().mkpath(source));
    for (const char* name : {"1.txt", "2.txt", "3.txt"})
        UiTest::writePatternFile(source + u'/' + QString::fromLatin1(name), 2000, 1);
    showLocal(source);
    // With the worker held, the three uploads are queued but none has begun. The file can then be
    // removed between being found and being sent, without a race.
    holdWorker();
    const std::size_t first = rowCount();
    tab()->copyToNJB();
    // The rows appear once the local files have been found, so this wait has to come before the
    // count and before the removal. drained() could not be used here while the worker is held.
    ASSERT_TRUE(filesFound());
    ASSERT_EQ(rowCount(), first + 3);
    ASSERT_TRUE(QFile::remove(source + u"/2.txt"_s));
    held.store(false);
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowState(int(first)), QueueTabItem::Finished);
    EXPECT_EQ(rowState(int(first + 1)), QueueTabItem::Error);
    EXPECT_FALSE(rowResult(int(first + 1)).isEmpty());
    EXPECT_EQ(rowState(int(first + 2)), QueueTabItem::Finished);
    EXPECT_TRUE(onPlayer({u"Set"_s, u"1.txt"_s}));
    EXPECT_FALSE(onPlayer({u"Set"_s, u"2.txt"_s}));
    EXPECT_TRUE(onPlayer({u"Set"_s, u"3.txt"_s}));
}

TEST_F(DataTabTest, UnreadableLocalFileFailsAlone) {
    // Permissions do not stop root, so the file would be read and the expected error would not
    // come.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    open(Family::Mtp);
    const QString source = folder(u"source"_s) + u"/Set"_s;
    ASSERT_TRUE(QDir().mkpath(source));
    UiTest::writePatternFile(source + u"/readable.txt"_s, 2000, 1);
    UiTest::writePatternFile(source + u"/secret.txt"_s, 2000, 2);
    // Leaves the owner the right to write and takes away the right to read: the file is still
    // found and listed, but opening it for the upload fails.
    ASSERT_TRUE(QFile::setPermissions(source + u"/secret.txt"_s, QFileDevice::WriteOwner));
    showLocal(source);
    const std::size_t first = rowCount();
    tab()->copyToNJB();
    ASSERT_TRUE(drained());
    ASSERT_EQ(rowCount(), first + 2);
    EXPECT_EQ(rowState(int(first)), QueueTabItem::Finished);
    EXPECT_EQ(rowState(int(first + 1)), QueueTabItem::Error);
    EXPECT_FALSE(onPlayer({u"Set"_s, u"secret.txt"_s}));
}

TEST_F(DataTabTest, DestinationWithoutWritePermissionStopsTheFolderCopy) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes everywhere";
    std::uint32_t a = 0;
    open(Family::Mtp, [&](testbed::Store&) {
        a = addObject(StoreObject::Kind::Folder, 0, "A");
        addObject(StoreObject::Kind::File, a, "x.txt", 100, 1);
        addObject(StoreObject::Kind::File, a, "y.txt", 100, 2);
    });
    const QString destination = folder(u"locked"_s);
    showLocal(destination);
    // The folder can still be listed and entered, but nothing can be made in it, so creating "A"
    // fails. The first row reports this as an error, and the other is cancelled without being
    // tried.
    ASSERT_TRUE(QFile::setPermissions(destination, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    ASSERT_TRUE(tab()->njbBrowser()->selectPath({u"A"_s}));
    const std::size_t first = rowCount();
    tab()->copyFromNJB();
    ASSERT_TRUE(drained());
    // Given back straight after the queue has drained, ahead of the first assertion that could
    // leave the test early.
    QFile::setPermissions(destination,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ASSERT_EQ(rowCount(), first + 2);
    EXPECT_EQ(rowState(int(first)), QueueTabItem::Error);
    EXPECT_FALSE(rowResult(int(first)).isEmpty());
    EXPECT_EQ(rowState(int(first + 1)), QueueTabItem::Cancelled);
    EXPECT_TRUE(UiTest::treeOf(destination, true).empty());
}

// A folder copy the player has no room for is refused before its first file, with the figures, and nothing
// reaches the player; the same folder made small enough goes whole.
TEST_F(DataTabTest, AFolderCopyThePlayerHasNoRoomForIsRefusedBeforeItsFirstFile) {
    open(Family::Mtp);
    quint64 free = 0;
    {
        auto lock = store->lock();
        testbed::Storage& internal = store->storages.front();
        // Sets the capacity from what is already used and reserved, which leaves room for 250000
        // bytes more. Four files of 100000 need 400000 and do not fit; the two left later need
        // 200000 and do.
        internal.capacity = store->usedBytes(internal.id) + internal.reserved + 250000;
        free = store->freeBytes(internal.id);
    }
    // The store was changed behind the application's back, so it connects anew to read the figures
    // again. The lock has been released by then.
    disconnect();
    reconnect();
    const QString source = folder(u"source"_s) + u"/Fill"_s;
    ASSERT_TRUE(QDir().mkpath(source));
    for (int i = 1; i <= 4; ++i)
        UiTest::writePatternFile(source + u"/%1.bin"_s.arg(i), 100000, i);
    showLocal(source);
    const std::size_t first = rowCount();
    tab()->copyToNJB();
    ASSERT_TRUE(drained());
    // Five rows for four files: the uploads, all cancelled, and a last one that carries the error
    // with both figures. When the copy fits, no such extra row appears, and the second round adds
    // two rows for two files.
    ASSERT_EQ(rowCount(), first + 5);
    for (std::size_t row = first; row < first + 4; ++row)
        EXPECT_EQ(rowState(int(row)), QueueTabItem::Cancelled) << row;
    EXPECT_EQ(rowState(int(first + 4)), QueueTabItem::Error);
    EXPECT_EQ(rowResult(int(first + 4)),
              u"The player has %1 free; this copy needs %2"_s.arg(FilesizeFormatter::filesizeString(free),
                                                                  FilesizeFormatter::filesizeString(400000)));
    EXPECT_FALSE(onPlayer({u"Fill"_s}));

    ASSERT_TRUE(QFile::remove(source + u"/3.bin"_s));
    ASSERT_TRUE(QFile::remove(source + u"/4.bin"_s));
    const std::size_t second = rowCount();
    tab()->copyToNJB();
    ASSERT_TRUE(drained());
    ASSERT_EQ(rowCount(), second + 2);
    EXPECT_EQ(rowState(int(second)), QueueTabItem::Finished);
    EXPECT_EQ(rowState(int(second + 1)), QueueTabItem::Finished);
    disconnect();
    const Listing listing = LibraryTools::mtpDataListing(playerDirectory);
    EXPECT_EQ(below(listing, u"Fill"_s),
              (Listing{{u"Fill"_s, -1}, {u"Fill/1.bin"_s, 100000}, {u"Fill/2.bin"_s, 100000}}));
}

// The user stops a folder download in the middle of a file: that file goes, the rest of the folder is
// cancelled, and the player takes the next task.
TEST_F(DataTabTest, CancellingARunningFolderDownloadStopsItCleanly) {
    std::uint32_t a = 0, b = 0;
    open(Family::Mtp, [&](testbed::Store&) {
        a = addObject(StoreObject::Kind::Folder, 0, "A");
        addObject(StoreObject::Kind::File, a, "big.bin", 6 << 20, 1);
        addObject(StoreObject::Kind::File, a, "c.txt", 100, 2);
        b = addObject(StoreObject::Kind::Folder, a, "Z");
        addObject(StoreObject::Kind::File, b, "d.txt", 100, 3);
        addObject(StoreObject::Kind::File, 0, "later.txt", 100, 4);
    });
    const QString destination = folder(u"destination"_s);
    showLocal(destination);
    // Slows the transfer so that the cancellation can fall inside the first file, which is six
    // times this number in size.
    testbed::VirtualBus::instance().setBandwidthLimit(1 << 20);
    ASSERT_TRUE(tab()->njbBrowser()->selectPath({u"A"_s}));
    const std::size_t first = rowCount();
    tab()->copyFromNJB();
    // The queue is not drained here, as the copy has to be still running. The three rows are
    // big.bin, c.txt and d.txt.
    ASSERT_EQ(rowCount(), first + 3);
    ASSERT_TRUE(waitFor([&] { return rowState(int(first)) == QueueTabItem::Running; }));
    // A running row may not have moved a byte yet; waiting for progress as well makes sure that
    // the cancellation meets a file partly written.
    ASSERT_TRUE(waitFor([&] { return controller->windowMain()->taskProgress() > 0; }));
    controller->selectTab(MainController::QueueView);
    // The menu command acts on the selected rows. Just the first is selected, so the other two
    // being cancelled shows that the folder's copy is stopped as a whole.
    queue().queueTable()->selectionModel()->select(queue().queueTable()->model()->index(int(first), 0),
                                                   QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    ASSERT_TRUE(queue().menuShouldCancelQueuedItem());
    queue().menuCancelQueuedItem();
    ASSERT_TRUE(drained());
    // The bus is one shared instance, so the limit would also slow the download below and whatever
    // test comes next.
    testbed::VirtualBus::instance().setBandwidthLimit(0);
    EXPECT_EQ(rowState(int(first)), QueueTabItem::Cancelled);
    EXPECT_EQ(rowState(int(first + 1)), QueueTabItem::Cancelled);
    EXPECT_EQ(rowState(int(first + 2)), QueueTabItem::Cancelled);
    const Tree left = UiTest::treeOf(destination, true);
    // "A" alone is left: the partly written big.bin has been removed, and "Z" was never made
    // because its file was not reached.
    EXPECT_EQ(left, (Tree{{u"A"_s, u"folder"_s}}));

    controller->selectTab(MainController::DataView);
    ASSERT_TRUE(tab()->njbBrowser()->selectPath({u"later.txt"_s}));
    const std::size_t next = rowCount();
    tab()->copyFromNJB();
    ASSERT_TRUE(drained());
    expectFinishedFrom(next);
    EXPECT_EQ(QFileInfo(destination + u"/later.txt"_s).size(), 100);
    EXPECT_TRUE(controller->engine().consumer().isWaitingForTasks());
}

// Covers the two families that take folder trees; each needs a fault of its own kind to lose its
// player in mid-transfer.
class DataTabUnplugTest : public DataTabTest, public ::testing::WithParamInterface<Family> {};

// The player pulled out during the first file of a folder upload: every row behind it fails too, and each
// says why.
TEST_P(DataTabUnplugTest, EveryFailedRowOfAFolderUploadSaysWhy) {
    open(GetParam());
    const QString source = folder(u"source"_s) + u"/Away"_s;
    ASSERT_TRUE(QDir().mkpath(source));
    // Numbers are padded to two digits, 01.bin to 12.bin, so that name order is also number order;
    // unpadded, "10" would sort before "2".
    for (int i = 1; i <= 12; ++i)
        UiTest::writePatternFile(source + u"/%1.bin"_s.arg(i, 2, 10, QChar(u'0')), 100000, i);
    showLocal(source);
    // Both faults pull the player out during the first file. For MTP that is 40000 bytes into a
    // data phase that carries 100000, for the other family at a chunk being sent.
    if (GetParam() == Family::Mtp)
        mtpPlayer().faults().add({.operation = testbed::mtp::OC::SendObject,
                                  .phase = testbed::MtpFault::Phase::Data,
                                  .action = testbed::MtpFault::Action::Unplug,
                                  .byteOffset = 40000});
    else
        static_cast<testbed::NjbPlayer&>(*plugged->device())
            .addFault({.command = testbed::Njb3Op::SendChunk,
                       .detail = std::nullopt,
                       .kind = testbed::NjbFault::Kind::Unplug});
    const std::size_t first = rowCount();
    tab()->copyToNJB();
    ASSERT_TRUE(drained());
    // The uploads' rows, then the disconnect's.
    ASSERT_GE(rowCount(), first + 12);
    EXPECT_TRUE(rowResult(int(first)).startsWith(u"The player was disconnected"_s))
        << rowResult(int(first)).toStdString();
    for (std::size_t row = first; row < first + 12; ++row) {
        EXPECT_EQ(rowState(int(row)), QueueTabItem::Error) << row - first;
        // Only the upload that was under way saw the player go and gives that as its reason. Those
        // behind it start without a player and report that instead.
        if (row > first) {
            EXPECT_EQ(rowResult(int(row)).toStdString(), "Not connected") << row - first;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, DataTabUnplugTest, ::testing::Values(Family::Mtp, Family::Njb3),
                         [](const ::testing::TestParamInfo<Family>& which) {
                             return which.param == Family::Mtp ? std::string("Mtp") : std::string("Njb3");
                         });

} // namespace
