// The playlists view in the whole window against the virtual players, through the real libraries; after the
// edits the libraries' own tools read the same store and must list what the view shows.
#include "views/PlaylistsTab.h"

#include "ContextMenuDriver.h"
#include "LibraryTools.h"
#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "model/Playlist.h"
#include "model/Track.h"
#include "mtp/MtpPlayer.h"
#include "njb/NjbFault.h"
#include "njb/NjbPlayer.h"
#include "store/Profiles.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <map>
#include <random>

using namespace Qt::StringLiterals;
using testbed::Family;

static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// One playlist as a library lists it, or as the view holds it.
struct Listed {
    quint32 id = 0;
    QString name;
    std::vector<quint32> tracks;
    bool operator==(const Listed&) const = default;
};

[[maybe_unused]] void PrintTo(const Listed& listed, std::ostream* os) {
    *os << listed.id << " '" << listed.name.toStdString() << "' [";
    for (quint32 id : listed.tracks)
        *os << ' ' << id;
    *os << " ]";
}

const char* familyName(Family family) {
    switch (family) {
    case Family::Mtp:
        return "mtp";
    case Family::Njb3:
        return "njb3";
    default:
        return "njb1";
    }
}

// mtp-playlists: "Playlist ID: n", "Name: x", then "id: artist - title" per track.
// njb-playlists: "Playlist: x", "ID: n", then "k - track ID id" per track.
std::vector<Listed> parseListing(Family family, const QString& output) {
    std::vector<Listed> found;
    for (const QString& raw : output.split(u'\n')) {
        const QString line = raw.trimmed();
        if (family == Family::Mtp) {
            if (line.startsWith(u"Playlist ID:"_s)) {
                found.push_back({line.mid(12).trimmed().toUInt(), {}, {}});
            } else if (!found.empty() && line.startsWith(u"Name:"_s)) {
                found.back().name = line.mid(5).trimmed();
            } else if (!found.empty() && raw.startsWith(u"      "_s) && line.contains(u':')) {
                found.back().tracks.push_back(line.left(line.indexOf(u':')).toUInt());
            }
        } else {
            if (line.startsWith(u"Playlist:"_s)) {
                found.push_back({0, line.mid(9).trimmed(), {}});
            } else if (!found.empty() && line.startsWith(u"ID:"_s)) {
                found.back().id = line.mid(3).trimmed().toUInt();
            } else if (!found.empty() && line.contains(u" - track ID "_s)) {
                found.back().tracks.push_back(line.mid(line.indexOf(u" - track ID "_s) + 12).toUInt());
            }
        }
    }
    std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) { return a.id < b.id; });
    return found;
}

