/*
 * Drives the real main window's drawer panel and checks what its fields, art box, write button and
 * dock state do. Tests call start() to build the controller, show tracks or a data file, type
 * through key events, and then read the widgets or the record the drawer builds from them. Where a
 * write is tested, a probe tab stands in for the music view and collects what the write button
 * hands on. The last, parameterised test quits and starts again in one fixture, comparing the
 * panel's state before and after through the settings file.
 */
#include "views/DrawerController.h"

#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "model/DataFile.h"
#include "model/Track.h"
#include "platform/Log.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDockWidget>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The music view as the controller sees it: it records what the drawer's write button hands on.
class WriteTagProbe : public ProbeTab {
public:
    WriteTagProbe() : ProbeTab(u"Music"_s) {}
    // Keeps the handed-on tracks in call order and alive, so a test can inspect them after the
    // click has returned.
    void drawerWriteTag(const std::shared_ptr<Track>& track) override { written.push_back(track); }
    std::vector<std::shared_ptr<Track>> written;
};

// One flat colour, so the centre pixel still tells which image is shown even if the drawer scales
// it.
QImage solidImage(QColor color) {
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Each call makes a new object with the same tag values. Tests rely on that difference: they
// compare pointers to tell a record from its copy, and change single values to make tracks differ.
std::shared_ptr<Track> sampleTrack() {
    auto track = std::make_shared<Track>();
    track->setTitle(u"Blue in Green"_s);
    track->setArtist(u"Miles Davis"_s);
    track->setAlbum(u"Kind of Blue"_s);
    track->setGenre(u"Jazz"_s);
    track->setFilename(u"blue.mp3"_s);
    track->setFullPath(u"/music/blue.mp3"_s);
    track->setLength(337);
    track->setTrackNumber(3);
    track->setYear(1959);
    track->setFilesize(5'400'000);
    track->setFileType(1);
    track->setItemID(4711);
    track->setRating(80);
    track->setDateAdded(QDateTime::currentDateTime());
    track->setImage(solidImage(Qt::red));
    return track;
}

// Replaces the field's text the way a user would. Ctrl+A selects everything and the first typed
// character overwrites it. Key events make a QLineEdit emit textEdited, which setText() does not.
// Empty text needs its own Backspace, because keyClicks with no characters sends nothing and the
// old text would stay.
void replaceText(QLineEdit* field, const QString& text) {
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

} // namespace

// Shared helpers for the drawer tests. They go through the controller, so start() has to come
// first.
class DrawerTest : public UiTest {
protected:
    // Dereferences the controller, so call it after start() and not between controller.reset() and
    // the next start().
    DrawerController& drawer() const { return *controller->drawerController(); }
    // A failed ASSERT returns from this helper alone; the calling test records the failure and
    // carries on.
    void showWindow() {
        controller->windowMain()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->windowMain()));
    }
    // Lets the main window lay out what was just changed.
    static void settle(QWidget* window) {
        // The first pass delivers resize and layout events already waiting, activate() then
        // computes the geometry at once, and the second pass delivers what that posted. Sizes read
        // without this could still be the old ones.
        QCoreApplication::processEvents();
        window->layout()->activate();
        QCoreApplication::processEvents();
    }
    // The six fields a user can edit. Codec, length and file size are left out because they stay
    // read-only even while a track is shown.
    std::vector<QLineEdit*> tagFields() const {
        return {drawer().titleField(), drawer().artistField(),      drawer().albumField(),
                drawer().genreField(), drawer().trackNumberField(), drawer().yearField()};
    }
};

