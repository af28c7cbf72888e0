#pragma once

#include "NjbFault.h"
#include "bus/UsbDevice.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testbed {

class Store;
struct StoreObject;

// What the two NJB players share: the store they play from, the queue of IN transfers (one per reply, never
// mixed), fault injection and the trace. A reply is read as min(requested, what is left of it); with nothing
// queued a read fails at once, as a real player would only after the host's timeout.
class NjbPlayer : public UsbDevice {
public:
    explicit NjbPlayer(std::shared_ptr<Store> store);
    ~NjbPlayer() override;

    const std::shared_ptr<Store>& store() const { return m_store; }

    void addFault(const NjbFault& fault);
    void clearFaults();
    std::size_t pendingFaults() const;

    const DeviceDescriptor& descriptor() const override;
    UsbResult bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> buffer, Timeout timeout) override;
    UsbResult bulkOut(std::uint8_t endpoint, std::span<const std::uint8_t> data, Timeout timeout) override;
    UsbResult control(const ControlSetup& setup, std::span<std::uint8_t> data, Timeout timeout) override;
    UsbStatus clearHalt(std::uint8_t endpoint) override;
    UsbStatus resetDevice() override;
    void plugged() override;
    void closed() override;
    void unplugged() override;

protected:
    using Bytes = std::vector<std::uint8_t>;
    enum class ReplyMode { Normal, Drop, Empty };

    virtual std::uint8_t inEndpoint() const = 0;
    // Called with m_mutex held.
    virtual UsbResult handleControl(const ControlSetup& setup, std::span<std::uint8_t> data) = 0;
    virtual UsbResult handleBulkOut(std::span<const std::uint8_t> data) = 0;
    virtual void dropSession() {} // unplug, reset, close: forget half-done transfers

    // The fault armed for this command, if one fires now; Unplug and DiskFull are carried out here.
    std::optional<NjbFault> takeFault(std::uint32_t command, std::uint32_t detail);
    // Takes the fault that the next such command would fire, when it may not reach libnjb's retry loops.
    std::optional<NjbFault> takeFaultBefore(std::uint32_t command, std::uint32_t detail);
    // Queues a reply; a fault taken for the command shapes how it arrives.
    void queueReply(Bytes reply, const std::optional<NjbFault>& fault = std::nullopt);
    bool unplugRequested() const { return m_unplugRequested; }
    void trace(std::uint32_t code, std::vector<std::uint32_t> params, std::uint32_t result, std::string note);
    void traceFault(std::uint32_t code, const std::string& note);

    // The player's first storage, where everything is kept.
    std::uint64_t freeBytes() const;
    std::uint64_t totalBytes() const;
    // Reserves an id for an item that exists only once its transfer completes.
    std::uint32_t reserveId();

    std::shared_ptr<Store> m_store;
    mutable std::mutex m_mutex;

private:
    struct Reply {
        Bytes bytes;
        std::size_t position = 0;
        ReplyMode mode = ReplyMode::Normal;
    };
    struct ArmedFault {
        NjbFault fault;
        int seen = 0;
    };
    UsbResult finishCall(std::unique_lock<std::mutex>& lock, UsbResult result);

    DeviceDescriptor m_descriptor;
    std::deque<Reply> m_replies;
    std::vector<ArmedFault> m_faults;
    std::uint32_t m_reservedId = 0;
    bool m_unplugRequested = false;
    bool m_unplugged = false;
};

// The player for a store of family Njb3 or Njb1.
std::shared_ptr<NjbPlayer> makeNjbPlayerFor(std::shared_ptr<Store> store);

} // namespace testbed
