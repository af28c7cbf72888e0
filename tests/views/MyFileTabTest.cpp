/*
 * Drives a transfer tab in a real window with simulated clicks and keys, and checks which buttons,
 * questions, copies and deletions follow. A test makes its files on disk, opens the window on that
 * folder, may plug in a test player, and then acts on the local column browser or on the device
 * table. Copies to and from the player and deletions on it end in overrides that only record their
 * arguments, so the tests compare those records with what was selected, while local deletions
 * touch real files. Answers to questions are queued on the shared alert recorder before the action
 * that raises them.
 */
#include "views/MyFileTab.h"

#include "TempTree.h"
#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "model/Track.h"
#include "platform/Trash.h"
#include "views/DrawerController.h"
#include "views/FileSystemBrowser.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColumnView>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The smallest transfer view: a few tracks in its table once connected, and a record of every hook call.
class RecordingFileTab : public MyFileTab {
public:
    // The start path must be kept before the tab is used, because browserPathFromPreferences()
    // hands it out as the folder the browser opens on.
    explicit RecordingFileTab(QString start) : m_start(std::move(start)) {
        setColumns({MyNSArrayController::column<Track>(u"Title"_s, u"Title"_s,
                                                       [](const Track& t) { return t.title(); })});
    }
    QString label() const override { return u"Files"_s; }
    QString browserPathFromPreferences() const override { return m_start; }
    // Fills the table with rows 0 to 2, titled One, Two and Three. The tests address rows by these
    // positions, so adding a title or changing the order here alters what clickRow(1) means. Each
    // call makes new Track objects.
    void onConnectAndActive() override {
        auto tracks = std::make_shared<ItemList>();
        for (const char* title : {"One", "Two", "Three"}) {
            auto track = std::make_shared<Track>();
            track->setTitle(QString::fromLatin1(title));
            tracks->push_back(track);
        }
        showNewArray(tracks);
    }
    void copyFileToNJB(const QString& path) override { uploads << path; }
    void copyFileFromNJB(const std::shared_ptr<MyItem>& item) override { downloads.push_back(item); }
    using MyFileTab::deleteFromNJB;
    // Overriding one overload hides the base class's others of the same name, which is why the
    // using-declaration stands above it.
    void deleteFromNJB(const std::shared_ptr<MyItem>& item) override { deletions.push_back(item); }
    // Only a single selected row is passed to the drawer; with none or several this override does
    // nothing, so it relies on its caller for darkening the drawer.
    void showDrawerInfo() override {
        const ItemList selected = arrayController()->selectedObjects();
        if (selected.size() == 1)
            drawerController()->showTrack(std::dynamic_pointer_cast<Track>(selected.front()));
    }

    // The three records keep the order of the calls, and the tests compare that order too. Nothing
    // here empties them, so a test that acts more than once has to clear them itself or expect the
    // sum.
    QStringList uploads;
    ItemList downloads;
    ItemList deletions;

private:
    QString m_start;
};

// Shares one window, one tab and one temporary folder among the helpers. The tab pointer is null
// until open() has run, so every helper that touches the browser or the table needs open() first.
class MyFileTabTest : public UiTest {
protected:
    // After the test has made its files: the browser lists the folder once, when it opens.
    void open() {
        start([this](MainController& main) {
            tab = new RecordingFileTab(tree.root());
            main.installTab(MainController::MusicView, tab);
        });
        controller->selectTab(MainController::MusicView);
        MyNSWindow* window = controller->windowMain();
        window->resize(1400, 800);
        window->show();
        window->activateWindow();
        // Mouse and key events decide the active side through the keyboard focus, and focus needs
        // an active window. A failing ASSERT returns from this helper only, not from the test that
        // called it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    void TearDown() override {
        // Whatever the deletions put in the trash goes with the test.
        const QString trash = QFile::decodeName(Trash::homeTrash());
        // A trashed file consists of two entries, the file itself under files and its record under
        // info, so both have to go. Removing a name that never got there merely returns false.
        for (const QString& name : trashed) {
            QFile::remove(trash + u"/files/"_s + name);
            QFile::remove(trash + u"/info/"_s + name + u".trashinfo"_s);
        }
        UiTest::TearDown();
    }

