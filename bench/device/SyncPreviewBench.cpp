// The preview of a one-way sync: a folder of PELRIN_BENCH_TRACKS (10000) one-second songs against a player of
// as many tracks (USB 2.0 speed, a millisecond a transaction), nine in ten of them the folder's, as the
// preview makes it (the device object's connect and listing,
// then the walk, the tags and the match) against a bare libmtp listing of the same player and a bare walk of
// the folder that only looks at each entry.
#include "BenchRatio.h"
#include "DeviceProgram.h"
#include "TagFixtures.h"
#include "bus/VirtualBus.h"
#include "device/TrackListCache.h"
#include "player/PlayerFactory.h"
#include "store/Profiles.h"
#include "store/Store.h"
#include "tools/SyncPlan.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <libmtp.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// In microseconds. makePlayer puts it into the store that both sides of the ratio use, so the bare
// listing pays for each transaction just as the preview does.
constexpr std::uint32_t kPlayerLatencyUs = 1000;

struct Song {
    std::string title, artist, album;
    unsigned number;
};

// The text depends on the index alone, so the folder and the player can be built apart and still
// agree: songAt(1234, true) is "Song 1234" by "Artist 12" on "Album 123", number 5. With common
// false only the title changes, to "New 1234".
Song songAt(int index, bool common) {
    return {(common ? "Song " : "New ") + std::to_string(index), "Artist " + std::to_string(index / 100),
            "Album " + std::to_string(index / 10), unsigned(index % 10 + 1)};
}

// An ID3v2.3 text frame: a four-letter id, the size of the body, two flag bytes and the body. The
// body opens with a zero byte that declares Latin-1 text, so the text must stay within Latin-1.
// The size counts that byte: "Song 7" gives 7.
void putFrame(QByteArray& tag, const char* id, const std::string& text) {
    const QByteArray body = QByteArray(1, '\0') + QByteArray::fromStdString(text);
    tag.append(id, 4);
    // Frame sizes in version 2.3 are plain big-endian numbers with eight bits to a byte, unlike
    // the size in the tag header.
    for (int shift : {24, 16, 8, 0})
        tag.append(char((body.size() >> shift) & 0xFF));
    tag.append(2, '\0');
    tag.append(body);
}

// An ID3v2.3 tag in front of a second of MPEG audio.
QByteArray songFile(const Song& song) {
    QByteArray frames;
    putFrame(frames, "TIT2", song.title);
    putFrame(frames, "TPE1", song.artist);
    putFrame(frames, "TALB", song.album);
    putFrame(frames, "TRCK", std::to_string(song.number));
    // The length is passed because the literal holds zero bytes, at which a constructor that looks
    // for the end of the string would stop.
    QByteArray tag("ID3\x03\x00\x00", 6);
    // The header's size carries seven bits to a byte, so that no byte has its top bit set: 300
    // bytes of frames are written as 0, 0, 2, 44. It leaves out the ten bytes of the header
    // itself.
    for (int shift : {21, 14, 7, 0})
        tag.append(char((frames.size() >> shift) & 0x7F));
    return tag + frames + TagFixtures::mp3Frames(40);
}

std::shared_ptr<testbed::Store> makePlayer(int tracks, int common) {
    auto store = testbed::Store::create(testbed::Family::Mtp);
    testbed::applyMtpProfile(*store, "ideal");
    store->mtp.transactionLatencyUs = kPlayerLatencyUs;
    testbed::populate(*store, {.tracks = 0, .files = 0, .playlists = 0});
    // Taken after populate and held until the function returns, so the folder lookup and all the
    // adds happen under one lock.
    auto lock = store->lock();
    const std::uint32_t music = store->rootFolder("Music") ? store->rootFolder("Music")->id : 0;
    for (int index = 0; index < tracks; ++index) {
        const Song song = index < common ? songAt(index, true) : songAt(index, false);
        testbed::StoreObject object;
        object.kind = testbed::StoreObject::Kind::Track;
        object.parentId = music;
        object.name = "track" + std::to_string(index) + ".mp3";
        object.format = 0x3009; // MP3
        // Past the common songs, only the title sets the player's track apart from the folder's
        // song of the same index ("Other 9000" against "New 9000"); artist, album, number and size
        // are the same. This keeps the two from being one song.
        object.title = index < common ? song.title : "Other " + std::to_string(index);
        object.artist = song.artist;
        object.album = song.album;
        object.trackNumber = song.number;
        // The songs in common were sent as they are by an earlier sync: the player's copy has the file's
        // size.
        object.content =
            testbed::Content::synthetic(std::uint64_t(songFile(song).size()), std::uint64_t(index));
        store->add(object);
    }
    return store;
}

// Both sides call this before their clock starts, so each round meets a freshly plugged player and
// the plugging is not timed.
void plug(const std::shared_ptr<testbed::Store>& store) {
    testbed::VirtualBus::instance().reset();
    testbed::VirtualBus::instance().plug(testbed::makePlayer(store));
    testbed::VirtualBus::instance().setTraceEnabled(false);
    testbed::VirtualBus::instance().setBandwidthLimit(kHighSpeedBus);
}

