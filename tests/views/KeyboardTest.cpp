// The window driven from the keyboard alone: the keys that switch views, the View menu that lists them, Tab
// through the controls and Down from a search field into its table.
#include "UiFixture.h"
#include "app/MenuController.h"
#include "app/MyNSWindow.h"
#include "views/DrawerController.h"
#include "views/FileSystemBrowser.h"
#include "views/MyFileTab.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <set>

using namespace Qt::StringLiterals;

namespace {

class KeyboardTest : public UiTest {
protected:
    void open() {
        start();
        MyNSWindow* window = controller->windowMain();
        window->resize(1400, 900);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    QTabWidget* tabs() const { return controller->tabViewMain(); }
    // The browser's current column once it lists `folder` and takes the focus, and the columns made on the
    // way have their place in the Tab order (the browser opens a location column by column).
    static QAbstractItemView* currentColumnListing(MyFileTab* view, const QString& folder) {
        QAbstractItemView* found = nullptr;
        waitFor(
            [&] {
                found = nullptr;
                for (QAbstractItemView* each : view->fileBrowser()->findChildren<QAbstractItemView*>())
                    if (each->isVisible() && (each->focusPolicy() & Qt::TabFocus) &&
                        view->browser()->absolutePath(each->rootIndex()) == folder)
                        found = each;
                return found != nullptr;
            },
            10000);
        QCoreApplication::processEvents();
        return found;
    }
    void press(int key, Qt::KeyboardModifiers modifiers) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : controller->windowMain(), Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
    }
    QMenu* viewMenu() const {
        for (QAction* item : controller->windowMain()->menuBar()->actions())
            if (item->menu() && item->text().remove(u'&') == u"View"_s)
                return item->menu();
        return nullptr;
    }
};

TEST_F(KeyboardTest, ViewKeysSwitchViewsGoingRoundAtTheEnds) {
    open();
    controller->selectTab(MainController::MusicView);
    controller->musicTab()->findChild<QLineEdit*>(u"njbSearchField"_s)->setFocus();
    const int last = tabs()->count() - 1;
    ASSERT_EQ(last, MainController::ViewCount - 1);
    struct Step {
        int key;
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    // Shift+Tab arrives as Backtab, as the window system sends it.
    const std::vector<Step> steps{
        {Qt::Key_Tab, Qt::ControlModifier, MainController::DataView},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, MainController::MusicView},
        {Qt::Key_PageDown, Qt::ControlModifier, MainController::DataView},
        {Qt::Key_PageUp, Qt::ControlModifier, MainController::MusicView},
        {Qt::Key_PageUp, Qt::ControlModifier, MainController::PlaylistsView},
        {Qt::Key_PageUp, Qt::ControlModifier, last},
        {Qt::Key_Tab, Qt::ControlModifier, MainController::PlaylistsView},
        {Qt::Key_5, Qt::AltModifier, 4},
        {Qt::Key_7, Qt::AltModifier, 6},
        {Qt::Key_1, Qt::AltModifier, 0},
        {Qt::Key_3, Qt::AltModifier, 2},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QKeySequence(step.key | step.modifiers).toString().toStdString());
        press(step.key, step.modifiers);
        EXPECT_EQ(tabs()->currentIndex(), step.expected);
        // The view shown is the one the controller works with.
        EXPECT_EQ(controller->currentTabIndex(), step.expected);
    }
}

TEST_F(KeyboardTest, TheViewMenuListsTheViewsWithTheirKeysAndTogglesTheDrawer) {
    open();
    QMenu* menu = viewMenu();
    ASSERT_NE(menu, nullptr);
    Q_EMIT menu->aboutToShow();
    QStringList items;
    for (QAction* item : menu->actions()) {
        if (!item->isSeparator() && item->isVisible())
            items << item->text().remove(u'&') + u" | "_s +
                         item->shortcut().toString(QKeySequence::PortableText);
    }
    QStringList expected;
    for (int position = 0; position < tabs()->count(); ++position)
        expected << tabs()->tabText(position).remove(u'&') + u" | Alt+"_s + QString::number(position + 1);
    expected << u"Next View | Ctrl+PgDown"_s << u"Previous View | Ctrl+PgUp"_s
             << u"Show or Hide the Drawer | Ctrl+I"_s;
    EXPECT_EQ(items, expected);
    EXPECT_EQ(expected.first(), u"Playlists | Alt+1"_s);

    // The drawer's item does what its toggle button does, and the button shows it.
    DrawerController* drawer = controller->drawerController();
    const bool wasOpen = drawer->isOpen();
    press(Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return drawer->isOpen() != wasOpen; }, 3000));
    EXPECT_EQ(drawer->toggleButton()->isChecked(), !wasOpen);
    press(Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return drawer->isOpen() == wasOpen; }, 3000));
}