    // The browser column that lists folder, as the user sees it.
    QAbstractItemView* columnListing(const QString& folder) {
        // Pending layout and model events are handled first, so that visibility and root indexes
        // are current when the columns are compared.
        QCoreApplication::processEvents();
        // A column browser holds one item view per shown folder, and each is told apart by the
        // folder at its root index. Hidden views are passed over because they may still have a
        // root index from an earlier path.
        for (auto* column : tab->fileBrowser()->findChildren<QAbstractItemView*>()) {
            if (column->isVisible() && tab->browser()->absolutePath(column->rootIndex()) == folder)
                return column;
        }
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded and
        // null returned. Callers check for null before using the column.
        ADD_FAILURE() << "no column lists " << folder.toStdString();
        return nullptr;
    }
    // Searches only the direct children of the column's root, by their displayed text. When the
    // name is missing it records a failure and returns an invalid index.
    QModelIndex entry(QAbstractItemView* column, const QString& name) {
        for (int row = 0; row < column->model()->rowCount(column->rootIndex()); ++row) {
            const QModelIndex at = column->model()->index(row, 0, column->rootIndex());
            if (at.data().toString() == name)
                return at;
        }
        ADD_FAILURE() << "no entry " << name.toStdString();
        return {};
    }
    // Scrolling comes first because visualRect() gives the place in the viewport at this moment.
    // The event goes to the viewport, which is the widget of an item view that takes mouse input,
    // and the events it causes are handled before returning.
    void click(QAbstractItemView* view, const QModelIndex& at, Qt::KeyboardModifiers modifiers = {}) {
        view->scrollTo(at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, view->visualRect(at).center());
        QCoreApplication::processEvents();
    }
    // Clicks an entry of the top folder only; entries of deeper folders are clicked through
    // columnListing() and click().
    void clickLocal(const QString& name, Qt::KeyboardModifiers modifiers = {}) {
        QAbstractItemView* column = columnListing(tree.root());
        ASSERT_NE(column, nullptr);
        // The column browser slides its columns into view; a click lands where the column stands now.
        const QModelIndex at = entry(column, name);
        tab->fileBrowser()->scrollTo(at);
        QWidget* area = tab->fileBrowser()->viewport();
        // The position is worked out anew on each poll, since the column may still be moving. The
        // wait ends once the centre of the entry, translated into the browser's own viewport, lies
        // inside it.
        ASSERT_TRUE(waitFor(
            [&] {
                return area->rect().contains(
                    column->viewport()->mapTo(area, column->visualRect(at).center()));
            },
            3000));
        click(column, at, modifiers);
    }
    // The row is a position in the table as now arranged, so after a re-sort the same number may
    // mean another track.
    void clickRow(int row) {
        QTableView* table = tab->njbTable();
        click(table, table->model()->index(row, 0));
    }
    // The title field stands for the whole drawer: it is enabled while a track is shown for
    // editing.
    bool drawerEnabled() const { return controller->drawerController()->titleField()->isEnabled(); }

    TempTree tree;
    RecordingFileTab* tab = nullptr;
    // Names, without a path, of files a test sends to the home trash; TearDown() removes them
    // there.
    QStringList trashed;
};

} // namespace

