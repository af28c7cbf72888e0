// Injected faults, cancellation at each progress call and unplugging in the middle of a transfer, through the
// real libmtp.
#include "MtpFixture.h"

#include <ostream>
#include <thread>

namespace testbed::test {
namespace {

using Fault = MtpFault;
using Phase = MtpFault::Phase;
using Action = MtpFault::Action;

// These tests put a fault into the player, make an ordinary libmtp call, and check what the call
// returns and what became of the store. The 5000-byte victim is added before the player exists.
// Faults can only be added after plug(), since that is what creates the player they belong to.
class FaultTest : public MtpFixture {
protected:
    void SetUp() override {
        // The base must run first, as it creates the store that the victim goes into.
        MtpFixture::SetUp();
        StoreObject f;
        f.kind = StoreObject::Kind::File;
        f.name = "victim.bin";
        f.content = Content::bytes(pattern(5000, 3));
        victim = store->add(f).id;
    }
    // Answers libmtp's own result, 0 for success. The local file is of no interest here.
    int get(std::uint32_t id) {
        return LIBMTP_Get_File_To_File(device, id, (dir / "got.bin").c_str(), nullptr, nullptr);
    }

    std::uint32_t victim = 0;
};

TEST_F(FaultTest, CommandPhaseAnswersLeaveTheObjectAlone) {
    plug();
    // Only the first DeleteObject is refused, and before it has any effect, so the victim is still
    // there and the second call deletes it.
    player->faults().add({.operation = mtp::OC::DeleteObject,
                          .occurrence = 1,
                          .action = Action::Respond,
                          .responseCode = mtp::RC::GeneralError});
    EXPECT_NE(LIBMTP_Delete_Object(device, victim), 0);
    EXPECT_NE(store->find(victim), nullptr);
    ASSERT_EQ(LIBMTP_Delete_Object(device, victim), 0);
    EXPECT_EQ(store->find(victim), nullptr);
}

TEST_F(FaultTest, BusyForAsManyTimesAsAsked) {
    plug();
    // Starting at the first occurrence and lasting for two, the fault covers calls one and two;
    // the third goes through.
    player->faults().add(
        {.operation = mtp::OC::DeleteObject, .occurrence = 1, .action = Action::Busy, .times = 2});
    EXPECT_NE(LIBMTP_Delete_Object(device, victim), 0);
    EXPECT_NE(LIBMTP_Delete_Object(device, victim), 0);
    EXPECT_EQ(LIBMTP_Delete_Object(device, victim), 0);
    auto ops = player->operations();
    // Guards the indexes below: with fewer than three entries, size() - 3 would wrap around. They
    // count from the end because opening the device adds operations of its own in front.
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[ops.size() - 3].response, mtp::RC::DeviceBusy);
    EXPECT_EQ(ops[ops.size() - 2].response, mtp::RC::DeviceBusy);
    EXPECT_EQ(ops.back().response, mtp::RC::OK);
}

TEST_F(FaultTest, StorageFullRefusesTheNewObject) {
    plug();
    // This operation announces the object before any of its bytes are sent. Refusing it stops the
    // send there, which is why it is still the last operation recorded.
    player->faults().add({.operation = mtp::OC::SendObjectPropList, .action = Action::StorageFull});
    auto before = store->objects().size();
    EXPECT_EQ(sendFile(pattern(100), "no.bin", 0), 0u);
    EXPECT_EQ(store->objects().size(), before);
    EXPECT_EQ(player->operations().back().response, mtp::RC::StoreFull);
}

TEST_F(FaultTest, AResponseFaultStrikesAfterTheOperationRan) {
    plug();
    // The delete is carried out and only its answer is missing. The host sees a failure although
    // the object is gone, so a failed call does not prove that nothing changed.
    player->faults().add(
        {.operation = mtp::OC::DeleteObject, .phase = Phase::Response, .action = Action::NoResponse});
    EXPECT_NE(LIBMTP_Delete_Object(device, victim), 0);
    EXPECT_EQ(store->find(victim), nullptr);
}

TEST_F(FaultTest, BrokenResponsesAndStallsFailTheCall) {
    struct Case {
        const char* name;
        Fault fault;
    };
    // In the response cases the offset counts from the start of the container. Cutting at 6 leaves
    // length and type but no code, and byte 4 is the low byte of the type, so a response's 3
    // becomes 0xFC when its bits are flipped. The silent case stops 2000 bytes into the 5000 of
    // the victim.
    const Case cases[] = {
        {"truncated response",
         {.operation = mtp::OC::GetObject,
          .phase = Phase::Response,
          .action = Action::Truncate,
          .byteOffset = 6}},
        {"error code",
         {.operation = mtp::OC::GetObject,
          .phase = Phase::Response,
          .action = Action::Respond,
          .responseCode = mtp::RC::GeneralError}},
        {"stalled data",
         {.operation = mtp::OC::GetObject, .phase = Phase::Data, .action = Action::Stall, .byteOffset = 0}},
        {"silent data",
         {.operation = mtp::OC::GetObject,
          .phase = Phase::Data,
          .action = Action::NoResponse,
          .byteOffset = 2000}},
        {"wrong response type",
         {.operation = mtp::OC::GetObject,
          .phase = Phase::Response,
          .action = Action::Corrupt,
          .byteOffset = 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes a new player each time, so no fault is left over from the case before. The store
        // and the victim stay the same.
        plug();
        player->faults().add(c.fault);
        EXPECT_NE(get(victim), 0);
        // The handle goes before the bus is reset, as in TearDown. Without this, the next plug()
        // would overwrite `device` and lose the old handle.
        release();
        VirtualBus::instance().reset();
    }
}

TEST_F(FaultTest, UnplugFromAnotherThreadEndsAWaitingTransfer) {
    plug();
    // The player holds the data back for a minute; pulling it out must end the wait, not let the data
    // through.
    player->faults().add({.operation = mtp::OC::GetObject,
                          .phase = Phase::Data,
                          .action = Action::Delay,
                          .byteOffset = 1000,
                          .delay = std::chrono::seconds(60)});
    // The pause lets get() reach the data that is held back at byte 1000, so that the unplug meets
    // a transfer already waiting.
    std::thread other([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        VirtualBus::instance().unplug(plugged);
    });
    EXPECT_NE(get(victim), 0);
    // Must come before the test returns: destroying a thread that is still joinable ends the
    // program, and the thread uses the fixture.
    other.join();
    EXPECT_TRUE(VirtualBus::instance().devices().empty());
}

TEST_F(FaultTest, CorruptedDataIsStoredCorrupted) {
    plug();
    // In the data phase the offset counts the file's own bytes, not the container header: it is
    // stored byte 10 that changes.
    player->faults().add({.operation = mtp::OC::SendObject,
                          .phase = Phase::Data,
                          .action = Action::Corrupt,
                          .byteOffset = 10});
    auto bytes = pattern(3000, 4);
    std::uint32_t id = sendFile(bytes, "c.bin", 0);
    // The send still succeeds. Nothing in the call reports the damage, so it only shows when the
    // store is read back.
    ASSERT_NE(id, 0u);
    auto stored = store->find(id)->content.readAll();
    // Must hold before the loop, which indexes `stored` up to the size of `bytes`.
    ASSERT_EQ(stored.size(), bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(stored[i], i == 10 ? bytes[i] ^ 0xFF : bytes[i]) << i;
}

TEST_F(FaultTest, ADelayedOperationStillSucceeds) {
    plug();
    // Added after plug(), so that opening the device is not what gets delayed.
    player->faults().add({.operation = mtp::OC::GetStorageInfo,
                          .action = Action::Delay,
                          .delay = std::chrono::milliseconds(100)});
    EXPECT_EQ(LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED), 0);
}

// Cancelling through the progress callback at its first, second and third call, on a send and on a get.
struct CancelCase {
    const char* name;
    bool send;
    // Which progress call cancels, counted from 1.
    int cancelAt;
    // The error numbers libmtp should leave behind, in the order of its error stack.
    std::vector<int> errors;
    // Whether the session still works after the cancel. Where it is false, the test makes no
    // further transfer.
    bool usableAfter;
    // How many cancel requests the player should have counted.
    int cancelRequests;
};
// Lets GoogleTest print the case by name instead of dumping its bytes. It is found through the
// type's namespace, so it must stay beside CancelCase.
void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class CancelTest : public MtpFixture, public ::testing::WithParamInterface<CancelCase> {
protected:
    struct Progress {
        int calls = 0;
        int cancelAt = 0;
    };
    // Static because libmtp takes a plain function pointer; the counters come in through the user
    // data, whose const has to be cast away. Any value but 0 cancels. With cancelAt 2, the first
    // call returns 0 and the second 1.
    static int progress(std::uint64_t, std::uint64_t, void const* const data) {
        auto* p = static_cast<Progress*>(const_cast<void*>(data));
        return ++p->calls == p->cancelAt ? 1 : 0;
    }
};

TEST_P(CancelTest, LeavesTheSessionAsLibmtpExpects) {
    const CancelCase& c = GetParam();
    StoreObject f;
    f.kind = StoreObject::Kind::File;
    f.name = "long.bin";
    f.content = Content::synthetic(100'000, 5);
    std::uint32_t existing = store->add(f).id;
    plug();
    auto objectsBefore = store->objects().size();
    Progress p{0, c.cancelAt};
    auto local = dir / "long.bin";
    int rc = 0;
    if (c.send) {
        auto path = writeLocal("sent.mp3", pattern(100'000));
        LIBMTP_track_t* t = LIBMTP_new_track_t();
        // Allocated with strdup because LIBMTP_destroy_track_t frees these strings along with the
        // track.
        t->filename = strdup("sent.mp3");
        t->title = strdup("Sent");
        t->filesize = 100'000;
        t->filetype = LIBMTP_FILETYPE_MP3;
        t->storage_id = store->storages.front().id;
        t->parent_id = folderId("Music");
        rc = LIBMTP_Send_Track_From_File(device, path.c_str(), t, progress, &p);
        LIBMTP_destroy_track_t(t);
        EXPECT_NE(rc, 0);
    } else {
        rc = LIBMTP_Get_File_To_File(device, existing, local.c_str(), progress, &p);
        EXPECT_NE(rc, 0);
    }
    // Reading the errors also clears them, so this must come before the further libmtp calls below
    // can add their own.
    EXPECT_EQ(errors(), c.errors);
    EXPECT_EQ(player->cancelRequests(), c.cancelRequests);
    if (c.usableAfter) {
        EXPECT_EQ(LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED), 0);
        // An object whose data never arrived is not kept.
        EXPECT_EQ(store->objects().size(), objectsBefore);
        EXPECT_NE(sendFile(pattern(1000), "after.bin", 0), 0u);
    }
    // Of the cases below only GetLaterChunk gets here: the half-written local file must be gone.
    if (!c.send && c.usableAfter) {
        EXPECT_FALSE(std::filesystem::exists(local));
    }
}

// The later the cancel, the more there is to undo. A send stopped at its first call needs no
// cancel request, at its second it needs one. A get stopped at call one or two leaves the session
// unusable, while at call three it recovers after two requests. The names become part of the test
// names, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    ProgressCalls, CancelTest,
    ::testing::Values(
        CancelCase{"SendCommandPhase", true, 1, {LIBMTP_ERROR_CANCELLED, LIBMTP_ERROR_GENERAL}, true, 0},
        CancelCase{"SendDataPhase", true, 2, {LIBMTP_ERROR_CANCELLED, LIBMTP_ERROR_GENERAL}, true, 1},
        CancelCase{"GetCommandPhase", false, 1, {LIBMTP_ERROR_CANCELLED}, false, 0},
        CancelCase{"GetFirstPacket", false, 2, {LIBMTP_ERROR_PTP_LAYER, LIBMTP_ERROR_PTP_LAYER}, false, 0},
        CancelCase{"GetLaterChunk", false, 3, {LIBMTP_ERROR_CANCELLED}, true, 2}),
    [](const auto& p) { return p.param.name; });

TEST_F(MtpFixture, ACancelledGetWaitsWhileThePlayerReportsBusy) {
    StoreObject f;
    f.kind = StoreObject::Kind::File;
    f.name = "long.bin";
    f.content = Content::synthetic(100'000, 5);
    std::uint32_t id = store->add(f).id;
    plug();
    player->setBusyAfterCancel(2);
    int calls = 0;
    // Cancels at the third call, the point at which a cancelled get leaves the session usable. It
    // captures nothing, so it converts to the function pointer libmtp wants.
    auto cancelThird = [](std::uint64_t, std::uint64_t, void const* const data) {
        return ++*static_cast<int*>(const_cast<void*>(data)) == 3 ? 1 : 0;
    };
    EXPECT_NE(LIBMTP_Get_File_To_File(device, id, (dir / "x").c_str(), cancelThird, &calls), 0);
    // Two busy answers, then OK: libmtp polled until the player was ready, and the session goes on.
    EXPECT_EQ(player->statusRequests(), 3);
    EXPECT_EQ(LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED), 0);
}

// Pulling the player out in the middle of a send and of a get.
class UnplugTest : public MtpFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(UnplugTest, TheCallFailsAndNothingHalfDoneStays) {
    bool send = GetParam();
    StoreObject f;
    f.kind = StoreObject::Kind::File;
    f.name = "existing.bin";
    f.content = Content::synthetic(100'000, 6);
    std::uint32_t existing = store->add(f).id;
    plug();
    auto objectsBefore = store->objects().size();
    // Strikes at byte 40'000 of 100'000, well inside the data phase in both directions.
    player->faults().add({.operation = send ? mtp::OC::SendObject : mtp::OC::GetObject,
                          .phase = Phase::Data,
                          .action = Action::Unplug,
                          .byteOffset = 40'000});
    if (send) {
        EXPECT_EQ(sendFile(pattern(100'000), "half.bin", 0), 0u);
    } else {
        EXPECT_NE(LIBMTP_Get_File_To_File(device, existing, (dir / "half.bin").c_str(), nullptr, nullptr), 0);
    }
    EXPECT_TRUE(VirtualBus::instance().devices().empty());
    // For a send this shows that the object announced before its data did not stay behind.
    EXPECT_EQ(store->objects().size(), objectsBefore);

    // Whatever libmtp tries next reaches a vanished device.
    EXPECT_NE(LIBMTP_Get_Storage(device, LIBMTP_STORAGE_SORTBY_NOTSORTED), 0);
    // Taken after the extra libmtp call, so that it also holds what was tried on the vanished
    // device.
    auto trace = VirtualBus::instance().trace();
    auto unplug = std::find_if(trace.begin(), trace.end(),
                               [](const TraceEntry& e) { return e.kind == TraceEntry::Kind::Unplug; });
    // Must stop the test here, since the loop starts one past this entry.
    ASSERT_NE(unplug, trace.end());
    for (auto it = unplug + 1; it != trace.end(); ++it) {
        if (it->kind == TraceEntry::Kind::BulkOut || it->kind == TraceEntry::Kind::BulkIn) {
            EXPECT_EQ(it->status, UsbStatus::NoDevice);
        }
    }
    release();

    // The same player plugged in again starts afresh: libmtp opens a session, and both transfers go through.
    replug();
    EXPECT_TRUE(player->sessionOpen());
    auto back = dir / "again.bin";
    ASSERT_EQ(LIBMTP_Get_File_To_File(device, existing, back.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(readLocal(back), store->find(existing)->content.readAll());
    std::uint32_t sent = sendFile(pattern(100'000), "whole.bin", 0);
    ASSERT_NE(sent, 0u);
    // pattern() gives the same bytes for the same size and seed, so the expected content can
    // simply be made again.
    EXPECT_EQ(store->find(sent)->content.readAll(), pattern(100'000));
}

INSTANTIATE_TEST_SUITE_P(Transfers, UnplugTest, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Send" : "Get"; });

} // namespace
} // namespace testbed::test
