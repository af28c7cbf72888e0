/*
 * Runs a tab that shows the player's table beside a browser of the computer's files and moves
 * items between the two. A copy to the player starts with a walk on a thread of its own, which a
 * timer polls; when it ends, filesFound() asks the user, queues a check for room, hands on each
 * file and closes with a step for the albums. The side last given the focus, kept in
 * m_activeObject, decides what a deletion applies to. The hooks that copy or delete a single item
 * do nothing in this class, so the transfers themselves have to come from a derived tab. Button
 * states are worked out afresh whenever the selection, the connection or the walk changes.
 */
#include "views/MyFileTab.h"

#include "device/NJB.h"
#include "device/PendingAlbums.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "engine/StatusDisplayer.h"
#include "engine/TaskEngine.h"
#include "model/FilesizeFormatter.h"
#include "platform/Alert.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "platform/Trash.h"
#include "views/ColumnBrowserView.h"
#include "views/DeletionQuestion.h"
#include "views/DrawerController.h"
#include "views/FileSystemBrowser.h"
#include "views/FileSystemBrowserWalk.h"
#include "views/QueueTab.h"

#include <QColumnView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Sets up the widgets and their connections only. The browser behind the column view, m_browser,
// is made in awakeFromNib(), so it is null until then and handlers have to test it.
MyFileTab::MyFileTab(QWidget* parent)
    : MyTableTab(new DragDropTableView, parent)
    , m_fileBrowser(new ColumnBrowserView)
    , m_copyToNJBButton(new QPushButton(tr("Copy to Player")))
    , m_copyFromNJBButton(new QPushButton(tr("Copy to Computer")))
    , m_deleteFromActiveObjectButton(new QPushButton(tr("Delete")))
    , m_stopFindingFilesButton(new QPushButton(tr("Stop")))
    , m_splitter(new QSplitter(Qt::Horizontal)) {
    m_fileBrowser->setObjectName(u"fileBrowser"_s);
    m_fileBrowser->setMinimumWidth(240);
    m_copyToNJBButton->setObjectName(u"copyToNJBButton"_s);
    m_copyFromNJBButton->setObjectName(u"copyFromNJBButton"_s);
    m_deleteFromActiveObjectButton->setObjectName(u"deleteFromActiveObjectButton"_s);
    m_copyToNJBButton->setToolTip(tr("Copy the files selected on the computer to the player"));
    m_copyFromNJBButton->setToolTip(tr("Copy the items selected on the player to the computer"));
    m_deleteFromActiveObjectButton->setToolTip(tr("Delete the selection of the side you are working in"));
    m_stopFindingFilesButton->setObjectName(u"stopFindingFilesButton"_s);
    m_stopFindingFilesButton->setToolTip(tr("Stop looking for the files to copy"));
    m_stopFindingFilesButton->setFocusPolicy(Qt::TabFocus);
    m_stopFindingFilesButton->hide();
    connect(m_stopFindingFilesButton, &QPushButton::clicked, this, [this] { stopFindingFiles(); });
    for (QPushButton* button : {m_copyToNJBButton, m_copyFromNJBButton, m_deleteFromActiveObjectButton}) {
        button->setEnabled(false);
        // Clicking a button must not take the focus, and with it the active side, away; Tab still reaches it.
        button->setFocusPolicy(Qt::TabFocus);
    }
    connect(m_copyToNJBButton, &QPushButton::clicked, this, [this] { copyToNJB(); });
    connect(m_copyFromNJBButton, &QPushButton::clicked, this, [this] { copyFromNJB(); });
    connect(m_deleteFromActiveObjectButton, &QPushButton::clicked, this,
            [this] { deleteFromActiveObject(); });
    connect(njbTable()->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { tableHeaderClicked(column); });
    dropTable()->setDropDelegate(this);
    njbTable()->setContextMenuPolicy(Qt::CustomContextMenu);
    // A click below the last row has no valid index and opens no menu. The position arrives in the
    // coordinates of the viewport, not of the table with its headers, so it is the viewport that
    // maps it to the screen.
    connect(njbTable(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (njbTable()->indexAt(at).isValid())
            deviceContextMenu(njbTable()->viewport()->mapToGlobal(at));
    });
    connect(njbTable(), &QAbstractItemView::doubleClicked, this, [this] { deviceDoubleClick(); });
    // The cast holds because the initializer list put a ColumnBrowserView into this member.
    auto* columns = static_cast<ColumnBrowserView*>(m_fileBrowser);
    columns->setColumnsAcceptDrops(true);
    connect(columns, &ColumnBrowserView::cellContextMenuRequested, this,
            [this](const QModelIndex& index, const QPoint& at) { localBrowserContextMenu(index, at); });
    connect(columns, &ColumnBrowserView::cellDoubleClicked, this,
            [this](const QModelIndex& index) { localBrowserDoubleClick(index); });

    // The table pane leaves the plain layout for the left side of the splitter.
    auto* outer = static_cast<QVBoxLayout*>(layout());
    outer->removeWidget(devicePane());
    devicePane()->setMinimumWidth(280);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(devicePane());
    m_splitter->addWidget(m_fileBrowser);
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 2);
    outer->addWidget(m_splitter, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_stopFindingFilesButton);
    buttons->addWidget(m_copyToNJBButton);
    buttons->addWidget(m_copyFromNJBButton);
    buttons->addWidget(m_deleteFromActiveObjectButton);
    outer->addLayout(buttons);

    // Second half of throttleRepaint(): turning updates back on redraws the pane once with
    // everything that changed while they were off.
    m_repaintTimer.setSingleShot(true);
    m_repaintTimer.setInterval(250);
    connect(&m_repaintTimer, &QTimer::timeout, this, [this] {
        if (!devicePane()->updatesEnabled())
            devicePane()->setUpdatesEnabled(true);
    });

    // The walk's end is seen here too: nothing of Qt's crosses from its thread.
    m_walkCountTimer.setInterval(50);
    // Each tick either refreshes the count or, once the walk has ended, finishes the copy.
    // Everything that touches widgets therefore stays on the main thread.
    connect(&m_walkCountTimer, &QTimer::timeout, this, [this] {
        if (m_walk && m_walk->isRunning())
            showFilesFound();
        else
            filesFound();
    });

    NotificationCenter::defaultCenter().addObserver(
        this, Notifications::appTerminating, [this](const Notification& n) { applicationTerminating(n); });
}

