// The player's use counts and ratings through the real libraries: listed where the player keeps them, read
// afresh at a later connection even where the rest of a track comes from the kept list, and counted against
// the list kept when the player was last disconnected.
#include "DeviceFixture.h"
#include "bus/VirtualBus.h"
#include "device/TrackListCache.h"
#include "model/Track.h"
#include "mtp/MtpCodes.h"
#include "platform/Log.h"
#include "store/Profiles.h"
#include "tools/ScrobblerLog.h"

#include <map>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::StoreObject;

namespace {

// The trace check matches this operation by its second parameter, the property code.
constexpr std::uint32_t kGetObjectPropValue = testbed::mtp::OC::GetObjectPropValue;
constexpr std::uint32_t kRating = testbed::mtp::OPC::Rating;
constexpr std::uint32_t kUseCount = testbed::mtp::OPC::UseCount;
// Large enough for the three tracks the first test changes, and the size each full listing is
// checked against.
constexpr int kTracks = 12;

// One player under test. `counts` selects the expected values, since the test body is the same for
// players with and without counts.
struct PlayCountCase {
    const char* name;
    Family family;
    const char* profile; // MTP only
    bool counts;         // the player keeps use counts and ratings
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of PlayCountCase; failures then show the name instead of raw bytes.
void PrintTo(const PlayCountCase& c, std::ostream* os) {
    *os << c.name;
}

// DeviceTest supplies the fixture and WithParamInterface adds GetParam(), which SetUp() already
// relies on.
class PlayCountTest : public DeviceTest, public ::testing::WithParamInterface<PlayCountCase> {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        std::shared_ptr<testbed::Store> made = makeStore(GetParam().family, kTracks);
        // A null profile, as in the njb3 case, skips the MTP setup.
        if (GetParam().profile) {
            ASSERT_TRUE(testbed::applyMtpProfile(*made, GetParam().profile));
            // Set after the profile is applied, so that a latency from the profile cannot override
            // it.
            made->mtp.transactionLatencyUs = 0;
        }
        {
            auto lock = made->lock();
            // Counts run from 1 to 12, never 0. A listed 0 therefore shows that the count was not
            // taken from the player, and lowering a count by one cannot wrap below zero.
            std::uint32_t count = 1;
            for (const StoreObject* track : made->ofKind(StoreObject::Kind::Track)) {
                // ofKind() gives pointers to const, so the object is looked up again by its
                // identifier to be changed.
                StoreObject* object = made->find(track->id);
                object->useCount = count++;
                object->rating = 20;
            }
        }
        plug(made);
        connect();
    }

    // Keyed by identifier, so two listings can be compared without relying on their order. The map
    // shares ownership of the tracks.
    std::map<quint32, std::shared_ptr<Track>> byID(const TrackList& tracks) const {
        std::map<quint32, std::shared_ptr<Track>> found;
        for (const std::shared_ptr<Track>& track : tracks)
            found[track->itemID()] = track;
        return found;
    }

