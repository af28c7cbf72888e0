// 100 FLAC songs of ten seconds (made with the ffmpeg command) dropped on the music view of a virtual MTP
// player that plays MP3 and not FLAC, behind a bus limited to USB 2.0 high speed: converted on the conversion
// threads into MP3 (V2) and uploaded through the queue. Against the same conversions done by the ffmpeg
// command in a shell loop into a folder, followed by a bare libmtp upload of the results.
#include "BenchRatio.h"
#include "MusicWindow.h"
#include "app/MainController.h"
#include "app/MyNSWindow.h"
#include "bus/VirtualBus.h"
#include "device/NJB.h"
#include "engine/NJBQueueConsumer.h"
#include "engine/TaskEngine.h"
#include "mtp/MtpCodes.h"
#include "mtp/MtpPlayer.h"
#include "platform/SettingsStore.h"
#include "store/Store.h"
#include "tools/ConversionCache.h"
#include "views/MusicTab.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <libmtp.h>

#include <cstring>

namespace {

constexpr std::uint64_t kHighSpeedBus = 35'000'000; // bytes per second, as the other upload benchmarks use
// Both sides count against this number, so a round with a missing song is reported as an error and
// not as a fast time.
constexpr int kSongs = 100;

// The folder is made at the first call and removed at the end of the program, so both benchmarks
// and all their rounds work from the same songs.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

QString songsFolder() {
    return folder().filePath(QStringLiteral("flac"));
}

// Waits without a time limit, since a script may convert all the songs. A shell that does not
// start, is killed or ends with a code other than 0 counts as failure.
bool runShell(const QString& script) {
    QProcess shell;
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    return shell.waitForFinished(-1) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

// The songs, made once: ten seconds of a tone each, tagged, none like another.
bool makeSongs() {
    // The static result makes the script run at the first call only; later calls reuse its answer,
    // a failure included.
    static const bool made = [] {
        QDir().mkpath(songsFolder());
        // seq -w pads the numbers to 001 through 100, so the names sort in order. The prefix 10#
        // makes bash read them as decimal, since 008 would be an invalid octal number: song 008
        // gets 200 + 8 * 7 = 256 Hz and track 8 % 10 + 1 = 9. The blank after the percent sign in
        // "% 10" keeps QString::arg from taking it for a placeholder.
        return runShell(
            QStringLiteral("cd '%1' && for i in $(seq -w 1 %2); do "
                           "ffmpeg -loglevel error -y -f lavfi -i \"sine=frequency=$((200 + 10#$i * "
                           "7)):duration=10\" -ac 2 -c:a flac -metadata title=\"Song $i\" "
                           "-metadata artist=\"Bench Artist\" -metadata album=\"Bench Album\" "
                           "-metadata track=$((10#$i % 10 + 1)) song$i.flac || exit 1; done")
                .arg(songsFolder())
                .arg(kSongs));
    }();
    return made && QDir(songsFolder()).entryList({QStringLiteral("*.flac")}, QDir::Files).size() == kSongs;
}

// Every call plugs a player with a newly created store, so no round finds the songs of an earlier
// one on the device.
void plugPlayer() {
    auto store = testbed::Store::create(testbed::Family::Mtp);
    using namespace testbed::mtp;
    // FLAC is left out of this list on purpose: that is what makes the dropped songs need a
    // conversion. Adding it would leave nothing to compare with the ffmpeg loop.
    store->mtp.playbackFormats = {OFC::Undefined, OFC::Association, OFC::MP3, OFC::WMA,
                                  OFC::AbstractAudioAlbum};
    testbed::VirtualBus::instance().reset();
    testbed::VirtualBus::instance().plug(std::make_shared<testbed::MtpPlayer>(store));
    testbed::VirtualBus::instance().setTraceEnabled(false);
    testbed::VirtualBus::instance().setBandwidthLimit(kHighSpeedBus);
}

// The text is allocated with malloc, because LIBMTP_destroy_track_t releases a track's strings
// with free. A pointer into the temporary QByteArray would dangle as soon as this returned.
char* copy(const QString& text) {
    return strdup(text.toUtf8().constData());
}

void BM_FfmpegLoopThenLibmtp(benchmark::State& state) {
    if (!makeSongs()) {
        state.SkipWithError("could not make the songs");
        return;
    }
    const QString out = folder().filePath(QStringLiteral("mp3"));
    for (auto _ : state) {
        // Emptying the output folder and plugging the new player are preparation and stay out of
        // the time. The folder must be empty, as every MP3 found in it is uploaded.
        state.PauseTiming();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        plugPlayer();
        state.ResumeTiming();
        // ${f%.flac} strips the ending, so song001.flac becomes song001.mp3. Both paths go into
        // one arg call, which fills the places in a single pass and does not read a percent sign
        // inside the first path as another place.
        if (!runShell(QStringLiteral(
                          "cd '%1' && for f in *.flac; do ffmpeg -loglevel error -y -i \"$f\" -map 0:a "
                          "-c:a libmp3lame -q:a 2 -id3v2_version 3 \"%2/${f%.flac}.mp3\" || exit 1; done")
                          .arg(songsFolder(), out))) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        LIBMTP_mtpdevice_t* device = LIBMTP_Get_First_Device();
        if (!device) {
            state.SkipWithError("no player");
            break;
        }
        int sent = 0;
        for (const QFileInfo& file :
             QDir(out).entryInfoList({QStringLiteral("*.mp3")}, QDir::Files, QDir::Name)) {
            LIBMTP_track_t* track = LIBMTP_new_track_t();
            track->title = copy(file.completeBaseName());
            track->artist = copy(QStringLiteral("Bench Artist"));
            track->album = copy(QStringLiteral("Bench Album"));
            track->filename = copy(file.fileName());
            track->filetype = LIBMTP_FILETYPE_MP3;
            track->filesize = quint64(file.size());
            track->duration = 10000;
            track->parent_id = device->default_music_folder;
            // libmtp answers 0 for success, so the comparison adds 1 for each song that arrived.
            sent += LIBMTP_Send_Track_From_File(device, QFile::encodeName(file.filePath()).constData(), track,
                                                nullptr, nullptr) == 0;
            // Frees the track together with the strings made by copy, whether or not the upload
            // succeeded.
            LIBMTP_destroy_track_t(track);
        }
        LIBMTP_Release_Device(device);
        // This also catches songs missing from the output folder, as the loop only sees files that
        // exist.
        if (sent != kSongs) {
            state.SkipWithError("an upload failed");
            break;
        }
    }
}

void BM_MusicViewConvertingDrop(benchmark::State& state) {
    if (!makeSongs()) {
        state.SkipWithError("could not make the songs");
        return;
    }
    QTemporaryDir settingsFolder;
    // The list is built once, outside the rounds, because the songs do not change; sorting by name
    // gives both sides the same order.
    QList<QUrl> urls;
    for (const QFileInfo& file :
         QDir(songsFolder()).entryInfoList({QStringLiteral("*.flac")}, QDir::Files, QDir::Name))
        urls << QUrl::fromLocalFile(file.filePath());
    for (auto _ : state) {
        state.PauseTiming();
        // Every round converts: nothing is taken from an earlier round's cache.
        QDir(ConversionCache::defaultFolder()).removeRecursively();
        plugPlayer();
        // The settings live in a temporary folder, apart from the user's. The store is declared
        // before the controller and so outlives it, even when the loop is left early.
        SettingsStore store(settingsFolder.filePath(QStringLiteral("settings.ini")));
        // The bare side keeps no albums either.
        store.setBool(QStringLiteral("createAlbumFiles"), false);
        store.setString(QStringLiteral("musicTabDir"), songsFolder());
        // The window is opened while the clock stands, so the time covers the drop and the wait
        // for it to finish.
        auto controller = musicwindow::open(store);
        state.ResumeTiming();

        // Waiting alone is not enough: the music view must also list all 100 songs, which on a new
        // player can only come from this drop.
        const bool done = musicwindow::dropAndWait(*controller, urls) &&
                          musicwindow::musicView(*controller).arrayController()->rowCount() == kSongs;

        // Taking the window down is not timed. The clock is started again at the end because the
        // next round begins by pausing it.
        state.PauseTiming();
        controller.reset();
        if (!done) {
            state.SkipWithError("the uploads did not all arrive");
            break;
        }
        state.ResumeTiming();
    }
}

// Wall time is the measure, since the work is done in ffmpeg processes and other threads that the
// main thread's processor time would miss. The number of rounds is fixed because a single one
// already converts 100 songs.
BENCHMARK(BM_FfmpegLoopThenLibmtp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_MusicViewConvertingDrop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    // Qt reads this when the application object is made, so it must be set before that; the
    // benchmark then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The conversion cache of the run is its own, not the user's.
    QTemporaryDir cache;
    // Set before the application exists and before any round asks for the cache folder. This
    // matters doubly, as each round deletes that folder with all it holds.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Pelrin"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelrin"));
    // libmtp has to be initialised before any other of its calls, so this comes before the
    // benchmarks run.
    LIBMTP_Init();
    // The two benchmarks are named as text and must match the functions registered above. A bound
    // of 0.7 asks the music view to need at most 70 percent of the shell loop's time, so
    // converting one song after another would hardly reach it.
    return runBenchRatios(argc, argv,
                          {{"convert_upload_100", "BM_FfmpegLoopThenLibmtp", "BM_MusicViewConvertingDrop",
                            BenchRatio::Goal::AtMost, 0.7}});
}
