// The device object against the bare libmtp and libnjb calls it wraps, on virtual players behind a bus
// limited to USB 2.0 high speed. Progress goes through a real status displayer and main-thread channel, as in
// the program.
#include "BenchRatio.h"
#include "DeviceProgram.h"
#include "bus/VirtualBus.h"
#include "device/NJB.h"
#include "device/PendingAlbums.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "engine/StatusDisplayer.h"
#include "engine/StatusView.h"
#include "engine/TaskEngine.h"
#include "model/Track.h"
#include "mtp/MtpPlayer.h"
#include "platform/MainThreadChannel.h"
#include "player/PlayerFactory.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libmtp.h>
#include <libnjb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>

namespace {

// 64 MiB, or 67,108,864 bytes. uploadFile() fills its file in blocks of 1 MiB, so the size has to
// stay a whole number of MiB for the file to match the filesize given to each track.
constexpr qsizetype kUploadSize = 64 << 20;

// What the main window does with the reports: keep the last figures.
class QuietView : public StatusView {
public:
    void showStatusText(const QString&) override {}
    void showTaskProgress(double percent) override {
        task = percent;
        // Counts the task progress reports only. The upload benchmarks divide it by their
        // iterations to give the "reports" counter.
        ++reports;
    }
    void showTotalProgress(double percent) override { total = percent; }
    void showDiskSpaceText(const QString&) override {}
    double task = 0;
    double total = 0;
    long reports = 0;
};

// The program's wiring, with a window that can be kept busy.
struct Program : DeviceProgram<QuietView> {
    // As onWorker, while the main thread, when `busy`, spends 200 ms of every second on work of its own
    // without serving the worker.
    void onWorkerWithWindow(const std::function<void()>& function, bool busy) {
        // The task holds references to both `function` and `done`, so this frame has to outlive
        // it; the loop below returns only once the task has finished.
        std::atomic<bool> done{false};
        queue(function, done);
        // The qualified name is needed: inside its own initializer a plain `finished` would mean
        // this lambda and not the base's check.
        const auto finished = [&] { return DeviceProgram::finished(done); };
        auto nextBusy = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
        for (;;) {
            // Serving stops for one of two reasons, the task's end or the start of the next busy
            // spell. With `busy` false only the first is possible, so the loop body runs once.
            engine->channel()->serveUntil(
                [&] { return finished() || (busy && std::chrono::steady_clock::now() >= nextBusy); });
            if (finished())
                return;
            // A spin rather than a wait on the channel: whatever the worker hands over during
            // these 200 ms stays unanswered until the next serveUntil.
            const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            while (std::chrono::steady_clock::now() < busyUntil)
                benchmark::DoNotOptimize(nextBusy);
            // Counted from the planned end of the spell, which keeps the cycle at one second: busy
            // from 800 to 1000 ms, served until 1800 ms, busy again until 2000 ms.
            nextBusy = busyUntil + std::chrono::milliseconds(800);
        }
    }
};

// One store for each size, made once: populating 50,000 tracks takes longer than listing them.
std::shared_ptr<testbed::Store> listingStore(testbed::Family family, int tracks) {
    // Keyed by family and size, so the 50,000-track MTP and protocol-3 players have separate
    // stores. The map keeps each store until the program ends, which also means that a benchmark
    // must leave the tracks as it found them.
    static std::map<std::pair<testbed::Family, int>, std::shared_ptr<testbed::Store>> stores;
    // A reference into the map: the subscript makes an empty pointer on first use, and the
    // assignment below fills that same slot.
    std::shared_ptr<testbed::Store>& store = stores[{family, tracks}];
    if (!store) {
        store = testbed::Store::create(family);
        testbed::populate(*store, {.tracks = tracks, .files = 0, .playlists = 0});
    }
    return store;
}

// The player is made anew around the shared store, and the trace and bandwidth settings are made
// again after each reset, so a benchmark does not depend on what the one before it had plugged in.
void plugListingPlayer(testbed::Family family, int tracks) {
    testbed::VirtualBus::instance().reset();
    testbed::VirtualBus::instance().plug(testbed::makePlayer(listingStore(family, tracks)));
    testbed::VirtualBus::instance().setTraceEnabled(false);
    testbed::VirtualBus::instance().setBandwidthLimit(kHighSpeedBus);
}

// Opening the device, listing and freeing the chain are all timed, since the other side times its
// connect together with its listing. Only the check of the count and the release of the device
// fall outside.
template <int Tracks>
void BM_ListingBare(benchmark::State& state) {
    plugListingPlayer(testbed::Family::Mtp, Tracks);
    for (auto _ : state) {
        LIBMTP_mtpdevice_t* device = LIBMTP_Get_First_Device();
        if (!device) {
            state.SkipWithError("no player");
            return;
        }
        LIBMTP_track_t* tracks = LIBMTP_Get_Tracklisting_With_Callback(device, nullptr, nullptr);
        std::size_t count = 0;
        while (tracks) {
            // The link has to be read before the track is destroyed, because the destroy call
            // frees the node that holds it.
            LIBMTP_track_t* next = tracks->next;
            LIBMTP_destroy_track_t(tracks);
            tracks = next;
            ++count;
        }
        state.PauseTiming();
        if (count != Tracks)
            state.SkipWithError("the listing came back incomplete");
        LIBMTP_Release_Device(device);
        state.ResumeTiming();
    }
}

// The device object's side of both listing pairs. Program is built before the loop and so is not
// timed; the hand-over to the worker and back is. `count` stays 0 when no list comes back, which
// the check below reports as an incomplete listing.
template <int Tracks>
void listWithDeviceObject(benchmark::State& state, testbed::Family family) {
    plugListingPlayer(family, Tracks);
    Program program;
    for (auto _ : state) {
        std::size_t count = 0;
        program.onWorker([&] {
            program.njb->connect();
            if (std::shared_ptr<TrackList> list = program.njb->tracks())
                count = list->size();
        });
        if (count != Tracks) {
            state.SkipWithError("the listing came back incomplete");
            return;
        }
        // Disconnecting is left out of the time, as the release is on the bare side, and it makes
        // the next iteration connect from the start again instead of finding an open player.
        state.PauseTiming();
        program.onWorker([&] { program.njb->disconnect(); });
        state.ResumeTiming();
    }
}

template <int Tracks>
void BM_ListingDeviceObject(benchmark::State& state) {
    listWithDeviceObject<Tracks>(state, testbed::Family::Mtp);
}

// libnjb's own listing of a protocol-3 player, opened as the device object opens it (texts in UTF-8).
void BM_Njb3ListingBare(benchmark::State& state) {
    // Has to stay equal to the number in BM_Njb3ListingDeviceObject: the two are compared by total
    // time, not by time per track.
    constexpr int kTracks = 50000;
    plugListingPlayer(testbed::Family::Njb3, kTracks);
    NJB_Set_Unicode(NJB_UC_UTF8);
    std::vector<njb_t> njbs(NJB_MAX_DEVICES);
    for (auto _ : state) {
        int found = 0;
        // Two cases to catch: the call itself failing with -1, and a call that succeeds but finds
        // nothing on the bus.
        if (NJB_Discover(njbs.data(), 0, &found) == -1 || found < 1) {
            state.SkipWithError("no player");
            return;
        }
        njb_t* njb = &njbs[0];
        if (NJB_Open(njb) == -1 || NJB_Capture(njb) == -1) {
            state.SkipWithError("the player could not be opened");
            return;
        }
        std::size_t count = 0;
        // The reset starts the listing from the beginning; after it each call hands over one tag,
        // which the caller has to destroy, and a null pointer ends the list.
        NJB_Reset_Get_Track_Tag(njb);
        while (njb_songid_t* tag = NJB_Get_Track_Tag(njb)) {
            NJB_Songid_Destroy(tag);
            ++count;
        }
        state.PauseTiming();
        if (count != kTracks)
            state.SkipWithError("the listing came back incomplete");
        // Undone in the reverse order of the opening: the capture is given up while the connection
        // is still open.
        NJB_Release(njb);
        NJB_Close(njb);
        state.ResumeTiming();
    }
}
// Wall-clock time, because the library would otherwise go by the processor time of the benchmark's
// own thread. That would miss the device object's work, which runs on its worker while this thread
// waits, and time spent waiting for the bus.
BENCHMARK(BM_Njb3ListingBare)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_Njb3ListingDeviceObject(benchmark::State& state) {
    listWithDeviceObject<50000>(state, testbed::Family::Njb3);
}
BENCHMARK(BM_Njb3ListingDeviceObject)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Each pair runs side by side, the protocol-3 pair first: a large listing leaves the allocator in a state
// that slows the next large listing on the same heap by up to a third, whichever side that is, so each pair
// is measured on heaps that have been through the same.
BENCHMARK_TEMPLATE(BM_ListingBare, 10000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ListingDeviceObject, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_ListingBare, 50000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ListingDeviceObject, 50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The file is written on the first call and reused by each later one; the static folder keeps it
// until the program ends. The callers ask for the path before their timed loops, so the writing is
// never part of a measurement.
QString uploadFile() {
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("upload.mp3"));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            QByteArray block(1 << 20, '\x5a');
            // 64 passes of 1 MiB for the 64 MiB file.
            for (qsizetype written = 0; written < kUploadSize; written += block.size())
                file.write(block);
        }
    }
    return path;
}