TEST_F(MyFileTabTest, WithoutAPlayerOnlyLocalFilesCanBeDeleted) {
    tree.file(u"song.mp3"_s);
    tree.folder(u"folder"_s);
    open();
    // The browser opens with its folder chosen, and a folder is nothing the delete button accepts.
    EXPECT_FALSE(tab->deleteFromActiveObjectButton()->isEnabled());

    clickLocal(u"song.mp3"_s);
    EXPECT_EQ(tab->activeObject(), MyFileTab::LocalBrowser);
    EXPECT_TRUE(tab->deleteFromActiveObjectButton()->isEnabled());
    EXPECT_TRUE(tab->menuShouldDelete());
    EXPECT_FALSE(tab->copyToNJBButton()->isEnabled());
    EXPECT_FALSE(tab->copyFromNJBButton()->isEnabled());
    EXPECT_FALSE(tab->dropTable()->copiesAllowed());

    // Going from a file to a folder has to switch both the button and the menu entry off again,
    // not merely leave them off.
    clickLocal(u"folder"_s);
    EXPECT_FALSE(tab->deleteFromActiveObjectButton()->isEnabled());
    EXPECT_FALSE(tab->menuShouldDelete());

    // The focus moving to the device table makes it the active side; with no player nothing can go.
    QTest::mouseClick(tab->njbTable()->viewport(), Qt::LeftButton);
    EXPECT_EQ(tab->activeObject(), MyFileTab::DeviceSide);
    EXPECT_FALSE(tab->deleteFromActiveObjectButton()->isEnabled());
}

TEST_F(MyFileTabTest, FocusDecidesTheActiveSideWhileConnected) {
    tree.file(u"song.mp3"_s);
    open();
    plug(testbed::Family::Mtp);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    // The rows come from onConnectAndActive(), so this also shows that the tab was told of the
    // connection.
    ASSERT_EQ(tab->arrayController()->rowCount(), 3);
    EXPECT_TRUE(tab->dropTable()->copiesAllowed());
    EXPECT_FALSE(tab->copyFromNJBButton()->isEnabled());

    clickRow(1);
    EXPECT_EQ(tab->activeObject(), MyFileTab::DeviceSide);
    EXPECT_TRUE(tab->deleteFromActiveObjectButton()->isEnabled());
    EXPECT_TRUE(tab->copyFromNJBButton()->isEnabled());
    // The browser opened with its folder chosen, which is something to copy.
    EXPECT_TRUE(tab->copyToNJBButton()->isEnabled());
    EXPECT_TRUE(drawerEnabled());
    EXPECT_EQ(controller->drawerController()->titleField()->text(), u"Two"_s);

    // Into the search field: neither side is active, so nothing can be deleted and the drawer goes dark.
    QTest::mouseClick(tab->njbSearchField(), Qt::LeftButton);
    EXPECT_EQ(tab->activeObject(), MyFileTab::OtherControl);
    EXPECT_FALSE(tab->deleteFromActiveObjectButton()->isEnabled());
    EXPECT_FALSE(drawerEnabled());
    // Typing there changes the selection, which is no business of the buttons while searching.
    tab->copyFromNJBButton()->setEnabled(false);
    // The button was switched off by hand just before. Row 1 is a selection that would enable it,
    // so a button update set off by this key could show up as an enabled button.
    QTest::keyClicks(tab->njbSearchField(), u"T"_s);
    EXPECT_FALSE(tab->copyFromNJBButton()->isEnabled());
    // Empties the search field again, because the steps below count on the rows of the whole
    // table.
    QTest::keyClick(tab->njbSearchField(), Qt::Key_Backspace);

    clickLocal(u"song.mp3"_s);
    EXPECT_EQ(tab->activeObject(), MyFileTab::LocalBrowser);
    EXPECT_TRUE(tab->copyToNJBButton()->isEnabled());
    EXPECT_TRUE(tab->deleteFromActiveObjectButton()->isEnabled());

    // Back on the table the drawer shows the selection again; a header click re-sorts and clears it.
    clickRow(0);
    EXPECT_TRUE(drawerEnabled());
    // The click lands 5 pixels to the right of where section 0 begins and 5 below the top, in the
    // coordinates of the header's viewport.
    QHeaderView* header = tab->njbTable()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, 5));
    EXPECT_FALSE(drawerEnabled());
    EXPECT_FALSE(controller->drawerController()->displayedTrack());

    // Copy to the computer hands every selected item on, in the table's order.
    tab->njbTable()->selectAll();
    QTest::mouseClick(tab->copyFromNJBButton(), Qt::LeftButton);
    // The expected list is read from the controller instead of being written out, because the
    // header click above has re-sorted the rows.
    EXPECT_EQ(tab->downloads, tab->arrayController()->arrangedObjects());

    // Disconnecting turns the copies and dropping off again.
    controller->disconnectFromNJB();
    ASSERT_TRUE(drained());
    EXPECT_FALSE(tab->copyFromNJBButton()->isEnabled());
    EXPECT_FALSE(tab->copyToNJBButton()->isEnabled());
    EXPECT_FALSE(tab->dropTable()->copiesAllowed());
}

