/*
 * Checks what connecting, disconnecting and losing a player do to the state that njb shows:
 * results, status numbers, cached lists, identity texts and notifications. A test sets up a store,
 * plugs a player made from it into the virtual bus and calls njb through run(), which executes the
 * call on the engine's worker. The fixture's connect() asserts success, so a test that expects a
 * failed connect calls njb->connect() itself. Tests that compare notifications rely on the fixture
 * having recorded them in the order they were posted.
 */
#include "DeviceFixture.h"
#include "njb/NjbFault.h"
#include "njb/NjbPlayer.h"
#include "platform/Notifications.h"

#include <QDateTime>

#include <algorithm>
#include <ostream>

using namespace Qt::StringLiterals;
using testbed::Family;

namespace {

TEST_F(DeviceTest, ConnectWithoutAnyPlayerFails) {
    std::shared_ptr<NJBTransactionResult> result = run([this] { return njb->connect(); });
    EXPECT_FALSE(result->success());
    EXPECT_EQ(result->resultString(), u"Could not locate any jukeboxes"_s);
    // The bus says why: nothing is plugged in.
    EXPECT_TRUE(result->extendedErrorString().startsWith(u"No supported player is plugged in."_s))
        << result->extendedErrorString().toStdString();
    EXPECT_EQ(njb->connectionDiagnosis(), result->extendedErrorString());
    EXPECT_FALSE(njb->isConnected());
    // The status is 4 after a failed connect, 0 while connected and 1 after a disconnect or a lost
    // player.
    EXPECT_EQ(njb->status(), 4);
    EXPECT_EQ(count(Notifications::connected), 0);

    // Without a connection nothing reaches a library.
    EXPECT_EQ(run([this] { return njb->tracks(); }), nullptr);
    EXPECT_EQ(run([this] { return njb->batteryLevel(); }), 0);
    EXPECT_EQ(run([this] { return njb->dataFiles(); }), nullptr);
    EXPECT_EQ(run([this] { return njb->playlists(); }), nullptr);
    EXPECT_EQ(run([this] { return njb->uploadTrack(std::make_shared<Track>()); })->resultString(),
              u"Not connected"_s);
    EXPECT_FALSE(run([this] { return njb->deleteTrack(std::make_shared<Track>()); })->success());
    EXPECT_TRUE(njb->njbErrorString().isNull());

    // Disconnecting without a connection changes nothing: no notification is posted and the status
    // stays 4 instead of becoming 1.
    run([this] { njb->disconnect(); });
    EXPECT_EQ(count(Notifications::disconnected), 0);
    EXPECT_EQ(njb->status(), 4);
}

// NJB-family players are looked for first; one that cannot be captured is closed again and the MTP attempt
// follows.
TEST_F(DeviceTest, NjbFirstThenMtp) {
    auto first = makeStore(Family::Njb1);
    auto mtp = makeStore(Family::Mtp);
    plug(mtp);
    // plug() overwrites the fixture's player, so the MTP player is kept here to be unplugged by
    // itself later. From the next plug() on, player is the NJB one. As that one is plugged in
    // last, its being chosen does not follow from the order of plugging.
    std::shared_ptr<testbed::UsbDevice> mtpPlayer = player;
    plug(first);
    connect();
    EXPECT_FALSE(njb->isMTPDevice());
    run([this] { njb->disconnect(); });

    // The player answers the capture command with status 1, so it is found and opened but cannot
    // be captured.
    testbed::NjbFault fault;
    fault.command = testbed::Njb1Req::Capture;
    fault.kind = testbed::NjbFault::Kind::Status;
    fault.status = 1;
    static_cast<testbed::NjbPlayer&>(*player).addFault(fault);
    connect();
    EXPECT_TRUE(njb->isMTPDevice());
    // The failed first attempt stays visible to the user as a text although the connect as a whole
    // succeeds.
    EXPECT_NE(std::find(view.texts.begin(), view.texts.end(), u"Could Not Capture NJB"_s), view.texts.end());
    run([this] { njb->disconnect(); });

    testbed::VirtualBus::instance().unplug(mtpPlayer.get());
    // A fault spoils one capture only, so it is added again for this connect. The last connect of
    // the test gets through because no fault is left by then.
    static_cast<testbed::NjbPlayer&>(*player).addFault(fault);
    std::shared_ptr<NJBTransactionResult> result = run([this] { return njb->connect(); });
    EXPECT_FALSE(result->success());
    EXPECT_EQ(result->resultString(), u"Could not locate any jukeboxes"_s);
    EXPECT_EQ(njb->status(), 4);
    // The player that could not be captured was closed again: it can be opened at once.
    connect();
    EXPECT_FALSE(njb->isMTPDevice());
}

// The version text the player reports, followed by the firmware and device version texts expected
// from it.
struct VersionCase {
    const char* version;
    const char* firmware;
    const char* device;
};
// googletest finds this by argument-dependent lookup and names the case by its version text
// instead of dumping its bytes.
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << '"' << c.version << '"';
}

