#include "engine/StatusDisplayer.h"

#include "engine/ProgressText.h"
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
#include <cmath>
#include <utility>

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
    QT_TRANSLATE_NOOP("StatusDisplayer", "Updating Albums"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Converting Track"),
    QT_TRANSLATE_NOOP("StatusDisplayer", "Summing Up Sync"),
};

// The codes that say what the connection is rather than what a task does; each becomes the idle text.
constexpr std::array idleCodes = {StatusCode::Connected,      StatusCode::Disconnected,
                                  StatusCode::NoDevicesFound, StatusCode::Idle,
                                  StatusCode::CouldNotOpen,   StatusCode::CouldNotCapture};

} // namespace

StatusDisplayer::StatusDisplayer(StatusView* view)
    : m_view(view)
    , m_drawEveryReport(view && view->drawsEveryReport())
    , m_mainThread(QThread::currentThread()) {
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, Notifications::connected, [this](const Notification& n) { NJBConnected(n); });
    center.addObserver(this, Notifications::disconnected,
                       [this](const Notification& n) { NJBDisconnected(n); });
    setStatus(StatusCode::Disconnected);
}

// The observers capture this, so they must be gone before the object is.
StatusDisplayer::~StatusDisplayer() {
    NotificationCenter::defaultCenter().removeObserver(this);
}

void StatusDisplayer::setView(StatusView* view) {
    m_view = view;
    m_drawEveryReport.store(view && view->drawsEveryReport());
    forgetShownProgress();
    std::lock_guard lock(m_mutex);
    m_shownStatusText.clear();
    m_shownDiskSpaceText.clear();
}

bool StatusDisplayer::hasUndrawnReports() const {
    std::lock_guard lock(m_mutex);
    return m_undrawn.statusText || m_undrawn.taskProgress || m_undrawn.totalProgress ||
           m_undrawn.diskSpaceText || m_undrawn.taskText || m_undrawn.totalText;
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
    // A closed channel has run what was posted to it; a new one has nothing on its way yet.
    m_drawPosted = false;
    m_startsOnTheirWay = 0;
    m_olderUndrawn.clear();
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

// An idle code also becomes the text to return to. After 0 the idle text is "Connected"; 2 shows
// "Uploading Track" and leaves it alone; 6 then shows "Connected" again.
void StatusDisplayer::setStatus(int code) {
    const QString text = statusStringForStatus(code);
    if (isIdleStatus(code))
        setIdleString(text);
    showText(text);
}

void StatusDisplayer::showText(const QString& text) {
    std::unique_lock lock(m_mutex);
    if (m_shownStatusText == text && !m_shownStatusText.isNull())
        return;
    m_shownStatusText = text;
    m_undrawn.statusText = text;
    handOver(lock);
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
    std::shared_ptr<MainThreadEndpoint> mainThread = isMainThread() ? nullptr : proxy();
    if (!mainThread) {
        forgetShownProgress();
        postNotificationName(Notifications::taskStarting, task);
        std::unique_lock lock(m_mutex);
        m_undrawn = beginTaskFigures(std::move(m_undrawn));
        handOver(lock);
        return;
    }
    // The window may fall behind the worker by a few starts, no more: a run of tasks that end at once would
    // otherwise pile up thousands of them for it.
    bool behind = false;
    {
        std::lock_guard lock(m_mutex);
        behind = m_startsOnTheirWay >= maxStartsOnTheirWay;
    }
    if (behind)
        runInMainThread([] {});
    Reports before;
    Reports first;
    {
        std::lock_guard lock(m_mutex);
        m_shownTaskStep = unknownStep;
        m_shownTotalStep = unknownStep;
        // A draw already on its way is older than this start: it draws what was reported before it, and
        // nothing of the new task ahead of its start.
        if (m_drawPosted)
            m_olderUndrawn.emplace(m_drawGeneration, std::exchange(m_undrawn, Reports()));
        else
            before = std::exchange(m_undrawn, Reports());
        ++m_drawGeneration;
        m_drawPosted = false;
        ++m_startsOnTheirWay;
        first = beginTaskFigures(Reports());
    }
    // The last task's figures, its successor's start and the new task's empty bar, in the order a start that
    // waited for the window would show them.
    mainThread->post([this, task, before = std::move(before), first = std::move(first)] {
        draw(before);
        NotificationCenter::defaultCenter().postNotificationName(Notifications::taskStarting, task);
        draw(first);
        std::lock_guard lock(m_mutex);
        --m_startsOnTheirWay;
    });
}

StatusDisplayer::Reports StatusDisplayer::beginTaskFigures(Reports reports) {
    // The new task's bar starts empty, with nothing of what the last one moved.
    m_transferring = false;
    m_transferName.clear();
    m_taskHigh = 0;
    if (!m_runStart)
        m_runStart = Clock::now();
    m_shownTaskStep = StatusView::progressStep(0);
    reports.taskProgress = 0;
    m_shownTaskText = {};
    reports.taskText = m_shownTaskText;
    const quint32 count = m_taskCount.load();
    m_shownTotalText = totalLabel(count == 0 ? 0.0 : m_tasksComplete.load() * 100.0 / count);
    reports.totalText = m_shownTotalText;
    return reports;
}

void StatusDisplayer::startUnseenTask() {
    std::lock_guard lock(m_mutex);
    m_taskHigh = 0;
    m_transferring = false;
}

void StatusDisplayer::startTransfer(const QString& name) {
    std::lock_guard lock(m_mutex);
    m_transferName = name;
    m_transferring = true;
    m_transferStart = Clock::now();
}

void StatusDisplayer::endTransfer() {
    std::lock_guard lock(m_mutex);
    m_transferring = false;
}

QString StatusDisplayer::totalLabel(double totalPercent) const {
    const quint32 count = m_taskCount.load();
    if (count == 0)
        return {};
    const quint32 current = qMin(m_tasksComplete.load() + 1, count);
    double secondsLeft = -1;
    if (m_runStart && totalPercent > 0 && totalPercent < 100) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - *m_runStart).count();
        // The run so far is the measure of what is left of it.
        if (elapsed >= 2 * ProgressText::shortestMeasurableSeconds)
            secondsLeft = elapsed * (100 - totalPercent) / totalPercent;
    }
    return ProgressText::totalLabel(current, count, secondsLeft);
}

