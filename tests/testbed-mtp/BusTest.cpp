// The virtual bus at the USB level: how the player's IN pipe ends its messages (short packets, zero-length
// packets, overflow), and what a vanished device answers.
#include "bus/VirtualBus.h"
#include "mtp/MtpPlayer.h"
#include "mtp/PtpCodec.h"
#include "store/Store.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testbed::test {
namespace {

using namespace std::chrono_literals;

// Each test starts with an MTP store, a player plugged into the shared bus and a session already
// open. send() packs an operation into a command container, read() takes one bulk IN transfer, and
// response() takes the next one as the answer. A test that expects data must therefore read it to
// its end before it calls response(), or data bytes are taken for the response. command() suits
// operations that bring no data phase, or ones refused before it.
class BusTest : public ::testing::Test {
protected:
    void SetUp() override {
        store = Store::create(Family::Mtp);
        player = std::make_shared<MtpPlayer>(store);
        plugged = VirtualBus::instance().plug(player);
        // This uses transaction id 0, so the first operation in a test body carries 1.
        ASSERT_EQ(command(mtp::OC::OpenSession, {1}), mtp::RC::OK);
    }
    void TearDown() override { VirtualBus::instance().reset(); }

    // A failed ASSERT here only returns from send(); the test itself goes on to whatever read
    // follows.
    void send(std::uint16_t code, std::vector<std::uint32_t> params) {
        ptp::Writer w;
        // The length counts the whole container: 4 bytes of length, 2 of type, 2 of code and 4 of
        // transaction id, then 4 per parameter. OpenSession with one parameter gives 16.
        w.u32(static_cast<std::uint32_t>(12 + 4 * params.size()));
        // Type 1 marks a command container.
        w.u16(1);
        w.u16(code);
        w.u32(tid++);
        for (std::uint32_t p : params)
            w.u32(p);
        ASSERT_TRUE(VirtualBus::instance().bulkOut(plugged, MtpPlayer::kBulkOut, w.data(), 1000ms).ok());
    }
    // The buffer's size is the size of the transfer the host asks for: 512 bytes take a single
    // full packet, 16384 a whole data phase of the small files here. How much arrived is in the
    // result's length, not in the buffer's size.
    UsbResult read(std::vector<std::uint8_t>& buffer) {
        return VirtualBus::instance().bulkIn(plugged, MtpPlayer::kBulkIn, buffer, 1000ms);
    }
    // Answers 0 for a failed or too short transfer, which matches no code the tests expect. The
    // code is little-endian at bytes 6 and 7, so 0x01 0x20 reads as 0x2001. The container type is
    // not looked at.
    std::uint16_t response() {
        std::vector<std::uint8_t> buf(512);
        UsbResult r = read(buf);
        if (!r.ok() || r.length < 12)
            return 0;
        return static_cast<std::uint16_t>(buf[6] | (buf[7] << 8));
    }
    std::uint16_t command(std::uint16_t code, std::vector<std::uint32_t> params) {
        send(code, std::move(params));
        return response();
    }
    // The size also gives the name, so two calls with 1012 add two objects named f1012. The tests
    // address each by the id returned here, which keeps the shared name harmless.
    std::uint32_t file(std::uint64_t size) {
        StoreObject f;
        f.kind = StoreObject::Kind::File;
        f.name = "f" + std::to_string(size);
        f.content = Content::synthetic(size, size);
        return store->add(f).id;
    }

