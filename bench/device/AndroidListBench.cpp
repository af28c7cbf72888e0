// Listing a phone's tracks: the device object's connect and listing on the `android` profile at USB 2.0 speed
// against libmtp's own cached listing of the same player in a bare program, the second connection to the
// unchanged phone against the first, and the three ways of listing that libmtp offers, measured on each
// profile so that the one the device object takes can be seen to be the cheapest.
//
// PELRIN_BENCH_TRACKS (10000) sets the size of the main player, PELRIN_BENCH_SURVEY_TRACKS (500) that of the
// players of the survey; the phones answer each transaction after the profile's latency (3 ms).
#include "BenchRatio.h"
#include "DeviceProgram.h"
#include "bus/VirtualBus.h"
#include "device/NJB.h"
#include "device/TrackListCache.h"
#include "model/Track.h"
#include "mtp/MtpCodes.h"
#include "player/PlayerFactory.h"
#include "store/Profiles.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <libmtp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPhoneLatencyUs = 3000;

// `byAlbum`: the tracks in Music/artist/album folders, as a phone filled with a desktop's file manager holds
// them; otherwise all in Music, as uploads leave them.
std::shared_ptr<testbed::Store> makePhone(const char* profile, int tracks, bool byAlbum = false) {
    auto store = testbed::Store::create(testbed::Family::Mtp);
    testbed::applyMtpProfile(*store, profile);
    testbed::populate(*store, {.tracks = tracks, .files = 0, .playlists = 0});
    store->mtp.transactionLatencyUs = kPhoneLatencyUs;
    if (byAlbum) {
        auto lock = store->lock();
        const testbed::StoreObject* music = store->rootFolder("Music");
        const std::uint32_t storage = music->storageId;
        const auto folder = [&](std::uint32_t parent, const std::string& name) {
            if (const testbed::StoreObject* found = store->findChild(parent, name))
                return found->id;
            testbed::StoreObject made;
            made.kind = testbed::StoreObject::Kind::Folder;
            made.format = testbed::mtp::OFC::Association;
            made.name = name;
            made.parentId = parent;
            made.storageId = storage;
            return store->add(std::move(made)).id;
        };
        std::vector<std::uint32_t> ids;
        for (const auto& [id, object] : store->objects())
            if (object.kind == testbed::StoreObject::Kind::Track)
                ids.push_back(id);
        const std::uint32_t musicID = music->id;
        for (std::uint32_t id : ids) {
            testbed::StoreObject* track = store->find(id);
            const std::uint32_t artist = folder(musicID, track->artist);
            const std::uint32_t album = folder(artist, track->album);
            store->find(id)->parentId = album;
        }
    }
    return store;
}

void plugPhone(const std::shared_ptr<testbed::Store>& store) {
    testbed::VirtualBus::instance().reset();
    testbed::VirtualBus::instance().plug(testbed::makePlayer(store));
    testbed::VirtualBus::instance().setTraceEnabled(false);
    testbed::VirtualBus::instance().setBandwidthLimit(kHighSpeedBus);
}

std::size_t freeTracks(LIBMTP_track_t* tracks) {
    std::size_t count = 0;
    while (tracks) {
        LIBMTP_track_t* next = tracks->next;
        LIBMTP_destroy_track_t(tracks);
        tracks = next;
        ++count;
    }
    return count;
}

// libmtp's own listing: the cached open reads every object's information, the listing each track's tags.
std::size_t listCached() {
    LIBMTP_mtpdevice_t* device = LIBMTP_Get_First_Device();
    if (!device)
        return 0;
    const std::size_t count = freeTracks(LIBMTP_Get_Tracklisting_With_Callback(device, nullptr, nullptr));
    LIBMTP_Clear_Errorstack(device);
    LIBMTP_Release_Device(device);
    return count;
}

// The uncached open and a walk of the folders, each track's tags read with its metadata.
std::size_t walkFolders(LIBMTP_mtpdevice_t* device, uint32_t storage, uint32_t folder) {
    std::size_t count = 0;
    LIBMTP_file_t* files = LIBMTP_Get_Files_And_Folders(device, storage, folder);
    while (files) {
        LIBMTP_file_t* next = files->next;
        if (files->filetype == LIBMTP_FILETYPE_FOLDER)
            count += walkFolders(device, storage, files->item_id);
        else if (LIBMTP_FILETYPE_IS_TRACK(files->filetype))
            count += freeTracks(LIBMTP_Get_Trackmetadata(device, files->item_id));
        LIBMTP_destroy_file_t(files);
        files = next;
    }
    return count;
}

