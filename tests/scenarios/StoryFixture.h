#pragma once

// What the stories of this folder share: the window as main() builds it and a user sees it, against a virtual
// player whose store lives in a folder; the user's mouse and keyboard on tabs, buttons, tables, column
// browsers and menu commands; the rows of the queue view; and the player's contents as the libraries' own
// tools list them from that folder.
#include "LibraryTools.h"
#include "UiFixture.h"
#include "app/MenuController.h"
#include "app/MyNSWindow.h"
#include "engine/QueueTabItem.h"
#include "views/DataTab.h"
#include "views/FileSystemBrowser.h"
#include "views/MyNSBrowser.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QColumnView>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

namespace stories {

using namespace Qt::StringLiterals;
using testbed::Family;

inline std::string familyName(Family family) {
    return ::testing::PrintToString(family);
}

inline std::string familyParamName(const ::testing::TestParamInfo<Family>& info) {
    return familyName(info.param);
}

inline const auto kFamilies = ::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1);

// A finished transfer's row: its speed where it could be timed, and never a speed of nothing.
inline bool statesSpeedIfAny(const QString& result) {
    static const QRegularExpression speed(u"^Speed \\d+\\.\\d Mbps$"_s);
    return result.isEmpty() || (speed.match(result).hasMatch() && result != u"Speed 0.0 Mbps"_s);
}

using Tree = UiTest::Tree;

// Player path ("A/B/name") → size for files, -1 for folders.
using Listing = LibraryTools::DataListing;

// A track as mtp-tracks or njb-tracks lists it.
struct PlayerTrack {
    quint32 id = 0;
    QString title;
    QString artist;
    QString album;
    QString genre;
    quint32 trackNumber = 0;
    quint32 seconds = 0;
    quint64 size = 0;
};

// A playlist as mtp-playlists or njb-playlists lists it.
struct PlayerPlaylist {
    quint32 id = 0;
    QString name;
    std::vector<quint32> tracks;
    bool operator==(const PlayerPlaylist&) const = default;
};

inline void PrintTo(const PlayerPlaylist& listed, std::ostream* os) {
    *os << listed.id << " '" << listed.name.toStdString() << "' [";
    for (quint32 id : listed.tracks)
        *os << ' ' << id;
    *os << " ]";
}

// A track put on the player before the window starts.
struct StoredTrack {
    std::string title;
    std::string artist;
    std::uint32_t seconds = 200;
    std::uint64_t size = 3'000'000;
    std::string album = "Album";
};

inline std::uint32_t addStoredTrack(testbed::Store& store, const StoredTrack& track) {
    auto lock = store.lock();
    testbed::StoreObject object;
    object.kind = testbed::StoreObject::Kind::Track;
    object.parentId = store.rootFolder("Music") ? store.rootFolder("Music")->id : 0;
    object.name = track.title + ".mp3";
    object.format = 0x3009; // MP3
    object.codec = "MP3";
    object.title = track.title;
    object.artist = track.artist;
    object.album = track.album;
    object.genre = "Pop";
    object.durationMs = track.seconds * 1000;
    object.content = testbed::Content::synthetic(track.size, store.nextId());
    return store.add(object).id;
}

inline void addStoredPlaylist(testbed::Store& store, const std::string& title,
                              const std::vector<std::uint32_t>& tracks) {
    auto lock = store.lock();
    testbed::StoreObject list;
    list.kind = testbed::StoreObject::Kind::Playlist;
    list.format = 0xBA05; // abstract audio/video playlist
    list.title = title;
    list.name = store.family == Family::Mtp ? title + ".pla" : title;
    list.parentId = store.rootFolder("Playlists") ? store.rootFolder("Playlists")->id : 0;
    list.references = tracks;
    store.add(list);
}

class StoryTest : public UiTest {
protected:
    // An empty player of the family (or what `configure` puts on it), kept in a folder for the tools.
    void plugSaved(Family family, const std::function<void(testbed::Store&)>& configure = {}) {
        m_family = family;
        playerDir = scratch.filePath(u"player"_s);
        plug(family, 0, [&](testbed::Store& made) {
            if (configure)
                configure(made);
            ASSERT_TRUE(made.saveTo(playerDir.toStdString()));
        });
    }

    // The window as main() shows it, big enough for every pane. Unless `realTerminate`, terminating is only
    // counted.
    void openWindow(bool realTerminate = false) {
        start({}, realTerminate);
        MyNSWindow* window = controller->windowMain();
        window->resize(1400, 850);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // The user presses the connect button and the queue runs the connect and what the shown view loads.
    void pressConnect() {
        click(controller->connectButton());
        ASSERT_TRUE(drained());
        ASSERT_TRUE(njb().isConnected());
    }

    // The user clicks the view's tab.
    void showView(int view) {
        QTabWidget* tabs = controller->tabViewMain();
        const int position = tabs->indexOf(controller->tabAtIndex(view));
        ASSERT_GE(position, 0);
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(position).center());
        ASSERT_EQ(controller->currentTabIndex(), view);
        QCoreApplication::processEvents();
    }

