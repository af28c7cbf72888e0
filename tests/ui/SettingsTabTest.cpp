/*
 * Checks the settings tab against a virtual player: what it enables, how its clock ticks, and what
 * it reads and writes. The tab keeps the player's time as an offset in seconds from the computer's
 * clock, so the tests compare offsets with a small tolerance instead of fixed times. Reads and
 * writes go through the queue, so a test drains it before looking at the fields, the rows or the
 * store.
 */
#include "views/SettingsTab.h"

#include "UiFixture.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Negative for a time in the past. It counts whole seconds, so callers allow for a second or two
// of difference.
qint64 secondsFromNow(const QDateTime& time) {
    return QDateTime::currentDateTime().secsTo(time);
}

} // namespace

class SettingsTabTest : public UiTest {
protected:
    // Goes through the controller, so start() has to come first.
    SettingsTab& tab() { return *controller->settingsTab(); }
    // The store is filled in before the program starts. Owner and friendly name differ on purpose,
    // so that the text shown tells which of them was read, and the clock is set 7200 seconds, two
    // hours, behind.
    void startOn(testbed::Family family) {
        plug(family, 0, [](testbed::Store& made) {
            made.owner = "Ada";
            made.identity.friendlyName = "Ada's Player";
            made.clockOffset = -7200;
        });
        start();
        controller->selectTab(MainController::SettingsView);
    }
    // Descriptions of the rows from index first to the end, which leaves out the rows queued by
    // connecting.
    std::vector<QString> descriptionsFrom(std::size_t first) const {
        std::vector<QString> texts;
        for (std::size_t i = first; i < queue().queueItems().size(); ++i)
            texts.push_back(queue().queueItems()[i]->description());
        return texts;
    }
};

TEST_F(SettingsTabTest, StartsDisabledAndTicks) {
    start();
    for (QWidget* control :
         std::initializer_list<QWidget*>{tab().ownerText(), tab().timeText(), tab().setToComputerTimeButton(),
                                         tab().updateJukeboxButton(), tab().ownerLabel(), tab().timeLabel()})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(tab().timerRunning());
    Log::Capture log;
    // The timer runs from the start, so a second start is refused with a log line.
    tab().startTimer();
    EXPECT_TRUE(log.contains(u"timer already started!"_s));

    // The computer's time, then the clock keeps ticking with it once shown.
    tab().setToComputerTime();
    EXPECT_EQ(tab().jukeboxTimeInterval(), 0.0);
    EXPECT_LE(std::abs(secondsFromNow(tab().timeText()->dateTime())), 1);
}

// What to expect of a player family: whether its clock can be read and set, and the owner text
// shown after loading.
struct FamilyCase {
    testbed::Family family;
    bool clock;
    const char* owner;
};

void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << testbed::toString(c.family) << (c.clock ? " with clock" : " without clock") << " owner '"
        << c.owner << "'";
}

class SettingsFamilyTest : public SettingsTabTest, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(SettingsFamilyTest, LoadsAndWritesTheOwnerAndOnNjbPlayersTheClock) {
    const FamilyCase c = GetParam();
    startOn(c.family);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    // A copy, so the rows queued later in the test do not change it.
    const auto rows = queue().queueItems();
    ASSERT_EQ(rows.back()->description(), u"Getting Jukebox settings"_s);
    EXPECT_EQ(rows.back()->status(), QueueTabItem::Finished);
    EXPECT_EQ(queue().tableView(u"Type"_s, int(rows.size()) - 1).toString(),
              u"Downloading Jukebox Settings"_s);
    EXPECT_EQ(tab().ownerText()->text(), QString::fromUtf8(c.owner));
    EXPECT_TRUE(tab().ownerText()->isEnabled());
    EXPECT_TRUE(tab().updateJukeboxButton()->isEnabled());
    EXPECT_EQ(tab().timeText()->isEnabled(), c.clock);
    EXPECT_EQ(tab().setToComputerTimeButton()->isEnabled(), c.clock);
    EXPECT_EQ(tab().timeLabel()->isEnabled(), c.clock);
    EXPECT_EQ(tab().showTime(), c.clock);
    if (c.clock) {
        EXPECT_NEAR(tab().jukeboxTimeInterval(), -7200, 2);
        EXPECT_NEAR(double(secondsFromNow(tab().timeText()->dateTime())), -7200, 2);
        const QDateTime shown = tab().timeText()->dateTime();
        // qWaitFor serves events while it waits, which the tab's timer needs to fire.
        EXPECT_TRUE(QTest::qWaitFor([&] { return tab().timeText()->dateTime() > shown; }, 3000))
            << "the clock ticks";
    }

