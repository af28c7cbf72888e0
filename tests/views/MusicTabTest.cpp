/*
 * Drives the music view with real clicks, keys and drops against a simulated player, then compares
 * four things: the view, the queue rows, the files on disk and the player's store. A test prepares
 * a store with plug or one of its variants, opens the window, connects, and waits with drained()
 * before reading results, because transfers run as queue tasks. The fixture shares the settings,
 * the local folder tree, the alerts and the store between those steps. Some suites repeat their
 * tests for several device families or profiles. Two plain tests check how download names are
 * built, without a window.
 */
#include "views/MusicTab.h"

#include "ContextMenuDriver.h"
#include "LibraryTools.h"
#include "TagFixtures.h"
#include "TempTree.h"
#include "UiFixture.h"
#include "app/MenuController.h"
#include "app/MyNSWindow.h"
#include "model/Track.h"
#include "mtp/MtpPlayer.h"
#include "platform/Notifications.h"
#include "platform/ScriptRunner.h"
#include "store/Profiles.h"
#include "tags/ID3Tagger.h"
#include "views/DrawerController.h"
#include "views/FileSystemBrowser.h"
#include "views/InfoTab.h"

#include <QAbstractItemModelTester>
#include <QColumnView>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <libmtp.h>
#include <plist/plist.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using testbed::Family;

// GoogleTest finds this by argument-dependent lookup, so it must stand in the global namespace
// next to QString. Inside the unnamed namespace below it would not be found, and failed
// comparisons would fall back to the generic printing.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

// One set of tag values, used both to write a test file and to describe the same song in an iTunes
// library, so the two agree. Text left out is empty, and a number left out is 0.
struct Tags {
    QString title;
    QString artist;
    QString album;
    QString genre;
    quint32 trackNumber = 0;
    quint32 year = 0;
};

// A short MP3 file with its tags written by the application's own writer.
QString writeMp3(const QString& path, const Tags& tags, int frames = 384) {
    // Callers name folders that do not exist yet, such as "in/alpha.mp3", so the folder is made
    // before the audio is written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The audio has to be on disk before writeTrack puts tags into it. The checks are EXPECT and
    // not ASSERT because ASSERT returns without a value, which a function returning a path cannot
    // do; after a failure the path is still returned and the test goes on.
    EXPECT_TRUE(TagFixtures::writeFile(path, TagFixtures::mp3Frames(frames)));
    Track track;
    track.setFullPath(path);
    track.setTitle(tags.title);
    track.setArtist(tags.artist);
    track.setAlbum(tags.album);
    track.setGenre(tags.genre);
    track.setTrackNumber(tags.trackNumber);
    track.setYear(tags.year);
    EXPECT_TRUE(ID3Tagger::writeTrack(track)) << path.toStdString();
    return path;
}

using LibraryTools::Record;

// The tool's track records, each starting at the line that names its identifier; "Name: value" fields, and
// mtp-tracks' "File size N bytes".
std::map<quint32, Record> toolRecords(const QString& output, const QString& idField) {
    // This line of the tool has no colon, so the split at the colon below would miss it. "File
    // size 3000 bytes" becomes the field "File size" with the value "3000".
    static const QRegularExpression fileSize(u"^File size (\\d+) bytes$"_s);
    std::map<quint32, Record> found;
    Record* current = nullptr;
    for (const QString& raw : output.split(u'\n')) {
        const QString line = raw.trimmed();
        const qsizetype colon = line.indexOf(u':');
        // With idField "Track ID", the line "Track ID: 17" makes current point at found[17], and
        // the lines after it fill that record. Adding further records does not move a std::map's
        // entries, so the pointer stays good. The identifier line itself also falls through and is
        // stored as a field.
        if (colon > 0 && line.left(colon) == idField)
            current = &found[line.mid(colon + 1).trimmed().toUInt()];
        // What the tool prints before its first identifier, such as a heading, belongs to no track
        // and is dropped.
        if (!current)
            continue;
        if (const auto match = fileSize.match(line); match.hasMatch())
            (*current)[u"File size"_s] = match.captured(1);
        else if (colon > 0)
            (*current)[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed();
    }
    return found;
}

// Turns the family into the readable end of a test's name. GoogleTest accepts letters, digits and
// underscores there and refuses two equal names in one suite, so a family added to the suite needs
// its own case here; two that fell to "Unknown" would clash.
std::string familyName(const ::testing::TestParamInfo<Family>& info) {
    switch (info.param) {
    case Family::Mtp:
        return "Mtp";
    case Family::Njb3:
        return "Protocol3";
    case Family::Njb1:
        return "FirstGeneration";
    default:
        return "Unknown";
    }
}

// Compiles and runs nothing, and says why, as this system's own runner does; it counts what it was sent.
class CountingRunner : public ScriptRunner {
public:
    // The counter belongs to the test, because the runner itself is given away to the view and
    // cannot be asked afterwards. It is atomic so that run may be called on another thread than
    // the one that reads the count.
    explicit CountingRunner(std::atomic<int>& runs) : m_runs(runs) {}
    Outcome compile(const QString&) override { return {false, u"no iTunes here"_s}; }
    // Runs are counted and compiles are not, so one download offered to iTunes counts as 1
    // although both calls fail.
    Outcome run(const QString&) override {
        ++m_runs;
        return {false, u"no iTunes here"_s};
    }

private:
    std::atomic<int>& m_runs;
};

class MusicTabTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // Written here, before a test starts the window, so that the view comes up as the first
        // tab and its browser shows the test's own folder. Tests that need other values overwrite
        // these before they call start() or open().
        settings().setString(u"musicTabDir"_s, local.root());
        settings().setInteger(u"startupTab"_s, MainController::MusicView);
    }

    // A player whose store lives in a folder, so that the libraries' tools can read it afterwards.
    void plugSaved(Family family, int tracks, const std::function<void(testbed::Store&)>& configure = {}) {
        playerDir = scratch.filePath(u"player"_s);
        plug(family, tracks, [&](testbed::Store& made) {
            // The test's changes come first and the save second, so that the saved folder already
            // holds them. An ASSERT that fails inside this lambda leaves the lambda and not the
            // test.
            if (configure)
                configure(made);
            ASSERT_TRUE(made.saveTo(playerDir.toStdString()));
        });
    }
    // Pass true when the test has already called start() itself, for example to look at the view
    // before the window is shown; a second start() is then left out.
    void open(bool started = false) {
        if (!started)
            start();
        MyNSWindow* window = controller->windowMain();
        window->resize(1400, 800);
        window->show();
        window->activateWindow();
        // A window gets keyboard input once it is active, and the tests type into its fields, so
        // nothing may be sent before this wait has ended.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // A ZEN with a few files on it that takes `room` more.
    void plugZenWithRoomFor(std::uint32_t room) {
        plug(Family::Mtp, 2, [room](testbed::Store& made) {
            ASSERT_TRUE(testbed::applyMtpProfile(made, "zen"));
            made.mtp.transactionLatencyUs = 0;
            // The limit is counted from what the store holds at this point, so the profile has to
            // be applied first. With two tracks, no other files and a room of 2 the limit is 4,
            // and a third new file no longer fits.
            made.mtp.maxFiles = std::uint32_t(made.ofKind(testbed::StoreObject::Kind::File).size() +
                                              made.ofKind(testbed::StoreObject::Kind::Track).size()) +
                                room;
        });
    }
    void openConnected() {
        open();
        ASSERT_TRUE(connect());
        // This wait lets the queue finish the connection's work, the loading of the track list
        // included, so that callers can compare rows() straight away.
        ASSERT_TRUE(drained());
    }
    // Asked of the controller on each call and not kept, because a test may drop its controller
    // and start a new one; a stored reference would then point at a view that is gone.
    MusicTab& music() const { return *static_cast<MusicTab*>(controller->musicTab()); }
    int rows() const { return music().arrayController()->rowCount(); }
    // Counts in the player's store and not in the view, so that a test can tell a view that shows
    // the wrong thing from a player that holds the wrong thing. The lock keeps the store still
    // while it is walked.
    std::size_t playerTracks() const {
        auto lock = store->lock();
        std::size_t count = 0;
        for (const auto& [id, object] : store->objects())
            count += object.kind == testbed::StoreObject::Kind::Track ? 1 : 0;
        return count;
    }
    // Looks among the rows the table shows, so a track that the search field hides gives null just
    // like one that does not exist. With equal titles the first row wins.
    std::shared_ptr<Track> shownTrack(const QString& title) const {
        for (const auto& item : music().arrayController()->arrangedObjects())
            if (auto track = std::dynamic_pointer_cast<Track>(item); track && track->title() == title)
                return track;
        return nullptr;
    }

    // The local browser's entry for a path below the browser's root, each folder on the way opened.
    QModelIndex localEntry(const QString& path) const {
        // Walks down from the model's root one name at a time: "/tmp/x" is looked up as "tmp" and
        // then as "x" inside it. Folders are read on demand, so without fetchMore a folder not
        // opened before would seem empty. If the last name is not there, the index returned is
        // invalid, which callers check when it matters.
        FileSystemBrowser& browser = *music().browser();
        QModelIndex at;
        for (const QString& name : path.split(u'/', Qt::SkipEmptyParts)) {
            if (browser.canFetchMore(at))
                browser.fetchMore(at);
            const QModelIndex parent = at;
            at = {};
            for (int row = 0; row < browser.rowCount(parent) && !at.isValid(); ++row)
                if (browser.index(row, 0, parent).data().toString() == name)
                    at = browser.index(row, 0, parent);
        }
        return at;
    }
    QString statusLine() const { return controller->windowMain()->statusText(); }

    // A real drag of local files onto the device table, dropped where it was accepted.
    bool drop(const QStringList& paths) { return dropFiles(music().njbTable()->viewport(), paths); }
    void clickTrack(const QString& title) {
        QTableView* table = music().njbTable();
        const auto& arranged = music().arrayController()->arrangedObjects();
        for (std::size_t row = 0; row < arranged.size(); ++row) {
            if (std::static_pointer_cast<Track>(arranged[row])->title() == title) {
                const QModelIndex at = table->model()->index(int(row), 0);
                // Rows of the table follow arrangedObjects, so the position found there is the row
                // to click. The table scrolls first because the centre of a row outside the
                // viewport is not a point the mouse can hit.
                table->scrollTo(at);
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(at).center());
                QCoreApplication::processEvents();
                return;
            }
        }
        // A missing title is recorded as a failure, but the caller goes on with whatever was
        // selected before, so this message is the one to read first when later checks fail too.
        ADD_FAILURE() << "no row " << title.toStdString();
    }
    void click(QWidget* button) {
        // Qt ignores a click on a disabled button without a word. Asking first turns that into a
        // failure that names the button, in place of a puzzling one further on.
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Selects the old text and types over it with key events, so the field sees an edit by the
    // user; setText would not send textEdited. An empty text types nothing and leaves the old one
    // in place, so clearing a field takes a Backspace.
    static void replaceText(QLineEdit* field, const QString& text) {
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
    }
    // Gives -1 while the queue is empty, so it may be used as a row only after something has been
    // queued. A test that checks two uploads looks at lastRow() - 1 and lastRow().
    int lastRow() const { return int(queue().queueItems().size()) - 1; }
    QString lastResult() const { return queue().tableView(u"Result"_s, lastRow()).toString(); }

    // The player's tracks as the libraries' own tool lists them, after the window has let the player go.
    std::map<quint32, Record> toolTracks(Family family) {
        controller->disconnectFromNJB();
        EXPECT_TRUE(drained());
        // The tool reads the folder in playerDir and not the running store, so what the test
        // changed has to be written there first. This works only after plugSaved has set
        // playerDir. Whatever a test wants to compare from the view it takes before calling here,
        // since the player is let go at the top.
        store->commit();
        return family == Family::Mtp
                   ? toolRecords(LibraryTools::run(playerDir, {u"mtp-tracks"_s}), u"Track ID"_s)
                   : toolRecords(LibraryTools::run(playerDir, {u"njb-tracks"_s}), u"ID"_s);
    }

    // Stands for the user's disk: the files to upload, the browser's folder and the downloads lie
    // below it, which lets a test look for stray files in one place.
    TempTree local;
    // Empty until plugSaved fills it.
    QString playerDir;
};