class MtpIdentityTest : public DeviceTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(MtpIdentityTest, ConnectReadsTheIdentity) {
    auto mtp = makeStore(Family::Mtp);
    // The two escaped bytes are one letter in UTF-8. Read as Latin-1 they would become two
    // characters, and the comparison of deviceString() below would fail.
    mtp->identity.model = "Model \xc3\x9c";
    mtp->identity.serialNumber = "SER123";
    mtp->identity.deviceVersion = GetParam().version;
    // The maximum is not 100, which shows that the level is passed on unscaled: 3 of 4 is answered
    // as 3, not as 75.
    mtp->power.batteryMaximum = 4;
    mtp->power.batteryLevel = 3;
    plug(mtp);
    connect();
    EXPECT_TRUE(njb->isMTPDevice());
    EXPECT_FALSE(njb->isProtocol3Device());
    EXPECT_EQ(njb->status(), 0);
    EXPECT_EQ(count(Notifications::connected), 1);
    EXPECT_EQ(njb->deviceString(), u"Model \u00dc"_s);
    EXPECT_EQ(njb->deviceIDString(), u"SER123"_s);
    EXPECT_EQ(njb->firmwareVersionString(), QString::fromLatin1(GetParam().firmware));
    EXPECT_EQ(njb->deviceVersionString(), QString::fromLatin1(GetParam().device));
    EXPECT_EQ(njb->batteryLevelMax(), 4);
    EXPECT_EQ(run([this] { return njb->batteryLevel(); }), 3);
    // MTP reports no power state, so none is shown.
    EXPECT_EQ(run([this] { return njb->batteryStatus(); }), QString());
    EXPECT_GT(njb->totalDiskSpace(), 0u);
    EXPECT_EQ(status->totalDiskSpace(), njb->totalDiskSpace());
    EXPECT_EQ(status->freeDiskSpace(), njb->freeDiskSpace());
}

// A single underscore splits the text: "1.2.3_4.5" gives firmware "1.2.3" and device version
// "4.5". With no underscore or with two, the whole text is the device version and the firmware
// stays empty.
INSTANTIATE_TEST_SUITE_P(Versions, MtpIdentityTest,
                         ::testing::Values(VersionCase{"1.2.3_4.5", "1.2.3", "4.5"},
                                           VersionCase{"1.0", "", "1.0"}, VersionCase{"a_b_c", "", "a_b_c"}));

TEST_F(DeviceTest, MtpDisconnectDropsEverythingAndReconnectWorks) {
    plug(makeStore(Family::Mtp, 3));
    connect();
    // Fetching the tracks fills the cached list, so that finding it null after the disconnect
    // means it was dropped.
    ASSERT_TRUE(run([this] { return njb->tracks(); }));
    EXPECT_FALSE(njb->supportedFiletypes().empty());
    EXPECT_NE(njb->musicAssoc(), 0u);

    run([this] { njb->disconnect(); });
    EXPECT_FALSE(njb->isConnected());
    EXPECT_EQ(njb->status(), 1);
    EXPECT_EQ(count(Notifications::disconnected), 1);
    EXPECT_TRUE(njb->supportedFiletypes().empty());
    EXPECT_EQ(njb->musicAssoc(), 0u);
    EXPECT_EQ(njb->cachedTrackList(), nullptr);
    EXPECT_EQ(njb->albums(), nullptr);
    EXPECT_EQ(njb->deviceString(), u"Virtual Player"_s); // identity texts outlive the connection

    connect();
    EXPECT_EQ(count(Notifications::connected), 2);
}

class UnpluggedTest : public DeviceTest, public ::testing::WithParamInterface<Family> {};

