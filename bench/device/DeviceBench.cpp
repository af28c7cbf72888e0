// The device object against the bare libmtp calls it wraps, on a virtual MTP player behind a bus limited to
// USB 2.0 high speed. Progress goes through a real status displayer and main-thread channel, as in the
// program.
#include "BenchRatio.h"
#include "bus/VirtualBus.h"
#include "device/NJB.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusDisplayer.h"
#include "engine/StatusView.h"
#include "engine/TaskEngine.h"
#include "model/Track.h"
#include "mtp/MtpPlayer.h"
#include "platform/MainThreadChannel.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libmtp.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>

namespace {

constexpr std::uint64_t kHighSpeedBus = 35'000'000; // bytes per second
constexpr qsizetype kUploadSize = 64 << 20;

// What the main window does with the reports: keep the last figures.
class QuietView : public StatusView {
public:
    void showStatusText(const QString&) override {}
    void showTaskProgress(double percent) override {
        task = percent;
        ++reports;
    }
    void showTotalProgress(double percent) override { total = percent; }
    void showDiskSpaceText(const QString&) override {}
    double task = 0;
    double total = 0;
    long reports = 0;
};

// The program's wiring: a status displayer, a started engine whose worker runs the device object.
struct Program {
    Program()
        : status(std::make_shared<StatusDisplayer>(&view))
        , engine(std::make_unique<TaskEngine>(status))
        , njb(std::make_shared<NJB>()) {
        engine->start();
        njb->setStatusDisplayer(status);
        njb->setMainThreadChannel(engine->channel());
    }
    ~Program() {
        onWorker([this] { njb->disconnect(); });
        engine->stop();
    }
    void onWorker(const std::function<void()>& function) {
        std::atomic<bool> done{false};
        auto task = std::make_shared<NJBQueueItem>(nullptr, NJBQueueItem::call([&] {
                                                       function();
                                                       done.store(true);
                                                   }));
        // A user-visible task, counted as the views count the tasks they queue, so that its progress reports
        // take the path they take in the program.
        task->setStatus(2);
        status->incrementTaskCount();
        engine->addToQueue(task);
        // The worker's idle step after the task must be over before the next task is counted.
        engine->channel()->serveUntil([&] { return done.load() && engine->consumer().isWaitingForTasks(); });
    }

