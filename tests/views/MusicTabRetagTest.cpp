/*
 * Changes tags through the drawer as a user would and checks the result in the queue, the track
 * table and the test player's own store. openConnected() fills a store with four known tracks,
 * connects and waits for the list; a test then chooses rows, types into the drawer's fields and
 * calls write(), which returns the queue rows that write added. The held and shown helpers then
 * compare what the player keeps with what the table displays. Tracks are looked up through ids,
 * which fill() sets for the store plugged last. Covered are several tracks at once, album objects
 * that follow their tracks, and a phone that keeps its old tags.
 */
#include "TagFixtures.h"
#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "engine/QueueTabItem.h"
#include "model/Track.h"
#include "mtp/MtpPlayer.h"
#include "store/Profiles.h"
#include "views/DrawerController.h"
#include "views/MusicTab.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::StoreObject;

// Lets GoogleTest print a QString as readable text in failure messages. It stands in the global
// namespace because that is where QString lives and where the lookup by argument type finds it.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Titles must differ from one another, since ids and the lookups in the tests use them as keys.
struct Tags {
    const char* title;
    const char* artist;
    const char* album;
    const char* genre;
    std::uint32_t year;
};

// Four tracks on the player, the first three by one artist on one album; an MTP player holds the albums as
// album objects that refer to them.
const Tags playerTracks[] = {
    {"Alpha", "Ann", "Old", "Rock", 2001},
    {"Bravo", "Ann", "Old", "Jazz", 2001},
    {"Charlie", "Ann", "Old", "Pop", 2003},
    {"Delta", "Bob", "Other", "Rock", 2004},
};

// Adds the tracks first and the albums after them, because an album refers to its tracks by the
// ids that add() hands out. With audio set, each track holds real MPEG frames; otherwise it holds
// 3000 bytes of synthetic content.
void fill(testbed::Store& store, bool albums, std::map<std::string, std::uint32_t>& ids, bool audio = false) {
    const StoreObject* music = store.rootFolder("Music");
    // The vectors keep the order in which tracks were added: "Old" gets Alpha, Bravo, Charlie and
    // "Other" gets Delta. heldAlbum() returns titles in reference order, so the expected strings
    // depend on this.
    std::map<std::string, std::vector<std::uint32_t>> albumTracks;
    // Serves as track number and as content seed, running from 1 for Alpha to 4 for Delta. Both
    // branches below must raise it exactly once per track, or numbers would repeat or skip.
    std::uint64_t seed = 1;
    for (const Tags& tags : playerTracks) {
        StoreObject object;
        object.kind = StoreObject::Kind::Track;
        // Without a "Music" folder the track goes in with parent 0 instead.
        object.parentId = music ? music->id : 0;
        object.name = std::string(tags.title) + ".mp3";
        object.format = 0x3009; // MP3
        object.codec = "MP3";
        object.title = tags.title;
        object.artist = tags.artist;
        object.album = tags.album;
        object.genre = tags.genre;
        object.year = tags.year;
        object.trackNumber = std::uint32_t(seed);
        object.durationMs = 1000;
        if (audio) {
            // MPEG frames a tag writer takes, with no tags of their own.
            const QByteArray frames = TagFixtures::mp3Frames(8);
            object.content = testbed::Content::bytes({frames.begin(), frames.end()});
            ++seed;
        } else {
            object.content = testbed::Content::synthetic(3000, seed++);
        }
        const std::uint32_t id = store.add(object).id;
        ids[tags.title] = id;
        albumTracks[tags.album].push_back(id);
    }
    // Without album objects, the album name exists only as a tag on each track.
    if (!albums)
        return;
    const StoreObject* folder = store.rootFolder("Albums");
    for (const auto& [name, references] : albumTracks) {
        StoreObject album;
        album.kind = StoreObject::Kind::Album;
        album.title = name;
        album.name = name + ".alb";
        album.format = 0xBA03; // abstract audio album
        album.parentId = folder ? folder->id : 0;
        album.references = references;
        store.add(album);
    }
}

class MusicTabRetagTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Settings are written before openConnected() calls start(), so the controller comes up
        // with them.
        settings().setString(u"musicTabDir"_s, scratch.path());
        settings().setInteger(u"startupTab"_s, MainController::MusicView);
    }
    // Plugs a player, opens the window and waits until the four tracks are listed. Giving a
    // profile makes the player a phone: it gets no album objects and its tracks hold real MPEG
    // frames. The second function runs after fill(), so it can already use ids.
    void openConnected(Family family, const std::function<void(testbed::Store&)>& profile = {},
                       const std::function<void(testbed::Store&)>& more = {}) {
        plug(family, 0, [&](testbed::Store& made) {
            if (profile)
                profile(made);
            // A phone has no album objects.
            fill(made, family == Family::Mtp && !profile, ids, bool(profile));
            if (more)
                more(made);
        });
        start();
        MyNSWindow* window = controller->windowMain();
        window->resize(1400, 800);
        window->show();
        // The tests type into fields, and key events need an active window to behave as they do
        // for a user.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(connect());
        ASSERT_TRUE(drained());
        ASSERT_EQ(music().arrayController()->rowCount(), 4);
    }

    MusicTab& music() const { return *static_cast<MusicTab*>(controller->musicTab()); }
    DrawerController& drawer() const { return *controller->drawerController(); }
    // Joins the titles in the order of the table after sorting and search, so one comparison
    // checks both which rows are shown and where they stand.
    QString shownTitles() const {
        QStringList titles;
        for (const auto& item : music().arrayController()->arrangedObjects())
            titles << std::static_pointer_cast<Track>(item)->title();
        return titles.join(u' ');
    }
    // Returns null when no row has the title, for instance when a search hides it. The object is
    // looked up afresh on each call, so it is the one the table shows now.
    std::shared_ptr<Track> shownTrack(const QString& title) const {
        for (const auto& item : music().arrayController()->arrangedObjects())
            if (auto track = std::static_pointer_cast<Track>(item); track->title() == title)
                return track;
        return nullptr;
    }
    // Finds the row by title on every click because sorting, searching and writing can move it. A
    // missing title is recorded as a failure, but the test goes on.
    void clickTrack(const QString& title, Qt::KeyboardModifiers modifiers = {}) {
        QTableView* table = music().njbTable();
        const auto& arranged = music().arrayController()->arrangedObjects();
        for (std::size_t row = 0; row < arranged.size(); ++row) {
            if (std::static_pointer_cast<Track>(arranged[row])->title() == title) {
                const QModelIndex at = table->model()->index(int(row), 0);
                // Brings the row into the viewport first; the rectangle of a row outside it would
                // give a point where the click hits nothing.
                table->scrollTo(at);
                QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers,
                                  table->visualRect(at).center());
                QCoreApplication::processEvents();
                return;
            }
        }
        ADD_FAILURE() << "no row " << title.toStdString();
    }
    // The position of the column in the controller's list is used as the header section. The
    // identifier must exist, as an unknown one gives an index one past the last column.
    void clickHeader(const QString& identifier) {
        const auto& columns = music().arrayController()->columns();
        const int section =
            int(std::find_if(columns.begin(), columns.end(),
                             [&](const auto& column) { return column.identifier == identifier; }) -
                columns.begin());
        QHeaderView* header = music().njbTable()->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                                 header->height() / 2));
    }
    // Selects all and types over it, so the field sees an edit by the user; setText() would not
    // emit textEdited. An empty text types nothing and leaves the old content in place.
    static void replaceText(QLineEdit* field, const QString& text) {
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
    }
    // Writes and waits; answers the rows the write queued.
    std::vector<std::shared_ptr<QueueTabItem>> write() {
        // Rows already in the queue are skipped by count: with 3 rows before the click and 5 after
        // it, the last 2 are returned. This holds as long as the queue keeps its finished rows.
        const std::size_t before = queue().queueItems().size();
        EXPECT_TRUE(drawer().writeTagButton()->isEnabled());
        QTest::mouseClick(drawer().writeTagButton(), Qt::LeftButton);
        EXPECT_TRUE(drained());
        const auto& items = queue().queueItems();
        return {items.begin() + std::ptrdiff_t(before), items.end()};
    }
    // What the player holds, read from its own store.
    StoreObject heldTrack(const char* title) const {
        // Returns a copy, so the caller can compare it after the lock is released. A title missing
        // from ids throws, while an object gone from the store is recorded as a failure and gives
        // an empty one.
        auto lock = store->lock();
        const StoreObject* object = store->find(ids.at(title));
        if (!object) {
            ADD_FAILURE() << "the player holds no " << title;
            return {};
        }
        return *object;
    }
    // The titles of the tracks an album object of that name refers to; "none" without such an album.
    std::string heldAlbum(const std::string& name) const {
        // Matches on the title or on the file name, so "Old" also finds an object named "Old.alb".
        // An album without references gives an empty string, which differs from "none", and a
        // reference to a deleted object shows as "?".
        auto lock = store->lock();
        for (const auto& [id, object] : store->objects()) {
            if (object.kind != StoreObject::Kind::Album ||
                (object.title != name && object.name != name + ".alb"))
                continue;
            std::string titles;
            for (std::uint32_t reference : object.references)
                titles += (titles.empty() ? "" : " ") +
                          (store->find(reference) ? store->find(reference)->title : std::string("?"));
            return titles;
        }
        return "none";
    }

    // The player's ids of the tracks, by their first titles.
    std::map<std::string, std::uint32_t> ids;
};