std::size_t listUncachedWalk() {
    LIBMTP_raw_device_t* raw = nullptr;
    int found = 0;
    if (LIBMTP_Detect_Raw_Devices(&raw, &found) != LIBMTP_ERROR_NONE || found < 1)
        return 0;
    LIBMTP_mtpdevice_t* device = LIBMTP_Open_Raw_Device_Uncached(&raw[0]);
    std::free(raw);
    if (!device)
        return 0;
    std::size_t count = 0;
    for (LIBMTP_devicestorage_t* storage = device->storage; storage; storage = storage->next)
        count += walkFolders(device, storage->id, LIBMTP_FILES_AND_FOLDERS_ROOT);
    LIBMTP_Clear_Errorstack(device);
    LIBMTP_Release_Device(device);
    return count;
}

// The cached open, every object's name and size first, then the eight properties the track list shows.
std::size_t listNamesThenTags() {
    LIBMTP_mtpdevice_t* device = LIBMTP_Get_First_Device();
    if (!device)
        return 0;
    std::size_t count = 0;
    LIBMTP_file_t* files = LIBMTP_Get_Filelisting_With_Callback(device, nullptr, nullptr);
    const LIBMTP_property_t texts[] = {LIBMTP_PROPERTY_Name, LIBMTP_PROPERTY_Artist,
                                       LIBMTP_PROPERTY_AlbumName, LIBMTP_PROPERTY_Genre,
                                       LIBMTP_PROPERTY_OriginalReleaseDate};
    while (files) {
        LIBMTP_file_t* next = files->next;
        if (LIBMTP_FILETYPE_IS_TRACK(files->filetype)) {
            for (LIBMTP_property_t property : texts)
                std::free(LIBMTP_Get_String_From_Object(device, files->item_id, property));
            LIBMTP_Get_u32_From_Object(device, files->item_id, LIBMTP_PROPERTY_Duration, 0);
            LIBMTP_Get_u16_From_Object(device, files->item_id, LIBMTP_PROPERTY_Track, 0);
            LIBMTP_Get_u16_From_Object(device, files->item_id, LIBMTP_PROPERTY_Rating, 0);
            ++count;
        }
        LIBMTP_destroy_file_t(files);
        files = next;
    }
    LIBMTP_Clear_Errorstack(device);
    LIBMTP_Release_Device(device);
    return count;
}

using Program = DeviceProgram<SilentView>;

struct Connection {
    double seconds = 0;           // connect until the whole list is the player's
    double firstRows = -1;        // connect until the first rows could be drawn
    double firstRowsListing = -1; // the same from the start of the listing
    std::size_t tracks = 0;
};

