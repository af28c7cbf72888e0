/*
 * Checks what the information view shows for simulated players on a virtual bus: identity,
 * storage, battery, refused readings, a locked phone and a player that another program holds. The
 * usual path is to plug a player, start the controller, show the view, connect and wait for the
 * queue to drain. That order matters, because readings run as queued tasks and a widget read
 * before they complete still shows the old state. The simulated player is set up before the
 * connection, and some tests change it later to see whether the view follows. Expected texts come
 * from the player object itself or, with the C locale set, from fixed strings.
 */
#include "views/InfoTab.h"

#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "model/FilesizeFormatter.h"
#include "mtp/MtpFaults.h"
#include "mtp/MtpPlayer.h"
#include "njb/NjbFault.h"
#include "njb/NjbPlayer.h"
#include "store/Profiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// One simulated disk and the used share the bar should show for it: level is (capacity - free) /
// capacity, so 25 GB free of 100 GB gives 0.75. A capacity of 0 has no such quotient and has to
// give an empty bar, 0.0.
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
    EXPECT_TRUE(tab().storageSpaces()->isHidden()) << "one storage has no list of its own";
    EXPECT_EQ(tab().batteryLevel()->maximum(), njb().batteryLevelMax());
    EXPECT_GT(tab().batteryLevel()->value(), 0);
    EXPECT_FALSE(tab().chargeStatus()->text().isEmpty());

    // Every user-visible task refreshes the view and reads the battery again, unlisted.
    {
        // Both fields change under one lock, so no reading sees the new level with the old
        // charging flag. The block ends before the task is queued, so the lock is not held while
        // drained() waits for that task's reading.
        auto lock = store->lock();
        store->power.batteryLevel = 20;
        store->power.charging = false;
    }
    // Taken after the store has changed but before a task has run, so the widgets still hold the
    // first reading: 60 and charging, against 20 and not charging in the store.
    const QString charging = tab().chargeStatus()->text();
    const int level = tab().batteryLevel()->value();
    // The task itself does nothing; its completion is what matters here. It adds exactly one row,
    // which shows that the battery reading it sets off has none.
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
    // In the order of the values below and picked by index: a fourth disk needs a fourth name
    // here, or the lookup runs past the array.
    static const char* const names[] = {"quarterFree", "noCapacity", "allFree"};
    return names[param.index];
}

INSTANTIATE_TEST_SUITE_P(Disks, InfoTabTest,
                         ::testing::Values(DiskCase{100'000'000'000ull, 25'000'000'000ull, 0.75},
                                           DiskCase{0, 0, 0.0},
                                           DiskCase{20'000'000'000ull, 20'000'000'000ull, 0.0}),
                         diskName);

class InfoTabBatteryTest : public UiTest {
protected:
    // The exchanges that read the battery level.
    static std::size_t batteryReadings() {
        // Both operations carry the property's code as their first parameter, so the operation
        // alone does not tell a battery reading from a reading of some other property.
        constexpr std::uint32_t kGetDevicePropDesc = 0x1014;
        constexpr std::uint32_t kGetDevicePropValue = 0x1015;
        constexpr std::uint32_t kBatteryLevel = 0x5001;
        std::size_t readings = 0;
        for (const testbed::TraceEntry& entry : testbed::VirtualBus::instance().trace())
            readings += entry.kind == testbed::TraceEntry::Kind::Operation &&
                        (entry.code == kGetDevicePropDesc || entry.code == kGetDevicePropValue) &&
                        !entry.params.empty() && entry.params.front() == kBatteryLevel;
        return readings;
    }
    // Only queues the tasks and returns, so that they stand in line together; the caller has to
    // wait with drained().
    void runTasks(int count) {
        for (int i = 0; i < count; ++i)
            controller->infoTab()->addToQueue(
                visibleTask([] { return NJBTransactionResult::initWithSuccess(true); }), {}, u"any"_s);
    }
};

