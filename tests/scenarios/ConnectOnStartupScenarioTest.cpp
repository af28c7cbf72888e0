// The program starts with the stored wish to connect at start-up and a stored start-up view: once the queue
// has run, the player is connected, that view is shown with the player's content, and the information view
// names the player as the libraries' own tools do.
#include "StoryFixture.h"
#include "model/FilesizeFormatter.h"
#include "model/Playlist.h"
#include "views/DuplicateItemsTab.h"
#include "views/InfoTab.h"
#include "views/MusicTab.h"
#include "views/PlaylistsTab.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

using namespace stories;

namespace {

// The view is a plain int because it is used both as the stored startupTab value and as a tab
// index.
struct StartupCase {
    Family family;
    int view;
};

// Builds the test name from family and view, joined by an underscore. gtest needs these names to
// be unique, and every view without a branch of its own ends up as Duplicates, so a further view
// in the list below needs a branch here too.
std::string startupName(const ::testing::TestParamInfo<StartupCase>& info) {
    const char* view = info.param.view == MainController::MusicView       ? "Music"
                       : info.param.view == MainController::PlaylistsView ? "Playlists"
                       : info.param.view == MainController::InfoView      ? "Information"
                                                                          : "Duplicates";
    return familyName(info.param.family) + "_" + view;
}

class ConnectOnStartupScenario : public StoryTest, public ::testing::WithParamInterface<StartupCase> {
protected:
    // The tool's "Name: value" field of the player's identity, for the families' tools.
    QString identityField(const QString& output, const QString& name) const {
        // The first line that starts with the name and a colon wins. Lines are trimmed first
        // because a tool may indent them, and the colon keeps a name from matching a longer one:
        // "Model" finds "  Model: X" and gives "X", but passes over "Model number: 7".
        for (const QString& raw : output.split(u'\n')) {
            const QString line = raw.trimmed();
            if (line.startsWith(name + u':'))
                return line.mid(name.size() + 1).trimmed();
        }
        // ASSERT macros cannot be used in a function that returns a value, so the failure is
        // recorded and the test goes on with an empty string. A number read from it becomes 0.
        ADD_FAILURE() << "no " << name.toStdString() << " in\n" << output.toStdString();
        return {};
    }
};

} // namespace

