/*
 * Runs a track with edited tags through a simulated MTP player that stores files but does not take
 * tag changes. The fixture fills a store with three tagged MP3 files and a playlist, then plugs it
 * in and connects. The test first lets a tag change be refused, then has the track sent again,
 * with one operation made to fail in some cases. Afterwards it compares the store, the playlist
 * and the cached list with what success or failure has to leave behind. The cases at the end
 * choose the failing step and whether a local file is at hand.
 */
#include "DeviceFixture.h"
#include "TagFixtures.h"
#include "model/Track.h"
#include "mtp/MtpCodes.h"
#include "mtp/MtpPlayer.h"
#include "store/Profiles.h"
#include "tags/ID3Tagger.h"

#include <QDir>

#include <algorithm>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::StoreObject;

namespace {

// GetObject is only counted in the trace, to see whether the track was downloaded. The other three
// are the operations a case can have refused.
constexpr std::uint16_t kGetObject = testbed::mtp::OC::GetObject;
constexpr std::uint16_t kSendObject = testbed::mtp::OC::SendObject;
constexpr std::uint16_t kDeleteObject = testbed::mtp::OC::DeleteObject;
constexpr std::uint16_t kSetObjectReferences = testbed::mtp::OC::SetObjectReferences;

struct ResendCase {
    const char* name;
    std::uint16_t failing; // the operation the player refuses during the resend; 0 for none
    bool localCopy;        // the user's own file is the player's
};

// A phone that keeps the tags its files hold, with three tagged MP3 tracks and a playlist that holds the
// second between the others.
class ResendTest : public DeviceTest, public ::testing::WithParamInterface<ResendCase> {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        auto made = testbed::Store::create(Family::Mtp);
        ASSERT_TRUE(testbed::applyMtpProfile(*made, "android"));
        made->mtp.transactionLatencyUs = 0;
        // The default folders have to exist before the Music folder is looked up. Without one the
        // tracks go under parent 0.
        made->ensureDefaultFolders();
        const StoreObject* music = made->rootFolder("Music");
        std::vector<std::uint32_t> references;
        for (const char* title : {"One", "Two", "Three"}) {
            const QString path = QDir(scratch.path()).filePath(QString::fromLatin1(title) + u".mp3"_s);
            ASSERT_TRUE(TagFixtures::writeFile(path, TagFixtures::mp3Frames(8)));
            std::shared_ptr<Track> tags = Track::initWithTrack(Track());
            tags->setFullPath(path);
            tags->setTitle(QString::fromLatin1(title));
            tags->setArtist(u"Ann"_s);
            tags->setAlbum(u"Old"_s);
            tags->setGenre(u"Rock"_s);
            tags->setYear(2001);
            tags->setTrackNumber(std::uint32_t(references.size() + 1));
            // The tags go into the file before its bytes are read, so the stored content and the
            // properties set below agree. The file stays in the scratch folder, where Two.mp3
            // later serves as the local copy.
            ASSERT_TRUE(ID3Tagger::writeTrack(*tags));
            const QByteArray bytes = readFile(path);
            StoreObject object;
            object.kind = StoreObject::Kind::Track;
            object.parentId = music ? music->id : 0;
            object.name = std::string(title) + ".mp3";
            object.format = testbed::mtp::OFC::MP3;
            object.content = testbed::Content::bytes({bytes.begin(), bytes.end()});
            object.title = title;
            object.artist = "Ann";
            object.album = "Old";
            object.genre = "Rock";
            object.year = 2001;
            // The ID is appended only after the track is added, so the size plus one numbers the
            // tracks 1, 2 and 3.
            object.trackNumber = std::uint32_t(references.size() + 1);
            references.push_back(made->add(object).id);
        }
        StoreObject list;
        list.kind = StoreObject::Kind::Playlist;
        list.name = "Mix.pla";
        list.title = "Mix";
        list.format = testbed::mtp::OFC::AbstractAudioVideoPlaylist;
        list.references = references;
        m_playlistID = made->add(list).id;
        m_references = references;
        // The player is plugged in only once the store is complete, so the connection finds all
        // the tracks and the playlist.
        plug(made);
        connect();
    }

    // The cast holds because SetUp creates a store of the Mtp family.
    testbed::MtpPlayer& mtp() { return static_cast<testbed::MtpPlayer&>(*player); }
    std::vector<const StoreObject*> tracksHeld() { return objectsOfKind(*store, StoreObject::Kind::Track); }

    std::uint32_t m_playlistID = 0;
    std::vector<std::uint32_t> m_references;
};

} // namespace

