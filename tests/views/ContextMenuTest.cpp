// The views' context menus, double clicks and drags in the whole window against the virtual players: the
// right button chooses the row as a file manager does, the menus hold the main menu's own items (enabled as
// they are there), and what a choice does is read back from the player or the disk.
#include "ContextMenuDriver.h"
#include "TagFixtures.h"
#include "TempTree.h"
#include "UiFixture.h"
#include "app/MenuController.h"
#include "app/MyNSWindow.h"
#include "model/DataFile.h"
#include "model/NJBTransactionResult.h"
#include "model/Track.h"
#include "tags/ID3Tagger.h"
#include "views/DataTab.h"
#include "views/DrawerController.h"
#include "views/FileSystemBrowser.h"
#include "views/MusicTab.h"
#include "views/MyNSBrowser.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <atomic>
#include <map>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::StoreObject;
using namespace ContextMenuDriver;

static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Takes the desktop's requests to open a file URL instead of starting a file manager.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler(u"file"_s, this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(u"file"_s); }
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

QString writeMp3(const QString& path, const QString& title) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(TagFixtures::writeFile(path, TagFixtures::mp3Frames(64)));
    Track track;
    track.setFullPath(path);
    track.setTitle(title);
    track.setArtist(u"Tester"_s);
    EXPECT_TRUE(ID3Tagger::writeTrack(track));
    return path;
}

class ContextMenuTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        settings().setString(u"musicTabDir"_s, local.root());
        settings().setString(u"dataTabDir"_s, local.root());
        settings().setString(u"filenameFormat"_s, u"%t"_s);
        settings().setInteger(u"startupTab"_s, MainController::MusicView);
    }

    void open(Family family, int tracks, const std::function<void(testbed::Store&)>& configure = {}) {
        plug(family, tracks, configure);
        start();
        MyNSWindow* window = controller->windowMain();
        window->resize(1400, 800);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(connect());
        ASSERT_TRUE(drained());
    }

    // A player with small tracks "Track A", "Track B", ...: downloads of them take no time.
    void openWithTracks(int count) {
        open(Family::Mtp, 0, [&](testbed::Store&) {
            for (int i = 0; i < count; ++i) {
                const std::string title = "Track " + std::string(1, char('A' + i));
                addTrack(title + ".mp3", title, 4096 + std::uint64_t(i), std::uint64_t(i) + 1);
            }
        });
    }

    MusicTab& music() const { return *static_cast<MusicTab*>(controller->musicTab()); }
    DataTab& data() const { return *static_cast<DataTab*>(controller->dataTab()); }
    DrawerController& drawer() const { return *controller->drawerController(); }

    QModelIndex trackRow(const QString& title) const {
        const auto& arranged = music().arrayController()->arrangedObjects();
        for (std::size_t row = 0; row < arranged.size(); ++row)
            if (std::static_pointer_cast<Track>(arranged[row])->title() == title)
                return music().njbTable()->model()->index(int(row), 0);
        ADD_FAILURE() << "no row " << title.toStdString();
        return {};
    }
    QStringList selectedTitles() const {
        QStringList titles;
        for (const auto& item : music().arrayController()->selectedObjects())
            titles.append(std::static_pointer_cast<Track>(item)->title());
        titles.sort();
        return titles;
    }

    // The column of the tab's local browser that lists folder, and an entry of it, on screen.
    static QAbstractItemView* column(MyFileTab& tab, const QString& folder) {
        QAbstractItemView* found = nullptr;
        // The view makes a folder's column once the folder is current and the view lays out again.
        waitFor(
            [&] {
                for (auto* candidate : tab.fileBrowser()->findChildren<QAbstractItemView*>())
                    if (candidate->isVisible() &&
                        tab.browser()->absolutePath(candidate->rootIndex()) == folder)
                        found = candidate;
                return found != nullptr;
            },
            3000);
        EXPECT_TRUE(found) << "no column lists " << folder.toStdString();
        return found;
    }
    static QModelIndex entry(QAbstractItemView* view, const QString& name) {
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            if (const QModelIndex at = view->model()->index(row, 0, view->rootIndex()); at.data() == name)
                return at;
        ADD_FAILURE() << "no entry " << name.toStdString();
        return {};
    }
    // Slides the browser until the entry stands in view, as the column browser does after a choice.
    static QPoint onScreen(MyFileTab& tab, QAbstractItemView* view, const QModelIndex& at) {
        tab.fileBrowser()->scrollTo(at);
        QWidget* area = tab.fileBrowser()->viewport();
        waitFor(
            [&] {
                return area->rect().contains(view->viewport()->mapTo(area, view->visualRect(at).center()));
            },
            3000);
        return view->visualRect(at).center();
    }

    std::uint32_t addFile(std::uint32_t parent, const std::string& name, std::uint64_t size,
                          std::uint64_t seed, StoreObject::Kind kind = StoreObject::Kind::File) {
        auto lock = store->lock();
        StoreObject object;
        object.kind = kind;
        object.parentId = parent;
        object.name = name;
        object.format = kind == StoreObject::Kind::Folder ? 0x3001 : 0x3004;
        if (kind != StoreObject::Kind::Folder)
            object.content = testbed::Content::synthetic(size, seed);
        return store->add(object).id;
    }
    QByteArray playerBytes(std::uint32_t id) const {
        auto lock = store->lock();
        const std::vector<std::uint8_t> bytes = store->objects().at(id).content.readAll();
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
    QByteArray trackBytes(const QString& title) const {
        std::uint32_t id = 0;
        {
            auto lock = store->lock();
            for (const auto& [key, object] : store->objects())
                if (object.kind == StoreObject::Kind::Track && QString::fromStdString(object.title) == title)
                    id = key;
        }
        return id ? playerBytes(id) : QByteArray("no such track");
    }
    static QByteArray fileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::size_t playerTracks() const {
        auto lock = store->lock();
        std::size_t count = 0;
        for (const auto& [id, object] : store->objects())
            count += object.kind == StoreObject::Kind::Track ? 1 : 0;
        return count;
    }
    std::size_t rowCount() const { return queue().queueItems().size(); }
    void expectFinishedFrom(std::size_t first) {
        ASSERT_TRUE(drained());
        ASSERT_GT(rowCount(), first) << "nothing was queued";
        for (std::size_t row = first; row < rowCount(); ++row)
            EXPECT_EQ(rowState(int(row)), QueueTabItem::Finished) << rowResult(int(row)).toStdString();
    }

    TempTree local;
};

} // namespace