TEST_F(MyFileTabTest, CopyingAFolderHandsOnEachVisibleFileInNameOrder) {
    // The files are made in another order than the expected one, so a listing in order of creation
    // would fail. The hidden file would sort before a.mp3 and must not appear at all.
    tree.file(u"folder/sub/b.mp3"_s);
    tree.file(u"folder/.hidden.mp3"_s);
    tree.file(u"folder/a.mp3"_s);
    open();
    plug(testbed::Family::Mtp);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());

    clickLocal(u"folder"_s);
    ASSERT_TRUE(tab->copyToNJBButton()->isEnabled());
    QTest::mouseClick(tab->copyToNJBButton(), Qt::LeftButton);
    ASSERT_TRUE(drained());
    EXPECT_EQ(tab->uploads, (QStringList{tree.path(u"folder/a.mp3"_s), tree.path(u"folder/sub/b.mp3"_s)}));
}

TEST_F(MyFileTabTest, TheShownFoldersFollowTheDiskAndKeepTheSelection) {
    tree.file(u"folder/b.mp3"_s);
    tree.file(u"folder/d.mp3"_s);
    tree.file(u"gone.mp3"_s);
    open();
    clickLocal(u"folder"_s);
    QAbstractItemView* inner = columnListing(tree.path(u"folder"_s));
    ASSERT_NE(inner, nullptr);
    click(inner, entry(inner, u"d.mp3"_s));
    const auto names = [](QAbstractItemView* column) {
        QStringList shown;
        for (int row = 0; row < column->model()->rowCount(column->rootIndex()); ++row)
            shown << column->model()->index(row, 0, column->rootIndex()).data().toString();
        return shown;
    };
    // Reduces the selected paths to bare file names. The argument false leaves out recursion, so
    // the result speaks of the selected entries and not of what lies below them.
    const auto selected = [&] {
        QStringList chosen;
        for (const QString& path : tab->browser()->selectedFilesWithRecursion(false))
            chosen << QFileInfo(path).fileName();
        return chosen;
    };
    ASSERT_EQ(selected(), QStringList{u"d.mp3"_s});

    // Another program adds, renames and removes entries, in the open folder and in the one above it.
    tree.file(u"folder/a.mp3"_s);
    tree.file(u"folder/c.mp3"_s);
    // The rename moves an entry from before the selected one to after it, so rows shift on both
    // sides of d.mp3.
    ASSERT_TRUE(QFile::rename(tree.path(u"folder/b.mp3"_s), tree.path(u"folder/e.mp3"_s)));
    tree.folder(u"new folder"_s);
    ASSERT_TRUE(QFile::remove(tree.path(u"gone.mp3"_s)));
    QAbstractItemView* outer = columnListing(tree.root());
    ASSERT_NE(outer, nullptr);
    const QStringList expectedInner{u"a.mp3"_s, u"c.mp3"_s, u"d.mp3"_s, u"e.mp3"_s};
    const QStringList expectedOuter{u"folder"_s, u"new folder"_s};
    // Both columns must be right in the same poll. The view pointers fetched before the changes
    // are used on, so the test depends on a refresh keeping the column views instead of replacing
    // them.
    EXPECT_TRUE(waitFor([&] { return names(inner) == expectedInner && names(outer) == expectedOuter; }, 5000))
        << names(inner).join(u' ').toStdString() << " / " << names(outer).join(u' ').toStdString();
    // d.mp3 was row 1 of b, d and is now row 2 of a, c, d, e. A selection kept by row number would
    // name c.mp3 here.
    EXPECT_EQ(selected(), QStringList{u"d.mp3"_s});
    EXPECT_EQ(tab->browser()->directory(), tree.path(u"folder"_s));

    // The selected entry itself goes: the rest stays as it is, and the column lists what is there.
    ASSERT_TRUE(QFile::remove(tree.path(u"folder/d.mp3"_s)));
    EXPECT_TRUE(waitFor(
        [&] {
            return names(inner) == QStringList{u"a.mp3"_s, u"c.mp3"_s, u"e.mp3"_s};
        },
        5000))
        << names(inner).join(u' ').toStdString();
    // The selection must not slide to a neighbour: an entry the user never chose could otherwise
    // be copied or deleted next.
    EXPECT_TRUE(selected().isEmpty());
    EXPECT_EQ(names(outer), expectedOuter);

    // While another view is shown nothing is watched; shown again, the browser lists what came meanwhile.
    controller->selectTab(MainController::QueueView);
    ASSERT_FALSE(tab->fileBrowser()->isVisible());
    tree.file(u"folder/b.mp3"_s);
    controller->selectTab(MainController::MusicView);
    // There is no waiting here, so the folder has to be listed anew by the time selectTab()
    // returns.
    EXPECT_EQ(names(inner), (QStringList{u"a.mp3"_s, u"b.mp3"_s, u"c.mp3"_s, u"e.mp3"_s}));
    // One more file, made while the browser is visible, shows that watching has started again and
    // that the list above was not just a single refresh.
    tree.file(u"folder/f.mp3"_s);
    EXPECT_TRUE(waitFor([&] { return names(inner).contains(u"f.mp3"_s); }, 5000))
        << names(inner).join(u' ').toStdString();
}

