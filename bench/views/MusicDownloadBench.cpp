// 200 MP3 tracks of about 100 kB downloaded through the music view and its queue with "Write the tag into
// each downloaded file" on, as the user's copy does it, against the same files fetched with bare
// LIBMTP_Get_File_To_File and tagged with the application's own writer in a loop. The virtual MTP player sits
// behind a bus limited to USB 2.0 high speed.
#include "BenchRatio.h"
#include "app/MainController.h"
#include "app/MyNSWindow.h"
#include "bus/VirtualBus.h"
#include "device/NJB.h"
#include "engine/NJBQueueConsumer.h"
#include "engine/TaskEngine.h"
#include "model/Track.h"
#include "mtp/MtpPlayer.h"
#include "platform/MainThreadChannel.h"
#include "platform/SettingsStore.h"
#include "store/Store.h"
#include "tags/ID3Tagger.h"
#include "views/FileSystemBrowser.h"
#include "views/MusicTab.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <libmtp.h>

#include <memory>
#include <vector>

namespace {

constexpr std::uint64_t kHighSpeedBus = 35'000'000; // bytes per second
constexpr int kTracks = 200;
// 240 frames of 417 bytes make 100,080 bytes a track.
constexpr int kFrames = 240; // about 100 kB of MPEG audio each

struct Layout {
    std::shared_ptr<testbed::Store> store;
    // Per track: the player's id and the tags the file is to get, named as the view names it.
    std::vector<std::pair<std::uint32_t, std::shared_ptr<Track>>> tracks;
};

// Built on the first call and kept for the whole run, so both benchmarks fetch the same objects
// under the same ids. The records stay in the order of the loop, which makes back() track 199.
Layout& layout() {
    static Layout made = [] {
        Layout l;
        l.store = testbed::Store::create(testbed::Family::Mtp);
        auto lock = l.store->lock();
        // A header of FF FB 90 announces MPEG-1 Layer III at 128 kbit/s and 44.1 kHz without
        // padding. Such a frame is 144 * 128000 / 44100 bytes long, rounded down to 417, so the
        // next header stands where a reader looks for it.
        QByteArray frame(417, '\0');
        frame[0] = '\xFF';
        frame[1] = '\xFB';
        frame[2] = '\x90';
        const QByteArray audio = frame.repeated(kFrames);
        // Without a "Music" folder in the store the tracks get parent 0.
        const std::uint32_t music = l.store->rootFolder("Music") ? l.store->rootFolder("Music")->id : 0;
        for (int i = 0; i < kTracks; ++i) {
            auto record = std::make_shared<Track>();
            Track& tags = *record;
            // The title has to differ for each track: the artist is the same for all, and the two
            // together make the file name. Number 7 becomes "Track 007", saved as "Bench Artist -
            // Track 007.mp3".
            tags.setTitle(QStringLiteral("Track %1").arg(i, 3, 10, QChar(u'0')));
            tags.setArtist(QStringLiteral("Bench Artist"));
            // Ten tracks share an album: i = 37 gives "Album 3" and, below, track number 8.
            tags.setAlbum(QStringLiteral("Album %1").arg(i / 10));
            tags.setGenre(QStringLiteral("Rock"));
            tags.setTrackNumber(quint32(i % 10 + 1));
            tags.setYear(2001);
            testbed::StoreObject object;
            object.kind = testbed::StoreObject::Kind::Track;
            object.parentId = music;
            object.name = QStringLiteral("%1.mp3").arg(i).toStdString();
            object.format = 0x3009; // MP3
            object.title = tags.title().toStdString();
            object.artist = tags.artist().toStdString();
            object.album = tags.album().toStdString();
            object.genre = tags.genre().toStdString();
            object.trackNumber = tags.trackNumber();
            object.year = tags.year();
            // The stored bytes are bare audio with no tag in them. The tags exist only as
            // properties of the object, so a tag found in a downloaded file was written after the
            // transfer.
            object.content = testbed::Content::bytes({audio.begin(), audio.end()});
            l.tracks.emplace_back(l.store->add(object).id, record);
        }
        return l;
    }();
    return made;
}

// Puts a new player object on an emptied bus, over the store that layout() keeps. Each benchmark
// calls it before it connects, so neither takes over the other's player.
void plugPlayer() {
    testbed::VirtualBus::instance().reset();
    testbed::VirtualBus::instance().plug(std::make_shared<testbed::MtpPlayer>(layout().store));
    testbed::VirtualBus::instance().setTraceEnabled(false);
    testbed::VirtualBus::instance().setBandwidthLimit(kHighSpeedBus);
}

void BM_BareGetAndTag(benchmark::State& state) {
    plugPlayer();
    LIBMTP_mtpdevice_t* device = LIBMTP_Get_First_Device();
    if (!device) {
        state.SkipWithError("no player");
        return;
    }
    for (auto _ : state) {
        // Making the folder is left off the clock; the view's side does the same.
        state.PauseTiming();
        QTemporaryDir destination;
        state.ResumeTiming();
        for (const auto& [id, tags] : layout().tracks) {
            // The tags are copied into a track of this pass, because the path set next must not
            // end up in the record that both benchmarks share.
            Track track;
            track.setValuesToTrack(*tags);
            track.setFullPath(destination.filePath(tags->artist() + QStringLiteral(" - ") + tags->title() +
                                                   QStringLiteral(".mp3")));
            const QByteArray local = QFile::encodeName(track.fullPath());
            // The calls run in this order because the writer needs the finished file. A failed
            // transfer, which libmtp reports as nonzero, skips the tagging.
            if (LIBMTP_Get_File_To_File(device, id, local.constData(), nullptr, nullptr) != 0 ||
                !ID3Tagger::writeTrack(track)) {
                state.SkipWithError("a download failed");
                break;
            }
        }
    }
    LIBMTP_Release_Device(device);
}

void BM_MusicViewDownload(benchmark::State& state) {
    plugPlayer();
    QTemporaryDir scratch;
    SettingsStore settings(scratch.filePath(QStringLiteral("settings.ini")));
    // The connection is made by the explicit call further down, once the window is shown and the
    // wait is ready.
    settings.setBool(QStringLiteral("connectOnStartup"), false);
    settings.setBool(QStringLiteral("writeTagAfterCopy"), true);
    settings.setInteger(QStringLiteral("startupTab"), MainController::MusicView);
    MainController controller(&settings);
    controller.setTerminateHandler([] {});
    controller.awakeFromNib();
    controller.windowMain()->resize(1200, 800);
    controller.windowMain()->show();
    NJBQueueConsumer& worker = controller.engine().consumer();
    // The window's own event loop, which sleeps until the worker or the screen wants it, as the program's
    // does.
    const auto drained = [&] {
        // An empty queue alone is not enough, since the worker may still be busy with the task it
        // took last; it must also be waiting for more. The timer looks every 5 ms, which can add
        // about that much to a pass, and gives up after ten minutes with false.
        QDeadlineTimer deadline(600000);
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (deadline.hasExpired() ||
                (worker.queueCondition() == NJBQueueConsumer::queueEmpty && worker.isWaitingForTasks()))
                loop.quit();
        });
        check.start(5);
        loop.exec();
        return !deadline.hasExpired();
    };
    auto& music = *static_cast<MusicTab*>(controller.musicTab());
    controller.connectToNJB();
    // The row count is checked because selectAll below copies whatever the table holds: fewer than
    // 200 rows would mean less work than the baseline does.
    if (!drained() || !controller.theNJB()->isConnected() || music.arrayController()->rowCount() != kTracks) {
        state.SkipWithError("no player");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir destination;
        music.browser()->setBaseLocation(destination.path());
        music.njbTable()->setFocus();
        music.njbTable()->selectAll();
        state.ResumeTiming();
        // The clock covers this call and the wait for the queue to drain, so transfers and tagging
        // on the worker are counted.
        music.copyFromNJB();
        if (!drained()) {
            state.SkipWithError("the queue did not drain");
            break;
        }
        state.PauseTiming();
        // One file stands for the pass: track 199 must exist under the expected name and give
        // "Album 19" when read back.
        const Track& last = *layout().tracks.back().second;
        const std::shared_ptr<Track> read =
            ID3Tagger(destination.filePath(last.artist() + QStringLiteral(" - ") + last.title() +
                                           QStringLiteral(".mp3")))
                .readTrack();
        if (!read || read->album() != last.album()) {
            state.SkipWithError("the download is incomplete");
            break;
        }
        state.ResumeTiming();
    }
}

// Real time is measured because waiting for the bus and work on other threads would not show in
// this thread's CPU time.
BENCHMARK(BM_BareGetAndTag)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MusicViewDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pelrin"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelrin"));
    // The names must match the registered functions. With a limit of 1.10, a baseline of 600 ms
    // allows the view 660 ms.
    return runBenchRatios(argc, argv,
                          {{"music_download_queue_200", "BM_BareGetAndTag", "BM_MusicViewDownload",
                            BenchRatio::Goal::AtMost, 1.10}});
}
