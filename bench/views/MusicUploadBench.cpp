// Tagged MP3 files dropped on the music view's table and uploaded through the queue to a virtual MTP player
// behind a bus limited to USB 2.0 high speed, against the device object's uploadTrack called for the same
// files in a plain loop on the worker, with the same tag reading and its progress shown in a main window of
// its own. 200 files of about 100 kB into the table in the player's order; 10,000 small ones into the table
// sorted by title, where what each finished upload costs the view shows against the table it joins.
#include "BenchRatio.h"
#include "MusicWindow.h"
#include "app/MainController.h"
#include "app/MyNSWindow.h"
#include "bus/VirtualBus.h"
#include "device/NJB.h"
#include "device/PendingAlbums.h"
#include "engine/NJBQueueConsumer.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "engine/StatusDisplayer.h"
#include "engine/TaskEngine.h"
#include "model/Track.h"
#include "mtp/MtpPlayer.h"
#include "platform/MainThreadChannel.h"
#include "platform/SettingsStore.h"
#include "store/Store.h"
#include "tags/ID3Tagger.h"
#include "views/MusicTab.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <atomic>
#include <map>
#include <sys/stat.h>

namespace {

constexpr std::uint64_t kHighSpeedBus = 35'000'000; // bytes per second, as the device benchmarks use

// A run of uploads: how many files, how many frames of audio each, whether the table is sorted by title, and
// whether the uploads keep album files (the many small ones leave the player's upkeep of 1,000 albums out: it
// is the same on both sides and would only hide the view's costs).
struct Batch {
    int files;
    int frames;
    bool sorted;
    bool albums;
};
constexpr Batch kFewLarge{200, 240, false, true}; // about 100 kB of MPEG audio each
constexpr Batch kManySmall{10000, 8, true, false};

// One folder for the whole run, removed when the program ends. The files are written below it and
// the music view is given it as its directory.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// The files of a batch, made once: silent MPEG frames with their tags written by the application's own
// writer, the titles in another order than the names.
const QStringList& files(const Batch& wanted) {
    static std::map<int, QStringList> made;
    QStringList& paths = made[wanted.files];
    if (!paths.isEmpty())
        return paths;
    QByteArray frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    const QByteArray audio = frame.repeated(wanted.frames);
    QStringList list;
    for (int i = 0; i < wanted.files; ++i) {
        const QString path = folder().filePath(
            QStringLiteral("music%1/%2.mp3").arg(wanted.files).arg(i, 5, 10, QLatin1Char('0')));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(audio) != audio.size())
            return paths;
        out.close();
        Track track;
        track.setFullPath(path);
        track.setTitle(QStringLiteral("Track %1").arg(qint64(i) * 7919 % wanted.files));
        track.setArtist(QStringLiteral("Bench Artist"));
        track.setAlbum(QStringLiteral("Album %1").arg(i / 10));
        track.setGenre(QStringLiteral("Rock"));
        track.setTrackNumber(quint32(i % 10 + 1));
        track.setYear(2001);
        if (!ID3Tagger::writeTrack(track))
            return paths;
        list << path;
    }
    paths = list;
    return paths;
}

// Each player gets a new, empty store, so uploads from one iteration do not pile up for the next
// and every iteration does the same work.
void plugEmptyPlayer() {
    testbed::VirtualBus::instance().reset();
    testbed::VirtualBus::instance().plug(
        std::make_shared<testbed::MtpPlayer>(testbed::Store::create(testbed::Family::Mtp)));
    testbed::VirtualBus::instance().setTraceEnabled(false);
    testbed::VirtualBus::instance().setBandwidthLimit(kHighSpeedBus);
}

