#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "model/Track.h"
#include "views/DataTab.h"
#include "views/DrawerController.h"
#include "views/MusicTab.h"
#include "views/MyNSArrayController.h"
#include "views/MyNSBrowser.h"

#include <QColumnView>
#include <QDockWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The window as a first start shows it: no stored frame, so its own first-start size, on the music view.
class FirstStartLayoutTest : public UiTest {
protected:
    void open() {
        start();
        MyNSWindow* window = controller->windowMain();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_EQ(window->size(), QSize(1240, 780));
    }
    MusicTab& music() const { return *static_cast<MusicTab*>(controller->musicTab()); }
    DrawerController& drawer() const { return *controller->drawerController(); }
};

} // namespace

// Every column of the player's track table lies inside the table, none narrower than its caption, a size
// shows whole, and an untagged track shows no track number and no year, in the table and in the drawer.
TEST_F(FirstStartLayoutTest, TheMusicTableShowsEveryColumnWholeAndNoZeroForMissingNumbers) {
    plug(testbed::Family::Mtp);
    addTrack("untagged.mp3", "Untagged", 987'600, 1);
    open();
    ASSERT_TRUE(connect());
    ASSERT_TRUE(waitFor([&] { return music().arrayController()->rowCount() == 1; }));
    QTableView* table = music().njbTable();
    QHeaderView* header = table->horizontalHeader();
    ASSERT_TRUE(waitFor([&] { return table->viewport()->width() > 0; }));
    EXPECT_LE(header->length(), table->viewport()->width());
    for (int column = 0; column < header->count(); ++column) {
        // The player's own figures are there to be asked for, not on a first start.
        const QString& identifier = music().arrayController()->columns()[std::size_t(column)].identifier;
        EXPECT_EQ(header->isSectionHidden(column), identifier == u"useCount"_s || identifier == u"rating"_s)
            << identifier.toStdString();
        if (header->isSectionHidden(column))
            continue;
        EXPECT_GE(header->sectionSize(column),
                  header->fontMetrics().horizontalAdvance(
                      table->model()->headerData(column, Qt::Horizontal).toString()))
            << "caption " << column;
    }
    const auto& columns = music().arrayController()->columns();
    for (int column = 0; column < int(columns.size()); ++column) {
        const QString& identifier = columns[std::size_t(column)].identifier;
        if (identifier == u"trackNumber"_s || identifier == u"year"_s) {
            EXPECT_EQ(table->model()->index(0, column).data().toString(), QString())
                << identifier.toStdString();
        }
        if (identifier == u"filesize"_s) {
            // As wide as a size text gets below a gigabyte, with the margins a cell keeps on either side.
            const QString size = table->model()->index(0, column).data().toString();
            EXPECT_EQ(size, u"987.6 kB"_s);
            const int margins =
                2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
            EXPECT_GE(header->sectionSize(column), table->fontMetrics().horizontalAdvance(size) + margins);
        }
    }

    auto track = std::dynamic_pointer_cast<Track>(music().arrayController()->arrangedObjects().front());
    ASSERT_TRUE(track);
    drawer().showTrack(track);
    EXPECT_EQ(drawer().trackNumberField()->text(), QString());
    EXPECT_EQ(drawer().yearField()->text(), QString());
    // The fields that cannot be edited are drawn on the panel's ground, the others on a field's own.
    const QPalette standard = QApplication::palette(drawer().titleField());
    for (QLineEdit* field : {drawer().codecField(), drawer().lengthField(), drawer().filesizeField()})
        EXPECT_EQ(field->palette().color(QPalette::Base), standard.color(QPalette::Window))
            << field->objectName().toStdString();
    EXPECT_EQ(drawer().titleField()->palette().color(QPalette::Base), standard.color(QPalette::Base));

    // Once the user sizes a column it stays as the user left it.
    table->setColumnWidth(1, 400);
    controller->windowMain()->resize(1300, 780);
    QTest::qWait(0);
    EXPECT_EQ(header->sectionSize(1), 400);
}

// The views that never fill the drawer show none; the next view that does finds it as the user left it there,
// and that is what a quit from a view without it keeps.
TEST_F(FirstStartLayoutTest, TheDrawerStaysOutOfTheViewsThatNeverFillIt) {
    open();
    ASSERT_EQ(controller->currentTabIndex(), int(MainController::MusicView));
    EXPECT_TRUE(drawer().isOpen()) << "open on a first start";
    for (int view : {MainController::PlaylistsView, MainController::SettingsView, MainController::InfoView,
                     MainController::QueueView}) {
        controller->selectTab(view);
        EXPECT_FALSE(drawer().isOpen()) << view;
        EXPECT_FALSE(drawer().drawerWindow()->isVisible()) << view;
    }
    for (int view : {MainController::DataView, MainController::DuplicatesView, MainController::MusicView}) {
        controller->selectTab(view);
        EXPECT_TRUE(drawer().isOpen()) << view;
    }
    drawer().toggleDrawer();
    controller->selectTab(MainController::InfoView);
    controller->selectTab(MainController::DataView);
    EXPECT_FALSE(drawer().isOpen()) << "closed by the user, it stays closed";
    drawer().toggleDrawer();
    controller->selectTab(MainController::QueueView);
    ASSERT_EQ(controller->applicationShouldTerminate(), MainController::TerminateNow);
    controller.reset();
    m_settings = std::make_unique<SettingsStore>(scratch.filePath(u"settings.ini"_s));
    EXPECT_TRUE(settings().boolForKey(u"showDrawer"_s));
}

namespace {

// The column of the player's browser that lists `folder`, and the index of `name` in it.
QAbstractItemView* columnOf(QColumnView* browser, const QModelIndex& folder) {
    for (QObject* child : browser->viewport()->children())
        if (auto* column = qobject_cast<QAbstractItemView*>(child);
            column && column->isVisibleTo(browser) && column->rootIndex() == folder)
            return column;
    return nullptr;
}

QModelIndex cell(QAbstractItemView* column, const QString& name) {
    for (int row = 0; row < column->model()->rowCount(column->rootIndex()); ++row)
        if (const QModelIndex at = column->model()->index(row, 0, column->rootIndex());
            at.data().toString() == name)
            return at;
    return {};
}

} // namespace

// In the data view at the first-start size, a file chosen with the mouse in a folder of the player shows its
// whole name, and the column that lists the folder itself stays in sight beside it.
TEST_F(FirstStartLayoutTest, ThePlayersBrowserShowsWholeNamesAndTheParentColumn) {
    const std::string longName = "Band interview, 2024.txt";
    plug(testbed::Family::Mtp, 0, [&](testbed::Store& made) {
        auto lock = made.lock();
        testbed::StoreObject folder;
        folder.kind = testbed::StoreObject::Kind::Folder;
        folder.name = "Documents";
        folder.format = 0x3001;
        const std::uint32_t id = made.add(folder).id;
        for (const std::string& name : {std::string("a.txt"), longName}) {
            testbed::StoreObject file;
            file.kind = testbed::StoreObject::Kind::File;
            file.parentId = id;
            file.name = name;
            file.format = 0x3004;
            file.content = testbed::Content::synthetic(100, 1);
            made.add(file);
        }
    });
    open();
    ASSERT_TRUE(connect());
    controller->selectTab(MainController::DataView);
    ASSERT_TRUE(drained());
    auto* data = static_cast<DataTab*>(controller->dataTab());
    QColumnView* browser = data->njbBrowser();
    QAbstractItemView* top = columnOf(browser, QModelIndex());
    ASSERT_TRUE(top);
    const QModelIndex documents = cell(top, u"Documents"_s);
    ASSERT_TRUE(documents.isValid());
    QTest::mouseClick(top->viewport(), Qt::LeftButton, {}, top->visualRect(documents).center());
    QAbstractItemView* inside = nullptr;
    ASSERT_TRUE(waitFor([&] { return (inside = columnOf(browser, documents)) != nullptr; }));
    const QString name = QString::fromStdString(longName);
    const QModelIndex file = cell(inside, name);
    ASSERT_TRUE(file.isValid());
    QTest::mouseClick(inside->viewport(), Qt::LeftButton, {}, inside->visualRect(file).center());
    QTest::qWait(300); // past the browser's own scrolling
    EXPECT_EQ(browser->currentIndex(), file);
    EXPECT_EQ(drawer().titleField()->text(), name);

    const QRect room = browser->viewport()->rect();
    for (QAbstractItemView* column : {top, inside})
        EXPECT_TRUE(room.contains(column->geometry())) << column->geometry().x() << " " << column->width();
    EXPECT_GE(inside->visualRect(file).width(), inside->fontMetrics().horizontalAdvance(name))
        << "the whole name in its cell";
}