// One connection through the device object, as the music view makes it: the list of the last connection
// (when kept) stands for the first rows, otherwise the first batch.
Connection connectAndList(Program& program) {
    Connection measured;
    const auto start = std::chrono::steady_clock::now();
    const auto since = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    };
    program.onWorker([&] {
        program.njb->connect();
        if (std::shared_ptr<TrackList> previous = program.njb->previousTrackList();
            previous && !previous->empty())
            measured.firstRows = since(start);
        const auto listing = std::chrono::steady_clock::now();
        std::shared_ptr<TrackList> list = program.njb->tracks([&](const std::shared_ptr<TrackList>&) {
            if (measured.firstRows < 0)
                measured.firstRows = since(start);
            if (measured.firstRowsListing < 0)
                measured.firstRowsListing = since(listing);
        });
        measured.tracks = list ? list->size() : 0;
    });
    measured.seconds = since(start);
    program.onWorker([&] { program.njb->disconnect(); });
    return measured;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    LIBMTP_Init();
    // The kept lists of this run only.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toLocal8Bit());
    const int tracks = benchSetting("PELRIN_BENCH_TRACKS", 10000);
    const int surveyTracks = benchSetting("PELRIN_BENCH_SURVEY_TRACKS", 500);

    std::printf("== the ways of listing, %d tracks, %u ms a transaction, bus at 35 MB/s (seconds)\n",
                surveyTracks, kPhoneLatencyUs / 1000);
    for (const char* profile : {"ideal", "android", "android-unlisted"}) {
        std::shared_ptr<testbed::Store> store = makePhone(profile, surveyTracks);
        struct Way {
            const char* name;
            std::size_t (*list)();
        };
        const Way ways[] = {{"cached listing", listCached},
                            {"uncached folder walk", listUncachedWalk},
                            {"names and sizes, then the shown tags", listNamesThenTags}};
        for (const Way& way : ways) {
            plugPhone(store);
            std::size_t count = 0;
            const double took = seconds([&] { count = way.list(); });
            std::printf("%-17s %-38s %8.2f  %zu tracks\n", profile, way.name, took, count);
        }
        plugPhone(store);
        QDir(TrackListCache::defaultFolder()).removeRecursively();
        Program program;
        const Connection pelrin = connectAndList(program);
        std::printf("%-17s %-38s %8.2f  %zu tracks\n", profile, "Pelrin's connect and listing",
                    pelrin.seconds, pelrin.tracks);
        std::fflush(stdout);
    }

    std::printf("== %d tracks on the android profile\n", tracks);
    std::shared_ptr<testbed::Store> phone = makePhone("android", tracks);
    plugPhone(phone);
    std::size_t bareCount = 0;
    const double bare = seconds([&] { bareCount = listCached(); });
    std::printf("bare libmtp: connect and cached listing %.1f s, %zu tracks\n", bare, bareCount);
    std::fflush(stdout);

    QDir(TrackListCache::defaultFolder()).removeRecursively();
    plugPhone(phone);
    Connection first;
    Connection second;
    {
        Program program;
        first = connectAndList(program);
        std::printf("Pelrin, first connection: %.1f s, %zu tracks, first rows after %.1f s (%.1f s into the "
                    "listing)\n",
                    first.seconds, first.tracks, first.firstRows, first.firstRowsListing);
        std::fflush(stdout);
        plugPhone(phone);
        second = connectAndList(program);
        std::printf(
            "Pelrin, second connection: %.1f s, %zu tracks, the last connection's rows after %.1f s\n",
            second.seconds, second.tracks, second.firstRows);
    }
    // The first rows of a phone whose music is in artist and album folders: the listing is stopped with them.
    double firstRowsByAlbum = -1;
    {
        std::shared_ptr<testbed::Store> byAlbum = makePhone("android", tracks, true);
        QDir(TrackListCache::defaultFolder()).removeRecursively();
        plugPhone(byAlbum);
        Program program;
        const auto start = std::chrono::steady_clock::now();
        program.onWorker([&] {
            program.njb->connect();
            program.njb->tracks([&](const std::shared_ptr<TrackList>&) {
                if (firstRowsByAlbum < 0)
                    firstRowsByAlbum =
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                program.njb->cancelCurrentTransaction();
            });
            program.njb->disconnect();
        });
        std::printf("Pelrin, first connection, music in artist and album folders: first rows after %.1f s\n",
                    firstRowsByAlbum);
    }
    if (first.tracks != std::size_t(tracks) || second.tracks != std::size_t(tracks) ||
        bareCount != std::size_t(tracks)) {
        std::printf("a listing came back incomplete\n");
        return 1;
    }
    printBenchRatio("android_list_" + std::to_string(tracks), first.seconds / bare, BenchRatio::Goal::AtMost,
                    0.8);
    printBenchRatio("android_list_" + std::to_string(tracks) + "_first_rows_seconds", firstRowsByAlbum,
                    BenchRatio::Goal::AtMost, 2.0);
    // All in one folder, the first rows wait for libmtp's listing of that folder, which answers whole.
    std::printf("(first rows with every track in one folder: %.1f s)\n", first.firstRows);
    printBenchRatio("android_reconnect_" + std::to_string(tracks), second.seconds / first.seconds,
                    BenchRatio::Goal::AtMost, 0.3);
    testbed::VirtualBus::instance().reset();
    return 0;
}
