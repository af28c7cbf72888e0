/*
 * Plugs virtual players into the bus and checks two things: what a failed connect says about its
 * cause, and what the hotplug monitor reports. For each diagnosis case, a node file is made for
 * the player, one fault is staged, and connect runs on the worker. The resulting text is then
 * compared with the expected words, the fault is lifted and the same player must connect. The node
 * has to exist before the connect, because the diagnosis reads the roots set along with it. The
 * hotplug test counts events in order and relies on the main thread's event loop to deliver them.
 */
#include "DeviceFixture.h"
#include "device/UsbHotplugMonitor.h"
#include "mtp/MtpPlayer.h"
#include "njb/NjbFault.h"
#include "njb/NjbPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <ostream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::UsbStatus;

namespace {

// Each value decides both what the virtual bus answers and what the diagnosis can find around the
// node. The three Claimed values share the same Busy answer and differ only in which process, if
// any, has the node open.
enum class Setup {
    NodeNotWritable,
    ClaimedByProgram,
    ClaimedByVolumeMonitor,
    ClaimedByNobodyVisible,
    Silent
};

struct DiagnosisCase {
    const char* name;
    Family family;
    Setup setup;
    // Every one of these is in the text.
    std::vector<const char*> words;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const DiagnosisCase& c, std::ostream* os) {
    *os << c.name;
}

// The result becomes the last part of the test's name, so each case name must be unique and free
// of spaces and punctuation.
std::string caseName(const ::testing::TestParamInfo<DiagnosisCase>& info) {
    return info.param.name;
}

// A failed connect looks at the bus: the player's device node lies under a folder of the test's own, the
// processes are the real ones of this machine.
class DiagnosisTest : public DeviceTest, public ::testing::WithParamInterface<DiagnosisCase> {
protected:
    void TearDown() override {
        // The check matters beyond tidiness: holder is -1 when nothing was forked, and kill(-1,
        // SIGKILL) would strike every process this user may signal. The waitpid reaps the child so
        // that no zombie stays behind.
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        DeviceTest::TearDown();
    }

    // The node file of the plugged player, as udev would make it.
    QString makeNode() {
        const QString root = scratch.filePath(u"dev/bus/usb"_s);
        njb->setDiagnosisRoots(root, u"/proc"_s);
        // Both numbers are padded to three digits, so bus 1 and address 7 give 001/007 under the
        // root.
        const QString dir = u"%1/%2"_s.arg(root).arg(plugged->busNumber(), 3, 10, QLatin1Char('0'));
        EXPECT_TRUE(QDir().mkpath(dir));
        const QString node = u"%1/%2"_s.arg(dir).arg(plugged->address(), 3, 10, QLatin1Char('0'));
        QFile file(node);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return node;
    }

    // A program of the given name that keeps the node open, as a desktop's volume monitor does. A plain fork:
    // the thread checker follows it, not the vfork-like spawning of QProcess.
    void holdOpen(const QString& node, const QString& program) {
        // The copy carries the wanted name because the kernel takes a process's name from the file
        // it executes.
        const QString copy = scratch.filePath(program);
        ASSERT_TRUE(QFile::copy(u"/bin/sleep"_s, copy));
        // Both paths are encoded before the fork: the test process has several threads, and a
        // child forked from it should not allocate memory before its exec.
        const QByteArray nodePath = QFile::encodeName(node);
        const QByteArray programPath = QFile::encodeName(copy);
        holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            // Opened without O_CLOEXEC, so the descriptor survives execv and the sleeping program
            // holds the node. Failures leave through _exit, which skips the exit handlers
            // inherited from the test.
            const int fd = ::open(nodePath.constData(), O_RDONLY);
            if (fd < 0)
                ::_exit(127);
            char* const argv[] = {const_cast<char*>(programPath.constData()), const_cast<char*>("60"),
                                  nullptr};
            ::execv(programPath.constData(), argv);
            ::_exit(127);
        }
        // The name changes only at the exec, which comes after the open, so a match proves that
        // the node is already held. The kernel cuts this name to 15 characters; a longer program
        // name would never match and the wait would time out.
        const QString comm = u"/proc/%1/comm"_s.arg(holder);
        ASSERT_TRUE(serveUntil(
            [&] {
                QFile f(comm);
                return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == program.toUtf8();
            },
            10000));
    }

