// A playlist made in the playlists view: a new one named as the user types, tracks added from the player's
// track list, one moved up and one down, then renamed; the player holds the tracks in the new order under the
// new name, and the next connection shows the same.
#include "StoryFixture.h"
#include "model/Playlist.h"
#include "model/Track.h"
#include "views/DrawerController.h"
#include "views/MusicTab.h"
#include "views/PlaylistsTab.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace stories;

namespace {

class BuildPlaylistScenario : public StoryTest, public ::testing::WithParamInterface<Family> {
protected:
    PlaylistsTab& playlists() const { return *static_cast<PlaylistsTab*>(controller->playlistsTab()); }

    QLineEdit* nameEditor() const {
        for (QLineEdit* editor : playlists().playlistsTable()->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }

    // Types over the selected name in the open editor and ends the edit with Return.
    void typeName(const QString& name) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return nameEditor() != nullptr; }, 2000))
            << "no editor on the name cell";
        QLineEdit* editor = nameEditor();
        EXPECT_EQ(editor->selectedText(), editor->text());
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return nameEditor() == nullptr; }, 2000));
    }

    // The player's track list in the device table, by row.
    quint32 deviceTrackId(int row) const {
        return playlists().arrayController()->arrangedObjects().at(std::size_t(row))->itemID();
    }
    std::vector<quint32> trackTableIds() const {
        std::vector<quint32> ids;
        if (const auto& tracks = playlists().tracksInCurrentPlaylist())
            for (const auto& track : *tracks)
                ids.push_back(track->itemID());
        return ids;
    }
};

} // namespace