class PlaylistsTabTest : public UiTest {
protected:
    // A player with `tracks` tracks and no playlist (or those `configure` makes), kept in a directory that
    // the tools read; the window shows the playlists view and is connected.
    void open(Family family, int tracks, const std::function<void(testbed::Store&)>& configure = {}) {
        m_family = family;
        directory = scratch.filePath(u"player"_s);
        store = testbed::Store::create(family);
        testbed::Population population;
        population.tracks = tracks;
        population.playlists = 0;
        testbed::populate(*store, population);
        if (configure)
            configure(*store);
        ASSERT_TRUE(store->saveTo(directory.toStdString()));
        replug();
        start();
        controller->windowMain()->resize(1100, 700);
        controller->windowMain()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->windowMain()));
        tab = dynamic_cast<PlaylistsTab*>(controller->playlistsTab());
        ASSERT_TRUE(tab);
        // Both tables' models are checked through every load and edit, and go with them.
        for (QAbstractItemModel* model : {playlistsTable()->model(), trackTable()->model()})
            new QAbstractItemModelTester(model, QAbstractItemModelTester::FailureReportingMode::Fatal, model);
        controller->selectTab(MainController::PlaylistsView);
        ASSERT_TRUE(connect());
        ASSERT_TRUE(drained());
        ASSERT_EQ(tab->arrayController()->content().size(), std::size_t(tracks));
        ASSERT_TRUE(tab->playlists());
    }

    void replug() {
        player = testbed::makePlayer(store);
        plugged = testbed::VirtualBus::instance().plug(player);
    }

    // Takes the player away and back, and lets the view load again.
    void reconnect() {
        controller->disconnectFromNJB();
        ASSERT_TRUE(drained());
        testbed::VirtualBus::instance().unplug(plugged);
        replug();
        ASSERT_TRUE(connect());
        ASSERT_TRUE(drained());
    }

    std::vector<Listed> onPlayer() const {
        int exitCode = -1;
        const QString output = LibraryTools::run(directory, {toolName()}, &exitCode);
        EXPECT_TRUE(exitCode == 0) << toolName().toStdString() << " failed";
        return parseListing(m_family, output);
    }
    QString toolName() const { return m_family == Family::Mtp ? u"mtp-playlists"_s : u"njb-playlists"_s; }

    std::vector<Listed> inView() const {
        std::vector<Listed> shown;
        if (!tab->playlists())
            return shown;
        for (const std::shared_ptr<Playlist>& playlist : *tab->playlists()) {
            // The worker may be storing it: its id changes under the playlist's own lock.
            std::lock_guard lock(*playlist);
            Listed listed{playlist->playlistID(), playlist->name(), {}};
            for (const std::shared_ptr<Track>& track : playlist->tracks())
                listed.tracks.push_back(track->itemID());
            shown.push_back(std::move(listed));
        }
        std::sort(shown.begin(), shown.end(), [](const Listed& a, const Listed& b) { return a.id < b.id; });
        return shown;
    }

    void expectPlayerHoldsWhatTheViewShows(const char* step) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(drained());
        const std::vector<Listed> view = inView();
        EXPECT_EQ(onPlayer(), view);
        for (const Listed& listed : view)
            EXPECT_NE(listed.id, 0u) << "stored: " << listed.name.toStdString();
    }

    QTableView* playlistsTable() const { return tab->playlistsTable(); }
    QTableView* trackTable() const { return tab->playlistsTrackTable(); }

    static void selectRows(QTableView* table, const std::vector<int>& rows) {
        QItemSelectionModel* selection = table->selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(table->model()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // The device table's rows are in content order until a header is clicked.
    std::shared_ptr<Track> deviceTrack(int row) const {
        return std::dynamic_pointer_cast<Track>(
            tab->arrayController()->arrangedObjects().at(std::size_t(row)));
    }

    QLineEdit* visibleEditor() const {
        for (QLineEdit* editor : playlistsTable()->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return nullptr;
    }

    QLineEdit* openEditor() const {
        waitFor([&] { return visibleEditor() != nullptr; }, 2000);
        return visibleEditor();
    }

    // Types into the name cell's editor as a user does, and ends the edit with Return.
    void typeName(const QString& name) {
        QLineEdit* editor = openEditor();
        ASSERT_TRUE(editor) << "no editor on the name cell";
        EXPECT_EQ(editor->selectedText(), editor->text()) << "the name is selected, ready for typing";
        QTest::keyClick(editor, Qt::Key_Backspace);
        // The test library types only ASCII; other text goes in as an input method would put it.
        bool ascii = std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii)
            QTest::keyClicks(editor, name);
        else
            editor->insert(name);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits from the event loop.
        ASSERT_TRUE(waitFor([&] { return visibleEditor() == nullptr; }, 2000));
    }

    void renameByDoubleClick(int row, const QString& name) {
        const QRect cell = playlistsTable()->visualRect(playlistsTable()->model()->index(row, 0));
        QTest::mouseClick(playlistsTable()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(playlistsTable()->viewport(), Qt::LeftButton, {}, cell.center());
        typeName(name);
    }

    void click(QPushButton* button) {
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Drags the device table's selection and drops it on a row of the playlists table (or, with -1, into
    // the playlist's track table), as the window's drag and drop delivers it.
    bool dropSelectionOn(int playlistRow) {
        std::unique_ptr<QMimeData> mime(tab->mimeDataForSelectedTracks());
        if (!mime)
            return false;
        QWidget* target = playlistRow >= 0 ? playlistsTable()->viewport() : trackTable()->viewport();
        const QPoint at =
            playlistRow >= 0
                ? playlistsTable()->visualRect(playlistsTable()->model()->index(playlistRow, 0)).center()
                : QPoint(10, 10);
        QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, {});
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }

    QString lastRowDescription() const { return queue().queueItems().back()->description(); }
    std::size_t rows() const { return queue().queueItems().size(); }

    Family m_family = Family::Mtp;
    QString directory;
    std::shared_ptr<testbed::UsbDevice> player;
    PlaylistsTab* tab = nullptr;
};

class PlaylistsFamilyTest : public PlaylistsTabTest, public ::testing::WithParamInterface<Family> {};

// Create, add (button and drag), rename, remove, reorder and delete, each read back by the library's tool.
TEST_P(PlaylistsFamilyTest, EveryEditReachesThePlayerAsTheViewShowsIt) {
    open(GetParam(), 6);
    EXPECT_TRUE(tab->newPlaylistButton()->isEnabled());
    EXPECT_FALSE(tab->addToPlaylistButton()->isEnabled());

    // Create: the new row is last, selected alone, its name ready for typing; the edit queues the store.
    const std::size_t before = rows();
    click(tab->newPlaylistButton());
    ASSERT_EQ(tab->playlists()->size(), 1u);
    EXPECT_EQ(PlaylistsTab::selectedRows(playlistsTable()), QList<int>{0});
    EXPECT_EQ(rows(), before) << "nothing is queued before the name is typed";
    typeName(u"Morning"_s);
    ASSERT_EQ(rows(), before + 1);
    EXPECT_EQ(lastRowDescription(), u"Updating playlist Morning"_s);
    expectPlayerHoldsWhatTheViewShows("create");

    // Add with the button: the same track twice stands twice.
    const std::shared_ptr<Track> a = deviceTrack(0);
    const std::shared_ptr<Track> b = deviceTrack(1);
    const std::shared_ptr<Track> c = deviceTrack(2);
    selectRows(tab->njbTable(), {0, 1});
    click(tab->addToPlaylistButton());
    selectRows(tab->njbTable(), {0});
    click(tab->addToPlaylistButton());
    EXPECT_EQ(trackTable()->model()->rowCount(), 3);
    EXPECT_EQ(trackTable()->model()->index(2, 0).data().toString(), a->title());
    expectPlayerHoldsWhatTheViewShows("add");

    // Add by dragging onto the playlist's row and into its track table.
    selectRows(tab->njbTable(), {2});
    ASSERT_TRUE(dropSelectionOn(0));
    selectRows(tab->njbTable(), {3});
    ASSERT_TRUE(dropSelectionOn(-1));
    const std::shared_ptr<Track> d = deviceTrack(3);
    EXPECT_EQ(inView().at(0).tracks,
              (std::vector<quint32>{a->itemID(), b->itemID(), a->itemID(), c->itemID(), d->itemID()}));
    EXPECT_EQ(lastRowDescription(), u"Updating playlist Morning"_s);
    expectPlayerHoldsWhatTheViewShows("drag and drop");

    // Rename by editing the cell, twice to the same name: each completed edit is a store.
    renameByDoubleClick(0, u"Evening"_s);
    const std::size_t afterRename = rows();
    renameByDoubleClick(0, u"Evening"_s);
    EXPECT_EQ(rows(), afterRename + 1);
    EXPECT_EQ(playlistsTable()->model()->index(0, 0).data().toString(), u"Evening"_s);
    expectPlayerHoldsWhatTheViewShows("rename");

    // Remove rows 2 and 3 of a b a c d: exactly those go. Removing by the tracks they hold would take the a
    // of row 0 instead and leave b a d.
    selectRows(trackTable(), {2, 3});
    click(tab->deleteFromPlaylistButton());
    EXPECT_EQ(inView().at(0).tracks, (std::vector<quint32>{a->itemID(), b->itemID(), d->itemID()}));
    EXPECT_FALSE(tab->deleteFromPlaylistButton()->isEnabled()) << "no rows are chosen after removing";
    expectPlayerHoldsWhatTheViewShows("remove");

    // Reorder.
    selectRows(trackTable(), {2});
    click(tab->moveTracksUpButton());
    click(tab->moveTracksUpButton());
    EXPECT_EQ(inView().at(0).tracks, (std::vector<quint32>{d->itemID(), a->itemID(), b->itemID()}));
    selectRows(trackTable(), {1});
    click(tab->moveTracksDownButton());
    EXPECT_EQ(inView().at(0).tracks, (std::vector<quint32>{d->itemID(), b->itemID(), a->itemID()}));
    expectPlayerHoldsWhatTheViewShows("reorder");

    // A second playlist, then delete the first: "No" keeps it, "Yes" removes it at once.
    click(tab->newPlaylistButton());
    typeName(u"Second"_s);
    selectRows(tab->njbTable(), {4});
    click(tab->addToPlaylistButton());
    expectPlayerHoldsWhatTheViewShows("second");
    selectRows(playlistsTable(), {0});
    alerts->answer(0);
    const std::size_t beforeDelete = rows();
    click(tab->deletePlaylistButton());
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].title, u"Playlist Deletion"_s);
    EXPECT_EQ(alerts->shown()[0].message,
              u"Delete the playlist “%1” from the player?"_s.arg(tab->playlists()->front()->name()));
    EXPECT_EQ(alerts->shown()[0].buttons, (QStringList{u"No"_s, u"Yes"_s}));
    EXPECT_EQ(tab->playlists()->size(), 2u);
    EXPECT_EQ(rows(), beforeDelete);
    alerts->answer(1);
    click(tab->deletePlaylistButton());
    ASSERT_EQ(tab->playlists()->size(), 1u);
    EXPECT_EQ(tab->playlists()->front()->name(), u"Second"_s);
    EXPECT_EQ(lastRowDescription(), u"Deleting playlist Evening"_s);
    EXPECT_FALSE(tab->tracksInCurrentPlaylist());
    EXPECT_TRUE(PlaylistsTab::selectedRows(playlistsTable()).isEmpty());
    expectPlayerHoldsWhatTheViewShows("delete");

    for (const auto& item : queue().queueItems())
        EXPECT_EQ(item->status(), QueueTabItem::Finished) << item->description().toStdString();

    // The next connection shows the same.
    const std::vector<Listed> shown = inView();
    reconnect();
    EXPECT_EQ(inView(), shown);
}