    pid_t holder = -1;
};

TEST_P(DiagnosisTest, AFailedConnectNamesTheCauseAndTheFix) {
    const DiagnosisCase& c = GetParam();
    plug(makeStore(c.family));
    const QString node = makeNode();
    switch (c.setup) {
    case Setup::NodeNotWritable:
        ASSERT_EQ(::chmod(QFile::encodeName(node).constData(), 0440), 0);
        // The file mode is what can be seen on the node, while this status is what makes the bus
        // refuse the open; the case needs both.
        plugged->setOpenStatus(UsbStatus::Access);
        break;
    case Setup::ClaimedByProgram:
        holdOpen(node, u"musicbox"_s);
        plugged->setClaimStatus(UsbStatus::Busy);
        break;
    case Setup::ClaimedByVolumeMonitor:
        holdOpen(node, u"gvfsd-mtp"_s);
        plugged->setClaimStatus(UsbStatus::Busy);
        break;
    case Setup::ClaimedByNobodyVisible:
        plugged->setClaimStatus(UsbStatus::Busy);
        break;
    case Setup::Silent:
        if (c.family == Family::Mtp) {
            testbed::MtpFault fault;
            fault.operation = 0;
            fault.occurrence = 0;
            fault.action = testbed::MtpFault::Action::NoResponse;
            static_cast<testbed::MtpPlayer&>(*player).faults().add(fault);
        } else {
            // Capture is an Njb1Req command, so the silent NJB case has to use Family::Njb1.
            testbed::NjbFault fault;
            fault.command = testbed::Njb1Req::Capture;
            fault.kind = testbed::NjbFault::Kind::Status;
            fault.status = 1;
            static_cast<testbed::NjbPlayer&>(*player).addFault(fault);
        }
        break;
    }

    std::shared_ptr<NJBTransactionResult> result = run([this] { return njb->connect(); });
    EXPECT_FALSE(result->success());
    EXPECT_FALSE(njb->isConnected());
    EXPECT_EQ(njb->status(), 4);
    EXPECT_EQ(result->resultString(), u"Could not locate any jukeboxes"_s);
    const QString text = result->extendedErrorString();
    // NODE in a word stands for the node's path, which is known only at run time because it lies
    // in the scratch folder.
    for (const char* word : c.words)
        EXPECT_TRUE(text.contains(QString::fromUtf8(word).replace(u"NODE"_s, node))) << word << "\n"
                                                                                     << text.toStdString();
    EXPECT_FALSE(text.contains(u"sudo"_s));
    EXPECT_EQ(njb->connectionDiagnosis(), text);
    // Neither the connect nor the diagnosis keeps the player open. (libmtp 1.1.20 keeps its own handle after
    // any failed open, out of the program's reach, so only the NJB side is counted.)
    if (c.family != Family::Mtp) {
        // Only successful opens count, so a refused open adds nothing and must not be followed by
        // a close; one good open and one close end at 0.
        int open = 0;
        for (const testbed::TraceEntry& entry : testbed::VirtualBus::instance().trace()) {
            if (entry.deviceId == plugged->id() && entry.kind == testbed::TraceEntry::Kind::Open &&
                entry.status == UsbStatus::Ok)
                ++open;
            else if (entry.deviceId == plugged->id() && entry.kind == testbed::TraceEntry::Kind::Close)
                --open;
        }
        EXPECT_EQ(open, 0);
    }
    if (c.setup == Setup::ClaimedByProgram || c.setup == Setup::ClaimedByVolumeMonitor) {
        // With WNOHANG, 0 means that the child exists and has not ended; its process id would mean
        // that it had died.
        EXPECT_EQ(::waitpid(holder, nullptr, WNOHANG), 0)
            << "the program that holds the player is left alone";
    }

    // Once the cause is gone the same player connects, and the diagnosis is gone with it.
    plugged->setOpenStatus(UsbStatus::Ok);
    // The holding program still runs during the second connect; the bus status alone decides
    // whether the claim succeeds.
    plugged->setClaimStatus(UsbStatus::Ok);
    if (c.setup == Setup::Silent && c.family == Family::Mtp)
        static_cast<testbed::MtpPlayer&>(*player).faults().clear();
    connect();
    EXPECT_TRUE(njb->connectionDiagnosis().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Causes, DiagnosisTest,
    ::testing::Values(
        DiagnosisCase{"MtpNodeNotWritable",
                      Family::Mtp,
                      Setup::NodeNotWritable,
                      {"may not write to its device node NODE", "group \"", "README", "udev"}},
        DiagnosisCase{"NjbNodeNotWritable",
                      Family::Njb3,
                      Setup::NodeNotWritable,
                      {"may not write to its device node NODE", "README", "\"audio\""}},
        DiagnosisCase{"MtpHeldByVolumeMonitor",
                      Family::Mtp,
                      Setup::ClaimedByVolumeMonitor,
                      {"another program holds it: gvfsd-mtp (process ", "volume monitor", "eject"}},
        DiagnosisCase{"NjbHeldByProgram",
                      Family::Njb3,
                      Setup::ClaimedByProgram,
                      {"another program holds it: musicbox (process ", "Quit that program"}},
        DiagnosisCase{"MtpHeldOutOfSight",
                      Family::Mtp,
                      Setup::ClaimedByNobodyVisible,
                      {"another program or a driver holds it", "NODE"}},
        DiagnosisCase{
            "MtpSilent", Family::Mtp, Setup::Silent, {"does not answer", "Unlock", "file transfer"}},
        DiagnosisCase{"NjbSilent", Family::Njb1, Setup::Silent, {"does not answer", "Switch it off and on"}}),
    caseName);

// The monitor reports supported players coming and going, and nothing else.
TEST_F(DeviceTest, HotplugMonitorReportsSupportedPlayersComingAndGoing) {
    // Needs no lock, since the callback runs on this same thread. Declared before the monitor so
    // that it outlives it.
    std::vector<UsbHotplugMonitor::Event> events;
    UsbHotplugMonitor monitor;
    ASSERT_TRUE(monitor.start([&](const UsbHotplugMonitor::Event& e) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread())
            << "reported where started";
        events.push_back(e);
    }));
    // Waits by running the event loop; a plain sleep would block the very thread that the reports
    // arrive on.
    auto waitForEvents = [&](std::size_t n) {
        return QTest::qWaitFor([&] { return events.size() >= n; }, 10000);
    };

    // Goes first so that a wrongly reported arrival would take events[0] and fail the checks on it
    // below.
    auto unsupported = makeStore(Family::Mtp);
    unsupported->identity.vendorId = 0x1d6b; // a hub's id, in neither library's list
    unsupported->identity.productId = 0x0002;
    plug(unsupported);
    unplug();
    plug(makeStore(Family::Mtp));
    ASSERT_TRUE(waitForEvents(1));
    unplug();
    plug(makeStore(Family::Njb3));
    // Three events: the MTP player's arrival, its departure and the NJB player's arrival.
    ASSERT_TRUE(waitForEvents(3));
    // Stopped before the last unplug, whose departure would otherwise be a fourth event.
    monitor.stop();
    EXPECT_FALSE(monitor.isRunning());
    unplug();

    // Delivers whatever is still queued, so a late report would show up in the count.
    QCoreApplication::processEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_TRUE(events[0].arrived);
    EXPECT_EQ(events[0].family, SupportedPlayers::Family::Mtp);
    EXPECT_EQ(events[0].vendorId, 0x045e);
    EXPECT_FALSE(events[1].arrived);
    EXPECT_EQ(events[1].address, events[0].address);
    EXPECT_TRUE(events[2].arrived);
    EXPECT_EQ(events[2].family, SupportedPlayers::Family::Njb);
    // Reads plugged after unplug(), so the handle must stay valid once the player is off the bus.
    EXPECT_EQ(events[2].busNumber, plugged->busNumber());
    EXPECT_EQ(events[2].address, plugged->address());
}

} // namespace