MyFileTab::~MyFileTab() {
    m_walk.reset();
    // The browser's view goes with the widgets after this part of the object; it must not call back.
    if (m_browser) {
        m_browser->setTarget(nullptr);
        m_browser->setDropAction({}, {});
    }
    // The child widgets are destroyed by the base class, after the members of this class are gone,
    // while connections to this object still stand. A selection or header signal sent during that
    // teardown would otherwise run a handler on dead members.
    disconnect(njbTable()->horizontalHeader(), nullptr, this, nullptr);
    disconnect(njbTable(), nullptr, this, nullptr);
    disconnect(m_fileBrowser, nullptr, this, nullptr);
    dropTable()->setDropDelegate(nullptr);
}

// Relies on the constructor handing a DragDropTableView to MyTableTab.
DragDropTableView* MyFileTab::dropTable() const {
    return static_cast<DragDropTableView*>(njbTable());
}

// The table pane is only hidden and stays in the splitter, so njbTable() and all that is connected
// to it remain valid. The new widget takes the place at the left and belongs to the splitter from
// here on.
void MyFileTab::setDeviceWidget(QWidget* widget) {
    devicePane()->hide();
    m_splitter->insertWidget(0, widget);
}

void MyFileTab::awakeFromNib() {
    MyTableTab::awakeFromNib();
    m_browser = std::make_unique<FileSystemBrowser>(m_fileBrowser, browserPathFromPreferences());
    m_browser->setTarget(this);
    m_browser->setFileAction([this](const QString& path) { fileSystemBrowserFileClick(path); });
    m_browser->setDirectoryAction([this](const QString& path) { fileSystemBrowserDirectoryClick(path); });
    m_browser->setDropAction(QString::fromLatin1(playerItemsMimeType),
                             [this](const QMimeData* mime, const QString& folder, bool perform) {
                                 return dropPlayerItems(mime, folder, perform);
                             });
    dropTable()->registerDragAndDrop();
    // Drops on the table stay refused until enableTransfers() finds a connected player.
    dropTable()->disallowCopies();
}