    // The reads of one property of any object since the trace began.
    static std::size_t propertyReads(std::uint32_t property) {
        // The size check comes before params[1], so an operation with fewer than two parameters is
        // passed over.
        std::size_t reads = 0;
        for (const testbed::TraceEntry& entry : testbed::VirtualBus::instance().trace())
            if (entry.kind == testbed::TraceEntry::Kind::Operation && entry.code == kGetObjectPropValue &&
                entry.params.size() >= 2 && entry.params[1] == property)
                ++reads;
        return reads;
    }
};

TEST_P(PlayCountTest, CountsAreListedWhereKeptAndThePlaysSinceTheLastConnectionCounted) {
    const bool counts = GetParam().counts;
    std::shared_ptr<TrackList> first = run([this] { return njb->tracks(); });
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), std::size_t(kTracks));
    EXPECT_EQ(njb->keepsPlayCounts(), counts);
    {
        auto lock = store->lock();
        for (const std::shared_ptr<Track>& track : *first) {
            const StoreObject* object = store->find(track->itemID());
            ASSERT_TRUE(object);
            // The store holds a count for every track whichever player it is, so a player without
            // counts must list 0 although the object has one.
            EXPECT_EQ(track->useCount(), counts ? object->useCount : 0u) << track->itemID();
            EXPECT_EQ(track->rating(), counts ? qint32(object->rating) : 0) << track->itemID();
        }
    }
    NJB::PlayCounts base = njb->playCounts();
    ASSERT_TRUE(base.now);
    EXPECT_EQ(base.now->size(), first->size());
    EXPECT_FALSE(base.earlier) << "nothing was kept before the first connection";

    // Between the connections the player plays one track three times, has another's count go down, and
    // the user rates a third on the player; none of it changes a file.
    const quint32 played = first->at(0)->itemID();
    const quint32 lowered = first->at(1)->itemID();
    const quint32 rated = first->at(2)->itemID();
    // The changes come after the disconnect, so the list kept at that point still has the old
    // counts.
    run([this] { njb->disconnect(); });
    {
        auto lock = store->lock();
        store->find(played)->useCount += 3;
        store->find(lowered)->useCount -= 1;
        store->find(rated)->rating = 100;
    }
    connect();
    std::shared_ptr<TrackList> second = run([this] { return njb->tracks(); });
    ASSERT_TRUE(second);
    const auto now = byID(*second);
    const auto before = byID(*first);
    EXPECT_EQ(now.at(played)->useCount(), counts ? before.at(played)->useCount() + 3 : 0u);
    EXPECT_EQ(now.at(lowered)->useCount(), counts ? before.at(lowered)->useCount() - 1 : 0u);
    EXPECT_EQ(now.at(rated)->rating(), counts ? 100 : 0);
    EXPECT_EQ(njb->keepsPlayCounts(), counts);
    // The remaining checks need counts to compare, so the android and njb3 cases end here.
    if (!counts) {
        EXPECT_EQ(propertyReads(kUseCount), 0u) << "a player without counts is never asked for one";
        EXPECT_EQ(propertyReads(kRating), 0u);
        return;
    }

    base = njb->playCounts();
    ASSERT_TRUE(base.now);
    ASSERT_TRUE(base.earlier);
    ASSERT_TRUE(base.keptAt.isValid());
    EXPECT_LE(base.keptAt, base.listedAt);
    // The earlier list must hold the first connection's count; with the new one, the difference
    // would be 0 and no play would be found.
    EXPECT_EQ(byID(*base.earlier).at(played)->useCount(), before.at(played)->useCount());
    // Capturing starts before playsSince(), which is expected to log the lowered count.
    Log::Capture log;
    const std::vector<ScrobblerLog::Play> plays =
        ScrobblerLog::playsSince(*base.earlier, *base.now, base.keptAt, base.listedAt);
    // A count going from 1 to 4 gives three plays. The lowered count gives none, only a log line,
    // and a changed rating is not a play.
    ASSERT_EQ(plays.size(), 3u);
    for (const ScrobblerLog::Play& play : plays)
        EXPECT_EQ(play.track->itemID(), played);
    EXPECT_TRUE(log.containsPrefix(u"The use count of track %1 "_s.arg(lowered)));

    // A write during the connection drops the kept file; what the plays are counted from stays.
    std::shared_ptr<Track> gone = now.at(rated);
    ASSERT_TRUE(run([&] { return njb->deleteTrack(gone); })->success());
    EXPECT_FALSE(QFile::exists(TrackListCache().pathFor(njb->deviceIDString())));
    base = njb->playCounts();
    ASSERT_TRUE(base.earlier);
    // Still 12 after the deletion: the earlier list is not cut down to what the player now holds.
    EXPECT_EQ(base.earlier->size(), std::size_t(kTracks));
}

// A re-tag writes every property the player has: the count and the rating go back as the player holds
// them, not as 0.
class RetagCountTest : public PlayCountTest {};

TEST_P(RetagCountTest, ARetagLeavesTheCountAsItWas) {
    std::shared_ptr<TrackList> tracks = run([this] { return njb->tracks(); });
    ASSERT_TRUE(tracks);
    const std::shared_ptr<Track> chosen = tracks->back();
    // With a count of 0, a re-tag that wrote 0 would go unnoticed.
    ASSERT_GT(chosen->useCount(), 0u);
    // The edit goes into a separate Track, so `chosen` keeps the listed values for the comparison
    // below.
    std::shared_ptr<Track> edited = Track::initWithTrack(*chosen);
    edited->setTitle(u"Another title"_s);
    ASSERT_TRUE(run([&] { return njb->changeTrackTagTo(edited, chosen); })->success());
    auto lock = store->lock();
    const StoreObject* object = store->find(chosen->itemID());
    ASSERT_TRUE(object);
    EXPECT_EQ(object->title, "Another title");
    EXPECT_EQ(object->useCount, chosen->useCount());
    EXPECT_EQ(object->rating, 20u);
}

INSTANTIATE_TEST_SUITE_P(Players, PlayCountTest,
                         ::testing::Values(PlayCountCase{"ideal", Family::Mtp, "ideal", true},
                                           PlayCountCase{"sansa", Family::Mtp, "sansa", true},
                                           PlayCountCase{"android", Family::Mtp, "android", false},
                                           PlayCountCase{"njb3", Family::Njb3, nullptr, false}),
                         [](const ::testing::TestParamInfo<PlayCountCase>& param) {
                             // GoogleTest allows only letters, digits and underscores here, and
                             // names must be unique within the suite.
                             return std::string(param.param.name);
                         });

// Only players that keep counts, because the test requires a listed count above 0.
INSTANTIATE_TEST_SUITE_P(Players, RetagCountTest,
                         ::testing::Values(PlayCountCase{"ideal", Family::Mtp, "ideal", true},
                                           PlayCountCase{"sansa", Family::Mtp, "sansa", true}),
                         [](const ::testing::TestParamInfo<PlayCountCase>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
