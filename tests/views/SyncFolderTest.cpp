#include "AudioFixtures.h"
#include "ITunesLibraryXml.h"
#include "TagFixtures.h"
#include "UiFixture.h"
#include "app/MyNSWindow.h"
#include "mtp/MtpCodes.h"
#include "tags/ID3Tagger.h"
#include "tools/ConversionCache.h"
#include "views/MusicTab.h"
#include "views/QueueTab.h"
#include "views/SyncPreviewDialog.h"
#include "views/SyncPreviewModel.h"
#include "views/SyncSourceDialog.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testbed::Family;

namespace {

using Kind = SyncPlan::Source::Kind;

// Each case runs for a folder, for the iTunes library that lists the folder's songs, and for a playlist of
// that library that holds them (beside a song of the library that it does not hold).
class SyncFolderTest : public UiTest, public ::testing::WithParamInterface<std::tuple<Family, Kind>> {
protected:
    Kind kind() const { return std::get<1>(GetParam()); }
    bool iTunes() const { return kind() != Kind::Folder; }
    void openConnected() {
        // An MTP player that plays MP3 and WMA only, as an NJB player does: an M4A song is converted.
        plug(std::get<0>(GetParam()), 0, [](testbed::Store& player) {
            using namespace testbed::mtp;
            if (player.family == Family::Mtp)
                player.mtp.playbackFormats = {OFC::Undefined, OFC::Association, OFC::MP3, OFC::WMA,
                                              OFC::AbstractAudioAlbum};
        });
        addTrack("elsewhere.mp3", "Only on the player", 3000, 1);
        settings().setString(u"musicTabDir"_s, scratch.path());
        settings().setInteger(u"startupTab"_s, MainController::MusicView);
        folder = scratch.filePath(u"library"_s);
        if (iTunes()) {
            libraryFolder = scratch.filePath(u"iTunes"_s);
            ASSERT_TRUE(QDir().mkpath(libraryFolder));
            if (kind() == Kind::ITunesPlaylist)
                writeSong(scratch.filePath(u"other/extra.mp3"_s), u"Not in the playlist"_s, 7, 1);
            ASSERT_TRUE(writeLibrary());
            settings().setBool(u"iTunesIntegration"_s, true);
            settings().setString(u"iTunesDirectory"_s, libraryFolder);
        }
        start();
        controller->windowMain()->resize(1400, 800);
        controller->windowMain()->show();
        ASSERT_TRUE(connect());
        ASSERT_TRUE(drained());
        if (iTunes()) {
            ASSERT_TRUE(waitFor([&] { return !music().iTunesSyncSources().empty(); }));
        }
    }
    MusicTab& music() const { return *static_cast<MusicTab*>(controller->musicTab()); }
    void writeSong(const QString& path, const QString& title, unsigned number, int seconds) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(TagFixtures::writeFile(path, TagFixtures::mp3Frames(seconds * 38)));
        Track track;
        track.setFullPath(path);
        track.setTitle(title);
        track.setArtist(u"Artist"_s);
        track.setAlbum(u"Album"_s);
        track.setTrackNumber(number);
        EXPECT_TRUE(ID3Tagger::writeTrack(track));
        ITunesLibraryXml::Entry entry{path, title, u"Artist"_s, u"Album"_s, number, unsigned(seconds) * 1000};
        if (path.startsWith(folder))
            m_entries.push_back(entry);
        else
            m_extra = entry;
    }
    QString song(const QString& name, const QString& title, unsigned number, int seconds = 2) {
        const QString path = folder + u'/' + name;
        writeSong(path, title, number, seconds);
        return path;
    }
    QString aacSong(const QString& name, const QString& title, unsigned number) {
        const QString path = folder + u'/' + name;
        QDir().mkpath(folder);
        EXPECT_EQ(AudioFixtures::writeSong(path, AudioFixtures::kAac, 2.0,
                                           {title, u"Artist"_s, u"Album"_s, {}, number, 0, {}}),
                  QString());
        m_entries.push_back({path, title, u"Artist"_s, u"Album"_s, number, 2000});
        return path;
    }
    // The iTunes table as the library file is now, each record with its file and size.
    std::map<const MyItem*, std::pair<QString, quint64>> showITunesTable(std::size_t songs) {
        std::map<const MyItem*, std::pair<QString, quint64>> shown;
        if (!iTunes())
            return shown;
        music().loadiTunesLibrary();
        EXPECT_TRUE(waitFor([&] {
            return music().iTunesArrayController()->rowCount() >= int(songs) &&
                   !music().iTunesSyncSources().empty();
        }));
        for (const auto& item : music().iTunesArrayController()->arrangedObjects()) {
            const auto& track = static_cast<const Track&>(*item);
            shown[item.get()] = {track.fullPath(), track.filesize()};
        }
        return shown;
    }
    // What the uploads were handed are not the iTunes table's records, which stay as the library has them.
    void expectITunesTableKept(const std::map<const MyItem*, std::pair<QString, quint64>>& shown) const {
        for (const auto& item : music().arrayController()->arrangedObjects())
            EXPECT_FALSE(shown.contains(item.get()));
        for (const auto& item : music().iTunesArrayController()->arrangedObjects())
            if (const auto was = shown.find(item.get()); was != shown.end()) {
                const auto& track = static_cast<const Track&>(*item);
                EXPECT_EQ(track.fullPath(), was->second.first);
                EXPECT_EQ(track.filesize(), was->second.second);
            }
    }
    // A song the library lists whose file is not there.
    void missing(const QString& name) {
        m_entries.push_back({folder + u'/' + name, u"Gone"_s, {}, {}, 9, 1000});
    }
    // The library as the songs are now: each of them, in the playlist too, and the playlist's case's song
    // outside it.
    bool writeLibrary() const {
        ITunesLibraryXml library;
        library.setMusicFolder(folder);
        std::vector<int> road;
        for (const ITunesLibraryXml::Entry& entry : m_entries)
            road.push_back(library.add(entry));
        if (!m_extra.location.isNull())
            library.add(m_extra);
        library.addPlaylist(u"Road"_s, u"B0B0B0B0B0B0B0B0"_s, road);
        return library.write(libraryFolder);
    }
    // Opens the preview of the source, as the menu does once the source is chosen, and waits until it has
    // read it.
    SyncPreviewDialog* preview() {
        if (!iTunes()) {
            music().syncFolderToPlayer(folder);
        } else {
            // The library is read again for the sync: what it holds now is what is synced.
            EXPECT_TRUE(writeLibrary());
            music().chooseFolderToSync();
            SyncSourceDialog* source = music().syncSource();
            if (!source)
                return nullptr;
            // The library's own list of everything is no playlist to choose.
            EXPECT_EQ(source->playlistBox()->count(), 1);
            EXPECT_EQ(source->playlistBox()->currentText(), u"Road"_s);
            QRadioButton* button =
                kind() == Kind::ITunesLibrary ? source->libraryButton() : source->playlistButton();
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
            EXPECT_TRUE(button->isChecked());
            QTest::mouseClick(source->okButton(), Qt::LeftButton);
        }
        if (!waitFor([&] { return music().syncPreview() && music().syncPreview()->plan(); }))
            return nullptr;
        return music().syncPreview();
    }
    // Action column → song column of every row the preview shows.
    static std::multimap<QString, QString> rows(const SyncPreviewDialog& dialog) {
        std::multimap<QString, QString> shown;
        const QAbstractItemModel& model = *dialog.table()->model();
        for (int row = 0; row < model.rowCount(); ++row)
            shown.emplace(model.index(row, SyncPreviewModel::ActionColumn).data().toString(),
                          model.index(row, SyncPreviewModel::SongColumn).data().toString());
        return shown;
    }
    std::set<std::string> playerTitles() const {
        auto lock = store->lock();
        std::set<std::string> titles;
        for (const auto& [id, object] : store->objects())
            if (object.kind == testbed::StoreObject::Kind::Track)
                titles.insert(object.title);
        return titles;
    }
    int rowOf(const QString& description) const {
        const auto& items = queue().queueItems();
        for (std::size_t row = 0; row < items.size(); ++row)
            if (items[row]->description() == description)
                return int(row);
        return -1;
    }
    // A click on the box itself: the widget is as wide as the dialog, its text and box are not.
    static void tick(QCheckBox* box) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    QString summaryDescription() const {
        switch (kind()) {
        case Kind::ITunesLibrary:
            return u"Sync summary of the iTunes library"_s;
        case Kind::ITunesPlaylist:
            return u"Sync summary of the iTunes playlist 'Road'"_s;
        case Kind::Folder:
            break;
        }
        return u"Sync summary of '%1'"_s.arg(folder);
    }
    // The preview of the three songs' sync once only the first of them went.
    std::multimap<QString, QString> leftAfterTheFirstSong() const {
        return {{u"Add"_s, u"2.mp3"_s},
                {u"Add"_s, u"3.mp3"_s},
                {u"Already on the player"_s, u"1.mp3"_s},
                {keep(), u"Only on the player"_s}};
    }
    QString keep() const {
        return kind() == Kind::ITunesLibrary    ? u"Keep (not in the library)"_s
               : kind() == Kind::ITunesPlaylist ? u"Keep (not in the playlist)"_s
                                                : u"Keep (not in the folder)"_s;
    }