void MyFileTab::activate() {
    MyTableTab::activate();
    if (m_activeObject == DeviceSide)
        showDrawerInfo();
}

void MyFileTab::deactivate() {
    MyTableTab::deactivate();
    if (DrawerController* drawer = drawerController())
        drawer->disableAll();
}

void MyFileTab::NJBConnected(const Notification& notification) {
    MyTableTab::NJBConnected(notification);
    enableTransfers();
}

void MyFileTab::NJBDisconnected(const Notification& notification) {
    MyTableTab::NJBDisconnected(notification);
    disableTransfers();
}

QString MyFileTab::browserPathFromPreferences() const {
    return u"/"_s;
}

void MyFileTab::copyFileToNJB(const QString&) {}

void MyFileTab::copyEmptyFolderToNJB(const QString&) {}

// Dropped paths take the same way as the copy button, including the walk and the question. They
// stay raw bytes because a file name need not be valid UTF-8. A drop that arrives while a walk is
// under way is ignored.
void MyFileTab::copyDroppedPathsToNJB(const QList<QByteArray>& rawPaths) {
    findFilesToCopy(rawPaths);
}

void MyFileTab::copyFileFromNJB(const std::shared_ptr<MyItem>&) {}

void MyFileTab::deleteFromNJB(const std::shared_ptr<MyItem>&) {}

void MyFileTab::showDrawerInfo() {}

void MyFileTab::applicationTerminating(const Notification&) {}

void MyFileTab::fileSystemBrowserFileClick(const QString&) {
    enableTransfers();
}

void MyFileTab::fileSystemBrowserDirectoryClick(const QString&) {
    enableTransfers();
}

bool MyFileTab::isConnected() const {
    return theNJB() && theNJB()->isConnected();
}

bool MyFileTab::isWritable() const {
    return isConnected() && theNJB()->canWrite();
}

// The player's side needs a writable player and a selection in the list. The computer's side needs
// no player at all, which is why disableTransfers() asks here too instead of switching the button
// off.
bool MyFileTab::canDelete() const {
    switch (m_activeObject) {
    case DeviceSide:
        return isWritable() && !showsUncheckedList() && arrayController()->selectionModel()->hasSelection();
    case LocalBrowser:
        // Whole folders are not deleted from here; deleteFromFileSystem() refuses them as well.
        return !m_browser || !m_browser->directorySelected();
    default:
        return false;
    }
}

bool MyFileTab::menuShouldDelete() const {
    return canDelete();
}

bool MyFileTab::canCopyToNJB() const {
    // With nothing chosen the browser answers "/": that is no selection to copy.
    return isWritable() && !isFindingFiles() && m_browser && m_browser->selectedColumn() >= 0 &&
           !m_browser->path().isEmpty();
}

// Reading from the player needs a connection but, unlike copying to it or deleting, no write
// access.
bool MyFileTab::canCopyFromNJB() const {
    return isConnected() && !showsUncheckedList() && arrayController()->selectionModel()->hasSelection();
}

// Works everything out from the current state rather than switching single buttons, so it can be
// called after any change and as often as needed. Copy buttons and drops depend on
// isFindingFiles(), so m_walk has to be set or reset before the call.
void MyFileTab::enableTransfers() {
    if (!isConnected()) {
        disableTransfers();
        return;
    }
    m_deleteFromActiveObjectButton->setEnabled(canDelete());
    m_copyToNJBButton->setEnabled(canCopyToNJB());
    m_copyFromNJBButton->setEnabled(canCopyFromNJB());
    if (isFindingFiles())
        dropTable()->disallowCopies();
    else
        dropTable()->allowCopies();
}

void MyFileTab::disableTransfers() {
    m_deleteFromActiveObjectButton->setEnabled(canDelete());
    m_copyToNJBButton->setEnabled(false);
    m_copyFromNJBButton->setEnabled(false);
    dropTable()->disallowCopies();
}

