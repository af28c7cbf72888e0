// A hot-plug client for the tool test: run under `pelrin-virtual-player run`, it watches the bus through
// libusb-1.0's hot-plug events and walks the player through both ways of pulling it out and plugging it in
// again (the plug/unplug commands, then the signals to `run`), printing each event it sees. A third argument
// is a shell command run once the player has arrived, before the first unplug, as a program started beside
// this one.
#include <libusb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

int arrivals = 0;
int departures = 0;

int LIBUSB_CALL onEvent(libusb_context*, libusb_device* device, libusb_hotplug_event event, void*) {
    libusb_device_descriptor d{};
    libusb_get_device_descriptor(device, &d);
    const bool arrived = event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED;
    (arrived ? arrivals : departures)++;
    std::printf("%s %04x:%04x\n", arrived ? "arrived" : "left", d.idVendor, d.idProduct);
    std::fflush(stdout);
    return 0;
}

bool waitFor(libusb_context* context, const int& counter, int value) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (counter < value) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        timeval tv{1, 0};
        libusb_handle_events_timeout_completed(context, &tv, nullptr);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fputs("usage: pelrin-hotplug-probe TOOL DIR [COMMAND]\n", stderr);
        return 2;
    }
    const std::string tool = std::string("'") + argv[1] + "' ";
    const std::string dir = std::string(" '") + argv[2] + "'";
    const char* speed = std::getenv("PELRIN_VIRTUAL_PLAYER_BUS_SPEED");
    std::printf("bus speed %s\n", speed ? speed : "unlimited");
    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0 || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
        return 1;
    libusb_hotplug_callback_handle handle = 0;
    if (libusb_hotplug_register_callback(
            context, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
            LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, onEvent, nullptr, &handle) != 0)
        return 1;
    bool ok = arrivals == 1;
    if (ok && argc == 4) {
        // It stands for another program started beside this one, so it gets none of this run's environment
        // (the front ends preloaded here, the player directories).
        for (const char* name : {"LD_PRELOAD", "PELRIN_VIRTUAL_PLAYER", "PELRIN_VIRTUAL_PLAYER_CONTROL",
                                 "PELRIN_VIRTUAL_PLAYER_BUS_SPEED"})
            ::unsetenv(name);
        std::fflush(stdout);
        ok = std::system(argv[3]) == 0;
    }
    ok = ok && std::system((tool + "unplug" + dir).c_str()) == 0 && waitFor(context, departures, 1);
    ok = ok && std::system((tool + "plug" + dir).c_str()) == 0 && waitFor(context, arrivals, 2);
    ok = ok && ::kill(::getppid(), SIGUSR2) == 0 && waitFor(context, departures, 2);
    ok = ok && ::kill(::getppid(), SIGUSR1) == 0 && waitFor(context, arrivals, 3);
    libusb_hotplug_deregister_callback(context, handle);
    libusb_exit(context);
    std::puts(ok ? "done" : "stuck");
    return ok ? 0 : 1;
}
