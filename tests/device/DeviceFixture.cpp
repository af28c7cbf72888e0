/*
 * Gives the device tests a fresh NJB object, a task engine with its worker thread and a virtual
 * bus, and takes them down again in an order that lets the worker finish first. Work on njb is
 * queued as a task while the main thread keeps serving what the worker hands back to it. The
 * store, player and plug handle last used are kept in the fixture, and the free functions below
 * read store contents and local files for comparison.
 */
#include "DeviceFixture.h"

#include "device/TrackListCache.h"
#include "model/DataFile.h"
#include "platform/Notifications.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

void DeviceTest::SetUp() {
    ASSERT_TRUE(scratch.isValid());
    // The bus is one instance for the whole process, so players and trace entries of an earlier
    // test would otherwise show up here.
    testbed::VirtualBus::instance().reset();
    // The track lists kept by earlier tests of the process are no part of this one.
    QDir(TrackListCache::defaultFolder()).removeRecursively();
    status = std::make_shared<StatusDisplayer>(&view);
    engine = std::make_unique<TaskEngine>(status);
    engine->start();
    njb = std::make_shared<NJB>();
    njb->setStatusDisplayer(status);
    njb->setMainThreadChannel(engine->channel());
    for (const QString& name :
         {Notifications::connected, Notifications::disconnected, Notifications::trackListModified}) {
        // Names are kept in the order of posting, and each notification must come from this test's
        // njb.
        NotificationCenter::defaultCenter().addObserver(this, name, [this](const Notification& n) {
            notifications.push_back(n.name);
            EXPECT_EQ(n.object.get(), njb.get());
        });
    }
}

void DeviceTest::TearDown() {
    // The disconnect is itself a task, so it has to run before the engine stops. The observer
    // captures this fixture and must be removed before the fixture is destroyed.
    if (njb)
        run([this] { njb->disconnect(); });
    engine->stop();
    njb.reset();
    NotificationCenter::defaultCenter().removeObserver(this);
    testbed::VirtualBus::instance().reset();
}

std::shared_ptr<testbed::Store> DeviceTest::makeStore(testbed::Family family, int tracks, int files,
                                                      int playlists) {
    auto made = testbed::Store::create(family);
    // With all counts at 0 the store stays just as create() made it.
    if (tracks || files || playlists) {
        testbed::Population population;
        population.tracks = tracks;
        population.files = files;
        population.playlists = playlists;
        testbed::populate(*made, population);
    }
    return made;
}

testbed::PluggedDevicePtr DeviceTest::plug(const std::shared_ptr<testbed::Store>& which) {
    // A second plug() replaces all three members while the earlier player stays on the bus;
    // unplug() then takes out only the latest.
    store = which;
    player = testbed::makePlayer(which);
    EXPECT_TRUE(player);
    plugged = testbed::VirtualBus::instance().plug(player);
    return plugged;
}

void DeviceTest::unplug() {
    testbed::VirtualBus::instance().unplug(plugged);
}

void DeviceTest::connect() {
    std::shared_ptr<NJBTransactionResult> result = run([this] { return njb->connect(); });
    ASSERT_TRUE(result->success()) << result->resultString().toStdString();
    ASSERT_TRUE(njb->isConnected());
}

void DeviceTest::runTask(const std::function<void()>& function) {
    std::shared_ptr<std::atomic<bool>> done = startTask(function);
    // Idle, the worker has waited for the main thread to run what the task handed over without waiting (a
    // notification, say).
    ASSERT_TRUE(serveUntil([&] { return done->load() && engine->consumer().isWaitingForTasks(); }))
        << "the worker did not finish";
}

std::shared_ptr<std::atomic<bool>> DeviceTest::startTask(std::function<void()> function) {
    // Shared with the task, which may outlive a test that gave up waiting for it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto item = NJBQueueItem::call([function = std::move(function), done] {
        // The flag is set only once the function has returned, so whoever sees it true can use the
        // results.
        function();
        done->store(true);
    });
    item->setDisplayStatus(false);
    engine->addToQueue(item);
    return done;
}