// Keeps m_activeObject in step with the focus. The early returns leave the old side in place on
// purpose; any other widget outside the table and the browser, the search field included, makes it
// OtherControl, for which canDelete() answers false.
void MyFileTab::onFirstResponderChange(QWidget* responder) {
    // Focus that leaves for nowhere, or for the window itself, says nothing about the side worked in.
    if (!responder || responder == window())
        return;
    // A button reached with Tab acts on the side worked in before it.
    for (const QPushButton* button :
         {m_copyToNJBButton, m_copyFromNJBButton, m_deleteFromActiveObjectButton, m_stopFindingFilesButton})
        if (responder == button)
            return;
    // Focus may sit on a child of the table, such as an editor in a cell, and that counts as the
    // table too.
    const bool isTable = responder == njbTable() || njbTable()->isAncestorOf(responder);
    if (isTable)
        m_activeObject = DeviceSide;
    else if (m_browser && m_browser->isBrowserWidget(responder))
        m_activeObject = LocalBrowser;
    else
        m_activeObject = OtherControl;
    m_deleteFromActiveObjectButton->setEnabled(canDelete());
    if (isTable)
        showDrawerInfo();
    else if (responder == njbSearchField() && drawerController())
        drawerController()->disableAll();
}

void MyFileTab::tableViewSelectionDidChange(QAbstractItemView* source) {
    // The cast turns a negative value into a huge one, so a single comparison lets through only 0
    // and 1: -1 becomes 4294967295 and returns, as 2 does.
    if (unsigned(m_activeObject) > 1)
        return;
    enableTransfers();
    showDrawerInfo();
    MyTableTab::tableViewSelectionDidChange(source);
}

void MyFileTab::tableHeaderClicked(int) {
    if (DrawerController* drawer = drawerController()) {
        drawer->clearAll();
        drawer->disableAll();
    }
}

void MyFileTab::copyToNJB() {
    if (!m_browser || isFindingFiles())
        return;
    findFilesToCopy(m_browser->selectedRawPaths());
}

// A copy counts as looking for files from the creation of the walk until filesFound() resets it,
// not just while its thread runs. This closes the gap between the thread's end and the next timer
// tick, in which a second copy could otherwise replace a result not yet taken.
bool MyFileTab::isFindingFiles() const {
    return m_walk != nullptr;
}

// Only asks the walk to end. The button and the walk itself stay until the timer sees that the
// thread has stopped and calls filesFound().
void MyFileTab::stopFindingFiles() {
    if (m_walk)
        m_walk->cancel();
}

void MyFileTab::findFilesToCopy(const QList<QByteArray>& chosen) {
    if (chosen.isEmpty() || isFindingFiles())
        return;
    // The base folder is fixed now because the user can go on browsing during the walk.
    // copyBaseFolder() answers with this value until the copy has been handed on.
    m_walkBase = copyBaseFolder();
    m_walk = std::make_unique<FileSystemBrowserWalk>();
    m_stopFindingFilesButton->show();
    // Has to come after m_walk is set: that is what turns off the copy button and the drops.
    enableTransfers();
    showFilesFound();
    m_walkCountTimer.start();
    m_walk->start(chosen);
}

void MyFileTab::showFilesFound() {
    const std::shared_ptr<StatusDisplayer> status = theNJB() ? theNJB()->statusDisplayer() : nullptr;
    if (status && m_walk)
        status->showText(tr("Finding files to copy: %1 found").arg(m_walk->filesFound()));
}

