#include "views/DuplicateItemsTab.h"

#include "LibraryTools.h"
#include "UiFixture.h"
#include "app/MenuController.h"
#include "app/MyNSWindow.h"
#include "engine/QueueTabItem.h"
#include "model/Track.h"
#include "mtp/MtpPlayer.h"
#include "platform/Notifications.h"
#include "views/DrawerController.h"
#include "views/DuplicateItemsModel.h"
#include "views/InfoTab.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using namespace Qt::StringLiterals;

static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using LibraryTools::Record;
using LibraryTools::records;

struct Tagged {
    std::string title;
    std::string artist;
    std::uint32_t seconds;
    std::uint64_t size;
};

// Under the default tolerances (4 s, 200,000 bytes, 2 characters for title and artist): the three Yesterday
// tracks all match one another, the first Hello and Hallo match, the rest match nothing.
const std::vector<Tagged> kKnown = {
    {"Yesterday", "Beatles", 120, 2'000'000}, {"Yesterdays", "Beatles", 121, 2'050'000},
    {"Different", "Someone", 121, 2'000'000}, {"Yesterday!", "Beatle", 122, 2'100'000},
    {"Hello", "Adele", 300, 5'000'000},       {"Hello", "Adele", 300, 9'000'000},
    {"Hallo", "Adele", 302, 5'100'000},
};
// Two groups, each in the order the tracks came to the player.
const QStringList kKnownRows = {u"Yesterday"_s, u"Yesterdays"_s, u"Yesterday!"_s, u"Hello"_s, u"Hallo"_s};

// The date the player keeps for each file, a second later for each byte of its size.
constexpr std::int64_t kAdded = 1'700'000'000;

std::uint32_t musicFolder(const testbed::Store& store) {
    const testbed::StoreObject* music = store.rootFolder("Music");
    return music ? music->id : 0;
}

void addTagged(testbed::Store& store, const Tagged& tagged, std::uint32_t parent) {
    auto lock = store.lock();
    testbed::StoreObject object;
    object.kind = testbed::StoreObject::Kind::Track;
    object.parentId = parent;
    object.name = tagged.title + ".mp3";
    object.format = 0x3009;
    object.codec = "MP3";
    object.title = tagged.title;
    object.artist = tagged.artist;
    object.album = "Album";
    object.genre = "Pop";
    object.durationMs = tagged.seconds * 1000;
    object.bitrate = 128000;
    object.modified = kAdded + std::int64_t(tagged.size);
    object.content = testbed::Content::synthetic(tagged.size, tagged.size);
    store.add(object);
}

void addTagged(testbed::Store& store, const Tagged& tagged) {
    addTagged(store, tagged, musicFolder(store));
}

void replaceText(QLineEdit* field, const QString& text) {
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
}

class DuplicatesTest : public UiTest {
protected:
    DuplicateItemsTab& tab() const {
        return *static_cast<DuplicateItemsTab*>(controller->duplicateItemsTab());
    }
    DrawerController& drawer() const { return *controller->drawerController(); }

    // The window against a player holding `tracks`, connected, the duplicates view shown and its first search
    // done.
    void openWith(testbed::Family family, const std::vector<Tagged>& tracks) {
        plug(family, 0, [&](testbed::Store& made) {
            for (const Tagged& tagged : tracks)
                addTagged(made, tagged);
        });
        start();
        controller->windowMain()->show();
        ASSERT_TRUE(connect());
        controller->selectTab(MainController::DuplicatesView);
        ASSERT_TRUE(searched());
    }

    int lastRow() const { return int(queue().queueItems().size()) - 1; }
    int lastRowState() const { return rowState(lastRow()); }

    bool searched() {
        return drained() && waitFor([&] { return !tab().isSearching() && drained(); });
    }

    QStringList rowTitles() const {
        QStringList titles;
        for (int row = 0; row < tab().model()->rowCount(); ++row)
            titles << tab().model()->index(row, 0).data().toString();
        return titles;
    }