TEST_P(ConnectOnStartupScenario, TheStoredViewShowsThePlayerAndTheInformationViewNamesIt) {
    const StartupCase c = GetParam();
    std::uint32_t yesterday = 0;
    std::uint32_t hello = 0;
    // The two equal Yesterday tracks are the one pair the duplicates view should find, and the
    // other two match nothing. The playlist names Hello before Yesterday, the reverse of the order
    // in which they were added, so a list shown in track order would fail.
    plugSaved(c.family, [&](testbed::Store& made) {
        yesterday = addStoredTrack(made, {"Yesterday", "Beatles", 125, 2'000'000});
        addStoredTrack(made, {"Yesterday", "Beatles", 125, 2'000'000});
        hello = addStoredTrack(made, {"Hello", "Adele", 295, 4'700'000});
        addStoredTrack(made, {"Skyline", "Neon Harbour", 250, 3'900'000});
        addStoredPlaylist(made, "Favourites", {hello, yesterday});
    });
    // Both settings are stored before the window opens, and the test never presses the connect
    // button, so the connection can only come from the stored wish.
    settings().setBool(u"connectOnStartup"_s, true);
    settings().setInteger(u"startupTab"_s, c.view);
    openWindow();

    // An empty queue alone would not tell whether a connection was made, so the connection is
    // awaited first and the rest of the queue after it.
    ASSERT_TRUE(waitFor([&] { return njb().isConnected(); }));
    ASSERT_TRUE(drained());
    EXPECT_EQ(controller->currentTabIndex(), c.view);
    EXPECT_TRUE(controller->tabAtIndex(c.view)->isVisible());
    EXPECT_EQ(controller->connectButton()->text(), u"Disconnect"_s);
    const QStringList titles = playerTitles();
    ASSERT_EQ(titles.size(), 4);

    // Only the shown view talked to the player.
    QStringList loaded{u"Connecting to the player"_s, u"Downloading Track List"_s};
    if (c.view == MainController::MusicView) {
        auto& music = *static_cast<MusicTab*>(controller->musicTab());
        // Only the shown column is sorted, so the comparison relies on playerTitles giving its
        // titles in sorted order.
        QStringList shown = column(music.njbTable(), 0);
        shown.sort();
        // The table's first column is the title.
        EXPECT_EQ(shown, titles);
        EXPECT_EQ(music.itemCountField()->text(), u"Selected 0 out of 4"_s);
    } else if (c.view == MainController::PlaylistsView) {
        auto& playlists = *static_cast<PlaylistsTab*>(controller->playlistsTab());
        // The playlists view needs one task more than the track list, and it comes last.
        loaded << u"Getting playlists"_s;
        EXPECT_EQ(playlists.itemCountField()->text(), u"Selected 0 out of 4"_s);
        ASSERT_EQ(column(playlists.playlistsTable()), QStringList{u"Favourites"_s});
        EXPECT_TRUE(playlists.newPlaylistButton()->isEnabled());
        // The track table follows the selected playlist, so the row has to be clicked before its
        // tracks can be compared.
        clickRow(playlists.playlistsTable(), 0);
        EXPECT_EQ(column(playlists.playlistsTrackTable()), (QStringList{u"Hello"_s, u"Yesterday"_s}));
        EXPECT_EQ(column(playlists.playlistsTrackTable(), 1), (QStringList{u"Adele"_s, u"Beatles"_s}));
    } else if (c.view == MainController::InfoView) {
        // It reads what the device object holds, with tasks nobody sees.
        loaded = QStringList{u"Connecting to the player"_s};
        EXPECT_FALSE(controller->infoTab()->deviceName()->text().isEmpty());
    } else {
        auto& duplicates = *static_cast<DuplicateItemsTab*>(controller->duplicateItemsTab());
        // The search may outlast the queue, so both have to be finished. Because of the short
        // circuit, the queue is looked at only once the search has ended.
        ASSERT_TRUE(waitFor([&] { return !duplicates.isSearching() && drained(); }));
        EXPECT_EQ(column(duplicates.njbTable()), (QStringList{u"Yesterday"_s, u"Yesterday"_s}));
        EXPECT_TRUE(duplicates.findDuplicatesButton()->isEnabled());
        EXPECT_TRUE(duplicates.findDuplicatesStatusField()->text().isEmpty());
    }
    // The whole list is compared, order included, so a task queued by a view that is not shown
    // would fail here.
    EXPECT_EQ(rowDescriptions(), loaded);
    expectRowsFinished();
    expectIdleStatusArea();
    EXPECT_FALSE(window().diskSpaceText().isEmpty());

    // The information view names the player as the family's own tool does.
    showView(MainController::InfoView);
    ASSERT_TRUE(drained());
    InfoTab& info = *controller->infoTab();
    // One run of the tool serves the identity fields here and the battery level further down. For
    // MTP it also holds the storage figures, while the NJB families need a second tool for those.
    const QString identity = tool(c.family == Family::Mtp ? u"mtp-detect"_s : u"njb-handshake"_s);
    if (c.family == Family::Mtp) {
        const QString& detected = identity;
        EXPECT_EQ(info.deviceName()->text(), identityField(detected, u"Model"_s));
        EXPECT_EQ(info.deviceID()->text(), identityField(detected, u"Serial number"_s));
        EXPECT_EQ(info.deviceVersion()->text(), identityField(detected, u"Device version"_s));
    } else {
        const QString& handshake = identity;
        EXPECT_EQ(info.deviceName()->text(), identityField(handshake, u"Player device type"_s));
        EXPECT_EQ(info.deviceID()->text(), identityField(handshake, u"Jukebox SDMI ID"_s));
        if (c.family == Family::Njb3) {
            EXPECT_EQ(info.firmware()->text(), identityField(handshake, u"Firmware"_s));
            EXPECT_EQ(info.deviceVersion()->text(), identityField(handshake, u"Hardware"_s));
        } else {
            // The tool writes a first-generation firmware without its release and no hardware revision.
            EXPECT_EQ(info.firmware()->text(), identityField(handshake, u"Firmware"_s) + u".0"_s);
            // The tool gives no revision to compare with, so the expected text is taken from the
            // store's own identity, read under its lock. The lock is held only to the end of this
            // block, before the next tool runs.
            auto lock = store->lock();
            EXPECT_EQ(info.deviceVersion()->text(), QString::fromStdString(store->identity.hardwareRevision));
        }
    }
    // Storage and battery as the tools read them.
    quint64 total = 0;
    quint64 free = 0;
    // A value of -1 stands for a level that is not known, which is different from an empty battery
    // at 0.
    int battery = -1;
    if (c.family == Family::Mtp) {
        const QString& detected = identity;
        total = identityField(detected, u"MaxCapacity"_s).toULongLong();
        free = identityField(detected, u"FreeSpaceInBytes"_s).toULongLong();
        static const QRegularExpression level(u"Battery level (\\d+) of"_s);
        battery = level.match(detected).captured(1).toInt();
    } else {
        const QString usage = tool(u"njb-getusage"_s);
        // Only the first word of the field is converted. With "500 bytes" the section gives "500",
        // whereas toULongLong on the whole text would fail and answer 0.
        total = identityField(usage, u"Total bytes on jukebox"_s).section(u' ', 0, 0).toULongLong();
        free = identityField(usage, u"Free bytes on jukebox"_s).section(u' ', 0, 0).toULongLong();
        static const QRegularExpression level(u"Battery level: (\\d+)%"_s);
        const auto found = level.match(identity);
        // A first-generation player on battery knows no level (libnjb answers -1): no bar is shown.
        battery = c.family == Family::Njb3 ? found.captured(1).toInt() : -1;
        // Also holds the tool to this expectation: if it began to print a level for a
        // first-generation player, the fixed -1 above would no longer be right, and this line
        // would tell.
        EXPECT_EQ(found.hasMatch(), c.family == Family::Njb3);
    }
    // Stops the test here because total is a divisor below, and a field that was not found or not
    // a number would have left it at 0.
    ASSERT_GT(total, 0u);
    EXPECT_EQ(info.diskSize()->text(), FilesizeFormatter::filesizeString(total));
    EXPECT_EQ(info.remainingBytes()->text(), FilesizeFormatter::filesizeString(free));
    // The bar shows the used share: with 1000 bytes in total and 250 free it stands at 0.75. The
    // tolerance leaves room for rounding.
    EXPECT_NEAR(info.diskLevelValue(), 1.0 - double(free) / double(total), 0.001);
    // Exactly one of the level bar and the unreported note is shown, and a level of 0 still counts
    // as known. isHidden asks for the widget's own state, so it does not depend on whether its
    // parents are on screen.
    EXPECT_EQ(info.batteryLevel()->isHidden(), battery < 0);
    EXPECT_EQ(info.batteryUnreported()->isHidden(), battery >= 0);
    if (battery >= 0) {
        EXPECT_EQ(info.batteryLevel()->value(), battery);
    }
    // Only the NJB players report a power state.
    EXPECT_EQ(info.chargeStatusShown(), c.family != Family::Mtp);
    EXPECT_EQ(info.chargeStatus()->text().isEmpty(), c.family == Family::Mtp);
    expectIdleStatusArea();
}