// The player's table: the right button chooses an unchosen row alone but keeps a chosen group, the menu
// offers the main menu's items, and its copy downloads the rows clicked; a double click shows a track in
// the drawer.
TEST_F(ContextMenuTest, PlayerTableMenuActsOnTheRowsClickedAndADoubleClickShowsTheTrack) {
    openWithTracks(3);
    QTableView* table = music().njbTable();
    const QStringList titles = [&] {
        QStringList all;
        for (const auto& item : music().arrayController()->arrangedObjects())
            all.append(std::static_pointer_cast<Track>(item)->title());
        return all;
    }();
    ASSERT_EQ(titles.size(), 3);

    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(trackRow(titles[0])).center());
    QMenu* menu = rightClick(table, trackRow(titles[1]));
    ASSERT_TRUE(menu) << "no context menu";
    EXPECT_EQ(selectedTitles(), QStringList{titles[1]}) << "an unchosen row is chosen alone";
    EXPECT_EQ(items(menu), (QStringList{u"Show in Drawer"_s, u"-"_s, u"Copy to Computer"_s,
                                        u"Add to Playlist (off)"_s, u"-"_s, u"Delete"_s}));
    const MenuController& menus = *controller->menuController();
    EXPECT_TRUE(menu->actions().contains(menus.action(MenuController::CopyToComputer)))
        << "the main menu's own item";
    closeMenus();

    // A chosen group stays chosen; the copy downloads exactly those tracks into the browser's folder.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      table->visualRect(trackRow(titles[2])).center());
    menu = rightClick(table, trackRow(titles[2]));
    QStringList group{titles[1], titles[2]};
    group.sort();
    EXPECT_EQ(selectedTitles(), group) << "a chosen group stays chosen";
    const std::size_t before = rowCount();
    choose(menu, u"Copy to Computer"_s);
    expectFinishedFrom(before);
    EXPECT_EQ(rowCount(), before + 2);
    for (const QString& title : {titles[1], titles[2]})
        EXPECT_EQ(fileBytes(local.path(title + u".mp3"_s)), trackBytes(title)) << title.toStdString();
    EXPECT_FALSE(QFileInfo::exists(local.path(titles[0] + u".mp3"_s))) << "the row not clicked stays";

    // Show in Drawer opens the drawer on the row; a double click on another row shows that one.
    if (drawer().isOpen())
        drawer().toggleDrawer();
    choose(rightClick(table, trackRow(titles[0])), u"Show in Drawer"_s);
    EXPECT_TRUE(drawer().isOpen());
    EXPECT_EQ(drawer().titleField()->text(), titles[0]);
    const QPoint third = table->visualRect(trackRow(titles[2])).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, third);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, third);
    EXPECT_EQ(drawer().titleField()->text(), titles[2]);
}