// A player pulled out between operations: the next operation that reaches it says the player was
// disconnected, the connection is dropped as a disconnect drops it, later operations do not reach the
// libraries, and Connect finds the player again once it is back.
TEST_P(UnpluggedTest, NextOperationReportsTheDisconnection) {
    plug(makeStore(GetParam(), 3));
    connect();
    // The test holds the list itself, so its tracks remain usable as arguments after njb has
    // dropped its cached list.
    std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
    ASSERT_TRUE(list && list->size() == 3u);
    unplug();
    // Pulling the player out is not noticed by itself; njb counts as connected until an operation
    // fails on it.
    EXPECT_TRUE(njb->isConnected());
    std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->deleteTrack(list->front()); });
    EXPECT_FALSE(result->success());
    EXPECT_EQ(result->resultString(), u"The player was disconnected"_s);
    EXPECT_FALSE(njb->isConnected());
    EXPECT_EQ(njb->status(), 1);
    EXPECT_EQ(count(Notifications::disconnected), 1);
    EXPECT_EQ(njb->cachedTrackList(), nullptr);

    std::shared_ptr<NJBTransactionResult> later = run([&] { return njb->deleteTrack(list->back()); });
    EXPECT_FALSE(later->success());
    EXPECT_TRUE(later->extendedErrorString().isEmpty());
    // The loss has already been announced as a disconnect, so an explicit one afterwards must not
    // post a second notification.
    run([this] { njb->disconnect(); });
    EXPECT_EQ(count(Notifications::disconnected), 1);

    // A new player is made from the same store, so its contents survive the unplugging. Neither
    // deletion reached the store, which is why all 3 tracks are found again below.
    plug(store);
    connect();
    EXPECT_EQ(count(Notifications::connected), 2);
    std::shared_ptr<TrackList> again = run([this] { return njb->tracks(); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Families, UnpluggedTest, ::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1),
                         [](const ::testing::TestParamInfo<Family>& which) {
                             // Gives each instance a readable suffix in place of its index.
                             return std::string(which.param == Family::Mtp    ? "mtp"
                                                : which.param == Family::Njb3 ? "njb3"
                                                                              : "njb1");
                         });

// Connecting again while connected lets go of the open player first, so that it can be opened again.
TEST_F(DeviceTest, ConnectWhileConnectedReleasesTheOpenPlayerFirst) {
    plug(makeStore(Family::Mtp, 2));
    connect();
    connect();
    // The disconnected entry between the two connected ones shows that the old connection ended
    // before the new one was announced.
    EXPECT_EQ(notifications, (std::vector<QString>{Notifications::connected, Notifications::disconnected,
                                                   Notifications::connected}));
    std::shared_ptr<TrackList> list = run([this] { return njb->tracks(); });
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 2u);
}

TEST_F(DeviceTest, MtpBatteryWithoutPropertyAnswersZeroAndKeepsTheMaximum) {
    auto mtp = makeStore(Family::Mtp);
    mtp->power.batteryAdvertised = false;
    plug(mtp);
    // The capture has to begin before connect(), because the battery property's description is
    // asked for while connecting.
    Log::Capture log;
    connect();
    EXPECT_TRUE(log.contains(u"Could not get battery level property description"_s));
    // Without a description there is no maximum to take over, so 100 remains, while the level
    // itself is answered as 0.
    EXPECT_EQ(njb->batteryLevelMax(), 100);
    EXPECT_EQ(run([this] { return njb->batteryLevel(); }), 0);
    EXPECT_TRUE(log.contains(u"Could not get battery level property value"_s));
}

TEST_F(DeviceTest, MtpOwnerNameAndClock) {
    auto mtp = makeStore(Family::Mtp);
    mtp->identity.friendlyName = "Old";
    plug(mtp);
    connect();
    EXPECT_EQ(run([this] { return njb->ownerString(); }), u"Old"_s);
    EXPECT_TRUE(run([this] { return njb->setOwnerString(u"N\u00e9w"_s); })->success());
    EXPECT_EQ(run([this] { return njb->ownerString(); }), u"N\u00e9w"_s);
    {
        // The block gives the store's lock back before the next run(), whose work happens on the
        // worker thread and may need the store.
        auto lock = mtp->lock();
        EXPECT_EQ(mtp->identity.friendlyName, "N\xc3\xa9w");
    }
    // Over MTP the clock is neither read nor set: reading answers a null time and setting reports
    // failure.
    EXPECT_TRUE(run([this] { return njb->jukeboxTime(); }).isNull());
    std::shared_ptr<NJBTransactionResult> clock = run([this] { return njb->setTime(0); });
    EXPECT_FALSE(clock->success());
    EXPECT_EQ(clock->resultString(), u""_s);
}

TEST_F(DeviceTest, MtpWithoutFriendlyNameAnswersTheEmptyText) {
    auto mtp = makeStore(Family::Mtp);
    mtp->identity.friendlyName.clear();
    plug(mtp);
    connect();
    const QString owner = run([this] { return njb->ownerString(); });
    // A player without a name must be told apart from a missing answer, so the text is empty but
    // not null.
    EXPECT_FALSE(owner.isNull());
    EXPECT_TRUE(owner.isEmpty());
    std::shared_ptr<NJBTransactionResult> result = run([this] { return njb->setOwnerString(u"x"_s); });
    EXPECT_FALSE(result->success());
    EXPECT_EQ(result->resultString(), u"Could not set device friendly name"_s);
}

} // namespace