    QString folder;
    QString libraryFolder;

private:
    std::vector<ITunesLibraryXml::Entry> m_entries;
    ITunesLibraryXml::Entry m_extra;
};

// The preview says what a sync would add, keep and refuse, ticks no removal of its own, and sends nothing:
// Cancel leaves the player and the queue as they were.
TEST_P(SyncFolderTest, PreviewShowsThePlanAndCancelSendsNothing) {
    openConnected();
    song(u"a.mp3"_s, u"First"_s, 1);
    song(u"disc/b.mp3"_s, u"Second"_s, 2);
    // The folder's file that is no song; the library's entry whose file has gone.
    ASSERT_TRUE(TagFixtures::writeFile(folder + u"/cover.txt"_s, "not a song"));
    missing(u"gone.mp3"_s);
    const QString refused = iTunes() ? u"gone.mp3"_s : u"cover.txt"_s;
    const std::size_t queued = queue().queueItems().size();

    SyncPreviewDialog* dialog = preview();
    ASSERT_TRUE(dialog);
    QAbstractItemModelTester tester(dialog->table()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    const std::multimap<QString, QString> expected{{u"Add"_s, u"a.mp3"_s},
                                                   {u"Add"_s, u"disc/b.mp3"_s},
                                                   {keep(), u"Only on the player"_s},
                                                   {u"Cannot be sent"_s, refused}};
    EXPECT_EQ(rows(*dialog), expected);
    const QAbstractItemModel& model = *dialog->table()->model();
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, SyncPreviewModel::SongColumn).data() == refused) {
            EXPECT_EQ(model.index(row, SyncPreviewModel::DetailColumn).data().toString(),
                      iTunes() ? u"The file is missing on disk"_s
                               : u"The player takes no file of this type"_s);
        }
    EXPECT_FALSE(dialog->removeBox()->isChecked());
    EXPECT_TRUE(dialog->removeBox()->isEnabled());
    EXPECT_TRUE(dialog->syncButton()->isEnabled());
    EXPECT_TRUE(dialog->spaceLabel()->text().contains(u"free on the player"_s))
        << dialog->spaceLabel()->text().toStdString();

    tick(dialog->removeBox());
    EXPECT_EQ(rows(*dialog).count(u"Remove from the player"_s), 1u);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !music().syncPreview(); }));
    ASSERT_TRUE(drained());
    EXPECT_EQ(queue().queueItems().size(), queued);
    EXPECT_EQ(playerTitles(), std::set<std::string>{"Only on the player"});
}

