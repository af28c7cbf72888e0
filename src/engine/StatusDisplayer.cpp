#include "engine/StatusDisplayer.h"

#include "engine/Queue.h"
#include "engine/StatusCode.h"
#include "engine/StatusView.h"
#include "model/FilesizeFormatter.h"
#include "platform/Log.h"
#include "platform/Notifications.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace {

constexpr std::array<const char*, StatusCode::Count> statusTexts = {
    QT_TRANSLATE_NOOP("StatusDisplayer", "Connected"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Disconnected"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Uploading Track"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Uploading File"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "No NJB Devices Found"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Downloading Track List"),
    nullptr, // 6: the idle text
    QT_TRANSLATE_NOOP("StatusDisplayer", "Downloading File List"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Updating Track Tag"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Could Not Open NJB"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Could Not Capture NJB"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Downloading Track"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Downloading File"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Connecting"),
    nullptr, // 14: a task that was given no code
    QT_TRANSLATE_NOOP("StatusDisplayer", "Deleting Track"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Disconnecting"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Deleting File"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Downloading Jukebox Settings"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Updating Jukebox Settings"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Downloading Playlists"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Updating Playlist"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Deleting Playlist"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Creating Folder"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Uploading Album Art"),
};

// The codes that say what the connection is rather than what a task does; each becomes the idle text.
constexpr std::array idleCodes = {StatusCode::Connected,      StatusCode::Disconnected,
                                  StatusCode::NoDevicesFound, StatusCode::Idle,
                                  StatusCode::CouldNotOpen,   StatusCode::CouldNotCapture};

} // namespace

StatusDisplayer::StatusDisplayer(StatusView* view) : m_view(view), m_mainThread(QThread::currentThread()) {
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, Notifications::connected, [this](const Notification& n) { NJBConnected(n); });
    center.addObserver(this, Notifications::disconnected,
                       [this](const Notification& n) { NJBDisconnected(n); });
    setStatus(StatusCode::Disconnected);
}

StatusDisplayer::~StatusDisplayer() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

void StatusDisplayer::setView(StatusView* view) {
    m_view = view;
    forgetShownProgress();
    std::lock_guard lock(m_mutex);
    m_shownStatusText.clear();
    m_shownDiskSpaceText.clear();
}

void StatusDisplayer::setMainThreadQueue(std::shared_ptr<Queue> queue) {
    std::lock_guard lock(m_mutex);
    m_mainThreadQueue = std::move(queue);
}

void StatusDisplayer::setMainThreadQueueLock(std::shared_ptr<std::mutex> lock) {
    std::lock_guard guard(m_mutex);
    m_mainThreadQueueLock = std::move(lock);
}

void StatusDisplayer::setMainThreadProxy(std::shared_ptr<MainThreadEndpoint> proxy) {
    std::lock_guard lock(m_mutex);
    m_mainThreadProxy = std::move(proxy);
}

std::shared_ptr<MainThreadEndpoint> StatusDisplayer::proxy() const {
    std::lock_guard lock(m_mutex);
    return m_mainThreadProxy;
}

bool StatusDisplayer::isMainThread() const {
    return QThread::currentThread() == m_mainThread;
}

bool StatusDisplayer::isIdleStatus(int code) {
    return std::find(idleCodes.begin(), idleCodes.end(), code) != idleCodes.end();
}

QString StatusDisplayer::statusStringForStatus(int code) const {
    if (code == StatusCode::Idle)
        return idleString();
    if (code >= 0 && code < int(statusTexts.size()) && statusTexts[std::size_t(code)])
        return QCoreApplication::translate("StatusDisplayer", statusTexts[std::size_t(code)]);
    Log::write(u"Unknown status %1 in StatusDisplayer.statusStringForStatus"_s.arg(code));
    return QCoreApplication::translate("StatusDisplayer", "Unknown Status");
}

void StatusDisplayer::setStatus(int code) {
    const QString text = statusStringForStatus(code);
    if (isIdleStatus(code))
        setIdleString(text);
    showText(text);
}

void StatusDisplayer::showText(const QString& text) {
    {
        std::lock_guard lock(m_mutex);
        if (m_shownStatusText == text && !m_shownStatusText.isNull())
            return;
    }
    runInMainThread([this, text] {
        if (m_view)
            m_view->showStatusText(text);
        std::lock_guard lock(m_mutex);
        m_shownStatusText = text;
    });
}

QString StatusDisplayer::idleString() const {
    std::lock_guard lock(m_mutex);
    return m_idleString.isNull() ? u""_s : m_idleString;
}

void StatusDisplayer::setIdleString(const QString& text) {
    std::lock_guard lock(m_mutex);
    m_idleString = text.isNull() ? u""_s : text;
}

void StatusDisplayer::startTask(const std::shared_ptr<NJBQueueItem>& task) {
    forgetShownProgress();
    postNotificationName(Notifications::taskStarting, task);
}

void StatusDisplayer::incrementTaskCount() {
    m_taskCount.fetch_add(1);
}

void StatusDisplayer::cancelTasks(unsigned n) {
    m_taskCount.fetch_sub(n);
}