// The tables' context menus offer the buttons' commands for the row clicked, the device table's adds to a
// playlist chosen by name, and rows dragged within the track table move there; the tool reads each back.
TEST_P(PlaylistsFamilyTest, ContextMenusAndDraggedRowsEditThePlaylistOnThePlayer) {
    using namespace ContextMenuDriver;
    open(GetParam(), 5);
    click(tab->newPlaylistButton());
    typeName(u"First"_s);
    click(tab->newPlaylistButton());
    typeName(u"Second"_s);
    ASSERT_EQ(PlaylistsTab::selectedRows(playlistsTable()), QList<int>{1});

    // Into "First" by name, though "Second" is the selected playlist: the row clicked is what is added.
    selectRows(tab->njbTable(), {0});
    QMenu* menu = rightClick(tab->njbTable(), tab->njbTable()->model()->index(1, 0));
    ASSERT_TRUE(menu) << "no context menu";
    EXPECT_EQ(PlaylistsTab::selectedRows(tab->njbTable()), QList<int>{1});
    QMenu* into = openSubmenu(menu, u"Add to Playlist"_s);
    ASSERT_TRUE(into);
    EXPECT_EQ(items(into), (QStringList{u"First"_s, u"Second"_s}));
    choose(into, u"First"_s);
    EXPECT_EQ(PlaylistsTab::selectedRows(playlistsTable()), QList<int>{0}) << "the playlist that took it";
    const auto first = [&] {
        for (const Listed& listed : inView())
            if (listed.name == u"First"_s)
                return listed.tracks;
        return std::vector<quint32>{};
    };
    const auto id = [&](int row) -> quint32 {
        const std::shared_ptr<Track> track = deviceTrack(row);
        return track ? track->itemID() : 0;
    };
    EXPECT_EQ(first(), (std::vector<quint32>{id(1)}));
    expectPlayerHoldsWhatTheViewShows("add by name");

    selectRows(tab->njbTable(), {0, 2, 3});
    click(tab->addToPlaylistButton());
    // 1 0 2 3: the menu's Move Up on row 3 moves that row, which the right button chose alone.
    menu = rightClick(trackTable(), trackTable()->model()->index(3, 0));
    EXPECT_EQ(items(menu), (QStringList{u"Move Up"_s, u"Move Down"_s, u"-"_s, u"Remove from Playlist"_s}));
    choose(menu, u"Move Up"_s);
    EXPECT_EQ(first(), (std::vector<quint32>{id(1), id(0), id(3), id(2)}));

    // Rows 0 and 1 dragged below the last row go to the end, in their order, and stay chosen.
    selectRows(trackTable(), {0, 1});
    std::unique_ptr<QMimeData> mime(tab->mimeDataForSelectedPlaylistRows());
    ASSERT_TRUE(mime);
    QWidget* area = trackTable()->viewport();
    const QPoint below =
        trackTable()->visualRect(trackTable()->model()->index(3, 0)).bottomLeft() + QPoint(5, 6);
    ASSERT_TRUE(area->rect().contains(below));
    QDragEnterEvent enter(below, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(area, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(below), Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(area, &drop);
    ASSERT_TRUE(drop.isAccepted());
    EXPECT_EQ(first(), (std::vector<quint32>{id(3), id(2), id(1), id(0)}));
    EXPECT_EQ(PlaylistsTab::selectedRows(trackTable()), (QList<int>{2, 3}));
    EXPECT_EQ(lastRowDescription(), u"Updating playlist First"_s);
    expectPlayerHoldsWhatTheViewShows("drag within the playlist");

    // The playlists table: rename and delete for the row clicked.
    menu = rightClick(playlistsTable(), playlistsTable()->model()->index(1, 0));
    EXPECT_EQ(items(menu), (QStringList{u"New Playlist"_s, u"Rename"_s, u"-"_s, u"Delete Playlist"_s}));
    choose(menu, u"Rename"_s);
    typeName(u"Renamed"_s);
    EXPECT_EQ(playlistsTable()->model()->index(1, 0).data().toString(), u"Renamed"_s);
    expectPlayerHoldsWhatTheViewShows("rename from the menu");
}

// Many edits queued as fast as the window takes them end with the player holding what the view shows.
TEST_P(PlaylistsFamilyTest, TwoHundredRandomEditsEndInStep) {
    open(GetParam(), 8);
    std::mt19937 random(20260 + unsigned(GetParam()));
    auto pick = [&](int below) { return int(std::uniform_int_distribution<int>(0, below - 1)(random)); };
    auto someRows = [&](int count) {
        std::vector<int> chosen;
        for (int row = 0; row < count; ++row)
            if (pick(3) == 0)
                chosen.push_back(row);
        if (chosen.empty() && count > 0)
            chosen.push_back(pick(count));
        return chosen;
    };
    int made = 0;
    for (int step = 0; step < 200; ++step) {
        SCOPED_TRACE(step);
        const int playlists = int(tab->playlists()->size());
        int what = pick(7);
        if (playlists == 0)
            what = 0;
        if (what == 0) {
            click(tab->newPlaylistButton());
            typeName(u"List %1"_s.arg(++made));
            continue;
        }
        selectRows(playlistsTable(), {pick(playlists)});
        const int tracks = trackTable()->model()->rowCount();
        switch (what) {
        case 1: {
            const QModelIndex cell =
                playlistsTable()->model()->index(PlaylistsTab::selectedRows(playlistsTable())[0], 0);
            playlistsTable()->edit(cell);
            typeName(u"Renamed %1"_s.arg(step));
            break;
        }
        case 2:
            selectRows(tab->njbTable(), someRows(8));
            click(tab->addToPlaylistButton());
            break;
        case 3:
        case 4:
        case 5:
            if (tracks == 0)
                break;
            selectRows(trackTable(), someRows(tracks));
            click(what == 3   ? tab->deleteFromPlaylistButton()
                  : what == 4 ? tab->moveTracksUpButton()
                              : tab->moveTracksDownButton());
            break;
        default:
            if (pick(3) != 0)
                break; // deletions rarer, so the lists grow
            alerts->answer(1);
            click(tab->deletePlaylistButton());
            break;
        }
    }
    expectPlayerHoldsWhatTheViewShows("after the edits");
    std::size_t entries = 0;
    for (const Listed& listed : inView())
        entries += listed.tracks.size();
    EXPECT_GE(inView().size(), 2u);
    EXPECT_GE(entries, 10u) << "the edits left something to compare";
    for (const auto& item : queue().queueItems())
        EXPECT_EQ(item->status(), QueueTabItem::Finished) << item->description().toStdString();
    const std::vector<Listed> shown = inView();
    reconnect();
    EXPECT_EQ(inView(), shown);
}

// The player pulled out while a playlist is written: the row fails with the reason, the view drops what it
// read from the departed player, and the next connection shows what the player really holds.
TEST_P(PlaylistsFamilyTest, UnplugInTheMiddleOfAPlaylistWrite) {
    open(GetParam(), 4);
    click(tab->newPlaylistButton());
    typeName(u"Kept"_s);
    selectRows(tab->njbTable(), {0, 1});
    click(tab->addToPlaylistButton());
    expectPlayerHoldsWhatTheViewShows("before");

    if (auto* mtp = dynamic_cast<testbed::MtpPlayer*>(player.get())) {
        testbed::MtpFault fault;
        fault.operation = 0x9811; // SetObjectReferences: the playlist's tracks
        fault.action = testbed::MtpFault::Action::Unplug;
        mtp->faults().add(fault);
    } else {
        auto* njb = dynamic_cast<testbed::NjbPlayer*>(player.get());
        ASSERT_TRUE(njb);
        testbed::NjbFault fault;
        fault.command = GetParam() == Family::Njb3 ? testbed::Njb3Op::AddTracks : testbed::Njb1Req::AddTracks;
        fault.kind = testbed::NjbFault::Kind::Unplug;
        njb->addFault(fault);
    }
    selectRows(tab->njbTable(), {2, 3});
    click(tab->addToPlaylistButton());
    ASSERT_TRUE(drained());
    // Unplugging may queue a disconnect behind the write; the write's row is the last of its kind.
    const auto& rows = queue().queueItems();
    auto written = std::find_if(rows.rbegin(), rows.rend(), [](const auto& r) {
        return r->description() == u"Updating playlist Kept"_s;
    });
    ASSERT_NE(written, rows.rend());
    const auto& row = *written;
    EXPECT_EQ(row->status(), QueueTabItem::Error);
    EXPECT_FALSE(row->resultString().isEmpty());
    // Nothing of the departed player is left to act on.
    EXPECT_TRUE(!tab->playlists() || tab->playlists()->empty());
    EXPECT_EQ(trackTable()->model()->rowCount(), 0);
    EXPECT_TRUE(tab->arrayController()->content().empty());

    reconnect();
    EXPECT_EQ(inView(), onPlayer());
    for (const Listed& listed : inView())
        for (quint32 id : listed.tracks)
            EXPECT_TRUE(std::any_of(tab->arrayController()->content().begin(),
                                    tab->arrayController()->content().end(),
                                    [&](const auto& item) { return item && item->itemID() == id; }))
                << id;
}

INSTANTIATE_TEST_SUITE_P(Families, PlaylistsFamilyTest,
                         ::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1),
                         [](const ::testing::TestParamInfo<Family>& param) {
                             return familyName(param.param);
                         });

struct MoveCase {
    const char* name;
    bool up;
    std::vector<int> selected;
    std::string after;
    std::vector<int> selectedAfter;
    int updates;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << c.name;
}

class PlaylistsMoveTest : public PlaylistsTabTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PlaylistsMoveTest, MovesTheSelectedRowsOnePlace) {
    const MoveCase& c = GetParam();
    open(Family::Mtp, 6);
    click(tab->newPlaylistButton());
    typeName(u"ABCDEF"_s);
    selectRows(tab->njbTable(), {0, 1, 2, 3, 4, 5});
    click(tab->addToPlaylistButton());
    ASSERT_TRUE(drained());
    std::map<quint32, char> letter;
    for (int row = 0; row < 6; ++row) {
        const std::shared_ptr<Track> track = deviceTrack(row);
        ASSERT_TRUE(track);
        letter[track->itemID()] = char('A' + row);
    }