// Walks one drawer through its states: nothing shown, a full track, a track with no values, and a
// track that cannot be written. Each step starts from the one before, so values left behind would
// show up as failures.
TEST_F(DrawerTest, StartsEmptyAndDisabledAndShowsATrackWithItsArt) {
    start();
    EXPECT_FALSE(drawer().displayedTrack());
    EXPECT_FALSE(drawer().writeTagButton()->isEnabled());
    for (QLineEdit* field : tagFields()) {
        EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();
        EXPECT_TRUE(field->isReadOnly()) << field->objectName().toStdString();
    }

    auto track = sampleTrack();
    drawer().showTrack(track);
    EXPECT_EQ(drawer().displayedTrack(), track);
    EXPECT_EQ(drawer().titleField()->text(), u"Blue in Green"_s);
    EXPECT_EQ(drawer().artistField()->text(), u"Miles Davis"_s);
    EXPECT_EQ(drawer().albumField()->text(), u"Kind of Blue"_s);
    EXPECT_EQ(drawer().genreField()->text(), u"Jazz"_s);
    EXPECT_EQ(drawer().trackNumberField()->text(), u"3"_s);
    EXPECT_EQ(drawer().yearField()->text(), u"1959"_s);
    EXPECT_EQ(drawer().codecField()->text(), track->fileTypeString());
    // 337 seconds is 5 × 60 + 37, shown with two digits for the minutes: "05:37".
    EXPECT_EQ(drawer().lengthField()->text(), u"05:37"_s);
    EXPECT_EQ(drawer().filesizeField()->text(), track->filesizeString());
    EXPECT_TRUE(drawer().writeTagButton()->isEnabled());
    for (QLineEdit* field : tagFields()) {
        EXPECT_TRUE(field->isEnabled()) << field->objectName().toStdString();
        EXPECT_FALSE(field->isReadOnly()) << field->objectName().toStdString();
    }
    // These describe the file and are not tags: enabled so that they read normally, but closed to
    // typing.
    for (QLineEdit* field : {drawer().codecField(), drawer().lengthField(), drawer().filesizeField()}) {
        EXPECT_TRUE(field->isEnabled());
        EXPECT_TRUE(field->isReadOnly());
    }
    const QPixmap art = drawer().imageView()->pixmap();
    // Stops here when there is no art, since the centre pixel of a null pixmap cannot be read.
    ASSERT_FALSE(art.isNull());
    EXPECT_EQ(art.toImage().pixelColor(art.width() / 2, art.height() / 2), QColor(Qt::red));

    // A track without numbers shows none (not 0), and one without art leaves the box empty.
    auto bare = std::make_shared<Track>();
    drawer().showTrack(bare);
    EXPECT_EQ(drawer().trackNumberField()->text(), QString());
    EXPECT_EQ(drawer().yearField()->text(), QString());
    EXPECT_EQ(drawer().titleField()->text(), QString());
    EXPECT_TRUE(drawer().imageView()->pixmap().isNull());

    // A view that cannot write the track disables the button only.
    drawer().disableWrite();
    EXPECT_FALSE(drawer().writeTagButton()->isEnabled());
    EXPECT_TRUE(drawer().titleField()->isEnabled());
}