TEST_F(KeyboardTest, TabReachesEveryControlOfTheViewAndAButtonKeepsTheSideWorkedOn) {
    plug(testbed::Family::Mtp, 3);
    open();
    controller->selectTab(MainController::MusicView);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    auto* music = static_cast<MyFileTab*>(controller->musicTab());
    QTableView* table = music->njbTable();
    ASSERT_GT(table->model()->rowCount(), 0);
    // A file chosen on each side, so that the delete button has work whichever side Tab passed last.
    const QString local = scratch.filePath(u"local/song.mp3"_s);
    writePatternFile(local, 100, 1);
    music->browser()->setBaseLocation(local);
    ASSERT_EQ(music->browser()->path(), local);
    ASSERT_TRUE(currentColumnListing(music, QFileInfo(local).path()));
    table->setFocus();
    table->selectRow(0);
    QCoreApplication::processEvents();
    ASSERT_TRUE(music->deleteFromActiveObjectButton()->isEnabled());
    ASSERT_TRUE(music->copyFromNJBButton()->isEnabled());

    // Every visible control of the view that takes the focus from the keyboard.
    std::set<QWidget*> controls;
    for (QWidget* widget : music->findChildren<QWidget*>()) {
        if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
            !widget->focusProxy())
            controls.insert(widget);
    }
    for (QWidget* wanted :
         std::initializer_list<QWidget*>{music->njbSearchField(), table, music->copyFromNJBButton(),
                                         music->deleteFromActiveObjectButton()})
        EXPECT_TRUE(controls.count(wanted)) << wanted->objectName().toStdString() << " takes no Tab";

    std::set<QWidget*> reached;
    for (int presses = 0; presses < 200 && reached.size() < controls.size(); ++presses) {
        press(Qt::Key_Tab, Qt::NoModifier);
        QWidget* focus = QApplication::focusWidget();
        if (controls.count(focus))
            reached.insert(focus);
        // Reached with Tab, the delete button still deletes on the player, where the work was.
        if (focus == music->deleteFromActiveObjectButton()) {
            EXPECT_TRUE(music->deleteFromActiveObjectButton()->isEnabled());
        }
    }
    for (QWidget* control : controls) {
        EXPECT_TRUE(reached.count(control)) << control->metaObject()->className() << " "
                                            << control->objectName().toStdString() << " never reached";
    }
}

// The browser makes a column for each folder it opens, after the window is built, and only the current one
// takes the focus: Tab still goes from the table to it and on to the buttons below, Shift+Tab back.
TEST_F(KeyboardTest, TabTakesTheBrowsersCurrentColumnInItsPlace) {
    open();
    controller->selectTab(MainController::MusicView);
    auto* music = static_cast<MyFileTab*>(controller->musicTab());
    const QString local = scratch.filePath(u"local/Artist/Album/song.mp3"_s);
    writePatternFile(local, 100, 1);
    music->browser()->setBaseLocation(local);
    ASSERT_EQ(music->browser()->path(), local);
    QWidget* column = currentColumnListing(music, QFileInfo(local).path());
    ASSERT_TRUE(column);
    QPushButton* copy = music->copyToNJBButton();
    copy->setEnabled(true);

    const auto focusAfter = [&](int key) {
        press(key, Qt::NoModifier);
        return QApplication::focusWidget();
    };
    music->njbTable()->setFocus();
    EXPECT_EQ(focusAfter(Qt::Key_Tab), column);
    EXPECT_EQ(focusAfter(Qt::Key_Tab), copy);
    EXPECT_EQ(focusAfter(Qt::Key_Backtab), column);
    EXPECT_EQ(focusAfter(Qt::Key_Backtab), music->njbTable());
}

TEST_F(KeyboardTest, DownFromASearchFieldChoosesTheFirstRowOfItsTable) {
    plug(testbed::Family::Mtp, 3);
    open();
    controller->selectTab(MainController::MusicView);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    auto* music = static_cast<MyFileTab*>(controller->musicTab());
    QTableView* table = music->njbTable();
    ASSERT_GE(table->model()->rowCount(), 3);
    table->selectRow(2);
    QLineEdit* search = music->njbSearchField();
    search->setFocus();
    QTest::keyClicks(search, table->model()->index(1, 0).data().toString());
    QCoreApplication::processEvents();
    ASSERT_GE(table->model()->rowCount(), 1);
    const QString first = table->model()->index(0, 0).data().toString();
    press(Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(QApplication::focusWidget(), table);
    EXPECT_EQ(table->currentIndex().row(), 0);
    const QModelIndexList chosen = table->selectionModel()->selectedRows();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.front().data().toString(), first);
    EXPECT_EQ(music->arrayController()->selectedObjects().size(), 1u);
}

} // namespace
