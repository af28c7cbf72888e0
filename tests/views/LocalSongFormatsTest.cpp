/*
 * Encodes short tones as FLAC, Ogg Vorbis, Opus, AAC and ALAC with known tags, then checks what
 * the application makes of them. One test clicks each song in the local file browser and compares
 * the drawer and the preview column with those tags. The others drop songs on a connected test
 * player and read its store to see whether the file went over as it was or was converted to MP3.
 * The fixture fixes the local folder and start tab before open() starts the controller, and a
 * player must be plugged before open(). Queue results are read after drained(), when lastRow() is
 * the row of the latest drop.
 */
#include "ImageFixtures.h"
#include "TagFixtures.h"
#include "TempTree.h"
#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "views/DrawerController.h"
#include "views/FileSystemBrowser.h"
#include "views/FileSystemBrowserPreview.h"
#include "views/MusicTab.h"

#include <QBuffer>
#include <QColumnView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <flacpicture.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

using namespace Qt::StringLiterals;
using testbed::Family;

using ImageFixtures::png;

namespace {

// Mixes accented Latin, Japanese and an emoji that needs a surrogate pair in UTF-16, so a reader
// that mishandles any of these changes the title and fails the comparison.
const QString kTitle = u"Ünïcødé 日本語 😀"_s;

// The extension in name picks the container ffmpeg writes, and codec holds the encoder options
// that make() puts ahead of the tags.
struct Song {
    QString name;
    QStringList codec;
    bool art;
    QString codecText; // what the drawer's type field says
};

// The songs of a local music folder today, each a second of tone with tags, most with art.
const std::vector<Song>& songs() {
    // Tests also pick songs by position: songs()[0] must stay the FLAC file and songs()[3] the AAC
    // one. Opus has no art and follows a song that has it, so a picture left over from the song
    // before would be noticed.
    static const std::vector<Song> list = {
        {u"flac.flac"_s, {u"-c:a"_s, u"flac"_s}, true, u"FLAC"_s},
        {u"vorbis.ogg"_s, {u"-c:a"_s, u"libvorbis"_s}, true, u"OGG"_s},
        {u"opus.opus"_s, {u"-c:a"_s, u"libopus"_s}, false, u"OGG"_s},
        {u"aac.m4a"_s, {u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"32k"_s}, true, u"MP4"_s},
        {u"alac.m4a"_s, {u"-c:a"_s, u"alac"_s}, true, u"MP4"_s},
    };
    return list;
}

class LocalSongFormatsTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // These settings are written before open() calls start(), so the controller comes up on
        // the music view with the local root as its folder.
        settings().setString(u"musicTabDir"_s, local.root());
        settings().setInteger(u"startupTab"_s, MainController::MusicView);
        // The cover sits in a subfolder, which also gives the browser the "art" entry that the
        // first test clicks as something that is no song.
        cover = local.file(u"art/cover.png"_s, png(Qt::blue));
    }

    // Encodes one song into the local folder and returns its path. A failed encode or save is
    // recorded but does not stop the function, so the path comes back even then.
    QString make(const Song& song) {
        const QString path = local.path(song.name);
        // The file name ends the title, as in "… 😀 flac.flac", which makes every title unique and
        // lets a test find a track by that ending when the emoji is lost. The track is written as
        // "4/10" and expected back as 4.
        QStringList args = song.codec + QStringList{
                                            u"-ac"_s,       u"1"_s,
                                            u"-metadata"_s, u"title="_s + kTitle + u' ' + song.name,
                                            u"-metadata"_s, u"artist=Sigur Rós"_s,
                                            u"-metadata"_s, u"album=Ágætis byrjun"_s,
                                            u"-metadata"_s, u"genre=Post-rock"_s,
                                            u"-metadata"_s, u"date=1999"_s,
                                            u"-metadata"_s, u"track=4/10"_s,
                                        };
        // True for the FLAC, AAC and ALAC songs, whose cover ffmpeg can copy in as a stream. The
        // Vorbis song gets its cover from TagLib further down, and the Opus song gets none.
        const bool muxed = song.art && !song.name.endsWith(u".ogg"_s);
        // The cover becomes the second input, so 0:a is the tone and 1:v the picture; this relies
        // on ffmpegTone() giving the tone as the first input. The options go in front because an
        // input must come before the output options. The attached_pic disposition marks the stream
        // as cover art rather than as a video track.
        if (muxed)
            args =
                QStringList{u"-i"_s,   cover,     u"-map"_s,           u"0:a"_s,         u"-map"_s, u"1:v"_s,
                            u"-c:v"_s, u"copy"_s, u"-disposition:v"_s, u"attached_pic"_s} +
                args;
        // Two is the length in seconds, which the tests read back as "00:02", as a track length of
        // 2 or as about 2000 ms.
        EXPECT_TRUE(TagFixtures::ffmpegTone(2, args, path)) << song.name.toStdString();
        if (song.art && !muxed) {
            TagLib::Ogg::Vorbis::File file(QFile::encodeName(path).constData());
            // The comment takes ownership of the picture in addPicture(), so it is created with
            // new and not deleted here.
            auto* picture = new TagLib::FLAC::Picture;
            picture->setType(TagLib::FLAC::Picture::FrontCover);
            picture->setMimeType("image/png");
            const QByteArray bytes = png(Qt::blue);
            picture->setData(TagLib::ByteVector(bytes.constData(), static_cast<unsigned int>(bytes.size())));
            file.tag()->addPicture(picture);
            // TagLib changes only its copy in memory until save() writes the file, so this must
            // run before the path is handed out.
            EXPECT_TRUE(file.save());
        }
        return path;
    }

    // An ASSERT in a helper leaves only the helper, which must return void for it to compile. The
    // window has to be active before the tests send it clicks.
    void open() {
        start();
        MyNSWindow* window = controller->windowMain();
        window->resize(1400, 800);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    MusicTab& music() const { return *static_cast<MusicTab*>(controller->musicTab()); }
    // Gives null when the browser's preview is of another type, so the test asserts on it once
    // before using it in the loop.
    FileSystemBrowserPreview* preview() const {
        return qobject_cast<FileSystemBrowserPreview*>(music().fileBrowser()->previewWidget());
    }

    // A click on the entry in the column that lists the local root, as the user makes it.
    void clickEntry(const QString& name) {
        // A column view keeps one child view per column, so the right one is found by its root
        // index: it must be visible and stand for the local root. Columns of subfolders are passed
        // over.
        QAbstractItemView* column = nullptr;
        for (auto* candidate : music().fileBrowser()->findChildren<QAbstractItemView*>())
            if (candidate->isVisible() &&
                music().browser()->absolutePath(candidate->rootIndex()) == local.root())
                column = candidate;
        ASSERT_NE(column, nullptr);
        QModelIndex at;
        for (int row = 0; row < column->model()->rowCount(column->rootIndex()); ++row)
            if (column->model()->index(row, 0, column->rootIndex()).data().toString() == name)
                at = column->model()->index(row, 0, column->rootIndex());
        ASSERT_TRUE(at.isValid()) << name.toStdString();
        // The column may still be sliding into place after scrollTo(), so the click waits until
        // the centre of the row, mapped into the browser's viewport, lies inside it. A click sent
        // earlier could miss the row.
        music().fileBrowser()->scrollTo(at);
        QWidget* area = music().fileBrowser()->viewport();
        ASSERT_TRUE(waitFor(
            [&] {
                return area->rect().contains(
                    column->viewport()->mapTo(area, column->visualRect(at).center()));
            },
            3000));
        QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, column->visualRect(at).center());
        QCoreApplication::processEvents();
    }

    // Counts objects of kind Track, so folders and albums in the store do not matter. The lock is
    // held for the whole walk over the objects.
    std::size_t playerTracks() const {
        auto lock = store->lock();
        std::size_t count = 0;
        for (const auto& [id, object] : store->objects())
            count += object.kind == testbed::StoreObject::Kind::Track ? 1 : 0;
        return count;
    }
    // Goes by the stored format code and not by the file name, so a converted song raises
    // playerTracks() but not this count.
    std::size_t flacTracks() const {
        auto lock = store->lock();
        std::size_t count = 0;
        for (const auto& [id, object] : store->objects())
            count +=
                object.kind == testbed::StoreObject::Kind::Track && object.format == testbed::mtp::OFC::FLAC;
        return count;
    }
    // Gives -1 on an empty queue, so it is meant for use after something was queued.
    int lastRow() const { return int(queue().queueItems().size()) - 1; }

    TempTree local;
    QString cover;
};