std::size_t bareListing() {
    LIBMTP_mtpdevice_t* device = LIBMTP_Get_First_Device();
    if (!device)
        return 0;
    std::size_t count = 0;
    // The list is freed while it is counted. The next pointer has to be read first, as destroying
    // a track frees the node that holds it.
    for (LIBMTP_track_t* track = LIBMTP_Get_Tracklisting_With_Callback(device, nullptr, nullptr); track;) {
        LIBMTP_track_t* next = track->next;
        LIBMTP_destroy_track_t(track);
        track = next;
        ++count;
    }
    LIBMTP_Clear_Errorstack(device);
    LIBMTP_Release_Device(device);
    return count;
}

std::size_t bareWalk(const QString& folder) {
    std::size_t count = 0;
    // Folders are visited but not counted, so the result can be compared with the number of songs.
    // A folder that cannot be read throws and ends the program.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.toStdString()))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// The seconds work takes, the least of them kept in least.
double best(double& least, const std::function<void()>& work) {
    const double took = seconds(work);
    // Zero means that nothing has been measured yet, so callers start least at 0. Rounds of 3.0,
    // 2.5 and 2.8 seconds leave 2.5 in least, while the last call still returns 2.8.
    least = least == 0 ? took : std::min(least, took);
    return took;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    LIBMTP_Init();
    QTemporaryDir cache;
    // Set before the device object is first used: each preview round deletes the track list
    // cache's default folder whole, and the cache location should by then be a temporary one.
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    const int tracks = benchSetting("PELRIN_BENCH_TRACKS", 10000);
    const int common = tracks * 9 / 10;

    QTemporaryDir folder;
    for (int index = 0; index < tracks; ++index) {
        const Song song = index < common ? songAt(index, true) : songAt(index, false);
        // A hundred songs to an inner folder and ten inner folders to an outer one: index 1234
        // becomes 1/12/1234.mp3.
        const QString path = folder.filePath(u"%1/%2/%3.mp3"_s.arg(index / 1000).arg(index / 100).arg(index));
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!TagFixtures::writeFile(path, songFile(song))) {
            std::printf("could not write %s\n", qPrintable(path));
            return 1;
        }
    }
    const std::shared_ptr<testbed::Store> store = makePlayer(tracks, common);
    SyncPlan::Routes routes;
    routes.asIs.insert(MyItem::FileTypeMP3);

    std::size_t listed = 0, walked = 0;
    const std::atomic<bool> stop{false};
    SyncPlan plan;
    double planAlone = 0, walkAlone = 0, bareBest = 0, previewBest = 0;
    // The baseline comes first and the subject second, for three rounds in place of the default
    // seven. The counts and the plan are overwritten in each round, so what is printed below is
    // the last round's.
    const double ratio = interleavedRatio(
        [&] {
            plug(store);
            return best(bareBest, [&] {
                listed = bareListing();
                // The walk is timed inside the timed whole, so its seconds are part of the bare
                // figure. The least walk and the least whole may come from different rounds.
                best(walkAlone, [&] { walked = bareWalk(folder.path()); });
            });
        },
        [&] {
            plug(store);
            // Done before the clock starts, so that no round can begin with a listing that an
            // earlier one left in the cache.
            QDir(TrackListCache::defaultFolder()).removeRecursively();
            return best(previewBest, [&] {
                // Starting the engine, and the disconnect and stop in the destructor, fall within
                // the measured time.
                DeviceProgram<SilentView> program;
                std::shared_ptr<TrackList> onPlayer;
                // onWorker returns only once the task has run, so onPlayer can be captured by
                // reference and read right after.
                program.onWorker([&] {
                    program.njb->connect();
                    onPlayer = program.njb->tracks();
                });
                best(planAlone, [&] {
                    // The plan is made on the main thread. A missing listing counts as an empty
                    // player, which the check of the counts below then reports.
                    plan = SyncPlan::make(folder.path(), onPlayer ? *onPlayer : TrackList(), routes, stop);
                });
            });
        },
        3);
    std::printf("bare: %zu tracks listed, %zu files walked in %.2f s (the walk %.2f s)\n", listed, walked,
                bareBest, walkAlone);
    std::printf("preview: %zu to add, %zu there, %zu not in the folder in %.2f s (the plan %.2f s)\n",
                plan.toAdd().size(), plan.alreadyThere().size(), plan.notInFolder().size(), previewBest,
                planAlone);
    // With 10000 tracks this expects 9000 already there, 1000 to add and 1000 not in the folder.
    // The ratio is printed only if the work came out right, since a listing cut short would look
    // fast.
    if (listed != std::size_t(tracks) || walked != std::size_t(tracks) ||
        plan.alreadyThere().size() != std::size_t(common) ||
        plan.toAdd().size() != std::size_t(tracks - common) ||
        plan.notInFolder().size() != std::size_t(tracks - common)) {
        std::printf("the preview did not come out as made\n");
        return 1;
    }
    printBenchRatio("sync_preview_" + std::to_string(tracks), ratio, BenchRatio::Goal::AtMost, 1.5);
    testbed::VirtualBus::instance().reset();
    return 0;
}