// The battery is read for the shown view, and one reading queued behind a run of tasks serves them all; a
// view that is not shown reads it when it is shown.
TEST_F(InfoTabBatteryTest, ReadOnlyForTheShownViewAndOnceBehindARunOfTasks) {
    plug(testbed::Family::Mtp);
    start();
    controller->selectTab(MainController::QueueView);
    ASSERT_TRUE(connect());

    // Drops the exchanges of the connection itself, which would otherwise be counted with those of
    // the five tasks.
    testbed::VirtualBus::instance().clearTrace();
    runTasks(5);
    ASSERT_TRUE(drained());
    EXPECT_EQ(batteryReadings(), 0u) << "the view is not shown";

    controller->selectTab(MainController::InfoView);
    ASSERT_TRUE(drained());
    // One reading, as many exchanges as the player takes for it.
    const std::size_t oneReading = batteryReadings();
    EXPECT_GE(oneReading, 1u) << "shown, the view reads the battery";
    testbed::VirtualBus::instance().clearTrace();
    runTasks(5);
    ASSERT_TRUE(drained());
    // If one reading takes two exchanges, for example, the five tasks have to give 2 here and not
    // 10.
    EXPECT_EQ(batteryReadings(), oneReading) << "one reading behind the run, not one for each task";
}

// What each family reports of its battery, and what the view makes of it.
struct PowerCase {
    testbed::Family family;
    // The raw figures the player holds, not a percentage: 3 of 4 is shown as 75 %.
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
        // These figures show the rounding: 4.26 GB free becomes 4.3 GB, and 11.74 of 16 GB used is
        // 73.4 %, shown as 73 %.
        made.storages.front().capacity = 16'000'000'000ull;
        made.storages.front().freeOverride = 4'260'000'000ull;
    });
    start();
    controller->selectTab(MainController::InfoView);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());

    // Sizes in the decimal units the desktop's file managers use, with one decimal.
    QLocale::setDefault(QLocale::c());
    // The connection has already filled the fields under the system's locale, so they have to be
    // written again for the fixed texts below to match on a machine with another decimal sign.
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

// The first MTP case sets charging and auxPower and still expects no state, so the flags alone do
// not bring up the row. The Njb1 pair differs in its power: on battery it gives no level although
// the store holds 50 of 100, and on aux power it gives 100 %.
INSTANTIATE_TEST_SUITE_P(
    Players, InfoTabPowerTest,
    ::testing::Values(PowerCase{testbed::Family::Mtp, 72, 100, true, true, "72 %", nullptr},
                      PowerCase{testbed::Family::Mtp, 3, 4, false, false, "75 %", nullptr},
                      PowerCase{testbed::Family::Njb3, 60, 100, true, true, "60 %", "Charging"},
                      PowerCase{testbed::Family::Njb1, 50, 100, false, false, nullptr, "Running off battery"},
                      PowerCase{testbed::Family::Njb1, 100, 100, false, true, "100 %",
                                "Battery charged or not present"}));

class UnknownDiskTest : public UiTest, public ::testing::WithParamInterface<testbed::Family> {
protected:
    InfoTab& tab() { return *controller->infoTab(); }