// The music table's menu adds the rows clicked to a playlist chosen by name. The playlists view had not
// fetched the playlists: the first menu has them fetched, the next one offers them.
TEST_F(ContextMenuTest, PlayerTableMenuAddsTheRowsToAPlaylistChosenByName) {
    open(Family::Mtp, 3);
    const auto playlists = [&] {
        std::map<QString, std::vector<std::uint32_t>> found;
        auto lock = store->lock();
        for (const auto& [id, object] : store->objects())
            if (object.kind == StoreObject::Kind::Playlist)
                // An MTP playlist is a ".pla" object; the player names it without the extension.
                found[QString::fromStdString(object.name).remove(u".pla"_s)] = object.references;
        return found;
    };
    const auto before = playlists();
    ASSERT_EQ(before.size(), 2u);
    QTableView* table = music().njbTable();
    QMenu* menu = rightClick(table, table->model()->index(0, 0));
    EXPECT_TRUE(items(menu).contains(u"Add to Playlist (off)"_s)) << items(menu).join(u", "_s).toStdString();
    closeMenus();
    ASSERT_TRUE(drained());

    menu = rightClick(table, table->model()->index(2, 0));
    QMenu* into = openSubmenu(menu, u"Add to Playlist"_s);
    ASSERT_TRUE(into);
    QStringList offered = items(into);
    offered.sort();
    EXPECT_EQ(offered, (QStringList{before.begin()->first, std::next(before.begin())->first}));
    const QString name = before.begin()->first;
    const quint32 added =
        std::static_pointer_cast<Track>(music().arrayController()->arrangedObjects().at(2))->itemID();
    const std::size_t rows = rowCount();
    choose(into, name);
    expectFinishedFrom(rows);
    std::vector<std::uint32_t> expected = before.at(name);
    expected.push_back(added);
    EXPECT_EQ(playlists().at(name), expected);
    EXPECT_EQ(playlists().at(std::next(before.begin())->first), std::next(before.begin())->second);
}

// The local browser: the menu offers the copy, the drawer, the containing folder (as a file URL to the
// desktop) and the delete for the entry clicked; a double click copies a file, and opens a folder only.
TEST_F(ContextMenuTest, LocalBrowserMenuAndDoubleClickActOnTheEntryClicked) {
    const QString song = writeMp3(local.path(u"Album/one song.mp3"_s), u"Local One"_s);
    writeMp3(local.path(u"Album/two.mp3"_s), u"Local Two"_s);
    local.folder(u"Album/Inner"_s);
    open(Family::Mtp, 0);
    // The folder is the current cell, in the column before the one clicked.
    music().browser()->setBaseLocation(local.path(u"Album"_s));
    QAbstractItemView* album = column(music(), local.path(u"Album"_s));
    ASSERT_TRUE(album);

    const QModelIndex one = entry(album, u"one song.mp3"_s);
    onScreen(music(), album, one);
    QMenu* menu = rightClick(album, one);
    ASSERT_TRUE(menu) << "no context menu";
    EXPECT_EQ(music().browser()->selectedFilesWithRecursion(false), QStringList{song}) << "chosen alone";
    EXPECT_EQ(items(menu), (QStringList{u"Copy to Player"_s, u"-"_s, u"Show in Drawer"_s,
                                        u"Open Containing Folder"_s, u"-"_s, u"Delete"_s}));
    {
        UrlCatcher desktop;
        choose(menu, u"Open Containing Folder"_s);
        EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(local.path(u"Album"_s))});
    }
    if (drawer().isOpen())
        drawer().toggleDrawer();
    choose(rightClick(album, one), u"Show in Drawer"_s);
    EXPECT_TRUE(drawer().isOpen());
    EXPECT_EQ(drawer().titleField()->text(), u"Local One"_s);

    // A double click on a folder opens it and copies nothing; on a file it uploads that file alone.
    const std::size_t before = rowCount();
    const QModelIndex inner = entry(album, u"Inner"_s);
    const QPoint innerAt = onScreen(music(), album, inner);
    QTest::mouseClick(album->viewport(), Qt::LeftButton, {}, innerAt);
    QTest::mouseDClick(album->viewport(), Qt::LeftButton, {}, innerAt);
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowCount(), before) << "a folder is not copied by a double click";
    album = column(music(), local.path(u"Album"_s));
    const QModelIndex again = entry(album, u"one song.mp3"_s);
    const QPoint at = onScreen(music(), album, again);
    QTest::mouseClick(album->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(album->viewport(), Qt::LeftButton, {}, at);
    expectFinishedFrom(before);
    EXPECT_EQ(rowCount(), before + 1);
    EXPECT_EQ(playerTracks(), 1u);
    ASSERT_EQ(music().arrayController()->content().size(), 1u);
    EXPECT_EQ(std::static_pointer_cast<Track>(music().arrayController()->content().front())->title(),
              u"Local One"_s);
}

