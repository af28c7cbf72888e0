#pragma once

#include "NjbPlayer.h"
#include "store/Store.h"

#include <map>

namespace testbed {

// The first-generation NOMAD Jukebox (OASIS protocol). Commands are vendor control requests; tags, blocks and
// names travel on bulk endpoints 0x82 / 0x02 around them, and most changes are confirmed by a following 0xF0
// request that reports the status of the last command.
class Njb1Player : public NjbPlayer {
public:
    explicit Njb1Player(std::shared_ptr<Store> store);

    std::uint64_t libraryCounter() const;

protected:
    std::uint8_t inEndpoint() const override { return 0x82; }
    UsbResult handleControl(const ControlSetup& setup, std::span<std::uint8_t> data) override;
    UsbResult handleBulkOut(std::span<const std::uint8_t> data) override;
    void dropSession() override;

private:
    // What the OUT endpoint is expected to carry next, announced by the control request before it.
    enum class Expect {
        Nothing,
        TrackTag,
        ReplaceTag,
        Block,
        PlaylistName,
        RenamePlaylist,
        Owner,
        PlaylistTracks,
        FileTag
    };
    struct Upload {
        StoreObject object;
        Bytes data;
        std::uint64_t declared = 0; // the size the tag announced
    };

    UsbResult controlIn(std::uint32_t request, const ControlSetup& setup, std::span<std::uint8_t> data,
                        const std::optional<NjbFault>& fault);
    void controlOut(std::uint32_t request, const ControlSetup& setup, std::span<const std::uint8_t> data,
                    const std::optional<NjbFault>& fault);
    void outDone(const Bytes& data);
    void expect(Expect what, std::size_t length, std::uint32_t parameter,
                const std::optional<NjbFault>& fault);

    Bytes ping() const;
    Bytes trackTag(const StoreObject& track) const;
    Bytes fileTag(const StoreObject& file) const;
    Bytes playlistBlob(const StoreObject& playlist) const;
    bool parseTrackTag(const Bytes& tag, StoreObject& track) const;
    std::vector<const StoreObject*> ofKind(StoreObject::Kind kind) const;

    std::uint8_t m_lastStatus = 0;    // what the next 0xF0 reports
    bool m_dropVerify = false;        // the next 0xF0 fails (its command's reply is lost)
    std::uint64_t m_savedCounter = 0; // the library counter as last saved
    Expect m_expect = Expect::Nothing;
    std::size_t m_expectLength = 0;
    std::uint32_t m_expectParameter = 0;
    std::optional<NjbFault> m_expectFault;
    Bytes m_out;
    std::vector<std::uint32_t> m_tracks, m_files, m_playlists; // listings in progress
    std::size_t m_trackCursor = 0, m_fileCursor = 0, m_playlistCursor = 0;
    std::optional<Upload> m_upload;
    std::uint32_t m_download = 0;
};

} // namespace testbed
