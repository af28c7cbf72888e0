#include "views/InfoTab.h"

#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "model/FilesizeFormatter.h"
#include "mtp/MtpFaults.h"
#include "mtp/MtpPlayer.h"
#include "njb/NjbFault.h"
#include "njb/NjbPlayer.h"

#include <QLabel>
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

class UnknownDiskTest : public UiTest, public ::testing::WithParamInterface<testbed::Family> {
protected:
    InfoTab& tab() { return *controller->infoTab(); }

    // The player refuses its disk-usage read: every storage-info request on MTP (libmtp reads it at the open
    // and again when asked), the disk-usage command on NJB players.
    void refuseDiskUsage() {
        if (GetParam() == testbed::Family::Mtp) {
            testbed::MtpFault fault;
            fault.operation = testbed::mtp::OC::GetStorageInfo;
            fault.times = 2;
            static_cast<testbed::MtpPlayer&>(*plugged->device()).faults().add(fault);
            return;
        }
        testbed::NjbFault fault;
        if (GetParam() == testbed::Family::Njb3) {
            fault.command = testbed::Njb3Op::ReadRegister;
            fault.detail = testbed::Njb3Register::DiskUsage;
        } else {
            fault.command = testbed::Njb1Req::DiskUsage;
        }
        fault.status = 1;
        static_cast<testbed::NjbPlayer&>(*plugged->device()).addFault(fault);
    }
};

// A refused reading at the connection leaves the figures unknown, with the library's reason, never 0 of 0;
// the next reading that succeeds shows them.
TEST_P(UnknownDiskTest, RefusedReadingAtConnectionShowsUnknownWithTheReason) {
    plug(GetParam());
    refuseDiskUsage();
    start();
    controller->selectTab(MainController::InfoView);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    EXPECT_TRUE(njb().isConnected());
    EXPECT_FALSE(njb().diskSpaceKnown());
    EXPECT_FALSE(njb().diskSpaceFailure().isEmpty());
    EXPECT_EQ(tab().diskSize()->text(), u"Unknown: %1"_s.arg(njb().diskSpaceFailure()));
    EXPECT_EQ(tab().remainingBytes()->text(), u"Unknown"_s);
    EXPECT_EQ(tab().diskLevel()->value(), 0);
    EXPECT_EQ(controller->windowMain()->diskSpaceText(), u"Disk usage unknown"_s);

    tab().addToQueue(visibleTask([this] {
                         njb().updateDiskSpace();
                         return NJBTransactionResult::initWithSuccess(true);
                     }),
                     {}, u"any"_s);
    ASSERT_TRUE(drained());
    EXPECT_TRUE(njb().diskSpaceKnown());
    EXPECT_GT(njb().totalDiskSpace(), 0u);
    EXPECT_EQ(tab().diskSize()->text(), FilesizeFormatter::filesizeString(njb().totalDiskSpace()));
    EXPECT_EQ(tab().remainingBytes()->text(), FilesizeFormatter::filesizeString(njb().freeDiskSpace()));
    EXPECT_TRUE(controller->windowMain()->diskSpaceText().endsWith(
        FilesizeFormatter::filesizeString(njb().totalDiskSpace())));
}

INSTANTIATE_TEST_SUITE_P(Families, UnknownDiskTest,
                         ::testing::Values(testbed::Family::Mtp, testbed::Family::Njb3,
                                           testbed::Family::Njb1));
