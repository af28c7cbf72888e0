#include "views/InfoTab.h"

#include "UiFixture.h"
#include "model/FilesizeFormatter.h"
#include "mtp/MtpPlayer.h"
#include "store/Profiles.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

using namespace Qt::StringLiterals;

struct DiskCase {
    std::uint64_t capacity;
    std::uint64_t free;
    double level;
};

void PrintTo(const DiskCase& c, std::ostream* os) {
    *os << "free " << c.free << " of " << c.capacity << " level " << c.level;
}

class InfoTabTest : public UiTest, public ::testing::WithParamInterface<DiskCase> {
protected:
    InfoTab& tab() { return *controller->infoTab(); }
};

TEST_P(InfoTabTest, ShowsIdentityStorageAndBattery) {
    const DiskCase c = GetParam();
    plug(testbed::Family::Njb3, 0, [&](testbed::Store& made) {
        made.identity.firmwareVersion = "2.1.7";
        made.power.batteryLevel = 60;
        made.power.charging = true;
        made.storages.front().capacity = c.capacity;
        made.storages.front().freeOverride = c.free;
    });
    start();
    controller->selectTab(MainController::InfoView);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    const std::size_t rows = queue().queueItems().size();
    EXPECT_FALSE(tab().deviceName()->text().isEmpty());
    EXPECT_EQ(tab().deviceName()->text(), njb().deviceString());
    EXPECT_EQ(tab().firmware()->text(), njb().firmwareVersionString());
    EXPECT_EQ(tab().deviceID()->text(), njb().deviceIDString());
    EXPECT_EQ(tab().diskSize()->text(), FilesizeFormatter::filesizeString(njb().totalDiskSpace()));
    EXPECT_EQ(tab().remainingBytes()->text(), FilesizeFormatter::filesizeString(njb().freeDiskSpace()));
    EXPECT_NEAR(tab().diskLevelValue(), c.level, 0.002);
    EXPECT_EQ(tab().batteryLevel()->maximum(), njb().batteryLevelMax());
    EXPECT_GT(tab().batteryLevel()->value(), 0);
    EXPECT_FALSE(tab().chargeStatus()->text().isEmpty());

    // Every user-visible task refreshes the view and reads the battery again, unlisted.
    {
        auto lock = store->lock();
        store->power.batteryLevel = 20;
        store->power.charging = false;
    }
    const QString charging = tab().chargeStatus()->text();
    const int level = tab().batteryLevel()->value();
    tab().addToQueue(visibleTask([] { return NJBTransactionResult::initWithSuccess(true); }), {}, u"any"_s);
    ASSERT_TRUE(drained());
    EXPECT_EQ(queue().queueItems().size(), rows + 1);
    EXPECT_LT(tab().batteryLevel()->value(), level);
    EXPECT_NE(tab().chargeStatus()->text(), charging);

    // Disconnected, the next completed task clears everything.
    controller->disconnectFromNJB();
    ASSERT_TRUE(drained());
    for (QLabel* field : {tab().deviceName(), tab().firmware(), tab().deviceID(), tab().diskSize(),
                          tab().deviceVersion(), tab().chargeStatus(), tab().remainingBytes()})
        EXPECT_TRUE(field->text().isEmpty()) << field->objectName().toStdString();
    EXPECT_EQ(tab().batteryLevel()->value(), 0);
    EXPECT_EQ(tab().diskLevel()->value(), 0);
}

std::string diskName(const ::testing::TestParamInfo<DiskCase>& param) {
    static const char* const names[] = {"quarterFree", "noCapacity", "allFree"};
    return names[param.index];
}

INSTANTIATE_TEST_SUITE_P(Disks, InfoTabTest,
                         ::testing::Values(DiskCase{100'000'000'000ull, 25'000'000'000ull, 0.75},
                                           DiskCase{0, 0, 0.0},
                                           DiskCase{20'000'000'000ull, 20'000'000'000ull, 0.0}),
                         diskName);

// A locked phone is held open and looked at again every few seconds, on the worker, until its storage shows;
// then it lists as any connect does. A disconnect or the phone leaving ends the looks.
class LockedPhoneTest : public UiTest, public ::testing::WithParamInterface<const char*> {
protected:
    InfoTab& tab() { return *controller->infoTab(); }
    void plugLocked() {
        store = testbed::Store::create(testbed::Family::Mtp);
        testbed::Population population;
        population.tracks = 3;
        testbed::populate(*store, population);
        ASSERT_TRUE(testbed::applyMtpProfile(*store, "android"));
        store->mtp.transactionLatencyUs = 0;
        store->mtp.locked = true;
        player = std::make_shared<testbed::MtpPlayer>(store);
        plugged = testbed::VirtualBus::instance().plug(player);
        start();
        controller->selectTab(MainController::InfoView);
        ASSERT_FALSE(connect());
        EXPECT_TRUE(njb().awaitsStorage());
        EXPECT_TRUE(tab().connectionDiagnosis()->isVisible() || !tab().isVisible());
        EXPECT_TRUE(
            tab().connectionDiagnosis()->text().startsWith(u"Unlock the phone and choose File transfer"_s))
            << tab().connectionDiagnosis()->text().toStdString();
        EXPECT_TRUE(tab().storageCheck()->isActive());
    }
    std::shared_ptr<testbed::MtpPlayer> player;
};

TEST_F(LockedPhoneTest, ListsOnceUnlockedWithoutAReplug) {
    plugLocked();
    // Still locked, a look changes nothing and the next one is due.
    ASSERT_TRUE(waitFor([&] { return !tab().storageCheck()->isActive(); }, 10000));
    ASSERT_TRUE(waitFor([&] { return tab().storageCheck()->isActive(); }, 10000));
    EXPECT_FALSE(njb().isConnected());
    player->setLocked(false);
    ASSERT_TRUE(waitFor([&] { return njb().isConnected(); }, 10000));
    ASSERT_TRUE(drained());
    EXPECT_FALSE(njb().awaitsStorage());
    EXPECT_FALSE(tab().storageCheck()->isActive());
    EXPECT_TRUE(tab().connectionDiagnosis()->text().isEmpty());
    EXPECT_FALSE(tab().deviceName()->text().isEmpty());
    EXPECT_GT(njb().totalDiskSpace(), 0u);
    std::shared_ptr<TrackList> tracks = njb().tracks();
    ASSERT_TRUE(tracks);
    EXPECT_EQ(tracks->size(), 3u);
}

TEST_P(LockedPhoneTest, LooksEndWhenThePhoneIsLetGo) {
    plugLocked();
    if (std::string(GetParam()) == "disconnect") {
        ASSERT_TRUE(controller->menuShouldDisconnect());
        controller->disconnectFromNJB();
        ASSERT_TRUE(drained());
        EXPECT_TRUE(waitFor([&] { return playerReleased(); }, 5000));
    } else {
        unplug();
        ASSERT_TRUE(waitFor([&] { return !njb().awaitsStorage(); }, 10000));
        ASSERT_TRUE(drained());
        EXPECT_FALSE(tab().connectionDiagnosis()->text().startsWith(u"Unlock the phone"_s));
    }
    EXPECT_FALSE(njb().awaitsStorage());
    EXPECT_FALSE(njb().isConnected());
    QCoreApplication::processEvents();
    EXPECT_FALSE(tab().storageCheck()->isActive());
}

INSTANTIATE_TEST_SUITE_P(Ends, LockedPhoneTest, ::testing::Values("disconnect", "unplug"));