    void selectRows(std::initializer_list<int> rows) {
        QItemSelectionModel* selection = tab().njbTable()->selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(tab().model()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        selection->setCurrentIndex(tab().model()->index(*rows.begin(), 0), QItemSelectionModel::NoUpdate);
    }

    // The titles the player holds, as the family's own tool lists them from a saved copy of the store.
    QStringList playerTitles(testbed::Family family, std::map<QString, QString>* artists = nullptr) {
        const QString directory = scratch.filePath(u"player"_s);
        {
            auto lock = store->lock();
            EXPECT_TRUE(store->saveTo(directory.toStdString()));
        }
        const bool mtp = family == testbed::Family::Mtp;
        const QString output = LibraryTools::run(directory, {mtp ? u"mtp-tracks"_s : u"njb-tracks"_s});
        QStringList titles;
        for (const Record& record : records(output, mtp ? u"Track ID:"_s : u"ID:"_s)) {
            const auto title = record.find(mtp ? u"Title"_s : u"TITLE"_s);
            if (title == record.end())
                continue;
            titles << title->second;
            const auto artist = record.find(mtp ? u"Artist"_s : u"ARTIST"_s);
            if (artists && artist != record.end())
                (*artists)[title->second] = artist->second;
        }
        titles.sort();
        return titles;
    }
};

std::string familyName(const ::testing::TestParamInfo<testbed::Family>& param) {
    return testbed::toString(param.param);
}

class DuplicatesOnPlayer : public DuplicatesTest, public ::testing::WithParamInterface<testbed::Family> {};

TEST_P(DuplicatesOnPlayer, FindsTheGroupsDeletesOneAndRetagsOneThroughTheDrawer) {
    const testbed::Family family = GetParam();
    openWith(family, kKnown);
    // The first showing since connecting searched without the Find button.
    EXPECT_EQ(rowTitles(), kKnownRows);
    EXPECT_EQ(tab().model()->groupCount(), 2);
    // Every other group shaded, not every other row.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(tab().model()->index(row, 0).data(Qt::BackgroundRole).isValid(), row >= 3) << row;
    EXPECT_TRUE(tab().findDuplicatesButton()->isEnabled());
    EXPECT_TRUE(tab().findDuplicatesStatusField()->text().isEmpty());
    QAbstractItemModelTester tester(tab().model(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    // Find again, now from the cached list; the new content has no selection.
    selectRows({0});
    EXPECT_TRUE(tab().deleteButton()->isEnabled());
    QTest::mouseClick(tab().findDuplicatesButton(), Qt::LeftButton);
    EXPECT_EQ(tab().findDuplicatesStatusField()->text(), u"Finding Duplicates..."_s);
    EXPECT_FALSE(tab().findDuplicatesButton()->isEnabled());
    ASSERT_TRUE(searched());
    EXPECT_EQ(rowTitles(), kKnownRows);
    EXPECT_FALSE(tab().deleteButton()->isEnabled());
    EXPECT_FALSE(drawer().displayedTrack());

    // Delete Hallo with the Delete key: Hello is left alone, no copy of anything, and its group goes.
    selectRows({4});
    EXPECT_TRUE(tab().deleteButton()->isEnabled());
    alerts->answer(1);
    tab().njbTable()->setFocus();
    QTest::keyClick(tab().njbTable(), Qt::Key_Delete);
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].title, u"File Deletion"_s);
    EXPECT_EQ(alerts->shown()[0].buttons, (QStringList{u"No"_s, u"Yes"_s}));
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowTitles(), kKnownRows.mid(0, 3));
    EXPECT_EQ(tab().model()->groupCount(), 1);
    EXPECT_EQ(lastRowState(), QueueTabItem::Finished);
    EXPECT_EQ(queue().queueItems().back()->description(), u"Deleting track 'Hallo'"_s);

    // Re-tag the first row's track in the drawer.
    selectRows({0});
    ASSERT_EQ(drawer().displayedTrack(), tab().model()->trackAt(0));
    const std::shared_ptr<Track> old = tab().model()->trackAt(0);
    replaceText(drawer().titleField(), u"Yesterday Once More"_s);
    replaceText(drawer().artistField(), u"Carpenters"_s);
    QTest::mouseClick(drawer().writeTagButton(), Qt::LeftButton);
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowTitles(), (QStringList{u"Yesterday Once More"_s, u"Yesterdays"_s, u"Yesterday!"_s}));
    EXPECT_NE(tab().model()->trackAt(0), old);
    EXPECT_EQ(tab().model()->trackAt(0)->itemID(), old->itemID());
    EXPECT_EQ(lastRowState(), QueueTabItem::Finished);
    EXPECT_EQ(queue().queueItems().back()->description(), u"Changing tag for track 'Yesterday'"_s);
    // The player's own tool, run once at the end (no thread may start in this process after the fork):
    // Hallo is gone, both Hello tracks stay, and the re-tagged track has its new tags.
    std::map<QString, QString> artists;
    EXPECT_EQ(playerTitles(family, &artists),
              (QStringList{u"Different"_s, u"Hello"_s, u"Hello"_s, u"Yesterday Once More"_s, u"Yesterday!"_s,
                           u"Yesterdays"_s}));
    EXPECT_EQ(artists[u"Yesterday Once More"_s], u"Carpenters"_s);
}

