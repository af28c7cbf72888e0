/*
 * Carries out the tool's subcommands: it makes virtual players in directories, runs a command
 * against them, steers them while they run and prints their contents. The directory with its
 * player.json is what the subcommands share. create() builds a store in memory and saves it there
 * as its last step; show() loads it and prints it. run() leaves the store unread, starts the
 * command with the front-end libraries in LD_PRELOAD, names the directories in its environment,
 * then stays as the parent to pass on signals and return the exit status. control() reaches such a
 * run through the directory's control FIFO, which exists only while a run owns it.
 */
#include "Commands.h"

#include "player/AutoPlug.h"
#include "store/Profiles.h"
#include "store/Store.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <link.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testbed::tool {

namespace fs = std::filesystem;

int usage() {
    std::fputs("usage: pelrin-virtual-player create DIR --mtp|--njb3|--njb1 [--tracks N] [--files N] "
               "[--playlists N]\n"
               "                                    [--albums] [--art] [--seed S] [--usb VVVV:PPPP]\n"
               "                                    [--profile NAME] [--latency-ms MS]\n"
               "       pelrin-virtual-player run DIR[:DIR...] [--bus-speed MB/s] -- COMMAND [ARG...]\n"
               "       pelrin-virtual-player plug|unplug|lock|unlock DIR\n"
               "       pelrin-virtual-player show DIR\n",
               stderr);
    // By the convention of the functions here, 2 means a wrong command line and 1 means that a
    // well-formed request failed.
    return 2;
}

namespace {

// Takes the whole text as a decimal number or nothing: "12" gives 12, while "12x" leaves end on
// the x and "-1" is negative, so both are refused. errno is cleared first because strtoll sets it
// on overflow but does not reset it on success.
std::optional<long long> number(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno || !end || *end || v < 0)
        return std::nullopt;
    return v;
}

} // namespace

