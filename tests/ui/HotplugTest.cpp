#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "device/UsbHotplugMonitor.h"
#include "model/Directory.h"
#include "model/Track.h"
#include "views/DataTab.h"
#include "views/InfoTab.h"
#include "views/MyNSArrayController.h"
#include "views/PlaylistsTab.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

std::string familyName(const ::testing::TestParamInfo<testbed::Family>& info) {
    return testbed::toString(info.param);
}

// The whole program with a player plugged in and out while it runs, as a user does with the cable.
class HotplugTest : public UiTest, public ::testing::WithParamInterface<testbed::Family> {
protected:
    void SetUp() override {
        UiTest::SetUp();
        settings().setBool(u"connectOnPlug"_s, true);
        // The rows counted here are the connection's own: the shown view loads nothing.
        settings().setInteger(u"startupTab"_s, MainController::InfoView);
    }

    // Plugs the same player in again, at a new address.
    void replug() { plugged = testbed::VirtualBus::instance().plug(testbed::makePlayer(store)); }
    std::size_t rowCount() const { return queue().queueItems().size(); }
    QString lastDescription() const { return queue().queueItems().back()->description(); }
    bool connectedAfterPlugging() {
        return waitFor([&] { return njb().isConnected(); }) && drained();
    }
};

TEST_P(HotplugTest, ArrivalConnectsAndDepartureDisconnects) {
    start();
    EXPECT_TRUE(controller->hotplugMonitor()->isRunning());
    plug(GetParam());
    ASSERT_TRUE(connectedAfterPlugging());
    ASSERT_EQ(rowCount(), 1u) << "one arrival, one connect";
    EXPECT_EQ(lastDescription(), u"Connecting to the player"_s);
    EXPECT_EQ(rowState(0), QueueTabItem::Finished);
    EXPECT_EQ(njb().isMTPDevice(), GetParam() == testbed::Family::Mtp);
    EXPECT_EQ(controller->connectButton()->text(), u"Disconnect"_s);

    unplug();
    ASSERT_TRUE(waitFor([&] { return !njb().isConnected(); }));
    ASSERT_TRUE(drained());
    ASSERT_EQ(rowCount(), 2u);
    EXPECT_EQ(lastDescription(), u"Disconnecting from the player"_s);
    EXPECT_EQ(controller->connectButton()->text(), u"Connect"_s);
    EXPECT_TRUE(playerReleased());

    replug();
    ASSERT_TRUE(connectedAfterPlugging());
    EXPECT_EQ(rowCount(), 3u);
}

// Pulled out and plugged in again before the program has acted on either: it ends connected to the player
// at its new address.
TEST_P(HotplugTest, QuickReplugEndsConnectedToThePlayerAgain) {
    plug(GetParam());
    start();
    ASSERT_TRUE(connect());
    const int oldAddress = njb().connectedAddress();
    unplug();
    replug();
    ASSERT_TRUE(
        waitFor([&] { return njb().isConnected() && njb().connectedAddress() == plugged->address(); }));
    ASSERT_TRUE(drained());
    EXPECT_TRUE(njb().isConnected());
    EXPECT_NE(njb().connectedAddress(), oldAddress);
    EXPECT_EQ(lastDescription(), u"Connecting to the player"_s);

    // A connect of the user's own after a quick replug is not undone by the departure that comes after it.
    controller->preferences()->setConnectOnPlug(false);
    unplug();
    replug();
    controller->connectToNJB();
    ASSERT_TRUE(drained());
    QTest::qWait(300);
    ASSERT_TRUE(drained());
    EXPECT_TRUE(njb().isConnected());
    EXPECT_EQ(njb().connectedAddress(), plugged->address());
}

// A player pulled out takes with it what every view read from it: no row stays that a command could name.
TEST_P(HotplugTest, DepartureDropsWhatEachViewReadFromThePlayer) {
    plug(GetParam(), 6);
    start();
    ASSERT_TRUE(connect());
    auto* music = static_cast<MyTableTab*>(controller->musicTab());
    auto* playlists = static_cast<PlaylistsTab*>(controller->playlistsTab());
    auto* data = static_cast<DataTab*>(controller->dataTab());
    for (MainController::ViewIndex view :
         {MainController::MusicView, MainController::PlaylistsView, MainController::DataView}) {
        controller->selectTab(view);
        ASSERT_TRUE(drained());
    }
    ASSERT_FALSE(music->arrayController()->content().empty());
    ASSERT_TRUE(playlists->playlists() && !playlists->playlists()->empty());
    ASSERT_TRUE(data->baseDir() && data->baseDir()->itemCount() > 0);
    controller->selectTab(MainController::InfoView);

    unplug();
    ASSERT_TRUE(waitFor([&] { return !njb().isConnected(); }));
    ASSERT_TRUE(drained());
    EXPECT_TRUE(music->arrayController()->content().empty());
    EXPECT_TRUE(playlists->arrayController()->content().empty());
    EXPECT_TRUE(!playlists->playlists() || playlists->playlists()->empty());
    EXPECT_FALSE(data->baseDir());
}

