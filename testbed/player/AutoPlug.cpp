/*
 * Plugs virtual players into the bus from environment variables and lets a FIFO steer them
 * afterwards. plugFromEnvironment() loads each listed store, makes its player and plugs it; for
 * directories also named as controlled, serveControl() starts a detached thread that holds the
 * player and its current plug handle. A directory that fails to load or has no player is reported
 * on stderr and skipped, so the rest still get plugged.
 */
#include "AutoPlug.h"

#include "bus/VirtualBus.h"
#include "mtp/MtpPlayer.h"
#include "player/PlayerFactory.h"
#include "store/Store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testbed {

namespace {

// Serves one directory's control FIFO for the life of the process. Opened for reading and writing, so that
// the last writer going away is no end of file.
void serveControl(std::string path, std::shared_ptr<UsbDevice> player, PluggedDevicePtr plugged) {
    // Without O_CREAT the FIFO must already exist; if it cannot be opened, the player stays
    // plugged but has no control.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "pelrin-virtual-player: cannot open %s\n", path.c_str());
        return;
    }
    // The thread shares ownership of the player, so it survives being unplugged and can be plugged
    // in again. The lambda is mutable because each plug replaces the handle.
    std::thread([fd, player = std::move(player), plugged = std::move(plugged)]() mutable {
        std::string line;
        char c;
        for (;;) {
            const ssize_t n = ::read(fd, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            if (c != '\n') {
                line += c;
                continue;
            }
            // Commands that change nothing, such as "plug" while plugged in, are ignored, as are
            // unknown lines.
            if (line == "plug" && !plugged->plugged())
                plugged = VirtualBus::instance().plug(player);
            else if (line == "unplug" && plugged->plugged())
                VirtualBus::instance().unplug(plugged);
            else if (auto mtp = std::dynamic_pointer_cast<MtpPlayer>(player);
                     mtp && (line == "lock" || line == "unlock"))
                mtp->setLocked(line == "lock");
            line.clear();
        }
        ::close(fd);
    }).detach();
}

// Empty pieces are dropped: "/a::/b:" gives "/a" and "/b", and an empty string gives an empty
// list.
std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            out.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

std::string controlPath(const std::string& dir) {
    return dir + "/.control";
}

void plugFromEnvironment() {
    static std::once_flag once;
    // The first call uses up the flag even when the variable is unset, so setting it later has no
    // effect.
    std::call_once(once, [] {
        const char* value = std::getenv(kPlayerEnvironmentVariable);
        if (!value || !*value)
            return;
        if (const char* speed = std::getenv(kBusSpeedEnvironmentVariable); speed && *speed)
            VirtualBus::instance().setBandwidthLimit(std::strtoull(speed, nullptr, 10));
        const char* control = std::getenv(kControlEnvironmentVariable);
        const std::vector<std::string> controlled = splitList(control ? control : "");
        for (const std::string& dir : splitList(value)) {
            std::string error;
            auto store = Store::load(dir, &error);
            if (!store) {
                std::fprintf(stderr, "pelrin-virtual-player: %s\n", error.c_str());
                continue;
            }
            auto player = makePlayer(store);
            if (!player) {
                std::fprintf(stderr, "pelrin-virtual-player: no player for the family \"%s\" of %s\n",
                             toString(store->family), dir.c_str());
                continue;
            }
            auto plugged = VirtualBus::instance().plug(player);
            // Compared as plain text: "/a/" in one variable does not match "/a" in the other.
            if (std::find(controlled.begin(), controlled.end(), dir) != controlled.end())
                serveControl(controlPath(dir), player, plugged);
        }
    });
}

} // namespace testbed