int create(const std::vector<std::string>& args) {
    if (args.empty())
        return usage();
    fs::path dir = args[0];
    std::optional<Family> family;
    Population population;
    std::optional<std::pair<unsigned, unsigned>> usb;
    std::string profile = "ideal";
    std::optional<double> latencyMs;
    // The index moves inside the body as well: an option that takes a value steps i onto that
    // value, and the loop's own ++i then goes to the next option.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Captures i by reference, so a call uses up the next argument. A missing argument and one
        // that is no number both come back as nullopt, and the caller prints one message for the
        // two.
        auto value = [&]() -> std::optional<long long> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return number(args[++i]);
        };
        if (a == "--mtp") {
            family = Family::Mtp;
        } else if (a == "--njb3") {
            family = Family::Njb3;
        } else if (a == "--njb1") {
            family = Family::Njb1;
        } else if (a == "--albums") {
            population.albums = true;
        } else if (a == "--art") {
            population.art = true;
        } else if (a == "--tracks" || a == "--files" || a == "--playlists" || a == "--seed") {
            auto v = value();
            if (!v) {
                std::fprintf(stderr, "pelrin-virtual-player: %s needs a number\n", a.c_str());
                return 2;
            }
            if (a == "--tracks")
                population.tracks = static_cast<int>(*v);
            else if (a == "--files")
                population.files = static_cast<int>(*v);
            else if (a == "--playlists")
                population.playlists = static_cast<int>(*v);
            else
                population.seed = static_cast<std::uint64_t>(*v);
        } else if (a == "--profile" && i + 1 < args.size()) {
            profile = args[++i];
            const auto& names = mtpProfileNames();
            if (std::find(names.begin(), names.end(), profile) == names.end()) {
                std::string list;
                for (const std::string& n : names)
                    list += " " + n;
                std::fprintf(stderr, "pelrin-virtual-player: no profile %s (there are:%s)\n", profile.c_str(),
                             list.c_str());
                return 2;
            }
        } else if (a == "--latency-ms" && i + 1 < args.size()) {
            char* end = nullptr;
            const double ms = std::strtod(args[++i].c_str(), &end);
            // Written as !(ms >= 0) so that NaN, which strtod accepts and which fails every
            // comparison, is refused too. The upper limit keeps the later conversion in range:
            // 60000 ms is 60,000,000 us, which fits 32 bits.
            if (!end || *end || !(ms >= 0) || ms > 60'000) {
                std::fputs("pelrin-virtual-player: --latency-ms needs milliseconds from 0 to 60000\n",
                           stderr);
                return 2;
            }
            latencyMs = ms;
        } else if (a == "--usb" && i + 1 < args.size()) {
            unsigned vid = 0, pid = 0;
            // At most four hex digits are read for each half, so both values fit the 16-bit ids
            // they are cast to below; 045e:0622 gives 0x045e and 0x0622.
            if (std::sscanf(args[++i].c_str(), "%4x:%4x", &vid, &pid) != 2) {
                std::fprintf(stderr, "pelrin-virtual-player: --usb needs VVVV:PPPP\n");
                return 2;
            }
            usb = {vid, pid};
        } else {
            std::fprintf(stderr, "pelrin-virtual-player: unknown option %s\n", a.c_str());
            return usage();
        }
    }
    if (!family) {
        std::fprintf(stderr, "pelrin-virtual-player: say --mtp, --njb3 or --njb1\n");
        return 2;
    }
    // An existing player is never overwritten. This and the checks below come before the store is
    // built, so a refused call leaves the disk as it was.
    if (fs::exists(dir / "player.json")) {
        std::fprintf(stderr, "pelrin-virtual-player: %s already holds a player\n", dir.c_str());
        return 1;
    }
    // The default profile name doubles as "not given", so an explicit --profile ideal passes for
    // an NJB player. The latency is an optional instead, so even --latency-ms 0 is noticed here.
    if (*family != Family::Mtp && (profile != "ideal" || latencyMs)) {
        std::fputs("pelrin-virtual-player: --profile and --latency-ms are for MTP players\n", stderr);
        return 2;
    }
    if (population.albums && !mtpProfileHasAlbums(profile)) {
        std::fprintf(stderr, "pelrin-virtual-player: the %s profile has no album objects\n", profile.c_str());
        return 2;
    }
    // The order matters from here on: the profile is applied first, so that the latency and USB
    // ids given on the command line have the last word, and the population is generated when the
    // store's options are settled.
    auto store = Store::create(*family);
    if (*family == Family::Mtp)
        applyMtpProfile(*store, profile);
    if (latencyMs)
        store->mtp.transactionLatencyUs = static_cast<std::uint32_t>(*latencyMs * 1000);
    if (usb) {
        store->identity.vendorId = static_cast<std::uint16_t>(usb->first);
        store->identity.productId = static_cast<std::uint16_t>(usb->second);
    }
    populate(*store, population);
    std::string error;
    if (!store->saveTo(dir, &error)) {
        std::fprintf(stderr, "pelrin-virtual-player: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

namespace {

// Finds the directory of the front-end libraries. The /proc link names the real executable however
// it was started; self is the fallback when the link cannot be read. A preload directory beside
// the executable wins over the one compiled in. Without a compiled-in directory the path beside is
// returned even if it does not exist, and run() reports that it found no front end there.
fs::path preloadDirectory(const std::string& self) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        exe = fs::absolute(self);
    fs::path beside = exe.parent_path() / "preload";
    if (fs::exists(beside / "libusb-1.0.so.0"))
        return beside;
#ifdef PELRIN_TESTBED_PRELOAD_DIR
    return PELRIN_TESTBED_PRELOAD_DIR;
#else
    return beside;
#endif
}

} // namespace

namespace {

// A sanitized build's front ends need the sanitizer runtimes loaded first in the (uninstrumented) command:
// take the ones this process runs with.
std::string sanitizerRuntimes() {
    std::string out;
    // The callback has no captures because it must convert to a plain function pointer, so the
    // result string travels through the data argument.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            std::string name = info->dlpi_name ? info->dlpi_name : "";
            std::string base = fs::path(name).filename().string();
            for (const char* runtime : {"libasan.so", "libubsan.so", "libtsan.so"}) {
                // A prefix test, so that versioned names such as libasan.so.8 match. The full path
                // is what goes in the list, since LD_PRELOAD has to find the same file again.
                if (base.rfind(runtime, 0) == 0) {
                    auto* list = static_cast<std::string*>(data);
                    if (!list->empty())
                        *list += ':';
                    *list += name;
                }
            }
            // Zero tells dl_iterate_phdr to go on to the next loaded object; another value would
            // end the walk early.
            return 0;
        },
        &out);
    return out;
}

} // namespace

