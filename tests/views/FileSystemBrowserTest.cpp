/*
 * Tests a lazily listed file-system model at three levels: bare nodes that read a folder from
 * disk, the model on its own, and the model driving a real QColumnView offscreen. A test lays out
 * files, folders and links in a TempTree, then compares names, paths and selections with what it
 * laid out. A folder has no rows in the model until it is fetched, so indexOf opens the folders on
 * the way to a path, while rowNames reads whatever rows are present. In most model tests a fatal
 * QAbstractItemModelTester watches the model; its walk opens folders too, which is why the root is
 * narrowed to the test's tree before the tester is created.
 */
#include "views/FileSystemBrowser.h"

#include "TempTree.h"
#include "views/FileSystemBrowserCell.h"
#include "views/FileSystemBrowserNode.h"
#include "views/FileSystemBrowserPreview.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QColumnView>
#include <QItemSelectionModel>
#include <QListView>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QStringList names(const std::vector<FileSystemBrowserNode::Ptr>& nodes) {
    QStringList list;
    for (const auto& node : nodes)
        list << node->lastPathComponent();
    return list;
}

// Never fetches: a folder that has not been opened gives an empty list here, even when it has
// entries on disk.
QStringList rowNames(const FileSystemBrowser& browser, const QModelIndex& parent) {
    QStringList list;
    for (int row = 0; row < browser.rowCount(parent); ++row)
        list << browser.index(row, 0, parent).data().toString();
    return list;
}

// The model index of an absolute path, opening each folder on the way as the view would.
QModelIndex indexOf(FileSystemBrowser& browser, const QString& path) {
    QModelIndex at;
    // A root of "/" becomes empty so that adding the slash gives "/" and not "//". With root
    // "/tmp/t", the path "/tmp/t/dir/a" leaves "/dir/a", which splits into "dir" and "a".
    const QString root = browser.rootFolder() == u"/" ? QString() : browser.rootFolder();
    EXPECT_TRUE(path.startsWith(root + u'/')) << path.toStdString();
    for (const QString& name : path.mid(root.size()).split(u'/', Qt::SkipEmptyParts)) {
        // On the first pass the index is invalid and stands for the root folder. The parent of
        // each name is fetched here but the final entry is not, so a folder returned by this
        // function may still be unopened.
        if (browser.canFetchMore(at))
            browser.fetchMore(at);
        const QModelIndex parent = at;
        // Cleared before the search so that a name without a matching row ends in an invalid index
        // and not in its parent's.
        at = {};
        for (int row = 0; row < browser.rowCount(parent); ++row) {
            if (browser.index(row, 0, parent).data().toString() == name)
                at = browser.index(row, 0, parent);
        }
        // Callers test isValid(), since a missing or hidden entry comes back this way without
        // failing the test here.
        if (!at.isValid())
            return {};
    }
    return at;
}

class FileSystemBrowserTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees another's files. As a fixture
    // member it also outlives the models and guards local to a test body.
    TempTree tree;
};