TEST_F(LocalSongFormatsTest, EveryFormatShowsItsTagsAndArtInTheDrawerAndTheFileColumn) {
    // The songs are written before open(), so the browser finds them when it first lists the
    // folder.
    for (const Song& song : songs())
        make(song);
    // Cut inside its tags: shown as a FLAC file of which nothing could be read.
    {
        QFile flac(local.path(u"flac.flac"_s));
        ASSERT_TRUE(flac.open(QIODevice::ReadOnly));
        const QByteArray bytes = flac.readAll();
        const qsizetype title = bytes.indexOf(kTitle.toUtf8());
        ASSERT_GT(title, 0);
        // Keeps everything up to the title and its first two bytes. FLAC stores its metadata ahead
        // of the audio, so the cut file still begins as FLAC but has neither a complete comment
        // block nor any sound.
        local.file(u"cut.flac"_s, bytes.left(title + 2));
    }
    open();
    DrawerController& drawer = *controller->drawerController();
    ASSERT_NE(preview(), nullptr);

    for (const Song& song : songs()) {
        SCOPED_TRACE(song.name.toStdString());
        clickEntry(song.name);
        const QString title = kTitle + u' ' + song.name;
        EXPECT_EQ(drawer.titleField()->text(), title);
        EXPECT_EQ(drawer.artistField()->text(), u"Sigur Rós"_s);
        EXPECT_EQ(drawer.albumField()->text(), u"Ágætis byrjun"_s);
        EXPECT_EQ(drawer.genreField()->text(), u"Post-rock"_s);
        EXPECT_EQ(drawer.trackNumberField()->text(), u"4"_s);
        EXPECT_EQ(drawer.yearField()->text(), u"1999"_s);
        EXPECT_EQ(drawer.lengthField()->text(), u"00:02"_s);
        EXPECT_EQ(drawer.codecField()->text(), song.codecText);
        EXPECT_EQ(!drawer.imageView()->pixmap().isNull(), song.art);
        // Tags are written into MP3 files only.
        EXPECT_FALSE(drawer.writeTagButton()->isEnabled());

        // The preview is filled later than the drawer, so its path is awaited first; otherwise the
        // texts below could still belong to the song clicked before.
        ASSERT_TRUE(waitFor([&] { return preview()->shownPath() == local.path(song.name); }, 3000));
        EXPECT_EQ(preview()->titleText(), title);
        EXPECT_EQ(preview()->artistText(), u"Sigur Rós"_s);
        EXPECT_EQ(preview()->albumText(), u"Ágætis byrjun"_s);
        EXPECT_EQ(preview()->lengthText(), u"00:02"_s);
        EXPECT_EQ(preview()->showsArt(), song.art);
    }

    clickEntry(u"cut.flac"_s);
    EXPECT_TRUE(drawer.titleField()->text().isEmpty());
    EXPECT_EQ(drawer.codecField()->text(), u"FLAC"_s);
    EXPECT_TRUE(drawer.imageView()->pixmap().isNull());
    ASSERT_TRUE(waitFor([&] { return preview()->shownPath() == local.path(u"cut.flac"_s); }, 3000));
    EXPECT_TRUE(preview()->titleText().isEmpty());
    EXPECT_TRUE(preview()->lengthText().isEmpty());
    EXPECT_FALSE(preview()->showsArt());

    // A file that is no song leaves the rows empty rather than showing the last song's.
    clickEntry(u"art"_s);
    ASSERT_TRUE(waitFor([&] { return drawer.titleField()->text().isEmpty(); }, 3000));
    local.file(u"notes.txt"_s, "not a song");
    // The text file was created after the folder was listed, so the listing is read again before
    // clickEntry() looks for its row.
    music().browser()->reloadData();
    clickEntry(u"notes.txt"_s);
    ASSERT_TRUE(waitFor([&] { return preview()->shownPath() == local.path(u"notes.txt"_s); }, 3000));
    EXPECT_TRUE(preview()->titleText().isEmpty());
    EXPECT_FALSE(preview()->showsArt());
}

