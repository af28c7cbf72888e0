#include "views/InfoTab.h"

#include "UiFixture.h"
#include "model/FilesizeFormatter.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>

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
    EXPECT_EQ(tab().diskSize()->text(), FilesizeFormatter::capacityString(njb().totalDiskSpace()));
    EXPECT_EQ(tab().remainingBytes()->text(), FilesizeFormatter::capacityString(njb().freeDiskSpace()));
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

// What each family reports of its battery, and what the view makes of it.
struct PowerCase {
    testbed::Family family;
    int level;
    int maximum;
    bool charging;
    bool auxPower;
    const char* levelText; // nullptr: the player reports no level and the bar is not shown
    const char* state;     // nullptr: the player reports no power state and the row is not shown
};

void PrintTo(const PowerCase& c, std::ostream* os) {
    PrintTo(c.family, os);
    *os << " level " << c.level << "/" << c.maximum << (c.charging ? " charging" : "")
        << (c.auxPower ? " aux" : "");
}

class InfoTabPowerTest : public UiTest, public ::testing::WithParamInterface<PowerCase> {
protected:
    InfoTab& tab() { return *controller->infoTab(); }
};

TEST_P(InfoTabPowerTest, ShowsOnlyWhatThePlayerReports) {
    const PowerCase c = GetParam();
    plug(c.family, 0, [&](testbed::Store& made) {
        made.power.batteryLevel = c.level;
        made.power.batteryMaximum = c.maximum;
        made.power.charging = c.charging;
        made.power.auxPower = c.auxPower;
        made.storages.front().capacity = 16'000'000'000ull;
        made.storages.front().freeOverride = 4'260'000'000ull;
    });
    start();
    controller->selectTab(MainController::InfoView);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());

    // Sizes in the decimal units the desktop's file managers use, with one decimal.
    QLocale::setDefault(QLocale::c());
    tab().updateDisplay();
    ASSERT_TRUE(drained());
    EXPECT_EQ(tab().diskSize()->text(), u"16.0 GB"_s);
    EXPECT_EQ(tab().remainingBytes()->text(), u"4.3 GB"_s);
    EXPECT_EQ(tab().diskLevel()->text(), u"73 %"_s);
    QLocale::setDefault(QLocale::system());

    if (c.levelText) {
        EXPECT_FALSE(tab().batteryLevel()->isHidden());
        EXPECT_TRUE(tab().batteryUnreported()->isHidden());
        EXPECT_EQ(tab().batteryLevel()->text(), QString::fromUtf8(c.levelText));
    } else {
        EXPECT_TRUE(tab().batteryLevel()->isHidden());
        EXPECT_FALSE(tab().batteryUnreported()->isHidden());
    }
    EXPECT_EQ(tab().chargeStatusShown(), c.state != nullptr);
    EXPECT_EQ(tab().chargeStatus()->text(), c.state ? QString::fromUtf8(c.state) : QString());
    // A player that reports no level is not one that went away.
    EXPECT_TRUE(njb().isConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Players, InfoTabPowerTest,
    ::testing::Values(PowerCase{testbed::Family::Mtp, 72, 100, true, true, "72 %", nullptr},
                      PowerCase{testbed::Family::Mtp, 3, 4, false, false, "75 %", nullptr},
                      PowerCase{testbed::Family::Njb3, 60, 100, true, true, "60 %", "Charging"},
                      PowerCase{testbed::Family::Njb1, 50, 100, false, false, nullptr, "Running off battery"},
                      PowerCase{testbed::Family::Njb1, 100, 100, false, true, "100 %",
                                "Battery charged or not present"}));