// A folder on the way to the shown one that never stops changing (as /tmp does while other programs work)
// holds back no change of the others.
TEST_F(MyFileTabTest, AFolderThatKeepsChangingHoldsNoOtherChangeBack) {
    tree.file(u"folder/a.mp3"_s);
    open();
    clickLocal(u"folder"_s);
    QAbstractItemView* inner = columnListing(tree.path(u"folder"_s));
    ASSERT_NE(inner, nullptr);
    int churn = 0;
    // Declared after churn, which its handler captures by reference, so the timer is destroyed
    // first.
    QTimer busy;
    // Each tick changes the top folder. Ticks 0 and 1 create busy-0.tmp and busy-1.tmp, ticks 2
    // and 3 remove them, and so on, because a failed remove means the file is absent and gets
    // made.
    QObject::connect(&busy, &QTimer::timeout, [&] {
        const QString scratchFile = tree.path(u"busy-%1.tmp"_s.arg(churn++ % 2));
        if (!QFile::remove(scratchFile))
            tree.file(QFileInfo(scratchFile).fileName());
    });
    busy.start(20);
    // Five ticks at 20 ms make sure the top folder is already changing when b.mp3 appears. The
    // timer fires only while events are handled, which happens inside the waits.
    ASSERT_TRUE(waitFor([&] { return churn >= 5; }, 5000));
    tree.file(u"folder/b.mp3"_s);
    const auto listed = [&] {
        QStringList shown;
        for (int row = 0; row < inner->model()->rowCount(inner->rootIndex()); ++row)
            shown << inner->model()->index(row, 0, inner->rootIndex()).data().toString();
        return shown;
    };
    EXPECT_TRUE(waitFor([&] { return listed().contains(u"b.mp3"_s); }, 5000))
        << listed().join(u' ').toStdString();
    busy.stop();
}

