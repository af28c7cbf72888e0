/*
 * Passes USB arrivals and departures from a libusb thread to the thread that called start.
 * onHotplug drops devices of no known family, queues the rest under the mutex and writes to the
 * eventfd; the notifier then fires in the starting thread's event loop, where deliverPending
 * empties the queue into the handler. start sets up the context, the eventfd, the notifier and the
 * callback before the thread, and stop ends the thread before it releases them.
 */
#include "device/UsbHotplugMonitor.h"

#include "platform/Log.h"

#include <QSocketNotifier>

#include <libusb.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

struct UsbHotplugMonitor::Private {
    libusb_context* context = nullptr;
    libusb_hotplug_callback_handle callback = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
    Handler handler;
    // The libusb thread hands its events over through this queue and wakes the starting thread's event loop
    // through an eventfd: a plain system call, with no Qt object crossing threads.
    std::mutex mutex;
    std::deque<Event> pending;
    int wakeFd = -1;
    std::unique_ptr<QSocketNotifier> notifier;

    // The read sets the counter back to zero, otherwise the notifier would keep firing. It comes
    // before the swap, so an event queued after the swap leaves a fresh wake-up. Three quick
    // events may give one read of 3 and are all handled in one pass. The swap also lets the
    // handler run without the mutex.
    void deliverPending() {
        quint64 count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
        std::deque<Event> events;
        {
            std::lock_guard lock(mutex);
            events.swap(pending);
        }
        for (const Event& e : events)
            handler(e);
    }

    // Runs on the libusb thread. Returning 0 keeps the callback registered, so it is also the
    // answer for devices that are skipped.
    static int LIBUSB_CALL onHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                                     void* data) {
        auto* self = static_cast<Private*>(data);
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS)
            return 0;
        Event e;
        e.family = SupportedPlayers::familyOf(descriptor.idVendor, descriptor.idProduct);
        if (e.family == SupportedPlayers::Family::None)
            return 0;
        e.arrived = event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED;
        e.busNumber = libusb_get_bus_number(device);
        e.address = libusb_get_device_address(device);
        e.vendorId = descriptor.idVendor;
        e.productId = descriptor.idProduct;
        {
            std::lock_guard lock(self->mutex);
            self->pending.push_back(e);
        }
        // Written after the event is queued, so the woken thread finds it; an eventfd takes
        // exactly eight bytes.
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(self->wakeFd, &one, sizeof one);
        return 0;
    }
};

UsbHotplugMonitor::UsbHotplugMonitor() : d(std::make_unique<Private>()) {}

UsbHotplugMonitor::~UsbHotplugMonitor() {
    stop();
}

// When already running this returns true and keeps the earlier handler; the new one is ignored.
bool UsbHotplugMonitor::start(Handler handler) {
    if (isRunning())
        return true;
    if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        Log::write(u"USB hot plug is not available"_s);
        return false;
    }
    if (libusb_init(&d->context) != LIBUSB_SUCCESS) {
        d->context = nullptr;
        Log::write(u"Could not watch the USB bus"_s);
        return false;
    }
    d->handler = std::move(handler);
    // Non-blocking, so that a read with nothing to collect cannot hang the event loop.
    d->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d->wakeFd < 0) {
        libusb_exit(d->context);
        d->context = nullptr;
        return false;
    }
    d->notifier = std::make_unique<QSocketNotifier>(d->wakeFd, QSocketNotifier::Read);
    Private* p = d.get();
    QObject::connect(d->notifier.get(), &QSocketNotifier::activated, [p] { p->deliverPending(); });
    // Without enumeration: a player already plugged in is the start-up connect's business.
    const int answer = libusb_hotplug_register_callback(
        d->context, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT,
        LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        &Private::onHotplug, d.get(), &d->callback);
    if (answer != LIBUSB_SUCCESS) {
        Log::write(u"Could not watch the USB bus: %1"_s.arg(QString::fromUtf8(libusb_error_name(answer))));
        // stop copes with this half-built state: the thread is not joinable yet, and the rest is
        // released as usual.
        stop();
        return false;
    }
    // An earlier stop leaves the flag set, and the new thread would then end at once.
    d->stopping.store(false);
    d->thread = std::thread([p] {
        while (!p->stopping.load()) {
            // Sleeps in libusb until an event arrives or stop() interrupts it; the timeout is only a
            // backstop.
            timeval timeout{3600, 0};
            libusb_handle_events_timeout_completed(p->context, &timeout, nullptr);
        }
    });
    return true;
}

// The flag is set before the interrupt so that the woken loop sees it and ends. Once the thread is
// joined nothing else touches the queue, so it is cleared without the mutex, and events not yet
// delivered are dropped.
void UsbHotplugMonitor::stop() {
    if (!d->context)
        return;
    d->stopping.store(true);
    libusb_interrupt_event_handler(d->context);
    if (d->thread.joinable())
        d->thread.join();
    if (d->callback)
        libusb_hotplug_deregister_callback(d->context, d->callback);
    d->callback = 0;
    libusb_exit(d->context);
    d->context = nullptr;
    // The notifier goes before the descriptor it watches is closed.
    d->notifier.reset();
    if (d->wakeFd >= 0)
        ::close(d->wakeFd);
    d->wakeFd = -1;
    d->pending.clear();
    d->handler = {};
}

bool UsbHotplugMonitor::isRunning() const {
    return d->context != nullptr;
}
