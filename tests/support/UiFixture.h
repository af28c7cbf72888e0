#pragma once

#include "ScriptedAlertPresenter.h"
#include "ServeUntil.h"
#include "app/MainController.h"
#include "bus/VirtualBus.h"
#include "device/NJB.h"
#include "engine/NJBQueueConsumer.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusDisplayer.h"
#include "engine/TaskEngine.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "player/PlayerFactory.h"
#include "preferences/Preferences.h"
#include "store/Store.h"
#include "views/MyTab.h"
#include "views/QueueTab.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

// A stand-in for the views that other parts of the window provide: it counts its loads and answers the menu
// queries as told.
class ProbeTab : public MyTab {
public:
    explicit ProbeTab(QString name) : m_name(std::move(name)) {}
    QString label() const override { return m_name; }
    void onConnectAndActive() override { ++loads; }
    void copyFromNJB() override { ++copiesFrom; }
    void copyToNJB() override { ++copiesTo; }
    bool canCopyFromNJB() const override { return canCopy; }
    bool canCopyToNJB() const override { return canCopy; }
    void menuDelete() override { ++deletes; }
    bool menuShouldDelete() const override { return canDelete; }
    void onFirstResponderChange(QWidget* responder) override { responders.push_back(responder); }

    int loads = 0;
    int copiesFrom = 0;
    int copiesTo = 0;
    int deletes = 0;
    bool canCopy = true;
    bool canDelete = true;
    std::vector<QWidget*> responders;

private:
    QString m_name;
};

// The whole application as main() builds it, on a settings file of its own, with scripted alerts, against
// virtual players on the bus under the real libmtp and libnjb.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Stored settings to start with (before start()).
    SettingsStore& settings() { return *m_settings; }
    // Builds the controller; `before` may install views or change settings before the awake step. Unless
    // `realTerminate`, terminating is only counted instead of ending the event loop.
    void start(const std::function<void(MainController&)>& before = {}, bool realTerminate = false);
    // Runs the application's event loop as main() does, until the program ends it (or a 20 s guard, which
    // answers -1); `begin` runs first inside the loop.
    int exec(const std::function<void()>& begin);
    // The player's last open handle on the bus has been closed again.
    bool playerReleased() const;
    std::shared_ptr<testbed::Store> plug(testbed::Family family, int tracks = 0,
                                         const std::function<void(testbed::Store&)>& configure = {});
    void unplug();
    // Puts an MP3 track of `size` synthetic bytes into the plugged player's music folder; answers its id.
    std::uint32_t addTrack(const std::string& name, const std::string& title, std::uint64_t size,
                           std::uint64_t seed);

    // Spins the event loop (which serves the worker) until done() or the deadline.
    static bool waitFor(const std::function<bool()>& done, int milliseconds = 30000);

public:
    // A real drag of local files onto target, dropped where it was accepted: answers whether the drop was.
    static bool dropFiles(QWidget* target, const QStringList& paths);
    // The same with the URLs as given, as a file manager sends a name that is not valid text.
    static bool dropUrls(QWidget* target, const QList<QUrl>& urls);
    // A file of size bytes that differ from block to block and from seed to seed, so that a misplaced or
    // foreign block shows; fast enough for files of 100 MB. Its folder is made when missing.
    static void writePatternFile(const QString& path, qint64 size, int seed);
    // Relative path → content hash for files, "folder" for folders.
    using Tree = std::map<QString, QString>;
    static QString hashOf(const QString& path);
    // The tree below root; hidden entries (and what is below them) are left out unless asked for.
    static Tree treeOf(const QString& root, bool withHidden);

protected:
    // Every queued task has run and the worker waits again.
    bool drained(int milliseconds = 30000);
    // No copy is still looking for its files (off the main thread): what it queues is queued.
    bool filesFound();
    bool connect(int milliseconds = 30000);

    NJB& njb() const { return *controller->theNJB(); }
    QueueTab& queue() const { return *controller->queueTab(); }
    int rowState(int row) const { return queue().queueItems().at(std::size_t(row))->status(); }
    QString rowResult(int row) const { return queue().queueItems().at(std::size_t(row))->resultString(); }
    // A task on the worker that the user sees, queued through a view.
    std::shared_ptr<NJBQueueItem> visibleTask(std::function<std::shared_ptr<NJBTransactionResult>()> work,
                                              int status = StatusCode::UploadingTrack);

    QTemporaryDir scratch;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<ScriptedAlertPresenter> alerts;
    std::unique_ptr<MainController> controller;
    std::shared_ptr<testbed::Store> store;
    testbed::PluggedDevicePtr plugged;
    int terminations = 0;
};