TEST_F(MyFileTabTest, ALargeCopyOrAFolderIsCopiedOnlyAfterTheUserAgreesToItsCountAndSize) {
    tree.file(u"folder/a.mp3"_s, QByteArray(1000, 'a'));
    tree.file(u"folder/sub/b.mp3"_s, QByteArray(536, 'b'));
    QStringList loose;
    // The number is padded to two digits, so track02 sorts before track10 and the order of this
    // list is also the order of the column.
    for (int n = 1; n <= 21; ++n)
        loose << tree.file(u"track%1.mp3"_s.arg(n, 2, 10, QChar(u'0')), QByteArray(2048, 'c'));
    open();
    plug(testbed::Family::Mtp);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());

    struct Case {
        QString first;
        int extend;       // Shift+Down presses after the click
        int answer;       // 0 copies, 1 cancels
        QString question; // empty: nothing is asked
        QStringList uploads;
    };
    const QStringList twenty = loose.mid(0, 20);
    // A folder asks even for two files: 1000 + 536 = 1536 bytes, shown as 1.5 kB. Loose files ask
    // by number: a click and 19 extensions select 20 and pass silently, one more makes 21 and
    // asks. Their 21 × 2048 = 43008 bytes read 43.0 kB, so a kB is 1000 bytes; with 1024 it would
    // be 42.0.
    const std::vector<Case> cases{
        {u"folder"_s, 0, 1, u"Copy 2 files (1.5 kB) to the player?"_s, {}},
        {u"folder"_s,
         0,
         0,
         u"Copy 2 files (1.5 kB) to the player?"_s,
         {tree.path(u"folder/a.mp3"_s), tree.path(u"folder/sub/b.mp3"_s)}},
        {u"track01.mp3"_s, 19, 0, {}, twenty},
        {u"track01.mp3"_s, 20, 1, u"Copy 21 files (43.0 kB) to the player?"_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.toStdString() + " +" + std::to_string(c.extend));
        tab->uploads.clear();
        alerts->clear();
        // An answer is queued only where a question is expected, so that none is left over for the
        // next case.
        if (!c.question.isEmpty())
            alerts->answer(c.answer);
        // A plain click replaces the selection, which drops what the previous case had extended
        // and sets the anchor for Shift+Down.
        clickLocal(c.first);
        for (int n = 0; n < c.extend; ++n)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ShiftModifier);
        // Ctrl+U from the local side, as the user gives it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_U, Qt::ControlModifier);
        ASSERT_TRUE(filesFound());
        ASSERT_TRUE(drained());
        if (c.question.isEmpty()) {
            EXPECT_TRUE(alerts->shown().empty());
        } else {
            ASSERT_EQ(alerts->shown().size(), 1u);
            EXPECT_EQ(alerts->shown().front().message, c.question);
            EXPECT_EQ(alerts->shown().front().buttons, (QStringList{u"Copy"_s, u"Cancel"_s}));
        }
        EXPECT_EQ(tab->uploads, c.uploads);
    }
}