INSTANTIATE_TEST_SUITE_P(Families, HotplugTest,
                         ::testing::Values(testbed::Family::Mtp, testbed::Family::Njb3,
                                           testbed::Family::Njb1),
                         familyName);

// Pulled out in the middle of a transfer: the transfer's row fails with the reason, nothing waits for the
// player, and plugging it in again connects again.
TEST_P(HotplugTest, DepartureInTheMiddleOfATransfer) {
    plug(GetParam());
    testbed::StoreObject object;
    object.kind = testbed::StoreObject::Kind::Track;
    object.parentId = store->rootFolder("Music") ? store->rootFolder("Music")->id : 0;
    object.name = "long.mp3";
    object.format = 0x3009;
    object.codec = "MP3";
    object.title = "Long";
    object.content = testbed::Content::synthetic(8 << 20, 5);
    std::uint32_t id = 0;
    {
        auto lock = store->lock();
        id = store->add(object).id;
    }
    start();
    ASSERT_TRUE(connect());
    testbed::VirtualBus::instance().setBandwidthLimit(1 << 20);
    auto track = std::make_shared<Track>();
    track->setItemID(id);
    track->setFilesize(8 << 20);
    track->setFullPath(scratch.filePath(u"long.mp3"_s));
    auto task =
        visibleTask([&njb = njb(), track] { return njb.downloadTrack(track); }, StatusCode::DownloadingTrack);
    queue().addToQueue(task, {}, u"Downloading track 'Long'"_s);
    const std::size_t transferRow = rowCount() - 1;
    ASSERT_TRUE(waitFor([&] { return controller->windowMain()->taskProgress() > 0; }));

    unplug();
    ASSERT_TRUE(drained());
    EXPECT_FALSE(njb().isConnected());
    EXPECT_EQ(rowState(int(transferRow)), QueueTabItem::Error);
    EXPECT_TRUE(rowResult(int(transferRow)).contains(u"The player was disconnected"_s))
        << rowResult(int(transferRow)).toStdString();
    EXPECT_TRUE(QDir(scratch.path()).entryList({u"long*"_s}, QDir::Files).isEmpty()) << "no half file kept";
    EXPECT_EQ(controller->connectButton()->text(), u"Connect"_s);

    testbed::VirtualBus::instance().setBandwidthLimit(0);
    const std::size_t before = rowCount();
    replug();
    ASSERT_TRUE(connectedAfterPlugging());
    EXPECT_EQ(rowCount(), before + 1);
    EXPECT_EQ(lastDescription(), u"Connecting to the player"_s);
}

TEST_F(UiTest, ArrivalConnectsOnlyWhenWishedAndWhileDisconnected) {
    settings().setInteger(u"startupTab"_s, MainController::InfoView);
    start();
    // Time for the monitor's events to arrive and be handled.
    auto letEventsArrive = [] { QTest::qWait(300); };
    plug(testbed::Family::Mtp);
    letEventsArrive();
    EXPECT_TRUE(queue().queueItems().empty()) << "the setting is off";
    EXPECT_FALSE(njb().isConnected());

    ASSERT_TRUE(connect());
    controller->preferences()->setConnectOnPlug(true);
    // A second player arriving or leaving leaves the connection as it is.
    auto second = testbed::VirtualBus::instance().plug(
        testbed::makePlayer(testbed::Store::create(testbed::Family::Njb3)));
    testbed::VirtualBus::instance().unplug(second);
    letEventsArrive();
    ASSERT_TRUE(drained());
    EXPECT_EQ(queue().queueItems().size(), 1u);
    EXPECT_TRUE(njb().isConnected());
}

// A connect that finds no player tells why in its row and in the information view, until a connect succeeds.
TEST_F(UiTest, AFailedConnectShowsTheCauseInTheRowAndTheInformationView) {
    plug(testbed::Family::Mtp);
    plugged->setClaimStatus(testbed::UsbStatus::Busy);
    start();
    controller->selectTab(MainController::InfoView);
    controller->connectToNJB();
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowState(0), QueueTabItem::Error);
    EXPECT_TRUE(rowResult(0).contains(u"Could not locate any jukeboxes"_s));
    EXPECT_TRUE(rowResult(0).contains(u"another program or a driver holds it"_s))
        << rowResult(0).toStdString();
    QLabel* shown = controller->infoTab()->connectionDiagnosis();
    EXPECT_TRUE(shown->isVisibleTo(controller->infoTab()));
    EXPECT_EQ(shown->text(), njb().connectionDiagnosis());
    EXPECT_TRUE(shown->text().contains(u"another program or a driver holds it"_s));

    plugged->setClaimStatus(testbed::UsbStatus::Ok);
    ASSERT_TRUE(connect());
    EXPECT_FALSE(shown->isVisibleTo(controller->infoTab()));
    EXPECT_TRUE(shown->text().isEmpty());
}

} // namespace