    selectRows(trackTable(), c.selected);
    const std::size_t before = rows();
    click(c.up ? tab->moveTracksUpButton() : tab->moveTracksDownButton());
    const std::vector<Listed> view = inView();
    std::string order;
    for (quint32 id : view.at(0).tracks)
        order += letter[id];
    EXPECT_EQ(order, c.after);
    const QList<int> selected = PlaylistsTab::selectedRows(trackTable());
    EXPECT_EQ(std::vector<int>(selected.begin(), selected.end()), c.selectedAfter);
    EXPECT_EQ(rows() - before, std::size_t(c.updates));
    expectPlayerHoldsWhatTheViewShows("moved");
}

INSTANTIATE_TEST_SUITE_P(
    Examples, PlaylistsMoveTest,
    ::testing::Values(MoveCase{"up_1_3", true, {1, 3}, "BADCEF", {0, 2}, 1},
                      MoveCase{"up_0_1_4", true, {0, 1, 4}, "ABCEDF", {0, 1, 3}, 1},
                      MoveCase{"up_0_1_blocked", true, {0, 1}, "ABCDEF", {0, 1}, 0},
                      MoveCase{"down_4_5_blocked", false, {4, 5}, "ABCDEF", {4, 5}, 0},
                      MoveCase{"down_2_4", false, {2, 4}, "ABDCFE", {3, 5}, 1},
                      MoveCase{"up_everything", true, {0, 1, 2, 3, 4, 5}, "ABCDEF", {0, 1, 2, 3, 4, 5}, 0}),
    [](const ::testing::TestParamInfo<MoveCase>& param) { return std::string(param.param.name); });