    std::shared_ptr<Store> store;
    std::shared_ptr<MtpPlayer> player;
    PluggedDevicePtr plugged;
    // Goes up by one with each send(). Tests change it by hand to break the sequence or to start a
    // new session at 0.
    std::uint32_t tid = 0;
};

TEST_F(BusTest, ADataPhaseEndingOnAFullPacketIsClosedByAZeroLengthPacket) {
    // 12 + 1012 = 1024 bytes: two full packets and then a zero-length one.
    send(mtp::OC::GetObject, {file(1012)});
    // Exactly one packet long, so each read below shows a single packet of the phase.
    std::vector<std::uint8_t> packet(512);
    EXPECT_EQ(read(packet).length, 512u);
    EXPECT_EQ(read(packet).length, 512u);
    UsbResult zlp = read(packet);
    EXPECT_TRUE(zlp.ok());
    EXPECT_EQ(zlp.length, 0u);
    // The empty packet had to be read first: response() would have taken it for a short answer and
    // returned 0.
    EXPECT_EQ(response(), mtp::RC::OK);

    // A larger buffer takes the whole phase and its zero-length packet in one transfer.
    send(mtp::OC::GetObject, {file(1012)});
    // 1024 bytes do not fill this buffer and neither packet is short, so it is the zero-length
    // packet that ends the transfer. It must be used up here, or the next read would get it
    // instead of the response.
    std::vector<std::uint8_t> big(16384);
    EXPECT_EQ(read(big).length, 1024u);
    EXPECT_EQ(response(), mtp::RC::OK);
}

TEST_F(BusTest, AShortPacketEndsATransferAndMessagesNeverMix) {
    send(mtp::OC::GetObject, {file(1000)}); // 1012 bytes: 512 + 500
    std::vector<std::uint8_t> big(16384);
    EXPECT_EQ(read(big).length, 1012u);
    std::uint32_t length = 0;
    // The container's own length field counts its header, 12 + 1000 = 1012. That equals what the
    // transfer brought, so no byte of the response was appended to the data.
    std::memcpy(&length, big.data(), 4);
    EXPECT_EQ(length, 1012u);
    EXPECT_EQ(response(), mtp::RC::OK);
    // Nothing more is queued: the player answers at once.
    EXPECT_EQ(read(big).status, UsbStatus::Timeout);
}

TEST_F(BusTest, APacketLargerThanTheRestOfTheBufferOverflows) {
    // 2012 bytes with the header, so after the first packet another full one is waiting.
    send(mtp::OC::GetObject, {file(2000)});
    std::vector<std::uint8_t> odd(700); // one packet fits, the next 512 do not fit into 188
    UsbResult r = read(odd);
    EXPECT_EQ(r.status, UsbStatus::Overflow);
    // The packet that came in whole before the overflow is still counted.
    EXPECT_EQ(r.length, 512u);
}

TEST_F(BusTest, AVanishedDeviceAnswersNoDevice) {
    // Far more than one packet, so the unplug below falls in the middle of the data phase.
    send(mtp::OC::GetObject, {file(100'000)});
    std::vector<std::uint8_t> packet(512);
    EXPECT_TRUE(read(packet).ok());
    // The fixture's pointer outlives the unplug. The calls below go through this old device, and
    // its address is compared with the new one.
    VirtualBus::instance().unplug(plugged);
    EXPECT_FALSE(plugged->plugged());
    EXPECT_EQ(read(packet).status, UsbStatus::NoDevice);
    // The content does not matter, since a missing device is reported whatever the bytes are.
    std::uint8_t data[12] = {};
    EXPECT_EQ(VirtualBus::instance().bulkOut(plugged, MtpPlayer::kBulkOut, data, 10ms).status,
              UsbStatus::NoDevice);
    EXPECT_EQ(VirtualBus::instance().control(plugged, {0x80, 6, 0x0100, 0, 18}, data, 10ms).status,
              UsbStatus::NoDevice);
    // Plugged again it is a new device at a new address.
    auto again = VirtualBus::instance().plug(player);
    EXPECT_NE(again->address(), plugged->address());
}

// What libusb answers once a device has left, as libmtp meets it with the handle it already holds: every call
// on the handle fails with LIBUSB_ERROR_NO_DEVICE, a transfer under way ends with LIBUSB_TRANSFER_NO_DEVICE,
// and the old device can no longer be opened.
TEST_F(BusTest, AnOpenHandleFailsEveryCallWithNoDeviceOnceTheDeviceHasLeft) {
    libusb_context* context = nullptr;
    ASSERT_EQ(libusb_init(&context), LIBUSB_SUCCESS);
    libusb_device** list = nullptr;
    // The list holds the plugged player and nothing else, so list[0] is that player.
    ASSERT_EQ(libusb_get_device_list(context, &list), 1);
    libusb_device* device = list[0];
    // The 0 frees the array but keeps the reference on each device. The "open again" call below
    // still needs `device` after the unplug.
    libusb_free_device_list(list, 0);
    libusb_device_handle* handle = nullptr;
    ASSERT_EQ(libusb_open(device, &handle), LIBUSB_SUCCESS);
    ASSERT_EQ(libusb_claim_interface(handle, 0), LIBUSB_SUCCESS);
    std::uint8_t buffer[512] = {};
    libusb_transfer* underWay = libusb_alloc_transfer(0);
    // libusb's transfer statuses start at 0, so a negative value means the callback has not run
    // yet.
    int ended = -1;
    // No command was sent, so there is no answer to read, and a timeout of 0 means the transfer
    // never expires. It is thus still pending when the device goes. The callback is a plain C
    // function pointer and cannot capture, so the status travels through user_data.
    libusb_fill_bulk_transfer(
        underWay, handle, MtpPlayer::kBulkIn, buffer, sizeof buffer,
        [](libusb_transfer* t) { *static_cast<int*>(t->user_data) = t->status; }, &ended, 0);
    ASSERT_EQ(libusb_submit_transfer(underWay), LIBUSB_SUCCESS);

    VirtualBus::instance().unplug(plugged);

    timeval poll{0, 1000};
    // libusb delivers the callback while events are being handled, not at the unplug itself. Five
    // rounds of up to 1 ms each bound the wait if it never comes.
    for (int i = 0; i < 5 && ended < 0; ++i)
        libusb_handle_events_timeout(context, &poll);
    EXPECT_EQ(ended, LIBUSB_TRANSFER_NO_DEVICE);
    // A transfer may be freed only after its callback has run, which is what the loop above waits
    // for.
    libusb_free_transfer(underWay);
    int transferred = 0;
    int configuration = 0;
    unsigned char text[64] = {};
    // The calls run in this order on the one stale handle, and only in the loop after the table.
    // They capture by reference, so they share the buffer and counters above.
    const std::vector<std::pair<std::string, std::function<int()>>> calls = {
        {"bulk in",
         [&] { return libusb_bulk_transfer(handle, MtpPlayer::kBulkIn, buffer, 512, &transferred, 100); }},
        {"bulk out",
         [&] { return libusb_bulk_transfer(handle, MtpPlayer::kBulkOut, buffer, 12, &transferred, 100); }},
        {"interrupt",
         [&] {
             return libusb_interrupt_transfer(handle, MtpPlayer::kInterruptIn, buffer, 24, &transferred, 100);
         }},
        {"control", [&] { return libusb_control_transfer(handle, 0x80, 6, 0x0100, 0, buffer, 18, 100); }},
        {"clear halt", [&] { return libusb_clear_halt(handle, MtpPlayer::kBulkIn); }},
        {"claim", [&] { return libusb_claim_interface(handle, 0); }},
        {"release", [&] { return libusb_release_interface(handle, 0); }},
        {"set configuration", [&] { return libusb_set_configuration(handle, 1); }},
        {"get configuration", [&] { return libusb_get_configuration(handle, &configuration); }},
        {"alternate setting", [&] { return libusb_set_interface_alt_setting(handle, 0, 0); }},
        {"reset", [&] { return libusb_reset_device(handle); }},
        {"kernel driver", [&] { return libusb_kernel_driver_active(handle, 0); }},
        {"string", [&] { return libusb_get_string_descriptor_ascii(handle, 1, text, sizeof text); }},
        {"submit",
         [&] {
             libusb_transfer* late = libusb_alloc_transfer(0);
             libusb_fill_bulk_transfer(late, handle, MtpPlayer::kBulkIn, buffer, 512, nullptr, nullptr, 0);
             // A refused submit never runs a callback, so the null callback is no problem and the
             // transfer can be freed at once.
             const int answer = libusb_submit_transfer(late);
             libusb_free_transfer(late);
             return answer;
         }},
        {"open again",
         [&] {
             libusb_device_handle* other = nullptr;
             const int answer = libusb_open(device, &other);
             // Only an unexpected success leaves a handle to close.
             if (other)
                 libusb_close(other);
             return answer;
         }},
    };
    // EXPECT rather than ASSERT, so one wrong answer does not hide the others; the name tells
    // which call it was.
    for (const auto& [name, call] : calls)
        EXPECT_EQ(call(), LIBUSB_ERROR_NO_DEVICE) << name;
    // The handle still has to be closed though its device is gone, and before its context ends.
    libusb_close(handle);
    libusb_exit(context);
}

TEST_F(BusTest, StandardRequestsAreAnsweredFromTheDescriptors) {
    std::vector<std::uint8_t> buf(255);
    // The fields are request type, request, value, index and length. This is GET_DESCRIPTOR (6),
    // with descriptor type 1, the device, in the high byte of the value.
    UsbResult d = VirtualBus::instance().control(plugged, {0x80, 6, 0x0100, 0, 18}, buf, 100ms);
    ASSERT_EQ(d.length, 18u);
    // Vendor id and product id are little-endian at bytes 8 and 10, so 0x5e 0x04 reads as 0x045e.
    EXPECT_EQ(buf[8] | (buf[9] << 8), 0x045e);
    EXPECT_EQ(buf[10] | (buf[11] << 8), 0x0622);
    // String descriptor (3) number 4 in US English (0x0409). The host asks for 255 bytes and gets
    // only as many as the string has.
    UsbResult s = VirtualBus::instance().control(plugged, {0x80, 6, 0x0304, 0x0409, 255}, buf, 100ms);
    ASSERT_EQ(s.length, 8u); // "MTP" in UTF-16 after the two-byte header
    EXPECT_EQ(buf[2], 'M');
    EXPECT_EQ(buf[6], 'P');
    // GET_STATUS directed at an endpoint, which the index field names. Bit 0 of the answer is the
    // halt flag, so 0 means the pipe is running.
    UsbResult status =
        VirtualBus::instance().control(plugged, {0x82, 0, 0, MtpPlayer::kBulkIn, 2}, buf, 100ms);
    ASSERT_EQ(status.length, 2u);
    EXPECT_EQ(buf[0], 0);
}

TEST_F(BusTest, SessionAndTransactionRulesAreStrict) {
    EXPECT_EQ(command(mtp::OC::OpenSession, {1}), mtp::RC::SessionAlreadyOpened);
    // Ids 0 and 1 are used up, so this skips from 2 to 6. Operation 6 is refused, yet 7 and those
    // after it get past the sequence check: the player counts on from the refused id.
    tid += 4;
    EXPECT_EQ(command(mtp::OC::GetStorageIDs, {}), mtp::RC::InvalidTransactionID); // out of sequence
    EXPECT_EQ(command(mtp::OC::GetStorageInfo, {0x00990001}), mtp::RC::InvalidStorageId);
    EXPECT_EQ(command(mtp::OC::GetObjectInfo, {12345}), mtp::RC::InvalidObjectHandle);
    EXPECT_EQ(command(0x9999, {}), mtp::RC::OperationNotSupported); // no such operation
    EXPECT_EQ(command(mtp::OC::CloseSession, {}), mtp::RC::OK);
    EXPECT_EQ(command(mtp::OC::GetStorageIDs, {}), mtp::RC::SessionNotOpen); // no session
    // A new session starts counting at 0 again. The refused OpenSession takes 0 and the accepted
    // one 1.
    tid = 0;
    EXPECT_EQ(command(mtp::OC::OpenSession, {0}), mtp::RC::InvalidParameter); // session id 0
    EXPECT_EQ(command(mtp::OC::OpenSession, {2}), mtp::RC::OK);

    // Garbage where a command belongs halts the OUT pipe until the host clears it.
    std::uint8_t junk[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(VirtualBus::instance().bulkOut(plugged, MtpPlayer::kBulkOut, junk, 100ms).status,
              UsbStatus::Stall);
    EXPECT_TRUE(player->endpointHalted(MtpPlayer::kBulkOut));
    ASSERT_EQ(VirtualBus::instance().clearHalt(plugged, MtpPlayer::kBulkOut), UsbStatus::Ok);
    // The session outlived the stall: the halt is cleared and the next id is accepted.
    EXPECT_EQ(command(mtp::OC::CloseSession, {}), mtp::RC::OK);
}

// What libmtp never asks an Android phone, answered as the phone answers it: no property list of the whole
// store, and the track tags described as get-only while the file name stays settable.
TEST_F(BusTest, APhoneRefusesTheWholeStoreListAndDescribesItsTagsAsGetOnly) {
    store->mtp.wholeStorePropList = false;
    store->mtp.scannedTags = true;
    const std::uint32_t all = mtp::HANDLER_SPECIAL;
    // The whole store can be asked for in two ways: with `all` as the handle, or with handle 0 and
    // `all` as the depth. Both must be refused.
    EXPECT_EQ(command(mtp::OC::GetObjPropList, {all, 0, all, 0, 0}),
              mtp::RC::Specification_By_Depth_Unsupported);
    EXPECT_EQ(command(mtp::OC::GetObjPropList, {0, 0, all, 0, all}),
              mtp::RC::Specification_By_Depth_Unsupported);
    // Reads the data before the response, as the player sends them. The GetSet byte is at 12 + 2 +
    // 2 = 16; 0xFF stands for a missing answer and equals neither expected value, 0 (get only) or
    // 1 (get and set).
    auto getSet = [&](std::uint16_t property) {
        send(mtp::OC::GetObjectPropDesc, {property, mtp::OFC::MP3});
        std::vector<std::uint8_t> buf(512);
        UsbResult r = read(buf);
        EXPECT_EQ(response(), mtp::RC::OK);
        // Data container header, then property code, data type and the GetSet byte.
        return r.ok() && r.length > 16 ? buf[16] : 0xFF;
    };
    EXPECT_EQ(getSet(mtp::OPC::Name), 0);
    EXPECT_EQ(getSet(mtp::OPC::Artist), 0);
    EXPECT_EQ(getSet(mtp::OPC::Rating), 0);
    EXPECT_EQ(getSet(mtp::OPC::ObjectFileName), 1);
}

TEST_F(BusTest, TheTraceRecordsTransfersAndOperations) {
    // Drops what SetUp put on the bus, so that the entries counted below belong to one operation.
    VirtualBus::instance().clearTrace();
    send(mtp::OC::GetStorageIDs, {});
    std::vector<std::uint8_t> data(512);
    EXPECT_EQ(read(data).length, 12u + 4 + 4); // the storage ids: count and one id
    EXPECT_EQ(response(), mtp::RC::OK);
    // A copy, so its size stays at 4 for the comparison at the end.
    auto trace = VirtualBus::instance().trace();
    ASSERT_EQ(trace.size(), 4u);
    // The operation's entry comes before the bulk OUT that carried its command. Then follow the
    // command, the data and the response, which makes four.
    EXPECT_EQ(trace[0].kind, TraceEntry::Kind::Operation);
    EXPECT_EQ(trace[0].code, 0x1004u);
    EXPECT_EQ(trace[0].result, 0x2001u);
    EXPECT_EQ(trace[1].kind, TraceEntry::Kind::BulkOut);
    EXPECT_EQ(trace[1].actual, 12u);
    EXPECT_EQ(trace[2].kind, TraceEntry::Kind::BulkIn);
    EXPECT_FALSE(describe(trace[2]).empty());
    EXPECT_EQ(trace[3].actual, 12u);
    // With the trace off, operations are carried out as before but leave no entry.
    VirtualBus::instance().setTraceEnabled(false);
    EXPECT_EQ(command(mtp::OC::CloseSession, {}), mtp::RC::OK);
    EXPECT_EQ(VirtualBus::instance().trace().size(), trace.size());
}

} // namespace
} // namespace testbed::test
