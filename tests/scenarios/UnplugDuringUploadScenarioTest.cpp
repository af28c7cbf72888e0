// The cable comes out in the middle of an upload from the data view and goes in again: the upload's row says
// why it failed, the window says the player is gone, the player keeps nothing half-sent, the program
// connects again by itself, and the same upload then goes through. A plain file goes into the player's files,
// an MP3 file into its tracks.
#include "../tags/TagFixtures.h"
#include "GroupBScenario.h"
#include "model/Directory.h"
#include "model/Track.h"
#include "tags/ID3Tagger.h"

#include <QRegularExpression>

using namespace GroupB;
using testbed::StoreObject;

namespace {

struct UnplugCase {
    Family family;
    bool track;
};

void PrintTo(const UnplugCase& c, std::ostream* out) {
    *out << familyName({c.family, 0}) << (c.track ? " track" : " file");
}

std::string unplugName(const ::testing::TestParamInfo<UnplugCase>& info) {
    return familyName({info.param.family, info.index}) + (info.param.track ? "_Track" : "_File");
}

class UnplugDuringUpload : public ScenarioBase, public ::testing::WithParamInterface<UnplugCase> {
protected:
    Family family() const override { return GetParam().family; }
    StoreObject::Kind kind() const {
        return GetParam().track ? StoreObject::Kind::Track : StoreObject::Kind::File;
    }

    void SetUp() override {
        ScenarioBase::SetUp();
        settings().setBool(u"connectOnPlug"_s, true);
    }
    std::shared_ptr<MyItem> onPlayer(const QStringList& path) {
        std::lock_guard guard(njb().dataFileListLock());
        return dataTab().baseDir() ? dataTab().baseDir()->itemWithPath(path) : nullptr;
    }
    // Sizes of the files or tracks in the player's store, whatever state they are in.
    std::vector<std::uint64_t> stored() {
        auto lock = store->lock();
        std::vector<std::uint64_t> sizes;
        for (const auto& [id, object] : store->objects())
            if (object.kind == kind())
                sizes.push_back(object.content.size());
        return sizes;
    }
    // Sizes of the files or tracks as the libraries' tools list them.
    std::vector<qint64> listed() {
        std::vector<qint64> sizes;
        if (!GetParam().track) {
            for (const auto& [path, size] : toolListing())
                if (size >= 0)
                    sizes.push_back(size);
            return sizes;
        }
        {
            auto lock = store->lock();
            store->commit();
        }
        const bool mtp = family() == Family::Mtp;
        const QString output = LibraryTools::run(playerDirectory, {mtp ? u"mtp-tracks"_s : u"njb-tracks"_s});
        static const QRegularExpression size(uR"(^(?:File size|FILE SIZE:) (\d+))"_s);
        for (const QString& line : output.split(u'\n'))
            if (const auto match = size.match(line.trimmed()); match.hasMatch())
                sizes.push_back(match.captured(1).toLongLong());
        return sizes;
    }
};

TEST_P(UnplugDuringUpload, TheRowFailsNothingHalfSentStaysAndTheRetrySucceeds) {
    const QString name = GetParam().track ? u"big.mp3"_s : u"big.bin"_s;
    const QString home = scratch.filePath(u"home"_s);
    ASSERT_TRUE(QDir().mkpath(home));
    if (GetParam().track) {
        ASSERT_TRUE(TagFixtures::writeFile(home + u'/' + name, TagFixtures::mp3Frames(7600)));
        // A first-generation player refuses a track without a title.
        Track tags;
        tags.setFullPath(home + u'/' + name);
        tags.setTitle(u"Big"_s);
        tags.setArtist(u"Someone"_s);
        ASSERT_TRUE(ID3Tagger::writeTrack(tags));
    } else
        writeFile(home + u'/' + name, 3 << 20, 9);
    const qint64 size = QFileInfo(home + u'/' + name).size();
    openWindow();
    showView(MainController::DataView);
    plugPlayer();
    ASSERT_TRUE(waitFor([&] { return njb().isConnected(); })) << "plugging in connects";
    ASSERT_TRUE(drained());

    clickLocal(home, name);
    testbed::VirtualBus::instance().setBandwidthLimit(1 << 20);
    const std::size_t uploadRow = rowCount();
    menu(MenuController::CopyToNJB);
    ASSERT_EQ(rowCount(), uploadRow + 1);
    EXPECT_EQ(rowDescription(uploadRow), u"Uploading file '%1'"_s.arg(name));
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
    EXPECT_EQ(statusLine(), u"Disconnected"_s);
    EXPECT_EQ(controller->connectButton()->text(), u"Connect"_s);
    EXPECT_FALSE(dataTab().copyToNJBButton()->isEnabled());
    EXPECT_TRUE(stored().empty()) << "a half-sent upload was kept";

    // In again: the program connects by itself and lists the player's files afresh.
    std::size_t first = rowCount();
    plugged = testbed::VirtualBus::instance().plug(testbed::makePlayer(store));
    ASSERT_TRUE(waitFor([&] { return njb().isConnected(); }));
    ASSERT_TRUE(drained());
    ASSERT_GT(rowCount(), first);
    EXPECT_EQ(rowDescription(first), u"Connecting to NJB"_s);
    expectFinishedFrom(first);
    EXPECT_EQ(statusLine(), u"Connected"_s);
    EXPECT_TRUE(dataTab().baseDir());
    EXPECT_FALSE(onPlayer({name}));
    EXPECT_TRUE(listed().empty());

    // The same upload again, as the user does it.
    clickLocal(home, name);
    first = rowCount();
    menu(MenuController::CopyToNJB);
    ASSERT_TRUE(drained());
    ASSERT_EQ(descriptionsFrom(first), std::vector<QString>{u"Uploading file '%1'"_s.arg(name)});
    expectFinishedFrom(first);
    // A track goes into the track list, not the file tree.
    EXPECT_EQ(bool(onPlayer({name})), !GetParam().track);
    EXPECT_EQ(stored(), std::vector<std::uint64_t>{std::uint64_t(size)});
    EXPECT_EQ(listed(), std::vector<qint64>{size});
}

INSTANTIATE_TEST_SUITE_P(Players, UnplugDuringUpload,
                         ::testing::Values(UnplugCase{Family::Mtp, false}, UnplugCase{Family::Mtp, true},
                                           UnplugCase{Family::Njb3, false}, UnplugCase{Family::Njb3, true},
                                           UnplugCase{Family::Njb1, false}, UnplugCase{Family::Njb1, true}),
                         unplugName);

} // namespace