// A playlist entry that the track list lacks is shown as unknown, keeps its row, and stays on the player
// when the playlist is written again.
TEST_F(PlaylistsTabTest, AnEntryMissingFromTheTrackListIsShownAndKept) {
    std::uint32_t hidden = 0;
    open(Family::Mtp, 3, [&](testbed::Store& s) {
        auto lock = s.lock();
        std::vector<std::uint32_t> tracks;
        for (const auto& [id, object] : s.objects())
            if (object.kind == testbed::StoreObject::Kind::Track)
                tracks.push_back(id);
        // A file the player lists as no track, in the middle of a playlist.
        testbed::StoreObject file;
        file.kind = testbed::StoreObject::Kind::File;
        file.format = 0x3004;
        file.name = "notes.txt";
        file.parentId = s.rootFolder("Music") ? s.rootFolder("Music")->id : 0;
        file.content = testbed::Content::synthetic(100, 1);
        hidden = s.add(file).id;
        testbed::StoreObject list;
        list.kind = testbed::StoreObject::Kind::Playlist;
        list.format = 0xBA05;
        list.name = "Mixed.zpl";
        list.title = "Mixed";
        list.parentId = s.rootFolder("Playlists") ? s.rootFolder("Playlists")->id : 0;
        list.references = {tracks[0], hidden, tracks[1]};
        s.add(list);
    });
    ASSERT_EQ(tab->playlists()->size(), 1u);
    selectRows(playlistsTable(), {0});
    ASSERT_EQ(trackTable()->model()->rowCount(), 3);
    EXPECT_EQ(trackTable()->model()->index(1, 0).data().toString(), u"Unknown track"_s);
    EXPECT_EQ(trackTable()->model()->index(0, 0).data().toString(), deviceTrack(0)->title());

    // Moving the known track below it rewrites the playlist with the unknown entry in its new place.
    selectRows(trackTable(), {2});
    click(tab->moveTracksUpButton());
    EXPECT_EQ(trackTable()->model()->index(2, 0).data().toString(), u"Unknown track"_s);
    expectPlayerHoldsWhatTheViewShows("moved");
    EXPECT_EQ(inView().at(0).tracks.at(2), hidden);
}