void StatusDisplayer::incrementTaskCount() {
    m_taskCount.fetch_add(1);
}

// The subtraction is unchecked and unsigned: n must not exceed the tasks still counted, or the
// count wraps round.
void StatusDisplayer::cancelTasks(unsigned n) {
    m_taskCount.fetch_sub(n);
}

void StatusDisplayer::taskComplete(const std::shared_ptr<NJBTransactionResult>& result) {
    const quint32 complete = m_tasksComplete.fetch_add(1) + 1;

    const quint64 total = m_totalDiskSpace.load();
    const quint64 used = total - m_freeDiskSpace.load();
    const QString diskText = m_diskSpaceKnown.load()
                                 ? u"%1 / %2"_s.arg(FilesizeFormatter::filesizeString(used),
                                                    FilesizeFormatter::filesizeString(total))
                                 : QCoreApplication::translate("StatusDisplayer", "Disk usage unknown");

    const quint32 count = m_taskCount.load();
    double totalProgress = -1;
    if (count != 0)
        totalProgress = complete * 100.0 / count;
    else
        Log::write(u"taskCount == 0 in taskComplete!"_s);

    // Left for the main thread: the notification below is handed over after them, so they are drawn first.
    {
        std::unique_lock lock(m_mutex);
        bool changed = false;
        if (diskText != m_shownDiskSpaceText) {
            m_shownDiskSpaceText = diskText;
            m_undrawn.diskSpaceText = diskText;
            changed = true;
        }
        if (totalProgress >= 0 && m_shownTotalStep != StatusView::progressStep(totalProgress)) {
            m_shownTotalStep = StatusView::progressStep(totalProgress);
            m_undrawn.totalProgress = totalProgress;
            changed = true;
        }
        if (totalProgress >= 0) {
            const QString totalText = totalLabel(totalProgress);
            if (totalText != m_shownTotalText) {
                m_shownTotalText = totalText;
                m_undrawn.totalText = totalText;
                changed = true;
            }
        }
        if (changed)
            handOver(lock);
    }

    // Not waited for: the queue view needs the completion before the next task's start, and that start is
    // handed over behind it and waits for both.
    postNotificationNameLater(Notifications::taskComplete, result);
}

void StatusDisplayer::updateTaskProgress(double progress) {
    reportTask(progress, {}, std::nullopt, true);
}