TEST_F(FileSystemBrowserTest, NodesListEntriesCaseInsensitivelyAndHideDotNames) {
    for (const char* name : {"Zeta", "alpha", ".hidden", "Beta"})
        tree.file(u"dir/"_s + QLatin1StringView(name));
    tree.folder(u"dir/.config"_s);

    const auto node = FileSystemBrowserNode::nodeWithParent(nullptr, tree.path(u"dir"_s));
    // subNodes keeps the dot names and visibleSubNodes drops them; both sort without regard to
    // case, so "alpha" comes before "Beta".
    EXPECT_EQ(names(node->subNodes()),
              (QStringList{u".config"_s, u".hidden"_s, u"alpha"_s, u"Beta"_s, u"Zeta"_s}));
    EXPECT_EQ(names(node->visibleSubNodes()), (QStringList{u"alpha"_s, u"Beta"_s, u"Zeta"_s}));
    // Rows are counted among the visible nodes: with alpha at 0, Beta is 1. The lookup itself is
    // case-sensitive, so "beta" is not found, and a hidden name has no row at all.
    EXPECT_EQ(node->rowIndexForNode(u"Beta"_s), 1);
    EXPECT_EQ(node->rowIndexForNode(u"beta"_s), -1);
    EXPECT_EQ(node->rowIndexForNode(u".hidden"_s), -1);
    EXPECT_EQ(node->visibleSubNodes()[2]->absolutePath(), tree.path(u"dir/Zeta"_s));

    // The model shows the same rows once the folder is opened, and none before.
    FileSystemBrowser lazy;
    // indexOf has listed the parent of dir but not dir itself, which is the state the next checks
    // need.
    const QModelIndex unopened = indexOf(lazy, tree.path(u"dir"_s));
    ASSERT_TRUE(unopened.isValid());
    // The model must claim children before it has listed any, or a view would have no cause to
    // open the folder.
    EXPECT_TRUE(lazy.hasChildren(unopened));
    EXPECT_EQ(lazy.rowCount(unopened), 0);
    ASSERT_TRUE(lazy.canFetchMore(unopened));
    lazy.fetchMore(unopened);
    EXPECT_FALSE(lazy.canFetchMore(unopened));
    EXPECT_EQ(rowNames(lazy, unopened), (QStringList{u"alpha"_s, u"Beta"_s, u"Zeta"_s}));

    FileSystemBrowser browser;
    // The model's checks walk every folder they can open, so they stay inside the test's tree.
    browser.setRootFolder(tree.root());
    QAbstractItemModelTester tester(&browser, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex dir = indexOf(browser, tree.path(u"dir"_s));
    // No fetchMore is needed for dir here: the tester's walk on construction has already opened
    // it.
    EXPECT_EQ(rowNames(browser, dir), (QStringList{u"alpha"_s, u"Beta"_s, u"Zeta"_s}));
    const QModelIndex file = browser.index(0, 0, dir);
    // Row 0 is the file "alpha". The flag and hasChildren have to agree, so that a view never
    // tries to open a column for a file.
    EXPECT_TRUE(browser.flags(file) & Qt::ItemNeverHasChildren);
    EXPECT_TRUE(browser.flags(file) & Qt::ItemIsSelectable);
    EXPECT_FALSE(browser.hasChildren(file));
    EXPECT_FALSE(browser.canFetchMore(file));
    EXPECT_EQ(browser.absolutePath(file), tree.path(u"dir/alpha"_s));
}

TEST(FileSystemBrowserNodeTest, PathsAndNames) {
    // The edge cases are the root, whose name is "/" itself, a trailing slash, which is ignored,
    // and an empty path, which has an empty name and counts as hidden.
    const struct {
        const char* relativePath;
        const char* last;
        bool visible;
    } cases[] = {
        {"/", "/", true},       {"/a/b", "b", true}, {"/a/b/", "b", true},
        {"/a/.b", ".b", false}, {"", "", false},     {"name", "name", true},
    };
    for (const auto& c : cases) {
        const FileSystemBrowserNode node(nullptr, QString::fromUtf8(c.relativePath));
        EXPECT_EQ(node.lastPathComponent(), QString::fromUtf8(c.last)) << c.relativePath;
        EXPECT_EQ(node.isVisible(), c.visible) << c.relativePath;
    }
    // Joining a child to the root must not double the slash: "/" and "tmp" give "/tmp", and "x"
    // below that gives "/tmp/x".
    const auto root = FileSystemBrowserNode::nodeWithParent(nullptr, u"/"_s);
    const auto tmp = FileSystemBrowserNode::nodeWithParent(root, u"tmp"_s);
    const auto leaf = FileSystemBrowserNode::nodeWithParent(tmp, u"x"_s);
    EXPECT_EQ(tmp->absolutePath(), u"/tmp"_s);
    EXPECT_EQ(leaf->absolutePath(), u"/tmp/x"_s);
    EXPECT_EQ(leaf->parentNode(), tmp);
}

// A link is judged by what it points to, while its path keeps the link's own name. A link without
// a target still gets a row, as a file.
TEST_F(FileSystemBrowserTest, SymbolicLinksToFoldersAreFoldersAndBrokenLinksAreFiles) {
    tree.file(u"real/inside.txt"_s);
    tree.link(u"dir/toReal"_s, tree.path(u"real"_s));
    tree.link(u"dir/broken"_s, tree.path(u"nothing-here"_s));

    const auto dir = FileSystemBrowserNode::nodeWithParent(nullptr, tree.path(u"dir"_s));
    const auto sub = dir->visibleSubNodes();
    ASSERT_EQ(names(sub), (QStringList{u"broken"_s, u"toReal"_s}));
    EXPECT_FALSE(sub[0]->isDirectory());
    EXPECT_TRUE(sub[1]->isDirectory());
    EXPECT_EQ(names(sub[1]->visibleSubNodes()), QStringList{u"inside.txt"_s});

    FileSystemBrowser browser;
    // The model's checks walk every folder they can open, so they stay inside the test's tree.
    browser.setRootFolder(tree.root());
    QAbstractItemModelTester tester(&browser, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex link = indexOf(browser, tree.path(u"dir/toReal"_s));
    const QModelIndex broken = indexOf(browser, tree.path(u"dir/broken"_s));
    EXPECT_TRUE(browser.hasChildren(link));
    EXPECT_FALSE(browser.hasChildren(broken));
    EXPECT_TRUE(browser.flags(broken) & Qt::ItemNeverHasChildren);
    browser.fetchMore(link);
    EXPECT_EQ(rowNames(browser, link), QStringList{u"inside.txt"_s});
    // The path runs through the link's own name, not its target.
    EXPECT_EQ(browser.absolutePath(browser.index(0, 0, link)), tree.path(u"dir/toReal/inside.txt"_s));

    // A copy of the folder goes into the link only while it stays inside the folder chosen.
    QStringList files;
    // The target "real" lies beside dir and not inside it, so toReal is neither entered nor listed
    // as a file; the broken link is all that remains.
    browser.addContentsOfNode(FileSystemBrowserNode(nullptr, tree.path(u"dir"_s)), files);
    EXPECT_EQ(files, QStringList{tree.path(u"dir/broken"_s)});
    files.clear();
    // From the root, the target is inside the chosen folder, so the link is followed. dir sorts
    // before real, so inside.txt is met through dir/toReal first and does not appear again as
    // real/inside.txt.
    browser.addContentsOfNode(FileSystemBrowserNode(nullptr, tree.root()), files);
    EXPECT_EQ(files, (QStringList{tree.path(u"dir/broken"_s), tree.path(u"dir/toReal/inside.txt"_s)}));
}

// The links form a loop on top itself, a loop between A and B, and a way out to the parent.
// Expansion must end, and must list no folder's files twice.
TEST_F(FileSystemBrowserTest, ExpansionFollowsEachFolderOnceThroughLinkLoops) {
    tree.file(u"top/a.txt"_s);
    tree.link(u"top/self"_s, u"."_s);
    tree.file(u"top/A/one.txt"_s);
    tree.link(u"top/A/toB"_s, tree.path(u"top/B"_s));
    tree.file(u"top/B/two.txt"_s);
    tree.link(u"top/B/toA"_s, u"../A"_s);
    tree.link(u"top/up"_s, u".."_s);

    FileSystemBrowser browser;
    QStringList files;
    // Walked in order: A gives one.txt, its toB leads into B and gives two.txt, and B's toA
    // returns to A, already visited. Then comes a.txt; B and self are already visited, and up
    // leaves the chosen folder.
    browser.addContentsOfNode(FileSystemBrowserNode(nullptr, tree.path(u"top"_s)), files);
    // "A" sorts before "a.txt"; B is reached through A's link first and not again on its own.
    EXPECT_EQ(files, (QStringList{tree.path(u"top/A/one.txt"_s), tree.path(u"top/A/toB/two.txt"_s),
                                  tree.path(u"top/a.txt"_s)}));
}

TEST_F(FileSystemBrowserTest, UnreadableEntriesListNothingAndCannotBeChosen) {
    tree.file(u"dir/locked/secret.txt"_s);
    const QString lockedFile = tree.file(u"dir/closed.txt"_s);
    const QString lockedFolder = tree.path(u"dir/locked"_s);
    ASSERT_EQ(::chmod(QFile::encodeName(lockedFolder).constData(), 0), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(lockedFile).constData(), 0), 0);
    // Gives the permissions back on every way out of the test, including a failed assertion or the
    // skip below. It runs before the fixture's tree is destroyed, because a folder with mode 0
    // cannot be listed and so could not be emptied.
    struct Restore {
        QString a, b;
        ~Restore() {
            ::chmod(QFile::encodeName(a).constData(), 0755);
            ::chmod(QFile::encodeName(b).constData(), 0644);
        }
    } restore{lockedFolder, lockedFile};
    // Root reads files whatever their mode, so the checks below would fail for such a user. This
    // has to follow the guard above, as the skip returns from the test at once.
    if (!TempTree::unreadable(lockedFolder) || !TempTree::unreadable(lockedFile))
        GTEST_SKIP() << "permissions do not bind this user (root)";

    EXPECT_TRUE(FileSystemBrowserNode(nullptr, lockedFolder).subNodes().empty());
    EXPECT_FALSE(FileSystemBrowserNode(nullptr, lockedFile).isReadable());

    FileSystemBrowser browser;
    // The model's checks walk every folder they can open, so they stay inside the test's tree.
    browser.setRootFolder(tree.root());
    QAbstractItemModelTester tester(&browser, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex folder = indexOf(browser, lockedFolder);
    const QModelIndex file = indexOf(browser, lockedFile);
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(file.isValid());
    // The combined mask is zero only if both flags are off; an entry that was enabled but not
    // selectable would fail too.
    EXPECT_FALSE(browser.flags(file) & (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    EXPECT_FALSE(browser.flags(folder) & (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    browser.fetchMore(folder);
    EXPECT_EQ(browser.rowCount(folder), 0);

    QStringList files;
    browser.addContentsOfNode(FileSystemBrowserNode(nullptr, tree.path(u"dir"_s)), files);
    // Expansion does not filter by readability: the closed file is still listed, while the locked
    // folder adds nothing because its contents cannot be read.
    EXPECT_EQ(files, QStringList{lockedFile});
}

// The browser on a real column view, shown offscreen.
class FileSystemBrowserViewTest : public FileSystemBrowserTest {
protected:
    void SetUp() override {
        view.resize(900, 300);
        view.show();
        // The view must be on screen before a test starts, because clicks and cell positions
        // depend on columns that have been laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Selects the given entries of one folder, the last one current, as a user's clicks would leave them.
    void select(FileSystemBrowser& browser, const QStringList& paths) {
        auto* selection = browser.selectionModel();
        // Clears the current index as well as the selection, so nothing from an earlier call
        // carries over.
        selection->clear();
        for (const QString& p : paths) {
            const QModelIndex at = indexOf(browser, p);
            // A failed assertion returns from this helper only; the calling test goes on with the
            // entries selected so far.
            ASSERT_TRUE(at.isValid()) << p.toStdString();
            // Select adds to the selection without clearing it, so earlier paths stay selected
            // while the current index moves on to the last one.
            selection->setCurrentIndex(at, QItemSelectionModel::Select);
        }
    }

    // Browsers are locals of the test bodies, so they are destroyed before this view.
    QColumnView view;
};

TEST_F(FileSystemBrowserViewTest, BaseLocationSelectsItsFoldersColumnByColumn) {
    tree.folder(u"u/Music/Rock"_s);
    tree.folder(u"u/.config/x"_s);
    const QString home = qEnvironmentVariable("HOME");
    // Makes "~" stand for the test's own u folder, so the result does not depend on the user's
    // real home.
    qputenv("HOME", QFile::encodeName(tree.path(u"u"_s)));
    struct RestoreHome {
        QString home;
        ~RestoreHome() { qputenv("HOME", QFile::encodeName(home)); }
    } restoreHome{home};

    // Column 0 lists "/", so a folder with n path components is selected in column n - 1. If the
    // tree were at "/tmp/t", depth would be 2, and "/tmp/t/u" with its three components would sit
    // in column 2, which is depth.
    const int depth = static_cast<int>(tree.root().split(u'/', Qt::SkipEmptyParts).size());
    // A hidden or missing component stops the descent at the last folder that could be shown, here
    // u. A relative or empty location selects nothing, which reads as path "/" and column -1.
    const struct {
        QString location;
        QString path;
        int column;
    } cases[] = {
        {u"~/Music"_s, tree.path(u"u/Music"_s), depth + 1},
        {tree.path(u"u/Music/Rock"_s), tree.path(u"u/Music/Rock"_s), depth + 2},
        {tree.path(u"u/.config/x"_s), tree.path(u"u"_s), depth},
        {tree.path(u"u/Missing/Rock"_s), tree.path(u"u"_s), depth},
        {u"u/Music"_s, u"/"_s, -1},
        {QString(), u"/"_s, -1},
    };
    // From the real root, as the views open it.
    FileSystemBrowser browser(&view, u"/"_s);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        // One browser serves all the cases, so each location must also replace the selection left
        // by the one before; the last two have to clear it entirely.
        browser.setBaseLocation(c.location);
        EXPECT_EQ(browser.path(), c.path);
        EXPECT_EQ(browser.selectedColumn(), c.column);
        if (c.column < 0) {
            EXPECT_FALSE(browser.selectionModel()->hasSelection());
            EXPECT_EQ(browser.directory(), u"/"_s);
            continue;
        }
        EXPECT_EQ(browser.directory(), c.path);
        EXPECT_TRUE(browser.directorySelected());
        EXPECT_TRUE(browser.isDirectory());
        // Each column lists the folder selected in the one before.
        EXPECT_EQ(browser.pathToColumn(0), u"/"_s);
        EXPECT_EQ(browser.pathToColumn(1), u"/"_s + tree.root().split(u'/', Qt::SkipEmptyParts).first());
        // A column is named by the folder it lists, so the column holding the selected folder has
        // that folder's parent as its path.
        EXPECT_EQ(browser.pathToColumn(c.column), QFileInfo(c.path).path());
        EXPECT_EQ(view.currentIndex(), browser.selectionModel()->currentIndex());
    }
    // The last case passed an empty location, and it is still what the browser reports.
    EXPECT_EQ(browser.baseLocation(), QString());
    browser.setBaseLocation(u"~"_s);
    EXPECT_EQ(browser.baseLocation(), tree.path(u"u"_s));
}

TEST_F(FileSystemBrowserViewTest, SelectionAnswersDirectoryAndFiles) {
    tree.file(u"Docs/a.txt"_s);
    tree.file(u"Docs/.secret"_s);
    tree.file(u"Docs/B/c.txt"_s);
    tree.file(u"Docs/B/.d/e.txt"_s);
    tree.folder(u"Docs/Empty"_s);
    // The checker is connected before the view, so that it has seen a reset end before the view lists again.
    FileSystemBrowser browser;
    browser.setRootFolder(tree.root());
    QAbstractItemModelTester tester(&browser, QAbstractItemModelTester::FailureReportingMode::Fatal);
    browser.setBrowser(&view);
    browser.setBaseLocation(tree.path(u"Docs"_s));

    // Docs itself is selected, so the whole folder is expanded. The hidden file .secret and the
    // contents of the hidden folder .d are left out at both depths.
    EXPECT_EQ(browser.selectedFilesWithRecursion(true),
              (QStringList{tree.path(u"Docs/a.txt"_s), tree.path(u"Docs/B/c.txt"_s)}));
    // Without recursion a selected folder contributes nothing, not even the files directly inside
    // it.
    EXPECT_TRUE(browser.selectedFilesWithRecursion(false).isEmpty());

    select(browser, {tree.path(u"Docs/a.txt"_s)});
    EXPECT_EQ(browser.path(), tree.path(u"Docs/a.txt"_s));
    EXPECT_EQ(browser.directory(), tree.path(u"Docs"_s));
    EXPECT_FALSE(browser.directorySelected());
    EXPECT_FALSE(browser.isDirectory());

    // Several cells: the path is the current one, the lists follow the column's order.
    select(browser, {tree.path(u"Docs/B"_s), tree.path(u"Docs/a.txt"_s), tree.path(u"Docs/Empty"_s)});
    EXPECT_EQ(browser.path(), tree.path(u"Docs/Empty"_s));
    EXPECT_TRUE(browser.directorySelected());
    EXPECT_EQ(browser.directory(), tree.path(u"Docs/Empty"_s));
    // Selected in the order B, a.txt, Empty, but listed by row: a.txt, then B's c.txt; Empty has
    // no files to add.
    EXPECT_EQ(browser.selectedFilesWithRecursion(true),
              (QStringList{tree.path(u"Docs/a.txt"_s), tree.path(u"Docs/B/c.txt"_s)}));
    EXPECT_EQ(browser.selectedFilesWithRecursion(false), QStringList{tree.path(u"Docs/a.txt"_s)});

    select(browser, {tree.path(u"Docs/Empty"_s)});
    EXPECT_TRUE(browser.selectedFilesWithRecursion(true).isEmpty());
}

TEST_F(FileSystemBrowserViewTest, ReloadShowsAddedAndRemovedEntriesAndKeepsTheSelection) {
    tree.file(u"dir/b.txt"_s);
    tree.file(u"dir/d.txt"_s);
    tree.file(u"dir/f.txt"_s);
    // The checker is connected before the view, so that it has seen a reset end before the view lists again.
    FileSystemBrowser browser;
    browser.setRootFolder(tree.root());
    QAbstractItemModelTester tester(&browser, QAbstractItemModelTester::FailureReportingMode::Fatal);
    browser.setBrowser(&view);
    browser.setBaseLocation(tree.path(u"dir"_s));
    select(browser, {tree.path(u"dir/d.txt"_s)});
    // A persistent index follows its entry through row insertions and removals but is invalidated
    // by a model reset, so it shows whether the reload updated the rows in place.
    const QPersistentModelIndex selected = browser.selectionModel()->currentIndex();

    tree.file(u"dir/a.txt"_s);
    tree.file(u"dir/E.txt"_s);
    tree.file(u"dir/.hidden"_s);
    ASSERT_TRUE(QFile::remove(tree.path(u"dir/b.txt"_s)));
    ASSERT_TRUE(QFile::remove(tree.path(u"dir/f.txt"_s)));
    tree.folder(u"dir/g"_s);
    browser.reloadData();

    const QModelIndex dir = selected.parent();
    EXPECT_EQ(rowNames(browser, dir), (QStringList{u"a.txt"_s, u"d.txt"_s, u"E.txt"_s, u"g"_s}));
    EXPECT_TRUE(browser.hasChildren(browser.index(3, 0, dir)));
    ASSERT_TRUE(selected.isValid());
    // The number is the same for a different reason: d.txt followed b.txt before, and now follows
    // a.txt, after one removal and one insertion above it.
    EXPECT_EQ(selected.row(), 1);
    EXPECT_EQ(browser.path(), tree.path(u"dir/d.txt"_s));
    EXPECT_EQ(browser.selectedFilesWithRecursion(false), QStringList{tree.path(u"dir/d.txt"_s)});

    // A folder opened again is listed afresh.
    tree.file(u"dir/g/new.txt"_s);
    select(browser, {tree.path(u"dir/g"_s)});
    // indexOf does not fetch g itself, so these rows are there because g became the current
    // folder.
    EXPECT_EQ(rowNames(browser, browser.selectionModel()->currentIndex()), QStringList{u"new.txt"_s});
    tree.file(u"dir/g/newer.txt"_s);
    // Moving to a file and back makes g current anew; that second opening is what has to pick up
    // newer.txt.
    select(browser, {tree.path(u"dir/a.txt"_s)});
    select(browser, {tree.path(u"dir/g"_s)});
    EXPECT_EQ(rowNames(browser, browser.selectionModel()->currentIndex()),
              (QStringList{u"new.txt"_s, u"newer.txt"_s}));
}

TEST_F(FileSystemBrowserViewTest, ClicksReachTheTargetAsFileOrFolder) {
    tree.file(u"dir/song.mp3"_s);
    tree.file(u"dir/sub/inner.txt"_s);
    FileSystemBrowser browser(&view, tree.path(u"dir"_s));
    QStringList files;
    QStringList folders;
    browser.setFileAction([&](const QString& p) { files << p; });
    browser.setDirectoryAction([&](const QString& p) { folders << p; });

    // The columns are the view's own item views; the last one lists dir.
    QApplication::processEvents();
    QAbstractItemView* column = nullptr;
    for (auto* candidate : view.findChildren<QAbstractItemView*>()) {
        // The current index is dir, so the column rooted at it is the one showing song.mp3 and
        // sub.
        if (candidate->rootIndex() == browser.selectionModel()->currentIndex())
            column = candidate;
    }
    ASSERT_NE(column, nullptr);
    ASSERT_TRUE(browser.isBrowserWidget(column));
    EXPECT_FALSE(browser.isBrowserWidget(nullptr));
    EXPECT_NE(dynamic_cast<FileSystemBrowserCell*>(column->itemDelegate()), nullptr);
    QApplication::processEvents();
    const QModelIndex song = browser.index(0, 0, column->rootIndex());
    const QModelIndex sub = browser.index(1, 0, column->rootIndex());
    ASSERT_EQ(song.data().toString(), u"song.mp3"_s);

    auto click = [&](const QModelIndex& at) {
        // Sends real mouse events to the column's viewport, so the path from click to action is
        // tested as a user would trigger it. The cell's rectangle is read at each click, as the
        // column may have moved.
        QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, column->visualRect(at).center());
    };
    click(song);
    EXPECT_TRUE(files.isEmpty()) << "no target yet";
    QObject target;
    browser.setTarget(&target);
    // The folder goes first, and the song is clicked again after it, so both kinds of action are
    // seen once a target is set.
    click(sub);
    click(song);
    EXPECT_EQ(folders, QStringList{tree.path(u"dir/sub"_s)});
    // The clicked folder was opened in a column of its own.
    bool opened = false;
    // A column counts as the opened one if it is rooted at sub and its model holds one row there,
    // inner.txt.
    for (auto* candidate : view.findChildren<QAbstractItemView*>())
        opened = opened || (candidate->rootIndex() == sub && candidate->model()->rowCount(sub) == 1);
    EXPECT_TRUE(opened);
    // The song was clicked twice but is listed once: the click made before a target was set is not
    // delivered later.
    EXPECT_EQ(files, QStringList{tree.path(u"dir/song.mp3"_s)});
    EXPECT_EQ(browser.path(), tree.path(u"dir/song.mp3"_s));

    // Opening at a location is not a click.
    browser.setBaseLocation(tree.path(u"dir/sub"_s));
    // Still the one entry from the click on sub; a location set by code moves the selection
    // without running the folder action.
    EXPECT_EQ(folders.size(), 1);
}

TEST_F(FileSystemBrowserViewTest, CellsDrawTheIconStripAndMeasureIt) {
    tree.file(u"dir/a-rather-long-file-name-that-will-not-fit-in-a-narrow-column.txt"_s);
    FileSystemBrowser browser(
        &view, tree.path(u"dir/a-rather-long-file-name-that-will-not-fit-in-a-narrow-column.txt"_s));
    const QModelIndex file = browser.selectionModel()->currentIndex();
    ASSERT_TRUE(file.isValid());

    FileSystemBrowserCell cell;
    QStyleOptionViewItem option;
    option.initFrom(&view);
    // The platform's width is that of the name alone; the strip adds the icon and 8.
    QStandardItemModel textOnly;
    textOnly.appendRow(new QStandardItem(file.data().toString()));
    const QSize size = cell.sizeHint(option, file);
    EXPECT_EQ(size.height(), 20);
    EXPECT_EQ(size.width(), QStyledItemDelegate().sizeHint(option, textOnly.index(0, 0)).width() +
                                FileSystemBrowserCell::kIconSize + 8);

    // At 120 pixels the canvas is narrower than the long name, and its transparent fill makes sure
    // that a coloured pixel was put there by the cell.
    QPixmap canvas(120, 20);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    option.rect = QRect(0, 0, 120, 20);
    // Selected and Active together choose the palette group that the pixel is compared with below.
    option.state = QStyle::State_Enabled | QStyle::State_Selected | QStyle::State_Active;
    cell.paint(&painter, option, file);
    // Painting has to be finished before the pixmap is read back.
    painter.end();
    // The strip is filled with the highlight colour where the icon does not cover it.
    EXPECT_EQ(canvas.toImage().pixelColor(1, 1), option.palette.color(QPalette::Active, QPalette::Highlight));
}

} // namespace

// As the window opens it: the start folder chosen before the view is shown; once shown, the column that lists
// the start folder is in sight, and a chosen file's column describes the file.
TEST(FileSystemBrowserStartTest, ShowsTheStartFolderAndDescribesAChosenFile) {
    TempTree tree;
    const QString song = tree.file(u"a/b/c/d/e/song.mp3"_s, "abc");
    // The view gets its size from the window's layout only when the window is shown.
    QWidget window;
    // Adding the view to the layout makes the window its parent, so the window deletes it. The
    // browser is declared later and is therefore gone before either.
    auto* view = new QColumnView;
    (new QVBoxLayout(&window))->addWidget(view);
    FileSystemBrowser browser(view, tree.path(u"a/b/c/d/e"_s));
    window.resize(520, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QScrollBar* strip = view->horizontalScrollBar();
    // Waits because the strip may settle only after the window is exposed. A maximum above zero
    // proves that the columns are wider than the window; without that check, a strip with nothing
    // to scroll would pass as being at its end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return strip->maximum() > 0 && strip->value() == strip->maximum(); }))
        << strip->value() << " of " << strip->maximum();
    const QModelIndex file = indexOf(browser, song);
    ASSERT_TRUE(file.isValid());
    const QRect cell = view->visualRect(file);
    // The rectangle is in viewport coordinates, so containment means the song's cell is really in
    // sight and not merely in a column that exists.
    EXPECT_TRUE(view->viewport()->rect().contains(cell)) << cell.x() << "," << cell.y();

    browser.selectionModel()->setCurrentIndex(file, QItemSelectionModel::ClearAndSelect);
    auto* preview = qobject_cast<FileSystemBrowserPreview*>(view->previewWidget());
    ASSERT_NE(preview, nullptr);
    // The preview may be filled in after the selection changes, so its path is polled for and not
    // read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->shownPath() == song; }));
}