// Ends what findFilesToCopy() began, whether the walk finished or was stopped. The result and the
// cancel flag are both read before the walk is destroyed, and the reset has to precede
// enableTransfers() at the end, or the copy button would stay off.
void MyFileTab::filesFound() {
    if (!m_walk || m_walk->isRunning())
        return;
    m_walkCountTimer.stop();
    FileSystemBrowserWalk::Result found = m_walk->takeResult();
    // A stop that came after the last file was found still means that nothing is copied.
    found.cancelled = found.cancelled || m_walk->cancelRequested();
    m_walk.reset();
    m_stopFindingFilesButton->hide();
    for (const QByteArray& link : found.linksLeftOut)
        Log::write(u"Leaving out %1: the link leads out of the folder chosen"_s.arg(
            FileSystemBrowserNode::displayName(link)));
    if (const std::shared_ptr<StatusDisplayer> status = theNJB() ? theNJB()->statusDisplayer() : nullptr) {
        if (found.cancelled)
            status->showText(tr("Finding files to copy: stopped, nothing copied"));
        else if (!found.linksLeftOut.isEmpty())
            status->showText(tr("%1 files found; %2 links that lead out of the folders chosen are left out")
                                 .arg(found.files.size())
                                 .arg(found.linksLeftOut.size()));
        else if (status->isIdle())
            status->showText(status->idleString());
    }
    // A declined question is treated like a stopped walk, so the one test below covers both.
    if (!found.cancelled && !confirmCopy(found)) {
        found.cancelled = true;
        if (const std::shared_ptr<StatusDisplayer> status = theNJB() ? theNJB()->statusDisplayer() : nullptr)
            status->showText(tr("Nothing copied"));
    }
    // The order here is the order on the queue. The check for room goes first so that it can still
    // cancel the uploads behind it, and the album step goes last so that it finds the tracks they
    // added. m_walkBase must stay set throughout, since copyBaseFolder() answers from it.
    if (!found.cancelled) {
        beginCopyCheck(found.files);
        beginCopyAlbums();
        copyToNJBStarts();
        for (const QByteArray& path : found.files)
            copyFileToNJB(carriedPath(path));
        for (const QByteArray& path : found.emptyFolders)
            copyEmptyFolderToNJB(carriedPath(path));
        endCopyCheck();
        endCopyAlbums();
    }
    m_walkBase.clear();
    enableTransfers();
}

// Opens a new batch for this copy. Only an MTP player with album files switched on gets one; in
// other cases m_copyAlbums is null and endCopyAlbums() queues nothing.
void MyFileTab::beginCopyAlbums() {
    m_copyUploadsTracks = false;
    const std::shared_ptr<NJB> njb = theNJB();
    m_copyAlbums =
        njb && njb->isMTPDevice() && njb->createAlbumFiles() ? std::make_shared<PendingAlbums>() : nullptr;
}

// Asking for the batch marks the copy as one that uploads tracks, and endCopyAlbums() queues its
// step on that mark alone. It should therefore be called for a track to be uploaded, not just to
// look at the batch.
std::shared_ptr<PendingAlbums> MyFileTab::albumsOfCopy() {
    if (m_copyAlbums)
        m_copyUploadsTracks = true;
    return m_copyAlbums;
}

// Takes the batch and the mark out of the members, so nothing carries over to the next copy. From
// here the queued task keeps the batch alive.
void MyFileTab::endCopyAlbums() {
    std::shared_ptr<PendingAlbums> albums = std::exchange(m_copyAlbums, nullptr);
    if (!albums || !std::exchange(m_copyUploadsTracks, false))
        return;
    // Behind the copy's uploads on the queue, whatever of them ran: a cancelled or failed upload keeps
    // nothing in the batch. The step checks the connection of each album's tracks itself, so that a refusal
    // names them too; unseen while it succeeds, it gets a row of its own when it fails.
    using Outcome = std::shared_ptr<NJBTransactionResult>;
    // The answer needs the task it belongs to, which does not exist yet while its functions are
    // written. This shared holder is filled in below, once the task is there; the pointer inside
    // is weak because a task that owned itself would never be freed.
    auto itself = std::make_shared<std::weak_ptr<NJBQueueItem>>();
    auto task = NJBQueueItem::handingOver(
        [njb = theNJB(), albums] {
            Outcome result = njb->updateAlbums(*albums);
            return NJBQueueItem::Answer<Outcome>{result, result};
        },
        [this, itself](const Outcome& result) {
            if (queueTab() && result && !result->success())
                queueTab()->addFinishedItem(itself->lock(), tr("Adding the uploaded tracks to their albums"),
                                            result);
        },
        NJBQueueItem::HandOver::Always);
    task->setStatus(StatusCode::UpdatingAlbums);
    task->setDisplayStatus(false);
    *itself = task;
    if (taskEngine())
        taskEngine()->addToQueue(task);
}

