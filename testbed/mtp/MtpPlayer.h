// The virtual MTP player: the device side of PTP/MTP over USB, answering from a Store. Plug it into the
// VirtualBus and the real libmtp sees a player with the store's identity, storages and objects.
//
//   auto store = testbed::Store::create(testbed::Family::Mtp);
//   testbed::populate(*store, {.tracks = 10});
//   auto player = std::make_shared<testbed::MtpPlayer>(store);
//   auto plugged = testbed::VirtualBus::instance().plug(player);
//
// Behaviour switches live in store->mtp (MtpOptions) and store->power / identity; set them before plugging.
// Every change the host makes is written to the store and committed (saved when the store has a directory).
// A bulk IN read with nothing to send answers Timeout at once instead of making the host sit out its timeout:
// the result libmtp sees is the same, and the cancel paths that drain the pipe stay fast.
#pragma once

#include "bus/UsbDevice.h"
#include "mtp/MtpCodes.h"
#include "mtp/MtpFaults.h"
#include "mtp/PtpCodec.h"
#include "store/Store.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace testbed {

class MtpPlayer : public UsbDevice {
public:
    static constexpr std::uint8_t kBulkIn = 0x81;
    static constexpr std::uint8_t kBulkOut = 0x02;
    static constexpr std::uint8_t kInterruptIn = 0x83;
    static constexpr std::uint16_t kPacketSize = 512;

    explicit MtpPlayer(std::shared_ptr<Store> store);
    ~MtpPlayer() override;

    const std::shared_ptr<Store>& store() const { return m_store; }
    MtpFaults& faults() { return m_faults; }

    // Queues an event on the interrupt endpoint (mtp::EC::ObjectAdded, ObjectRemoved, ...).
    void postEvent(std::uint16_t code, std::vector<std::uint32_t> params = {});

    // One line per operation the player carried out (or refused), for tests.
    struct Operation {
        std::uint16_t code = 0;
        std::uint32_t transactionId = 0;
        std::vector<std::uint32_t> params;
        std::uint16_t response = 0;
        bool cancelled = false; // the host cancelled it (class request 0x64) or abandoned its data phase
    };
    std::vector<Operation> operations() const;
    void clearOperations();
    bool sessionOpen() const;
    int cancelRequests() const; // class requests 0x64 received
    int statusRequests() const; // class requests 0x67 received
    // A locked phone shows no storage and no object; unlocking shows them again. Each change is told to the
    // host as StoreRemoved / StoreAdded events and kept in store->mtp.locked.
    void setLocked(bool locked);

    // After each cancel request, answer the next `n` device status requests with DeviceBusy before
    // OK, as a player that takes a while to stop does (libmtp polls every 200 ms).
    void setBusyAfterCancel(int n);

    // UsbDevice
    const DeviceDescriptor& descriptor() const override { return m_descriptor; }
    UsbResult control(const ControlSetup& setup, std::span<std::uint8_t> data, Timeout timeout) override;
    UsbResult bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data, Timeout timeout) override;
    UsbResult bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Timeout timeout) override;
    UsbResult interruptIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Timeout timeout) override;
    UsbStatus resetDevice() override;
    bool endpointHalted(std::uint8_t endpoint) const override;
    UsbStatus clearHalt(std::uint8_t endpoint) override;
    void plugged() override;
    void unplugged() override;

