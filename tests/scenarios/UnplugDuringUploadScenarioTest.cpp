// The cable comes out in the middle of an upload from the data view and goes in again: the upload's row says
// why it failed, the window says the player is gone, the player keeps nothing half-sent, the program
// connects again by itself, and the same upload then goes through. A plain file goes into the player's files,
// an MP3 file into its tracks.
#include "StoryFixture.h"
#include "TagFixtures.h"
#include "model/Directory.h"
#include "model/Track.h"
#include "tags/ID3Tagger.h"

#include <QRegularExpression>

using namespace stories;
using testbed::StoreObject;

namespace {

struct UnplugCase {
    Family family;
    bool track;
};

void PrintTo(const UnplugCase& c, std::ostream* out) {
    *out << familyName(c.family) << (c.track ? " track" : " file");
}

std::string unplugName(const ::testing::TestParamInfo<UnplugCase>& info) {
    return familyName(info.param.family) + (info.param.track ? "_Track" : "_File");
}

class UnplugDuringUpload : public StoryTest, public ::testing::WithParamInterface<UnplugCase> {
protected:
    Family family() const { return GetParam().family; }
    StoreObject::Kind kind() const {
        return GetParam().track ? StoreObject::Kind::Track : StoreObject::Kind::File;
    }

    void SetUp() override {
        StoryTest::SetUp();
        settings().setBool(u"connectOnPlug"_s, true);
    }
    std::shared_ptr<MyItem> onPlayer(const QStringList& path) {
        return njb().readDataFileTree(
            [&] { return dataTab().baseDir() ? dataTab().baseDir()->itemWithPath(path) : nullptr; });
    }
    // Sizes of the player's files or tracks in its store, whatever state they are in.
    std::vector<std::uint64_t> stored(StoreObject::Kind kind) {
        auto lock = store->lock();
        std::vector<std::uint64_t> sizes;
        for (const auto& [id, object] : store->objects())
            if (object.kind == kind)
                sizes.push_back(object.content.size());
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    }
    // Sizes of the player's files as the libraries' tools list them; mtp-files also lists the tracks, which
    // lie in the music folder.
    std::vector<std::uint64_t> listedFiles() {
        std::vector<std::uint64_t> sizes;
        for (const auto& [path, size] : toolListing())
            if (size >= 0 && !(family() == Family::Mtp && path.startsWith(u"Music/"_s)))
                sizes.push_back(std::uint64_t(size));
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    }
    std::vector<std::uint64_t> listedTracks() {
        const bool mtp = family() == Family::Mtp;
        const QString output = LibraryTools::run(playerDir, {mtp ? u"mtp-tracks"_s : u"njb-tracks"_s});
        static const QRegularExpression size(uR"(^(?:File size|FILE SIZE:) (\d+))"_s);
        std::vector<std::uint64_t> sizes;
        for (const QString& line : output.split(u'\n'))
            if (const auto match = size.match(line.trimmed()); match.hasMatch())
                sizes.push_back(match.captured(1).toULongLong());
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    }
};

TEST_P(UnplugDuringUpload, TheRowFailsNothingHalfSentStaysAndTheRetrySucceeds) {
    const bool track = GetParam().track;
    const QString name = track ? u"big.mp3"_s : u"big.bin"_s;
    const QString home = scratch.filePath(u"home"_s);
    const QString big = home + u"/Set/"_s + name;
    ASSERT_TRUE(QDir().mkpath(home + u"/Set"_s));
    if (track) {
        ASSERT_TRUE(TagFixtures::writeFile(big, TagFixtures::mp3Frames(7600)));
        // A first-generation player refuses a track without a title.
        Track tags;
        tags.setFullPath(big);
        tags.setTitle(u"Big"_s);
        tags.setArtist(u"Someone"_s);
        ASSERT_TRUE(ID3Tagger::writeTrack(tags));
    } else {
        UiTest::writePatternFile(big, 3 << 20, 9);
    }
    // Queued behind the big one, so it comes to run while the player is away.
    UiTest::writePatternFile(home + u"/Set/then.txt"_s, 3000, 10);
    const std::uint64_t size = std::uint64_t(QFileInfo(big).size());
    // The first-generation player keeps no folders, and its rows say so.
    const QStringList rows =
        family() == Family::Njb1
            ? QStringList{u"Uploading file 'Set/%1' to the top level (this player keeps no folders)"_s.arg(
                              name),
                          u"Uploading file 'Set/then.txt' to the top level (this player keeps no folders)"_s}
            : QStringList{u"Uploading file '%1'"_s.arg(name), u"Uploading file 'then.txt'"_s};
    openWindow();
    showView(MainController::DataView);
    plugSaved(family());
    ASSERT_TRUE(waitFor([&] { return njb().isConnected(); })) << "plugging in connects";
    ASSERT_TRUE(drained());

    clickLocal(home, u"Set"_s);
    testbed::VirtualBus::instance().setBandwidthLimit(1 << 20);
    const std::size_t uploadRow = rowCount();
    menu(MenuController::CopyToNJB);
    ASSERT_TRUE(filesFound());
    ASSERT_EQ(rowDescriptions(uploadRow), rows);
    ASSERT_TRUE(waitFor([&] { return controller->windowMain()->taskProgress() > 5; }));
    ASSERT_EQ(rowState(int(uploadRow)), QueueTabItem::Running);

    unplug();
    ASSERT_TRUE(waitFor([&] { return !njb().isConnected(); }));
    ASSERT_TRUE(drained());
    testbed::VirtualBus::instance().setBandwidthLimit(0);
    EXPECT_EQ(rowState(int(uploadRow)), QueueTabItem::Error);
    EXPECT_TRUE(rowResult(int(uploadRow)).startsWith(u"The player was disconnected"_s))
        << rowResult(int(uploadRow)).toStdString();
    EXPECT_EQ(rowText(uploadRow, u"Status"_s).section(u' ', -1), u"Error"_s);
    EXPECT_EQ(rowState(int(uploadRow) + 1), QueueTabItem::Error);
    EXPECT_EQ(statusLine(), u"Disconnected"_s);
    EXPECT_EQ(controller->connectButton()->text(), u"Connect"_s);
    EXPECT_FALSE(dataTab().copyToNJBButton()->isEnabled());
    EXPECT_TRUE(stored(StoreObject::Kind::File).empty()) << "a file was kept";
    EXPECT_TRUE(stored(StoreObject::Kind::Track).empty()) << "a half-sent track was kept";

    // In again: the program connects by itself and lists the player's files afresh.
    std::size_t first = rowCount();
    plugged = testbed::VirtualBus::instance().plug(testbed::makePlayer(store));
    ASSERT_TRUE(waitFor([&] { return njb().isConnected(); }));
    ASSERT_TRUE(drained());
    ASSERT_GT(rowCount(), first);
    EXPECT_EQ(rowDescription(first), u"Connecting to the player"_s);
    expectRowsFinished(first);
    EXPECT_EQ(statusLine(), u"Connected"_s);
    EXPECT_TRUE(dataTab().baseDir());
    EXPECT_TRUE(listedFiles().empty());
    EXPECT_TRUE(listedTracks().empty());

    // The same upload again, as the user does it.
    clickLocal(home, u"Set"_s);
    first = rowCount();
    menu(MenuController::CopyToNJB);
    ASSERT_TRUE(drained());
    ASSERT_EQ(rowDescriptions(first), rows);
    expectRowsFinished(first);
    // A track goes into the track list, not the file tree.
    const QStringList where = family() == Family::Njb1 ? QStringList{} : QStringList{u"Set"_s};
    EXPECT_EQ(bool(onPlayer(where + QStringList{name})), !track);
    EXPECT_TRUE(onPlayer(where + QStringList{u"then.txt"_s}));
    const std::vector<std::uint64_t> files =
        track ? std::vector<std::uint64_t>{3000} : std::vector<std::uint64_t>{3000, size};
    const std::vector<std::uint64_t> tracks =
        track ? std::vector<std::uint64_t>{size} : std::vector<std::uint64_t>{};
    EXPECT_EQ(stored(StoreObject::Kind::File), files);
    EXPECT_EQ(stored(StoreObject::Kind::Track), tracks);
    EXPECT_EQ(listedFiles(), files);
    EXPECT_EQ(listedTracks(), tracks);
}

INSTANTIATE_TEST_SUITE_P(Players, UnplugDuringUpload,
                         ::testing::Values(UnplugCase{Family::Mtp, false}, UnplugCase{Family::Mtp, true},
                                           UnplugCase{Family::Njb3, false}, UnplugCase{Family::Njb3, true},
                                           UnplugCase{Family::Njb1, false}, UnplugCase{Family::Njb1, true}),
                         unplugName);

} // namespace