// The art of a track shown from its artwork file: read and decoded off the main thread, and only from a
// regular file of the size art has.
TEST_F(DrawerTest, ArtworkFilesAreReadOffTheMainThreadAndOnlyWhenTheyCanBeArt) {
    start();
    QTemporaryDir dir;
    // Writes 492 filler bytes followed by the image as PNG, so a reader has to find the picture at
    // offset 492. The local QFile closes on return, so the file is complete before the caller
    // resizes or shows it.
    const auto itcFile = [&](const QString& name, const QImage& image) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(492, 'h') + png);
        return file.fileName();
    };
    const QString good = itcFile(u"good.itc"_s, solidImage(Qt::blue));
    const QString huge = itcFile(u"huge.itc"_s, solidImage(Qt::green));
    // The file still begins with a valid picture; growing it to 314,572,800 bytes leaves its size
    // as the one reason to refuse it.
    ASSERT_TRUE(QFile::resize(huge, 300ll * 1024 * 1024)); // sparse: costs no disk
    const QString zero = dir.filePath(u"zero.itc"_s);
    // A link to a device that never reaches end of file: reading it to the end would not finish,
    // and its name alone does not give it away.
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, zero));
    const QString pipe = dir.filePath(u"pipe.itc"_s);
    // Opening a named pipe for reading normally blocks until some writer opens it, which would
    // hang a reader that opens before checking the file type.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const auto trackWithArt = [](const QString& path) {
        auto track = sampleTrack();
        // The embedded picture is taken away, so any art that appears must have come from the file
        // at this path.
        track->setImage({});
        track->setItcFilePath(path);
        return track;
    };

    // A reader stuck on the pipe would be let go by a writer after a while: it must not come to that.
    std::atomic<bool> readerWaited{false};
    // Polls 20 times, 50 ms apart, so for about a second, and stops early once a reader has been
    // found.
    std::thread writer([&] {
        for (int i = 0; i < 20 && !readerWaited; ++i) {
            // With O_NONBLOCK, opening a pipe for writing fails while nobody has it open for
            // reading. A valid descriptor therefore proves that a reader was there, and opening
            // and closing it also lets a blocked reader go.
            const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                readerWaited = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // Begins before the first track is shown, so that the message of a quick reader is not missed.
    Log::Capture log;
    for (const QString& path : {pipe, zero, huge}) {
        SCOPED_TRACE(path.toStdString());
        drawer().showTrack(trackWithArt(path));
        // Waiting for the message first gives the next check its meaning: the box is empty because
        // the file was refused, not because loading is still under way.
        EXPECT_TRUE(waitFor([&] { return log.contains(u"cannot read itc file %1"_s.arg(path)); }, 5000));
        EXPECT_TRUE(drawer().imageView()->pixmap().isNull());
    }
    // The thread uses locals by reference and must end before they do. The checks since its start
    // are EXPECTs on purpose of flow: an ASSERT returning early would destroy a joinable
    // std::thread, which terminates the process.
    writer.join();
    EXPECT_FALSE(readerWaited) << "the pipe was opened for reading";

    // Art that comes after its track has gone is not shown.
    drawer().showTrack(trackWithArt(good));
    // Replaces the track while its art may still be loading. The same file is then shown for
    // another track object, so two loads can be in flight.
    drawer().showTrack(std::make_shared<Track>());
    const auto shown = trackWithArt(good);
    drawer().showTrack(shown);
    // Straight after showTrack() the box must still be empty, because the picture can arrive only
    // once the event loop runs again.
    EXPECT_TRUE(drawer().imageView()->pixmap().isNull()) << "decoded on the main thread";
    ASSERT_TRUE(waitFor([&] { return !drawer().imageView()->pixmap().isNull(); }));
    const QPixmap art = drawer().imageView()->pixmap();
    EXPECT_EQ(art.toImage().pixelColor(art.width() / 2, art.height() / 2), QColor(Qt::blue));
    drawer().showTrack(std::make_shared<Track>());
    // Gives late results time to arrive; the box must stay empty for a track without art.
    QTest::qWait(100);
    EXPECT_TRUE(drawer().imageView()->pixmap().isNull());
}

// Identity decides, not equality: showing the same object again keeps what was typed, while a copy
// with equal values refills the fields.
TEST_F(DrawerTest, TypedValuesSurviveShowingTheSameTrackObjectAgain) {
    start();
    showWindow();
    auto track = sampleTrack();
    drawer().showTrack(track);
    replaceText(drawer().titleField(), u"Flamenco Sketches"_s);
    EXPECT_EQ(drawer().titleField()->text(), u"Flamenco Sketches"_s);

    drawer().showTrack(track);
    EXPECT_EQ(drawer().titleField()->text(), u"Flamenco Sketches"_s);
    // The record itself is not touched by typing.
    EXPECT_EQ(track->title(), u"Blue in Green"_s);

    // A different object with the same values is shown afresh.
    drawer().showTrack(Track::initWithTrack(*track));
    EXPECT_EQ(drawer().titleField()->text(), u"Blue in Green"_s);
}

// Types over some fields and reads the drawer back as a new record. Typed fields come from the
// widgets, while things such as the item ID, path and image come from the shown track.
TEST_F(DrawerTest, DisplayedTrackInfoReadsTheFieldsAndKeepsTheRestOfTheTrack) {
    struct NumberCase {
        QString typed;
        quint32 value;
    };
    // Numbers are read from the leading digits, after optional blanks and a plus sign: "1999abc"
    // gives 1999. Text without such digits, and negative numbers, give 0. A value too large stops
    // at 2147483647, the largest signed 32-bit integer.
    const NumberCase cases[] = {
        {u"1999abc"_s, 1999},
        {QString(), 0},
        {u"abc"_s, 0},
        {u"  42"_s, 42},
        {u"-5"_s, 0},
        {u"+7"_s, 7},
        {u"99999999999"_s, 2147483647u},
    };
    start();
    showWindow();
    // With nothing shown there is no record to build, so the result is null and callers have to
    // check for it.
    EXPECT_FALSE(drawer().displayedTrackInfo());
    auto track = sampleTrack();
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        drawer().showTrack(track);
        replaceText(drawer().yearField(), c.typed);
        replaceText(drawer().trackNumberField(), c.typed);
        replaceText(drawer().artistField(), u"Bill Evans"_s);
        const auto info = drawer().displayedTrackInfo();
        ASSERT_TRUE(info);
        // Compares pointers: the result must be a separate object, so that changing it leaves the
        // shown track alone.
        EXPECT_NE(info, track);
        EXPECT_EQ(info->year(), c.value);
        EXPECT_EQ(info->trackNumber(), c.value);
        EXPECT_EQ(info->artist(), u"Bill Evans"_s);
        EXPECT_EQ(info->title(), u"Blue in Green"_s);
        EXPECT_EQ(info->itemID(), 4711u);
        EXPECT_EQ(info->fileType(), 1);
        EXPECT_EQ(info->filesize(), 5'400'000u);
        EXPECT_EQ(info->length(), 337u);
        EXPECT_EQ(info->fullPath(), u"/music/blue.mp3"_s);
        EXPECT_EQ(info->filename(), u"blue.mp3"_s);
        EXPECT_EQ(info->image(), track->image());
        // Rating and date added are not carried over: the sample has 80 and a valid date, the copy
        // has 0 and an invalid one.
        EXPECT_EQ(info->rating(), 0);
        EXPECT_FALSE(info->dateAdded().isValid());
        // The loop shows the same object each time, and that would keep the typed text. Emptying
        // the drawer lets the next case start from the track's own values.
        drawer().clearAll();
    }
}

// A data file borrows the title field for its name and the size field for its size. The sample
// track is shown first, so the other fields have old text to lose.
TEST_F(DrawerTest, DataFileShowsNameAndSizeOnlyAndCannotBeWritten) {
    WriteTagProbe* music = nullptr;
    start(
        [&](MainController& main) { main.installTab(MainController::MusicView, music = new WriteTagProbe); });
    // The probe has to be the view on show; otherwise the empty list checked further down would
    // prove nothing.
    controller->selectTab(MainController::MusicView);
    showWindow();
    drawer().showTrack(sampleTrack());

    auto file = std::make_shared<DataFile>();
    file->setFilename(u"notes.txt"_s);
    file->setSize(2048);
    drawer().showDataFile(file);
    EXPECT_FALSE(drawer().displayedTrack());
    EXPECT_FALSE(drawer().writeTagButton()->isEnabled());
    EXPECT_EQ(drawer().titleField()->text(), u"notes.txt"_s);
    EXPECT_EQ(drawer().filesizeField()->text(), file->sizeString());
    EXPECT_TRUE(drawer().titleField()->isEnabled());
    EXPECT_TRUE(drawer().titleLabel()->isEnabled());
    EXPECT_TRUE(drawer().filesizeLabel()->isEnabled());
    EXPECT_TRUE(drawer().imageView()->pixmap().isNull());
    for (QLineEdit* field :
         {drawer().artistField(), drawer().albumField(), drawer().genreField(), drawer().trackNumberField(),
          drawer().yearField(), drawer().codecField(), drawer().lengthField()}) {
        EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();
        EXPECT_TRUE(field->text().isEmpty()) << field->objectName().toStdString();
    }
    // The name is shown, not edited.
    QTest::keyClicks(drawer().titleField(), u"x"_s);
    EXPECT_EQ(drawer().titleField()->text(), u"notes.txt"_s);
    // Called directly because the button is disabled, so this checks that the write itself does
    // nothing without a track.
    drawer().writeTag();
    EXPECT_TRUE(music->written.empty());

    // A null file is allowed and empties the drawer.
    drawer().showDataFile(nullptr);
    EXPECT_FALSE(drawer().titleField()->isEnabled());
    EXPECT_TRUE(drawer().titleField()->text().isEmpty());
}

// Follows an edit from the fields through the button to the shown tab's drawerWriteTag(). What
// arrives is a changed copy with the original's item ID; the original keeps its old title.
TEST_F(DrawerTest, WriteButtonHandsTheEditedCopyToTheShownMusicViewOnly) {
    WriteTagProbe* music = nullptr;
    start(
        [&](MainController& main) { main.installTab(MainController::MusicView, music = new WriteTagProbe); });
    controller->selectTab(MainController::MusicView);
    showWindow();
    EXPECT_EQ(music->drawerController(), &drawer());
    EXPECT_EQ(controller->queueTab()->drawerController(), &drawer());

    auto track = sampleTrack();
    drawer().showTrack(track);
    replaceText(drawer().titleField(), u"So What"_s);
    replaceText(drawer().yearField(), u"1960"_s);
    QTest::mouseClick(drawer().writeTagButton(), Qt::LeftButton);
    ASSERT_EQ(music->written.size(), 1u);
    // Refers into the probe's vector, so it may be used only until another write makes that vector
    // grow.
    const auto& written = music->written[0];
    EXPECT_NE(written, track);
    EXPECT_EQ(written->title(), u"So What"_s);
    EXPECT_EQ(written->year(), 1960u);
    EXPECT_EQ(written->itemID(), 4711u);
    EXPECT_EQ(track->title(), u"Blue in Green"_s);

    // Switching views empties the drawer; with another view shown a write reaches nobody.
    controller->selectTab(MainController::InfoView);
    EXPECT_FALSE(drawer().displayedTrack());
    EXPECT_TRUE(drawer().titleField()->text().isEmpty());
    EXPECT_FALSE(drawer().titleField()->isEnabled());
    EXPECT_FALSE(drawer().writeTagButton()->isEnabled());
    // Switching views emptied the drawer, so the track is shown again to have something to write.
    // The count staying at 1 means the second click did not reach the hidden music view.
    drawer().showTrack(track);
    QTest::mouseClick(drawer().writeTagButton(), Qt::LeftButton);
    EXPECT_EQ(music->written.size(), 1u);
}

// Shows three tracks at once, edits some fields, writes, and then returns to one track. A field
// counts as mixed as soon as one track differs: the genres Jazz, Jazz and Bop are mixed, while
// track number 3 in all of them is shared.
TEST_F(DrawerTest, SeveralTracksShowWhatTheyShareAndAWriteChangesOnlyTheFieldsTypedInto) {
    WriteTagProbe* music = nullptr;
    start(
        [&](MainController& main) { main.installTab(MainController::MusicView, music = new WriteTagProbe); });
    controller->selectTab(MainController::MusicView);
    showWindow();
    auto first = sampleTrack();
    auto second = sampleTrack();
    second->setTitle(u"So What"_s);
    second->setYear(1960);
    second->setItemID(4712);
    auto third = sampleTrack();
    third->setTitle(u"Freddie Freeloader"_s);
    third->setGenre(u"Bop"_s);
    third->setItemID(4713);
    // With several tracks displayedTrack() is null; callers need displayedTracks(), which keeps
    // the order given here.
    drawer().showTracks({first, second, third});
    EXPECT_FALSE(drawer().displayedTrack());
    EXPECT_EQ(drawer().displayedTracks(), (std::vector{first, second, third}));
    EXPECT_TRUE(drawer().writeTagButton()->isEnabled());
    EXPECT_TRUE(drawer().imageView()->pixmap().isNull()) << "one track's art does not stand for all";

    // A null QString marks a mixed field, which must have no text and show "Mixed" as its
    // placeholder. That keeps the word out of the field's text, where it could be taken for a
    // value.
    const struct {
        QLineEdit* field;
        QString shared; // null: the tracks differ
    } shown[] = {
        {drawer().titleField(), {}},
        {drawer().artistField(), u"Miles Davis"_s},
        {drawer().albumField(), u"Kind of Blue"_s},
        {drawer().genreField(), {}},
        {drawer().trackNumberField(), u"3"_s},
        {drawer().yearField(), {}},
        {drawer().codecField(), first->fileTypeString()},
    };
    for (const auto& c : shown) {
        SCOPED_TRACE(c.field->objectName().toStdString());
        EXPECT_EQ(drawer().isMixed(c.field), c.shared.isNull());
        EXPECT_EQ(c.field->text(), c.shared.isNull() ? QString() : c.shared);
        EXPECT_EQ(c.field->placeholderText(), c.shared.isNull() ? u"Mixed"_s : QString());
    }

    // A shared field and a mixed one typed into; a mixed one typed into and emptied again reads "Mixed" once
    // more and is left alone, as are the fields not touched.
    replaceText(drawer().artistField(), u"Bill Evans"_s);
    replaceText(drawer().genreField(), u"Cool"_s);
    replaceText(drawer().titleField(), u"Gone"_s);
    replaceText(drawer().titleField(), QString());
    QTest::mouseClick(drawer().writeTagButton(), Qt::LeftButton);
    // One click makes one call for each shown track, in the order shown, so the results can be
    // matched by index.
    ASSERT_EQ(music->written.size(), 3u);
    const std::shared_ptr<Track> chosen[] = {first, second, third};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Track& written = *music->written[i];
        EXPECT_EQ(written.itemID(), chosen[i]->itemID());
        EXPECT_EQ(written.artist(), u"Bill Evans"_s);
        EXPECT_EQ(written.genre(), u"Cool"_s);
        // An emptied mixed field keeps each track's own title. That differs from a single track,
        // where an emptied year is read back as 0.
        EXPECT_EQ(written.title(), chosen[i]->title());
        // The untouched mixed years stay apart: 1959, 1960 and 1959.
        EXPECT_EQ(written.year(), chosen[i]->year());
        EXPECT_EQ(written.album(), u"Kind of Blue"_s);
        EXPECT_EQ(written.trackNumber(), 3u);
        EXPECT_EQ(chosen[i]->artist(), u"Miles Davis"_s) << "the chosen record itself is left as it was";
    }

    // One track again: its own values, and nothing of the mixed state is left over.
    drawer().showTracks({second});
    EXPECT_EQ(drawer().displayedTrack(), second);
    EXPECT_EQ(drawer().titleField()->text(), u"So What"_s);
    for (QLineEdit* field : tagFields()) {
        EXPECT_FALSE(drawer().isMixed(field));
        EXPECT_TRUE(field->placeholderText().isEmpty()) << field->objectName().toStdString();
    }
}