private:
    struct InMessage;
    struct Transaction;
    struct Response {
        std::uint16_t code = mtp::RC::OK;
        std::vector<std::uint32_t> params;
    };
    // What an operation sends to the host in its data phase: a dataset, or a range of an object's bytes.
    struct Reply {
        std::vector<std::uint8_t> data;
        const Content* stream = nullptr;
        std::uint64_t streamOffset = 0;
        std::uint64_t streamLength = 0;
    };

    void buildDescriptor();
    UsbResult handleCommand(std::unique_lock<std::mutex>& lock, std::span<const std::uint8_t> data);
    UsbResult handleDataOut(std::unique_lock<std::mutex>& lock, std::span<const std::uint8_t> data);
    // Carries out (or refuses) a transaction whose phases from the host are complete, and queues its reply.
    void finish(Transaction& t, std::optional<Response> decided = std::nullopt);
    // Runs the operation's handler (the store is locked around it).
    Response execute(Transaction& t, Reply& out);
    void abandonPending(const char* why);
    void dropIncompleteObject();
    bool sleepFor(std::unique_lock<std::mutex>& lock, std::chrono::microseconds delay);
    bool takeTransactionTime(std::unique_lock<std::mutex>& lock);
    void unplugSelf(std::unique_lock<std::mutex>& lock);
    void record(const Transaction& t, std::uint16_t response, bool cancelled);

    // One handler per operation: each answers its response and fills `out` when it has a data phase to the
    // host.
    Response getDeviceInfo(Reply& out);
    Response openSession(const Transaction& t);
    Response closeSession();
    Response getStorageIDs(Reply& out);
    Response getStorageInfo(const Transaction& t, Reply& out);
    Response getNumObjects(const Transaction& t);
    Response getObjectHandles(const Transaction& t, Reply& out);
    Response getObjectInfo(const Transaction& t, Reply& out);
    Response getObject(const Transaction& t, Reply& out);
    Response getPartialObject(const Transaction& t, Reply& out);
    Response deleteObject(const Transaction& t);
    Response sendObjectInfo(const Transaction& t);
    Response sendObjectPropList(const Transaction& t);
    Response sendObject(Transaction& t);
    Response getDevicePropDesc(const Transaction& t, Reply& out);
    Response getDevicePropValue(const Transaction& t, Reply& out);
    Response setDevicePropValue(const Transaction& t);
    Response getObjectPropsSupported(const Transaction& t, Reply& out);
    Response getObjectPropDesc(const Transaction& t, Reply& out);
    Response getObjectPropValue(const Transaction& t, Reply& out);
    Response setObjectPropValue(const Transaction& t);
    Response getObjPropList(const Transaction& t, Reply& out);
    Response setObjPropList(const Transaction& t);
    Response getObjectReferences(const Transaction& t, Reply& out);
    Response setObjectReferences(const Transaction& t);

    // A locked phone's answer to operations on storages and objects; nullopt for the others.
    std::optional<Response> whileLocked(const Transaction& t, Reply& out) const;

    // What the handlers share.
    Response objectHandles(const Transaction& t, std::vector<std::uint32_t>& ids);
    Response objectData(const Transaction& t, Reply& out, std::uint64_t from,
                        std::optional<std::uint64_t> length);
    std::optional<std::uint32_t> targetStorage(const Transaction& t);
    Response createObject(const Transaction& t, std::uint32_t storage, StoreObject o, std::uint64_t size);
    bool devicePropDataset(std::uint32_t property, bool desc, ptp::Writer& w) const;
    bool formatAccepted(std::uint16_t format) const;
    std::vector<std::uint8_t> deviceInfo() const;
    std::vector<std::uint16_t> playbackFormats() const;
    std::vector<std::uint16_t> operationsSupported() const;
    std::vector<std::uint16_t> propertiesFor(std::uint16_t format) const;
    bool isKnownProperty(std::uint16_t property) const;
    std::vector<std::uint8_t> objectPropDesc(std::uint16_t property, std::uint16_t format) const;
    bool scannedTag(std::uint16_t property, std::uint16_t format) const;
    // What the profile makes of the host setting one property of an existing object: nullopt to set it, OK to
    // answer OK and change nothing, any other code to refuse it.
    std::optional<std::uint16_t> propertyQuirk(const StoreObject& o, std::uint16_t property,
                                               const ptp::Value& v) const;
    bool nameAllowed(const std::string& name, const StoreObject* self, StoreObject::Kind kind) const;
    // The files and tracks the player holds, which its file cap counts.
    std::uint32_t filesHeld() const;
    std::optional<ptp::Value> propertyValue(const StoreObject& o, std::uint16_t property) const;

    std::shared_ptr<Store> m_store;
    MtpFaults m_faults;
    DeviceDescriptor m_descriptor;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_unplugged = false;
    std::uint64_t m_unplugs = 0; // ends the waits that began before an unplug
    bool m_sessionOpen = false;
    std::uint32_t m_sessionId = 0;
    std::uint32_t m_lastTransactionId = 0;
    bool m_haltIn = false;
    bool m_haltOut = false;
    std::unique_ptr<Transaction> m_pending; // waiting for its data phase from the host
    std::deque<std::unique_ptr<InMessage>> m_in;
    std::deque<std::vector<std::uint8_t>> m_events;
    std::vector<Operation> m_operations;
    int m_cancelRequests = 0;
    int m_statusRequests = 0;
    int m_busyAfterCancel = 0;
    int m_busyLeft = 0;
    // SendObjectInfo / SendObjectPropList leave an object waiting for SendObject.
    std::optional<std::uint32_t> m_awaitingObject;
    std::uint64_t m_awaitingSize = 0;
};

} // namespace testbed