// The tag write is answered OK and changes nothing; the device object then knows the player, and the
// track sent again with its new tags replaces the old one everywhere, or, when a step fails, the player
// keeps the old track, its playlist and no second copy.
TEST_P(ResendTest, TheTrackGoesAgainWithItsNewTagsOrStaysAsItWas) {
    std::shared_ptr<TrackList> tracks = run([this] { return njb->tracks(); });
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->size(), 3u);
    std::shared_ptr<Track> old;
    for (const std::shared_ptr<Track>& track : *tracks)
        if (track->title() == u"Two"_s)
            old = track;
    ASSERT_TRUE(old);
    const std::uint32_t oldID = old->itemID();
    // The edited track is a copy with the same item ID, and old keeps the values the player holds.
    // Both calls below need the pair.
    std::shared_ptr<Track> edited = Track::initWithTrack(*old);
    edited->setGenre(u"Blues"_s);
    // Starts as true, so the false expected below must have been set by the call.
    bool written = true;
    std::shared_ptr<NJBTransactionResult> refused =
        run([&] { return njb->changeTrackTag(edited, old, written); });
    EXPECT_FALSE(refused->success());
    EXPECT_FALSE(written);
    EXPECT_TRUE(njb->keepsFileTags());
    EXPECT_EQ(store->find(oldID)->genre, "Rock");

    // Set only now, since a listed track has no local file of its own. With the path present the
    // resend can read the music from disk.
    if (GetParam().localCopy)
        old->setFullPath(QDir(scratch.path()).filePath(u"Two.mp3"_s));
    if (GetParam().failing) {
        testbed::MtpFault fault;
        fault.operation = GetParam().failing;
        mtp().faults().add(fault);
    }
    // Forgets the operations of the listing and the refused change, so only those of the resend
    // are counted.
    testbed::VirtualBus::instance().clearTrace();
    std::shared_ptr<NJBTransactionResult> result = run([&] { return njb->resendTrackWithTags(edited, old); });
    mtp().faults().clear();
    // On a phone the playlists' .m3u8 files are read too: only the track's own download counts.
    const std::vector<std::uint32_t> fetched = operations(kGetObject);
    // Both sides are truth values: the old track must not be downloaded when there is a local
    // copy, and must be downloaded when there is none.
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), oldID) == 0, GetParam().localCopy)
        << "the local copy saves the download";

    // Held to the end of the test, because the checks follow pointers into the store.
    auto lock = store->lock();
    // Three tracks are right for both outcomes. A success swaps one for another, and a failure
    // must not leave the new copy beside the old one, even where the refused step is the deletion.
    ASSERT_EQ(tracksHeld().size(), 3u) << result->resultString().toStdString();
    if (!GetParam().failing) {
        ASSERT_TRUE(result->success()) << result->resultString().toStdString();
        EXPECT_FALSE(store->find(oldID));
        const std::uint32_t newID = edited->itemID();
        ASSERT_NE(newID, oldID);
        ASSERT_TRUE(store->find(newID));
        EXPECT_EQ(store->find(newID)->genre, "Blues");
        EXPECT_EQ(store->find(newID)->title, "Two");
        // The new ID must take the middle place of the old one. Appending it would change the
        // order of the playlist.
        EXPECT_EQ(store->find(m_playlistID)->references,
                  (std::vector<std::uint32_t>{m_references[0], newID, m_references[2]}));
        std::shared_ptr<TrackList> cached = njb->cachedTrackList();
        ASSERT_TRUE(cached);
        // The cached list is searched by pointer, so it must hold the edited object itself and no
        // longer the old one.
        EXPECT_NE(std::find(cached->begin(), cached->end(), edited), cached->end());
        EXPECT_EQ(std::find(cached->begin(), cached->end(), old), cached->end());
        return;
    }
    EXPECT_FALSE(result->success());
    EXPECT_TRUE(result->resultString().startsWith(u"The player keeps 'Two.mp3' with its old tags"_s))
        << result->resultString().toStdString();
    // After a failure the edited track must carry the old ID again, since that is the only copy
    // the player holds.
    EXPECT_EQ(edited->itemID(), oldID);
    ASSERT_TRUE(store->find(oldID));
    EXPECT_EQ(store->find(oldID)->genre, "Rock");
    EXPECT_EQ(store->find(m_playlistID)->references, m_references);
}

// The failing steps are taken one at a time: sending the file, rewriting the playlist, deleting
// the old copy. The last one also uses the local file, so the download check covers a failing case
// with a local copy as well.
INSTANTIATE_TEST_SUITE_P(Steps, ResendTest,
                         ::testing::Values(ResendCase{"Sent", 0, false},
                                           ResendCase{"FromTheLocalCopy", 0, true},
                                           ResendCase{"SendRefused", kSendObject, false},
                                           ResendCase{"PlaylistRefused", kSetObjectReferences, false},
                                           ResendCase{"OldCopyNotDeleted", kDeleteObject, true}),
                         [](const ::testing::TestParamInfo<ResendCase>& param) {
                             // The name becomes part of the test's name, so it has to be unique
                             // and made of letters, digits or underscores.
                             return std::string(param.param.name);
                         });