class MusicTabRetagFamilyTest : public MusicTabRetagTest, public ::testing::WithParamInterface<Family> {};

} // namespace

TEST_P(MusicTabRetagFamilyTest, SeveralChosenTracksAreWrittenOneTaskEachAndKeepTheirPlaces) {
    const Family family = GetParam();
    openConnected(family);
    // Sorting by artist puts three equal keys next to each other, Alpha, Bravo and Charlie by Ann,
    // ahead of Delta by Bob. The write must not reorder such ties.
    clickHeader(u"artist"_s);
    ASSERT_EQ(shownTitles(), u"Alpha Bravo Charlie Delta"_s);

    clickTrack(u"Alpha"_s);
    clickTrack(u"Charlie"_s, Qt::ControlModifier);
    ASSERT_EQ(drawer().displayedTracks().size(), 2u);
    // Alpha and Charlie differ in title, genre (Rock and Pop) and year (2001 and 2003), so those
    // fields are mixed. They share artist and album, which are shown as plain text.
    EXPECT_TRUE(drawer().isMixed(drawer().titleField()));
    EXPECT_TRUE(drawer().isMixed(drawer().genreField()));
    EXPECT_TRUE(drawer().isMixed(drawer().yearField()));
    EXPECT_EQ(drawer().artistField()->text(), u"Ann"_s);
    EXPECT_EQ(drawer().albumField()->text(), u"Old"_s);

    // Only genre and album are typed. The title and year stay mixed, and the write must leave each
    // track its own value there.
    replaceText(drawer().genreField(), u"Blues"_s);
    replaceText(drawer().albumField(), u"New"_s);
    const auto rows = write();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->description(), u"Changing tag for track 'Alpha'"_s);
    EXPECT_EQ(rows[1]->description(), u"Changing tag for track 'Charlie'"_s);
    for (const auto& row : rows)
        EXPECT_EQ(row->status(), QueueTabItem::Finished) << row->resultString().toStdString();

    // Both keep their rows among the tracks that tie with them, and stay chosen.
    EXPECT_EQ(shownTitles(), u"Alpha Bravo Charlie Delta"_s);
    EXPECT_EQ(music().arrayController()->selectedObjects(),
              (ItemList{shownTrack(u"Alpha"_s), shownTrack(u"Charlie"_s)}));
    EXPECT_EQ(music().itemCountField()->text(), u"Selected 2 out of 4"_s);
    EXPECT_TRUE(waitFor([&] { return drawer().albumField()->text() == u"New"_s; }, 3000))
        << "the drawer shows what the player holds now";

    // The player holds the typed fields on both, and each keeps what was mixed.
    const struct {
        const char* title;
        const char* genre;
        const char* album;
        std::uint32_t year;
    } held[] = {
        {"Alpha", "Blues", "New", 2001},
        {"Bravo", "Jazz", "Old", 2001},
        {"Charlie", "Blues", "New", 2003},
        {"Delta", "Rock", "Other", 2004},
    };
    for (const auto& h : held) {
        SCOPED_TRACE(h.title);
        const StoreObject object = heldTrack(h.title);
        EXPECT_EQ(object.title, h.title);
        EXPECT_EQ(object.artist, h.title[0] == 'D' ? "Bob" : "Ann");
        EXPECT_EQ(object.genre, h.genre);
        EXPECT_EQ(object.album, h.album);
        EXPECT_EQ(object.year, h.year);
        const std::shared_ptr<Track> shown = shownTrack(QString::fromUtf8(h.title));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->genre(), QString::fromUtf8(h.genre));
    }
    // Only the MTP store was given album objects. "Old" must lose the two moved tracks, and a new
    // album object "New" must take both.
    if (family == Family::Mtp) {
        EXPECT_EQ(heldAlbum("Old"), "Bravo");
        EXPECT_EQ(heldAlbum("New"), "Alpha Charlie");
        EXPECT_EQ(heldAlbum("Other"), "Delta");
    }

    // Under a search, a track written out of it leaves the table and the count line.
    QTest::keyClicks(music().njbSearchField(), u"blues"_s);
    ASSERT_EQ(shownTitles(), u"Alpha Charlie"_s);
    EXPECT_EQ(music().itemCountField()->text(), u"Selected 2 out of 2"_s);
    // A plain click drops Charlie from the choice, so the next write queues one row. With the
    // genre Soul, Alpha no longer matches the search and leaves the table together with its
    // selection.
    clickTrack(u"Alpha"_s);
    replaceText(drawer().genreField(), u"Soul"_s);
    replaceText(drawer().albumField(), u"Other"_s);
    ASSERT_EQ(write().size(), 1u);
    EXPECT_EQ(shownTitles(), u"Charlie"_s);
    EXPECT_EQ(music().itemCountField()->text(), u"Selected 0 out of 1"_s);
    EXPECT_EQ(heldTrack("Alpha").genre, "Soul");
    if (family == Family::Mtp) {
        EXPECT_EQ(heldAlbum("New"), "Charlie");
        // The moved track is added behind the ones already there, so Alpha follows Delta.
        EXPECT_EQ(heldAlbum("Other"), "Delta Alpha");
    }
    // Alpha was hidden by the search and not removed, so clearing the field brings it back to its
    // old place among the ties.
    music().njbSearchField()->clear();
    EXPECT_EQ(shownTitles(), u"Alpha Bravo Charlie Delta"_s);
}