// Queues a check for room ahead of the uploads, from the number of files, their total size and the
// largest one. Three files of 4, 5 and 6 MB sent as they are give 3, 15 MB and 6 MB. For a single
// file, or without a player, no such check is queued.
void MyFileTab::beginCopyCheck(const QList<QByteArray>& files) {
    queueCopy();
    if (files.size() < 2 || !theNJB())
        return;
    quint64 bytes = 0;
    quint64 largest = 0;
    for (const QByteArray& path : files) {
        struct stat status {};
        // A file that is not sent as it is has another size on the player, so its size here would
        // mislead; it and a file that cannot be read by stat() add nothing to the sums. The count
        // still includes them. The raw path is used because the system call needs the exact bytes
        // of the name.
        if (!sendsFileAsItIs(carriedPath(path)) || ::stat(path.constData(), &status) != 0)
            continue;
        bytes += quint64(status.st_size);
        largest = std::max(largest, quint64(status.st_size));
    }
    using Outcome = std::shared_ptr<NJBTransactionResult>;
    const quint64 count = quint64(files.size());
    auto itself = std::make_shared<std::weak_ptr<NJBQueueItem>>();
    // Shared between the task and m_copyGateRows. It is empty now, but rows put in through the
    // member afterwards are seen by the answer, which cancels them all when the player refuses the
    // copy.
    auto rows = std::make_shared<std::vector<std::shared_ptr<NJBQueueItem>>>();
    auto task = NJBQueueItem::handingOver(
        [njb = theNJB(), count, bytes, largest] {
            Outcome result = njb->checkRoomForCopy(count, bytes, largest);
            return NJBQueueItem::Answer<Outcome>{result, result};
        },
        [this, itself, rows, count](const Outcome& result) {
            const bool refused = result && !result->success();
            if (queueTab() && refused) {
                queueTab()->cancelQueuedTasks(*rows);
                queueTab()->addFinishedItem(itself->lock(), tr("Copying %1 files to the player").arg(count),
                                            result);
            }
            // m_copyGateRows may still share this list, which would keep the tasks in it alive
            // after they are of no use.
            rows->clear();
        },
        NJBQueueItem::HandOver::Always);
    task->setStatus(StatusCode::UploadingFile);
    task->setDisplayStatus(false);
    *itself = task;
    m_copyGate = task;
    m_copyGateRows = rows;
}

// Asks when there are more files than kCopiesWithoutAsking, or when a folder was chosen and has
// something to copy, be it one file or one empty folder. A chosen folder that yields nothing
// passes without a question. The answer is the index of the button, and Copy comes first here, so
// consent is 0 and not 1 as in the deletion questions.
bool MyFileTab::confirmCopy(const FileSystemBrowserWalk::Result& found) const {
    const qsizetype count = found.files.size();
    if (count <= kCopiesWithoutAsking && !(found.folderChosen && count + found.emptyFolders.size() > 0))
        return true;
    const QString size = FilesizeFormatter::filesizeString(quint64(found.bytes));
    const QString question =
        count == 1 ? tr("Copy 1 file (%1) to the player?").arg(size)
                   : tr("Copy %1 files (%2) to the player?").arg(QLocale().toString(count), size);
    return AlertPresenter::run(
               {tr("Copy to Player"), question, {tr("Copy"), tr("Cancel")}, Alert::Style::Informational}) ==
           0;
}

