#include "DeviceFixture.h"
#include "model/Track.h"
#include "store/Profiles.h"

#include <map>
#include <string>

using namespace Qt::StringLiterals;
using testbed::Family;
using testbed::StoreObject;

namespace {

constexpr std::uint16_t kGetObjectPropValue = 0x9803;
constexpr int kTracks = 600;

// A player of each kind the track listing treats apart: libmtp's own listing (the ideal player's whole-store
// list, the unlisted phone's list per object), the listed phone read property by property, and libnjb.
struct ListingCase {
    const char* name;
    Family family;
    const char* profile; // MTP only
    bool inSteps;        // rows come in batches of at most NJB::trackBatchSize while the listing runs
};

class TrackListingTest : public DeviceTest, public ::testing::WithParamInterface<ListingCase> {
protected:
    void plugPlayer() {
        std::shared_ptr<testbed::Store> made = makeStore(GetParam().family, kTracks);
        if (GetParam().profile) {
            ASSERT_TRUE(testbed::applyMtpProfile(*made, GetParam().profile));
            made->mtp.transactionLatencyUs = 0;
        }
        plug(made);
        connect();
    }

    std::map<std::uint32_t, const StoreObject*> storeTracks() const {
        std::map<std::uint32_t, const StoreObject*> byId;
        for (const StoreObject* object : objectsOfKind(*store, StoreObject::Kind::Track))
            byId[object->id] = object;
        return byId;
    }

    // Lists on the worker, keeping every batch handed on; `onBatch` runs on the worker after each.
    std::shared_ptr<TrackList> list(std::vector<std::shared_ptr<TrackList>>& batches, bool& stopped,
                                    const std::function<void()>& onBatch = {}) {
        return run([&] {
            return njb->tracks(
                [&](const std::shared_ptr<TrackList>& batch) {
                    batches.push_back(batch);
                    if (onBatch)
                        onBatch();
                },
                &stopped);
        });
    }
};

TEST_P(TrackListingTest, BatchesMakeUpTheListWithThePlayersTags) {
    plugPlayer();
    const std::size_t propertyReadsBefore = operations(kGetObjectPropValue).size();
    std::vector<std::shared_ptr<TrackList>> batches;
    bool stopped = true;
    std::shared_ptr<TrackList> tracks = list(batches, stopped);
    ASSERT_TRUE(tracks);
    EXPECT_FALSE(stopped);
    ASSERT_EQ(tracks->size(), std::size_t(kTracks));

    // The batches hold the records of the answer, in its order, each once.
    TrackList joined;
    for (const auto& batch : batches) {
        if (GetParam().inSteps) {
            EXPECT_LE(batch->size(), NJB::trackBatchSize);
        }
        joined.insert(joined.end(), batch->begin(), batch->end());
    }
    EXPECT_EQ(joined, *tracks);
    if (GetParam().inSteps) {
        EXPECT_GE(batches.size(), std::size_t(kTracks) / NJB::trackBatchSize + 1);
    }

    const auto expected = storeTracks();
    ASSERT_EQ(expected.size(), std::size_t(kTracks));
    for (const std::shared_ptr<Track>& track : *tracks) {
        const auto at = expected.find(track->itemID());
        ASSERT_NE(at, expected.end()) << track->itemID();
        const StoreObject& object = *at->second;
        EXPECT_EQ(track->title(), QString::fromStdString(object.title));
        EXPECT_EQ(track->artist(), QString::fromStdString(object.artist));
        EXPECT_EQ(track->album(), QString::fromStdString(object.album));
        EXPECT_EQ(track->genre(), QString::fromStdString(object.genre));
        EXPECT_EQ(track->year(), object.year);
        EXPECT_EQ(track->trackNumber(), object.trackNumber);
        EXPECT_EQ(track->length(), object.durationMs / 1000);
        EXPECT_EQ(track->filesize(), object.content.size());
    }

    // The phone read property by property is asked for what the list shows and each track's size, not for
    // the fourteen properties libmtp's own listing reads.
    if (GetParam().profile && std::string(GetParam().profile) == "android") {
        EXPECT_LE(operations(kGetObjectPropValue).size() - propertyReadsBefore, std::size_t(kTracks) * 9);
    }

    // The counts are in the status line, up to the end.
    const QString last = u"Reading tracks: %1 of "_s.arg(kTracks);
    bool counted = false;
    for (const QString& text : view.texts)
        counted = counted || text.startsWith(u"Reading tracks: "_s);
    EXPECT_TRUE(counted);
    if (GetParam().inSteps && GetParam().family == Family::Mtp) {
        EXPECT_NE(std::find(view.texts.begin(), view.texts.end(), last + QString::number(kTracks)),
                  view.texts.end());
    }
}

TEST_P(TrackListingTest, AStoppedListingIsNeitherKeptNorAnsweredAndTheNextOneIsWhole) {
    plugPlayer();
    std::vector<std::shared_ptr<TrackList>> batches;
    bool stopped = false;
    // The user's cancel arrives with the first rows.
    std::shared_ptr<TrackList> tracks = list(batches, stopped, [&] { njb->cancelCurrentTransaction(); });
    EXPECT_FALSE(tracks);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(njb->cachedTrackList());
    std::size_t read = 0;
    for (const auto& batch : batches)
        read += batch->size();
    if (GetParam().inSteps) {
        EXPECT_LT(read, std::size_t(kTracks));
    }
    EXPECT_TRUE(njb->isConnected());

    batches.clear();
    tracks = list(batches, stopped);
    ASSERT_TRUE(tracks);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(tracks->size(), std::size_t(kTracks));
    ASSERT_TRUE(njb->cachedTrackList());
    EXPECT_EQ(njb->cachedTrackList()->size(), std::size_t(kTracks));
}

INSTANTIATE_TEST_SUITE_P(
    Players, TrackListingTest,
    ::testing::Values(ListingCase{"ideal", Family::Mtp, "ideal", false},
                      ListingCase{"android", Family::Mtp, "android", true},
                      ListingCase{"android_unlisted", Family::Mtp, "android-unlisted", false},
                      ListingCase{"njb3", Family::Njb3, nullptr, true}),
    [](const ::testing::TestParamInfo<ListingCase>& param) { return std::string(param.param.name); });

// A disconnect from the window while a slow phone lists: the listing stops at the next track instead of
// running to its end, and nothing of it is kept.
TEST_F(DeviceTest, ADisconnectDuringTheListingStopsIt) {
    std::shared_ptr<testbed::Store> made = makeStore(Family::Mtp, 200);
    ASSERT_TRUE(testbed::applyMtpProfile(*made, "android"));
    made->mtp.transactionLatencyUs = 500;
    plug(made);
    connect();
    std::atomic<std::size_t> read{0};
    std::atomic<bool> answered{false};
    bool stopped = false;
    std::shared_ptr<std::atomic<bool>> done = startTask([&] {
        std::shared_ptr<TrackList> tracks =
            njb->tracks([&](const std::shared_ptr<TrackList>& batch) { read += batch->size(); }, &stopped);
        answered = bool(tracks);
    });
    ASSERT_TRUE(serveUntil([&] { return read.load() > 0; }));
    njb->disconnect();
    ASSERT_TRUE(serveUntil([&] { return done->load(); }));
    EXPECT_FALSE(answered.load());
    EXPECT_TRUE(stopped);
    EXPECT_LT(read.load(), std::size_t(200));
    EXPECT_FALSE(njb->isConnected());
    EXPECT_FALSE(njb->cachedTrackList());
}

} // namespace