class MusicTabFamilyTest : public MusicTabTest, public ::testing::WithParamInterface<Family> {};

} // namespace

// Takes two songs through a whole life on the player, each stage building on the one before, so
// the order cannot be changed. The player starts with 2 tracks, the drop makes 4, re-tagging keeps
// 4, and deleting Alpha leaves 3. At the end the library's own tool has to list the same three.
TEST_P(MusicTabFamilyTest, DropDownloadRetagAndDeleteAgreeWithTheLibrariesTools) {
    const Family family = GetParam();
    plugSaved(family, 2);
    openConnected();
    ASSERT_EQ(rows(), 2);
    EXPECT_TRUE(music().trackListUpToDate());

    // The slash in the artist must survive in the tag and on the player, yet turn into an
    // underscore in the name of the download's folder.
    const QString alpha = writeMp3(local.path(u"in/alpha.mp3"_s),
                                   {u"Alpha"_s, u"AC/DC"_s, u"Back in Black"_s, u"Rock"_s, 1, 1980});
    const QString beta =
        writeMp3(local.path(u"in/beta.mp3"_s),
                 {u"Beta"_s, u"Second Artist"_s, u"Other Album"_s, u"Jazz"_s, 12, 2001}, 700);
    ASSERT_TRUE(drop({alpha, beta}));
    ASSERT_TRUE(drained());
    ASSERT_EQ(rows(), 4);
    // A drop adds one row for each file in the order given, so Alpha is the last row but one and
    // Beta is the last.
    for (int row : {lastRow() - 1, lastRow()})
        EXPECT_EQ(rowState(row), QueueTabItem::Finished) << rowResult(row).toStdString();
    EXPECT_EQ(queue().queueItems()[std::size_t(lastRow())]->description(),
              u"Uploading track '%1'"_s.arg(beta));
    const std::shared_ptr<Track> uploaded = shownTrack(u"Alpha"_s);
    ASSERT_TRUE(uploaded);
    EXPECT_NE(uploaded->itemID(), 0u);
    EXPECT_EQ(uploaded->artist(), u"AC/DC"_s);
    EXPECT_EQ(uploaded->filesize(), quint64(QFileInfo(alpha).size()));
    EXPECT_GT(uploaded->length(), 0u);

    // Download by the format into the browser's folder; the tags travelled with the file.
    settings().setString(u"filenameFormat"_s, u"%a/%A/%n %t"_s);
    clickTrack(u"Alpha"_s);
    click(music().copyFromNJBButton());
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowState(lastRow()), QueueTabItem::Finished) << rowResult(lastRow()).toStdString();
    // Worked out from the format: %a gives "AC/DC" with its slash replaced, %A the album, %n the
    // track number 1 padded to "01", and %t the title. The slashes written in the format make the
    // folders.
    const QString downloaded = local.path(u"AC_DC/Back in Black/01 Alpha.mp3"_s);
    ASSERT_TRUE(QFile::exists(downloaded));
    EXPECT_EQ(uploaded->fullPath(), downloaded);
    // Read again from the file on disk, so that the values checked come from the download and not
    // from the track object in memory.
    const std::shared_ptr<Track> read = ID3Tagger(downloaded).readTrack();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title(), u"Alpha"_s);
    EXPECT_EQ(read->artist(), u"AC/DC"_s);
    EXPECT_EQ(read->album(), u"Back in Black"_s);
    EXPECT_EQ(read->genre(), u"Rock"_s);
    EXPECT_EQ(read->trackNumber(), 1u);
    EXPECT_EQ(read->filesize(), quint64(QFileInfo(alpha).size()));

    // Re-tag in the drawer: the player's record is replaced by the edited one, which stays selected.
    clickTrack(u"Beta"_s);
    DrawerController& drawer = *controller->drawerController();
    ASSERT_TRUE(drawer.writeTagButton()->isEnabled());
    replaceText(drawer.titleField(), u"Beta Remix"_s);
    replaceText(drawer.genreField(), u"Blues"_s);
    click(drawer.writeTagButton());
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowState(lastRow()), QueueTabItem::Finished) << rowResult(lastRow()).toStdString();
    EXPECT_FALSE(shownTrack(u"Beta"_s));
    const std::shared_ptr<Track> retagged = shownTrack(u"Beta Remix"_s);
    ASSERT_TRUE(retagged);
    EXPECT_EQ(retagged->genre(), u"Blues"_s);
    // Compares the shared pointers, so the selection has to hold the very object now in the list.
    // The old track, or a copy with equal values, would fail.
    EXPECT_EQ(music().arrayController()->selectedObjects(), ItemList{retagged});

    // The player kept the file as it was sent; with "writeTagAfterCopy" the download takes the new tags.
    settings().setBool(u"writeTagAfterCopy"_s, true);
    settings().setString(u"filenameFormat"_s, u"%t"_s);
    clickTrack(u"Beta Remix"_s);
    click(music().copyFromNJBButton());
    ASSERT_TRUE(drained());
    const std::shared_ptr<Track> rewritten = ID3Tagger(local.path(u"Beta Remix.mp3"_s)).readTrack();
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->title(), u"Beta Remix"_s);
    EXPECT_EQ(rewritten->genre(), u"Blues"_s);
    EXPECT_EQ(rewritten->artist(), u"Second Artist"_s);

    // Delete after the confirmation.
    clickTrack(u"Alpha"_s);
    // The answer has to be in place before the click, because the click is what brings up the
    // confirmation.
    alerts->answer(1);
    click(music().deleteFromActiveObjectButton());
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowState(lastRow()), QueueTabItem::Finished) << rowResult(lastRow()).toStdString();
    EXPECT_EQ(rows(), 3);
    EXPECT_FALSE(shownTrack(u"Alpha"_s));

    // What the view shows is what the player holds.
    ItemList shown = music().arrayController()->content();
    // The list in shown is a copy taken before this call, because toolTracks disconnects the
    // player first.
    const std::map<quint32, Record> listed = toolTracks(family);
    ASSERT_EQ(listed.size(), shown.size());
    for (const auto& item : shown) {
        const auto track = std::static_pointer_cast<Track>(item);
        // Matched by identifier, since the tool need not list tracks in the table's order.
        // Together with the equal sizes checked above, finding each shown identifier means that
        // neither side holds a track the other lacks.
        const auto found = listed.find(track->itemID());
        ASSERT_NE(found, listed.end()) << track->title().toStdString();
        const Record& r = found->second;
        if (family == Family::Mtp) {
            EXPECT_EQ(r.at(u"Title"_s), track->title());
            EXPECT_EQ(r.at(u"Artist"_s), track->artist());
            EXPECT_EQ(r.at(u"Album"_s), track->album());
            EXPECT_EQ(r.at(u"Genre"_s), track->genre());
            EXPECT_EQ(r.at(u"Track number"_s), QString::number(track->trackNumber()));
            // This tool gives milliseconds followed by the unit, while the track counts whole
            // seconds. The first word is cut out and divided: 10031 becomes 10, without rounding
            // up.
            EXPECT_EQ(r.at(u"Duration"_s).section(u' ', 0, 0).toUInt() / 1000, track->length());
            EXPECT_EQ(r.at(u"Filetype"_s),
                      QString::fromUtf8(LIBMTP_Get_Filetype_Description(LIBMTP_FILETYPE_MP3)));
            EXPECT_EQ(r.at(u"File size"_s), QString::number(track->filesize()));
        } else {
            // The other tool spells its fields in capitals and already gives the length in
            // seconds, so nothing is divided here.
            EXPECT_EQ(r.at(u"TITLE"_s), track->title());
            EXPECT_EQ(r.at(u"ARTIST"_s), track->artist());
            EXPECT_EQ(r.at(u"ALBUM"_s), track->album());
            EXPECT_EQ(r.at(u"GENRE"_s), track->genre());
            EXPECT_EQ(r.at(u"TRACK NUM"_s), QString::number(track->trackNumber()));
            EXPECT_EQ(r.at(u"LENGTH"_s), QString::number(track->length()));
            EXPECT_EQ(r.at(u"CODEC"_s), track->fileTypeString());
            EXPECT_EQ(r.at(u"FILE SIZE"_s), QString::number(track->filesize()));
        }
    }
}

TEST_P(MusicTabFamilyTest, HostileTagsFromThePlayerStayInsideTheDownloadFolder) {
    // Far longer than a file name may be, so the download has to shorten it.
    const QString longTitle(5000, u'x');
    plugSaved(GetParam(), 0, [&](testbed::Store& made) {
        const std::pair<std::string, std::string> tags[] = {
            {"..", "Artist"},
            {"Title", "../../etc"},
            {"a/../../b", "."},
            {longTitle.toStdString(), "Long"},
            {"bad \xff\xfe utf-8", ".."},
        };
        // Numbers the objects: the first is "t1.mp3" with content made from seed 1, the second
        // "t2.mp3" with seed 2, and so on. The seed moves on only after it has been used for both.
        std::uint64_t seed = 1;
        for (const auto& [title, artist] : tags) {
            testbed::StoreObject object;
            object.kind = testbed::StoreObject::Kind::Track;
            // A player without a "Music" folder gives null here, and its tracks then go under
            // parent 0.
            object.parentId = made.rootFolder("Music") ? made.rootFolder("Music")->id : 0;
            object.name = "t" + std::to_string(seed) + ".mp3";
            object.format = 0x3009;
            object.codec = "MP3";
            object.title = title;
            object.artist = artist;
            object.album = "a/../../b";
            object.content = testbed::Content::synthetic(3000, seed++);
            made.add(object);
        }
    });
    // The download folder lies three levels below the tree's root, so a name that climbed one or
    // two levels would still land inside the tree, where the walk below finds it.
    const QString folder = local.folder(u"one/two/down"_s);
    settings().setString(u"musicTabDir"_s, folder);
    settings().setString(u"filenameFormat"_s, u"%a/%A/%t"_s);
    openConnected();
    ASSERT_EQ(rows(), 5);
    // No row is clicked in this test, so the table is given the focus by hand before its tracks
    // are selected and copied.
    music().njbTable()->setFocus();
    music().njbTable()->selectAll();
    ASSERT_TRUE(music().copyFromNJBButton()->isEnabled());
    click(music().copyFromNJBButton());
    ASSERT_TRUE(drained());
    QStringList written;
    // Starts at the tree's root and not at the download folder, and includes hidden files, so that
    // a file written beside the folder or under a name beginning with a dot is found as well.
    QDirIterator walk(local.root(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        written << walk.next();
    // Five tracks must give five files: fewer would mean that one was lost or written over
    // another.
    ASSERT_EQ(written.size(), 5) << written.join(u'\n').toStdString();
    for (const QString& path : written) {
        EXPECT_TRUE(path.startsWith(folder + u'/')) << path.toStdString();
        EXPECT_LE(QFile::encodeName(QFileInfo(path).fileName()).size(), 255) << path.toStdString();
        EXPECT_TRUE(path.endsWith(u".mp3"_s)) << path.toStdString();
    }
    // The title ".." becomes "__", and the album "a/../../b" becomes the single folder
    // "a_.._.._b", because slashes that come from a tag are replaced and only those of the format
    // separate folders. In the same way the artist "../../etc" ends as ".._.._etc" and "." as "_".
    EXPECT_TRUE(written.contains(folder + u"/Artist/a_.._.._b/__.mp3"_s))
        << written.join(u'\n').toStdString();
    EXPECT_TRUE(written.contains(folder + u"/.._.._etc/a_.._.._b/Title.mp3"_s));
    EXPECT_TRUE(written.contains(folder + u"/_/a_.._.._b/a_.._.._b.mp3"_s));
    for (int row = lastRow() - 4; row <= lastRow(); ++row)
        EXPECT_EQ(rowState(row), QueueTabItem::Finished) << rowResult(row).toStdString();
}

TEST_P(MusicTabFamilyTest, DownloadsAreMadeAsTheUsersUmaskSays) {
    plugSaved(GetParam(), 1);
    openConnected();
    ASSERT_EQ(rows(), 1);
    const auto track = std::static_pointer_cast<Track>(music().arrayController()->arrangedObjects().front());
    settings().setString(u"filenameFormat"_s, u"%t"_s);
    // The umask can be read only by setting it, so this call sets a known one and keeps the old.
    // It belongs to the whole process; without the guard a failed ASSERT would leave the wrong
    // mask for the tests that follow.
    const mode_t before = ::umask(022);
    const auto restore = qScopeGuard([before] { ::umask(before); });
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        SCOPED_TRACE(mask);
        ::umask(mask);
        clickTrack(track->title());
        click(music().copyFromNJBButton());
        ASSERT_TRUE(drained());
        ASSERT_EQ(rowState(lastRow()), QueueTabItem::Finished) << rowResult(lastRow()).toStdString();
        struct stat made {};
        // The path is asked of the track and not put together here, because the second and third
        // downloads find the name taken and are saved under another one.
        ASSERT_EQ(::stat(QFile::encodeName(track->fullPath()).constData(), &made), 0)
            << track->fullPath().toStdString();
        // New files ask for 0666 and the mask takes bits away: 022 gives 0644, 077 gives 0600 and
        // 002 gives 0664.
        EXPECT_EQ(made.st_mode & 07777, 0666 & ~mask);
        EXPECT_EQ(quint64(made.st_size), track->filesize());
    }
}

INSTANTIATE_TEST_SUITE_P(Players, MusicTabFamilyTest,
                         ::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1), familyName);