// Gives the upload code a path it can hold as text. The links last only as long as m_standIns,
// since a QTemporaryDir removes its folder when destroyed, so the directory is kept in a member
// and not in this call.
QString MyFileTab::carriedPath(const QByteArray& rawPath) {
    if (FileSystemBrowserNode::isTextPath(rawPath))
        return QFile::decodeName(rawPath);
    // Qt's file names are text, so a name that is not valid UTF-8 cannot be handed on as it is. It is reached
    // through a link in a folder of the tab's own that repeats the path as the browser shows it: the upload
    // opens the file itself, and the player gets the name the user saw.
    if (!m_standIns)
        m_standIns = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/pelrin-names-XXXXXX"_s);
    // Splitting keeps the leading slash: "/music/x" becomes "", "music" and "x", which join to
    // "/music/x" again and can be appended straight to the temporary folder. The raw path has to
    // be absolute, as a relative target would be looked up from the folder of the link.
    QStringList shown;
    for (const QByteArray& component : rawPath.split('/'))
        shown.append(FileSystemBrowserNode::displayName(component));
    const QString link = m_standIns->path() + shown.join(u'/');
    const QByteArray encodedLink = QFile::encodeName(link);
    // A link left by an earlier call is removed first, because symlink() fails on a name that
    // exists. That is the normal case: beginCopyCheck() asks for the path of a file and
    // filesFound() asks for it again.
    QDir().mkpath(QFileInfo(link).absolutePath());
    ::unlink(encodedLink.constData());
    // One byte more than the path needs, because readlink() cuts off a longer target without
    // saying so. For a path of 10 bytes the buffer has 11, so a target that is too long comes back
    // as 11 and fails the comparison below.
    QByteArray target(rawPath.size() + 1, '\0');
    const ssize_t length =
        ::symlink(rawPath.constData(), encodedLink.constData()) == 0
            ? ::readlink(encodedLink.constData(), target.data(), std::size_t(target.size()))
            : -1;
    if (length != rawPath.size() || target.left(length) != rawPath)
        Log::write(
            u"Cannot make a link with a text name for %1"_s.arg(FileSystemBrowserNode::displayName(rawPath)));
    return link;
}

// Undoes carriedPath() for display. With the links under "/tmp/names", the path
// "/tmp/names/music/x" gives "/music/x". The slash in the test keeps a neighbour such as
// "/tmp/names2" from matching. The result carries the name as shown, which need not be the name on
// disk.
QString MyFileTab::shownLocalPath(const QString& path) const {
    if (m_standIns && path.startsWith(m_standIns->path() + u'/'))
        return path.mid(m_standIns->path().size());
    return path;
}

void MyFileTab::copyFromNJB() {
    for (const auto& item : arrayController()->selectedObjects())
        copyFileFromNJB(item);
}

void MyFileTab::deleteFromActiveObject() {
    menuDelete();
}

// With the focus on any other control neither branch applies and nothing is deleted.
void MyFileTab::menuDelete() {
    if (m_activeObject == DeviceSide)
        deleteFromNJB();
    else if (m_activeObject == LocalBrowser)
        deleteFromFileSystem();
}

void MyFileTab::deleteFromNJB() {
    // The selection is taken once, before the question, so exactly the items named in it are
    // deleted even if the selection changes as rows disappear.
    const ItemList chosen = arrayController()->selectedObjects();
    const int answer = AlertPresenter::run({tr("File Deletion"),
                                            DeletionQuestion::forPlayerItems(chosen),
                                            {tr("No"), tr("Yes")},
                                            Alert::Style::Warning});
    // The answer is the index of the button: 0 is No and 1 is Yes. Testing for 1 means that
    // everything but a clear Yes keeps the items.
    if (answer != 1)
        return;
    for (const auto& item : chosen)
        deleteFromNJB(item);
}

