#pragma once

#include "NjbPlayer.h"
#include "store/Store.h"

#include <map>

namespace testbed {

// A protocol-3 player (NOMAD Jukebox 3, Zen and their USB 2.0 successors). Commands arrive as a framed header
// and a payload on the OUT endpoint; each reply is one IN transfer. Which header and which read sizes libnjb
// uses depends on the product id, so the player checks the header against its own id.
class Njb3Player : public NjbPlayer {
public:
    explicit Njb3Player(std::shared_ptr<Store> store);

    // The product ids libnjb treats as USB 2.0 models (31-byte header, 5120-byte listing reads).
    static bool isUsb2Model(std::uint16_t productId);
    bool usb2() const { return m_usb2; }

    // Largest listing chunk and playlist page; libnjb asks again with the token or the next page number.
    void setListingChunkLimit(std::size_t bytes);
    void setPlaylistPageSize(std::size_t entries);

protected:
    std::uint8_t inEndpoint() const override { return 0x81; }
    UsbResult handleControl(const ControlSetup& setup, std::span<std::uint8_t> data) override;
    UsbResult handleBulkOut(std::span<const std::uint8_t> data) override;
    void dropSession() override;

private:
    struct Frame {
        std::uint32_t id = 0;
        const std::uint8_t* value = nullptr;
        std::size_t length = 0;
    };
    struct Upload {
        StoreObject object;
        Bytes data;
    };

    void dispatch(const Bytes& payload);
    Bytes execute(std::uint32_t op, const Bytes& payload, std::uint32_t& status);
    Bytes statusOnly(std::uint32_t op, std::uint32_t status) const;
    Bytes readRegister(std::uint32_t reg, std::uint32_t& status);
    std::uint32_t writeRegister(std::uint32_t reg, const std::uint8_t* value, std::size_t length);
    Bytes list(std::uint32_t database, const std::uint8_t* cursor, const std::vector<std::uint32_t>& wish,
               std::uint32_t& status);
    Bytes playlistTracks(std::uint32_t id, std::uint32_t page, std::uint32_t& status);
    Bytes getChunk(std::uint32_t id, std::uint32_t offset, std::uint32_t maxLength, std::uint32_t& status);
    void receiveChunk(const Bytes& data);
    std::uint32_t create(std::uint32_t database, const std::vector<Frame>& frames, std::uint32_t& id);
    std::uint32_t createFolderOrPlaylist(std::uint32_t database, const std::vector<Frame>& frames,
                                         std::uint32_t& id);
    std::uint32_t complete(std::uint32_t id);
    std::uint32_t remove(std::uint32_t id);
    std::uint32_t update(std::uint32_t id, const std::vector<Frame>& frames);
    std::uint32_t addTracks(std::uint32_t playlist, const std::vector<Frame>& frames);

    static std::vector<Frame> parseFrames(const std::uint8_t* data, std::size_t length);
    void appendItem(Bytes& out, const StoreObject& object, const std::vector<std::uint32_t>& wish) const;
    std::string folderPath(std::uint32_t folderId) const;
    std::uint32_t folderForPath(const std::string& path, bool listed);

    bool m_usb2 = false;
    std::size_t m_headerSize = 32;
    std::size_t m_chunkLimit = 0;
    std::size_t m_pageSize = 500;
    Bytes m_out; // OUT bytes not yet framed
    std::optional<std::size_t> m_payloadLength;
    // After a send-chunk command the next framed message is raw file data for this upload.
    struct PendingChunk {
        std::uint32_t id = 0;
        std::size_t length = 0;
        std::optional<NjbFault> fault;
    };
    std::optional<PendingChunk> m_pendingChunk;
    std::map<std::uint32_t, Upload> m_uploads;
    std::optional<Bytes> m_followUp; // file data that goes out after the chunk reply
    std::uint32_t m_listedDatabase = 0xFFFFFFFF;
    std::vector<std::uint32_t> m_listed; // ids of the listing in progress
};

} // namespace testbed