// Unlike the listing player, this one gets a new store on each call, so uploads from an earlier
// benchmark are not on it.
void plugUploadPlayer() {
    testbed::VirtualBus::instance().reset();
    auto store = testbed::Store::create(testbed::Family::Mtp);
    {
        // The inner block releases the store's lock before the store is handed to the player.
        auto lock = store->lock();
        // 8 GiB on each storage. The `ull` matters: 8 << 30 does not fit a 32-bit int.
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
    // Opened once, outside the loop, so that only the sends are timed; the device object's
    // benchmark connects before its loop for the same reason.
    LIBMTP_mtpdevice_t* device = LIBMTP_Get_First_Device();
    if (!device) {
        state.SkipWithError("no player");
        return;
    }
    for (auto _ : state) {
        LIBMTP_track_t* track = LIBMTP_new_track_t();
        // The texts have to come from malloc, as strdup's do, because LIBMTP_destroy_track_t
        // releases them with free.
        track->title = strdup("Upload");
        track->artist = strdup("Artist");
        track->album = strdup("Album");
        track->genre = strdup("");
        track->filename = strdup("upload.mp3");
        track->filetype = LIBMTP_FILETYPE_MP3;
        track->filesize = kUploadSize;
        // Milliseconds here, seconds in the device object's track: 240000 is the same length as
        // its setLength(240).
        track->duration = 240000;
        track->parent_id = device->default_music_folder;
        // Answers 0 on success and then leaves the new object's id in track->item_id, which the
        // deletion below needs. The track itself stays the caller's to destroy either way.
        const int answer = LIBMTP_Send_Track_From_File(device, path.constData(), track, nullptr, nullptr);
        state.PauseTiming();
        if (answer != 0)
            state.SkipWithError("upload failed");
        else
            LIBMTP_Delete_Object(device, track->item_id);
        LIBMTP_destroy_track_t(track);
        state.ResumeTiming();
    }
    // Gives the bytes per second that the ratios marked `throughput` compare: three iterations
    // count as 3 x 67,108,864 bytes.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kUploadSize);
    LIBMTP_Release_Device(device);
}
BENCHMARK(BM_UploadBare)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UploadDeviceObject(benchmark::State& state) {
    plugUploadPlayer();
    Program program;
    // The bare side sends a track and writes no album, so the device object must not write one
    // here either, or the pair would compare different work.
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
        // `track` is kept for the deletion below, which is untimed and lets the next upload start
        // from a player without this one.
        program.onWorker([&] { ok = program.njb->uploadTrack(track)->success(); });
        state.PauseTiming();
        if (!ok)
            state.SkipWithError("upload failed");
        else
            program.onWorker([&] { program.njb->deleteTrack(track); });
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kUploadSize);
    // An average per upload over the whole life of the view: a report made while connecting or
    // deleting counts as well.
    state.counters["reports"] = double(program.view.reports) / double(state.iterations());
}
BENCHMARK(BM_UploadDeviceObject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same upload with the window idle or busy for 200 ms in every second; only the upload itself is timed.
void uploadWithWindow(benchmark::State& state, bool busy) {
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
        // Taken inside the task, on the worker. Timed from this thread, the upload would also be
        // charged for waiting in the queue and for up to 200 ms of a busy spell during which its
        // end goes unnoticed.
        double took = 0;
        program.onWorkerWithWindow(
            [&] { took = seconds([&] { ok = program.njb->uploadTrack(track)->success(); }); }, busy);
        state.SetIterationTime(took);
        if (!ok) {
            state.SkipWithError("upload failed");
            return;
        }
        // Needs no pause of the timer: with manual time only what was given to SetIterationTime
        // counts.
        program.onWorker([&] { program.njb->deleteTrack(track); });
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kUploadSize);
    state.counters["reports"] = double(program.view.reports) / double(state.iterations());
}