// On a phone the playlist made and renamed in the view is also a playlist file in the player's playlist
// folder, renamed with it, and the next connection shows the playlist and its file once.
TEST_F(PlaylistsTabTest, OnAPhoneThePlaylistIsAlsoItsFile) {
    open(Family::Mtp, 3, [](testbed::Store& s) {
        ASSERT_TRUE(testbed::applyMtpProfile(s, "android"));
        s.mtp.transactionLatencyUs = 0;
    });
    const auto playlistFiles = [&] {
        std::map<std::string, std::pair<std::uint32_t, QByteArray>> found;
        auto lock = store->lock();
        for (const auto& [id, object] : store->objects())
            if (object.name.ends_with(".m3u8")) {
                const std::vector<std::uint8_t> bytes = object.content.readAll();
                found[object.name] = {object.parentId, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                                  qsizetype(bytes.size()))};
            }
        return found;
    };
    click(tab->newPlaylistButton());
    typeName(u"Morning"_s);
    selectRows(tab->njbTable(), {1, 0});
    click(tab->addToPlaylistButton());
    expectPlayerHoldsWhatTheViewShows("create");
    const std::shared_ptr<Track> first = deviceTrack(0);
    const std::shared_ptr<Track> second = deviceTrack(1);
    auto files = playlistFiles();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_TRUE(files.contains("Morning.m3u8"));
    {
        auto lock = store->lock();
        // The populated player has a "Playlists" folder: libmtp's default playlist folder is taken.
        ASSERT_TRUE(store->rootFolder("Playlists"));
        EXPECT_EQ(files["Morning.m3u8"].first, store->rootFolder("Playlists")->id);
    }
    const QString text = QString::fromUtf8(files["Morning.m3u8"].second);
    EXPECT_TRUE(text.startsWith(
        u"#EXTM3U\n#EXTINF:%1,%2 - %3\n../"_s.arg(first->length()).arg(first->artist(), first->title())))
        << text.toStdString();
    EXPECT_LT(text.indexOf(first->filename()), text.indexOf(second->filename()));

    renameByDoubleClick(0, u"Evening"_s);
    expectPlayerHoldsWhatTheViewShows("rename");
    files = playlistFiles();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_TRUE(files.contains("Evening.m3u8"));
    EXPECT_EQ(QString::fromUtf8(files["Evening.m3u8"].second), text);
    for (const auto& item : queue().queueItems())
        EXPECT_EQ(item->status(), QueueTabItem::Finished) << item->description().toStdString();

    const std::vector<Listed> shown = inView();
    reconnect();
    EXPECT_EQ(inView(), shown);
}