TEST_F(MyFileTabTest, LocalDeletionStopsAtTheFirstFileThatCannotGo) {
    const QString first = tree.file(u"1-first.mp3"_s);
    const QString second = tree.file(u"2-second.mp3"_s);
    const QString third = tree.file(u"3-third.mp3"_s);
    tree.file(u"4-other.mp3"_s);
    open();
    clickLocal(u"1-first.mp3"_s);
    // The other two join the selection as a ctrl-click adds them.
    QAbstractItemView* column = columnListing(tree.root());
    ASSERT_NE(column, nullptr);
    for (const QString& name : {u"2-second.mp3"_s, u"3-third.mp3"_s})
        tab->browser()->selectionModel()->select(entry(column, name), QItemSelectionModel::Select);
    ASSERT_EQ(tab->browser()->selectedFilesWithRecursion(false), (QStringList{first, second, third}));
    ASSERT_TRUE(tab->deleteFromActiveObjectButton()->isEnabled());

    // "No" leaves everything.
    alerts->answer(0);
    // The answer is an index into the buttons of the question. Here they are No and Yes, so 0
    // declines; for the copy question they are Copy and Cancel, where 0 agrees.
    QTest::mouseClick(tab->deleteFromActiveObjectButton(), Qt::LeftButton);
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].title, u"File Deletion"_s);
    EXPECT_EQ(alerts->shown()[0].message, u"Move 3 files to the trash?"_s);
    EXPECT_EQ(alerts->shown()[0].buttons, (QStringList{u"No"_s, u"Yes"_s}));
    for (const QString& path : {first, second, third})
        EXPECT_TRUE(QFile::exists(path));

    // The second file goes away behind the browser's back, so it cannot be deleted.
    ASSERT_TRUE(QFile::remove(second));
    alerts->clear();
    alerts->answer(1);
    // Noted before the click, so that TearDown() clears the file away even if an assertion below
    // ends the test. Only the first file is listed because the deletion stops at the second.
    trashed << u"1-first.mp3"_s;
    QTest::mouseClick(tab->deleteFromActiveObjectButton(), Qt::LeftButton);
    // The first alert is the confirmation, the second the error about the missing file. No third
    // follows, since the files after the failing one are not tried.
    ASSERT_EQ(alerts->shown().size(), 2u);
    EXPECT_EQ(alerts->shown()[1].title, u"File Deletion"_s);
    EXPECT_EQ(alerts->shown()[1].message, u"There was an error deleting file %1."_s.arg(second));
    EXPECT_EQ(alerts->shown()[1].buttons, QStringList{u"OK"_s});
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(third));
    // The column shows the disk as it is now.
    column = columnListing(tree.root());
    ASSERT_NE(column, nullptr);
    // The first file is in the trash and the second was removed by the test, so 3-third.mp3 and
    // 4-other.mp3 remain.
    EXPECT_EQ(column->model()->rowCount(column->rootIndex()), 2);
    EXPECT_EQ(column->model()->index(0, 0, column->rootIndex()).data().toString(), u"3-third.mp3"_s);
}

TEST_F(MyFileTabTest, FilesNoTrashTakesAreRemovedOnlyWhenTheUserAgreesAndAMissingTrashIsMade) {
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    // The environment belongs to the whole process, and a failing ASSERT leaves the test by
    // returning. The guard runs on that way out too.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", savedDataHome);
        qputenv("HOME", savedHome);
    });
    const QString first = tree.file(u"1-first.mp3"_s);
    const QString second = tree.file(u"2-second.mp3"_s);
    const QString third = tree.file(u"3-third.mp3"_s);
    // No trash can be made below a file.
    qputenv("XDG_DATA_HOME", QFile::encodeName(tree.file(u"blocker"_s) + u"/share"_s));
    open();
    clickLocal(u"1-first.mp3"_s);
    QAbstractItemView* column = columnListing(tree.root());
    ASSERT_NE(column, nullptr);
    tab->browser()->selectionModel()->select(entry(column, u"2-second.mp3"_s), QItemSelectionModel::Select);

    const QString question =
        u"These files cannot be moved to the trash. Delete them permanently?\n\n"_s + first + u'\n' + second;
    // Refusing comes first: it must leave both files and their selection in place, because the
    // second round deletes the same two without selecting them again.
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        alerts->clear();
        // The two answers are used in order. The first agrees to the usual move to the trash, the
        // second replies to the question that follows when the trash takes nothing.
        alerts->answer(1);
        alerts->answer(answer);
        QTest::mouseClick(tab->deleteFromActiveObjectButton(), Qt::LeftButton);
        ASSERT_EQ(alerts->shown().size(), 2u);
        EXPECT_EQ(alerts->shown()[1].title, u"File Deletion"_s);
        EXPECT_EQ(alerts->shown()[1].message, question);
        EXPECT_EQ(alerts->shown()[1].buttons, (QStringList{u"No"_s, u"Yes"_s}));
        EXPECT_EQ(QFile::exists(first), answer == 0);
        EXPECT_EQ(QFile::exists(second), answer == 0);
    }

    // An account without ~/.local/share yet: the trash is made, and nothing is asked.
    qunsetenv("XDG_DATA_HOME");
    // With XDG_DATA_HOME unset, the data folder defaults to .local/share below HOME. This home
    // lies inside the test's own folder, so the file is not entered in trashed.
    const QString home = tree.folder(u"home"_s);
    qputenv("HOME", QFile::encodeName(home));
    tab->browser()->reloadData();
    // The column is looked up again after the reload instead of trusting the earlier pointer.
    column = columnListing(tree.root());
    ASSERT_NE(column, nullptr);
    click(column, entry(column, u"3-third.mp3"_s));
    alerts->clear();
    alerts->answer(1);
    QTest::mouseClick(tab->deleteFromActiveObjectButton(), Qt::LeftButton);
    // The single alert is the confirmation; a second one would mean that the trash could not be
    // made.
    EXPECT_EQ(alerts->shown().size(), 1u);
    EXPECT_FALSE(QFile::exists(third));
    EXPECT_TRUE(QFile::exists(home + u"/.local/share/Trash/files/3-third.mp3"_s));
    EXPECT_TRUE(QFile::exists(home + u"/.local/share/Trash/info/3-third.mp3.trashinfo"_s));
}

