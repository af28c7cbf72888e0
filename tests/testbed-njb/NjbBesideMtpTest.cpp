// One bus for both libraries: libnjb sees only the NJB player, libmtp only the MTP player, with both plugged.
#include "NjbTestSupport.h"
#include "mtp/MtpPlayer.h"

#include <libmtp.h>

using namespace testbed;
using namespace njbtest;

namespace {

class NjbBesideMtpTest : public NjbTest {};

TEST_P(NjbBesideMtpTest, EachLibraryFindsItsOwnPlayer) {
    auto mtpStore = Store::create(Family::Mtp);
    auto mtp = std::make_shared<MtpPlayer>(mtpStore);
    VirtualBus::instance().plug(mtp);
    addTrack("On the jukebox", 1000);
    connect();
    EXPECT_EQ(listTracks().size(), 1u);

    LIBMTP_Init();
    LIBMTP_raw_device_t* raw = nullptr;
    int count = 0;
    ASSERT_EQ(LIBMTP_Detect_Raw_Devices(&raw, &count), LIBMTP_ERROR_NONE);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(raw[0].device_entry.vendor_id, mtpStore->identity.vendorId);
    std::free(raw);

    // Pulling the MTP player out leaves the NJB session alone.
    VirtualBus::instance().unplug(mtp.get());
    EXPECT_EQ(listTracks().size(), 1u) << errors();
    int n = 0;
    ASSERT_EQ(NJB_Discover(njbs + 1, 0, &n), 0);
    EXPECT_EQ(n, 1);
}

INSTANTIATE_TEST_SUITE_P(Models, NjbBesideMtpTest, ::testing::Values(kModels[0], kModels[2]), modelName);

} // namespace