    static void click(QAbstractButton* button) {
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    void menu(MenuController::Action which) {
        controller->menuController()->validateMenus();
        QAction* item = controller->menuController()->action(which);
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isEnabled()) << item->text().toStdString();
        item->trigger();
        QCoreApplication::processEvents();
    }

    // The command's key, pressed where the keyboard focus is.
    void press(MenuController::Action which) {
        controller->menuController()->validateMenus();
        QAction* item = controller->menuController()->action(which);
        ASSERT_TRUE(item && item->isEnabled());
        ASSERT_TRUE(QTest::qWaitForWindowActive(controller->windowMain()));
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : controller->windowMain();
        const QKeyCombination key = item->shortcut()[0];
        QTest::keyClick(focus, key.key(), key.keyboardModifiers());
        QCoreApplication::processEvents();
    }

    static void clickRow(QAbstractItemView* table, int row, Qt::KeyboardModifiers modifiers = {}) {
        const QModelIndex at = table->model()->index(row, 0);
        ASSERT_TRUE(at.isValid()) << "no row " << row;
        table->scrollTo(at);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, table->visualRect(at).center());
    }

    static QStringList column(const QAbstractItemView* table, int column = 0) {
        QStringList cells;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            cells << table->model()->index(row, column).data().toString();
        return cells;
    }

    MyNSWindow& window() const { return *controller->windowMain(); }
    DataTab& dataTab() const { return *static_cast<DataTab*>(controller->dataTab()); }

    // Clicks the entry `name` in the column of `browser` that lists the folder at `parent`, once that column
    // has come into sight.
    static void clickEntry(QColumnView* browser, const QModelIndex& parent, const QString& name,
                           Qt::KeyboardModifiers modifiers = {}) {
        QAbstractItemModel* model = browser->model();
        QModelIndex at;
        for (int row = 0; row < model->rowCount(parent); ++row)
            if (model->index(row, 0, parent).data().toString() == name)
                at = model->index(row, 0, parent);
        ASSERT_TRUE(at.isValid()) << "no entry " << name.toStdString();
        QAbstractItemView* column = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (auto* candidate : browser->findChildren<QAbstractItemView*>())
                    // The preview column beside a chosen file lists nothing.
                    if (candidate != browser && candidate->isVisible() && candidate->rootIndex() == parent &&
                        !candidate->visualRect(at).isEmpty())
                        column = candidate;
                if (!column)
                    return false;
                browser->scrollTo(at);
                QWidget* area = browser->viewport();
                return area->rect().contains(
                    column->viewport()->mapTo(area, column->visualRect(at).center()));
            },
            5000))
            << "column of " << name.toStdString() << " not in sight";
        QTest::mouseClick(column->viewport(), Qt::LeftButton, modifiers, column->visualRect(at).center());
        QCoreApplication::processEvents();
    }

    // Opens `folder` in the local browser and clicks `name` in it.
    void clickLocal(const QString& folder, const QString& name) {
        FileSystemBrowser* local = dataTab().browser();
        local->setBaseLocation(folder);
        QModelIndex parent;
        const QModelIndex current = local->selectionModel()->currentIndex();
        ASSERT_EQ(local->absolutePath(current), folder);
        parent = current;
        clickEntry(local->browser(), parent, name);
        ASSERT_EQ(local->path(), folder + u'/' + name);
    }

    // Adds the entry `name` beside the current one in the device browser, by a click with Ctrl held.
    void ctrlClickOnPlayer(const QString& name) {
        MyNSBrowser* browser = dataTab().njbBrowser();
        clickEntry(browser, browser->currentIndex().parent(), name, Qt::ControlModifier);
    }

    // Clicks the player's entries along `path` in the device browser.
    void clickOnPlayer(const QStringList& path) {
        MyNSBrowser* browser = dataTab().njbBrowser();
        QModelIndex parent;
        for (const QString& name : path) {
            clickEntry(browser, parent, name);
            parent = browser->currentIndex();
        }
        ASSERT_EQ(browser->pathComponents(), path);
    }

    // Every row of the queue since `first` has finished.
    void expectRowsFinished(std::size_t first = 0) const {
        const auto& rows = queue().queueItems();
        for (std::size_t row = first; row < rows.size(); ++row)
            EXPECT_EQ(rows[row]->status(), QueueTabItem::Finished)
                << rows[row]->description().toStdString() << ": " << rows[row]->resultString().toStdString();
    }
    std::size_t rowCount() const { return queue().queueItems().size(); }
    QString rowText(std::size_t row, const QString& column) const {
        return queue().tableView(column, int(row)).toString();
    }
    QString rowDescription(std::size_t row) const { return queue().queueItems().at(row)->description(); }
    QStringList rowDescriptions(std::size_t first = 0) const {
        QStringList descriptions;
        const auto& rows = queue().queueItems();
        for (std::size_t row = first; row < rows.size(); ++row)
            descriptions << rows[row]->description();
        return descriptions;
    }

    QString statusLine() const { return window().statusText(); }

    // The status area with the queue run empty.
    void expectIdleStatusArea() const {
        EXPECT_EQ(window().statusText(), u"Connected"_s);
        EXPECT_EQ(window().taskProgress(), 0.0);
        EXPECT_EQ(window().totalProgress(), 0.0);
        EXPECT_TRUE(controller->status()->isIdle());
    }

    QString tool(const QString& command) const {
        {
            auto lock = store->lock();
            store->commit();
        }
        int exitCode = -1;
        const QString output = LibraryTools::run(playerDir, {command}, &exitCode);
        EXPECT_EQ(exitCode, 0) << command.toStdString();
        return output;
    }

    // The player's data files as the libraries' tools read them, with the store as the player left it.
    Listing toolListing() const {
        {
            auto lock = store->lock();
            store->commit();
        }
        return m_family == Family::Mtp ? LibraryTools::mtpDataListing(playerDir)
                                       : LibraryTools::njbDataListing(playerDir);
    }

    // mtp-tracks: "Track ID: n", "   Title: x", ..., "   File size N bytes"; njb-tracks: "ID: n", "TITLE: x".
    std::vector<PlayerTrack> playerTracks() const {
        const bool mtp = m_family == Family::Mtp;
        std::vector<PlayerTrack> found;
        for (const QString& raw : tool(mtp ? u"mtp-tracks"_s : u"njb-tracks"_s).split(u'\n')) {
            const QString line = raw.trimmed();
            const qsizetype colon = line.indexOf(u':');
            const QString key = colon > 0 ? line.left(colon).trimmed() : QString();
            const QString value = colon > 0 ? line.mid(colon + 1).trimmed() : QString();
            if (key == (mtp ? u"Track ID"_s : u"ID"_s)) {
                found.push_back({});
                found.back().id = value.toUInt();
                continue;
            }
            if (found.empty())
                continue;
            PlayerTrack& track = found.back();
            if (mtp && line.startsWith(u"File size "_s))
                track.size = line.section(u' ', 2, 2).toULongLong();
            else if (key == (mtp ? u"Title"_s : u"TITLE"_s))
                track.title = value;
            else if (key == (mtp ? u"Artist"_s : u"ARTIST"_s))
                track.artist = value;
            else if (key == (mtp ? u"Album"_s : u"ALBUM"_s))
                track.album = value;
            else if (key == (mtp ? u"Genre"_s : u"GENRE"_s))
                track.genre = value;
            else if (key == (mtp ? u"Track number"_s : u"TRACK NUM"_s))
                track.trackNumber = value.toUInt();
            else if (mtp && key == u"Duration"_s)
                track.seconds = value.section(u' ', 0, 0).toUInt() / 1000;
            else if (!mtp && key == u"LENGTH"_s)
                track.seconds = value.toUInt();
            else if (!mtp && key == u"FILE SIZE"_s)
                track.size = value.toULongLong();
        }
        std::sort(found.begin(), found.end(),
                  [](const PlayerTrack& a, const PlayerTrack& b) { return a.title < b.title; });
        return found;
    }

    QStringList playerTitles() const {
        QStringList titles;
        for (const PlayerTrack& track : playerTracks())
            titles << track.title;
        return titles;
    }

    // mtp-playlists: "Playlist ID: n", "Name: x", then "id: artist - title" per track.
    // njb-playlists: "Playlist: x", "ID: n", then "k - track ID id" per track.
    std::vector<PlayerPlaylist> playerPlaylists() const {
        const bool mtp = m_family == Family::Mtp;
        std::vector<PlayerPlaylist> found;
        for (const QString& raw : tool(mtp ? u"mtp-playlists"_s : u"njb-playlists"_s).split(u'\n')) {
            const QString line = raw.trimmed();
            if (mtp) {
                if (line.startsWith(u"Playlist ID:"_s))
                    found.push_back({line.mid(12).trimmed().toUInt(), {}, {}});
                else if (!found.empty() && line.startsWith(u"Name:"_s))
                    found.back().name = line.mid(5).trimmed();
                else if (!found.empty() && raw.startsWith(u"      "_s) && line.contains(u':'))
                    found.back().tracks.push_back(line.left(line.indexOf(u':')).toUInt());
            } else {
                if (line.startsWith(u"Playlist:"_s))
                    found.push_back({0, line.mid(9).trimmed(), {}});
                else if (!found.empty() && line.startsWith(u"ID:"_s))
                    found.back().id = line.mid(3).trimmed().toUInt();
                else if (!found.empty() && line.contains(u" - track ID "_s))
                    found.back().tracks.push_back(line.mid(line.indexOf(u" - track ID "_s) + 12).toUInt());
            }
        }
        return found;
    }

    Family m_family = Family::Mtp;
    QString playerDir;
};

} // namespace stories