// Works in two passes: each file is first offered to the trash, and those it refuses are gathered
// for one further question about removing them for good. The files stay raw paths throughout, and
// their display names serve only for messages.
void MyFileTab::deleteFromFileSystem() {
    if (!m_browser)
        return;
    if (m_browser->directorySelected()) {
        Log::write(u"Error: deleting local files when directory selected!"_s);
        return;
    }
    const QList<QByteArray> chosen = m_browser->selectedRawFilesWithRecursion(false);
    const int answer = AlertPresenter::run({tr("File Deletion"),
                                            DeletionQuestion::forLocalFiles(chosen),
                                            {tr("No"), tr("Yes")},
                                            Alert::Style::Warning});
    if (answer != 1)
        return;
    // What no trash takes is removed for good only when the user says so, once for all of them.
    QList<QByteArray> untrashable;
    const Trash trash;
    for (const QByteArray& raw : chosen) {
        const QString path = FileSystemBrowserNode::displayName(raw);
        const Trash::Outcome outcome = trash.moveToTrash(raw);
        if (outcome.result == Trash::Result::Refused) {
            Log::write(u"Cannot move %1 to the trash: %2"_s.arg(path, outcome.reason));
            untrashable.append(raw);
            continue;
        }
        // Any other failure ends the pass and leaves the remaining files alone. Files refused
        // before that point still reach the question below.
        if (outcome.result != Trash::Result::Trashed) {
            AlertPresenter::run({tr("File Deletion"),
                                 tr("There was an error deleting file %1.").arg(path),
                                 {tr("OK")},
                                 Alert::Style::Critical});
            break;
        }
    }
    if (!untrashable.isEmpty() && confirmPermanentDeletion(untrashable)) {
        for (const QByteArray& raw : untrashable) {
            struct stat status {};
            // Besides the result of unlink(), the name itself is looked up again to see that it is
            // gone. lstat() is needed for that: stat() follows links, so it would report a link
            // with a missing target as absent although the link is still there.
            if (::unlink(raw.constData()) != 0 || ::lstat(raw.constData(), &status) == 0) {
                AlertPresenter::run(
                    {tr("File Deletion"),
                     tr("There was an error deleting file %1.").arg(FileSystemBrowserNode::displayName(raw)),
                     {tr("OK")},
                     Alert::Style::Critical});
                break;
            }
        }
    }
    // Reloaded even after an error, since some of the files may be gone by then. The buttons
    // follow because the selection may have gone with them.
    m_browser->reloadData();
    enableTransfers();
}

bool MyFileTab::confirmPermanentDeletion(const QList<QByteArray>& rawPaths) {
    QStringList paths;
    for (const QByteArray& path : rawPaths)
        paths.append(FileSystemBrowserNode::displayName(path));
    const int answer =
        AlertPresenter::run({tr("File Deletion"),
                             tr("These files cannot be moved to the trash. Delete them permanently?") +
                                 u"\n\n"_s + paths.join(u'\n'),
                             {tr("No"), tr("Yes")},
                             Alert::Style::Warning});
    return answer == 1;
}

// Shows a new row without rebuilding the table. Like removeFromArray(), it passes through
// throttleRepaint(), so a long run of changes does not draw the pane for each of them.
void MyFileTab::addToArray(const std::shared_ptr<MyItem>& item) {
    // The controller puts the row where the search and the order shown put it: arranging the whole table
    // again for each finished upload would make a long run of them quadratic.
    arrayController()->addObject(item);
    showItemCounts();
    throttleRepaint();
}

void MyFileTab::removeFromArray(const std::shared_ptr<MyItem>& item) {
    arrayController()->removeObject(item);
    showItemCounts();
    throttleRepaint();
}

void MyFileTab::throttleRepaint() {
    // The worker waits for the main thread at every step of the next task: drawing the table for each row of
    // a long run of uploads would hold it up each time. The first change shows at once, later ones within the
    // interval together.
    if (!m_repaintTimer.isActive()) {
        // With changes at 0, 40 and 100 ms, the first starts the timer and is drawn at once, the
        // second switches drawing off, and all that came since appears together at 250 ms.
        m_repaintTimer.start();
        return;
    }
    // Updates are switched off only while the timer runs, so its timeout is sure to follow and
    // switch them on again.
    if (devicePane()->updatesEnabled())
        devicePane()->setUpdatesEnabled(false);
}

QString MyFileTab::copyBaseFolder() const {
    // Tests for null because clear() in filesFound() leaves a null string: from then on the folder
    // comes from the browser's current selection again, or is "/" when there is none.
    if (!m_walkBase.isNull())
        return m_walkBase;
    const int column = m_browser ? m_browser->selectedColumn() : -1;
    return column >= 0 ? m_browser->pathToColumn(column) : u"/"_s;
}

QString MyFileTab::browserDirectory() const {
    return m_browser ? m_browser->directory() : browserPathFromPreferences();
}

// Makes one name fit for use as a single path component, so it must not be given a whole path,
// whose separators would go too. Each character is replaced by exactly one: "Side A/B: Live"
// becomes "Side A_B_ Live". Different names can end up the same, as "A/B" and "A:B" both do.
QString MyFileTab::replaceBadFilenameChars(const QString& text) {
    if (text.isEmpty())
        return QString(u""_s);
    QString result = text;
    result.replace(u'/', u'_');
    result.replace(u':', u'_');
    return result;
}
