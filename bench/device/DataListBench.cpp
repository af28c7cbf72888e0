// The device object's data listing of a virtual MTP player that holds one folder of many files, against a
// bare libmtp folder and file listing of the same player, at several sizes (bus at USB 2.0 high speed). Each
// side's time is given per file, so the ratio of one size to another shows how the cost of a file grows with
// the folder. One pair does the same on the virtual protocol-3 player against libnjb's data-file listing.
#include "BenchRatio.h"
#include "DeviceProgram.h"
#include "bus/VirtualBus.h"
#include "device/NJB.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "engine/StatusDisplayer.h"
#include "engine/TaskEngine.h"
#include "model/Directory.h"
#include "platform/MainThreadChannel.h"
#include "player/PlayerFactory.h"
#include "store/Store.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <libmtp.h>
#include <libnjb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>

namespace {

using Program = DeviceProgram<SilentView>;

// One folder "Data" of files whose names come in no particular order, in mixed case, as a camera or a copied
// folder leaves them; the player lists them in the order they were made.
std::shared_ptr<testbed::Store> dataStore(int files, testbed::Family family = testbed::Family::Mtp) {
    auto store = testbed::Store::create(family);
    auto guard = store->lock();
    if (family == testbed::Family::Mtp)
        store->ensureDefaultFolders();
    testbed::StoreObject folder;
    folder.kind = testbed::StoreObject::Kind::Folder;
    folder.format = 0x3001;
    folder.name = "Data";
    const std::uint32_t folderId = store->add(std::move(folder)).id;
    std::vector<int> numbers(static_cast<std::size_t>(files));
    std::iota(numbers.begin(), numbers.end(), 1);
    std::mt19937 random(20270102);
    std::shuffle(numbers.begin(), numbers.end(), random);
    static const char* const kPrefixes[] = {"IMG_", "img_", "Scan ", "notes-", "Backup "};
    for (int number : numbers) {
        testbed::StoreObject file;
        file.kind = testbed::StoreObject::Kind::File;
        file.format = 0x3000;
        file.parentId = folderId;
        file.name = kPrefixes[random() % std::size(kPrefixes)] + std::to_string(number) + ".dat";
        file.content =
            testbed::Content::synthetic(1000 + random() % 60000, static_cast<std::uint64_t>(number));
        store->add(std::move(file));
    }
    return store;
}

void plugDataPlayer(int files, testbed::Family family = testbed::Family::Mtp) {
    testbed::VirtualBus::instance().reset();
    testbed::VirtualBus::instance().plug(testbed::makePlayer(dataStore(files, family)));
    testbed::VirtualBus::instance().setTraceEnabled(false);
    testbed::VirtualBus::instance().setBandwidthLimit(kHighSpeedBus);
}

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// libmtp reads every object's properties when it opens a device and lists from what it has kept, so a
// listing is measured from the opening on, on both sides.
template <int Files>
void BM_DataListBare(benchmark::State& state) {
    plugDataPlayer(Files);
    for (auto _ : state) {
        LIBMTP_mtpdevice_t* device = nullptr;
        std::size_t count = 0;
        const double seconds = secondsOf([&] {
            device = LIBMTP_Get_First_Device();
            if (!device)
                return;
            LIBMTP_folder_t* folders = LIBMTP_Get_Folder_List(device);
            LIBMTP_file_t* files = LIBMTP_Get_Filelisting_With_Callback(device, nullptr, nullptr);
            while (files) {
                LIBMTP_file_t* next = files->next;
                LIBMTP_destroy_file_t(files);
                files = next;
                ++count;
            }
            LIBMTP_destroy_folder_t(folders);
        });
        if (device)
            LIBMTP_Release_Device(device);
        if (count != Files) {
            state.SkipWithError("the listing came back incomplete");
            break;
        }
        state.SetIterationTime(seconds / Files);
    }
}

template <int Files>
void listWithDeviceObject(benchmark::State& state, testbed::Family family) {
    plugDataPlayer(Files, family);
    Program program;
    for (auto _ : state) {
        std::size_t count = 0;
        const double seconds = secondsOf([&] {
            program.onWorker([&] {
                program.njb->connect();
                if (std::shared_ptr<Directory> root = program.njb->dataFiles())
                    if (auto folder = Directory::asFolder(root->itemWithPath({QStringLiteral("Data")})))
                        count = folder->itemCount();
            });
        });
        program.onWorker([&] { program.njb->disconnect(); });
        if (count != Files) {
            state.SkipWithError("the listing came back incomplete");
            break;
        }
        state.SetIterationTime(seconds / Files);
    }
}

template <int Files>
void BM_DataListDeviceObject(benchmark::State& state) {
    listWithDeviceObject<Files>(state, testbed::Family::Mtp);
}

// libnjb's own listing of a protocol-3 player, as njb-files reads it.
template <int Files>
void BM_DataListNjb3Bare(benchmark::State& state) {
    plugDataPlayer(Files, testbed::Family::Njb3);
    NJB_Set_Unicode(NJB_UC_UTF8);
    std::vector<njb_t> njbs(NJB_MAX_DEVICES);
    for (auto _ : state) {
        std::size_t count = 0;
        bool opened = false;
        const double seconds = secondsOf([&] {
            int found = 0;
            if (NJB_Discover(njbs.data(), 0, &found) == -1 || found < 1)
                return;
            njb_t* njb = &njbs[0];
            if (NJB_Open(njb) == -1 || NJB_Capture(njb) == -1)
                return;
            opened = true;
            NJB_Reset_Get_Datafile_Tag(njb);
            while (njb_datafile_t* tag = NJB_Get_Datafile_Tag(njb)) {
                // A folder of its own comes as a file named ".".
                if (!tag->filename || std::strcmp(tag->filename, ".") != 0)
                    ++count;
                NJB_Datafile_Destroy(tag);
            }
        });
        if (opened) {
            NJB_Release(&njbs[0]);
            NJB_Close(&njbs[0]);
        }
        if (count != Files) {
            state.SkipWithError("the listing came back incomplete");
            break;
        }
        state.SetIterationTime(seconds / Files);
    }
}

template <int Files>
void BM_DataListNjb3DeviceObject(benchmark::State& state) {
    listWithDeviceObject<Files>(state, testbed::Family::Njb3);
}

BENCHMARK_TEMPLATE(BM_DataListNjb3Bare, 10000)->Unit(benchmark::kMicrosecond)->Iterations(3)->UseManualTime();
BENCHMARK_TEMPLATE(BM_DataListNjb3DeviceObject, 10000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3)
    ->UseManualTime();

#define DATA_LIST_PAIR(files)                                                                                \
    BENCHMARK_TEMPLATE(BM_DataListBare, files)                                                               \
        ->Unit(benchmark::kMicrosecond)                                                                      \
        ->Iterations(3)                                                                                      \
        ->UseManualTime();                                                                                   \
    BENCHMARK_TEMPLATE(BM_DataListDeviceObject, files)                                                       \
        ->Unit(benchmark::kMicrosecond)                                                                      \
        ->Iterations(3)                                                                                      \
        ->UseManualTime()

DATA_LIST_PAIR(1000);
DATA_LIST_PAIR(10000);
DATA_LIST_PAIR(30000);
DATA_LIST_PAIR(100000);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    LIBMTP_Init();
    auto pair = [](const std::string& name, int files, double goal) {
        const std::string size = std::to_string(files);
        return BenchRatio{.name = name,
                          .baseline = "BM_DataListBare<" + size + ">",
                          .subject = "BM_DataListDeviceObject<" + size + ">",
                          .goal = BenchRatio::Goal::AtMost,
                          .goalValue = goal};
    };
    const int answer = runBenchRatios(
        argc, argv,
        {
            pair("data_list_1000", 1000, 1.2),
            pair("data_list_10000", 10000, 1.2),
            pair("data_list_30000", 30000, 1.2),
            pair("data_list_100000", 100000, 1.2),
            {.name = "data_list_njb3_10000",
             .baseline = "BM_DataListNjb3Bare<10000>",
             .subject = "BM_DataListNjb3DeviceObject<10000>",
             .goal = BenchRatio::Goal::AtMost,
             .goalValue = 1.2},
            // A file's cost in the largest folder against its cost in the smallest: 1 when it does not grow.
            {.name = "data_list_per_file_100000_vs_1000",
             .baseline = "BM_DataListDeviceObject<1000>",
             .subject = "BM_DataListDeviceObject<100000>",
             .goal = BenchRatio::Goal::AtMost,
             .goalValue = 1.2},
        });
    testbed::VirtualBus::instance().reset();
    return answer;
}