class LocalSongFormatsFamilyTest : public LocalSongFormatsTest,
                                   public ::testing::WithParamInterface<Family> {};

// The NJB players play MP3, WMA and WAV only; libnjb itself refuses any other codec, and says so.
// Every format, mono and with its art in each container's own way, is converted on the way to a player
// that does not play it, and arrives as an MP3 with its tags.
TEST_P(LocalSongFormatsFamilyTest, APlayerThatDoesNotPlayTheFormatGetsTheSongAsMp3WithItsTags) {
    using namespace testbed::mtp;
    // The player starts with no tracks, so playerTracks() counts just what this test sends. Its
    // format list names WAV, MP3 and WMA but none of FLAC, Ogg or MP4, which forces every song
    // through the conversion.
    plug(GetParam(), 0, [](testbed::Store& made) {
        made.mtp.playbackFormats = {OFC::Undefined, OFC::Association,        OFC::WAV,
                                    OFC::MP3,       OFC::AbstractAudioAlbum, OFC::WMA};
    });
    open();
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    std::size_t sent = 0;
    for (const Song& song : songs()) {
        SCOPED_TRACE(song.name.toStdString());
        const QString path = make(song);
        // One song is dropped and drained at a time, so the last queue row and the raised track
        // count both belong to it.
        ASSERT_TRUE(dropFiles(music().njbTable()->viewport(), {path}));
        ASSERT_TRUE(drained());
        EXPECT_EQ(rowState(lastRow()), QueueTabItem::Finished)
            << queue().queueItems().back()->description().toStdString() << ": "
            << rowResult(lastRow()).toStdString();
        EXPECT_EQ(playerTracks(), ++sent);
        // playerTracks() takes this lock itself and is called before it. The lock ends with each
        // pass of the loop, so it is free again when the next song is sent.
        auto lock = store->lock();
        bool found = false;
        for (const auto& [id, object] : store->objects()) {
            // MTP and NJB keep their texts in UTF-16 without surrogates: the emoji does not arrive.
            if (object.kind != testbed::StoreObject::Kind::Track ||
                !QString::fromStdString(object.title).endsWith(u' ' + song.name))
                continue;
            found = true;
            // Only the last extension is replaced: "aac.m4a" must arrive as "aac.mp3".
            EXPECT_EQ(object.name, QFileInfo(song.name).completeBaseName().toStdString() + ".mp3");
            // The MTP store is checked by its numeric format code, the two NJB stores by their
            // codec text.
            EXPECT_TRUE(GetParam() == Family::Mtp ? object.format == OFC::MP3 : object.codec == "MP3");
            EXPECT_EQ(object.artist, "Sigur Rós");
            EXPECT_EQ(object.trackNumber, 4u);
            // Accepts 1000 to 3000 ms, since an MP3 is made of whole frames and need not last
            // exactly two seconds.
            EXPECT_NEAR(double(object.durationMs), 2000, 1000);
        }
        EXPECT_TRUE(found);
    }
}

