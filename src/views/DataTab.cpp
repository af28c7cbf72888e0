/*
 * Shows the player's data files beside a local folder browser and turns copies, deletions and new
 * folders into queued tasks. A listing task fetches the player's tree and hands it to showNewDir,
 * which stores it in m_baseDir and refills the browser. Uploads, deletions and folder creations
 * each bring a fresh listing with them, so the tree follows what the player really holds. Tree
 * contents are read through readTree, copied out and worked on afterwards. A recursive download
 * also shares a FolderCopy record among its tasks, so that one failure can stop the rest.
 */
#include "DataTab.h"

#include "device/NJB.h"
#include "device/PendingAlbums.h"
#include "device/UploadSource.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "engine/StatusDisplayer.h"
#include "model/DataFile.h"
#include "model/Directory.h"
#include "model/NJBTransactionResult.h"
#include "model/Track.h"
#include "platform/Alert.h"
#include "platform/Log.h"
#include "preferences/Preferences.h"
#include "tags/ID3Tagger.h"
#include "tools/PlayerFileNames.h"
#include "views/DeletionQuestion.h"
#include "views/DrawerController.h"
#include "views/FileSystemBrowser.h"
#include "views/FileSystemBrowserNode.h"
#include "views/MyNSBrowser.h"
#include "views/QueueTab.h"

#include <QBoxLayout>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>

#include <atomic>
#include <set>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// The tasks of one recursive download in queue order. A file that fails, or whose transfer the user
// cancels, stops the rest: a folder copied by halves is the user's to look at, not to be completed around
// a gap. The tasks hold the copy until they have run; it only points back at them.
struct DataTab::FolderCopy {
    // One queued task of the copy, held weakly so that the record and the tasks do not keep each
    // other alive. The flag chooses how stopFolderCopy cancels it: through the queue tab when
    // true, directly when false.
    struct Step {
        std::weak_ptr<NJBQueueItem> task;
        bool shown = false;
    };
    std::vector<Step> steps;
    // Goes from false to true once and never back. The download that flips it is the one that
    // cancels the later steps.
    std::atomic<bool> stopped{false};
};