INSTANTIATE_TEST_SUITE_P(Players, MusicTabRetagFamilyTest,
                         ::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1),
                         [](const ::testing::TestParamInfo<Family>& tested) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ between the families.
                             return tested.param == Family::Mtp    ? std::string("Mtp")
                                    : tested.param == Family::Njb3 ? std::string("Protocol3")
                                                                   : std::string("FirstGeneration");
                         });

TEST_F(MusicTabRetagTest, AlbumsThatCannotFollowFailTheRowsAndAPhoneThatKeepsItsOwnTagsGetsThemSentAgain) {
    openConnected(Family::Mtp);
    clickTrack(u"Delta"_s);
    replaceText(drawer().albumField(), u"Old"_s);
    const auto moved = write();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0]->status(), QueueTabItem::Finished) << moved[0]->resultString().toStdString();
    EXPECT_EQ(heldAlbum("Old"), "Alpha Bravo Charlie Delta");
    // Delta was the only track in "Other", so the album object must go with it and not stay behind
    // empty.
    EXPECT_EQ(heldAlbum("Other"), "none");

    // The old album refuses to let the track go: the tags are on the player and the table shows them, and
    // the row fails for the album, which the player still holds as it was.
    testbed::MtpFault refuse;
    refuse.operation = 0x9811;    // SetObjectReferences
    refuse.responseCode = 0x2002; // GeneralError
    // The cast holds because this player was plugged as Family::Mtp. The fault is added after the
    // first write, whose album change had to succeed.
    static_cast<testbed::MtpPlayer&>(*plugged->device()).faults().add(refuse);
    clickTrack(u"Alpha"_s);
    replaceText(drawer().albumField(), u"Fresh"_s);
    const auto refused = write();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0]->status(), QueueTabItem::Error);
    EXPECT_TRUE(refused[0]->resultString().startsWith(
        u"The tags were written, but the album \"Fresh\" could not be updated"_s))
        << refused[0]->resultString().toStdString();
    EXPECT_EQ(heldTrack("Alpha").album, "Fresh");
    EXPECT_EQ(shownTrack(u"Alpha"_s)->album(), u"Fresh"_s);
    EXPECT_EQ(heldAlbum("Old"), "Alpha Bravo Charlie Delta");
    EXPECT_EQ(heldAlbum("Fresh"), "none");
    // The first player is taken down in order: disconnect, let the queue finish, destroy the
    // controller, then unplug. openConnected() can then plug a second player and start a new
    // controller.
    controller->disconnectFromNJB();
    ASSERT_TRUE(drained());
    controller.reset();
    unplug();

    // A phone answers the tag change with OK and keeps the tags its media scanner read. One playlist holds
    // Alpha between two others.
    std::uint32_t playlistID = 0;
    openConnected(
        Family::Mtp,
        [](testbed::Store& made) {
            ASSERT_TRUE(testbed::applyMtpProfile(made, "android"));
            // Set after the profile, so that no delay the profile may bring slows the test.
            made.mtp.transactionLatencyUs = 0;
        },
        [&](testbed::Store& made) {
            StoreObject list;
            list.kind = StoreObject::Kind::Playlist;
            list.name = "Mix.pla";
            list.title = "Mix";
            list.format = 0xBA05; // abstract audio-video playlist
            // Alpha stands between two tracks that are not written, so the check at the end shows
            // whether its replacement takes the same place.
            list.references = {ids.at("Charlie"), ids.at("Alpha"), ids.at("Delta")};
            // Kept outside the lambda because the playlist is looked up by this id after the
            // tracks were sent again.
            playlistID = made.add(list).id;
        });
    clickTrack(u"Alpha"_s);
    clickTrack(u"Bravo"_s, Qt::ControlModifier);
    replaceText(drawer().genreField(), u"Blues"_s);
    // The first answer declines the offer: the rows stay failed and the player as it was.
    alerts->answer(1);
    const auto rows = write();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row->status(), QueueTabItem::Error);
        EXPECT_TRUE(row->resultString().startsWith(u"The player did not take the new tags"_s))
            << row->resultString().toStdString();
    }
    ASSERT_EQ(alerts->shown().size(), 1u) << "one question for the whole write";
    EXPECT_TRUE(alerts->shown()[0].message.contains(u"the new tags of 2 track(s)"_s))
        << alerts->shown()[0].message.toStdString();
    EXPECT_EQ(shownTrack(u"Alpha"_s)->genre(), u"Rock"_s) << "the table shows what the player holds";
    EXPECT_EQ(shownTrack(u"Bravo"_s)->genre(), u"Jazz"_s);
    EXPECT_EQ(heldTrack("Alpha").genre, "Rock");

    // The next write knows the phone: it asks before any tag write, and the tracks go again.
    alerts->clear();
    alerts->answer(0);
    clickTrack(u"Alpha"_s);
    clickTrack(u"Bravo"_s, Qt::ControlModifier);
    replaceText(drawer().genreField(), u"Blues"_s);
    const auto sent = write();
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_TRUE(alerts->shown()[0].message.contains(u"the new tags of 2 track(s)"_s))
        << alerts->shown()[0].message.toStdString();
    // Two rows in all, both for sending: no tag change was queued ahead of them, unlike in the
    // first write.
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& row : sent) {
        EXPECT_EQ(row->status(), QueueTabItem::Finished) << row->resultString().toStdString();
        EXPECT_TRUE(row->description().startsWith(u"Sending '"_s)) << row->description().toStdString();
    }
    // Alpha is in the one playlist, so its row must report that playlist as changed along with the
    // track.
    EXPECT_TRUE(sent[0]->resultString().contains(u"1 playlist"_s)) << sent[0]->resultString().toStdString();
    // The player's scanner read the new tags from the new files; the old objects are gone, and the
    // playlist holds the new Alpha where the old one was.
    auto lock = store->lock();
    // ids still holds the ids from before the write, so finding nothing under them shows that the
    // old objects were deleted and not merely joined by new ones.
    EXPECT_FALSE(store->find(ids.at("Alpha")));
    EXPECT_FALSE(store->find(ids.at("Bravo")));
    // Collects the present ids by title. Four entries mean that all four titles are still there,
    // with Alpha and Bravo under new ids.
    std::map<std::string, std::uint32_t> now;
    for (const auto& [id, object] : store->objects())
        if (object.kind == StoreObject::Kind::Track)
            now[object.title] = id;
    ASSERT_EQ(now.size(), 4u);
    ASSERT_TRUE(now.count("Alpha") && now.count("Bravo"));
    EXPECT_EQ(store->find(now.at("Alpha"))->genre, "Blues");
    EXPECT_EQ(store->find(now.at("Alpha"))->artist, "Ann");
    EXPECT_EQ(store->find(now.at("Bravo"))->genre, "Blues");
    // The first and last references keep their old ids and only the middle one changes, so the
    // order of the playlist survives.
    EXPECT_EQ(store->find(playlistID)->references,
              (std::vector<std::uint32_t>{ids.at("Charlie"), now.at("Alpha"), ids.at("Delta")}));
    ASSERT_TRUE(shownTrack(u"Alpha"_s));
    EXPECT_EQ(shownTrack(u"Alpha"_s)->genre(), u"Blues"_s);
    // The row must carry the new object's id, as the old one no longer exists on the player. Four
    // rows in all mean that the replaced tracks left no stale rows behind.
    EXPECT_EQ(shownTrack(u"Alpha"_s)->itemID(), now.at("Alpha"));
    EXPECT_EQ(music().arrayController()->rowCount(), 4);
}