// The data view: the player browser's menu on a file offers the drawer, the copy and the delete, and its copy
// downloads that file byte for byte; a double click shows a player file in the drawer and sends a local file
// into the player's folder chosen.
TEST_F(ContextMenuTest, DataViewMenuAndDoubleClicksActOnTheFileClicked) {
    std::uint32_t report = 0;
    open(Family::Mtp, 0, [&](testbed::Store&) {
        const std::uint32_t docs = addFile(0, "Docs", 0, 0, StoreObject::Kind::Folder);
        report = addFile(docs, "report.txt", 3000, 7);
        addFile(docs, "other.txt", 1000, 8);
    });
    controller->selectTab(MainController::DataView);
    ASSERT_TRUE(drained());
    MyNSBrowser* browser = data().njbBrowser();
    ASSERT_TRUE(browser->selectPath({u"Docs"_s, u"other.txt"_s}));
    QAbstractItemView* docs = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            for (auto* candidate : browser->findChildren<QAbstractItemView*>())
                if (candidate->isVisible() && candidate->rootIndex().data() == u"Docs"_s)
                    docs = candidate;
            return docs != nullptr;
        },
        3000));
    QModelIndex file;
    for (int row = 0; row < docs->model()->rowCount(docs->rootIndex()); ++row)
        if (docs->model()->index(row, 0, docs->rootIndex()).data() == u"report.txt"_s)
            file = docs->model()->index(row, 0, docs->rootIndex());
    ASSERT_TRUE(file.isValid());

    QMenu* menu = rightClick(docs, file);
    ASSERT_TRUE(menu) << "no context menu";
    EXPECT_EQ(browser->selectedCellTexts(), QStringList{u"report.txt"_s})
        << "an unchosen cell is chosen alone";
    EXPECT_EQ(items(menu),
              (QStringList{u"Show in Drawer"_s, u"-"_s, u"Copy to Computer"_s, u"-"_s, u"Delete"_s}));
    const std::size_t before = rowCount();
    choose(menu, u"Copy to Computer"_s);
    expectFinishedFrom(before);
    EXPECT_EQ(rowCount(), before + 1);
    EXPECT_EQ(fileBytes(local.path(u"report.txt"_s)), playerBytes(report));
    EXPECT_FALSE(QFileInfo::exists(local.path(u"other.txt"_s)));

    if (drawer().isOpen())
        drawer().toggleDrawer();
    const QPoint at = docs->visualRect(file).center();
    QTest::mouseClick(docs->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(docs->viewport(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(drawer().isOpen());
    EXPECT_EQ(drawer().titleField()->text(), u"report.txt"_s);

    // A double click on a local file sends it into the player's folder chosen on the left.
    const QByteArray content = "sent by a double click\n";
    local.file(u"notes/sent.txt"_s, content);
    data().browser()->setBaseLocation(local.path(u"notes"_s));
    QAbstractItemView* notes = column(data(), local.path(u"notes"_s));
    ASSERT_TRUE(notes);
    const QModelIndex sent = entry(notes, u"sent.txt"_s);
    const QPoint sentAt = onScreen(data(), notes, sent);
    const std::size_t beforeUpload = rowCount();
    QTest::mouseClick(notes->viewport(), Qt::LeftButton, {}, sentAt);
    QTest::mouseDClick(notes->viewport(), Qt::LeftButton, {}, sentAt);
    expectFinishedFrom(beforeUpload);
    std::uint32_t uploaded = 0;
    {
        auto lock = store->lock();
        for (const auto& [id, object] : store->objects())
            if (const auto parent = store->objects().find(object.parentId);
                object.name == "sent.txt" && parent != store->objects().end() &&
                parent->second.name == "Docs")
                uploaded = id;
    }
    ASSERT_NE(uploaded, 0u) << "no sent.txt in Docs";
    EXPECT_EQ(playerBytes(uploaded), content);
}

// Tracks dragged out of the music table and dropped on a folder of the local browser are downloaded into
// that folder, as the copy command downloads them; a drop on a file lands beside it, and a drag the view did
// not start is refused.
TEST_F(ContextMenuTest, TracksDroppedOnALocalFolderAreDownloadedThere) {
    local.folder(u"Into"_s);
    local.file(u"Beside/note.txt"_s);
    openWithTracks(3);
    music().browser()->setBaseLocation(local.root());
    QAbstractItemView* top = column(music(), local.root());
    ASSERT_TRUE(top);
    QTableView* table = music().njbTable();
    table->selectionModel()->select(QItemSelection(table->model()->index(0, 0), table->model()->index(1, 0)),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QStringList chosen = selectedTitles();
    ASSERT_EQ(chosen.size(), 2);

    // What the view's drop path makes of a drag at the entry's place: enter, move, drop.
    const auto dropOn = [&](QAbstractItemView* view, const QModelIndex& at, const QMimeData& mime) {
        const QPoint point = onScreen(music(), view, at);
        QWidget* area = view->viewport();
        QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(area, &enter);
        QDragMoveEvent move(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(area, &move);
        if (!enter.isAccepted() || !move.isAccepted())
            return false;
        QDropEvent drop(QPointF(point), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QCoreApplication::sendEvent(area, &drop);
        return drop.isAccepted();
    };

    QMimeData foreign;
    foreign.setData(QString::fromLatin1(MyFileTab::playerItemsMimeType), "1,2");
    EXPECT_FALSE(dropOn(top, entry(top, u"Into"_s), foreign)) << "a drag this view did not start";

    std::unique_ptr<QMimeData> dragged(music().mimeDataForDraggedRows());
    ASSERT_TRUE(dragged);
    const std::size_t before = rowCount();
    ASSERT_TRUE(dropOn(top, entry(top, u"Into"_s), *dragged));
    expectFinishedFrom(before);
    EXPECT_EQ(rowCount(), before + 2);
    for (const QString& title : chosen)
        EXPECT_EQ(fileBytes(local.path(u"Into/"_s + title + u".mp3"_s)), trackBytes(title))
            << title.toStdString();

    music().browser()->setBaseLocation(local.path(u"Beside/note.txt"_s));
    QAbstractItemView* beside = column(music(), local.path(u"Beside"_s));
    ASSERT_TRUE(beside);
    table->selectionModel()->select(table->model()->index(2, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QString third = selectedTitles().value(0);
    dragged.reset(music().mimeDataForDraggedRows());
    ASSERT_TRUE(dropOn(beside, entry(beside, u"note.txt"_s), *dragged));
    expectFinishedFrom(before + 2);
    EXPECT_EQ(fileBytes(local.path(u"Beside/"_s + third + u".mp3"_s)), trackBytes(third));
}

// The queue's menu: the main menu's cancel for a waiting row, and "Clear Finished".
TEST_F(ContextMenuTest, QueueMenuCancelsAWaitingRowAndClearsTheFinishedOnes) {
    openWithTracks(1);
    std::atomic<bool> held{true};
    MyTab* tab = controller->musicTab();
    tab->addToQueue(visibleTask([&] {
                        while (held.load())
                            QThread::msleep(2);
                        return NJBTransactionResult::initWithSuccess(true);
                    }),
                    {}, u"Holding"_s);
    tab->addToQueue(visibleTask([] { return NJBTransactionResult::initWithSuccess(true); }), {},
                    u"Waiting"_s);
    controller->selectTab(MainController::QueueView);
    QTableView* table = queue().queueTable();
    const int waiting = int(rowCount()) - 1;

    QMenu* menu = rightClick(table, table->model()->index(waiting, 0));
    ASSERT_TRUE(menu) << "no context menu";
    EXPECT_EQ(items(menu), (QStringList{u"Cancel Queued Item"_s, u"-"_s, u"Clear Finished"_s}));
    choose(menu, u"Cancel Queued Item"_s);
    EXPECT_EQ(rowState(waiting), QueueTabItem::Cancelled);
    held.store(false);
    ASSERT_TRUE(drained());

    choose(rightClick(table, table->model()->index(0, 0)), u"Clear Finished"_s);
    for (const auto& row : queue().queueItems())
        EXPECT_NE(row->status(), QueueTabItem::Finished) << row->description().toStdString();
    EXPECT_EQ(queue().queueItems().back()->description(), u"Waiting"_s) << "a cancelled row stays";
}

#include "ContextMenuTest.moc"