namespace {

NJBQueueItem::Value answer(const std::shared_ptr<NJBTransactionResult>& result) {
    return NJBQueueItem::Value{result, {}};
}

// As local names "." and ".." would mean the folder itself and its parent, and an empty name would
// leave a path that ends at the folder. They become "_", "__" and "_"; other names pass unchanged.
QString withoutDotNames(const QString& name) {
    if (name.isEmpty())
        return u"_"_s;
    if (name == u"."_s || name == u".."_s)
        return QString(name.size(), u'_');
    return name;
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole text. A path that ends in a
// slash gives an empty name.
QString lastComponent(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

DataTab::DataTab(QWidget* parent)
    : MyFileTab(parent)
    , m_njbBrowser(new MyNSBrowser)
    , m_newFolderText(new QLineEdit)
    , m_newFolderButton(new QPushButton(tr("New Folder"))) {
    m_njbBrowser->setObjectName(u"njbBrowser"_s);
    m_njbBrowser->setMinimumHeight(160);
    m_newFolderText->setObjectName(u"newFolderText"_s);
    m_newFolderText->setPlaceholderText(tr("New folder name"));
    m_newFolderText->setClearButtonEnabled(true);
    m_newFolderButton->setObjectName(u"newFolderButton"_s);
    m_newFolderButton->setEnabled(false);

    // The widgets created above have no parent yet. Adding them to these layouts makes the pane
    // their parent, which then deletes them.
    auto* pane = new QWidget;
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_njbBrowser, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(m_newFolderText, 1);
    row->addWidget(m_newFolderButton);
    layout->addLayout(row);
    setDeviceWidget(pane);
    // Both sides are column browsers: they share the width alike, and each shows two columns at least.
    pane->setMinimumWidth(360);
    fileBrowser()->setMinimumWidth(360);
    splitter()->setStretchFactor(splitter()->indexOf(pane), 1);
    splitter()->setStretchFactor(splitter()->indexOf(fileBrowser()), 1);

    connect(m_njbBrowser, &MyNSBrowser::singleClick, this, &DataTab::browserSingleClick);
    connect(m_newFolderText, &QLineEdit::textChanged, this, &DataTab::controlTextDidChange);
    connect(m_newFolderText, &QLineEdit::returnPressed, this, [this] {
        if (canCreateFolder())
            newFolder();
    });
    connect(m_newFolderButton, &QPushButton::clicked, this, &DataTab::newFolder);
    connect(m_njbBrowser, &ColumnBrowserView::cellContextMenuRequested, this,
            [this](const QModelIndex&, const QPoint& at) { deviceContextMenu(at); });
    connect(m_njbBrowser, &ColumnBrowserView::cellDoubleClicked, this, [this](const QModelIndex& index) {
        // A folder opened with the first click.
        if (!index.model()->hasChildren(index))
            deviceDoubleClick();
    });
}

// The same test as in showDrawerInfo: without a tree, or with a current item that is not a
// DataFile, there is nothing to show.
bool DataTab::canShowInDrawer() const {
    return drawerController() && m_baseDir &&
           std::dynamic_pointer_cast<DataFile>(m_njbBrowser->currentItem());
}

DataTab::~DataTab() {
    // The browser is a child widget and outlives this destructor's body. A signal it sent while
    // being torn down would otherwise reach slots of a tab that is already half destroyed.
    disconnect(m_njbBrowser, nullptr, this, nullptr);
}

QString DataTab::label() const {
    return tr("Data");
}

// Calls read once, through the player when there is one and directly otherwise. The callers'
// lambdas fill local variables by reference and those are used on the next line, so read must have
// finished when this returns.
void DataTab::readTree(const std::function<void()>& read) const {
    if (const std::shared_ptr<NJB>& njb = theNJB())
        njb->readDataFileTree(read);
    else
        read();
}

// Null while no tree is loaded or when the path does not lead to a folder. Callers have to allow
// for that: an upload, for one, then finds no name clash to ask about.
std::shared_ptr<Directory> DataTab::itemFolder(const QStringList& components) const {
    if (!m_baseDir)
        return nullptr;
    std::shared_ptr<Directory> found;
    readTree([&] { found = Directory::asFolder(m_baseDir->itemWithPath(components)); });
    return found;
}

// The folder that lists the selected cells.
std::shared_ptr<Directory> DataTab::selectionFolder() const {
    return m_njbBrowser->currentItemFolder();
}

void DataTab::activate() {
    // Coming back to the tab puts the selected local file into the drawer again. With the player
    // side active, nothing selected (a negative column) or a folder selected, the drawer is left
    // as it is.
    MyFileTab::activate();
    if (activeObject() != LocalBrowser || !browser() || browser()->selectedColumn() < 0 ||
        browser()->directorySelected() || browser()->isDirectory())
        return;
    if (std::shared_ptr<DataFile> file = DataFile::dataFileFromPath(browser()->path());
        file && drawerController())
        drawerController()->showDataFile(file);
}

void DataTab::NJBConnected(const Notification& notification) {
    // The old tree is dropped before the browser is refilled, so that a new player never shows the
    // files of the one before it. The browser stays empty until the listing queued by
    // onConnectAndActive comes in.
    m_baseDir.reset();
    reloadNJBDirs();
    m_newFolderButton->setEnabled(canCreateFolder());
    MyFileTab::NJBConnected(notification);
}

void DataTab::NJBDisconnected(const Notification& notification) {
    m_newFolderButton->setEnabled(false);
    // The tree goes only when the player has really departed; otherwise the browser keeps showing
    // it. The folder button is disabled in both cases.
    if (playerDeparted()) {
        m_baseDir.reset();
        reloadNJBDirs();
    }
    MyFileTab::NJBDisconnected(notification);
}

void DataTab::onConnectAndActive() {
    MyFileTab::onConnectAndActive();
    loadFiles();
}

void DataTab::onFirstResponderChange(QWidget* /*responder*/) {}

QString DataTab::browserPathFromPreferences() const {
    return preferences() ? preferences()->dataTabDir() : u"/"_s;
}

void DataTab::applicationTerminating(const Notification& notification) {
    if (preferences() && browser())
        preferences()->setLastUsedDataTabDir(browser()->directory());
    MyFileTab::applicationTerminating(notification);
}

void DataTab::fileSystemBrowserFileClick(const QString& path) {
    setActiveObject(LocalBrowser);
    MyFileTab::fileSystemBrowserFileClick(path);
    if (std::shared_ptr<DataFile> file = DataFile::dataFileFromPath(path)) {
        if (drawerController())
            drawerController()->showDataFile(file);
        return;
    }
    // The file is gone or cannot be read any more: show the folder as it is now.
    browser()->reloadData();
    enableTransfers();
}

void DataTab::fileSystemBrowserDirectoryClick(const QString& path) {
    setActiveObject(LocalBrowser);
    MyFileTab::fileSystemBrowserDirectoryClick(path);
    if (drawerController())
        drawerController()->disableAll();
}

void DataTab::showDrawerInfo() {
    if (!drawerController())
        return;
    const std::shared_ptr<MyItem> item = m_baseDir ? m_njbBrowser->currentItem() : nullptr;
    if (auto file = std::dynamic_pointer_cast<DataFile>(item)) {
        drawerController()->showDataFile(file);
        return;
    }
    drawerController()->clearAll();
    drawerController()->disableAll();
}

void DataTab::browserSingleClick() {
    setActiveObject(DeviceSide);
    showDrawerInfo();
    enableTransfers();
}

void DataTab::controlTextDidChange() {
    m_newFolderButton->setEnabled(canCreateFolder());
}

bool DataTab::canDelete() const {
    // On the player side any current cell will do, folders included, since deleteDir empties them.
    // On the local side a selected folder is refused.
    switch (activeObject()) {
    case DeviceSide:
        return isConnected() && m_njbBrowser->hasCurrentCell();
    case LocalBrowser:
        return browser() && !browser()->directorySelected();
    default:
        return false;
    }
}

bool DataTab::canCopyFromNJB() const {
    return isConnected() && m_njbBrowser->hasCurrentCell();
}

bool DataTab::canCreateFolder() const {
    // The player is dereferenced right after isWritable(), so that call must be false whenever no
    // player is there. The order of the conditions matters.
    return isWritable() && (theNJB()->isProtocol3Device() || theNJB()->isMTPDevice()) &&
           !m_newFolderText->text().isEmpty();
}

std::shared_ptr<NJBQueueItem> DataTab::listingTask(NJBQueueItem::HandOver when) {
    using TreeAnswer = NJBQueueItem::Answer<std::shared_ptr<Directory>>;
    // The first function asks the player that was connected when the task was made, even if
    // another has taken its place since. A null tree counts as failure; whether it is still handed
    // over depends on `when`. With Always, showNewDir gets null and the browser empties; with
    // OnSuccess the old tree stays on show.
    return NJBQueueItem::handingOver(
        [njb = theNJB()] {
            std::shared_ptr<Directory> tree = njb ? njb->dataFiles() : nullptr;
            return TreeAnswer{NJBTransactionResult::initWithSuccess(tree != nullptr), tree};
        },
        [this](std::shared_ptr<Directory> tree) { showNewDir(std::move(tree)); }, when);
}

void DataTab::loadFiles() {
    // Shown even when the listing fails: the browser empties.
    auto list = listingTask(NJBQueueItem::HandOver::Always);
    list->setStatus(StatusCode::DownloadingFileList);
    addToQueue(list, {}, tr("Getting file list"));
}

void DataTab::showNewDir(std::shared_ptr<Directory> tree) {
    m_baseDir = std::move(tree);
    reloadNJBDirs();
}

void DataTab::reloadNJBDirs() {
    // The browser gets the reader along with the tree, so its own reads of folder contents go the
    // same way as the tab's.
    m_njbBrowser->setTree(m_baseDir, [this](const std::function<void()>& read) { readTree(read); });
    enableTransfers();
}

// Gives the listing that follows a change on the player. It is hidden from the status display, and
// it is cancelled when the task fails. Three uploads bring three listings, one after each.
std::vector<std::shared_ptr<NJBQueueItem>> DataTab::refreshPair(const std::shared_ptr<NJBQueueItem>& task) {
    auto list = listingTask(NJBQueueItem::HandOver::OnSuccess);
    list->setDisplayStatus(false);
    task->cancelItemIfFail(list);
    return {list};
}

void DataTab::copyEmptyFolderToNJB(const QString& path) {
    // Files bring their folders along; folders that hold nothing are made by themselves. A first-generation
    // player has no folders: its row says what is left out.
    if (!isConnected())
        return;
    const QString relative = relativeLocalPath(path);
    if (!(theNJB()->isProtocol3Device() || theNJB()->isMTPDevice())) {
        const QString refusal = tr("This player keeps no folders, so the empty folder is not made");
        // The task does nothing on the player and succeeds at once; it exists so that the queue
        // has a row to carry the message.
        auto task =
            NJBQueueItem::call([refusal] { return NJBTransactionResult::initWithSuccess(true, refusal); });
        task->setStatus(StatusCode::UploadingFile);
        addToQueue(task, {}, tr("Leaving out empty folder '%1'").arg(relative));
        return;
    }
    // For "Docs/Old/Empty" the inner path is "Docs/Old" and the new folder is "Empty". The final
    // true has Docs and Old made first where they are missing. For plain "Empty" the inner path is
    // empty and the folder goes straight into the browser's current one.
    const qsizetype slash = relative.lastIndexOf(u'/');
    const QString inside = slash < 0 ? QString() : relative.left(slash);
    queueFolderCreation(lastComponent(relative), makeNJBPathString(m_njbBrowser->containingPath() + inside),
                        true);
}

void DataTab::copyFromNJB() {
    if (!isConnected() || !browser())
        return;
    QString destination = browser()->directory();
    if (!destination.endsWith(u'/'))
        destination += u'/';
    const std::shared_ptr<Directory> folder = selectionFolder();
    if (!folder)
        return;
    // Shared by all selected items, so that they do not collide with each other: once a file
    // "Notes" is queued, a folder "Notes" selected after it is written as "Notes_".
    std::set<QString> claimed;
    for (const std::shared_ptr<MyItem>& item : m_njbBrowser->selectedItems()) {
        if (std::shared_ptr<Directory> directory = Directory::asFolder(item)) {
            copyFromNJBDirectory(directory, destination, claimed);
        } else if (auto file = std::dynamic_pointer_cast<DataFile>(item)) {
            // The cached record stays as the tree has it; the download works on its own copy.
            auto download = std::make_shared<DataFile>(*file);
            const QString fileName = localFileName(file->filename());
            claimed.insert(fileName);
            download->setFullPath(destination + fileName);
            copyFileFromNJB(download);
        }
    }
}

void DataTab::copyFromNJBDirectory(const std::shared_ptr<Directory>& folder, const QString& path) {
    std::set<QString> claimed;
    copyFromNJBDirectory(folder, path, claimed);
}

// `claimed` holds the local names already given in `path` by this copy: a folder must not take the name a
// file queued before it will be written to, nor that of a file that is there already.
void DataTab::copyFromNJBDirectory(const std::shared_ptr<Directory>& folder, const QString& path,
                                   std::set<QString>& claimed) {
    if (!folder)
        return;
    // The outermost call opens the record and the recursive calls join it. Two folders selected
    // together each get a record of their own, so a failure in one does not stop the other.
    const bool outermost = !m_folderCopy;
    if (outermost)
        m_folderCopy = std::make_shared<FolderCopy>();
    QString name = localFolderName(folder->name());
    // A folder already on the disk under this name is used as it is, and the copy is merged into
    // it. A file of that name, or a name given out earlier in this copy, adds an underscore until
    // the name is free. Player folders "a/b" and "a_b" both come out as "a_b" locally, so the
    // second is written to "a_b_".
    while (claimed.contains(name) || (QFileInfo::exists(path + name) && !QFileInfo(path + name).isDir()))
        name += u'_';
    claimed.insert(name);
    const QString local = path + name + u'/';
    // Queued before anything inside the folder, because the downloads need the directory to exist
    // when they run.
    addCreateDirToQueue(local);
    // The list is copied out under the reader and walked afterwards. The recursion calls readTree
    // itself, so walking inside the reader would nest one read in another.
    ItemList contents;
    readTree([&] { contents = folder->contents(); });
    std::set<QString> inside;
    for (const auto& item : contents) {
        if (std::shared_ptr<Directory> directory = Directory::asFolder(item)) {
            copyFromNJBDirectory(directory, local, inside);
        } else if (auto file = std::dynamic_pointer_cast<DataFile>(item)) {
            auto download = std::make_shared<DataFile>(*file);
            const QString fileName = localFileName(file->filename());
            inside.insert(fileName);
            download->setFullPath(local + fileName);
            copyFileFromNJB(download);
        }
    }
    // Only the call that opened the record closes it. Left open, later single downloads would join
    // this copy and be cancelled with it. The queued tasks keep the record alive through their own
    // pointers.
    if (outermost)
        m_folderCopy.reset();
}

void DataTab::copyFileFromNJB(const std::shared_ptr<MyItem>& item) {
    if (auto file = std::dynamic_pointer_cast<DataFile>(item))
        copyDataFileFromNJB(file);
}

void DataTab::copyDataFileFromNJB(const std::shared_ptr<DataFile>& file) {
    if (!isConnected() || !file)
        return;
    auto task = std::make_shared<NJBQueueItem>();
    // The index this task will have in steps. It stays right only because nothing is added between
    // here and the push_back below. Outside a folder copy it is not used.
    const std::size_t position = m_folderCopy ? m_folderCopy->steps.size() : 0;
    // The task stores the function that uses this pointer. A shared pointer would make the task
    // own itself, and it would never be freed.
    std::weak_ptr<NJBQueueItem> self = task;
    task->setOperation(
        [this, self, position, njb = theNJB(), file, copy = m_folderCopy]() -> NJBQueueItem::Value {
            std::shared_ptr<NJBTransactionResult> result = njb->downloadFile(file);
            // Part of a folder copy: a file that failed, or that the user stopped, stops the rest of the
            // copy.
            if (copy) {
                const std::shared_ptr<NJBQueueItem> me = self.lock();
                // Cancellation is tested apart from the result, so a cancelled download stops the
                // rest even if its result reports success. The exchange lets one download alone
                // start the stopping, and it is reached only when there is reason to stop.
                const bool stop = !result->success() || (me && me->cancelled());
                if (stop && !copy->stopped.exchange(true) && njb->statusDisplayer())
                    njb->statusDisplayer()->runInMainThread(
                        [this, copy, position] { stopFolderCopy(copy, position); });
            }
            return answer(result);
        });
    task->setStatus(StatusCode::DownloadingFile);
    if (m_folderCopy)
        m_folderCopy->steps.push_back({task, true});
    addToQueue(task, {}, tr("Downloading file '%1'").arg(file->filename()));
}

// Main thread, called by the download at `position` while the worker waits.
void DataTab::stopFolderCopy(const std::shared_ptr<FolderCopy>& copy, std::size_t position) {
    // Steps up to `position` had their turn before this download and are passed over. A task that
    // no longer exists is skipped. Rows on show are collected and given to the queue tab in one
    // call, while hidden folder creations are cancelled on the spot.
    std::vector<std::shared_ptr<NJBQueueItem>> shown;
    for (std::size_t later = position + 1; later < copy->steps.size(); ++later) {
        std::shared_ptr<NJBQueueItem> task = copy->steps[later].task.lock();
        if (!task)
            continue;
        if (copy->steps[later].shown)
            shown.push_back(std::move(task));
        else
            task->cancel();
    }
    if (queueTab())
        queueTab()->cancelQueuedTasks(shown);
}

void DataTab::addCreateDirToQueue(const QString& path) {
    auto task = NJBQueueItem::call([path] { createDir(path); });
    // The task has no status of its own to show, and it is recorded as not shown to match, so
    // stopFolderCopy cancels it without the queue tab.
    task->setDisplayStatus(false);
    if (m_folderCopy)
        m_folderCopy->steps.push_back({task, false});
    addToQueue(task);
}

// mkdir makes one level only, so the parent's task has to be queued earlier, as the recursion
// does. For a folder that exists already the call changes nothing, and the downloads add to it.
void DataTab::createDir(const QString& path) {
    ::mkdir(QFile::encodeName(path).constData(), 0755);
}

void DataTab::copyFileToNJB(const QString& path) {
    std::shared_ptr<DataFile> file = DataFile::dataFileFromPath(path);
    if (!file)
        return;
    // The plain file record is the fallback: an audio file whose tags give no track is still sent,
    // as a data file.
    std::shared_ptr<MyItem> item = file;
    // The tags of a named pipe would never be read; its upload says why it is skipped.
    if (NJB::isAudioType(file->fileType()) && UploadSource::refusal(path).isNull()) {
        ID3Tagger tagger;
        tagger.setFilename(file->fullPath());
        if (std::shared_ptr<Track> track = tagger.readTrack())
            item = track;
    }
    copyDataFileToNJB(item);
}

// The part of a local path below the folder that the local browser's selected column lists.
QString DataTab::relativeLocalPath(const QString& carried) const {
    const QString fullPath = shownLocalPath(carried);
    // The slash added to the base keeps "/data/Music2/x" from counting as below "/data/Music".
    // With that base, "/data/Music/A/b.txt" gives "A/b.txt", and a path outside it gives just its
    // last component. Doubled slashes after the base are stripped.
    QString base = copyBaseFolder();
    if (!base.endsWith(u'/'))
        base += u'/';
    QString relative = fullPath.startsWith(base) ? fullPath.mid(base.size()) : lastComponent(fullPath);
    while (relative.startsWith(u'/'))
        relative.remove(0, 1);
    return relative;
}

void DataTab::copyDataFileToNJB(const std::shared_ptr<MyItem>& item) {
    if (!isConnected() || !item)
        return;
    auto track = std::dynamic_pointer_cast<Track>(item);
    auto file = std::dynamic_pointer_cast<DataFile>(item);
    if (!track && !file)
        return;
    const QString fullPath = track ? track->fullPath() : file->fullPath();
    const QString relative = relativeLocalPath(fullPath);
    const qsizetype slash = relative.lastIndexOf(u'/');
    // A first-generation player keeps its files in one list without folders.
    const bool folders = theNJB()->isProtocol3Device() || theNJB()->isMTPDevice();
    // With "/Docs/" open on the player, "a/b.txt" goes to "\Docs\a\" and "b.txt" to "\Docs\".
    const QString folder = folders ? makeNJBPathString(m_njbBrowser->containingPath() +
                                                       (slash < 0 ? QString() : relative.left(slash)))
                                   : u"\\"_s;

    std::shared_ptr<NJBQueueItem> task;
    ItemList replaced;
    std::shared_ptr<Directory> target;
    if (track && NJB::isAudioType(track->fileType())) {
        // In a batch copy the tasks share one albums object, and each holds a pointer to it, so it
        // lasts until the final upload has run. Without one the track is uploaded by itself.
        if (std::shared_ptr<PendingAlbums> albums = albumsOfCopy())
            task = NJBQueueItem::call(
                [njb = theNJB(), track, albums] { return njb->uploadBatchTrack(track, *albums); });
        else
            task = NJBQueueItem::call(theNJB(), &NJB::uploadTrack, track);
    } else {
        // A track whose type is not audio may arrive without a file record, so one is made from
        // its path. If the file cannot be read, nothing is queued.
        if (!file) {
            file = DataFile::dataFileFromPath(fullPath);
            if (!file)
                return;
        }
        // The player keeps a second entry of a name beside the first without a word: ask first. The name is
        // the one the player will get, with what its storage takes.
        target = itemFolder(Directory::normalizePathArray(folder.split(u'\\')));
        const QString sentName = PlayerFileNames::acceptableName(file->filename());
        ItemList sameNamed;
        QString newName;
        // No folder found means nothing to clash with. Otherwise every file of the name is
        // collected, not just the first, so that Replace removes them all. The free name is worked
        // out inside the same read because freeName searches the folder.
        if (target) {
            readTree([&] {
                for (const std::shared_ptr<MyItem>& entry : target->contents())
                    if (entry && !Directory::asFolder(entry) && entry->description() == sentName)
                        sameNamed.push_back(entry);
                if (!sameNamed.empty())
                    newName = freeName(sentName, target);
            });
        }
        if (!sameNamed.empty()) {
            NameClash choice = NameClash::KeepBoth;
            if (m_nameClashForAll) {
                choice = *m_nameClashForAll;
            } else {
                Alert alert;
                alert.title = tr("File Exists");
                alert.message =
                    tr("The folder '%1' on the player already holds a file named '%2'. Replace it, "
                       "keep both (the new one named '%3'), or skip this file?")
                        .arg(folder, sentName, newName);
                alert.buttons = QStringList{tr("Keep Both"), tr("Replace"), tr("Skip")};
                const AlertPresenter::Answer answer = AlertPresenter::ask(alert, tr("Apply to all"));
                // The numbers follow the order of the buttons: 0 keeps both, 1 replaces, 2 skips.
                // Any other answer also keeps both, the choice that loses no file and still sends
                // the new one.
                choice = answer.button == 1   ? NameClash::Replace
                         : answer.button == 2 ? NameClash::Skip
                                              : NameClash::KeepBoth;
                if (answer.checked)
                    m_nameClashForAll = choice;
            }
            switch (choice) {
            case NameClash::Skip:
                Log::write(u"Skipping %1: %2 holds a file of that name"_s.arg(fullPath, folder));
                return;
            case NameClash::KeepBoth:
                file->setFilename(newName);
                break;
            case NameClash::Replace:
                replaced = std::move(sameNamed);
                break;
            }
        }
        task = NJBQueueItem::call(theNJB(), &NJB::uploadFile, file, folder);
    }
    task->setStatus(StatusCode::UploadingFile);
    // A first-generation player puts a file from a folder at its one level: the row says so.
    const QString description =
        folders || slash < 0
            ? tr("Uploading file '%1'").arg(lastComponent(fullPath))
            : tr("Uploading file '%1' to the top level (this player keeps no folders)").arg(relative);
    // The upload goes into the queue ahead of the deletions below. If it fails they are cancelled,
    // and the player keeps its old copy.
    addToQueue(task, refreshPair(task), description);
    // The old copy goes only once the new one is there, by its own id.
    for (const std::shared_ptr<MyItem>& old : replaced)
        if (std::shared_ptr<NJBQueueItem> deletion = deleteFromNJB(old, target))
            task->cancelItemIfFail(deletion);
}

// An answer given for all files holds until the next call of this, so each copy asks afresh.
void DataTab::copyToNJBStarts() {
    m_nameClashForAll.reset();
}

// "notes.txt" becomes "notes (2).txt", or "notes (3).txt" when that is taken. The last dot splits
// the name, so "a.tar.gz" gives "a.tar (2).gz". A dot in first place starts no extension:
// ".profile" gives ".profile (2)". Without a folder the first candidate is returned. Callers wrap
// the call in readTree when they pass a folder of the tree.
QString DataTab::freeName(const QString& name, const std::shared_ptr<Directory>& folder) {
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int number = 2;; ++number) {
        const QString candidate = u"%1 (%2)%3"_s.arg(stem).arg(number).arg(extension);
        if (!folder || !folder->itemWithDescription(candidate))
            return candidate;
    }
}

void DataTab::deleteFromNJB() {
    Alert alert;
    alert.title = tr("File Deletion");
    alert.message = DeletionQuestion::forPlayerEntries(m_njbBrowser->selectedCellTexts());
    alert.buttons = QStringList{tr("No"), tr("Yes")};
    // Button 1 is Yes. Any other answer deletes nothing.
    if (AlertPresenter::run(alert) != 1)
        return;
    const std::shared_ptr<Directory> folder = selectionFolder();
    for (const std::shared_ptr<MyItem>& item : m_njbBrowser->selectedItems()) {
        if (!item)
            continue;
        if (std::shared_ptr<Directory> directory = Directory::asFolder(item))
            deleteDir(directory, folder);
        else
            deleteFromNJB(item, folder);
    }
}

// Contents are queued before the folder that holds them, at each level. For A with file x and
// folder B holding y, listed in that order, the tasks are x, y, B, A. Each goes with its direct
// parent, which deleteFile needs to be told.
void DataTab::deleteDir(const std::shared_ptr<Directory>& folder, const std::shared_ptr<Directory>& parent) {
    if (!folder)
        return;
    ItemList contents;
    readTree([&] { contents = folder->contents(); });
    for (const auto& item : contents) {
        if (std::shared_ptr<Directory> directory = Directory::asFolder(item))
            deleteDir(directory, folder);
        else
            deleteFromNJB(item, folder);
    }
    deleteFromNJB(folder, parent);
}

// Returns the queued task so that a caller can tie it to another, as Replace does with its upload;
// null when there is no item. A missing parent is logged but does not stop the deletion.
std::shared_ptr<NJBQueueItem> DataTab::deleteFromNJB(const std::shared_ptr<MyItem>& item,
                                                     const std::shared_ptr<Directory>& parent) {
    if (!item)
        return nullptr;
    if (!parent)
        Log::write(
            u"parentDir == nil in deleteFromNJB:fromParent! Not updating cache so expect problems\n"_s);
    auto task = NJBQueueItem::call(
        theNJB(),
        [](const std::shared_ptr<NJB>& njb, const std::shared_ptr<MyItem>& doomed,
           const std::shared_ptr<Directory>& from) {
            // A folder whose contents could not all be deleted stays: a player may take a folder's contents
            // with it, and what failed to go must not go that way.
            if (std::shared_ptr<Directory> folder = Directory::asFolder(doomed)) {
                // Counted when the task runs, not when it is queued: by then the deletions queued
                // for the contents have had their turn, and what is left over is what failed.
                if (njb->readDataFileTree([&] { return folder->itemCount(); }) != 0)
                    return answer(NJBTransactionResult::initWithSuccess(
                        false, DataTab::tr("Folder '%1' is not empty").arg(folder->name())));
            }
            return answer(njb->deleteFile(doomed, from));
        },
        item, parent);
    task->setStatus(StatusCode::DeletingFile);
    addToQueue(task, refreshPair(task), tr("Deleting file '%1'").arg(item->description()));
    return task;
}

void DataTab::deleteFromNJB(const std::shared_ptr<MyItem>& item) {
    deleteFromNJB(item, nullptr);
}

void DataTab::queueFolderCreation(const QString& name, const QString& inDir, bool withParents) {
    auto directory = Directory::initWithName(name);
    auto task = NJBQueueItem::call(
        theNJB(),
        [inDir, withParents](const std::shared_ptr<NJB>& njb, const std::shared_ptr<Directory>& folder) {
            if (withParents) {
                // An empty local folder may lie in folders that hold nothing else, which no upload makes.
                const QStringList components = Directory::normalizePathArray(inDir.split(u'\\'));
                std::shared_ptr<Directory> root = njb->dataFiles();
                // For a path A, B the first round looks for A and makes it at the root if missing,
                // and the second looks for A, B and makes B inside A. The look-up is done as the
                // task runs, since earlier tasks may have made some of them. The first failure
                // becomes the task's result, and the folder itself is not tried.
                for (qsizetype i = 0; root && i < components.size(); ++i) {
                    const QStringList partial = components.mid(0, i + 1);
                    if (njb->readDataFileTree(
                            [&] { return Directory::asFolder(root->itemWithPath(partial)); }))
                        continue;
                    std::shared_ptr<NJBTransactionResult> made =
                        njb->createFolder(Directory::initWithName(components.at(i)),
                                          Directory::stringFromPathArray(partial.mid(0, partial.size() - 1)));
                    if (!made->success())
                        return answer(made);
                }
            }
            return answer(njb->createFolder(folder, inDir));
        },
        directory);
    task->setStatus(StatusCode::CreatingFolder);
    addToQueue(task, refreshPair(task), tr("Creating folder '%1'").arg(name));
}

void DataTab::newFolder() {
    if (!canCreateFolder())
        return;
    // Parents are not made here, because the new folder goes into one the browser is already
    // showing.
    queueFolderCreation(m_newFolderText->text(), makeNJBPathString(m_njbBrowser->containingPath()), false);
}

// "/Docs/a" becomes "\Docs\a\" and an empty path becomes "\", the root. The closing backslash is
// added only when it is missing.
QString DataTab::makeNJBPathString(const QString& path) {
    QString text = path;
    text.replace(u'/', u'\\');
    if (!text.endsWith(u'\\'))
        text += u'\\';
    return text;
}

// A slash inside a player's folder name would split it into two local folders, so "a/b" becomes
// "a_b".
QString DataTab::localFolderName(const QString& name) {
    QString local = name;
    local.replace(u'/', u'_');
    return withoutDotNames(local);
}

QString DataTab::localFileName(const QString& name) {
    // The dot names are tested last, on the name as it will be written, after the other characters
    // have been replaced.
    return withoutDotNames(replaceBadFilenameChars(name));
}