TEST_P(BuildPlaylistScenario, ANewPlaylistIsFilledReorderedAndRenamedOnThePlayer) {
    plugSaved(GetParam(), [&](testbed::Store& made) {
        addStoredTrack(made, {"Morning Tide", "Harbour Lights", 201, 3'100'000});
        addStoredTrack(made, {"Salt Road", "Harbour Lights", 187, 2'900'000});
        addStoredTrack(made, {"Lanterns", "Quiet Coast", 240, 3'800'000});
        addStoredTrack(made, {"Undertow", "Quiet Coast", 266, 4'200'000});
    });
    settings().setInteger(u"startupTab"_s, MainController::MusicView);
    openWindow();
    pressConnect();
    showView(MainController::PlaylistsView);
    ASSERT_TRUE(drained());
    PlaylistsTab& view = playlists();
    ASSERT_EQ(view.arrayController()->rowCount(), 4);
    EXPECT_EQ(view.playlistsTable()->model()->rowCount(), 0);

    // New: the row is there with its name ready for typing.
    click(view.newPlaylistButton());
    typeName(u"Road Trip"_s);
    EXPECT_EQ(column(view.playlistsTable()), QStringList{u"Road Trip"_s});

    // Three tracks of the player's list, chosen with the mouse, added with the button.
    const std::vector<quint32> chosen{deviceTrackId(0), deviceTrackId(2), deviceTrackId(3)};
    clickRow(view.njbTable(), 0);
    clickRow(view.njbTable(), 2, Qt::ControlModifier);
    clickRow(view.njbTable(), 3, Qt::ControlModifier);
    EXPECT_EQ(view.itemCountField()->text(), u"Selected 3 out of 4"_s);
    click(view.addToPlaylistButton());
    EXPECT_EQ(trackTableIds(), chosen);

    // The last one up, then the first one down.
    clickRow(view.playlistsTrackTable(), 2);
    click(view.moveTracksUpButton());
    EXPECT_EQ(trackTableIds(), (std::vector<quint32>{chosen[0], chosen[2], chosen[1]}));
    EXPECT_EQ(PlaylistsTab::selectedRows(view.playlistsTrackTable()), QList<int>{1});
    clickRow(view.playlistsTrackTable(), 0);
    click(view.moveTracksDownButton());
    const std::vector<quint32> order{chosen[2], chosen[0], chosen[1]};
    EXPECT_EQ(trackTableIds(), order);

    // Renamed in its cell.
    const QRect cell = view.playlistsTable()->visualRect(view.playlistsTable()->model()->index(0, 0));
    QTest::mouseClick(view.playlistsTable()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view.playlistsTable()->viewport(), Qt::LeftButton, {}, cell.center());
    typeName(u"Night Drive"_s);
    EXPECT_EQ(column(view.playlistsTable()), QStringList{u"Night Drive"_s});

    ASSERT_TRUE(drained());
    expectRowsFinished();
    expectIdleStatusArea();
    const std::vector<PlayerPlaylist> held = playerPlaylists();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].name, u"Night Drive"_s);
    EXPECT_EQ(held[0].tracks, order);
    EXPECT_EQ(held[0].id, view.playlists()->front()->playlistID());

    // A title corrected in the music view's drawer is the title the playlist shows.
    showView(MainController::MusicView);
    auto& music = *static_cast<MusicTab*>(controller->musicTab());
    const auto& shownTracks = music.arrayController()->arrangedObjects();
    const auto first = std::find_if(shownTracks.begin(), shownTracks.end(),
                                    [&](const auto& item) { return item->itemID() == order[0]; });
    ASSERT_NE(first, shownTracks.end());
    clickRow(music.njbTable(), int(first - shownTracks.begin()));
    DrawerController& drawer = *controller->drawerController();
    QTest::keyClick(drawer.titleField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(drawer.titleField(), u"Undertow (Live)"_s);
    click(drawer.writeTagButton());
    ASSERT_TRUE(drained());
    showView(MainController::PlaylistsView);
    ASSERT_TRUE(drained());
    clickRow(view.playlistsTable(), 0);
    ASSERT_EQ(view.playlistsTrackTable()->model()->rowCount(), 3);
    EXPECT_EQ(view.playlistsTrackTable()->model()->index(0, 0).data().toString(), u"Undertow (Live)"_s);
    expectRowsFinished();

    // Disconnect and connect again with the button: the view reads the same playlist back.
    click(controller->connectButton());
    ASSERT_TRUE(drained());
    EXPECT_FALSE(view.newPlaylistButton()->isEnabled());
    EXPECT_FALSE(view.moveTracksUpButton()->isEnabled());
    pressConnect();
    ASSERT_EQ(column(view.playlistsTable()), QStringList{u"Night Drive"_s});
    clickRow(view.playlistsTable(), 0);
    EXPECT_EQ(trackTableIds(), order);
    QStringList titles;
    for (quint32 id : order)
        for (const auto& item : view.arrayController()->content())
            if (item->itemID() == id)
                titles << std::static_pointer_cast<Track>(item)->title();
    EXPECT_EQ(column(view.playlistsTrackTable()), titles);
    EXPECT_EQ(playerPlaylists(), held);
    expectRowsFinished();
}

INSTANTIATE_TEST_SUITE_P(Families, BuildPlaylistScenario, kFamilies, familyParamName);

// The user leaves the name as it is offered and goes straight on to adding tracks.
TEST_P(BuildPlaylistScenario, ANewPlaylistLeftUnnamedReachesThePlayerWithItsTracks) {
    plugSaved(GetParam(), [&](testbed::Store& made) {
        addStoredTrack(made, {"Morning Tide", "Harbour Lights", 201, 3'100'000});
        addStoredTrack(made, {"Lanterns", "Quiet Coast", 240, 3'800'000});
    });
    settings().setInteger(u"startupTab"_s, MainController::PlaylistsView);
    openWindow();
    pressConnect();
    PlaylistsTab& view = playlists();
    click(view.newPlaylistButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return nameEditor() != nullptr; }, 2000));
    clickRow(view.njbTable(), 1);
    clickRow(view.njbTable(), 0, Qt::ControlModifier);
    click(view.addToPlaylistButton());
    EXPECT_EQ(nameEditor(), nullptr);
    EXPECT_EQ(column(view.playlistsTable()), QStringList{u"New Playlist"_s});
    ASSERT_TRUE(drained());
    expectRowsFinished();
    const std::vector<PlayerPlaylist> held = playerPlaylists();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].name, u"New Playlist"_s);
    EXPECT_EQ(held[0].tracks, trackTableIds());
    EXPECT_EQ(held[0].tracks.size(), 2u);
}
