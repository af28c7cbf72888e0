// A player with extra copies of some tracks: the duplicates view finds the groups, the user selects all but
// the first of each group and deletes them with the Delete command; afterwards neither the duplicates view
// nor the music view shows them, and the player holds one of each.
#include "StoryFixture.h"
#include "app/MenuController.h"
#include "model/Track.h"
#include "views/DuplicateItemsModel.h"
#include "views/DuplicateItemsTab.h"
#include "views/MusicTab.h"
#include "views/PlaylistsTab.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <set>

using namespace stories;

namespace {

class DeleteDuplicatesScenario : public StoryTest, public ::testing::WithParamInterface<Family> {
protected:
    DuplicateItemsTab& duplicates() const {
        return *static_cast<DuplicateItemsTab*>(controller->duplicateItemsTab());
    }
    MusicTab& music() const { return *static_cast<MusicTab*>(controller->musicTab()); }
    PlaylistsTab& playlists() const { return *static_cast<PlaylistsTab*>(controller->playlistsTab()); }
    bool searched() {
        return drained() && waitFor([&] { return !duplicates().isSearching() && drained(); });
    }
    std::set<quint32> shownIds() const {
        std::set<quint32> ids;
        for (int row = 0; row < duplicates().model()->rowCount(); ++row)
            ids.insert(duplicates().model()->trackAt(row)->itemID());
        return ids;
    }
};

} // namespace

TEST_P(DeleteDuplicatesScenario, TheExtraCopiesAreFoundAndDeletedAndThePlayerKeepsOneOfEach) {
    std::vector<std::uint32_t> yesterday;
    std::vector<std::uint32_t> hello;
    std::uint32_t skyline = 0;
    plugSaved(GetParam(), [&](testbed::Store& made) {
        // Within the default tolerances of 4 s, 200,000 bytes and two characters.
        yesterday.push_back(addStoredTrack(made, {"Yesterday", "Beatles", 125, 2'000'000}));
        hello.push_back(addStoredTrack(made, {"Hello", "Adele", 295, 4'700'000}));
        skyline = addStoredTrack(made, {"Skyline", "Neon Harbour", 250, 3'900'000});
        yesterday.push_back(addStoredTrack(made, {"Yesterday", "Beatles", 126, 2'010'000}));
        hello.push_back(addStoredTrack(made, {"Hello", "Adele", 295, 4'750'000}));
        hello.push_back(addStoredTrack(made, {"Hello", "Adele", 297, 4'720'000}));
        addStoredPlaylist(made, "Favourites", {hello[1], skyline, yesterday[0]});
    });
    settings().setInteger(u"startupTab"_s, MainController::MusicView);
    openWindow();
    pressConnect();
    ASSERT_EQ(music().arrayController()->rowCount(), 6);
    // The playlists view has been looked at before.
    showView(MainController::PlaylistsView);
    ASSERT_TRUE(drained());
    ASSERT_EQ(column(playlists().playlistsTable()), QStringList{u"Favourites"_s});

    // Shown for the first time since connecting, the view searches by itself.
    showView(MainController::DuplicatesView);
    ASSERT_TRUE(searched());
    // A row for each copy, in two groups.
    EXPECT_EQ(duplicates().model()->rowCount(), 5);
    EXPECT_EQ(duplicates().model()->groupCount(), 2);
    EXPECT_EQ(shownIds(), (std::set<quint32>{yesterday[0], yesterday[1], hello[0], hello[1], hello[2]}));
    EXPECT_TRUE(duplicates().findDuplicatesStatusField()->text().isEmpty());

    // The user keeps the first copy of each, the one the player has held longest, and selects the others.
    const std::set<quint32> extra{yesterday[1], hello[1], hello[2]};
    click(duplicates().selectAllButFirstButton());
    std::set<quint32> chosen;
    for (const QModelIndex& row : duplicates().njbTable()->selectionModel()->selectedRows())
        chosen.insert(duplicates().model()->trackAt(row.row())->itemID());
    EXPECT_EQ(chosen, extra);
    EXPECT_TRUE(duplicates().deleteButton()->isEnabled());
    MenuController& menus = *controller->menuController();
    menus.validateMenus();
    QAction* deleteCommand = menus.action(MenuController::Delete);
    ASSERT_TRUE(deleteCommand->isEnabled());
    const std::size_t before = queue().queueItems().size();
    alerts->answer(1); // "Yes"
    deleteCommand->trigger();
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].title, u"File Deletion"_s);
    EXPECT_EQ(alerts->shown()[0].message, u"Delete 3 tracks from the player?"_s);
    EXPECT_EQ(rowDescriptions(before).size(), 3);
    ASSERT_TRUE(drained());
    expectRowsFinished();
    expectIdleStatusArea();
    // The kept copies are no duplicates now: their groups went with their last copies.
    EXPECT_EQ(duplicates().model()->rowCount(), 0);

    // A new search finds nothing left to group.
    click(duplicates().findDuplicatesButton());
    ASSERT_TRUE(searched());
    EXPECT_EQ(duplicates().model()->rowCount(), 0);
    EXPECT_TRUE(duplicates().findDuplicatesButton()->isEnabled());

    // The music view shows what is left, from the device object's list, without asking the player again.
    showView(MainController::MusicView);
    ASSERT_TRUE(drained());
    QStringList shown = column(music().njbTable());
    shown.sort();
    EXPECT_EQ(shown, (QStringList{u"Hello"_s, u"Skyline"_s, u"Yesterday"_s}));
    EXPECT_EQ(music().itemCountField()->text(), u"Selected 0 out of 3"_s);
    EXPECT_EQ(rowDescriptions().count(u"Downloading Track List"_s), 1);

    // The playlist that held a deleted copy shows what the player kept of it, and takes the next edit.
    showView(MainController::PlaylistsView);
    ASSERT_TRUE(drained());
    clickRow(playlists().playlistsTable(), 0);
    EXPECT_EQ(column(playlists().playlistsTrackTable()), (QStringList{u"Skyline"_s, u"Yesterday"_s}));
    clickRow(playlists().playlistsTrackTable(), 1);
    click(playlists().moveTracksUpButton());
    ASSERT_TRUE(drained());
    expectRowsFinished();
    const std::vector<PlayerPlaylist> lists = playerPlaylists();
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].tracks, (std::vector<quint32>{yesterday[0], skyline}));

    std::set<quint32> held;
    for (const PlayerTrack& track : playerTracks())
        held.insert(track.id);
    EXPECT_EQ(held, (std::set<quint32>{yesterday[0], hello[0], skyline}));
}

INSTANTIATE_TEST_SUITE_P(Families, DeleteDuplicatesScenario, kFamilies, familyParamName);