INSTANTIATE_TEST_SUITE_P(Players, LocalSongFormatsFamilyTest,
                         ::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1),
                         [](const ::testing::TestParamInfo<Family>& param) {
                             // GoogleTest builds the test name from this text, so it must be
                             // unique per family and hold only letters, digits and underscores.
                             return std::string(testbed::toString(param.param));
                         });

TEST_F(LocalSongFormatsTest, APlayerThatListsTheFormatGetsTheSongWithItsTags) {
    settings().setBool(u"skipSongsOnPlayer"_s, false); // the same song goes twice
    plug(Family::Mtp);                                 // lists FLAC and Ogg, not MP4
    open();
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    const QString flac = make(songs()[0]);
    const QString m4a = make(songs()[3]);
    ASSERT_TRUE(dropFiles(music().njbTable()->viewport(), {flac}));
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowState(lastRow()), QueueTabItem::Finished) << rowResult(lastRow()).toStdString();
    // Asserted rather than expected, because front() on an empty list below would be undefined.
    ASSERT_EQ(music().arrayController()->rowCount(), 1);
    const auto track = std::static_pointer_cast<Track>(music().arrayController()->arrangedObjects().front());
    EXPECT_EQ(track->title(), kTitle + u" flac.flac"_s);
    EXPECT_EQ(track->artist(), u"Sigur Rós"_s);
    EXPECT_EQ(track->trackNumber(), 4u);
    EXPECT_EQ(track->length(), 2u);
    EXPECT_EQ(track->fileType(), MyItem::FileTypeFLAC);
    EXPECT_EQ(flacTracks(), 1u);

    // Sent as what it holds, not as its name says.
    const QString lying = local.path(u"lying.mp3"_s);
    ASSERT_TRUE(QFile::copy(flac, lying));
    ASSERT_TRUE(dropFiles(music().njbTable()->viewport(), {lying}));
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowState(lastRow()), QueueTabItem::Finished) << rowResult(lastRow()).toStdString();
    EXPECT_EQ(flacTracks(), 2u);

    // What it does not list is converted.
    ASSERT_TRUE(dropFiles(music().njbTable()->viewport(), {m4a}));
    ASSERT_TRUE(drained());
    EXPECT_EQ(rowState(lastRow()), QueueTabItem::Finished) << rowResult(lastRow()).toStdString();
    // The AAC song raises the total from 2 to 3 while the FLAC count stays at 2, so it arrived in
    // another format.
    EXPECT_EQ(playerTracks(), 3u);
    EXPECT_EQ(flacTracks(), 2u);
}

} // namespace
