// The cable comes out in the middle of an upload from the data view and goes in again: the upload's row says
// why it failed, the window says the player is gone, the player keeps nothing half-sent, the program
// connects again by itself, and the same upload then goes through.
#include "GroupBScenario.h"
#include "model/Directory.h"

using namespace GroupB;

namespace {

class UnplugDuringUpload : public Scenario {
protected:
    void SetUp() override {
        Scenario::SetUp();
        settings().setBool(u"connectOnPlug"_s, true);
    }
    std::shared_ptr<MyItem> onPlayer(const QStringList& path) {
        std::lock_guard guard(njb().dataFileListLock());
        return dataTab().baseDir() ? dataTab().baseDir()->itemWithPath(path) : nullptr;
    }
    // Objects in the player's store with this name, whatever their state.
    std::size_t storedNamed(const std::string& name) {
        auto lock = store->lock();
        std::size_t count = 0;
        for (const auto& [id, object] : store->objects())
            count += object.name == name ? 1 : 0;
        return count;
    }
};

TEST_P(UnplugDuringUpload, TheRowFailsNothingHalfSentStaysAndTheRetrySucceeds) {
    constexpr qint64 size = 3 << 20;
    const QString home = scratch.filePath(u"home"_s);
    writeFile(home + u"/big.bin"_s, size, 9);
    openWindow();
    showView(MainController::DataView);
    plugPlayer();
    ASSERT_TRUE(waitFor([&] { return njb().isConnected(); })) << "plugging in connects";
    ASSERT_TRUE(drained());

    clickLocal(home, u"big.bin"_s);
    testbed::VirtualBus::instance().setBandwidthLimit(1 << 20);
    const std::size_t uploadRow = rowCount();
    menu(MenuController::CopyToNJB);
    ASSERT_EQ(rowCount(), uploadRow + 1);
    EXPECT_EQ(rowDescription(uploadRow), u"Uploading file 'big.bin'"_s);
    ASSERT_TRUE(waitFor([&] { return controller->windowMain()->taskProgress() > 5; }));
    ASSERT_EQ(rowState(int(uploadRow)), QueueTabItem::Running);

    unplug();
    ASSERT_TRUE(waitFor([&] { return !njb().isConnected(); }));
    ASSERT_TRUE(drained());
    testbed::VirtualBus::instance().setBandwidthLimit(0);
    EXPECT_EQ(rowState(int(uploadRow)), QueueTabItem::Error);
    EXPECT_TRUE(rowResult(int(uploadRow)).startsWith(u"The player was disconnected"_s))
        << rowResult(int(uploadRow)).toStdString();
    EXPECT_EQ(rowText(uploadRow, u"Status"_s).section(u' ', -1), u"Error"_s);
    EXPECT_EQ(statusLine(), u"Disconnected"_s);
    EXPECT_EQ(controller->connectButton()->text(), u"Connect"_s);
    EXPECT_FALSE(dataTab().copyToNJBButton()->isEnabled());
    EXPECT_EQ(storedNamed("big.bin"), 0u) << "a half-sent file was kept";

    // In again: the program connects by itself and lists the player's files afresh.
    std::size_t first = rowCount();
    plugged = testbed::VirtualBus::instance().plug(testbed::makePlayer(store));
    ASSERT_TRUE(waitFor([&] { return njb().isConnected(); }));
    ASSERT_TRUE(drained());
    ASSERT_GT(rowCount(), first);
    EXPECT_EQ(rowDescription(first), u"Connecting to NJB"_s);
    expectFinishedFrom(first);
    EXPECT_EQ(statusLine(), u"Connected"_s);
    EXPECT_TRUE(dataTab().baseDir());
    EXPECT_FALSE(onPlayer({u"big.bin"_s}));
    EXPECT_FALSE(toolListing().contains(u"big.bin"_s));

    // The same upload again, as the user does it.
    clickLocal(home, u"big.bin"_s);
    first = rowCount();
    menu(MenuController::CopyToNJB);
    ASSERT_TRUE(drained());
    ASSERT_EQ(descriptionsFrom(first), std::vector<QString>{u"Uploading file 'big.bin'"_s});
    expectFinishedFrom(first);
    EXPECT_TRUE(onPlayer({u"big.bin"_s}));
    EXPECT_EQ(storedNamed("big.bin"), 1u);
    EXPECT_EQ(toolListing()[u"big.bin"_s], size);
}

INSTANTIATE_TEST_SUITE_P(Players, UnplugDuringUpload,
                         ::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1), familyName);

} // namespace
