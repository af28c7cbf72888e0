// Injected faults: what libnjb makes of them, and that the player is usable again afterwards.
#include "NjbTestSupport.h"

using namespace testbed;
using namespace njbtest;

namespace {

using NjbFaultTest = NjbTest;

// Picks the command behind NJB_Get_Owner_String: a register read on protocol 3, a request of its
// own otherwise. ReadRegister also serves other registers, such as disk usage, so a protocol-3
// fault built on this needs fault.detail set to the owner register as well.
std::uint32_t ownerCommand(bool protocol3) {
    return protocol3 ? Njb3Op::ReadRegister : Njb1Req::GetOwner;
}

// Each pass reads the owner twice. The first read meets the fault and must return null with an
// error text; the second must return "Before", which shows that the fault was used up and that no
// leftover of the broken reply is taken for the new one.
TEST_P(NjbFaultTest, AFailedReplyIsReportedAndTheNextCommandWorks) {
    store->owner = "Before";
    connect();
    struct Case {
        NjbFault::Kind kind;
        std::size_t bytes;
    };
    const Case cases[] = {
        {NjbFault::Kind::DropReply, 0}, {NjbFault::Kind::ShortRead, 1}, {NjbFault::Kind::EmptyRead, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        NjbFault fault;
        fault.command = ownerCommand(protocol3());
        if (protocol3()) {
            fault.detail = Njb3Register::Owner;
        }
        fault.kind = c.kind;
        fault.bytes = c.bytes;
        player->addFault(fault);
        char* owner = NJB_Get_Owner_String(njb);
        EXPECT_EQ(owner, nullptr);
        // The expectation above does not end the test, so a string that came back against it is
        // still released; freeing null does nothing.
        std::free(owner);
        EXPECT_NE(errors(), "");
        owner = NJB_Get_Owner_String(njb);
        ASSERT_NE(owner, nullptr) << errors();
        EXPECT_STREQ(owner, "Before");
        std::free(owner);
    }
    // A fault still pending here would mean that one of the failures above had another cause.
    EXPECT_EQ(player->pendingFaults(), 0u);
}

// Dropping the reply loses only the answer, as the player has already carried out the write. A -1
// from the setter therefore does not prove that the owner is unchanged: both the store and a fresh
// read give "After".
TEST_P(NjbFaultTest, ALostReplyFailsTheCallButTheChangeIsMade) {
    connect();
    NjbFault fault;
    fault.command = protocol3() ? Njb3Op::WriteRegister : Njb1Req::SetOwner;
    if (protocol3()) {
        fault.detail = Njb3Register::Owner;
    }
    fault.kind = NjbFault::Kind::DropReply;
    player->addFault(fault);
    EXPECT_EQ(NJB_Set_Owner_String(njb, "After"), -1);
    EXPECT_NE(errors(), "");
    EXPECT_EQ(store->owner, "After");
    char* owner = NJB_Get_Owner_String(njb);
    ASSERT_NE(owner, nullptr) << errors();
    EXPECT_STREQ(owner, "After");
    std::free(owner);
}

// Counterpart to the lost reply: a command answered with an error status is not carried out, so
// the track is still in the store after the failed delete.
TEST_P(NjbFaultTest, AnErrorStatusFailsTheCommandAndChangesNothing) {
    const std::uint32_t id = addTrack("Stays", 1000).id;
    connect();
    NjbFault fault;
    fault.command = protocol3() ? Njb3Op::DeleteItem : Njb1Req::DeleteTrack;
    // The meaning of detail depends on the command: here it is the id of the item to delete, for
    // register commands it is the register.
    fault.detail = id;
    fault.status = protocol3() ? 0x000C : 0x01;
    player->addFault(fault);
    EXPECT_EQ(NJB_Delete_Track(njb, id), -1);
    EXPECT_EQ(errors(), protocol3() ? "njb3_delete_item: bad status from Jukebox"
                                    : "njb_delete_track: operation failed");
    // The guard is taken once the libnjb calls are done. The tests here never hold it across such
    // a call, and code added below it should keep to that.
    auto guard = store->lock();
    EXPECT_NE(store->find(id), nullptr);
}

TEST_P(NjbFaultTest, AFailedListingReadLeavesTheNextListingWhole) {
    for (int i = 0; i < 5; ++i) {
        addTrack("Track " + std::to_string(i), 100);
    }
    connect();
    NjbFault fault;
    fault.command = protocol3() ? Njb3Op::List : Njb1Req::NextTrack;
    fault.occurrence = 1;
    fault.kind = NjbFault::Kind::DropReply;
    player->addFault(fault);
    // libnjb ends a failed listing early; it does not resynchronise by itself.
    EXPECT_LT(listTracks().size(), 5u);
    // No reconnect stands between the two listings. The second starts from the first track again
    // instead of going on where the failed one stopped, so it must give all five.
    EXPECT_EQ(listTracks().size(), 5u) << errors();
}

TEST_P(NjbFaultTest, UnplugDuringAnUploadLeavesNoTrack) {
    connect();
    const std::filesystem::path path = writeFile("big.mp3", pattern(400000, 3));
    NjbFault fault;
    fault.command = protocol3() ? Njb3Op::SendChunk : Njb1Req::SendBlock;
    // The fault waits for the third data transfer, so the player already holds part of the file
    // when it vanishes. The file must stay large enough to need three transfers, or the upload
    // would succeed.
    fault.occurrence = 3;
    fault.kind = NjbFault::Kind::Unplug;
    player->addFault(fault);
    njb_songid_t* song = NJB_Songid_New();
    NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Codec(NJB_CODEC_MP3));
    NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Title("Half"));
    NJB_Songid_Addframe(song, NJB_Songid_Frame_New_Length(10));
    u_int32_t id = 0;
    EXPECT_EQ(NJB_Send_Track(njb, path.c_str(), song, nullptr, nullptr, &id), -1);
    NJB_Songid_Destroy(song);
    // The fault itself takes the player off the bus; the test makes no unplug call.
    EXPECT_TRUE(VirtualBus::instance().devices().empty());
    {
        auto guard = store->lock();
        EXPECT_TRUE(store->ofKind(StoreObject::Kind::Track).empty());
    }
    NJB_Close(njb);
    // Kept in step with the handle, so that an ASSERT that leaves the test before the reopen does
    // not leave a closed handle marked as open.
    opened = false;