// Player A pulled out and player B plugged in while another view is shown: A's rows go with A, and a command
// on one of A's tracks is refused rather than run on B's track of the same id.
TEST_P(DuplicatesOnPlayer, AnotherPlayerPluggedInMeanwhileIsNeverActedOnWithTheFirstOnesRows) {
    const testbed::Family family = GetParam();
    openWith(family, kKnown);
    controller->preferences()->setConnectOnPlug(true);
    ASSERT_EQ(rowTitles()[1], u"Yesterdays"_s);
    const std::shared_ptr<Track> yesterdays = tab().model()->trackAt(1);
    selectRows({1});
    ASSERT_TRUE(tab().deleteButton()->isEnabled());
    controller->selectTab(MainController::InfoView);

    unplug();
    ASSERT_TRUE(waitFor([&] { return !njb().isConnected(); }));
    ASSERT_TRUE(drained());
    EXPECT_EQ(tab().model()->rowCount(), 0) << "the departed player's rows are dropped at the disconnect";
    plug(family, 0, [](testbed::Store& made) {
        addTagged(made, {"Perfect Strangers", "Deep Purple", 300, 3'000'000});
        addTagged(made, {"Silver Dreams", "Babys", 200, 2'500'000});
    });
    ASSERT_TRUE(waitFor([&] { return njb().isConnected(); }));
    ASSERT_TRUE(drained());
    {
        auto lock = store->lock();
        const testbed::StoreObject* silver = store->find(yesterdays->itemID());
        ASSERT_TRUE(silver) << "the second player holds a track of the same id";
        ASSERT_EQ(silver->title, "Silver Dreams");
    }
    EXPECT_EQ(tab().model()->rowCount(), 0);

    // A deletion queued with the first player's record is refused, saying why.
    controller->infoTab()->addToQueue(visibleTask(
        [&njb = njb(), yesterdays] { return njb.deleteTrack(yesterdays); }, StatusCode::DeletingTrack));
    ASSERT_TRUE(drained());
    EXPECT_EQ(lastRowState(), QueueTabItem::Error);
    EXPECT_TRUE(rowResult(lastRow()).contains(u"The player this was chosen on is no longer connected"_s))
        << rowResult(lastRow()).toStdString();

    // Back in the view: the new player's search, with nothing of the first player's.
    controller->selectTab(MainController::DuplicatesView);
    ASSERT_TRUE(searched());
    EXPECT_EQ(tab().model()->rowCount(), 0);
    EXPECT_FALSE(tab().deleteButton()->isEnabled());
    EXPECT_EQ(playerTitles(family), (QStringList{u"Perfect Strangers"_s, u"Silver Dreams"_s}));
}

INSTANTIATE_TEST_SUITE_P(Families, DuplicatesOnPlayer,
                         ::testing::Values(testbed::Family::Mtp, testbed::Family::Njb3), familyName);