void BM_UploadTrackLoop(benchmark::State& state, const Batch& run) {
    if (files(run).size() != qsizetype(run.files)) {
        state.SkipWithError("could not write the files");
        return;
    }
    // The progress is shown in a main window as the program shows it: drawing it is part of any upload.
    MyNSWindow window;
    window.resize(1200, 800);
    window.show();
    auto status = std::make_shared<StatusDisplayer>(&window);
    TaskEngine engine(status);
    engine.start();
    auto njb = std::make_shared<NJB>();
    njb->setCreateAlbumFiles(run.albums);
    njb->setStatusDisplayer(status);
    njb->setMainThreadChannel(engine.channel());
    auto onWorker = [&](const std::function<void()>& function) {
        std::atomic<bool> done{false};
        auto task = NJBQueueItem::call([&] {
            function();
            done.store(true);
        });
        task->setStatus(StatusCode::UploadingTrack);
        status->incrementTaskCount();
        engine.addToQueue(task);
        engine.channel()->serveUntil([&] { return done.load() && engine.consumer().isWaitingForTasks(); });
    };
    for (auto _ : state) {
        state.PauseTiming();
        plugEmptyPlayer();
        bool connected = false;
        onWorker([&] { connected = njb->connect()->success(); });
        if (!connected) {
            state.SkipWithError("no player");
            break;
        }
        state.ResumeTiming();
        int uploaded = 0;
        // The albums are written as a copy through the view writes them: once each, behind the uploads.
        PendingAlbums albums;
        onWorker([&] {
            for (const QString& path : files(run)) {
                auto track = std::make_shared<Track>();
                track->setFullPath(path);
                track->fileTypeFromExtension();
                if (std::shared_ptr<Track> read = ID3Tagger(path).readTrack())
                    track->setValuesToTrack(*read);
                struct stat info {};
                if (::stat(QFile::encodeName(path).constData(), &info) != 0)
                    continue;
                track->setFilesize(quint64(info.st_size));
                uploaded += njb->uploadBatchTrack(track, albums)->success() ? 1 : 0;
            }
            if (!njb->updateAlbums(albums)->success())
                uploaded = -1;
        });
        state.PauseTiming();
        onWorker([&] { njb->disconnect(); });
        if (uploaded != run.files) {
            state.SkipWithError("an upload failed");
            break;
        }
        state.ResumeTiming();
    }
    engine.stop();
}

// Drops the batch's files on the table and waits for their uploads.
bool dropAndWait(MainController& controller, const Batch& run) {
    QList<QUrl> urls;
    for (const QString& path : files(run))
        urls << QUrl::fromLocalFile(path);
    return musicwindow::dropAndWait(controller, urls) &&
           musicwindow::musicView(controller).arrayController()->rowCount() == run.files;
}

void BM_MusicViewDrop(benchmark::State& state, const Batch& run) {
    if (files(run).size() != qsizetype(run.files)) {
        state.SkipWithError("could not write the files");
        return;
    }
    QTemporaryDir settingsFolder;
    for (auto _ : state) {
        state.PauseTiming();
        plugEmptyPlayer();
        SettingsStore store(settingsFolder.filePath(QStringLiteral("settings.ini")));
        store.setBool(QStringLiteral("createAlbumFiles"), run.albums);
        store.setString(QStringLiteral("musicTabDir"), folder().path());
        auto controller = musicwindow::open(store);
        MusicTab& music = musicwindow::musicView(*controller);
        if (run.sorted)
            music.njbTable()->sortByColumn(0, Qt::AscendingOrder); // the title
        state.ResumeTiming();
        const bool done = dropAndWait(*controller, run);
        state.PauseTiming();
        controller.reset();
        if (!done) {
            state.SkipWithError("the uploads did not all arrive");
            break;
        }
        state.ResumeTiming();
    }
}

BENCHMARK_CAPTURE(BM_UploadTrackLoop, 200, kFewLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_MusicViewDrop, 200, kFewLarge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
// A run of 10,000 takes tens of seconds.
BENCHMARK_CAPTURE(BM_UploadTrackLoop, 10000, kManySmall)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_MusicViewDrop, 10000, kManySmall)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pelrin"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelrin"));
    return runBenchRatios(argc, argv,
                          {{"music_upload_queue_200", "BM_UploadTrackLoop/200", "BM_MusicViewDrop/200",
                            BenchRatio::Goal::AtMost, 1.05},
                           {"music_upload_queue_10000", "BM_UploadTrackLoop/10000", "BM_MusicViewDrop/10000",
                            BenchRatio::Goal::AtMost, 1.10}});
}
