// A folder of 2,000 files (64 MB in all, in 100 folders) downloaded through the data view and its queue, as
// the user's copy does it, against the same files fetched with bare LIBMTP_Get_File_To_File in a loop. The
// virtual MTP player sits behind a bus limited to USB 2.0 high speed.
#include "BenchRatio.h"
#include "app/MainController.h"
#include "bus/VirtualBus.h"
#include "device/NJB.h"
#include "engine/NJBQueueConsumer.h"
#include "engine/TaskEngine.h"
#include "mtp/MtpPlayer.h"
#include "platform/MainThreadChannel.h"
#include "platform/SettingsStore.h"
#include "store/Store.h"
#include "views/DataTab.h"
#include "views/FileSystemBrowser.h"
#include "views/MyNSBrowser.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libmtp.h>

#include <memory>
#include <vector>

namespace {

constexpr std::uint64_t kHighSpeedBus = 35'000'000; // bytes per second
constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 20;
// Whole division: 67108864 / 2000 gives 33554 bytes, so all files together come to 67108000 bytes,
// 864 short of 64 MiB.
constexpr std::uint64_t kFileSize = (64ull << 20) / (kFolders * kFilesPerFolder);

// The one description of the tree that both benchmarks share: the bare loop takes its ids and
// paths from it, and the data view's result is checked against it.
struct Layout {
    std::shared_ptr<testbed::Store> store;
    // Per file: the player's id and the path below the destination.
    std::vector<std::pair<std::uint32_t, QString>> files;
    std::vector<QString> folders;
};

// Built at the first call and kept for the whole run. Both benchmarks therefore download the same
// objects, and the ids noted here stay valid because the store is never rebuilt.
Layout& layout() {
    static Layout made = [] {
        Layout l;
        l.store = testbed::Store::create(testbed::Family::Mtp);
        // Held until the lambda returns, so the whole tree is added under one lock.
        auto lock = l.store->lock();
        testbed::StoreObject top;
        top.kind = testbed::StoreObject::Kind::Folder;
        top.name = "Tree";
        top.format = 0x3001;
        const std::uint32_t tree = l.store->add(top).id;
        l.folders.push_back(QStringLiteral("Tree"));
        for (int f = 0; f < kFolders; ++f) {
            // Copying the top folder takes over its kind and format; only the parent and the name
            // are replaced.
            testbed::StoreObject folder = top;
            folder.parentId = tree;
            // Padding to three digits makes the order by name the order of creation: folder 7 is
            // F007 and comes before F010.
            folder.name = QStringLiteral("F%1").arg(f, 3, 10, QChar(u'0')).toStdString();
            const std::uint32_t id = l.store->add(folder).id;
            l.folders.push_back(QStringLiteral("Tree/") + QString::fromStdString(folder.name));
            for (int i = 0; i < kFilesPerFolder; ++i) {
                testbed::StoreObject file;
                file.kind = testbed::StoreObject::Kind::File;
                file.parentId = id;
                file.format = 0x3000;
                file.name = QStringLiteral("file%1.bin").arg(i, 2, 10, QChar(u'0')).toStdString();
                // f * 100 + i gives each file a number of its own because i stays below 100: file
                // 7 of folder 3 gets 307, which no other pair reaches.
                file.content = testbed::Content::synthetic(kFileSize, std::uint64_t(f * 100 + i));
                const std::uint32_t fileId = l.store->add(file).id;
                // The last folder in the list is the one just added, so the path comes out as
                // Tree/F003/file07.bin. Pushing the folder's path must therefore come before this
                // loop.
                l.files.emplace_back(fileId, l.folders.back() + u'/' + QString::fromStdString(file.name));
            }
        }
        return l;
    }();
    return made;
}

// Each benchmark gets a new player object on the shared store, so the second one does not continue
// on the first one's connection.
void plugPlayer() {
    testbed::VirtualBus::instance().reset();
    testbed::VirtualBus::instance().plug(std::make_shared<testbed::MtpPlayer>(layout().store));
    testbed::VirtualBus::instance().setTraceEnabled(false);
    testbed::VirtualBus::instance().setBandwidthLimit(kHighSpeedBus);
}

void BM_BareGetFileToFile(benchmark::State& state) {
    plugPlayer();
    // The device is opened once, before the rounds, so the times hold transfers and not the
    // connecting. The data view's side connects ahead of its rounds too.
    LIBMTP_mtpdevice_t* device = LIBMTP_Get_First_Device();
    if (!device) {
        state.SkipWithError("no player");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // A new empty folder for each round, so no file is overwritten. It is removed when the
        // round's scope ends, with the clock running, and the same holds for the data view's
        // rounds.
        QTemporaryDir destination;
        state.ResumeTiming();
        // LIBMTP_Get_File_To_File writes to a path whose folder must already exist. Making the
        // folders is timed, as it belongs to copying a tree.
        for (const QString& folder : layout().folders)
            QDir().mkpath(destination.filePath(folder));
        for (const auto& [id, path] : layout().files) {
            const QByteArray local = QFile::encodeName(destination.filePath(path));
            if (LIBMTP_Get_File_To_File(device, id, local.constData(), nullptr, nullptr) != 0) {
                state.SkipWithError("a download failed");
                break;
            }
        }
    }
    LIBMTP_Release_Device(device);
}

void BM_DataViewFolderDownload(benchmark::State& state) {
    plugPlayer();
    QTemporaryDir scratch;
    // The settings file sits in a temporary folder, so the run neither reads nor changes the
    // user's own.
    SettingsStore settings(scratch.filePath(QStringLiteral("settings.ini")));
    settings.setBool(QStringLiteral("connectOnStartup"), false);
    MainController controller(&settings);
    controller.setTerminateHandler([] {});
    controller.awakeFromNib();
    NJBQueueConsumer& worker = controller.engine().consumer();
    // The main thread serves the worker's calls as the device benchmarks' program does, through the channel.
    const auto drained = [&] {
        // Ten minutes in milliseconds bound the wait, so a stuck queue ends in an error instead of
        // a hang. The wait is over when the queue is empty and the worker is also waiting for
        // tasks; both are asked for, in one condition.
        QDeadlineTimer deadline(600000);
        controller.engine().channel()->serveUntil([&] {
            return deadline.hasExpired() ||
                   (worker.queueCondition() == NJBQueueConsumer::queueEmpty && worker.isWaitingForTasks());
        });
        // Events posted while the channel was being served are handled here, before the caller
        // looks at the views.
        QCoreApplication::processEvents();
        // False means that the time ran out, so every caller must check the answer before trusting
        // the state.
        return !deadline.hasExpired();
    };
    // Connecting and choosing the tab come before the wait, so that one drain covers the work of
    // both. Only then are the connection and the tab's base folder checked, as the rounds need
    // them.
    controller.connectToNJB();
    controller.selectTab(MainController::DataView);
    auto* tab = static_cast<DataTab*>(controller.dataTab());
    if (!drained() || !controller.theNJB()->isConnected() || !tab->baseDir()) {
        state.SkipWithError("no player");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir destination;
        // Directs the copy into this round's new folder. Both this and the selection on the
        // player's side must be done before copyFromNJB.
        tab->browser()->setBaseLocation(destination.path());
        const bool selected = tab->njbBrowser()->selectPath({QStringLiteral("Tree")});
        state.ResumeTiming();
        if (!selected) {
            state.SkipWithError("the tree is not shown");
            break;
        }
        // The copy itself runs through the queue, so the time is only complete once drained has
        // returned.
        tab->copyFromNJB();
        if (!drained()) {
            state.SkipWithError("the queue did not drain");
            break;
        }
        state.PauseTiming();
        const bool complete =
            QFileInfo(destination.filePath(layout().files.back().second)).size() == qint64(kFileSize);
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("the download is incomplete");
            break;
        }
    }
}

// Wall time is used because the transfers wait on the limited bus and, for the data view, run on a
// worker that the main thread's processor time leaves out.
BENCHMARK(BM_BareGetFileToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DataViewFolderDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Must be set before the application object is made, which is when Qt chooses its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The names must match the functions registered above. The bound of 1.10 leaves the data view
    // and its queue a tenth on top of the bare loop: 2.2 s against 2.0 s would just meet it.
    return runBenchRatios(argc, argv,
                          {{"data_download_tree", "BM_BareGetFileToFile", "BM_DataViewFolderDownload",
                            BenchRatio::Goal::AtMost, 1.10}});
}