// The panel can be closed by its own title bar as well as by the toggle button, and both ways must
// leave isOpen(), the panel's visibility and the button's check mark in agreement.
TEST_F(DrawerTest, ClosingThePanelWithItsOwnButtonSwitchesTheToggleOff) {
    start();
    showWindow();
    // Open on a first start, on the right.
    ASSERT_TRUE(drawer().isOpen());
    EXPECT_TRUE(drawer().drawerWindow()->isVisible());
    EXPECT_TRUE(drawer().toggleButton()->isChecked());
    EXPECT_EQ(controller->windowMain()->dockWidgetArea(drawer().drawerWindow()), Qt::RightDockWidgetArea);

    // Qt gives the title bar's close button this object name internally, and it is the way to
    // reach it from here. If the name is not found, the ASSERT stops the test before the null
    // pointer is clicked.
    auto* close = drawer().drawerWindow()->findChild<QAbstractButton*>(u"qt_dockwidget_closebutton"_s);
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(drawer().isOpen());
    EXPECT_FALSE(drawer().drawerWindow()->isVisible());
    EXPECT_FALSE(drawer().toggleButton()->isChecked());

    QTest::mouseClick(drawer().toggleButton(), Qt::LeftButton);
    EXPECT_TRUE(drawer().isOpen());
    EXPECT_TRUE(drawer().toggleButton()->isChecked());
    QTest::mouseClick(drawer().toggleButton(), Qt::LeftButton);
    EXPECT_FALSE(drawer().isOpen());
    EXPECT_FALSE(drawer().drawerWindow()->isVisible());
    EXPECT_FALSE(drawer().toggleButton()->isChecked());
}