namespace {

// Hands a command to the process that runs DIR's player; false when there is none.
bool sendControl(const std::string& dir, const char* line) {
    // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody has it open for
    // reading, where a plain open would wait. That failure, or a FIFO that does not exist, is how
    // a player that is not running is recognised.
    const int fd = ::open(controlPath(dir).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The newline ends the command, and the text goes out in one write so that commands from
    // several senders do not mix within a line.
    const std::string text = std::string(line) + "\n";
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    return ok;
}

} // namespace

int control(const std::vector<std::string>& args, const std::string& command) {
    if (args.size() != 1)
        return usage();
    // run() makes its directories absolute in the same way, so both sides hand controlPath() the
    // same string. fs::absolute does not resolve symbolic links.
    const std::string dir = fs::absolute(args[0]).string();
    if (!sendControl(dir, command.c_str())) {
        std::fprintf(stderr, "pelrin-virtual-player: no running player for %s (start it with run)\n",
                     dir.c_str());
        return 1;
    }
    return 0;
}

int run(const std::vector<std::string>& args, const std::string& self) {
    // The first "--" splits the arguments, so a later one reaches the command untouched. There
    // must be something before it and a command after it.
    auto sep = std::find(args.begin(), args.end(), "--");
    if (sep == args.begin() || sep == args.end() || sep + 1 == args.end())
        return usage();
    std::string dirs;
    std::vector<std::string> dirList;
    std::string busSpeed;
    for (auto it = args.begin(); it != sep; ++it) {
        if (*it == "--bus-speed") {
            char* end = nullptr;
            // The option's value must come before the separator. At the separator strtod is
            // skipped and the test below returns, so the loop does not step past sep.
            const double mb = ++it == sep ? 0 : std::strtod(it->c_str(), &end);
            if (it == sep || !end || *end || !(mb > 0)) {
                std::fputs("pelrin-virtual-player: --bus-speed needs megabytes per second above 0\n", stderr);
                return 2;
            }
            // Handed on as whole bytes per second in decimal text: 1.5 becomes "1500000".
            busSpeed = std::to_string(static_cast<unsigned long long>(mb * 1e6));
            continue;
        }
        std::string list = *it;
        std::size_t start = 0;
        // The bound is <= so that the last piece is handled like the others. For "a:" the first
        // round takes "a" and moves start to 2, the second finds an empty piece and skips it, and
        // start 3 ends the loop. Since ':' separates, a directory whose path contains one cannot
        // be given.
        while (start <= list.size()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            std::string one = list.substr(start, end - start);
            start = end + 1;
            if (one.empty())
                continue;
            // The command's front end reads the store; reading it here as well would double a big store's
            // start.
            fs::path dir = fs::absolute(one);
            if (!fs::is_regular_file(dir / "player.json")) {
                std::fprintf(stderr, "pelrin-virtual-player: no player in %s (make one with create)\n",
                             dir.c_str());
                return 1;
            }
            if (!dirs.empty())
                dirs += ':';
            dirs += dir.string();
            dirList.push_back(dir.string());
        }
    }
    fs::path preload = preloadDirectory(self);
    std::string libs;
    for (const char* name : {"libusb-1.0.so.0", "libusb-0.1.so.4"}) {
        if (fs::exists(preload / name)) {
            if (!libs.empty())
                libs += ':';
            libs += (preload / name).string();
        }
    }
    if (libs.empty()) {
        std::fprintf(stderr, "pelrin-virtual-player: no front end in %s\n", preload.c_str());
        return 1;
    }
    // The final order is sanitizer runtimes, front ends, then what the caller had preloaded, so
    // the front ends' symbols are found before those of the caller's libraries.
    if (const char* old = std::getenv("LD_PRELOAD"); old && *old)
        libs += std::string(":") + old;
    std::string runtimes = sanitizerRuntimes();
    if (!runtimes.empty())
        libs = runtimes + ":" + libs;

    // The control FIFO of a directory belongs to the run that holds a lock on the directory, for as long as
    // it runs: a second run of the same player leaves the first one's FIFO alone and has none of its own.
    std::vector<std::string> controlled;
    // May be shorter than dirs: a directory without a FIFO of ours is still handed to the command
    // as a player, but is left out of the control list.
    std::string controlledList;
    for (const std::string& dir : dirList) {
        // Closed on exec because a flock belongs to the open file description: a descriptor
        // inherited by the command could keep the directory locked after this process has ended.
        const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (fd >= 0)
                ::close(fd);
            std::fprintf(stderr,
                         "pelrin-virtual-player: %s is run by another process as well; plug and unplug go to "
                         "that one\n",
                         dir.c_str());
            continue;
        }
        // The lock lasts until this process ends; the descriptor is never closed.
        ::unlink(controlPath(dir).c_str());
        // mkfifo fails on an existing path, which is why a FIFO left behind by an earlier run is
        // removed first. That is done only with the lock held, so it cannot be the FIFO of a run
        // that still holds it.
        if (::mkfifo(controlPath(dir).c_str(), 0600) != 0) {
            std::fprintf(stderr, "pelrin-virtual-player: cannot make %s: %s\n", controlPath(dir).c_str(),
                         std::strerror(errno));
            continue;
        }
        controlled.push_back(dir);
        if (!controlledList.empty())
            controlledList += ':';
        controlledList += dir;
    }
    // SIGUSR1 plugs the players in again, SIGUSR2 pulls them out. The signals stay blocked and are taken one
    // by one with the child's end, so none is lost however they arrive. A request to end (SIGTERM, SIGINT,
    // SIGHUP) goes on to the command, and this process ends with it, so that none is left running.
    constexpr int handedOn[] = {SIGTERM, SIGINT, SIGHUP};
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, SIGUSR1);
    sigaddset(&waited, SIGUSR2);
    sigaddset(&waited, SIGCHLD);
    for (int number : handedOn)
        sigaddset(&waited, number);
    // Blocked before the fork, so that a child that ends at once leaves its SIGCHLD pending for
    // the loop below. The old mask is kept for the child and for the end of this function.
    sigset_t before;
    sigprocmask(SIG_BLOCK, &waited, &before);

    pid_t child = fork();
    if (child < 0) {
        std::perror("pelrin-virtual-player: fork");
        return 1;
    }
    if (child == 0) {
        // The environment is changed only in the child, so this process keeps its own and does not
        // load the front ends.
        setenv("LD_PRELOAD", libs.c_str(), 1);
        if (!runtimes.empty()) {
            // The command's own leaks (libmtp's, the tools') are not ours to report.
            std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
            setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
        }
        setenv(kPlayerEnvironmentVariable, dirs.c_str(), 1);
        setenv(kControlEnvironmentVariable, controlledList.c_str(), 1);
        if (!busSpeed.empty())
            setenv(kBusSpeedEnvironmentVariable, busSpeed.c_str(), 1);
        // The signal mask survives execvp; without this the command would start with SIGTERM,
        // SIGINT and the others blocked.
        sigprocmask(SIG_SETMASK, &before, nullptr);
        std::vector<char*> argv;
        for (auto it = sep + 1; it != args.end(); ++it)
            argv.push_back(const_cast<char*>(it->c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        std::fprintf(stderr, "pelrin-virtual-player: cannot run %s: %s\n", argv[0], std::strerror(errno));
        // 127 is the shell's code for a command that could not be found. _exit leaves out the exit
        // handlers and stdio buffers copied from the parent, which would otherwise run or be
        // flushed twice.
        _exit(127);
    }
    int status = 0;
    for (;;) {
        // Asked before each wait and without blocking. If the child ends between this call and
        // sigwaitinfo, the blocked SIGCHLD stays pending and wakes the wait at once. A SIGCHLD
        // needs no branch below: the next round comes back here, and if the child was merely
        // stopped the loop goes on waiting.
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            break;
        if (ended < 0 && errno != EINTR) {
            std::perror("pelrin-virtual-player: waitpid");
            return 1;
        }
        const int number = sigwaitinfo(&waited, nullptr);
        if (number == SIGUSR1 || number == SIGUSR2) {
            for (const std::string& dir : controlled)
                sendControl(dir, number == SIGUSR1 ? "plug" : "unplug");
        } else if (std::find(std::begin(handedOn), std::end(handedOn), number) != std::end(handedOn)) {
            ::kill(child, number);
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    // Only FIFOs made by this run are removed; those of directories locked by another run are not
    // in the list.
    for (const std::string& dir : controlled)
        ::unlink(controlPath(dir).c_str());
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // The shell's convention for a command killed by a signal: SIGTERM, number 15, gives 143.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

namespace {

// Builds the path from the object upwards by putting each parent's name in front: a.mp3 in folder
// X in folder Music gives /Music/X/a.mp3. A parent id that is not in the store ends the walk with
// the part found so far, and the limit of 64 steps ends it when parents form a loop.
std::string pathOf(const Store& store, const StoreObject& o) {
    std::string path = o.name;
    std::uint32_t parent = o.parentId;
    for (int guard = 0; parent != 0 && guard < 64; ++guard) {
        const StoreObject* p = store.find(parent);
        if (!p)
            break;
        path = p->name + "/" + path;
        parent = p->parentId;
    }
    return "/" + path;
}

} // namespace

int show(const std::vector<std::string>& args) {
    if (args.size() != 1)
        return usage();
    std::string error;
    auto store = Store::load(args[0], &error);
    if (!store) {
        std::fprintf(stderr, "pelrin-virtual-player: %s\n", error.c_str());
        return 1;
    }
    const Store& s = *store;
    const Identity& id = s.identity;
    std::printf("family: %s\nusb: %04x:%04x\n", toString(s.family), id.vendorId, id.productId);
    if (s.family == Family::Mtp)
        std::printf("profile: %s%s\n", s.profile.c_str(), s.mtp.locked ? " (locked)" : "");
    std::printf("manufacturer: %s\nmodel: %s\nserial: %s\n", id.manufacturer.c_str(), id.model.c_str(),
                id.serialNumber.c_str());
    if (s.family == Family::Mtp)
        std::printf("device version: %s\nfriendly name: %s\n", id.deviceVersion.c_str(),
                    id.friendlyName.c_str());
    else
        std::printf("firmware: %s\nhardware: %s\nsdmi id: %s\nowner: %s\n", id.firmwareVersion.c_str(),
                    id.hardwareRevision.c_str(), id.sdmiId.c_str(), s.owner.c_str());
    std::printf("battery: %d/%d%s%s\n", s.power.batteryLevel, s.power.batteryMaximum,
                s.power.charging ? " charging" : "", s.power.auxPower ? " aux-power" : "");
    std::printf("clock offset: %" PRId64 " s\n", s.clockOffset);
    for (const Storage& st : s.storages)
        std::printf("storage %08x \"%s\": capacity %" PRIu64 ", free %" PRIu64 "\n", st.id,
                    st.description.c_str(), st.capacity, s.freeBytes(st.id));
    // Indexed by the value of StoreObject::Kind, so the size and the summary line at the end
    // follow the order Folder, File, Track, Playlist, Album. A new kind needs a larger array and a
    // change there.
    std::size_t counts[5] = {};
    // The map is ordered by id, so the same store is listed in the same order each time.
    for (const auto& [oid, o] : s.objects()) {
        ++counts[static_cast<int>(o.kind)];
        std::printf("%u %s %s", oid, kindName(o.kind), pathOf(s, o).c_str());
        if (o.kind != StoreObject::Kind::Folder)
            std::printf(" size %" PRIu64 "%s", o.content.size(), o.content.isSynthetic() ? " synthetic" : "");
        if (o.kind == StoreObject::Kind::Track)
            std::printf(" | %s | %s | %s | %s | %u | #%u | %u ms | %s | rating %u", o.title.c_str(),
                        o.artist.c_str(), o.album.c_str(), o.genre.c_str(), o.year, o.trackNumber,
                        o.durationMs, o.codec.c_str(), o.rating);
        if (o.kind == StoreObject::Kind::Playlist || o.kind == StoreObject::Kind::Album) {
            std::printf(" | %s |", o.title.c_str());
            // References are printed as bare ids in their stored order, which is the play order of
            // a playlist; each can be looked up in the first column of the listing.
            for (std::uint32_t r : o.references)
                std::printf(" %u", r);
        }
        if (o.picture)
            std::printf(" | picture %ux%u %" PRIu64 " bytes", o.picture->width, o.picture->height,
                        o.picture->content.size());
        std::printf("\n");
    }
    std::printf("%zu folders, %zu files, %zu tracks, %zu playlists, %zu albums\n", counts[0], counts[1],
                counts[2], counts[3], counts[4]);
    return 0;
}

} // namespace testbed::tool