// Each of the three families is paired with each of the four views, written out because the
// parameter is a struct.
INSTANTIATE_TEST_SUITE_P(Families, ConnectOnStartupScenario,
                         ::testing::Values(StartupCase{Family::Mtp, MainController::MusicView},
                                           StartupCase{Family::Mtp, MainController::PlaylistsView},
                                           StartupCase{Family::Mtp, MainController::DuplicatesView},
                                           StartupCase{Family::Mtp, MainController::InfoView},
                                           StartupCase{Family::Njb3, MainController::MusicView},
                                           StartupCase{Family::Njb3, MainController::PlaylistsView},
                                           StartupCase{Family::Njb3, MainController::DuplicatesView},
                                           StartupCase{Family::Njb3, MainController::InfoView},
                                           StartupCase{Family::Njb1, MainController::MusicView},
                                           StartupCase{Family::Njb1, MainController::PlaylistsView},
                                           StartupCase{Family::Njb1, MainController::DuplicatesView},
                                           StartupCase{Family::Njb1, MainController::InfoView}),
                         startupName);

namespace {

// A separate fixture, because a parameterised gtest fixture has one parameter type and here only
// the family varies.
class NextStartScenario : public StoryTest, public ::testing::WithParamInterface<Family> {};

} // namespace

TEST_P(NextStartScenario, TheViewShownAtTheLastQuitComesBackConnectedAtTheNextStart) {
    plugSaved(GetParam(), [](testbed::Store& made) {
        addStoredTrack(made, {"Morning Tide", "Harbour Lights", 201, 3'100'000});
        addStoredTrack(made, {"Lanterns", "Quiet Coast", 240, 3'800'000});
    });
    settings().setBool(u"connectOnStartup"_s, true);
    // With this switch on, changing the view replaces the stored startup tab. The first start uses
    // the music view and the test then moves to the playlists view, so the second start can show
    // playlists only if the change was remembered.
    settings().setBool(u"startupTabLastUsed"_s, true);
    settings().setInteger(u"startupTab"_s, MainController::MusicView);
    openWindow();
    ASSERT_TRUE(waitFor([&] { return njb().isConnected(); }));
    ASSERT_TRUE(drained());
    showView(MainController::PlaylistsView);
    ASSERT_TRUE(drained());

    // Closing the window with nothing queued quits without a question and lets the player go.
    window().close();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_FALSE(njb().isConnected());
    // The first run has to be gone before openWindow builds the next one. Whether the player was
    // let go is asked only after the controller has been destroyed.
    controller.reset();
    EXPECT_TRUE(playerReleased());

    // The next start, on the same settings, shows that view connected and loaded.
    openWindow();
    ASSERT_TRUE(waitFor([&] { return njb().isConnected(); }));
    ASSERT_TRUE(drained());
    EXPECT_EQ(controller->currentTabIndex(), MainController::PlaylistsView);
    auto& playlists = *static_cast<PlaylistsTab*>(controller->playlistsTab());
    // Sorted before comparing, as the test makes no claim about the order in which the table lists
    // the tracks.
    QStringList shown = column(playlists.njbTable());
    shown.sort();
    EXPECT_EQ(shown, (QStringList{u"Lanterns"_s, u"Morning Tide"_s}));
    EXPECT_EQ(playlists.itemCountField()->text(), u"Selected 0 out of 2"_s);
    EXPECT_TRUE(playlists.newPlaylistButton()->isEnabled());
    // Three rows and no more: nothing is carried over from the first run, and each load happens
    // once.
    EXPECT_EQ(rowDescriptions(), (QStringList{u"Connecting to the player"_s, u"Downloading Track List"_s,
                                              u"Getting playlists"_s}));
    expectRowsFinished();
    expectIdleStatusArea();
}

INSTANTIATE_TEST_SUITE_P(Families, NextStartScenario, kFamilies, familyParamName);