    // Plugged in again, the player shows no trace of the half-sent track.
    plugged = VirtualBus::instance().plug(player);
    // The earlier discovery describes the connection that was lost, so the full order of discover,
    // open and capture is gone through again before listing.
    int n = 0;
    ASSERT_EQ(NJB_Discover(njbs, 0, &n), 0);
    ASSERT_EQ(n, 1);
    ASSERT_EQ(NJB_Open(njb), 0) << errors();
    opened = true;
    ASSERT_EQ(NJB_Capture(njb), 0) << errors();
    EXPECT_TRUE(listTracks().empty());
}

TEST_P(NjbFaultTest, AFullDiskRefusesUploads) {
    connect();
    NjbFault fault;
    // The fault sits on the free-space query, not on the data transfer, because libnjb asks for
    // the space before it sends and refuses the file by itself.
    fault.command = protocol3() ? Njb3Op::ReadRegister : Njb1Req::DiskUsage;
    if (protocol3()) {
        fault.detail = Njb3Register::DiskUsage;
    }
    fault.kind = NjbFault::Kind::DiskFull;
    player->addFault(fault);
    const std::filesystem::path path = writeFile("doc.txt", pattern(5000, 4));
    u_int32_t id = 0;
    EXPECT_EQ(NJB_Send_File(njb, path.c_str(), "doc.txt", nullptr, nullptr, nullptr, &id), -1);
    EXPECT_EQ(errors(), "NJB_Send_File: block size too big");
    // free starts at 1, so the 0 expected below can only come from the call. This is a later query
    // than the one made during the upload, so the disk stays full after the fault has fired.
    u_int64_t total = 0, free = 1;
    ASSERT_EQ(NJB_Get_Disk_Usage(njb, &total, &free), 0);
    EXPECT_EQ(free, 0u);
    EXPECT_TRUE(listDataFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Models, NjbFaultTest, ::testing::ValuesIn(kModels), modelName);

// The first generation's block and completion requests are retried with sleeps by libnjb; faults on them are
// delivered where libnjb fails at once.
class Njb1RetryFaultTest : public NjbTest {};

// All four cases run in one session, so each failed upload must also leave the player able to
// start the next one.
TEST_P(Njb1RetryFaultTest, BlockAndCompletionFaultsFailWithoutRetrying) {
    connect();
    const std::filesystem::path path = writeFile("f.bin", pattern(150000, 5));
    struct Case {
        std::uint32_t command;
        NjbFault::Kind kind;
        std::uint32_t status;
    };
    const Case cases[] = {
        {Njb1Req::SendBlock, NjbFault::Kind::Status, 0x02},
        {Njb1Req::SendBlock, NjbFault::Kind::DropReply, 0},
        {Njb1Req::TransferComplete, NjbFault::Kind::Status, 0x20},
        {Njb1Req::TransferComplete, NjbFault::Kind::DropReply, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command * 100 + static_cast<std::uint32_t>(c.kind));
        NjbFault fault;
        fault.command = c.command;
        fault.kind = c.kind;
        fault.status = c.status;
        // An upload has one completion, so that fault has to hit the first. The block fault waits
        // for the second block, which leaves a partly received file behind.
        fault.occurrence = c.command == Njb1Req::SendBlock ? 2 : 1;
        player->addFault(fault);
        // Cleared in each pass, so the bound below counts this upload alone. A retry loop would
        // push the count past 3.
        VirtualBus::instance().clearTrace();
        u_int32_t id = 0;
        EXPECT_EQ(NJB_Send_File(njb, path.c_str(), "f.bin", nullptr, nullptr, nullptr, &id), -1);
        EXPECT_NE(errors(), "");
        EXPECT_LE(operations(c.command), 3u);
    }
    // Even the uploads that failed at completion, with all their data sent, leave no file.
    EXPECT_TRUE(listDataFiles().empty());
}

TEST_P(Njb1RetryFaultTest, ARetryLoopHappensOnlyWhenAsked) {
    connect();
    const std::filesystem::path path = writeFile("g.bin", pattern(1000, 6));
    NjbFault fault;
    fault.command = Njb1Req::TransferComplete;
    fault.kind = NjbFault::Kind::Status;
    fault.status = 0x02; // busy
    // Opts in to a status on which libnjb sleeps and retries.
    fault.allowRetryLoops = true;
    player->addFault(fault);
    VirtualBus::instance().clearTrace();
    u_int32_t id = 0;
    // libnjb waits a second and asks again; the fault fired once, so the second completion succeeds.
    EXPECT_EQ(NJB_Send_File(njb, path.c_str(), "g.bin", nullptr, nullptr, nullptr, &id), 0) << errors();
    // The refused completion and its retry; the single file below shows that the retry does not
    // store the data twice.
    EXPECT_EQ(operations(Njb1Req::TransferComplete), 2u);
    EXPECT_EQ(listDataFiles().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Models, Njb1RetryFaultTest, ::testing::Values(kModels[2]), modelName);

} // namespace