    // The player refuses its disk-usage read: on MTP the storage-info request after the one of libmtp's open
    // (a player that shows no storage at the open is taken for a locked phone), the disk-usage command on NJB
    // players.
    void refuseDiskUsage() {
        // Needs the player plugged already and of the parameter's family: the casts below are
        // unchecked and choose the player's class by GetParam() alone.
        if (GetParam() == testbed::Family::Mtp) {
            testbed::MtpFault fault;
            fault.operation = testbed::mtp::OC::GetStorageInfo;
            // The count lets the first storage request pass and refuses the second. Later ones are
            // answered again, which the test relies on when it reads the disk once more.
            fault.occurrence = 2;
            static_cast<testbed::MtpPlayer&>(*plugged->device()).faults().add(fault);
            return;
        }
        testbed::NjbFault fault;
        if (GetParam() == testbed::Family::Njb3) {
            // A register read can ask for more than the disk figures, so the detail narrows the
            // refusal to the one register; the Njb1 request needs no such detail.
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
    // The fault needs a device to sit on and has to be in place before the connection reads the
    // disk, so it is added between plug() and start().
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

    // The disk is read inside a task, on the worker, and the view picks up the new figures when
    // the task completes. The lambda returns success whatever the reading gave, so
    // diskSpaceKnown() is checked afterwards.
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

// A player of two storages: the view and the status bar show the two together, and the view each one's
// figures by the player's names; a player of one storage lists none.
TEST_F(UiTest, InformationViewAndStatusBarCountEveryStorage) {
    // The sums expected below: 8 + 2 = 10 GB in all, 6 + 0.5 = 6.5 GB free, and so 3.5 of 10 GB
    // used, 35 %. Averaging the two storages' own levels, 25 % and 75 %, would give 50 % instead.
    plug(testbed::Family::Mtp, 0, [](testbed::Store& made) {
        made.storages.front().capacity = 8'000'000'000ull;
        made.storages.front().freeOverride = 6'000'000'000ull;
        testbed::Storage card;
        card.id = 0x00020001;
        card.description = "SD card";
        card.capacity = 2'000'000'000ull;
        card.freeOverride = 500'000'000ull;
        made.storages.push_back(card);
    });
    start();
    controller->selectTab(MainController::InfoView);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    QLocale::setDefault(QLocale::c());
    InfoTab& tab = *controller->infoTab();
    tab.updateDisplay();
    ASSERT_TRUE(drained());
    EXPECT_EQ(tab.diskSize()->text(), u"10.0 GB"_s);
    EXPECT_EQ(tab.remainingBytes()->text(), u"6.5 GB"_s);
    EXPECT_EQ(tab.diskLevel()->text(), u"35 %"_s);
    EXPECT_FALSE(tab.storageSpaces()->isHidden());
    // Each figure picks its own unit, so 500.0 MB stands beside 2.0 GB, and the storages keep the
    // order in which the player holds them.
    EXPECT_EQ(tab.storageSpaces()->text(),
              u"Internal storage: 6.0 GB free of 8.0 GB\nSD card: 500.0 MB free of 2.0 GB"_s);
    EXPECT_TRUE(controller->windowMain()->diskSpaceText().endsWith(
        FilesizeFormatter::filesizeString(10'000'000'000ull)))
        << controller->windowMain()->diskSpaceText().toStdString();
    QLocale::setDefault(QLocale::system());
    controller->disconnectFromNJB();
    ASSERT_TRUE(drained());
    EXPECT_TRUE(tab.storageSpaces()->isHidden());
}

INSTANTIATE_TEST_SUITE_P(Families, UnknownDiskTest,
                         ::testing::Values(testbed::Family::Mtp, testbed::Family::Njb3,
                                           testbed::Family::Njb1));

// A locked phone is held open and looked at again every few seconds, on the worker, until its storage shows;
// then it lists as any connect does. A disconnect or the phone leaving ends the looks.
class LockedPhoneTest : public UiTest, public ::testing::WithParamInterface<const char*> {
protected:
    InfoTab& tab() { return *controller->infoTab(); }
    // Builds the player by hand instead of calling plug(), because the test later needs the
    // MtpPlayer itself to unlock it. It leaves one connection attempt behind, with the phone held
    // and the timer for the next look running.
    void plugLocked() {
        store = testbed::Store::create(testbed::Family::Mtp);
        testbed::Population population;
        population.tracks = 3;
        testbed::populate(*store, population);
        ASSERT_TRUE(testbed::applyMtpProfile(*store, "android"));
        // Set after the profile has been applied, so that the profile cannot replace these two
        // values.
        store->mtp.transactionLatencyUs = 0;
        store->mtp.locked = true;
        player = std::make_shared<testbed::MtpPlayer>(store);
        plugged = testbed::VirtualBus::instance().plug(player);
        start();
        controller->selectTab(MainController::InfoView);
        // The attempt counts as failed, yet the phone is not let go: awaitsStorage() tells this
        // state from an ordinary failed connect.
        ASSERT_FALSE(connect());
        EXPECT_TRUE(njb().awaitsStorage());
        // A child widget is not visible while its view is hidden, so visibility is required only
        // when the view itself is on screen.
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
    // Still locked, a look changes nothing and the next one is due. The look may end within one turn of the
    // event loop, so it is seen by the timer's firing rather than by the timer standing still.
    QSignalSpy looked(tab().storageCheck(), &QTimer::timeout);
    ASSERT_TRUE(waitFor([&] { return looked.count() > 0; }, 10000));
    // Waits for both, the timer armed again and the worker idle, so that the check for no
    // connection falls between two looks and not into one.
    ASSERT_TRUE(waitFor(
        [&] {
            return tab().storageCheck()->isActive() && controller->engine().consumer().isWaitingForTasks();
        },
        10000));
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
        // The disconnect command has to be allowed although isConnected() is false, or the user
        // could not end the looks with it.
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

// The desktop's MTP volume monitor holds the player: the view offers the desktop's own unmount, runs it only
// when pressed, and connects again. gio is a stand-in first on PATH that records what it was asked; its
// unmount lets go of the player once the test says the desktop has done so.
class DesktopReleaseTest : public UiTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        // The guard matters: holder is -1 until a child exists, and kill(-1) would send the signal
        // to every process this user may signal. The wait afterwards collects the child, so no
        // zombie is left.
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        qputenv("PATH", path);
        UiTest::TearDown();
    }
    InfoTab& tab() { return *controller->infoTab(); }

    // The player's node under the test's own folder, held open by a program named as GVfs's monitor.
    void holdByVolumeMonitor() {
        const QString root = scratch.filePath(u"dev/bus/usb"_s);
        // Nodes are looked up under the scratch folder but processes in the system's /proc, since
        // the holder started below is a running process like any other.
        njb().setDiagnosisRoots(root, u"/proc"_s);
        // Bus and address are padded to three digits as in the system's own tree: bus 1, address 7
        // becomes 001/007.
        const QString dir = u"%1/%2"_s.arg(root).arg(plugged->busNumber(), 3, 10, QLatin1Char('0'));
        ASSERT_TRUE(QDir().mkpath(dir));
        const QByteArray node =
            QFile::encodeName(u"%1/%2"_s.arg(dir).arg(plugged->address(), 3, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFile(QString::fromLocal8Bit(node)).open(QIODevice::WriteOnly));
        // The kernel names a process after the file it executes, so a copy of sleep under this
        // name is enough to look like the monitor.
        const QByteArray program = QFile::encodeName(scratch.filePath(u"gvfsd-mtp"_s));
        ASSERT_TRUE(QFile::copy(u"/bin/sleep"_s, QString::fromLocal8Bit(program)));
        // The paths the child needs are converted before the fork. The child gets a copy of the
        // forking thread alone, so allocating memory there could wait for ever on a lock that the
        // worker thread held at that moment.
        holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            // The descriptor is opened without O_CLOEXEC and left open, so it survives execv and
            // the new program is the one that holds the node. On failure the child leaves by
            // _exit, which skips the test program's own exit handlers.
            if (::open(node.constData(), O_RDONLY) < 0)
                ::_exit(127);
            // Sleeps for 60 seconds at most, so the process ends by itself even if TearDown() does
            // not get to kill it.
            char* const argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("60"), nullptr};
            ::execv(program.constData(), argv);
            ::_exit(127);
        }
        // Until execv has taken effect the child still bears the test program's name, and a
        // diagnosis made then would not find the monitor.
        ASSERT_TRUE(waitFor([&] {
            QFile comm(u"/proc/%1/comm"_s.arg(holder));
            return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "gvfsd-mtp";
        }));
        plugged->setClaimStatus(testbed::UsbStatus::Busy);
    }

    // gio that lists the player's mount as GVfs names it and records each call; its unmount waits for `go`
    // and then answers `unmountStatus`.
    void installGio(int unmountStatus) {
        const QString bin = scratch.filePath(u"bin"_s);
        ASSERT_TRUE(QDir().mkpath(bin));
        record = scratch.filePath(u"gio-calls"_s);
        QFile script(bin + u"/gio"_s);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script tells the calls apart by the second argument, as the first is mount in both.
        // The listing also has a volume at another address, so the caller has to choose its own
        // player's mount. On -u it polls every 0.05 s for the .go file and then exits with the
        // given status, with a message on stderr unless that is 0.
        script.write(u"#!/bin/sh\n"
                     "echo \"$*\" >> '%1'\n"
                     "case \"$2\" in\n"
                     "-l) echo 'Volume(0): Other -> mtp://[usb:009,099]/'\n"
                     "    echo 'Mount(0): Zune -> mtp://[usb:%2,%3]/' ;;\n"
                     "-u) while [ ! -e '%1.go' ]; do sleep 0.05; done\n"
                     "    [ %4 -eq 0 ] || echo 'gio: %5: Not mounted' >&2\n"
                     "    exit %4 ;;\n"
                     "esac\n"_s.arg(record)
                         .arg(plugged->busNumber(), 3, 10, QLatin1Char('0'))
                         .arg(plugged->address(), 3, 10, QLatin1Char('0'))
                         .arg(unmountStatus)
                         .arg(mountUri())
                         .toUtf8());
        // Closed before it is run: the text is flushed, and Linux refuses to execute a file that
        // is still open for writing.
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The old PATH is kept behind the new folder, because the script itself has to find sleep
        // there.
        path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    }
    QString mountUri() const {
        return u"mtp://[usb:%1,%2]/"_s.arg(plugged->busNumber(), 3, 10, QLatin1Char('0'))
            .arg(plugged->address(), 3, 10, QLatin1Char('0'));
    }
    // One entry for each call, its arguments joined by spaces. A missing file means that gio has
    // not been run and gives an empty list.
    QStringList calls() const {
        QFile file(record);
        return file.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                   : QStringList();
    }

    pid_t holder = -1;
    QByteArray path = qgetenv("PATH");
    QString record;
};

TEST_P(DesktopReleaseTest, TheReleaseRunsOnlyWhenPressedAndConnectsAgain) {
    const bool released = GetParam();
    plug(testbed::Family::Mtp, 2);
    start();
    controller->selectTab(MainController::InfoView);
    // Comes after plug() and start(), since it uses the plugged player's address and the
    // controller's player object, and before the connection that is to fail.
    holdByVolumeMonitor();
    installGio(released ? 0 : 2);
    ASSERT_FALSE(connect());
    EXPECT_TRUE(tab().connectionDiagnosis()->text().contains(u"gvfsd-mtp"_s));
    ASSERT_FALSE(tab().releaseButton()->isHidden());
    EXPECT_TRUE(calls().isEmpty()) << "nothing runs before the button is pressed";

    const std::size_t row = queue().queueItems().size();
    QTest::mouseClick(tab().releaseButton(), Qt::LeftButton);
    // Once two calls are recorded, the unmount is waiting for the .go file. That leaves time to
    // free the player on the bus before gio returns; created first, the file could let the new
    // connection start while the player still counts as busy.
    ASSERT_TRUE(waitFor([&] { return calls().size() == 2; }, 10000));
    EXPECT_EQ(calls(), (QStringList{u"mount -l"_s, u"mount -u "_s + mountUri()}));
    if (released)
        plugged->setClaimStatus(testbed::UsbStatus::Ok);
    ASSERT_TRUE(QFile(record + u".go"_s).open(QIODevice::WriteOnly));
    ASSERT_TRUE(drained());
    // The release and the new connection share one row; a connect queued on its own would make it
    // two.
    ASSERT_EQ(queue().queueItems().size(), row + 1);
    EXPECT_EQ(njb().isConnected(), released);
    if (released) {
        EXPECT_EQ(rowState(int(row)), QueueTabItem::Finished) << rowResult(int(row)).toStdString();
        EXPECT_TRUE(tab().releaseButton()->isHidden());
        EXPECT_TRUE(tab().connectionDiagnosis()->text().isEmpty());
        EXPECT_FALSE(tab().deviceName()->text().isEmpty());
    } else {
        EXPECT_EQ(rowState(int(row)), QueueTabItem::Error);
        EXPECT_TRUE(rowResult(int(row)).contains(u"Not mounted"_s)) << rowResult(int(row)).toStdString();
        EXPECT_FALSE(tab().releaseButton()->isHidden());
        EXPECT_TRUE(tab().releaseButton()->isEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Unmount, DesktopReleaseTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "released" : "refused");
                         });