    QuietView view;
    std::shared_ptr<StatusDisplayer> status;
    std::unique_ptr<TaskEngine> engine;
    std::shared_ptr<NJB> njb;
};

std::shared_ptr<testbed::Store> g_listingStore;

void plugListingPlayer() {
    testbed::VirtualBus::instance().reset();
    if (!g_listingStore) {
        g_listingStore = testbed::Store::create(testbed::Family::Mtp);
        testbed::populate(*g_listingStore, {.tracks = 10000, .files = 0, .playlists = 0});
    }
    testbed::VirtualBus::instance().plug(std::make_shared<testbed::MtpPlayer>(g_listingStore));
    testbed::VirtualBus::instance().setTraceEnabled(false);
    testbed::VirtualBus::instance().setBandwidthLimit(kHighSpeedBus);
}

void BM_ListingBare(benchmark::State& state) {
    plugListingPlayer();
    for (auto _ : state) {
        LIBMTP_mtpdevice_t* device = LIBMTP_Get_First_Device();
        if (!device) {
            state.SkipWithError("no player");
            return;
        }
        LIBMTP_track_t* tracks = LIBMTP_Get_Tracklisting_With_Callback(device, nullptr, nullptr);
        std::size_t count = 0;
        while (tracks) {
            LIBMTP_track_t* next = tracks->next;
            LIBMTP_destroy_track_t(tracks);
            tracks = next;
            ++count;
        }
        state.PauseTiming();
        if (count != 10000)
            state.SkipWithError("the listing came back incomplete");
        LIBMTP_Release_Device(device);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ListingBare)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_ListingDeviceObject(benchmark::State& state) {
    plugListingPlayer();
    Program program;
    for (auto _ : state) {
        std::size_t count = 0;
        program.onWorker([&] {
            program.njb->connect();
            if (std::shared_ptr<TrackList> list = program.njb->tracks())
                count = list->size();
        });
        if (count != 10000) {
            state.SkipWithError("the listing came back incomplete");
            return;
        }
        state.PauseTiming();
        program.onWorker([&] { program.njb->disconnect(); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ListingDeviceObject)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

QString uploadFile() {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("upload.mp3"));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            QByteArray block(1 << 20, '\x5a');
            for (qsizetype written = 0; written < kUploadSize; written += block.size())
                file.write(block);
        }
    }
    return path;
}

void plugUploadPlayer() {
    testbed::VirtualBus::instance().reset();
    auto store = testbed::Store::create(testbed::Family::Mtp);
    {
        auto lock = store->lock();
        for (testbed::Storage& storage : store->storages)
            storage.capacity = 8ull << 30;
    }
    testbed::VirtualBus::instance().plug(std::make_shared<testbed::MtpPlayer>(store));
    testbed::VirtualBus::instance().setTraceEnabled(false);
    testbed::VirtualBus::instance().setBandwidthLimit(kHighSpeedBus);
}

void BM_UploadBare(benchmark::State& state) {
    plugUploadPlayer();
    const QByteArray path = QFile::encodeName(uploadFile());
    LIBMTP_mtpdevice_t* device = LIBMTP_Get_First_Device();
    if (!device) {
        state.SkipWithError("no player");
        return;
    }
    for (auto _ : state) {
        LIBMTP_track_t* track = LIBMTP_new_track_t();
        track->title = strdup("Upload");
        track->artist = strdup("Artist");
        track->album = strdup("Album");
        track->genre = strdup("");
        track->filename = strdup("upload.mp3");
        track->filetype = LIBMTP_FILETYPE_MP3;
        track->filesize = kUploadSize;
        track->duration = 240000;
        track->parent_id = device->default_music_folder;
        const int answer = LIBMTP_Send_Track_From_File(device, path.constData(), track, nullptr, nullptr);
        state.PauseTiming();
        if (answer != 0)
            state.SkipWithError("upload failed");
        else
            LIBMTP_Delete_Object(device, track->item_id);
        LIBMTP_destroy_track_t(track);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kUploadSize);
    LIBMTP_Release_Device(device);
}
BENCHMARK(BM_UploadBare)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UploadDeviceObject(benchmark::State& state) {
    plugUploadPlayer();
    Program program;
    program.njb->setCreateAlbumFiles(false);
    program.onWorker([&] { program.njb->connect(); });
    const QString path = uploadFile();
    for (auto _ : state) {
        auto track = std::make_shared<Track>();
        track->setFullPath(path);
        track->setTitle(QStringLiteral("Upload"));
        track->setArtist(QStringLiteral("Artist"));
        track->setAlbum(QStringLiteral("Album"));
        track->setFileType(MyItem::FileTypeMP3);
        track->setFilesize(kUploadSize);
        track->setLength(240);
        bool ok = false;
        program.onWorker([&] { ok = program.njb->uploadTrack(track)->success(); });
        state.PauseTiming();
        if (!ok)
            state.SkipWithError("upload failed");
        else
            program.onWorker([&] { program.njb->deleteTrack(track); });
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kUploadSize);
    state.counters["reports"] = double(program.view.reports) / double(state.iterations());
}
BENCHMARK(BM_UploadDeviceObject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What one progress report costs the worker: the hand-over to the main thread and back.
void BM_ProgressReport(benchmark::State& state) {
    Program program;
    for (auto _ : state) {
        program.onWorker([&] {
            for (int i = 0; i < 1000; ++i)
                program.status->updateTaskProgress(i / 10.0);
        });
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_ProgressReport)->Unit(benchmark::kMillisecond)->UseRealTime();

std::size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// The cached list of 50,000 tracks against libmtp's own chain of the same tracks.
void measureTrackListMemory() {
    testbed::VirtualBus::instance().reset();
    auto store = testbed::Store::create(testbed::Family::Mtp);
    testbed::populate(*store, {.tracks = 50000, .files = 0, .playlists = 0});
    testbed::VirtualBus::instance().plug(std::make_shared<testbed::MtpPlayer>(store));
    testbed::VirtualBus::instance().setTraceEnabled(false);

    std::size_t chainBytes = 0;
    {
        LIBMTP_mtpdevice_t* device = LIBMTP_Get_First_Device();
        if (!device) {
            std::printf("bench device_tracklist_memory ratio=unmeasured\n");
            return;
        }
        const std::size_t before = heapInUse();
        LIBMTP_track_t* tracks = LIBMTP_Get_Tracklisting_With_Callback(device, nullptr, nullptr);
        chainBytes = heapInUse() - before;
        while (tracks) {
            LIBMTP_track_t* next = tracks->next;
            LIBMTP_destroy_track_t(tracks);
            tracks = next;
        }
        LIBMTP_Release_Device(device);
    }

    Program program;
    program.onWorker([&] { program.njb->connect(); });
    const std::size_t before = heapInUse();
    program.onWorker([&] { program.njb->tracks(); });
    const std::size_t cacheBytes = heapInUse() - before;
    std::printf("track list of 50000 tracks: cache %zu bytes, libmtp chain %zu bytes\n", cacheBytes,
                chainBytes);
    printBenchRatio("device_tracklist_memory", double(cacheBytes) / double(chainBytes),
                    BenchRatio::Goal::AtMost, 2.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The bare baselines need libmtp's file-type tables as much as the device object does.
    LIBMTP_Init();
    const int answer = runBenchRatios(argc, argv,
                                      {
                                          {.name = "device_connect_and_list_10000",
                                           .baseline = "BM_ListingBare",
                                           .subject = "BM_ListingDeviceObject",
                                           .goal = BenchRatio::Goal::AtMost,
                                           .goalValue = 1.25},
                                          {.name = "device_upload_64mb_throughput",
                                           .baseline = "BM_UploadBare",
                                           .subject = "BM_UploadDeviceObject",
                                           .goal = BenchRatio::Goal::AtLeast,
                                           .goalValue = 0.94,
                                           .throughput = true},
                                      });
    measureTrackListMemory();
    testbed::VirtualBus::instance().reset();
    return answer;
}