// A sync of which two rows were cancelled sends one song and sums up what it did not do; run again it sends
// only those two, counts the first as already there, and with the box ticked removes the player's other
// track.
TEST_P(SyncFolderTest, StoppedSyncRunAgainDoesOnlyWhatIsLeft) {
    openConnected();
    const QStringList paths{song(u"1.mp3"_s, u"One"_s, 1), song(u"2.mp3"_s, u"Two"_s, 2),
                            song(u"3.mp3"_s, u"Three"_s, 3)};
    SyncPreviewDialog* dialog = preview();
    ASSERT_TRUE(dialog);
    const auto shown = showITunesTable(3);
    // Held up behind a task that waits, so that two of the rows can be cancelled before they run.
    auto release = std::make_shared<std::atomic<bool>>(false);
    music().addToQueue(visibleTask([release] {
                           while (!release->load())
                               std::this_thread::sleep_for(std::chrono::milliseconds(2));
                           return std::make_shared<NJBTransactionResult>(true);
                       }),
                       {}, u"Holding the queue"_s);
    QTest::mouseClick(dialog->syncButton(), Qt::LeftButton);
    const int summary = rowOf(summaryDescription());
    ASSERT_GE(summary, 0);
    std::vector<std::shared_ptr<NJBQueueItem>> cancelled;
    for (const QString& path : paths.mid(1))
        cancelled.push_back(
            queue().queueItems().at(std::size_t(rowOf(u"Uploading track '%1'"_s.arg(path))))->mainItem());
    queue().cancelQueuedTasks(cancelled);
    release->store(true);
    ASSERT_TRUE(drained());
    EXPECT_EQ(playerTitles(), (std::set<std::string>{"Only on the player", "One"}));
    EXPECT_EQ(rowState(summary), QueueTabItem::Error);
    EXPECT_EQ(rowResult(summary), u"1 added, 0 already on the player, 0 failed, 2 not done"_s);

    dialog = preview();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(rows(*dialog), leftAfterTheFirstSong());
    tick(dialog->removeBox());
    QTest::mouseClick(dialog->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(drained());
    EXPECT_EQ(playerTitles(), (std::set<std::string>{"One", "Two", "Three"}));
    const int second = int(queue().queueItems().size()) - 1;
    EXPECT_EQ(queue().queueItems().back()->description(), summaryDescription());
    EXPECT_EQ(rowState(second), QueueTabItem::Finished) << rowResult(second).toStdString();
    EXPECT_EQ(queue().tableView(u"Type"_s, second).toString(), u"Summing Up Sync"_s);
    EXPECT_EQ(rowResult(second), u"2 added, 1 already on the player, 1 removed, 0 failed"_s);
    EXPECT_EQ(music().arrayController()->arrangedObjects().size(), 3u);
    expectITunesTableKept(shown);
}

// A player pulled out during a sync fails the rows that were left, and the summary says so; plugged in again,
// the same sync sends only those.
TEST_P(SyncFolderTest, SyncCutShortByAnUnplugIsFinishedByTheNextOne) {
    openConnected();
    // The first song is short, the next takes most of a second on the slowed bus: the unplug meets it.
    const QStringList paths{song(u"1.mp3"_s, u"One"_s, 1), song(u"2.mp3"_s, u"Two"_s, 2, 12),
                            song(u"3.mp3"_s, u"Three"_s, 3)};
    SyncPreviewDialog* dialog = preview();
    ASSERT_TRUE(dialog);
    testbed::VirtualBus::instance().setBandwidthLimit(256 << 10);
    QTest::mouseClick(dialog->syncButton(), Qt::LeftButton);
    const int summary = rowOf(summaryDescription());
    const int first = rowOf(u"Uploading track '%1'"_s.arg(paths[0]));
    ASSERT_GE(summary, 0);
    ASSERT_TRUE(waitFor([&] { return rowState(first) == QueueTabItem::Finished; }));
    // Into the second song's data: libmtp 1.1.20 frees a property description twice when a read of one fails
    // (the player gone) just before a send, and then loops for ever in its error list.
    const int second = rowOf(u"Uploading track '%1'"_s.arg(paths[1]));
    ASSERT_TRUE(waitFor([&] {
        const double progress = controller->windowMain()->taskProgress();
        return rowState(second) == QueueTabItem::Running && progress > 0 && progress < 100;
    }));
    unplug();
    ASSERT_TRUE(waitFor([&] { return !njb().isConnected(); }));
    ASSERT_TRUE(drained());
    testbed::VirtualBus::instance().setBandwidthLimit(0);
    EXPECT_EQ(rowState(summary), QueueTabItem::Error);
    EXPECT_TRUE(rowResult(summary).startsWith(u"1 added, 0 already on the player, 2 failed: 2.mp3: "_s))
        << rowResult(summary).toStdString();
    EXPECT_EQ(playerTitles(), (std::set<std::string>{"Only on the player", "One"}));

    plugged = testbed::VirtualBus::instance().plug(testbed::makePlayer(store));
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    dialog = preview();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(rows(*dialog), leftAfterTheFirstSong());
    QTest::mouseClick(dialog->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(drained());
    EXPECT_EQ(playerTitles(), (std::set<std::string>{"Only on the player", "One", "Two", "Three"}));
    EXPECT_EQ(queue().queueItems().back()->resultString(), u"2 added, 1 already on the player, 0 failed"_s);
}

// A song the player cannot play is sent converted, and once: the next preview finds the converted copy on the
// player. The conversion's file goes to the upload's own record; the source's keep the song's own.
TEST_P(SyncFolderTest, ConvertedSongIsSentOnceAndItsSourceKeepsItsFile) {
    QDir(ConversionCache::defaultFolder()).removeRecursively();
    openConnected();
    aacSong(u"lossy.m4a"_s, u"Lossy"_s, 4);
    SyncPreviewDialog* dialog = preview();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(rows(*dialog), (std::multimap<QString, QString>{{u"Add, converted to MP3"_s, u"lossy.m4a"_s},
                                                              {keep(), u"Only on the player"_s}}));
    const auto shown = showITunesTable(1);
    QTest::mouseClick(dialog->syncButton(), Qt::LeftButton);
    ASSERT_TRUE(drained());
    EXPECT_EQ(playerTitles(), (std::set<std::string>{"Only on the player", "Lossy"}));
    EXPECT_EQ(queue().queueItems().back()->resultString(), u"1 added, 0 already on the player, 0 failed"_s);
    expectITunesTableKept(shown);

    dialog = preview();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(rows(*dialog), (std::multimap<QString, QString>{{u"Already on the player"_s, u"lossy.m4a"_s},
                                                              {keep(), u"Only on the player"_s}}));
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Family, Kind>>& info) {
    const Kind kind = std::get<1>(info.param);
    return std::string(std::get<0>(info.param) == Family::Mtp ? "Mtp" : "Protocol3") +
           (kind == Kind::Folder          ? "Folder"
            : kind == Kind::ITunesLibrary ? "ITunesLibrary"
                                          : "ITunesPlaylist");
}

INSTANTIATE_TEST_SUITE_P(Players, SyncFolderTest,
                         ::testing::Combine(::testing::Values(Family::Mtp, Family::Njb3),
                                            ::testing::Values(Kind::Folder, Kind::ITunesLibrary,
                                                              Kind::ITunesPlaylist)),
                         caseName);

} // namespace