void StatusDisplayer::updateTransferProgress(quint64 done, quint64 total) {
    const double percent = total == 0 ? 0.0 : double(done) * 100.0 / double(total);
    QString subject;
    double seconds = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_transferring) {
            subject = m_transferName;
            seconds = std::chrono::duration<double>(Clock::now() - m_transferStart).count();
        }
    }
    if (subject.isEmpty())
        updateTaskProgress(percent);
    else
        reportTask(percent, subject, ProgressText::transferFigures(done, total, seconds), true);
}

void StatusDisplayer::reportTask(double reported, const QString& subject, std::optional<QString> figures,
                                 bool labelTotal) {
    std::unique_lock lock(m_mutex);
    // A task's bar never goes back: a later phase of the task that counts from the start again (a second
    // exchange, say) holds the bar where it is.
    const double progress = std::isnan(reported) ? m_taskHigh : std::max(reported, m_taskHigh);
    m_taskHigh = progress;
    if (!figures)
        figures = ProgressText::percentFigures(progress);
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
    const std::pair<QString, QString> taskText{subject, *figures};
    const QString totalText = total >= 0 && labelTotal ? totalLabel(total) : m_shownTotalText;
    // The bars draw whole steps: a report that leaves both where they are, with their texts, needs no
    // drawing.
    if (m_shownTaskStep == StatusView::progressStep(progress) && m_shownTaskText == taskText &&
        m_shownTotalText == totalText && (total < 0 || m_shownTotalStep == StatusView::progressStep(total)))
        return;
    // The task bar and the total bar are drawn together.
    m_shownTaskStep = StatusView::progressStep(progress);
    m_undrawn.taskProgress = progress;
    m_shownTaskText = taskText;
    m_undrawn.taskText = taskText;
    if (total >= 0) {
        m_shownTotalStep = StatusView::progressStep(total);
        m_undrawn.totalProgress = total;
    }
    if (totalText != m_shownTotalText) {
        m_shownTotalText = totalText;
        m_undrawn.totalText = totalText;
    }
    handOver(lock);
}

void StatusDisplayer::updateTotalProgress(double progress) {
    std::unique_lock lock(m_mutex);
    if (m_shownTotalStep == StatusView::progressStep(progress))
        return;
    m_shownTotalStep = StatusView::progressStep(progress);
    m_undrawn.totalProgress = progress;
    handOver(lock);
}

void StatusDisplayer::forgetShownProgress() {
    std::lock_guard lock(m_mutex);
    m_shownTaskStep = unknownStep;
    m_shownTotalStep = unknownStep;
}

void StatusDisplayer::displayTaskProgress(double number) {
    std::unique_lock lock(m_mutex);
    m_taskHigh = number;
    m_shownTaskStep = StatusView::progressStep(number);
    m_undrawn.taskProgress = number;
    handOver(lock);
}

void StatusDisplayer::displayTotalProgress(double number) {
    std::unique_lock lock(m_mutex);
    m_shownTotalStep = StatusView::progressStep(number);
    m_undrawn.totalProgress = number;
    handOver(lock);
}

void StatusDisplayer::handOver(std::unique_lock<std::mutex>& lock) {
    if (isMainThread() && m_startsOnTheirWay == 0) {
        lock.unlock();
        drawUndrawn();
        return;
    }
    // On the main thread with a start on its way, which draws the last task's figures first: what is reported
    // now is drawn behind it.
    if (!isMainThread() && m_drawEveryReport.load()) {
        lock.unlock();
        runInMainThread([this] { drawUndrawn(); });
        return;
    }
    // One wake on its way at a time: the reports made meanwhile only replace the values it will draw.
    if (m_drawPosted)
        return;
    std::shared_ptr<MainThreadEndpoint> mainThread = m_mainThreadProxy;
    if (!mainThread) {
        lock.unlock();
        Log::write(u"No way into the main thread yet; a display update waits for it"_s);
        return;
    }
    m_drawPosted = true;
    const quint64 generation = m_drawGeneration;
    lock.unlock();
    // A bar drawn more often than the screen shows it costs the main thread for nothing.
    const std::chrono::steady_clock::time_point lastDraw{
        std::chrono::steady_clock::duration(m_lastDraw.load())};
    mainThread->post([this, generation] { drawPosted(generation); }, lastDraw + frameTime);
}

