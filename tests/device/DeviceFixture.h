#pragma once

#include "ServeUntil.h"
#include "bus/VirtualBus.h"
#include "device/NJB.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusDisplayer.h"
#include "engine/StatusView.h"
#include "engine/TaskEngine.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "player/PlayerFactory.h"
#include "store/Store.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class DataFile;

// A finished transfer's result: its speed where it could be timed, and never a speed of nothing.
inline bool statesSpeedIfAny(const QString& result) {
    return result.isEmpty() ||
           (result.startsWith(QStringLiteral("Speed ")) && result.endsWith(QStringLiteral(" Mbps")) &&
            result != QStringLiteral("Speed 0.0 Mbps"));
}

class RecordingStatusView : public StatusView {
public:
    void showStatusText(const QString& text) override { texts.push_back(text); }
    void showTaskProgress(double percent) override { task.push_back(percent); }
    void showTotalProgress(double) override {}
    void showDiskSpaceText(const QString&) override {}
    // The tests look at every status text and act on given progress reports.
    bool drawsEveryReport() const override { return true; }
    std::vector<QString> texts;
    std::vector<double> task;
};

// A device object wired as the program wires it: a status displayer, a started task engine whose worker runs
// the device operations, and the main thread serving the worker's calls. Players are plugged into the virtual
// bus underneath the real libmtp and libnjb.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<testbed::Store> makeStore(testbed::Family family, int tracks = 0, int files = 0,
                                              int playlists = 0);
    testbed::PluggedDevicePtr plug(const std::shared_ptr<testbed::Store>& store);
    void unplug();
    // Connects on the worker and expects success.
    void connect();

    // Runs the function on the worker as a task and waits for it, serving the main thread meanwhile.
    template <class F>
    auto run(F function) -> decltype(function());
    void runTask(const std::function<void()>& function);
    // Queues the function on the worker as a task and returns at once; the flag turns true when it has run.
    std::shared_ptr<std::atomic<bool>> startTask(std::function<void()> function);
    // Serves the main thread until done() or the deadline.
    static bool serveUntil(const std::function<bool()>& done, int milliseconds = 120000);

    int count(const QString& notification) const;
    // Downloads a file whose name came from the player into `folder`: a plain name arrives whole, with the
    // player's bytes; a path or an over-long name is refused; and whatever arrives lands in the folder
    // itself.
    void expectDownloadStaysInside(const std::shared_ptr<DataFile>& file, const QString& folder);
    std::vector<std::uint32_t>
    operations(std::uint32_t code) const; // the traced protocol operations of a code

    QTemporaryDir scratch;
    RecordingStatusView view;
    std::shared_ptr<StatusDisplayer> status;
    std::unique_ptr<TaskEngine> engine;
    std::shared_ptr<NJB> njb;
    std::shared_ptr<testbed::Store> store;
    std::shared_ptr<testbed::UsbDevice> player;
    testbed::PluggedDevicePtr plugged;
    std::vector<QString> notifications;
};

template <class F>
auto DeviceTest::run(F function) -> decltype(function()) {
    using R = decltype(function());
    if constexpr (std::is_void_v<R>) {
        runTask([&] { function(); });
    } else {
        std::optional<R> answer;
        runTask([&] { answer.emplace(function()); });
        return std::move(*answer);
    }
}

// The testbed's player trees as the tests look at them.
std::vector<const testbed::StoreObject*> objectsOfKind(const testbed::Store& store,
                                                       testbed::StoreObject::Kind kind);
const testbed::StoreObject* objectNamed(const testbed::Store& store, const std::string& name);

QByteArray readFile(const QString& path);
// The bytes the player holds for an object or a picture.
QByteArray bytesOf(const testbed::Content& content);
QByteArray contentOf(const testbed::StoreObject& object);
// Writes `size` random bytes to a local file and answers its path.
QString writeLocalFile(const QString& path, qsizetype size);