void StatusDisplayer::taskComplete(const std::shared_ptr<NJBTransactionResult>& result) {
    const quint32 complete = m_tasksComplete.fetch_add(1) + 1;

    const quint64 total = m_totalDiskSpace.load();
    const quint64 used = total - m_freeDiskSpace.load();
    QString diskText =
        u"%1 / %2"_s.arg(FilesizeFormatter::filesizeString(used), FilesizeFormatter::filesizeString(total));
    {
        std::lock_guard lock(m_mutex);
        if (diskText == m_shownDiskSpaceText)
            diskText.clear();
    }

    const quint32 count = m_taskCount.load();
    double totalProgress = -1;
    if (count != 0)
        totalProgress = complete * 100.0 / count;
    else
        Log::write(u"taskCount == 0 in taskComplete!"_s);
    if (totalProgress >= 0 && m_shownTotalStep.load() == StatusView::progressStep(totalProgress))
        totalProgress = -1;

    // The disk text and the total bar in one hand-over, each only when it changes.
    if (!diskText.isEmpty() || totalProgress >= 0) {
        runInMainThread([this, diskText, totalProgress] {
            if (!diskText.isEmpty())
                displayDiskSpaceText(diskText);
            if (totalProgress >= 0)
                displayTotalProgress(totalProgress);
        });
    }

    postNotificationName(Notifications::taskComplete, result);
}

void StatusDisplayer::updateTaskProgress(double progress) {
    const quint32 count = m_taskCount.load();
    double total = -1;
    if (count == 0) {
        Log::write(u"taskCount == 0 in updateTaskProgress! (this is normal if sent setIdle when was idle)"_s);
    } else {
        total = (m_tasksComplete.load() * 100.0 + progress) / count;
        if (total > 100.0) {
            Log::write(u"totalProgress > 100.0 in updateTaskProgress"_s);
            total = -1;
        }
    }
    // The bars draw whole steps: a report that leaves both where they are needs no trip to the main thread.
    if (m_shownTaskStep.load() == StatusView::progressStep(progress) &&
        (total < 0 || m_shownTotalStep.load() == StatusView::progressStep(total)))
        return;
    // The task bar and the total bar are drawn in one hand-over: both must be shown before this returns.
    runInMainThread([this, progress, total] {
        displayTaskProgress(progress);
        if (total >= 0)
            displayTotalProgress(total);
    });
}

void StatusDisplayer::updateTotalProgress(double progress) {
    if (m_shownTotalStep.load() == StatusView::progressStep(progress))
        return;
    runInMainThread([this, progress] { displayTotalProgress(progress); });
}

void StatusDisplayer::forgetShownProgress() {
    m_shownTaskStep.store(unknownStep);
    m_shownTotalStep.store(unknownStep);
}

void StatusDisplayer::displayTaskProgress(double number) {
    if (m_view)
        m_view->showTaskProgress(number);
    m_shownTaskStep.store(StatusView::progressStep(number));
}

void StatusDisplayer::displayTotalProgress(double number) {
    if (m_view)
        m_view->showTotalProgress(number);
    m_shownTotalStep.store(StatusView::progressStep(number));
}

void StatusDisplayer::displayDiskSpaceText(const QString& text) {
    if (m_view)
        m_view->showDiskSpaceText(text);
    std::lock_guard lock(m_mutex);
    m_shownDiskSpaceText = text;
}

void StatusDisplayer::updateDiskSpace(quint64 total, quint64 free) {
    m_totalDiskSpace.store(total);
    m_freeDiskSpace.store(free);
}

void StatusDisplayer::queueFoundEmpty() {
    m_idleTasksComplete.store(m_tasksComplete.load());
    m_idleTaskCount.store(m_taskCount.load());
    m_idleCountsTaken.store(true);
}

void StatusDisplayer::setIdle() {
    // Take away only what was counted when the queue ran empty: a producer counts its task after enqueueing
    // it, so a task counted since then is one the worker has yet to take, and it stays counted. The display
    // calls below wait for the main thread, which may register new tasks meanwhile.
    if (!m_idleCountsTaken.exchange(false))
        queueFoundEmpty();
    const quint32 complete = m_idleTasksComplete.load();
    const quint32 count = m_idleTaskCount.load();
    forgetShownProgress();
    setStatus(StatusCode::Idle);
    updateTaskProgress(0);
    updateTotalProgress(0);
    m_tasksComplete.fetch_sub(complete);
    m_taskCount.fetch_sub(count);
}

void StatusDisplayer::NJBConnected(const Notification&) {
    setStatus(StatusCode::Connected);
}

void StatusDisplayer::NJBDisconnected(const Notification&) {
    setStatus(StatusCode::Disconnected);
}

void StatusDisplayer::runInMainThread(std::function<void()> function) {
    if (isMainThread()) {
        function();
        return;
    }
    auto task = NJBQueueItem::call(std::move(function));
    task->setDisplayStatus(false);

    std::shared_ptr<MainThreadEndpoint> mainThread = proxy();
    std::shared_ptr<Queue> queue;
    std::shared_ptr<std::mutex> queueLock;
    {
        std::lock_guard lock(m_mutex);
        queue = m_mainThreadQueue;
        queueLock = m_mainThreadQueueLock;
    }
    if (!mainThread || !queue || !queueLock) {
        Log::write(u"No way into the main thread yet; a display update was dropped"_s);
        return;
    }
    {
        std::lock_guard lock(*queueLock);
        queue->addObject(std::move(task));
    }
    mainThread->consumeQueue();
}

void StatusDisplayer::postNotificationName(const QString& name, const ObjectRef& object) {
    if (isMainThread()) {
        NotificationCenter::defaultCenter().postNotificationName(name, object);
        return;
    }
    if (std::shared_ptr<MainThreadEndpoint> mainThread = proxy())
        mainThread->postNotificationName(name, object);
    else
        Log::write(u"No way into the main thread yet; %1 was not posted"_s.arg(name));
}