    // A time typed by the user becomes the offset when editing ends; what is written is the computer's time
    // when the task runs plus that offset, however long the task waits in the queue.
    tab().ownerText()->setText(u"Grace"_s);
    // Editing stops the timer, as a tick would otherwise overwrite the time being typed.
    tab().controlTextDidBeginEditing();
    EXPECT_FALSE(tab().timerRunning());
    tab().timeText()->setDateTime(QDateTime::currentDateTime().addSecs(3600));
    // Ending the edit turns the typed time into an offset, here about 3600, and starts the timer
    // again.
    tab().controlTextDidEndEditing();
    EXPECT_TRUE(tab().timerRunning());
    EXPECT_NEAR(tab().jukeboxTimeInterval(), 3600, 1.5);

    // Holds the queue for 3 seconds, twice the tolerance of 1.5 used below. A time fixed at the
    // click would arrive 3 seconds late and leave an offset near 3597, which the check would
    // reject.
    auto hold = visibleTask([] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return NJBTransactionResult::initWithSuccess(true);
    });
    const std::size_t first = queue().queueItems().size();
    tab().addToQueue(hold, {}, u"hold"_s);
    tab().updateJukeboxButton()->click();
    ASSERT_TRUE(drained());
    // The time row's text holds a clock time that cannot be known beforehand, so it is copied from
    // the last row. The comparison then proves the number and order of the rows, and the prefix is
    // checked further down.
    std::vector<QString> expected{u"hold"_s, u"Setting Owner Name To Grace"_s};
    if (c.clock)
        expected.push_back(queue().queueItems().back()->description());
    ASSERT_EQ(descriptionsFrom(first), expected);
    for (std::size_t i = first; i < queue().queueItems().size(); ++i)
        EXPECT_EQ(queue().queueItems()[i]->status(), QueueTabItem::Finished) << i;
    // Held while the store's fields are read, since the virtual player shares them with other
    // threads.
    auto lock = store->lock();
    if (c.clock) {
        EXPECT_TRUE(expected.back().startsWith(u"Setting Time To "_s));
        EXPECT_EQ(store->owner, "Grace");
        EXPECT_NEAR(double(store->clockOffset), 3600, 1.5);
    } else {
        // Without a clock the name goes to the friendly name, and the player's clock keeps its two
        // hours' delay although a time was typed.
        EXPECT_EQ(store->identity.friendlyName, "Grace");
        EXPECT_EQ(store->clockOffset, -7200);
    }
}

// Names a run by its family alone, so a family can be listed once; GoogleTest rejects duplicate
// names.
std::string familyName(const ::testing::TestParamInfo<FamilyCase>& param) {
    return testbed::toString(param.param.family);
}

INSTANTIATE_TEST_SUITE_P(Families, SettingsFamilyTest,
                         ::testing::Values(FamilyCase{testbed::Family::Njb3, true, "Ada"},
                                           FamilyCase{testbed::Family::Mtp, false, "Ada's Player"}),
                         familyName);

TEST_F(SettingsTabTest, DisconnectingDisablesAndALostReadFails) {
    startOn(testbed::Family::Njb3);
    ASSERT_TRUE(connect());
    controller->disconnectFromNJB();
    ASSERT_TRUE(drained());
    EXPECT_FALSE(tab().ownerText()->isEnabled());
    EXPECT_FALSE(tab().timeText()->isEnabled());
    EXPECT_FALSE(tab().showTime());

    // The read fails when the player is gone by the time it runs: the row shows the failure, the display is
    // updated with what was read.
    ASSERT_TRUE(connect());
    // Leaves the settings tab before connecting again, so that the read comes from selecting the
    // tab after the player is unplugged.
    controller->selectTab(MainController::InfoView);
    controller->disconnectFromNJB();
    ASSERT_TRUE(drained());
    ASSERT_TRUE(connect());
    // Between connecting and selecting the tab: the program still counts on a connection, but the
    // player is gone when the read runs.
    unplug();
    controller->selectTab(MainController::SettingsView);
    ASSERT_TRUE(drained());
    // The unplugging also queues a disconnect behind the read, unless the failed read has dropped the
    // connection by the time the program hears of it.
    const auto& rows = queue().queueItems();
    // Searched from the end, because the earlier connections may have queued reads with the same
    // description.
    auto read = std::find_if(rows.rbegin(), rows.rend(), [](const auto& row) {
        return row->description() == u"Getting Jukebox settings"_s;
    });
    ASSERT_NE(read, rows.rend());
    EXPECT_EQ((*read)->status(), QueueTabItem::Error);
    EXPECT_TRUE(read == rows.rbegin() || rows.back()->description() == u"Disconnecting from the player"_s);
    // The name from the earlier read is gone: the failed read clears the field instead of leaving
    // an old owner on display.
    EXPECT_EQ(tab().ownerText()->text(), u""_s);
}