// What tells the copies apart comes from the player itself, through libmtp: file name, size to the byte,
// bitrate, date and id. libmtp reads the date of a file only from its object info, so this player answers
// no property lists.
TEST_F(DuplicatesTest, ColumnsTellTheCopiesApartAndAnUnknownColumnIsLogged) {
    plug(testbed::Family::Mtp, 0, [&](testbed::Store& made) {
        made.mtp.getObjectPropList = false;
        for (const Tagged& tagged : kKnown)
            addTagged(made, tagged);
    });
    start();
    controller->windowMain()->show();
    ASSERT_TRUE(connect());
    controller->selectTab(MainController::DuplicatesView);
    ASSERT_TRUE(searched());
    QStringList headers;
    for (int column = 0; column < tab().model()->columnCount(); ++column)
        headers << tab().model()->headerData(column, Qt::Horizontal, Qt::UserRole).toString();
    EXPECT_EQ(headers, (QStringList{u"Title"_s, u"Artist"_s, u"Album"_s, u"Length"_s, u"Filesize"_s,
                                    u"Bitrate"_s, u"Codec"_s, u"File Name"_s, u"ID"_s, u"Date Added"_s,
                                    u"Genre"_s, u"Track No"_s, u"Year"_s, u"Rating"_s}));
    auto cell = [&](int row, const QString& column) {
        return tab().model()->index(row, int(headers.indexOf(column))).data();
    };
    const std::shared_ptr<Track> yesterdays = tab().model()->trackAt(1);
    ASSERT_EQ(yesterdays->title(), u"Yesterdays"_s);
    EXPECT_EQ(cell(1, u"File Name"_s).toString(), u"Yesterdays.mp3"_s);
    EXPECT_EQ(cell(1, u"Filesize"_s).toString(), QLocale().toString(2'050'000) + u" bytes"_s);
    EXPECT_EQ(cell(1, u"Bitrate"_s).toString(), u"128 kbps"_s);
    EXPECT_EQ(cell(1, u"ID"_s), QVariant::fromValue(yesterdays->itemID()));
    EXPECT_NE(cell(0, u"ID"_s), cell(1, u"ID"_s));
    // The player writes the time of day without a zone and libmtp reads it as local time: whatever the zone,
    // the cell shows the time the player wrote.
    EXPECT_EQ(cell(1, u"Date Added"_s).toString(),
              QLocale().toString(QDateTime::fromSecsSinceEpoch(kAdded + 2'050'000, QTimeZone::utc()),
                                 QLocale::ShortFormat));
    EXPECT_FALSE(tab().njbTable()->isColumnHidden(int(headers.indexOf(u"Date Added"_s))));

    // A player that keeps no bitrate or date: the average over the file, marked, and no date.
    Track track;
    track.setTitle(u"T"_s);
    track.setLength(100);
    track.setFilesize(4'000'000);
    track.setTrackNumber(0);
    track.setYear(1999);
    track.setRating(80);
    track.setFileType(MyItem::FileTypeMP3);
    EXPECT_EQ(DuplicateItemsModel::cellValue(track, u"Bitrate"_s), QVariant(u"~320 kbps"_s));
    EXPECT_EQ(DuplicateItemsModel::cellValue(track, u"Date Added"_s), QVariant(QString()));
    const QDateTime added = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    track.setDateAdded(added);
    EXPECT_EQ(DuplicateItemsModel::cellValue(track, u"Date Added"_s),
              QVariant(QLocale().toString(added.toLocalTime(), QLocale::ShortFormat)));
    EXPECT_EQ(DuplicateItemsModel::cellValue(track, u"Track No"_s), QVariant(u"0"_s));
    EXPECT_EQ(DuplicateItemsModel::cellValue(track, u"Year"_s), QVariant(u"1999"_s));
    EXPECT_EQ(DuplicateItemsModel::cellValue(track, u"Length"_s), QVariant(track.lengthString()));
    EXPECT_EQ(DuplicateItemsModel::cellValue(track, u"Codec"_s), QVariant(track.fileTypeString()));
    const QVariant rating = DuplicateItemsModel::cellValue(track, u"Rating"_s);
    EXPECT_EQ(rating.typeId(), QMetaType::UInt) << "a number, not text";
    EXPECT_EQ(rating.toUInt(), 80u);
    track.setLength(0);
    EXPECT_EQ(DuplicateItemsModel::cellValue(track, u"Bitrate"_s), QVariant(QString()));
    Log::Capture log;
    EXPECT_FALSE(DuplicateItemsModel::cellValue(track, u"Lyrics"_s).isValid());
    EXPECT_EQ(log.count(u"Invalid column tag in DuplicateItemsTab"_s), 1);
    EXPECT_EQ(tab().njbTable()->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(tab().njbTable()->selectionMode(), QAbstractItemView::ExtendedSelection);
}

// Four tracks that all match: one group, in the order they came to the player.
const std::vector<Tagged> kFourWay = {
    {"Song", "Band", 200, 3'000'000},
    {"Songs", "Band", 201, 3'010'000},
    {"Song!", "Band", 202, 3'020'000},
    {"Sang", "Band", 203, 3'030'000},
};

TEST_F(DuplicatesTest, DeletionRemovesTheRowOnlyWhenItSucceedsAndTheGroupWhenOneIsLeft) {
    openWith(testbed::Family::Mtp, kFourWay);
    ASSERT_EQ(rowTitles(), (QStringList{u"Song"_s, u"Songs"_s, u"Song!"_s, u"Sang"_s}));
    QAbstractItemModelTester tester(tab().model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const std::size_t queued = queue().queueItems().size();

    // "No" queues nothing.
    selectRows({2});
    alerts->answer(0);
    QTest::mouseClick(tab().deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(drained());
    EXPECT_EQ(queue().queueItems().size(), queued);
    EXPECT_EQ(rowTitles().size(), 4);

    // The player refuses the deletion: the table stays as it was.
    auto& player = static_cast<testbed::MtpPlayer&>(*plugged->device());
    testbed::MtpFault refuse;
    refuse.operation = 0x100B;
    refuse.responseCode = 0x2002;
    player.faults().add(refuse);
    alerts->answer(1);
    QTest::mouseClick(tab().deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(drained());
    ASSERT_EQ(queue().queueItems().size(), queued + 1);
    EXPECT_EQ(lastRowState(), QueueTabItem::Error);
    EXPECT_EQ(rowTitles().size(), 4);

    // Deleted: its row goes, the group of three stays.
    alerts->answer(1);
    QTest::mouseClick(tab().deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(drained());
    EXPECT_EQ(lastRowState(), QueueTabItem::Finished);
    EXPECT_EQ(rowTitles(), (QStringList{u"Song"_s, u"Songs"_s, u"Sang"_s}));
    EXPECT_FALSE(tab().deleteButton()->isEnabled()) << "the selected row is gone";

    // All but the first, with the button, then the Delete command: one deletion each, and the group goes
    // with its last deletion.
    QTest::mouseClick(tab().selectAllButFirstButton(), Qt::LeftButton);
    QModelIndexList chosen = tab().njbTable()->selectionModel()->selectedRows();
    std::sort(chosen.begin(), chosen.end());
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ(chosen[0].row(), 1);
    EXPECT_EQ(chosen[1].row(), 2);
    MenuController& menus = *controller->menuController();
    menus.validateMenus();
    alerts->answer(1);
    menus.action(MenuController::Delete)->trigger();
    ASSERT_EQ(alerts->shown().back().message, u"Delete 2 tracks from the player?"_s);
    ASSERT_TRUE(drained());
    EXPECT_EQ(queue().queueItems().size(), queued + 4);
    EXPECT_EQ(tab().model()->rowCount(), 0);
    EXPECT_EQ(tab().model()->groupCount(), 0);
    EXPECT_FALSE(tab().selectAllButFirstButton()->isEnabled());
    EXPECT_EQ(playerTitles(testbed::Family::Mtp), (QStringList{u"Song"_s}));
}

// Three groups: the commands that choose and show tracks from every place they are offered; deleting the
// first group shades the two after it the other way round.
TEST_F(DuplicatesTest, SelectAllButFirstFromTheMenuTheButtonAndTheContextMenuAndDoubleClickShowsTheTrack) {
    std::vector<Tagged> three = kKnown;
    three.push_back({"Skyline", "Neon Harbour", 400, 7'000'000});
    three.push_back({"Skyline", "Neon Harbour", 401, 7'100'000});
    openWith(testbed::Family::Mtp, three);
    ASSERT_EQ(rowTitles(), (kKnownRows + QStringList{u"Skyline"_s, u"Skyline"_s}));
    QAbstractItemModelTester tester(tab().model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto selectedRows = [&] {
        QList<int> rows;
        for (const QModelIndex& index : tab().njbTable()->selectionModel()->selectedRows())
            rows << index.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const QList<int> allButFirst{1, 2, 4, 6};
    // libmtp's listing by property lists, which this player answers, gives no dates: the column would stay
    // empty, and is left out.
    EXPECT_FALSE(tab().model()->anyDateAdded());
    EXPECT_TRUE(tab().njbTable()->isColumnHidden(
        int(DuplicateItemsModel::columnIdentifiers().indexOf(u"Date Added"_s))));

    // The Edit menu's command.
    MenuController& menus = *controller->menuController();
    QAction* command = menus.action(MenuController::SelectAllButFirstOfEachGroup);
    ASSERT_TRUE(command);
    menus.validateMenus();
    ASSERT_TRUE(command->isEnabled());
    command->trigger();
    EXPECT_EQ(selectedRows(), allButFirst);
    EXPECT_TRUE(tab().deleteButton()->isEnabled());
    // Elsewhere the command is off.
    controller->selectTab(MainController::InfoView);
    menus.validateMenus();
    EXPECT_FALSE(command->isEnabled());
    controller->selectTab(MainController::DuplicatesView);
    EXPECT_EQ(selectedRows(), allButFirst);

    // The context menu on a row outside the selection: that row becomes the selection, and the menu holds
    // the commands for it.
    QTableView* table = tab().njbTable();
    if (drawer().isOpen())
        drawer().toggleDrawer();
    ASSERT_FALSE(drawer().isOpen());
    const QPoint onHello = table->visualRect(tab().model()->index(3, 0)).center();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, onHello, table->viewport()->mapToGlobal(onHello));
    QCoreApplication::sendEvent(table->viewport(), &rightClick);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(selectedRows(), QList<int>{3});
    QStringList texts;
    QMap<QString, QAction*> byText;
    for (QAction* item : menu->actions())
        if (!item->isSeparator()) {
            texts << item->text();
            byText[item->text()] = item;
            EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
        }
    EXPECT_EQ(texts, (QStringList{u"Show in Drawer"_s, u"Select All but First of Each Group"_s,
                                  u"Delete from Player…"_s}));
    byText[u"Show in Drawer"_s]->trigger();
    menu->close();
    EXPECT_TRUE(drawer().isOpen());
    EXPECT_EQ(drawer().displayedTrack(), tab().model()->trackAt(3));

    // On a row of the selection, the selection stays.
    QTest::mouseClick(tab().selectAllButFirstButton(), Qt::LeftButton);
    ASSERT_EQ(selectedRows(), allButFirst);
    const QPoint onSkyline = table->visualRect(tab().model()->index(6, 0)).center();
    QContextMenuEvent again(QContextMenuEvent::Mouse, onSkyline, table->viewport()->mapToGlobal(onSkyline));
    QCoreApplication::sendEvent(table->viewport(), &again);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(selectedRows(), allButFirst);
    // Shown in the drawer, the clicked track; the selection stays for the next command.
    menu->actions().front()->trigger();
    menu->close();
    EXPECT_EQ(drawer().displayedTrack(), tab().model()->trackAt(6));
    EXPECT_EQ(selectedRows(), allButFirst);

    // A double-click shows its row's track in the drawer, opening it.
    drawer().toggleDrawer();
    ASSERT_FALSE(drawer().isOpen());
    const QPoint onYesterday = table->visualRect(tab().model()->index(0, 1)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, onYesterday);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, onYesterday);
    EXPECT_TRUE(drawer().isOpen());
    EXPECT_EQ(drawer().displayedTrack(), tab().model()->trackAt(0));
    EXPECT_EQ(selectedRows(), QList<int>{0});

    // Deleting the Yesterday group, all three: the groups after it turn their shade over.
    ASSERT_FALSE(tab().model()->index(3, 0).data(Qt::BackgroundRole).isValid() ==
                 tab().model()->index(5, 0).data(Qt::BackgroundRole).isValid());
    const bool helloShaded = tab().model()->index(3, 0).data(Qt::BackgroundRole).isValid();
    selectRows({0, 1, 2});
    alerts->answer(1);
    QTest::mouseClick(tab().deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(drained());
    ASSERT_EQ(rowTitles(), (QStringList{u"Hello"_s, u"Hallo"_s, u"Skyline"_s, u"Skyline"_s}));
    EXPECT_EQ(tab().model()->index(0, 0).data(Qt::BackgroundRole).isValid(), !helloShaded);
    EXPECT_EQ(tab().model()->index(2, 0).data(Qt::BackgroundRole).isValid(), helloShaded);

    // With nothing left to choose from, the commands are off.
    selectRows({0, 1, 2, 3});
    alerts->answer(1);
    QTest::mouseClick(tab().deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(drained());
    EXPECT_EQ(tab().model()->rowCount(), 0);
    menus.validateMenus();
    EXPECT_FALSE(command->isEnabled());
    EXPECT_FALSE(tab().selectAllButFirstButton()->isEnabled());
}

TEST_F(DuplicatesTest, DisconnectedSelectionShowsTheTrackWithWritingDisabled) {
    openWith(testbed::Family::Mtp, kKnown);
    controller->disconnectFromNJB();
    ASSERT_TRUE(drained());
    ASSERT_FALSE(njb().isConnected());
    EXPECT_FALSE(tab().findDuplicatesButton()->isEnabled());
    EXPECT_EQ(rowTitles(), kKnownRows) << "the last result stays";
    selectRows({2});
    EXPECT_EQ(drawer().displayedTrack(), tab().model()->trackAt(2));
    EXPECT_EQ(drawer().titleField()->text(), u"Yesterday!"_s);
    EXPECT_TRUE(drawer().titleField()->isEnabled());
    EXPECT_FALSE(drawer().writeTagButton()->isEnabled());
    EXPECT_FALSE(tab().deleteButton()->isEnabled());
    EXPECT_FALSE(tab().menuShouldDelete());

    // Coming back to the view while disconnected shows the selection the same way.
    controller->selectTab(MainController::InfoView);
    controller->selectTab(MainController::DuplicatesView);
    EXPECT_EQ(drawer().displayedTrack(), tab().model()->trackAt(2));
    EXPECT_FALSE(drawer().writeTagButton()->isEnabled());
}

TEST_F(DuplicatesTest, AFailedTrackListDownloadGivesTheButtonAndStatusBack) {
    plug(testbed::Family::Mtp, 0, [](testbed::Store& made) {
        for (const Tagged& tagged : kKnown)
            addTagged(made, tagged);
    });
    start();
    controller->selectTab(MainController::DuplicatesView);
    // The view asks for the track list when the connection is announced, behind the disconnect already
    // queued: the download gets no list.
    Log::Capture log;
    controller->connectToNJB();
    controller->disconnectFromNJB();
    ASSERT_TRUE(searched());
    ASSERT_FALSE(njb().isConnected());
    EXPECT_EQ(log.count(u"object array count != 2 in findDuplicatesWorker!!"_s), 1);
    EXPECT_TRUE(tab().findDuplicatesStatusField()->text().isEmpty());
    EXPECT_FALSE(tab().isSearching());
    EXPECT_EQ(tab().model()->rowCount(), 0);

    // Once the player is back the button is live again and a search finds the groups.
    ASSERT_TRUE(connect());
    ASSERT_TRUE(searched());
    EXPECT_TRUE(tab().findDuplicatesButton()->isEnabled());
    EXPECT_EQ(rowTitles(), kKnownRows);
}

TEST_F(DuplicatesTest, AChangedTrackListStopsTheSearchAndAHiddenViewSearchesAgainWhenShown) {
    openWith(testbed::Family::Mtp, kKnown);
    Log::Capture log;
    const QString found = u"Duplicates found: 5"_s;
    // Shown: a change with no search running starts none and keeps the table.
    NotificationCenter::defaultCenter().postNotificationName(Notifications::trackListModified, nullptr);
    ASSERT_TRUE(searched());
    EXPECT_EQ(rowTitles(), kKnownRows);
    EXPECT_TRUE(tab().trackListUpToDate());
    EXPECT_EQ(log.count(found), 0);

    // Shown, during a search: the search stops and shows an empty table; nothing new starts.
    tab().findDuplicatesButtonPressed();
    NotificationCenter::defaultCenter().postNotificationName(Notifications::trackListModified, nullptr);
    EXPECT_FALSE(tab().continueFindingDuplicateTracks());
    ASSERT_TRUE(searched());
    EXPECT_EQ(tab().model()->rowCount(), 0);
    EXPECT_TRUE(tab().findDuplicatesButton()->isEnabled());
    EXPECT_TRUE(tab().findDuplicatesStatusField()->text().isEmpty());
    const int before = log.count(found);

    // Hidden: the next showing searches afresh.
    controller->selectTab(MainController::InfoView);
    NotificationCenter::defaultCenter().postNotificationName(Notifications::trackListModified, nullptr);
    EXPECT_FALSE(tab().trackListUpToDate());
    ASSERT_TRUE(searched());
    EXPECT_EQ(log.count(found), before);
    controller->selectTab(MainController::DuplicatesView);
    ASSERT_TRUE(searched());
    EXPECT_EQ(log.count(found), before + 1);
    EXPECT_EQ(rowTitles(), kKnownRows);
}

TEST_F(DuplicatesTest, ALeftViewSearchesTheDownloadedListOnlyWhenShownAgain) {
    plug(testbed::Family::Mtp, 0, [](testbed::Store& made) {
        for (const Tagged& tagged : kKnown)
            addTagged(made, tagged);
    });
    start();
    ASSERT_TRUE(connect());
    // The worker is held up while the view asks for the list and is left.
    std::atomic<bool> release{false};
    tab().addToQueue(visibleTask([&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return NJBTransactionResult::initWithSuccess(true);
    }));
    controller->selectTab(MainController::DuplicatesView);
    controller->selectTab(MainController::InfoView);
    Log::Capture log;
    release = true;
    ASSERT_TRUE(drained());
    EXPECT_EQ(log.count(u"Duplicates found: 5"_s), 0);
    EXPECT_FALSE(tab().isSearching());
    EXPECT_FALSE(tab().trackListUpToDate());
    controller->selectTab(MainController::DuplicatesView);
    ASSERT_TRUE(searched());
    EXPECT_EQ(log.count(u"Duplicates found: 5"_s), 1);
    EXPECT_EQ(rowTitles(), kKnownRows);
}

// A player of 50,000 tracks alike but for their sizes, each too far from the others': every pair has to be
// looked at, so the search takes long enough to watch it.
class LargeSearchTest : public DuplicatesTest {
protected:
    void SetUp() override {
        DuplicatesTest::SetUp();
        plug(testbed::Family::Mtp, 0, [](testbed::Store& made) {
            const std::uint32_t music = musicFolder(made);
            for (std::uint64_t i = 0; i < 50000; ++i)
                addTagged(made, {"Song", "Band", 200, 1'000'000 + 300'000 * i}, music);
        });
        start();
        // Reading 50,000 tracks takes a while under the sanitizers.
        NJBQueueConsumer& worker = controller->engine().consumer();
        auto idle = [&] {
            return worker.queueCondition() == NJBQueueConsumer::queueEmpty && worker.isWaitingForTasks();
        };
        controller->connectToNJB();
        ASSERT_TRUE(waitFor(idle, 600000));
        ASSERT_TRUE(njb().isConnected());
        controller->selectTab(MainController::DuplicatesView);
        // The first search starts behind the track-list download.
        ASSERT_TRUE(waitFor([&] { return tab().isSearching() && idle(); }, 600000));
    }
};

TEST_F(LargeSearchTest, TheWindowKeepsRunningAndFindAgainOrLeavingStopsTheSearch) {
    // The main thread's timer fires while the search runs.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    std::shared_ptr<MyBool> first = tab().continueFindingDuplicateTracks();
    ASSERT_TRUE(first);
    waitFor([&] { return ticks >= 20 || !tab().isSearching(); });
    ASSERT_TRUE(tab().isSearching()) << "the search ended before the timer fired 20 times";
    EXPECT_GE(ticks, 20);
    EXPECT_TRUE(first->value());

    // Find again: the first search is told to stop, and only the second one's result is shown.
    tab().findDuplicatesButtonPressed();
    EXPECT_FALSE(first->value());
    std::shared_ptr<MyBool> second = tab().continueFindingDuplicateTracks();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->value());
    ASSERT_TRUE(drained());
    EXPECT_TRUE(tab().isSearching()) << "the first search's hand-over did not end the second";
    EXPECT_EQ(tab().model()->rowCount(), 0);
    EXPECT_FALSE(tab().findDuplicatesButton()->isEnabled());

    // Leaving the view stops it: an empty table, the button back, and a new search on return.
    controller->selectTab(MainController::InfoView);
    EXPECT_FALSE(second->value());
    ASSERT_TRUE(searched());
    EXPECT_EQ(tab().model()->rowCount(), 0);
    EXPECT_TRUE(tab().findDuplicatesButton()->isEnabled());
    EXPECT_TRUE(tab().findDuplicatesStatusField()->text().isEmpty());
    controller->selectTab(MainController::DuplicatesView);
    EXPECT_TRUE(tab().isSearching());
    std::shared_ptr<MyBool> third = tab().continueFindingDuplicateTracks();

    // Disconnecting stops it too.
    controller->disconnectFromNJB();
    ASSERT_TRUE(drained());
    EXPECT_FALSE(third->value());
    ASSERT_TRUE(searched());
    EXPECT_EQ(tab().model()->rowCount(), 0);
    EXPECT_FALSE(tab().findDuplicatesButton()->isEnabled());
}

TEST_F(LargeSearchTest, QuittingDuringASearchEndsItWithTheWindow) {
    std::shared_ptr<MyBool> running = tab().continueFindingDuplicateTracks();
    ASSERT_TRUE(running && running->value());
    controller.reset();
    EXPECT_FALSE(running->value());
}

} // namespace