bool DeviceTest::serveUntil(const std::function<bool()>& done, int milliseconds) {
    // The leading colons select the free function; without them this member would call itself
    // without end.
    return ::serveUntil(done, milliseconds);
}

void DeviceTest::expectDownloadStaysInside(const std::shared_ptr<DataFile>& file, const QString& folder) {
    const QString name = file->filename();
    SCOPED_TRACE(name.left(40).toStdString());
    // The limit counts encoded bytes, not characters: 200 letters of two bytes each make 400 and
    // are too long.
    const qsizetype bytes = QFile::encodeName(name).size();
    const bool tooLong = bytes > 255;
    // Near the limit, the marks that keep a download from replacing a file of the same name may not fit.
    const bool plain =
        !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/') && bytes < 240;
    // Hidden files are listed too, so that a leftover whose name begins with a dot is noticed.
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // The two are joined as they stand, so folder must end with a slash.
    file->setFullPath(folder + name);
    std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->downloadFile(file); });
    const QStringList after = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // A name that is not one entry of the folder either cannot be written or gets a name of its own there.
    if (name.contains(u'/') || tooLong || !result->success()) {
        // A name with a slash or over 255 bytes has to fail, and a plain one must not. In between
        // either outcome passes: 245 bytes is neither too long nor plain. Any failure must leave
        // the folder's entries as they were.
        EXPECT_FALSE(result->success());
        EXPECT_FALSE(plain) << result->resultString().toStdString() << " "
                            << result->extendedErrorString().toStdString();
        EXPECT_EQ(after, before);
        return;
    }
    // Canonical paths resolve dots and links, so this compares where the file really lies,
    // whatever its name looks like.
    EXPECT_EQ(QFileInfo(file->fullPath()).canonicalPath(), QFileInfo(folder).canonicalFilePath());
    EXPECT_EQ(after.size(), before.size() + 1);
    auto lock = store->lock();
    const testbed::StoreObject* object = store->find(file->itemID());
    ASSERT_TRUE(object);
    EXPECT_EQ(readFile(file->fullPath()), contentOf(*object));
}

int DeviceTest::count(const QString& notification) const {
    return int(std::count(notifications.begin(), notifications.end(), notification));
}

// Answers the first parameter of each matching operation in the order of the trace. An operation
// without parameters counts as 0, so it looks the same as one whose first parameter is 0.
std::vector<std::uint32_t> DeviceTest::operations(std::uint32_t code) const {
    std::vector<std::uint32_t> found;
    for (const testbed::TraceEntry& entry : testbed::VirtualBus::instance().trace()) {
        if (entry.kind == testbed::TraceEntry::Kind::Operation && entry.code == code)
            found.push_back(entry.params.empty() ? 0 : entry.params.front());
    }
    return found;
}

std::vector<const testbed::StoreObject*> objectsOfKind(const testbed::Store& store,
                                                       testbed::StoreObject::Kind kind) {
    // The lock ends with this function but the pointers lead into the store, so a caller that
    // reads them while the worker may change it holds the lock itself. Such a caller locks twice
    // on one thread, which the lock has to permit.
    auto lock = store.lock();
    return store.ofKind(kind);
}

const testbed::StoreObject* objectNamed(const testbed::Store& store, const std::string& name) {
    auto lock = store.lock();
    // The first match in the order of objects() wins when several share a name, and the pointer
    // leads into the store.
    for (const auto& [id, object] : store.objects()) {
        if (object.name == name)
            return &object;
    }
    return nullptr;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, just like one without content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray bytesOf(const testbed::Content& content) {
    const std::vector<std::uint8_t> bytes = content.readAll();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray contentOf(const testbed::StoreObject& object) {
    return bytesOf(object.content);
}

QString writeLocalFile(const QString& path, qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    // The bytes differ from run to run, so tests compare with what was written, not with fixed
    // content.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}