// One panel position to carry through a restart. The area and edge fields name the same side in
// two forms and must be kept matching.
struct RestartCase {
    const char* name;
    Qt::DockWidgetArea area;
    // The number that drawerEdge() returns and the settings hold: 0 left, 1 bottom, 2 right, 3
    // top.
    int edge;
    bool open;
    int size; // width on the left and right, height at the top and bottom
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RestartCase; failures then print the case's name instead of its raw bytes.
void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.name;
}

class DrawerRestartTest : public DrawerTest, public ::testing::WithParamInterface<RestartCase> {};

// Places, sizes and perhaps closes the panel, quits, checks the settings file, then starts again
// and compares.
TEST_P(DrawerRestartTest, OpenStateSizeAndEdgeSurviveAQuit) {
    const RestartCase c = GetParam();
    // At the left and right edges a user can drag the panel's width, at the top and bottom its
    // height; this picks the dimension to set and compare.
    const bool horizontal = c.edge == DrawerController::LeftEdge || c.edge == DrawerController::RightEdge;
    start();
    showWindow();
    MyNSWindow* window = controller->windowMain();
    // As if the user had dragged the panel to another edge and then resized it.
    window->addDockWidget(c.area, drawer().drawerWindow());
    settle(window);
    window->resizeDocks({drawer().drawerWindow()}, {c.size}, horizontal ? Qt::Horizontal : Qt::Vertical);
    settle(window);
    QWidget* content = drawer().drawerWindow()->widget();
    const int dragged = horizontal ? drawer().drawerWindow()->width() : drawer().drawerWindow()->height();
    // Stops if the layout did not grant the size asked for, because the comparisons after the
    // restart would then test some other size.
    ASSERT_EQ(dragged, c.size);
    // The settings hold the size of the content widget, not of the dock around it, so that is
    // measured separately. It is read while the panel is still open, before a closed case hides
    // it.
    const QSize shown = content->size();
    // The panel is open on a first start, so a single click is enough for the closed cases.
    if (!c.open)
        QTest::mouseClick(drawer().toggleButton(), Qt::LeftButton);
    ASSERT_EQ(drawer().isOpen(), c.open);

    // Runs the quit sequence before the controller is destroyed, as a real quit would; both come
    // before the file is read back.
    ASSERT_EQ(controller->applicationShouldTerminate(), MainController::TerminateNow);
    controller.reset();

    // What reached the settings file, read back by a store of its own.
    m_settings = std::make_unique<SettingsStore>(scratch.filePath(u"settings.ini"_s));
    EXPECT_EQ(settings().boolForKey(u"showDrawer"_s), c.open);
    EXPECT_EQ(settings().integerForKey(u"drawerEdge"_s), c.edge);
    // Widget sizes are small whole numbers, which a float holds exactly, so comparing for equality
    // works.
    EXPECT_EQ(settings().floatForKey(u"drawerContentSizeWidth"_s), float(shown.width()));
    EXPECT_EQ(settings().floatForKey(u"drawerContentSizeHeight"_s), float(shown.height()));

    start();
    // State and edge are checked before the window is shown: start() alone has to restore them.
    EXPECT_EQ(drawer().isOpen(), c.open);
    EXPECT_EQ(drawer().toggleButton()->isChecked(), c.open);
    EXPECT_EQ(drawer().drawerEdge(), c.edge);
    showWindow();
    window = controller->windowMain();
    EXPECT_EQ(window->dockWidgetArea(drawer().drawerWindow()), c.area);
    // A closed panel is opened again, since its restored size can be compared only once it is laid
    // out.
    if (!c.open)
        QTest::mouseClick(drawer().toggleButton(), Qt::LeftButton);
    settle(window);
    content = drawer().drawerWindow()->widget();
    // Compares just the dimension that was dragged; the other one runs along the window's edge and
    // was not set here.
    EXPECT_EQ(horizontal ? content->width() : content->height(), horizontal ? shown.width() : shown.height());
}

INSTANTIATE_TEST_SUITE_P(
    Edges, DrawerRestartTest,
    ::testing::Values(RestartCase{"ClosedOnTheLeft", Qt::LeftDockWidgetArea, 0, false, 333},
                      RestartCase{"OpenAtTheBottom", Qt::BottomDockWidgetArea, 1, true, 180},
                      RestartCase{"OpenOnTheRight", Qt::RightDockWidgetArea, 2, true, 300},
                      RestartCase{"ClosedAtTheTop", Qt::TopDockWidgetArea, 3, false, 150}),
    [](const auto& tested) { return std::string(tested.param.name); });