void StatusDisplayer::drawPosted(quint64 generation) {
    Reports reports;
    {
        std::lock_guard lock(m_mutex);
        if (generation == m_drawGeneration) {
            m_drawPosted = false;
            reports = std::exchange(m_undrawn, Reports());
        } else if (const auto older = m_olderUndrawn.find(generation); older != m_olderUndrawn.end()) {
            // A start came after it and left it what was reported before.
            reports = std::move(older->second);
            m_olderUndrawn.erase(older);
        }
    }
    draw(reports);
}

void StatusDisplayer::drawUndrawn() {
    Reports reports;
    {
        std::lock_guard lock(m_mutex);
        reports = std::exchange(m_undrawn, Reports());
    }
    draw(reports);
}

void StatusDisplayer::draw(const Reports& reports) {
    if (!reports.statusText && !reports.taskProgress && !reports.totalProgress && !reports.diskSpaceText &&
        !reports.taskText && !reports.totalText)
        return;
    if (m_view) {
        if (reports.statusText)
            m_view->showStatusText(*reports.statusText);
        if (reports.taskProgress)
            m_view->showTaskProgress(*reports.taskProgress);
        if (reports.totalProgress)
            m_view->showTotalProgress(*reports.totalProgress);
        if (reports.diskSpaceText)
            m_view->showDiskSpaceText(*reports.diskSpaceText);
        if (reports.taskText)
            m_view->showTaskProgressText(reports.taskText->first, reports.taskText->second);
        if (reports.totalText)
            m_view->showTotalProgressText(*reports.totalText);
    }
    m_lastDraw.store(std::chrono::steady_clock::now().time_since_epoch().count());
}

void StatusDisplayer::updateDiskSpace(quint64 total, quint64 free) {
    m_totalDiskSpace.store(total);
    m_freeDiskSpace.store(free);
    m_diskSpaceKnown.store(true);
}

void StatusDisplayer::markDiskSpaceUnknown() {
    m_totalDiskSpace.store(0);
    m_freeDiskSpace.store(0);
    m_diskSpaceKnown.store(false);
}

// The worker calls this under the queue lock, so the counts belong to the moment the queue was
// empty. The flag is set last, when both counts are in place.
void StatusDisplayer::queueFoundEmpty() {
    m_idleTasksComplete.store(m_tasksComplete.load());
    m_idleTaskCount.store(m_taskCount.load());
    m_idleCountsTaken.store(true);
}

void StatusDisplayer::setIdle() {
    // Take away only what was counted when the queue ran empty: a producer counts its task after enqueueing
    // it, so a task counted since then is one the worker has yet to take, and it stays counted. The display
    // wait below for the main thread, which may register new tasks meanwhile.
    if (!m_idleCountsTaken.exchange(false))
        queueFoundEmpty();
    const quint32 complete = m_idleTasksComplete.load();
    const quint32 count = m_idleTaskCount.load();
    // The last task's completion went without waiting, and its figures may not be drawn yet: they are
    // drawn first, so that the idle figures follow them instead of taking their place.
    if (!isMainThread() && hasUndrawnReports())
        runInMainThread([this] { drawUndrawn(); });
    forgetShownProgress();
    setStatus(StatusCode::Idle);
    {
        std::lock_guard lock(m_mutex);
        m_taskHigh = 0;
    }
    reportTask(0, {}, QString(), false);
    updateTotalProgress(0);
    {
        std::unique_lock lock(m_mutex);
        m_runStart.reset();
        m_transferring = false;
        if (!m_shownTotalText.isEmpty()) {
            m_shownTotalText.clear();
            m_undrawn.totalText = m_shownTotalText;
            handOver(lock);
        }
    }
    // The one report that waits: a window that shows the queue idle shows its final figures.
    if (!isMainThread())
        runInMainThread([this] { drawUndrawn(); });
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

// Observers run on the main thread either way; from another thread the endpoint posts for the
// caller, without using the main-thread queue here.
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

void StatusDisplayer::postNotificationNameLater(const QString& name, const ObjectRef& object) {
    if (isMainThread()) {
        NotificationCenter::defaultCenter().postNotificationName(name, object);
        return;
    }
    if (std::shared_ptr<MainThreadEndpoint> mainThread = proxy())
        mainThread->post(
            [name, object] { NotificationCenter::defaultCenter().postNotificationName(name, object); });
    else
        Log::write(u"No way into the main thread yet; %1 was not posted"_s.arg(name));
}