struct RefusedName {
    const char* name;
    Family family;
    QString text;
};

void PrintTo(const RefusedName& c, std::ostream* os) {
    *os << c.name;
}

class PlaylistsNameTest : public PlaylistsTabTest, public ::testing::WithParamInterface<RefusedName> {};

// A name the player cannot hold fails the store with the reason; the player keeps its copy, and the next
// load shows the name it holds.
TEST_P(PlaylistsNameTest, ARefusedNameFailsTheRowAndTheNextLoadShowsThePlayersName) {
    open(GetParam().family, 2);
    click(tab->newPlaylistButton());
    typeName(u"Stored"_s);
    selectRows(tab->njbTable(), {0});
    click(tab->addToPlaylistButton());
    expectPlayerHoldsWhatTheViewShows("stored");
    const std::vector<Listed> stored = onPlayer();

    renameByDoubleClick(0, GetParam().text);
    ASSERT_TRUE(drained());
    const auto& row = queue().queueItems().back();
    EXPECT_EQ(row->status(), QueueTabItem::Error);
    EXPECT_TRUE(row->resultString().startsWith(u"Playlist name not accepted"_s))
        << row->resultString().toStdString();
    EXPECT_EQ(onPlayer(), stored) << "nothing changed on the player";

    reconnect();
    EXPECT_EQ(inView(), stored);
    selectRows(playlistsTable(), {0});
    EXPECT_EQ(playlistsTable()->model()->index(0, 0).data().toString(), u"Stored"_s);
}