void BM_UploadIdleWindow(benchmark::State& state) {
    uploadWithWindow(state, false);
}
// UseManualTime is what makes the library use the time that uploadWithWindow sets.
BENCHMARK(BM_UploadIdleWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Shows whether the worker waits for the window. An upload that stood still through each busy
// spell would move data for only 800 of every 1000 ms, about 0.8 of the idle throughput, well
// under the goal of 0.95 in main.
void BM_UploadBusyWindow(benchmark::State& state) {
    uploadWithWindow(state, true);
}
BENCHMARK(BM_UploadBusyWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// 200 small tracks into one album: the device object's uploads as the queue runs them, one task each, with
// the album step of their copy behind them, against bare track sends and one album made with all of them.
constexpr int kSmallUploads = 200;
// 102,400 bytes, so one round of 200 uploads carries 20,480,000 bytes, less than a third of the
// single large upload; the cost of each separate upload weighs far more here.
constexpr qsizetype kSmallUploadSize = 100 << 10;

// Both statics are set up on the first call. The files small0.mp3 to small199.mp3 are written
// once, and the returned reference stays valid for the rest of the program.
const QStringList& smallUploadFiles() {
    static QTemporaryDir folder;
    static const QStringList paths = [] {
        QStringList made;
        QByteArray block(kSmallUploadSize, '\x5a');
        for (int i = 0; i < kSmallUploads; ++i) {
            const QString path = folder.filePath(QStringLiteral("small%1.mp3").arg(i));
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(block);
            made.push_back(path);
        }
        return made;
    }();
    return paths;
}

void BM_SmallUploadsBare(benchmark::State& state) {
    const QStringList& files = smallUploadFiles();
    for (auto _ : state) {
        // Each round starts on a new, empty player, since the tracks and the album of the last
        // round would otherwise still be there. Plugging and opening are not timed.
        state.PauseTiming();
        plugUploadPlayer();
        LIBMTP_mtpdevice_t* device = LIBMTP_Get_First_Device();
        if (!device) {
            state.SkipWithError("no player");
            return;
        }
        std::vector<uint32_t> ids;
        state.ResumeTiming();
        for (const QString& file : files) {
            LIBMTP_track_t* track = LIBMTP_new_track_t();
            track->title = strdup("Small");
            track->artist = strdup("Artist");
            track->album = strdup("Album");
            track->genre = strdup("");
            // Only the file's name goes to the player, while the send call gets the full path.
            // strdup makes a lasting copy, as the encoded bytes are gone at the end of this
            // statement.
            track->filename = strdup(QFile::encodeName(QFileInfo(file).fileName()).constData());
            track->filetype = LIBMTP_FILETYPE_MP3;
            track->filesize = kSmallUploadSize;
            track->duration = 6000;
            track->parent_id = device->default_music_folder;
            // Only tracks that arrived are noted, so the album never refers to a failed send; the
            // count is checked against kSmallUploads after the timing.
            if (LIBMTP_Send_Track_From_File(device, QFile::encodeName(file).constData(), track, nullptr,
                                            nullptr) == 0)
                ids.push_back(track->item_id);
            LIBMTP_destroy_track_t(track);
        }
        LIBMTP_album_t* album = LIBMTP_new_album_t();
        album->name = strdup("Album");
        album->artist = strdup("Artist");
        album->genre = strdup("");
        album->parent_id = device->default_album_folder;
        album->no_tracks = uint32_t(ids.size());
        // From malloc, not new, because LIBMTP_destroy_album_t frees the array along with the
        // album's texts.
        album->tracks = static_cast<uint32_t*>(malloc(ids.size() * sizeof(uint32_t)));
        std::copy(ids.begin(), ids.end(), album->tracks);
        const int made = LIBMTP_Create_New_Album(device, album);
        state.PauseTiming();
        if (ids.size() != std::size_t(kSmallUploads) || made != 0)
            state.SkipWithError("an upload or the album failed");
        LIBMTP_destroy_album_t(album);
        LIBMTP_Release_Device(device);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SmallUploadsBare)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Each album written in a step of its own behind the uploads (`batched`), or by each upload as it ends.
void smallUploadsWithAlbums(benchmark::State& state, bool batched) {
    const QStringList& files = smallUploadFiles();
    for (auto _ : state) {
        state.PauseTiming();
        plugUploadPlayer();
        // Held by pointer so that it can be taken down at a chosen moment, before the end of the
        // iteration.
        auto program = std::make_unique<Program>();
        program->onWorker([&] { program->njb->connect(); });
        // Shared by all uploads of a round: in the batched case each one is given it, and the last
        // task passes it to updateAlbums. Without `batched` it is not used.
        PendingAlbums albums;
        std::vector<std::shared_ptr<Track>> tracks;
        for (const QString& file : files) {
            auto track = std::make_shared<Track>();
            track->setFullPath(file);
            track->setTitle(QStringLiteral("Small"));
            track->setArtist(QStringLiteral("Artist"));
            track->setAlbum(QStringLiteral("Album"));
            track->setFileType(MyItem::FileTypeMP3);
            track->setFilesize(kSmallUploadSize);
            track->setLength(6);
            tracks.push_back(track);
        }
        // Atomic because the tasks add to it on the worker while this thread reads it at the end.
        std::atomic<int> failed{0};
        // The queue holds each task's function by reference: they stay here until the last has run.
        std::vector<std::function<void()>> work;
        // The track is captured by value, so each task shares ownership of its own; everything
        // else is captured by reference and has to live until the round is over.
        for (const std::shared_ptr<Track>& track : tracks)
            work.emplace_back([&, track] {
                const auto result = batched ? program->njb->uploadBatchTrack(track, albums)
                                            : program->njb->uploadTrack(track);
                failed += result->success() ? 0 : 1;
            });
        // Added last so that it runs behind all the uploads whose albums it writes. A batched
        // round has 201 tasks, the other 200.
        if (batched)
            work.emplace_back([&] { failed += program->njb->updateAlbums(albums)->success() ? 0 : 1; });
        // Sized once, when the number of tasks is settled: atomics cannot be moved, and the queued
        // tasks refer to their flags in place.
        std::vector<std::atomic<bool>> done(work.size());
        state.ResumeTiming();
        // Queueing starts only when `work` is complete, because a vector that grows may move the
        // functions that the queue refers to.
        for (std::size_t i = 0; i < work.size(); ++i)
            program->queue(work[i], done[i]);
        // Waits for the last flag alone, which relies on the tasks being run one after another in
        // the order they were queued. Until then this thread serves the channel.
        program->engine->channel()->serveUntil([&] { return program->finished(done.back()); });
        state.PauseTiming();
        if (failed.load() != 0)
            state.SkipWithError("an upload or the album step failed");
        // Done by hand because the program is declared before the album list, the functions and
        // the flags: left to the end of the scope it would go after them, and in timed code.
        program.reset();
        state.ResumeTiming();
    }
}

void BM_SmallUploadsWithAlbums(benchmark::State& state) {
    smallUploadsWithAlbums(state, true);
}
BENCHMARK(BM_SmallUploadsWithAlbums)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Not part of any ratio in main; its time is there to be read beside that of the batched run.
void BM_SmallUploadsAlbumEach(benchmark::State& state) {
    smallUploadsWithAlbums(state, false);
}
BENCHMARK(BM_SmallUploadsAlbumEach)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// What one progress report costs the worker: the hand-over to the main thread and back.
void BM_ProgressReport(benchmark::State& state) {
    Program program;
    for (auto _ : state) {
        program.onWorker([&] {
            // One task makes 1000 reports, from 0 to 99.9 percent in steps of 0.1, so that the
            // cost of queueing the task itself is spread thin.
            for (int i = 0; i < 1000; ++i)
                program.status->updateTaskProgress(i / 10.0);
        });
    }
    // The factor has to follow the loop above; it turns the result into reports per second.
    state.SetItemsProcessed(std::int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_ProgressReport)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes in allocations still in use. The difference between two calls is what the work between
// them has left allocated; memory it has already freed does not count.
std::size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// The cached list of 50,000 tracks against libmtp's own chain of the same tracks.
void measureTrackListMemory() {
    // No bandwidth limit is set after the reset, as bytes are counted here and not time.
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
        // Read after the opening, so what libmtp itself keeps about the player's objects is not
        // charged to the chain.
        const std::size_t before = heapInUse();
        LIBMTP_track_t* tracks = LIBMTP_Get_Tracklisting_With_Callback(device, nullptr, nullptr);
        // Has to be taken while the chain still exists, before the loop below frees it.
        chainBytes = heapInUse() - before;
        while (tracks) {
            LIBMTP_track_t* next = tracks->next;
            LIBMTP_destroy_track_t(tracks);
            tracks = next;
        }
        // The bare connection is given up before the device object connects to the same player.
        LIBMTP_Release_Device(device);
    }

    Program program;
    program.onWorker([&] { program.njb->connect(); });
    // Read after connecting, to match the bare side: only what the listing adds is counted.
    const std::size_t before = heapInUse();
    // The returned pointer is dropped at once, so the figure covers only what stays held after the
    // call, which is the list the device object keeps.
    program.onWorker([&] { program.njb->tracks(); });
    const std::size_t cacheBytes = heapInUse() - before;
    std::printf("track list of 50000 tracks: cache %zu bytes, libmtp chain %zu bytes\n", cacheBytes,
                chainBytes);
    // The kept list may take up to a quarter more than the chain: for a chain of 20 MB, at most 25
    // MB.
    printBenchRatio("device_tracklist_memory", double(cacheBytes) / double(chainBytes),
                    BenchRatio::Goal::AtMost, 1.25);
}

} // namespace

// Runs the paired benchmarks, then the memory comparison, and ends with the answer of the
// benchmarks alone: the memory ratio is printed but does not change the exit code.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The bare baselines need libmtp's file-type tables as much as the device object does.
    LIBMTP_Init();
    // Baseline and subject are found by the names the benchmarks are registered under, template
    // argument included, so renaming one or changing its size means changing it here too. A goal
    // of AtMost 1.05 lets the subject take 1050 ms where the baseline takes 1000; the entries with
    // `throughput` compare bytes per second, where more is better, and so use AtLeast.
    const int answer = runBenchRatios(argc, argv,
                                      {
                                          {.name = "device_connect_and_list_10000",
                                           .baseline = "BM_ListingBare<10000>",
                                           .subject = "BM_ListingDeviceObject<10000>",
                                           .goal = BenchRatio::Goal::AtMost,
                                           .goalValue = 1.05},
                                          {.name = "device_connect_and_list_50000",
                                           .baseline = "BM_ListingBare<50000>",
                                           .subject = "BM_ListingDeviceObject<50000>",
                                           .goal = BenchRatio::Goal::AtMost,
                                           .goalValue = 1.05},
                                          {.name = "device_njb3_list_50000",
                                           .baseline = "BM_Njb3ListingBare",
                                           .subject = "BM_Njb3ListingDeviceObject",
                                           .goal = BenchRatio::Goal::AtMost,
                                           .goalValue = 1.03},
                                          {.name = "device_upload_64mb_throughput",
                                           .baseline = "BM_UploadBare",
                                           .subject = "BM_UploadDeviceObject",
                                           .goal = BenchRatio::Goal::AtLeast,
                                           .goalValue = 0.98,
                                           .throughput = true},
                                          {.name = "upload_while_window_busy",
                                           .baseline = "BM_UploadIdleWindow",
                                           .subject = "BM_UploadBusyWindow",
                                           .goal = BenchRatio::Goal::AtLeast,
                                           .goalValue = 0.95,
                                           .throughput = true},
                                          {.name = "upload_200_small_with_albums",
                                           .baseline = "BM_SmallUploadsBare",
                                           .subject = "BM_SmallUploadsWithAlbums",
                                           .goal = BenchRatio::Goal::AtMost,
                                           .goalValue = 1.10},
                                      });
    measureTrackListMemory();
    testbed::VirtualBus::instance().reset();
    return answer;
}