TEST(MusicTabFormat, FileNamesFollowTheFormatCharacterByCharacter) {
    // An empty change leaves the track with the standard values set in the loop below, so a case
    // states only what differs from them.
    struct Case {
        const char16_t* format;
        std::function<void(Track&)> change;
        const char16_t* expected;
    };
    // The rows fix the format's grammar. %n has at least two digits, so 9 gives "09" and 123 stays
    // "123"; %% gives one percent sign; an unknown letter, as in "%x%t", and a lone percent sign
    // at the end vanish. Text from a tag loses its slashes and colons, while a slash in the format
    // stays. Three dots are kept, since they are an ordinary name and do not point to a folder as
    // one or two dots do.
    const Case cases[] = {
        {u"%a - %t", {}, u"AC_DC - Hells Bells"},
        {u"%a/%A/%n %t", {}, u"AC_DC/Back in Black/01 Hells Bells"},
        {u"%n. %t [%c] 100%%", {}, u"01. Hells Bells [MP3] 100%"},
        {u"%x%t", {}, u"Hells Bells"},
        {u"%z%t", {}, u"Hells Bells"},
        {u"%t%", {}, u"Hells Bells"},
        {u"%%", {}, u"%"},
        {u"%g", {}, u"Rock"},
        {u"", {}, u""},
        {u"%a/%A/%n %t",
         [](Track& t) {
             // Without an album its level stays as an empty part between two slashes. That is
             // right at this stage: downloadPath, tested below, is what drops empty levels.
             t.setAlbum({});
             t.setTrackNumber(7);
         },
         u"AC_DC//07 Hells Bells"},
        {u"%n", [](Track& t) { t.setTrackNumber(0); }, u"00"},
        {u"%n", [](Track& t) { t.setTrackNumber(9); }, u"09"},
        {u"%n", [](Track& t) { t.setTrackNumber(10); }, u"10"},
        {u"%n", [](Track& t) { t.setTrackNumber(123); }, u"123"},
        {u"%t", [](Track& t) { t.setTitle(u"Live: Part 1/2"_s); }, u"Live_ Part 1_2"},
        {u"%c", [](Track& t) { t.setFileType(MyItem::FileTypeWMA); }, u"WMA"},
        {u"%a - %t",
         [](Track& t) {
             // With both tags empty just the format's own text is left, here the space, dash and
             // space.
             t.setArtist({});
             t.setTitle({});
         },
         u" - "},
        // Dots alone never name the folder itself or its parent, whether from a tag or from the format.
        {u"%t", [](Track& t) { t.setTitle(u".."_s); }, u"__"},
        {u"%a/%t", [](Track& t) { t.setArtist(u"."_s); }, u"_/Hells Bells"},
        {u"../%t", {}, u"__/Hells Bells"},
        {u"%A/%t", [](Track& t) { t.setAlbum(u"a/../../b"_s); }, u"a_.._.._b/Hells Bells"},
        {u"%a", [](Track& t) { t.setArtist(u"..."_s); }, u"..."},
    };
    for (const Case& c : cases) {
        // A new track for each case, so that what one case changes cannot reach the next.
        Track track;
        track.setArtist(u"AC/DC"_s);
        track.setAlbum(u"Back in Black"_s);
        track.setTitle(u"Hells Bells"_s);
        track.setGenre(u"Rock"_s);
        track.setTrackNumber(1);
        track.setFileType(MyItem::FileTypeMP3);
        if (c.change)
            c.change(track);
        EXPECT_EQ(MusicTab::filenameForTrack(track, QString::fromUtf16(c.format)),
                  QString::fromUtf16(c.expected))
            << QString::fromUtf16(c.format).toStdString();
    }
}

TEST(MusicTabFormat, DownloadPathsStayBelowTheFolderAndFitTheFileSystem) {
    // Sets no album and no track number, so in the paths below %A is empty and %n prints "00".
    auto make = [](const QString& title, qint32 type = MyItem::FileTypeMP3) {
        auto track = std::make_shared<Track>();
        track->setArtist(u"AC/DC"_s);
        track->setTitle(title);
        track->setFileType(type);
        return track;
    };
    EXPECT_EQ(MusicTab::downloadPath(*make(u"Hells Bells"_s), u"/m/Music"_s, u"%a - %t"_s),
              u"/m/Music/AC_DC - Hells Bells.mp3"_s);
    // The empty album would give "AC_DC//00 Hells Bells"; the path has one slash there, so the
    // empty level is gone. The extension follows the track's file type and is not part of the
    // format.
    EXPECT_EQ(MusicTab::downloadPath(*make(u"Hells Bells"_s), u"/m/Music"_s, u"%a/%A/%n %t"_s),
              u"/m/Music/AC_DC/00 Hells Bells.mp3"_s);
    EXPECT_EQ(MusicTab::downloadPath(*make(u"Hells Bells"_s, MyItem::FileTypeWMA), u"/m"_s, u"%t"_s),
              u"/m/Hells Bells.wma"_s);
    EXPECT_EQ(MusicTab::downloadPath(*make(u"x"_s, MyItem::FileTypeUnknown), u"/m"_s, u"%t"_s),
              u"/m/x.unknown"_s);
    // Nothing to name the file by: it is not left to the extension alone, which would hide it.
    EXPECT_EQ(MusicTab::downloadPath(*make({}), u"/m"_s, u"%t"_s), u"/m/_.mp3"_s);
    // A folder that already ends in a slash gets no second one.
    EXPECT_EQ(MusicTab::downloadPath(*make(u"t"_s), u"/"_s, u"%t"_s), u"/t.mp3"_s);

    // Names too long for the file system are shortened between characters, keeping the extension.
    for (const QString& title : {QString(5000, u'x'), QString(3000, u'\u00e9'), QString(2000, u'\u6f22'),
                                 QString::fromUtf16(u"\U0001F3B5").repeated(400)}) {
        // The title is used as a folder and as a file name in one path, because the file name must
        // also leave room for its extension. Split at the slashes, the path gives an empty part,
        // "m", "AC_DC", the folder and the file, which makes the 5 parts checked next.
        const QString path = MusicTab::downloadPath(*make(title), u"/m"_s, u"%a/%t/%t"_s);
        const QStringList parts = path.split(u'/');
        ASSERT_EQ(parts.size(), 5) << path.left(80).toStdString();
        EXPECT_EQ(parts[2], u"AC_DC"_s);
        EXPECT_LE(QFile::encodeName(parts[3]).size(), 255);
        // The lower bound shows that no more is cut than needed. A character takes at most 4 bytes
        // in UTF-8, so stopping before one that no longer fits wastes at most 3 of the 255: the
        // four titles can reach 255, 254, 255 and 252 bytes.
        EXPECT_GT(QFile::encodeName(parts[3]).size(), 250);
        const QByteArray name = QFile::encodeName(parts[4]);
        EXPECT_LE(name.size(), MusicTab::maximumFilenameBytes);
        EXPECT_TRUE(name.endsWith(".mp3"));
        // Decoding replaces broken bytes with a substitute character, so a name cut inside a
        // character would not come back as the same bytes.
        EXPECT_EQ(QString::fromUtf8(name).toUtf8(), name) << "cut inside a character";
        // Without the four characters of ".mp3" the name must be the beginning of the title, with
        // nothing added or swapped.
        EXPECT_TRUE(title.startsWith(parts[4].chopped(4)));
    }
}

