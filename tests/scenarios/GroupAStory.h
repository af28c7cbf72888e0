/*
 * Gives player tests a base that sets up stored contents, drives the real window with mouse clicks
 * and reads the result back through outside command line tools. Contents are put into a store and
 * written to a folder first, then the window is opened and connected, and the queue is drained
 * before anything is checked. The read-back commits the store to that same folder, runs a tool on
 * it and parses the printed text into plain records. So what the window shows and what the player
 * holds are checked from separate sources.
 */
#pragma once

// What the stories of this folder share: the window as main() builds it against a virtual player whose store
// lives in a folder, the user's mouse and keyboard, and the player's contents as the libraries' own tools
// list them from that folder.
#include "LibraryTools.h"
#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "engine/QueueTabItem.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

namespace groupa {

using namespace Qt::StringLiterals;
using testbed::Family;

inline std::string familyName(Family family) {
    return ::testing::PrintToString(family);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and needs each name
// to be unique, so a family has to print that way.
inline std::string familyParamName(const ::testing::TestParamInfo<Family>& info) {
    return familyName(info.param);
}

inline const auto kFamilies = ::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1);

// A track as mtp-tracks or njb-tracks lists it.
struct PlayerTrack {
    // Fields the tool prints no line for keep these zeros or stay empty.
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
    // Ids in the order the tool prints them; the defaulted comparison is therefore sensitive to
    // track order.
    std::vector<quint32> tracks;
    bool operator==(const PlayerPlaylist&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PlayerPlaylist. A failed comparison then prints, for example, 5 'Mix' [ 3 1 ].
inline void PrintTo(const PlayerPlaylist& listed, std::ostream* os) {
    *os << listed.id << " '" << listed.name.toStdString() << "' [";
    for (quint32 id : listed.tracks)
        *os << ' ' << id;
    *os << " ]";
}

// A track put on the player before the window starts.
struct StoredTrack {
    // Filled by position in braces, so the order of the fields matters: title, artist, seconds,
    // size, and album last.
    std::string title;
    std::string artist;
    std::uint32_t seconds = 200;
    std::uint64_t size = 3'000'000;
    std::string album = "Album";
};

// Returns the id the store gave the track, which is what addStoredPlaylist takes in its list.
inline std::uint32_t addStoredTrack(testbed::Store& store, const StoredTrack& track) {
    auto lock = store.lock();
    testbed::StoreObject object;
    object.kind = testbed::StoreObject::Kind::Track;
    // Without a "Music" folder in the store the parent id falls back to 0.
    object.parentId = store.rootFolder("Music") ? store.rootFolder("Music")->id : 0;
    object.name = track.title + ".mp3";
    object.format = 0x3009; // MP3
    object.codec = "MP3";
    object.title = track.title;
    object.artist = track.artist;
    object.album = track.album;
    object.genre = "Pop";
    // The store counts in milliseconds: 125 seconds become 125000.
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
    // Only the MTP family gets a file name with an extension: "Mix" is stored as "Mix.pla" there
    // and as "Mix" on the others.
    list.name = store.family == Family::Mtp ? title + ".pla" : title;
    list.parentId = store.rootFolder("Playlists") ? store.rootFolder("Playlists")->id : 0;
    list.references = tracks;
    store.add(list);
}

// Call plugSaved first, then openWindow, then pressConnect. The helpers that use ASSERT return
// void because the macro demands it, and a failure there leaves only the helper, not the test that
// called it.
class StoryTest : public UiTest {
protected:
    // An empty player of the family (or what `configure` puts on it), kept in a folder for the tools.
    void plugSaved(Family family, const std::function<void(testbed::Store&)>& configure = {}) {
        // Remembered because the choice of tool and the parsing of its output depend on the
        // family.
        m_family = family;
        playerDir = scratch.filePath(u"player"_s);
        plug(family, 0, [&](testbed::Store& made) {
            if (configure)
                configure(made);
            // Saved after configure has run, so that the folder starts out with the configured
            // contents.
            ASSERT_TRUE(made.saveTo(playerDir.toStdString()));
        });
    }

    // The window as main() shows it, big enough for every pane.
    void openWindow() {
        start();
        MyNSWindow* window = controller->windowMain();
        window->resize(1400, 850);
        window->show();
        window->activateWindow();
        // Clicks are aimed at the positions of visible widgets, so the window has to be exposed
        // before the first one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }

    // The user presses the connect button and the queue runs the connect and what the shown view loads.
    void pressConnect() {
        // The click only starts the connect; the connection can be judged once the queue has
        // drained.
        click(controller->connectButton());
        ASSERT_TRUE(drained());
        ASSERT_TRUE(njb().isConnected());
    }

    // The user clicks the view's tab.
    void showView(int view) {
        QTabWidget* tabs = controller->tabViewMain();
        // A view's number need not be its position in the tab bar, so the position is looked up
        // through the tab's widget; indexOf gives -1 for a widget that is not there.
        const int position = tabs->indexOf(controller->tabAtIndex(view));
        ASSERT_GE(position, 0);
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(position).center());
        // Proves that the click switched the view. Loading that the switch queues is not waited
        // for here.
        ASSERT_EQ(controller->currentTabIndex(), view);
    }

    static void click(QAbstractButton* button) {
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static void clickRow(QAbstractItemView* table, int row, Qt::KeyboardModifiers modifiers = {}) {
        const QModelIndex at = table->model()->index(row, 0);
        ASSERT_TRUE(at.isValid()) << "no row " << row;
        // Scrolling comes first, since visualRect of a row out of sight lies outside the viewport
        // and the click would miss it.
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

    // Every row of the queue since `first` has finished.
    void expectRowsFinished(std::size_t first = 0) const {
        const auto& rows = queue().queueItems();
        // With no rows from first onwards this passes without checking anything, so it does not
        // prove that work was queued.
        for (std::size_t row = first; row < rows.size(); ++row)
            EXPECT_EQ(rows[row]->status(), QueueTabItem::Finished)
                << rows[row]->description().toStdString() << ": " << rows[row]->resultString().toStdString();
    }
    QStringList rowDescriptions(std::size_t first = 0) const {
        QStringList descriptions;
        const auto& rows = queue().queueItems();
        for (std::size_t row = first; row < rows.size(); ++row)
            descriptions << rows[row]->description();
        return descriptions;
    }

    // The status area with the queue run empty.
    void expectIdleStatusArea() const {
        EXPECT_EQ(window().statusText(), u"Connected"_s);
        EXPECT_EQ(window().taskProgress(), 0.0);
        EXPECT_EQ(window().totalProgress(), 0.0);
        EXPECT_TRUE(controller->status()->isIdle());
    }

    QString tool(const QString& command) const {
        {
            // The tools read the folder and not the store in memory, so pending changes are
            // committed first. The inner scope releases the lock before the tool runs.
            auto lock = store->lock();
            store->commit();
        }
        // Starts as a failure, so a run that never sets it does not pass for success.
        int exitCode = -1;
        const QString output = LibraryTools::run(playerDir, {command}, &exitCode);
        EXPECT_EQ(exitCode, 0) << command.toStdString();
        return output;
    }

    // mtp-tracks: "Track ID: n", "   Title: x", ..., "   File size N bytes"; njb-tracks: "ID: n", "TITLE: x".
    std::vector<PlayerTrack> playerTracks() const {
        const bool mtp = m_family == Family::Mtp;
        std::vector<PlayerTrack> found;
        for (const QString& raw : tool(mtp ? u"mtp-tracks"_s : u"njb-tracks"_s).split(u'\n')) {
            const QString line = raw.trimmed();
            // Split at the first colon only, so "Title: Part 1: Dawn" keeps "Part 1: Dawn" as its
            // value. A line without a colon gets an empty key.
            const qsizetype colon = line.indexOf(u':');
            const QString key = colon > 0 ? line.left(colon).trimmed() : QString();
            const QString value = colon > 0 ? line.mid(colon + 1).trimmed() : QString();
            if (key == (mtp ? u"Track ID"_s : u"ID"_s)) {
                found.push_back({});
                found.back().id = value.toUInt();
                continue;
            }
            // Whatever is printed before the first id line belongs to no track.
            if (found.empty())
                continue;
            // The MTP size line has no colon and is read by words: "File size 4096 bytes" gives
            // 4096. The MTP duration is divided down to whole seconds, so 2040 becomes 2, while
            // the other tool's length is taken as it is.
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
        // Tracks with equal titles come in no particular order; tell them apart by id.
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
                // Tracks are told by the six leading spaces of the raw line, which trimming
                // removes, and their id is what stands before the first colon.
                if (line.startsWith(u"Playlist ID:"_s))
                    found.push_back({line.mid(12).trimmed().toUInt(), {}, {}});
                else if (!found.empty() && line.startsWith(u"Name:"_s))
                    found.back().name = line.mid(5).trimmed();
                else if (!found.empty() && raw.startsWith(u"      "_s) && line.contains(u':'))
                    found.back().tracks.push_back(line.left(line.indexOf(u':')).toUInt());
            } else {
                // Here the name comes before the id, so the record starts with id 0 until its
                // "ID:" line. The 12 below is the length of the " - track ID " marker: "1 - track
                // ID 57" gives 57.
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

} // namespace groupa