INSTANTIATE_TEST_SUITE_P(Names, PlaylistsNameTest,
                         ::testing::Values(RefusedName{"empty_mtp", Family::Mtp, u""_s},
                                           RefusedName{"long_njb3", Family::Njb3, QString(300, u'x')},
                                           RefusedName{"greek_njb1", Family::Njb1, u"\u03a9mega"_s}),
                         [](const ::testing::TestParamInfo<RefusedName>& param) {
                             return std::string(param.param.name);
                         });

// While disconnected nothing enables the editing buttons, whatever is selected.
TEST_F(PlaylistsTabTest, DisconnectedSelectionsEnableNothing) {
    open(Family::Mtp, 3);
    click(tab->newPlaylistButton());
    typeName(u"One"_s);
    selectRows(tab->njbTable(), {0, 1});
    click(tab->addToPlaylistButton());
    ASSERT_TRUE(drained());
    controller->disconnectFromNJB();
    ASSERT_TRUE(drained());
    selectRows(playlistsTable(), {});
    selectRows(playlistsTable(), {0});
    selectRows(trackTable(), {0});
    selectRows(tab->njbTable(), {1});
    for (QPushButton* button :
         {tab->addToPlaylistButton(), tab->deleteFromPlaylistButton(), tab->newPlaylistButton(),
          tab->deletePlaylistButton(), tab->moveTracksUpButton(), tab->moveTracksDownButton()})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_FALSE(dropSelectionOn(0)) << "no drop while disconnected";
}

// A player that takes no writes (one that wants an MTPZ handshake) shows its playlists, and nothing in the
// view edits them: no button, no drop, no name editor, whatever is selected. The same player without the
// handshake takes them all.
class PlaylistsWriteTest : public PlaylistsTabTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PlaylistsWriteTest, EditingFollowsWhatThePlayerTakes) {
    const bool writable = std::string(GetParam()) != "mtpz";
    open(Family::Mtp, 3, [&](testbed::Store& made) {
        ASSERT_TRUE(testbed::applyMtpProfile(made, GetParam()));
        testbed::StoreObject mix;
        mix.kind = testbed::StoreObject::Kind::Playlist;
        mix.format = 0xBA05;
        mix.name = "Mix.pla";
        mix.title = "Mix";
        for (const auto& [id, object] : made.objects())
            if (object.kind == testbed::StoreObject::Kind::Track)
                mix.references.push_back(id);
        mix.storageId = made.storages.front().id;
        mix.parentId = made.rootFolder("Playlists")->id;
        made.add(mix);
    });
    ASSERT_EQ(tab->playlists()->size(), 1u);
    EXPECT_EQ(tab->newPlaylistButton()->isEnabled(), writable);
    selectRows(playlistsTable(), {0});
    selectRows(trackTable(), {1});
    selectRows(tab->njbTable(), {0});
    for (QPushButton* button :
         {tab->addToPlaylistButton(), tab->deleteFromPlaylistButton(), tab->newPlaylistButton(),
          tab->deletePlaylistButton(), tab->moveTracksUpButton(), tab->moveTracksDownButton()})
        EXPECT_EQ(button->isEnabled(), writable) << button->objectName().toStdString();
    EXPECT_EQ(
        playlistsTable()->model()->flags(playlistsTable()->model()->index(0, 0)).testFlag(Qt::ItemIsEditable),
        writable);
    if (writable)
        return;
    const std::size_t before = rows();
    const QRect cell = playlistsTable()->visualRect(playlistsTable()->model()->index(0, 0));
    QTest::mouseDClick(playlistsTable()->viewport(), Qt::LeftButton, {}, cell.center());
    // The view opens its editor from within the double click.
    QCoreApplication::processEvents();
    EXPECT_FALSE(visibleEditor()) << "no name editor on a player that takes no writes";
    EXPECT_FALSE(dropSelectionOn(0));
    ASSERT_TRUE(drained());
    EXPECT_EQ(rows(), before) << lastRowDescription().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Profiles, PlaylistsWriteTest, ::testing::Values("ideal", "mtpz"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             return std::string(param.param);
                         });

} // namespace