TEST_F(MusicTabTest, DownloadMakesTheFormatsFoldersAndNoOthers) {
    plug(Family::Mtp);
    addTrack("hb.mp3", "Hells Bells", 4000, 3);
    {
        // The block ends before the player is connected, so that the lock is free again when the
        // player needs the store.
        auto lock = store->lock();
        for (const auto& [id, object] : store->objects())
            if (object.title == "Hells Bells") {
                // The loop reads the objects as constants, so the change goes through find(),
                // which gives a pointer that can be written through. It happens before connecting,
                // so the list the view loads already has the new artist and number.
                testbed::StoreObject* track = store->find(id);
                track->artist = "AC/DC";
                track->trackNumber = 7;
            }
    }
    openConnected();
    ASSERT_EQ(rows(), 1);
    clickTrack(u"Hells Bells"_s);
    click(music().copyFromNJBButton());
    ASSERT_TRUE(drained());
    // No format has been set in this test, so this also checks the default one: artist, dash and
    // title, straight in the browser's folder.
    EXPECT_TRUE(QFile::exists(local.path(u"AC_DC - Hells Bells.mp3"_s)));
    EXPECT_EQ(QDir(local.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});

    // A second download of the same name takes a free one; the album left empty adds no folder level.
    settings().setString(u"filenameFormat"_s, u"%a/%A/%n %t"_s);
    // The track is still selected from the click above. Its artist, empty album, number 7 and
    // title give "AC_DC/07 Hells Bells", and the next copy adds an underscore before the extension
    // because that file is there by then.
    click(music().copyFromNJBButton());
    ASSERT_TRUE(drained());
    EXPECT_TRUE(QFile::exists(local.path(u"AC_DC/07 Hells Bells.mp3"_s)));
    click(music().copyFromNJBButton());
    ASSERT_TRUE(drained());
    EXPECT_TRUE(QFile::exists(local.path(u"AC_DC/07 Hells Bells_.mp3"_s)));
    EXPECT_EQ(QDir(local.path(u"AC_DC"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
}

TEST_F(MusicTabTest, BadFilesGiveAFailedRowWithTheReasonAndChangeNothing) {
    // This much free space takes a song of 20 frames but not one of 200, which is what the "player
    // full" case and the last upload rely on.
    plug(Family::Mtp, 0, [](testbed::Store& made) { made.storages[0].freeOverride = 20000; });
    openConnected();
    std::thread pipeWriter;
    std::atomic<bool> stopWriter{false};
    // Runs on each way out of the test, a failed ASSERT included. Destroying a std::thread that
    // has not been joined ends the program. The thread exists only once the pipe case has been
    // made, hence the question whether it can be joined.
    const auto joinWriter = qScopeGuard([&] {
        stopWriter.store(true);
        if (pipeWriter.joinable())
            pipeWriter.join();
    });
    const QString good = writeMp3(local.path(u"good.mp3"_s), {u"Good"_s, {}, {}, {}, 1, 0}, 20);
    // make runs when the case's turn comes and not when the table is built, so a file exists no
    // earlier than its case. The reason is compared as the beginning of the row's result, because
    // some results go on with figures.
    struct Case {
        const char* name;
        std::function<QString()> make;
        QString reason;
        bool needsPermissions = false;
        bool vanishes = false;
    };
    const Case cases[] = {
        {"renamed document", [&] { return local.file(u"letter.mp3"_s, "Dear reader, this is plain text."); },
         u"The file holds no MP3 audio"_s},
        {"empty file", [&] { return local.file(u"empty.mp3"_s, QByteArray()); },
         u"The file holds no MP3 audio"_s},
        {"unreadable file",
         [&] {
             // The file is written with normal rights first, since its tags have to go in, and
             // loses its read right afterwards.
             const QString path = writeMp3(local.path(u"locked.mp3"_s), {u"Locked"_s, {}, {}, {}, 0, 0}, 20);
             QFile::setPermissions(path, QFileDevice::WriteOwner);
             return path;
         },
         u"The file cannot be read"_s, true},
        {"deleted before the upload",
         [&] {
             return writeMp3(local.path(u"gone.mp3"_s), {u"Gone"_s, {}, {}, {}, 0, 0}, 20);
         },
         u"File no longer exists"_s, false, true},
        {"player full",
         [&] {
             return writeMp3(local.path(u"big.mp3"_s), {u"Big"_s, {}, {}, {}, 0, 0}, 200);
         },
         u"The player is full: "_s},
        {"named pipe in a dropped folder",
         [&] {
             const QString tree = local.path(u"tree"_s);
             EXPECT_TRUE(QDir().mkpath(tree));
             const QByteArray pipe = QFile::encodeName(tree + u"/pipe.mp3"_s);
             EXPECT_EQ(::mkfifo(pipe.constData(), 0600), 0);
             // Lets each reader that opened the pipe see its end, so that one that should not have opened it
             // fails the case instead of waiting for ever.
             pipeWriter = std::thread([pipe, &stopWriter] {
                 while (!stopWriter.load()) {
                     // Opening a pipe for writing without blocking fails while nobody reads it, so
                     // the loop just tries again after a pause. When it succeeds, closing at once
                     // gives the reader the end of its input.
                     const int end = ::open(pipe.constData(), O_WRONLY | O_NONBLOCK);
                     if (end >= 0)
                         ::close(end);
                     QThread::msleep(5);
                 }
             });
             return tree;
         },
         u"Skipped 'pipe.mp3': it is a named pipe, not a regular file"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make();
        if (c.needsPermissions && !TempTree::unreadable(path))
            continue; // root reads everything
        const std::size_t before = playerTracks();
        const int shown = rows();
        // The worker waits while the file goes away behind the queued upload.
        std::atomic<bool> release{!c.vanishes};
        // The upload queues up behind this task. In the other cases release starts out true and
        // the task ends at once; in the vanishing case it holds the queue until the file has been
        // removed.
        music().addToQueue(visibleTask([&] {
            while (!release.load())
                QThread::msleep(2);
            return std::make_shared<NJBTransactionResult>(true);
        }));
        ASSERT_TRUE(drop({path}));
        if (c.vanishes) {
            // The order matters: if the worker were released first, it might read the file before
            // it is gone, and the upload would succeed.
            ASSERT_TRUE(QFile::remove(path));
            release.store(true);
        }
        ASSERT_TRUE(drained());
        EXPECT_EQ(rowState(lastRow()), QueueTabItem::Error);
        EXPECT_TRUE(lastResult().startsWith(c.reason)) << lastResult().toStdString();
        // The view and the store are checked separately, since a row could stay away from the
        // table while the player kept a half-sent file.
        EXPECT_EQ(rows(), shown);
        EXPECT_EQ(playerTracks(), before);
    }
    // The player still takes a file that fits.
    ASSERT_TRUE(drop({good}));
    // The same store has refused all the cases that ran, so this upload also shows that none of
    // them used up its space or blocked the queue.
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowState(lastRow()), QueueTabItem::Finished) << lastResult().toStdString();
    EXPECT_TRUE(shownTrack(u"Good"_s));
}

TEST_F(MusicTabTest, NamesThatAreNotTextAreShownAndCopiedUnderTheShownName) {
    plug(Family::Mtp);
    // Latin-1 names, as older disks hold them: a folder and the file inside it, and one file beside them.
    const QByteArray root = QFile::encodeName(local.root());
    // The byte EF followed by an ordinary letter is not valid UTF-8, so a QString made from this
    // name cannot be turned back into the same bytes. That is why the names are kept as
    // QByteArray.
    const QByteArray folder = root + "/Ma\xefs";
    const QByteArray inside = folder + "/caf\xe9.mp3";
    const QByteArray beside = root + "/d\xe9j\xe0.mp3";
    // The songs are written under plain names, because the writer takes a QString, and then
    // renamed with the system call, which takes bytes as they are. The first goes from "in/a.mp3"
    // to "in/caf", then its folder gets the Latin-1 name, and last the file gets its own.
    ASSERT_EQ(
        ::rename(QFile::encodeName(writeMp3(local.path(u"in/a.mp3"_s), {u"Caf\u00e9"_s, {}, {}, {}, 1, 0}))
                     .constData(),
                 QFile::encodeName(local.path(u"in/caf"_s)).constData()),
        0);
    ASSERT_EQ(::rename(QFile::encodeName(local.path(u"in"_s)).constData(), folder.constData()), 0);
    ASSERT_EQ(::rename((folder + "/caf").constData(), inside.constData()), 0);
    ASSERT_EQ(
        ::rename(
            QFile::encodeName(writeMp3(local.path(u"b.mp3"_s), {u"Deja"_s, {}, {}, {}, 2, 0})).constData(),
            beside.constData()),
        0);
    // Qt cannot remove what it cannot name.
    const auto cleanUp = qScopeGuard([&] {
        // Taking an error_code keeps these calls from throwing on a failed removal, which would
        // end the program while the guard is being destroyed.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(folder.toStdString()), ignored);
        std::filesystem::remove(std::filesystem::path(beside.toStdString()), ignored);
    });
    openConnected();

    // The browser lists them by the names shown, and a folder so named opens.
    FileSystemBrowser& browser = *music().browser();
    const QModelIndex base = localEntry(local.root());
    ASSERT_EQ(browser.absolutePath(base), local.root());
    QStringList shown;
    QModelIndex shownFolder;
    // Notes the names in the order the browser gives them, and remembers the folder's index on the
    // way, because the folder can be found only by the name shown.
    for (int row = 0; row < browser.rowCount(base); ++row) {
        shown << browser.index(row, 0, base).data().toString();
        if (shown.last() == u"Ma\u00efs"_s)
            shownFolder = browser.index(row, 0, base);
    }
    EXPECT_EQ(shown, (QStringList{u"d\u00e9j\u00e0.mp3"_s, u"Ma\u00efs"_s}));
    ASSERT_TRUE(shownFolder.isValid());
    // The model shows readable text but keeps the bytes of the disk beside it. The bytes are what
    // opens the file; the shown name could not be used for that.
    EXPECT_EQ(browser.rawAbsolutePath(shownFolder), folder);
    browser.fetchMore(shownFolder);
    ASSERT_EQ(browser.rowCount(shownFolder), 1);
    EXPECT_EQ(browser.index(0, 0, shownFolder).data().toString(), u"caf\u00e9.mp3"_s);

    // Copy to Player on the folder, and a drop of the other file as a file manager sends its name.
    const int first = int(queue().queueItems().size());
    browser.selectionModel()->setCurrentIndex(shownFolder, QItemSelectionModel::ClearAndSelect);
    click(music().copyToNJBButton());
    ASSERT_TRUE(drained());
    // The bytes are percent-encoded one by one, with the slashes kept, so the name travels as
    // "d%E9j%E0.mp3" without having to be valid UTF-8.
    ASSERT_TRUE(dropUrls(music().njbTable()->viewport(),
                         {QUrl::fromEncoded("file://" + beside.toPercentEncoding("/"))}));
    ASSERT_TRUE(drained());
    // The folder holds one song and the drop is one file, so the two copies add exactly two rows.
    ASSERT_EQ(int(queue().queueItems().size()), first + 2);
    for (int row : {first, first + 1})
        EXPECT_EQ(rowState(row), QueueTabItem::Finished) << rowResult(row).toStdString();
    ASSERT_TRUE(shownTrack(u"Caf\u00e9"_s));
    ASSERT_TRUE(shownTrack(u"Deja"_s));
    // Under the shown names, with the files' own bytes.
    const auto bytesOf = [](const QByteArray& path) {
        // Uses the standard stream because it takes the path as bytes.
        std::ifstream in(path.toStdString(), std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    std::map<std::string, std::vector<std::uint8_t>> sent;
    {
        auto lock = store->lock();
        for (const auto& [id, object] : store->objects())
            if (object.kind == testbed::StoreObject::Kind::Track)
                sent[object.name] = object.content.readAll();
    }
    ASSERT_EQ(sent.size(), 2u);
    // On the player the name is UTF-8, where the letter takes the two bytes C3 A9, unlike the
    // single E9 on disk. Looking up a name that is missing would create an empty entry.
    EXPECT_EQ(sent["caf\xc3\xa9.mp3"], bytesOf(inside));
    EXPECT_EQ(sent["d\xc3\xa9j\xc3\xa0.mp3"], bytesOf(beside));
    // A file that cannot be opened reads as empty, and so does a missing entry in the map. Without
    // this check two such empties would count as equal.
    EXPECT_FALSE(bytesOf(inside).empty());
}

TEST_F(MusicTabTest, ACopyStaysInsideTheChosenFolderFindsItsFilesOffTheMainThreadAndCanBeStopped) {
    writeMp3(local.path(u"Album/a.mp3"_s), {u"Alpha"_s, {}, {}, {}, 1, 0});
    const QString everything = local.link(u"Album/everything"_s, u"/"_s);
    // So many files keep the search busy long enough to be stopped in the second half of the test.
    // Their content does not matter, since none of them is to be sent.
    for (int i = 0; i < 2000; ++i)
        local.file(u"Many/%1.mp3"_s.arg(i, 4, 10, QLatin1Char('0')));
    plug(Family::Mtp);
    openConnected();
    FileSystemBrowser& browser = *music().browser();
    QPushButton* stop = music().stopFindingFilesButton();
    EXPECT_FALSE(stop->isVisible());

    // A link to the root of the disk inside the chosen folder is left out, with a log line.
    Log::Capture log;
    const int first = int(queue().queueItems().size());
    browser.selectionModel()->setCurrentIndex(localEntry(local.path(u"Album"_s)),
                                              QItemSelectionModel::ClearAndSelect);
    click(music().copyToNJBButton());
    // The click has returned while the search is still going, which shows that it does not run
    // inside the click. The button, the status line and the stop button must agree with that state
    // until the search ends.
    EXPECT_TRUE(music().isFindingFiles());
    EXPECT_TRUE(stop->isVisible());
    EXPECT_TRUE(statusLine().startsWith(u"Finding files to copy: "_s)) << statusLine().toStdString();
    EXPECT_FALSE(music().copyToNJBButton()->isEnabled()) << "one search at a time";
    ASSERT_TRUE(drained());
    // One row for the single song: had the link been followed, files from elsewhere on the disk
    // could have been queued too.
    ASSERT_EQ(int(queue().queueItems().size()), first + 1);
    EXPECT_EQ(rowState(first), QueueTabItem::Finished) << rowResult(first).toStdString();
    EXPECT_TRUE(shownTrack(u"Alpha"_s));
    EXPECT_TRUE(log.contains(u"Leaving out %1: the link leads out of the folder chosen"_s.arg(everything)));
    EXPECT_FALSE(stop->isVisible());

    // Stopped before the files are handed on, the copy queues nothing.
    browser.selectionModel()->setCurrentIndex(localEntry(local.path(u"Many"_s)),
                                              QItemSelectionModel::ClearAndSelect);
    click(music().copyToNJBButton());
    ASSERT_TRUE(stop->isVisible());
    // Pressed straight after the copy began, with no wait in between, so that the search has had
    // no chance to hand its files to the queue.
    click(stop);
    ASSERT_TRUE(drained());
    EXPECT_EQ(int(queue().queueItems().size()), first + 1);
    EXPECT_EQ(statusLine(), u"Finding files to copy: stopped, nothing copied"_s);
    EXPECT_FALSE(stop->isVisible());
    EXPECT_TRUE(music().copyToNJBButton()->isEnabled());
}

TEST_F(MusicTabTest, DownloadsThatCannotBeWrittenFailAndLeaveNoFile) {
    plug(Family::Mtp);
    addTrack("song.mp3", "Song", 4000, 5);
    // A plain file stands where the format "blocker/%t" needs a folder, so the folder cannot be
    // made and the download has nowhere to go.
    local.file(u"blocker"_s, "a file where a folder would be made");
    const QString closed = local.folder(u"closed"_s);
    openConnected();
    ASSERT_EQ(rows(), 1);
    clickTrack(u"Song"_s);

    settings().setString(u"filenameFormat"_s, u"blocker/%t"_s);
    click(music().copyFromNJBButton());
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowState(lastRow()), QueueTabItem::Error);
    EXPECT_TRUE(lastResult().startsWith(u"Error downloading file"_s)) << lastResult().toStdString();

    QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Root may write whatever the mode says, and the folder would not be closed to it, so the
    // system is asked and the case is left out if writing is still allowed.
    if (::access(QFile::encodeName(closed).constData(), W_OK) != 0) {
        settings().setString(u"filenameFormat"_s, u"closed/%t"_s);
        click(music().copyFromNJBButton());
        ASSERT_TRUE(drained());
        EXPECT_EQ(rowState(lastRow()), QueueTabItem::Error);
        // The failed download must not leave an empty or partial file behind.
        EXPECT_TRUE(QDir(closed).isEmpty());
    }
    // The write right comes back before the test ends.
    QFile::setPermissions(closed, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(QFile::exists(local.path(u"blocker/Song.mp3"_s)));
}

TEST_F(MusicTabTest, DownloadsTakeTheirTagsAndTheRowSaysWhenTheyDidNotLand) {
    plug(Family::Mtp);
    const QByteArray audio = TagFixtures::mp3Frames(40);
    // The audio is sent without tags of its own, so tags found in a download must have been
    // written by the program from the player's values. The lock lasts until the lambda returns,
    // which keeps the store still while the object is added.
    auto addMp3 = [&](const std::string& title, const std::string& genre) {
        auto lock = store->lock();
        testbed::StoreObject object;
        object.kind = testbed::StoreObject::Kind::Track;
        object.parentId = store->rootFolder("Music") ? store->rootFolder("Music")->id : 0;
        object.name = title + ".mp3";
        object.format = 0x3009;
        object.title = title;
        object.artist = "Player Artist";
        object.album = "Player Album";
        object.genre = genre;
        object.trackNumber = 3;
        object.year = 1999;
        object.content = testbed::Content::bytes({audio.begin(), audio.end()});
        store->add(object);
    };
    addMp3("Plain", "Rock");
    // ID3 keeps a genre of digits as the number of one of its own genres, and gives back that genre's name.
    addMp3("Numbered", "17");
    addTrack("noise.mp3", "Noise", 4000, 7);
    settings().setBool(u"writeTagAfterCopy"_s, true);
    settings().setString(u"filenameFormat"_s, u"%t"_s);
    openConnected();
    ASSERT_EQ(rows(), 3);

    // landed tells whether the tags read back as they were written. An empty genreInFile marks a
    // file that gets no tags at all.
    struct Case {
        QString title;
        bool landed;
        QString genreInFile;
    };
    const Case cases[] = {
        {u"Plain"_s, true, u"Rock"_s},
        {u"Numbered"_s, false, u"Rock"_s},
        // No MP3 audio: the file keeps what came, and the download is all there was to do.
        {u"Noise"_s, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        clickTrack(c.title);
        click(music().copyFromNJBButton());
        ASSERT_TRUE(drained());
        const QString path = local.path(c.title + u".mp3"_s);
        ASSERT_TRUE(QFile::exists(path));
        // The file exists in each case, also when the row shows an error: a tag that did not land
        // makes the row fail but does not remove the download.
        EXPECT_EQ(rowState(lastRow()), c.landed ? QueueTabItem::Finished : QueueTabItem::Error);
        if (!c.landed) {
            EXPECT_EQ(lastResult(),
                      u"Downloaded, but the tags could not be written into '%1': the file holds "
                      u"other tags than were written"_s.arg(path));
        }
        if (c.genreInFile.isEmpty()) {
            // 4000 is the size the track was given in the store, so an equal size on disk means
            // that no tag was added.
            EXPECT_EQ(QFileInfo(path).size(), 4000);
            continue;
        }
        const std::shared_ptr<Track> read = ID3Tagger(path).readTrack();
        ASSERT_TRUE(read);
        // For "Numbered" the genre was sent as "17" and reads back as "Rock". This is the one
        // value that differs; the title, artist, album, number and year below must have been
        // written as usual.
        EXPECT_EQ(read->genre(), c.genreInFile);
        EXPECT_EQ(read->title(), c.title);
        EXPECT_EQ(read->artist(), u"Player Artist"_s);
        EXPECT_EQ(read->album(), u"Player Album"_s);
        EXPECT_EQ(read->trackNumber(), 3u);
        EXPECT_EQ(read->year(), 1999u);
    }
}

TEST_F(MusicTabTest, TrackListLoadsOncePerConnectionAndFollowsOtherViews) {
    plug(Family::Mtp, 3);
    settings().setInteger(u"startupTab"_s, MainController::InfoView);
    open();
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    EXPECT_EQ(rows(), 0) << "a hidden view does not load";
    EXPECT_FALSE(music().trackListUpToDate());

    // Rows stay in the queue after they have finished, so their number tells how often the track
    // list has been downloaded since the window opened.
    auto listRows = [&] {
        int count = 0;
        for (const auto& item : queue().queueItems())
            count += item->description() == u"Downloading Track List"_s ? 1 : 0;
        return count;
    };
    controller->selectTab(MainController::MusicView);
    Log::Capture log;
    // Asks a second time, right after showing the tab has asked. The count below must stay at one,
    // and the log has to say why nothing was started.
    music().loadTracks();
    ASSERT_TRUE(drained());
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(listRows(), 1);
    EXPECT_TRUE(log.contains(u"loadTracks called in Music tab when track list up to date"_s));

    // Another view deletes a track while this one is hidden: the list is reloaded from the device object's
    // cache when shown again, without a download.
    controller->selectTab(MainController::InfoView);
    const auto victim = std::static_pointer_cast<Track>(music().arrayController()->content().front());
    // Deletes through the device object from another tab's queue, so the music view is not the one
    // that asked for it and must learn of the change in some other way.
    controller->infoTab()->addToQueue(visibleTask([&] { return njb().deleteTrack(victim); }, 15));
    ASSERT_TRUE(drained());
    EXPECT_FALSE(music().trackListUpToDate());
    controller->selectTab(MainController::MusicView);
    // Checked before drained(), because the reload comes from memory and has to be finished when
    // selectTab returns. The row count after the wait then shows that no download followed.
    EXPECT_EQ(rows(), 2);
    ASSERT_TRUE(drained());
    EXPECT_EQ(listRows(), 1);

    // Each connection loads again.
    controller->disconnectFromNJB();
    ASSERT_TRUE(drained());
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(listRows(), 2);

    // The folder shown at quit is kept.
    settings().setBool(u"musicTabDirLastUsed"_s, true);
    // Posting the notification by hand runs what is done at quitting, while the controller stays
    // alive to be asked for the result.
    NotificationCenter::defaultCenter().postNotificationName(Notifications::appTerminating);
    EXPECT_EQ(controller->preferences()->musicTabDir(), music().browserDirectory());
}

TEST_F(MusicTabTest, LocalFilesAreRetaggedAtOnceAndOnlyMp3FilesCanBe) {
    const QString song = writeMp3(local.path(u"song.mp3"_s), {u"Old"_s, u"Someone"_s, {}, {}, 2, 1999});
    local.file(u"notes.wav"_s, TagFixtures::wavHeader(8000, 16000) + QByteArray(16000, '\0'));
    open();
    QAbstractItemView* column = nullptr;
    // Lets the column view build its columns before they are searched. It uses one child view for
    // each open folder, and the right one is the visible view whose root is the test's folder.
    QCoreApplication::processEvents();
    for (auto* candidate : music().fileBrowser()->findChildren<QAbstractItemView*>())
        if (candidate->isVisible() && music().browser()->absolutePath(candidate->rootIndex()) == local.root())
            column = candidate;
    ASSERT_NE(column, nullptr);
    auto clickEntry = [&](const QString& name) {
        QModelIndex at;
        for (int row = 0; row < column->model()->rowCount(column->rootIndex()); ++row)
            if (column->model()->index(row, 0, column->rootIndex()).data().toString() == name)
                at = column->model()->index(row, 0, column->rootIndex());
        ASSERT_TRUE(at.isValid()) << name.toStdString();
        music().fileBrowser()->scrollTo(at);
        QWidget* area = music().fileBrowser()->viewport();
        // The scrolling started above may take some time, so the click waits until the entry lies
        // inside the visible area. Before that it would hit another column or nothing.
        ASSERT_TRUE(waitFor(
            [&] {
                return area->rect().contains(
                    column->viewport()->mapTo(area, column->visualRect(at).center()));
            },
            3000));
        QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, column->visualRect(at).center());
        QCoreApplication::processEvents();
    };
    DrawerController& drawer = *controller->drawerController();

    clickEntry(u"notes.wav"_s);
    // A local file has been chosen, so the drawer would save into that file. For a WAV file
    // without tags it shows the name without its extension, and writing stays off.
    EXPECT_EQ(music().objectToSaveTrack(), MusicTab::SaveToLocalFile);
    EXPECT_EQ(drawer.titleField()->text(), u"notes"_s);
    EXPECT_FALSE(drawer.writeTagButton()->isEnabled());

    clickEntry(u"song.mp3"_s);
    EXPECT_EQ(drawer.titleField()->text(), u"Old"_s);
    ASSERT_TRUE(drawer.writeTagButton()->isEnabled());
    replaceText(drawer.titleField(), u"New"_s);
    replaceText(drawer.yearField(), u"2024"_s);
    click(drawer.writeTagButton());
    // There is no drained() before this: the tags must be in the file when the click returns.
    const std::shared_ptr<Track> read = ID3Tagger(song).readTrack();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title(), u"New"_s);
    EXPECT_EQ(read->artist(), u"Someone"_s);
    EXPECT_EQ(read->year(), 2024u);
    EXPECT_TRUE(queue().queueItems().empty()) << "written at once, not queued";
    EXPECT_TRUE(alerts->shown().empty());

    // A file that cannot be written: the alert says why, and the drawer shows what the file still holds.
    if (::geteuid() != 0) { // root writes any file
        ASSERT_TRUE(QFile::setPermissions(song, QFileDevice::ReadOwner));
        replaceText(drawer.titleField(), u"Newer"_s);
        click(drawer.writeTagButton());
        ASSERT_EQ(alerts->shown().size(), 1u);
        EXPECT_EQ(alerts->shown()[0].message,
                  u"The tags could not be written into '%1': the file is read-only."_s.arg(song));
        // The write failed, so the file still says "New", and the "Newer" typed into the drawer
        // has to give way to it.
        EXPECT_EQ(ID3Tagger(song).readTrack()->title(), u"New"_s);
        EXPECT_EQ(drawer.titleField()->text(), u"New"_s);
        // Gives the write right back, so that the read-only state does not outlast this block.
        ASSERT_TRUE(QFile::setPermissions(song, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }

    // A folder click empties the drawer.
    local.folder(u"sub"_s);
    // The folder was made after the browser had read its parent, so the list must be read again
    // before the new entry can be clicked.
    music().browser()->reloadData();
    clickEntry(u"sub"_s);
    EXPECT_FALSE(drawer.titleField()->isEnabled());
}

TEST_F(MusicTabTest, AThousandDroppedFilesAreQueuedAtOnceAndAllUploaded) {
    // A thousand copies of one song, each sent as its own track.
    settings().setBool(u"skipSongsOnPlayer"_s, false);
    plug(Family::Mtp);
    openConnected();
    QStringList paths;
    // Four frames keep the file tiny. Only this one goes through the tag writer; the others are
    // written from its bytes, and the number with four digits gives "0001.mp3" up to "0999.mp3".
    const QString first = writeMp3(local.path(u"many/0000.mp3"_s), {u"Many"_s, u"Crowd"_s, {}, {}, 1, 0}, 4);
    const QByteArray bytes = [&] {
        QFile file(first);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }();
    paths << first;
    for (int i = 1; i < 1000; ++i)
        paths << local.file(u"many/%1.mp3"_s.arg(i, 4, 10, QLatin1Char('0')), bytes);
    const std::size_t before = queue().queueItems().size();
    ASSERT_TRUE(drop({local.path(u"many"_s)}));
    // Waits for the search in the dropped folder and not for the uploads. A drained() here would
    // hide whether the rows appear before the transfers are done.
    ASSERT_TRUE(filesFound());
    // Every upload is a row as soon as the folder's files are found.
    EXPECT_EQ(queue().queueItems().size(), before + 1000);
    // A thousand uploads take a while under the sanitizers.
    ASSERT_TRUE(waitFor([&] { return rows() == 1000; }, 600000));
    ASSERT_TRUE(drained());
    EXPECT_EQ(rows(), 1000);
    EXPECT_EQ(playerTracks(), 1000u);
}

// A ZEN that takes two more files gets none of a drop of three: the copy is refused before its first upload,
// in one row with the figures.
TEST_F(MusicTabTest, ADropPastThePlayersFileCapIsRefusedBeforeItsFirstUpload) {
    plugZenWithRoomFor(2);
    openConnected();
    QStringList paths;
    for (int i = 1; i <= 3; ++i)
        paths << writeMp3(local.path(u"cap/%1.mp3"_s.arg(i)),
                          {u"Song %1"_s.arg(i), u"Capped"_s, {}, {}, 1, 0}, 4);
    const std::size_t before = queue().queueItems().size();
    const std::size_t held = playerTracks();
    ASSERT_TRUE(drop(paths));
    ASSERT_TRUE(filesFound());
    ASSERT_TRUE(drained());
    // Three files give three cancelled upload rows, and a fourth row carries the reason. The free
    // slots are not used for the first two songs: the copy goes as a whole or not at all.
    ASSERT_EQ(queue().queueItems().size(), before + 4);
    for (std::size_t row = before; row < before + 3; ++row)
        EXPECT_EQ(rowState(int(row)), QueueTabItem::Cancelled) << row;
    EXPECT_EQ(rowState(int(before + 3)), QueueTabItem::Error);
    EXPECT_EQ(rowResult(int(before + 3)), u"The player has room for 2 more files; this copy has 3"_s);
    EXPECT_EQ(playerTracks(), held);
    EXPECT_EQ(rows(), int(held));
}

TEST_F(MusicTabTest, FinishedUploadsLandAtTheirSortedPlaceUnderTheSearchAndKeepTheSelection) {
    plug(Family::Mtp);
    addTrack("alpha.mp3", "Alpha Song", 4000, 1);
    addTrack("charlie.mp3", "Charlie Song", 4000, 2);
    addTrack("echo.mp3", "Echo Song", 4000, 3);
    addTrack("other.mp3", "Other Tune", 4000, 4);
    openConnected();
    ASSERT_EQ(rows(), 4);
    MyNSArrayController& tracks = *music().arrayController();
    // Checks the model's signals and indexes during the rest of the test, so a row inserted or
    // removed without proper notice is found even when the final list looks right.
    QAbstractItemModelTester tester(&tracks, QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto shownTitles = [&] {
        QStringList titles;
        for (const auto& item : tracks.arrangedObjects())
            titles << std::static_pointer_cast<Track>(item)->title();
        return titles.join(u", "_s);
    };
    auto upload = [&](const QStringList& titles) {
        QStringList paths;
        for (const QString& title : titles)
            paths << writeMp3(local.path(u"in/%1.mp3"_s.arg(title)), {title, {}, {}, {}, 1, 0}, 4);
        ASSERT_TRUE(drop(paths));
        ASSERT_TRUE(filesFound());
        ASSERT_TRUE(drained());
    };

    QHeaderView* header = music().njbTable()->horizontalHeader();
    const auto& columns = tracks.columns();
    // The column is looked up by its identifier, so the test does not depend on the order of the
    // columns.
    const int title = int(std::find_if(columns.begin(), columns.end(),
                                       [](const auto& column) { return column.identifier == u"title"_s; }) -
                          columns.begin());
    // The middle of the header section: a press near its edge would start resizing the column in
    // place of sorting.
    const QPoint titleHeader(header->sectionViewportPosition(title) + header->sectionSize(title) / 2,
                             header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, titleHeader);
    replaceText(music().njbSearchField(), u"song"_s);
    clickTrack(u"Echo Song"_s);
    // "song" finds the three titles with a capital S, so the search ignores case, and "Other Tune"
    // is hidden.
    ASSERT_EQ(shownTitles(), u"Alpha Song, Charlie Song, Echo Song"_s);

    // Each lands where the order puts it, one the search hides stays out, and the selection stays on its
    // track while the rows move under it.
    upload({u"Delta Song"_s, u"Zulu Tune"_s, u"Bravo Song"_s});
    EXPECT_EQ(shownTitles(), u"Alpha Song, Bravo Song, Charlie Song, Delta Song, Echo Song"_s);
    EXPECT_EQ(tracks.selectedObjects(), ItemList{shownTrack(u"Echo Song"_s)});
    EXPECT_EQ(music().itemCountField()->text(), u"Selected 1 out of 5"_s);
    // The four tracks of the start and the three uploads are all in the content, although five are
    // shown: the search hides rows but removes nothing.
    EXPECT_EQ(tracks.content().size(), 7u);

    // The same going down the other way, and what is shown is what arranging the whole list again gives.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, titleHeader);
    upload({u"Foxtrot Song"_s, u"Cobra Song"_s});
    EXPECT_EQ(shownTitles(),
              u"Foxtrot Song, Echo Song, Delta Song, Cobra Song, Charlie Song, Bravo Song, Alpha Song"_s);
    // Uploads are put into the shown list one by one; arrangeObjects filters and sorts the whole
    // content anew. If the two ever differ, an upload has landed in the wrong place.
    EXPECT_EQ(tracks.arrangedObjects(), tracks.arrangeObjects(tracks.content()));
    EXPECT_EQ(tracks.selectedObjects(), ItemList{shownTrack(u"Echo Song"_s)});
    EXPECT_EQ(music().itemCountField()->text(), u"Selected 1 out of 7"_s);

    music().njbSearchField()->clear();
    // Seven shown and two hidden make nine once the search is empty.
    EXPECT_EQ(rows(), 9);
    EXPECT_EQ(tracks.arrangedObjects(), tracks.arrangeObjects(tracks.content()));
    EXPECT_EQ(music().itemCountField()->text(), u"Selected 1 out of 9"_s);
}

namespace {

// An iTunes library folder as iTunes leaves it, made with libplist.
class ITunesFolder {
public:
    // Keeps a reference to the tree, which therefore has to outlive this object.
    explicit ITunesFolder(const TempTree& tree) : m_tree(tree) {}
    QString folder() const { return m_tree.path(u"iTunes"_s); }
    // Writes the song at once but only remembers it for the library file, so write() has to come
    // after the last add().
    void add(const QString& name, const Tags& tags) {
        m_tracks.push_back({writeMp3(m_tree.path(u"iTunes/Music/%1.mp3"_s.arg(name)), tags, 50), tags});
    }
    void write() const {
        // Each item set into a dictionary belongs to that dictionary from then on. That is why
        // nothing but the root is freed at the end; freeing a track or its text as well would free
        // it twice.
        plist_t root = plist_new_dict();
        plist_dict_set_item(root, "Library Persistent ID", plist_new_string("00AA11BB22CC33DD"));
        plist_t tracks = plist_new_dict();
        uint64_t id = 100;
        for (const auto& [path, tags] : m_tracks) {
            plist_t track = plist_new_dict();
            plist_dict_set_item(track, "Track ID", plist_new_uint(id));
            // The location is a URL, so characters outside the plain set are percent-encoded,
            // while the slashes of the path stay.
            const QByteArray location = "file://localhost" + QUrl::toPercentEncoding(path, "/");
            plist_dict_set_item(track, "Location", plist_new_string(location.constData()));
            plist_dict_set_item(track, "Name", plist_new_string(tags.title.toUtf8().constData()));
            plist_dict_set_item(track, "Artist", plist_new_string(tags.artist.toUtf8().constData()));
            plist_dict_set_item(track, "Album", plist_new_string(tags.album.toUtf8().constData()));
            // Milliseconds: the view must show 215 whole seconds for it, although the audio itself
            // is much shorter. This tells the library's length from one measured in the file.
            plist_dict_set_item(track, "Total Time", plist_new_uint(215999));
            plist_dict_set_item(track, "Track Number", plist_new_uint(tags.trackNumber));
            // The key repeats the track's own identifier as text, 100 for the first and 101 for
            // the next, and the number moves on only here, after both uses.
            plist_dict_set_item(tracks, QByteArray::number(qulonglong(id++)).constData(), track);
        }
        plist_dict_set_item(root, "Tracks", tracks);
        char* text = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &text, &length);
        EXPECT_TRUE(TagFixtures::writeFile(folder() + u"/iTunes Music Library.xml"_s,
                                           QByteArray(text, qsizetype(length))));
        // The text was allocated by libplist for the caller. It has already been written to disk
        // at this point, so it can go.
        std::free(text);
        plist_free(root);
    }

private:
    const TempTree& m_tree;
    std::vector<std::pair<QString, Tags>> m_tracks;
};

} // namespace

// A copy from the iTunes table is held to the player's room as a drop is: a ZEN that takes two more files
// gets none of three chosen songs, with one row that says why.
TEST_F(MusicTabTest, AnITunesCopyPastThePlayersFileCapIsRefusedBeforeItsFirstUpload) {
    ITunesFolder library(local);
    for (int i = 1; i <= 3; ++i)
        library.add(u"song%1"_s.arg(i), {u"Song %1"_s.arg(i), u"Capped"_s, u"Room"_s, {}, unsigned(i), 0});
    library.write();
    settings().setBool(u"iTunesIntegration"_s, true);
    settings().setString(u"iTunesDirectory"_s, library.folder());
    plugZenWithRoomFor(2);
    start();
    open(true);
    // The library is read in the background, so the rows have to be there before any can be
    // clicked.
    ASSERT_TRUE(waitFor([&] { return music().iTunesArrayController()->rowCount() == 3; }));
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    const std::size_t held = playerTracks();
    QTableView* table = music().iTunesTable();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(0, 0)).center());
    // A click on the first row and a click with Shift on the third select the range between them,
    // all three songs.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      table->visualRect(table->model()->index(2, 0)).center());
    const std::size_t before = queue().queueItems().size();
    click(music().copyToNJBButton());
    ASSERT_TRUE(drained());
    ASSERT_EQ(queue().queueItems().size(), before + 4);
    for (std::size_t row = before; row < before + 3; ++row)
        EXPECT_EQ(rowState(int(row)), QueueTabItem::Cancelled) << row;
    EXPECT_EQ(rowState(int(before + 3)), QueueTabItem::Error);
    EXPECT_EQ(rowResult(int(before + 3)), u"The player has room for 2 more files; this copy has 3"_s);
    EXPECT_EQ(playerTracks(), held);
}

TEST_F(MusicTabTest, ITunesLibraryTakesTheBrowsersPlaceAndReceivesDownloads) {
    ITunesFolder library(local);
    library.add(u"one"_s, {u"First Light"_s, u"Dawn"_s, u"Morning"_s, {}, 1, 0});
    library.add(u"two"_s, {u"Second Wind"_s, u"Dawn"_s, u"Morning"_s, {}, 2, 0});
    library.add(u"three"_s, {u"Third Eye"_s, u"Dusk"_s, u"Evening"_s, {}, 1, 0});
    library.write();
    settings().setBool(u"iTunesIntegration"_s, true);
    settings().setString(u"iTunesDirectory"_s, library.folder());
    settings().setString(u"downloadDir"_s, local.path(u"downloads"_s));
    plug(Family::Mtp);
    addTrack("player.mp3", "On The Player", 4000, 9);
    std::atomic<int> scriptRuns{0};
    // The window does not wait for the library: the table fills once it has been read.
    start();
    EXPECT_EQ(music().iTunesArrayController()->rowCount(), 0);
    open(true);
    music().setScriptRunner(std::make_unique<CountingRunner>(scriptRuns));
    EXPECT_TRUE(music().iTunesBox()->isVisible());
    EXPECT_FALSE(music().fileBrowser()->isVisible());
    ASSERT_TRUE(waitFor([&] { return music().iTunesArrayController()->rowCount() == 3; }));
    EXPECT_EQ(music().iTunesItemCountField()->text(), u"Selected 0 out of 3"_s);

    // Its own search and count line.
    QTest::mouseClick(music().iTunesSearchField(), Qt::LeftButton);
    QTest::keyClicks(music().iTunesSearchField(), u"dawn"_s);
    // "dawn" is the artist of two of the three songs. The line for the player's table below must
    // not move, as each table has its own search and count.
    EXPECT_EQ(music().iTunesItemCountField()->text(), u"Selected 0 out of 2"_s);
    EXPECT_EQ(music().itemCountField()->text(), u"Selected 0 out of 0"_s);

    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    ASSERT_EQ(rows(), 1);
    QTableView* table = music().iTunesTable();
    // While the search is on, rows 0 and 1 are the two songs it found, and these are what gets
    // copied.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(0, 0)).center());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      table->visualRect(table->model()->index(1, 0)).center());
    EXPECT_EQ(music().activeObject(), MyFileTab::OtherControl);
    EXPECT_EQ(music().iTunesItemCountField()->text(), u"Selected 2 out of 2"_s);
    EXPECT_FALSE(music().deleteFromActiveObjectButton()->isEnabled());
    DrawerController& drawer = *controller->drawerController();
    EXPECT_FALSE(drawer.writeTagButton()->isEnabled()) << "iTunes tracks are not re-tagged";
    // The file grew since the library was read: the library's size is not the one sent.
    const std::shared_ptr<Track> record =
        std::static_pointer_cast<Track>(music().iTunesArrayController()->arrangedObjects().at(0));
    ASSERT_EQ(record->title(), u"First Light"_s);
    const quint64 listedSize = record->filesize();
    {
        QFile grown(local.path(u"iTunes/Music/one.mp3"_s));
        ASSERT_TRUE(grown.open(QIODevice::Append));
        // The extra bytes go in after the library has been read, so the size it lists is 1000 too
        // small from here on.
        ASSERT_EQ(grown.write(QByteArray(1000, '\0')), 1000);
    }
    click(music().copyToNJBButton());
    ASSERT_TRUE(drained());
    ASSERT_EQ(rows(), 3);
    // The tracks go up with the library's values. The player's table shows the copy that was sent, and the
    // iTunes table's own record ends with what the player holds: its id, file name and size.
    const std::shared_ptr<Track> first = shownTrack(u"First Light"_s);
    ASSERT_TRUE(first);
    // 215999 milliseconds are cut to 215 seconds and not rounded to 216.
    EXPECT_EQ(first->length(), 215u);
    EXPECT_NE(first->itemID(), 0u);
    const ItemList& iTunes = music().iTunesArrayController()->content();
    // The two tables must not share one object, or a change to the player's track would show up in
    // the iTunes table as well. The search compares pointers, not titles.
    EXPECT_EQ(std::find(iTunes.begin(), iTunes.end(), first), iTunes.end());
    {
        auto lock = store->lock();
        const testbed::StoreObject* held = store->find(first->itemID());
        ASSERT_TRUE(held);
        EXPECT_EQ(record->itemID(), first->itemID());
        EXPECT_EQ(record->filename().toStdString(), held->name);
        EXPECT_EQ(record->filesize(), held->content.size());
        EXPECT_EQ(record->filesize(), listedSize + 1000);
    }

    // A download lands in the download folder and is offered to iTunes, which is not there: the failure is
    // written to the log, the file stays and joins the iTunes table.
    Log::Capture log;
    clickTrack(u"On The Player"_s);
    click(music().copyFromNJBButton());
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowState(lastRow()), QueueTabItem::Finished) << lastResult().toStdString();
    // The default format puts a dash between artist and title. This track has no artist, so its
    // name begins with a space and the dash.
    const QString downloaded = local.path(u"downloads/ - On The Player.mp3"_s);
    EXPECT_TRUE(QFile::exists(downloaded));
    EXPECT_EQ(scriptRuns.load(), 1);
    EXPECT_TRUE(log.containsPrefix(u"Could not compile AppleScipt!"_s));
    EXPECT_TRUE(log.containsPrefix(u"Could not execute AppleScipt!"_s));
    QTest::mouseClick(music().iTunesSearchField(), Qt::LeftButton);
    QTest::keyClick(music().iTunesSearchField(), Qt::Key_A, Qt::ControlModifier);
    // Typing cannot produce an empty field, so the old search is selected and deleted. With it
    // gone the table shows the three songs of the library and the new download, and the two
    // selected earlier are still selected.
    QTest::keyClick(music().iTunesSearchField(), Qt::Key_Backspace);
    EXPECT_EQ(music().iTunesItemCountField()->text(), u"Selected 2 out of 4"_s);
}

// The iTunes table's menu copies the track clicked to the player, and a double click copies the one it is on.
TEST_F(MusicTabTest, ITunesTableMenuAndDoubleClickCopyTheTrackClicked) {
    using namespace ContextMenuDriver;
    ITunesFolder library(local);
    library.add(u"one"_s, {u"First Light"_s, u"Dawn"_s, u"Morning"_s, {}, 1, 0});
    library.add(u"two"_s, {u"Second Wind"_s, u"Dawn"_s, u"Morning"_s, {}, 2, 0});
    library.write();
    settings().setBool(u"iTunesIntegration"_s, true);
    settings().setString(u"iTunesDirectory"_s, library.folder());
    plug(Family::Mtp);
    openConnected();
    ASSERT_TRUE(waitFor([&] { return music().iTunesArrayController()->rowCount() == 2; }));
    QTableView* table = music().iTunesTable();
    // Asks the table which title stands in a row, so the test does not depend on how the library's
    // songs are sorted.
    const auto titleAt = [&](int row) {
        return std::static_pointer_cast<Track>(
                   music().iTunesArrayController()->arrangedObjects().at(std::size_t(row)))
            ->title();
    };

    QMenu* menu = rightClick(table, table->model()->index(0, 0));
    EXPECT_EQ(items(menu), (QStringList{u"Copy to Player"_s, u"-"_s, u"Show in Drawer"_s}));
    choose(menu, u"Copy to Player"_s);
    ASSERT_TRUE(drained());
    ASSERT_EQ(rows(), 1);
    EXPECT_TRUE(shownTrack(titleAt(0)));

    const QPoint second = table->visualRect(table->model()->index(1, 0)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, second);
    ASSERT_TRUE(drained());
    // A plain click followed by a double click must add one track and not two; the one before came
    // from the menu.
    EXPECT_EQ(rows(), 2);
    EXPECT_TRUE(shownTrack(titleAt(1)));
    EXPECT_EQ(playerTracks(), 2u);
}

TEST_F(MusicTabTest, AMissingITunesLibraryIsReportedAndLeavesAnEmptyTable) {
    settings().setBool(u"iTunesIntegration"_s, true);
    settings().setString(u"iTunesDirectory"_s, local.path(u"nowhere"_s));
    open();
    // The library is read in the background, so the alert appears some time after the window has
    // opened.
    ASSERT_TRUE(waitFor([&] { return !alerts->shown().empty(); }));
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].title, u"iTunes Library"_s);
    EXPECT_EQ(alerts->shown()[0].message,
              u"Could not load the iTunes library: the file '%1' does not exist"_s.arg(
                  local.path(u"nowhere/iTunes Music Library.xml"_s)));
    EXPECT_EQ(music().iTunesArrayController()->rowCount(), 0);
    // The iTunes table keeps its place although it is empty; the file browser does not come back
    // in its stead.
    EXPECT_TRUE(music().iTunesBox()->isVisible());
}

// A file that nests its elements far deeper than any library is refused with the reason, and the program
// goes on as without a library.
TEST_F(MusicTabTest, ADeeplyNestedITunesLibraryIsRefusedWithTheReason) {
    const QString folder = local.path(u"iTunes"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + u"/iTunes Music Library.xml"_s);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each opening tag has its closing one, so depth is all that is unusual here. Code that calls
    // itself once per level would run out of stack at 200000 levels and take the test program with
    // it.
    file.write("<plist version=\"1.0\">" + QByteArray("<array>").repeated(200000) +
               QByteArray("</array>").repeated(200000) + "</plist>");
    file.close();
    settings().setBool(u"iTunesIntegration"_s, true);
    settings().setString(u"iTunesDirectory"_s, folder);
    open();
    ASSERT_TRUE(waitFor([&] { return !alerts->shown().empty(); }));
    ASSERT_EQ(alerts->shown().size(), 1u);
    const QString prefix = u"Could not load the iTunes library: "_s;
    EXPECT_TRUE(alerts->shown()[0].message.startsWith(prefix)) << alerts->shown()[0].message.toStdString();
    // The wording of the reason is left open, but there must be one: more than ten characters have
    // to follow the prefix.
    EXPECT_GT(alerts->shown()[0].message.size(), prefix.size() + 10);
    EXPECT_EQ(music().iTunesArrayController()->rowCount(), 0);
    // Switching tabs afterwards shows that the window still answers.
    controller->selectTab(MainController::QueueView);
    EXPECT_EQ(controller->currentTabIndex(), int(MainController::QueueView));
}

// A player that wants an MTPZ handshake lists, but every write command is off: the menus, the view's buttons
// and the drawer's tag button; the same player without it takes them all.
struct WriteCase {
    // Selects the simulated player and also becomes the end of the test's name, so it may hold
    // nothing but letters, digits and underscores, and must differ from case to case.
    const char* profile;
    bool writable;
};

class MusicTabWriteTest : public MusicTabTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(MusicTabWriteTest, WriteCommandsFollowWhatThePlayerTakes) {
    const WriteCase c = GetParam();
    writeMp3(local.path(u"Album/a.mp3"_s), {u"Alpha"_s, {}, {}, {}, 1, 0});
    plug(Family::Mtp, 2,
         [&](testbed::Store& made) { ASSERT_TRUE(testbed::applyMtpProfile(made, c.profile)); });
    openConnected();
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(njb().canWrite(), c.writable);
    const QString note = controller->infoTab()->connectionDiagnosis()->text();
    if (c.writable)
        EXPECT_TRUE(note.isEmpty()) << note.toStdString();
    else
        EXPECT_EQ(
            note,
            u"This player needs a key file that Pelrin cannot provide; it can be listed but not written."_s);

    // With no track chosen the buttons would be off for that reason alone, so one is selected
    // before their state is compared.
    clickTrack(
        std::static_pointer_cast<Track>(music().arrayController()->arrangedObjects().front())->title());
    EXPECT_EQ(music().activeObject(), MyFileTab::DeviceSide);
    // Downloads stay: the player lists and reads its catalogue.
    EXPECT_TRUE(music().copyFromNJBButton()->isEnabled());
    EXPECT_EQ(music().deleteFromActiveObjectButton()->isEnabled(), c.writable);
    EXPECT_EQ(controller->drawerController()->writeTagButton()->isEnabled(), c.writable);
    MenuController& menus = *controller->menuController();
    EXPECT_EQ(menus.validateAction(MenuController::Delete), c.writable);

    music().browser()->selectionModel()->setCurrentIndex(localEntry(local.path(u"Album"_s)),
                                                         QItemSelectionModel::ClearAndSelect);
    // Makes sure that a local folder is really chosen. Otherwise the copy button could be off for
    // want of a selection, and the case of the player that takes no writes would pass for the
    // wrong reason.
    ASSERT_GE(music().browser()->selectedColumn(), 0);
    EXPECT_EQ(music().copyToNJBButton()->isEnabled(), c.writable);
    EXPECT_EQ(menus.validateAction(MenuController::CopyToNJB), c.writable);

    // Let go, the note goes with the player.
    controller->disconnectFromNJB();
    ASSERT_TRUE(drained());
    // Asked of the device object itself: once the player is gone, no note about it may be left for
    // the next one.
    EXPECT_TRUE(njb().connectionDiagnosis().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Profiles, MusicTabWriteTest,
                         ::testing::Values(WriteCase{"ideal", true}, WriteCase{"mtpz", false}),
                         [](const ::testing::TestParamInfo<WriteCase>& param) {
                             return std::string(param.param.profile);
                         });

// A copy writes each of its albums once, behind its uploads, and lists no row for that while it works; an
// album it could not write gets a failed row that names the album and the tracks the player holds without
// it, and those tracks stay.
TEST_F(MusicTabTest, ACopyWritesEachAlbumOnceAndListsAnAlbumItCouldNotWrite) {
    // The operations are told apart by these codes, both when a fault is set and when the trace is
    // counted.
    constexpr std::uint16_t kSendObject = 0x100D;
    constexpr std::uint16_t kSetObjectReferences = 0x9811;
    struct Case {
        const char* name;
        std::optional<testbed::MtpFault> fault;
        QString albumRow; // empty: no row for the album step
    };
    // The %1 stands for the names of the tracks that are on the player but missing from the album;
    // each case fills in its own.
    const QString notUpdated =
        u"The album \"Blue\" was not updated; the player holds these tracks without it: %1"_s;
    const std::vector<Case> cases = {
        {"written", std::nullopt, {}},
        {"references refused", testbed::MtpFault{.operation = kSetObjectReferences, .occurrence = 0},
         notUpdated.arg(u"'a.mp3', 'b.mp3'"_s)},
        {"unplugged during the second upload",
         testbed::MtpFault{
             .operation = kSendObject, .occurrence = 2, .action = testbed::MtpFault::Action::Unplug},
         notUpdated.arg(u"'a.mp3'"_s) + u" (Not connected)"_s},
    };
    // This song and the next differ in artist and in the capital letter of the album, yet they
    // belong to one album, shown under the spelling of the first. The third has an album of its
    // own, so a good copy makes two album writes.
    const QString a = writeMp3(local.path(u"in/a.mp3"_s), {u"A"_s, u"One"_s, u"Blue"_s, u"Rock"_s, 1, 2001});
    const QString b = writeMp3(local.path(u"in/b.mp3"_s), {u"B"_s, u"Two"_s, u"blue"_s, u"Rock"_s, 2, 2001});
    const QString c = writeMp3(local.path(u"in/c.mp3"_s), {u"C"_s, u"Three"_s, u"Red"_s, u"Pop"_s, 3, 2002});
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // Ends each round with the controller gone before the bus is reset, so that no window
        // still uses the player when the next round plugs in a new one.
        const auto next = qScopeGuard([this] {
            controller.reset();
            testbed::VirtualBus::instance().reset();
        });
        plug(Family::Mtp);
        openConnected();
        // Added once the connection is up, so the fault meets the copy and not the connecting. An
        // unplug at the second send means that 'a.mp3' has arrived and 'b.mp3' has not, which is
        // why the expected text names only the first.
        if (each.fault)
            static_cast<testbed::MtpPlayer&>(*plugged->device()).faults().add(*each.fault);
        // Drops what connecting left in the trace, so the count below covers this copy alone.
        testbed::VirtualBus::instance().clearTrace();
        const int first = int(queue().queueItems().size());
        ASSERT_TRUE(drop({a, b, c}));
        ASSERT_TRUE(filesFound());
        ASSERT_TRUE(drained());
        std::size_t writes = 0;
        for (const testbed::TraceEntry& entry : testbed::VirtualBus::instance().trace())
            writes +=
                entry.kind == testbed::TraceEntry::Kind::Operation && entry.code == kSetObjectReferences;
        // The copy's rows; an unplug adds the disconnect's own row wherever the departure is seen.
        std::vector<int> rows;
        std::string listed;
        for (int row = first; row < int(queue().queueItems().size()); ++row) {
            const QString description = queue().queueItems().at(std::size_t(row))->description();
            listed += description.toStdString() + " | " + rowResult(row).toStdString() + "\n";
            if (description != u"Disconnecting from the player"_s)
                rows.push_back(row);
        }
        // Three uploads, and one more row only when an album could not be written. The list of
        // rows is printed on failure, as the number alone would not tell which one is extra.
        ASSERT_EQ(rows.size(), 3u + (each.albumRow.isEmpty() ? 0 : 1)) << listed;
        if (each.albumRow.isEmpty()) {
            for (int row : rows)
                EXPECT_EQ(rowState(row), QueueTabItem::Finished) << rowResult(row).toStdString();
            EXPECT_EQ(writes, 2u) << "one write for each album of the copy";
            std::map<std::string, std::vector<std::string>> albums;
            // Released when the continue below leaves this block, which is before the guard at the
            // top of the round takes down the controller.
            auto lock = store->lock();
            for (const testbed::StoreObject* album : store->ofKind(testbed::StoreObject::Kind::Album))
                for (std::uint32_t id : album->references)
                    albums[album->title].push_back(store->find(id)->title);
            EXPECT_EQ(albums, (std::map<std::string, std::vector<std::string>>{{"Blue", {"A", "B"}},
                                                                               {"Red", {"C"}}}));
            continue;
        }
        const int albumRow = rows.back();
        EXPECT_EQ(rowState(albumRow), QueueTabItem::Error);
        EXPECT_EQ(queue().queueItems().at(std::size_t(albumRow))->description(),
                  u"Adding the uploaded tracks to their albums"_s);
        // Only the beginning is compared, so the result may go on, for example with another album.
        EXPECT_TRUE(rowResult(albumRow).startsWith(each.albumRow)) << rowResult(albumRow).toStdString();
        EXPECT_EQ(queue().tableView(u"Type"_s, albumRow).toString(), u"Updating Albums"_s);
        // After the unplug there is no connection and not all songs have arrived, so the count of
        // three is checked only while the player is still there.
        if (njb().isConnected()) {
            auto lock = store->lock();
            EXPECT_EQ(store->ofKind(testbed::StoreObject::Kind::Track).size(), 3u) << "the tracks stay";
        }
    }
}

// Uploads of a copy that the user cancels keep nothing for the album step, which still files the ones that
// ran, without a row of its own.
TEST_F(MusicTabTest, TheAlbumStepOfACopyFilesTheUploadsThatRanAfterACancel) {
    plug(Family::Mtp);
    openConnected();
    const QString a = writeMp3(local.path(u"in/a.mp3"_s), {u"A"_s, u"One"_s, u"Blue"_s, u"Rock"_s, 1, 2001});
    const QString b = writeMp3(local.path(u"in/b.mp3"_s), {u"B"_s, u"One"_s, u"Blue"_s, u"Rock"_s, 2, 2001});
    const QString c = writeMp3(local.path(u"in/c.mp3"_s), {u"C"_s, u"One"_s, u"Blue"_s, u"Rock"_s, 3, 2001});
    std::atomic<bool> release{false};
    // Holds the queue so that all three uploads are still waiting when two of them are cancelled;
    // without it some might already have run.
    music().addToQueue(visibleTask([&] {
        while (!release.load())
            QThread::msleep(2);
        return std::make_shared<NJBTransactionResult>(true);
    }));
    // Counted after the holding task has been queued, so first is the row of the first upload.
    const int first = int(queue().queueItems().size());
    ASSERT_TRUE(drop({a, b, c}));
    ASSERT_TRUE(filesFound());
    ASSERT_EQ(int(queue().queueItems().size()), first + 3);
    // Cancels the second and third upload by their queue items and leaves the first. The queue is
    // released only afterwards.
    queue().cancelQueuedTasks({queue().queueItems()[std::size_t(first) + 1]->mainItem(),
                               queue().queueItems()[std::size_t(first) + 2]->mainItem()});
    release.store(true);
    ASSERT_TRUE(drained());
    // Still three rows: the album step ran, as the store shows below, but adds none when it
    // succeeds.
    ASSERT_EQ(int(queue().queueItems().size()), first + 3);
    EXPECT_EQ(rowState(first), QueueTabItem::Finished) << rowResult(first).toStdString();
    EXPECT_EQ(rowState(first + 1), QueueTabItem::Cancelled);
    EXPECT_EQ(rowState(first + 2), QueueTabItem::Cancelled);
    auto lock = store->lock();
    const std::vector<const testbed::StoreObject*> albums = store->ofKind(testbed::StoreObject::Kind::Album);
    // One album with one reference, to the song that was sent. An entry for a cancelled upload
    // would point to a track the player never received.
    ASSERT_EQ(albums.size(), 1u);
    ASSERT_EQ(albums.front()->references.size(), 1u);
    EXPECT_EQ(store->find(albums.front()->references.front())->title, "A");
}