TEST_F(MyFileTabTest, DeviceDeletionAsksAndHandsOnEachSelectedItem) {
    open();
    plug(testbed::Family::Mtp);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    clickRow(0);
    clickRow(2);
    // The click on row 2 replaced row 0 and became the anchor, so Shift+Up adds row 1 and the
    // selection is Two and Three.
    QTest::keyClick(tab->njbTable(), Qt::Key_Up, Qt::ShiftModifier);
    const ItemList selected = tab->arrayController()->selectedObjects();
    ASSERT_EQ(selected.size(), 2u);

    alerts->answer(0);
    QTest::mouseClick(tab->deleteFromActiveObjectButton(), Qt::LeftButton);
    ASSERT_EQ(alerts->shown().size(), 1u);
    // The rows are tracks: the question counts them, and names one alone.
    EXPECT_EQ(alerts->shown()[0].message, u"Delete 2 tracks from the player?"_s);
    EXPECT_TRUE(tab->deletions.empty());
    clickRow(1);
    alerts->clear();
    alerts->answer(0);
    QTest::mouseClick(tab->deleteFromActiveObjectButton(), Qt::LeftButton);
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].message, u"Delete “Two” from the player?"_s);
    EXPECT_TRUE(tab->deletions.empty());
    // The click on row 1 reduced the selection to one, so the same three steps build the pair
    // again, and the check below makes sure it equals the first.
    clickRow(0);
    clickRow(2);
    QTest::keyClick(tab->njbTable(), Qt::Key_Up, Qt::ShiftModifier);
    ASSERT_EQ(tab->arrayController()->selectedObjects(), selected);

    alerts->answer(1);
    // The menu command takes the place of the button here and uses up the queued Yes; the items
    // must arrive in the order of the selection.
    tab->menuDelete();
    EXPECT_EQ(tab->deletions, selected);
}

TEST(MyFileTab, ReplaceBadFilenameChars) {
    // Slash and colon each become one underscore, so the length stays the same: a/b:c turns into
    // a_b_c. Backslashes, dots, spaces and letters outside ASCII pass unchanged.
    const std::pair<QString, QString> cases[] = {
        {QString(), u""_s},
        {u""_s, u""_s},
        {u"a/b:c"_s, u"a_b_c"_s},
        {u"AC/DC"_s, u"AC_DC"_s},
        {u"Live: Part 1/2"_s, u"Live_ Part 1_2"_s},
        {u"..\\plain ünïcode"_s, u"..\\plain ünïcode"_s},
    };
    for (const auto& [input, expected] : cases) {
        const QString result = MyFileTab::replaceBadFilenameChars(input);
        EXPECT_EQ(result, expected) << input.toStdString();
        // QString treats a null and an empty string as equal, so the comparison above cannot tell
        // them apart. This check demands an empty but non-null result even for null input.
        EXPECT_FALSE(result.isNull());
    }
}
