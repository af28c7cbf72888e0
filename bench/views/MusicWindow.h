#pragma once

// The music view as the program shows it, for the benchmarks that drop files on it: a window made from the
// settings given, connected to the plugged player, and a drop whose uploads are waited for.
#include "app/MainController.h"
#include "app/MyNSWindow.h"
#include "device/NJB.h"
#include "engine/NJBQueueConsumer.h"
#include "engine/TaskEngine.h"
#include "platform/SettingsStore.h"
#include "views/MusicTab.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDropEvent>
#include <QEventLoop>
#include <QMimeData>
#include <QTableView>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

namespace musicwindow {

// Runs an event loop that sleeps between events, as the program's does, until `done` or the deadline: a loop
// of processEvents calls would spin, and on a busy machine take the worker's processor from it.
inline bool serve(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    if (done())
        return true;
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    look.start(2);
    loop.exec();
    return done();
}

// The window of `settings`, shown on the music view and connected, with the player's list read.
inline std::unique_ptr<MainController> open(SettingsStore& settings) {
    settings.setBool(QStringLiteral("connectOnStartup"), false);
    settings.setInteger(QStringLiteral("startupTab"), MainController::MusicView);
    auto controller = std::make_unique<MainController>(&settings);
    controller->setTerminateHandler([] {});
    controller->awakeFromNib();
    controller->windowMain()->resize(1200, 800);
    controller->windowMain()->show();
    auto& music = *static_cast<MusicTab*>(controller->musicTab());
    controller->connectToNJB();
    serve(
        [&] {
            return controller->theNJB()->isConnected() && music.trackListUpToDate() &&
                   controller->engine().consumer().isWaitingForTasks();
        },
        60000);
    return controller;
}

inline MusicTab& musicView(MainController& controller) {
    return *static_cast<MusicTab*>(controller.musicTab());
}

// Drops the files on the player's table as the desktop would, and waits for the queue to run dry (the drop's
// files are looked for off the main thread first; the queue is empty until they are found).
inline bool dropAndWait(MainController& controller, const QList<QUrl>& urls) {
    MusicTab& music = musicView(controller);
    QMimeData mime;
    mime.setUrls(urls);
    QWidget* target = music.njbTable()->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    NJBQueueConsumer& worker = controller.engine().consumer();
    return serve(
        [&] {
            return !music.isFindingFiles() && worker.queueCondition() == NJBQueueConsumer::queueEmpty &&
                   worker.isWaitingForTasks();
        },
        600000);
}

} // namespace musicwindow
