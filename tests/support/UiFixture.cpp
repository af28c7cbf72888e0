/*
 * Drives a MainController against virtual players and gives tests the means to wait for it, drop
 * files on it and compare what it wrote. A test calls start() before anything that touches the
 * controller, such as drained() or connect(). Waits spin the main event loop instead of blocking,
 * because the worker calls into that thread. The virtual bus and the default track list folder are
 * shared by the whole process, so SetUp() clears both.
 */
#include "UiFixture.h"

#include "app/MyNSWindow.h"
#include "device/TrackListCache.h"
#include "views/MyFileTab.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

void UiTest::SetUp() {
    ASSERT_TRUE(scratch.isValid());
    testbed::VirtualBus::instance().reset();
    // The track lists kept by earlier tests of the process are no part of this one.
    QDir(TrackListCache::defaultFolder()).removeRecursively();
    m_settings = std::make_unique<SettingsStore>(scratch.filePath(u"settings.ini"_s));
    // Tests connect when they mean to.
    m_settings->setBool(u"connectOnStartup"_s, false);
    m_settings->setBool(u"connectOnPlug"_s, false);
    alerts = std::make_unique<ScriptedAlertPresenter>();
}

void UiTest::TearDown() {
    // The controller goes first: it was given a raw pointer to the settings, and its shutdown
    // still finds the scripted presenter installed. The bus is reset after that.
    controller.reset();
    alerts.reset();
    testbed::VirtualBus::instance().reset();
}

void UiTest::start(const std::function<void(MainController&)>& before, bool realTerminate) {
    controller = std::make_unique<MainController>(m_settings.get());
    if (!realTerminate)
        controller->setTerminateHandler([this] { ++terminations; });
    if (before)
        before(*controller);
    controller->awakeFromNib();
}

std::shared_ptr<testbed::Store> UiTest::plug(testbed::Family family, int tracks,
                                             const std::function<void(testbed::Store&)>& configure) {
    store = testbed::Store::create(family);
    if (tracks > 0) {
        testbed::Population population;
        population.tracks = tracks;
        testbed::populate(*store, population);
    }
    // Runs after the population, so that it can change what was filled in, and before the
    // plugging, so that the player appears with its final content.
    if (configure)
        configure(*store);
    plugged = testbed::VirtualBus::instance().plug(testbed::makePlayer(store));
    return store;
}

std::uint32_t UiTest::addTrack(const std::string& name, const std::string& title, std::uint64_t size,
                               std::uint64_t seed) {
    // Held until the return, so that the folder lookup and the insertion happen under one lock.
    // Without a Music folder the parent is 0.
    auto lock = store->lock();
    testbed::StoreObject object;
    object.kind = testbed::StoreObject::Kind::Track;
    object.parentId = store->rootFolder("Music") ? store->rootFolder("Music")->id : 0;
    object.name = name;
    object.format = 0x3009; // MP3
    object.title = title;
    object.content = testbed::Content::synthetic(size, seed);
    return store->add(object).id;
}

void UiTest::unplug() {
    testbed::VirtualBus::instance().unplug(plugged);
}

bool UiTest::waitFor(const std::function<bool()>& done, int milliseconds) {
    return serveUntil(done, milliseconds);
}

namespace {

bool findingFiles(MainController& controller) {
    const auto tabs = controller.windowMain()->findChildren<MyFileTab*>();
    return std::any_of(tabs.begin(), tabs.end(), [](const MyFileTab* tab) { return tab->isFindingFiles(); });
}

} // namespace

bool UiTest::filesFound() {
    return waitFor([&] { return !findingFiles(*controller); });
}

bool UiTest::drained(int milliseconds) {
    NJBQueueConsumer& worker = controller->engine().consumer();
    // A copy looks for its files off the main thread before it queues anything.
    return waitFor(
        [&] {
            // An empty queue alone does not show that the last task has finished, so the worker
            // must also be back in its wait.
            return !findingFiles(*controller) && worker.queueCondition() == NJBQueueConsumer::queueEmpty &&
                   worker.isWaitingForTasks();
        },
        milliseconds);
}

bool UiTest::connect(int milliseconds) {
    controller->connectToNJB();
    // The connection is asked about only once the worker is idle; a timeout gives false at once.
    return drained(milliseconds) && njb().isConnected();
}

std::shared_ptr<NJBQueueItem> UiTest::visibleTask(std::function<std::shared_ptr<NJBTransactionResult>()> work,
                                                  int status) {
    auto task = NJBQueueItem::call(std::move(work));
    task->setStatus(status);
    return task;
}

int UiTest::exec(const std::function<void()>& begin) {
    QTimer guard;
    guard.setSingleShot(true);
    // The -1 becomes the result of exec() below. The guard is a local, so it dies with this call
    // and cannot end a later loop.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    // A guard against a story that never ends, wide enough for a sanitizer build of a loaded machine.
    guard.start(60000);
    // Deferred by a zero timer because an exit requested before the loop runs would have no effect
    // on it.
    QTimer::singleShot(0, begin);
    return QApplication::exec();
}

bool UiTest::playerReleased() const {
    bool open = false;
    // Replays the trace in order, so the last open or close decides: Open, Close, Open counts as
    // held. A player that was never opened counts as released, and without a plugged player the
    // entries of all devices count.
    for (const testbed::TraceEntry& entry : testbed::VirtualBus::instance().trace()) {
        if (plugged && entry.deviceId != plugged->id())
            continue;
        if (entry.kind == testbed::TraceEntry::Kind::Open)
            open = true;
        else if (entry.kind == testbed::TraceEntry::Kind::Close)
            open = false;
    }
    return !open;
}

bool UiTest::dropFiles(QWidget* target, const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    return dropUrls(target, urls);
}

bool UiTest::dropUrls(QWidget* target, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Ignored first, so that isAccepted() turns true only when a receiver accepts the event. A
    // refusal at the enter or move stage ends the drag there, and no drop is sent.
    enter.ignore();
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    dropped.ignore();
    QCoreApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

void UiTest::writePatternFile(const QString& path, qint64 size, int seed) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // One 1 MiB block is filled once and reused, which keeps large files cheap. Byte 512 with seed
    // 1 is (67072 + 17 + 1) & 0xff = 18. Seeds that differ by a multiple of 256 give the same
    // pattern.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char((i * 131 + seed * 17 + (i >> 9)) & 0xff);
    for (qint64 written = 0, index = 0; written < size; ++index) {
        // Only the first eight bytes change between blocks. A file of 2.5 MiB gets the indices 0,
        // 1 and 2, the last in a half block.
        std::memcpy(block.data(), &index, sizeof index);
        const qint64 part = std::min<qint64>(block.size(), size - written);
        ASSERT_EQ(file.write(block.constData(), part), part);
        written += part;
    }
}

QString UiTest::hashOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"unreadable"_s;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

UiTest::Tree UiTest::treeOf(const QString& root, bool withHidden) {
    Tree tree;
    // System also lists links whose target is missing.
    QDir::Filters filters = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
    if (withHidden)
        filters |= QDir::Hidden;
    QDirIterator walk(root, filters, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        // A link to a folder counts as a folder, but the walk does not descend into it, as it is
        // not told to follow links.
        tree[QDir(root).relativeFilePath(path)] = walk.fileInfo().isDir() ? u"folder"_s : hashOf(path);
    }
    return tree;
}
