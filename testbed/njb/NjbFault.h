#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace testbed {

// A fault injected into one NJB command. Commands are named by the number on the wire: the opcode for
// protocol 3 (Njb3Op), the control request for the first generation (Njb1Req). `detail` narrows the match:
// the register id for register reads and writes, the database for listings and creates (0 files, 1
// playlists, 2 tracks), the item id for item commands.
struct NjbFault {
    enum class Kind {
        Status,    // the command fails with `status` and changes nothing
        DropReply, // the command is carried out, but reading its reply fails (the reply is lost)
        ShortRead, // the command is carried out; only the first `bytes` bytes of its reply arrive
        EmptyRead, // the command is carried out; its reply arrives as a zero-length read
        DiskFull,  // from this command on the player reports no free space (the command then runs)
        Unplug,    // the player is pulled out as the command arrives
    };

    std::uint32_t command = 0;
    std::optional<std::uint32_t> detail;
    int occurrence = 1; // the n-th matching command after the fault was added; it fires once
    Kind kind = Kind::Status;
    std::uint32_t status = 0;
    std::size_t bytes = 0;
    // libnjb sleeps and retries when the NJB1's block and completion requests fail (200 ms x 20, 1 s x 15).
    // Unless this is set, such a fault is delivered where libnjb reports it at once: a failed block request
    // as the status of the check that follows the block, a failed completion as an error status.
    bool allowRetryLoops = false;
};

// Protocol 3 opcodes (first word of a command).
namespace Njb3Op {
inline constexpr std::uint32_t UpdateTag = 0x0001;
inline constexpr std::uint32_t GetChunk = 0x0002;
inline constexpr std::uint32_t SendChunk = 0x0003;
inline constexpr std::uint32_t CreateItem = 0x0004;
inline constexpr std::uint32_t DeleteItem = 0x0005;
inline constexpr std::uint32_t List = 0x0006;
inline constexpr std::uint32_t WriteRegister = 0x0007;
inline constexpr std::uint32_t ReadRegister = 0x0008;
inline constexpr std::uint32_t Complete = 0x0009;
inline constexpr std::uint32_t CreateFolderOrPlaylist = 0x000A;
inline constexpr std::uint32_t Keys = 0x000C;
inline constexpr std::uint32_t Elapsed = 0x0101;
inline constexpr std::uint32_t AddTracks = 0x0107;
inline constexpr std::uint32_t PlaylistTracks = 0x0108;
} // namespace Njb3Op

namespace Njb3Register {
inline constexpr std::uint32_t Codecs = 0x0001;
inline constexpr std::uint32_t DiskUsage = 0x0002;
inline constexpr std::uint32_t Versions = 0x0003;
inline constexpr std::uint32_t DeviceId = 0x0015;
inline constexpr std::uint32_t PlayState = 0x010B;
inline constexpr std::uint32_t Time = 0x0110;
inline constexpr std::uint32_t Owner = 0x0113;
inline constexpr std::uint32_t Battery = 0x0114;
} // namespace Njb3Register

// First-generation control requests.
namespace Njb1Req {
inline constexpr std::uint32_t Ping = 0x01;
inline constexpr std::uint32_t DiskUsage = 0x04;
inline constexpr std::uint32_t FirstTrack = 0x06;
inline constexpr std::uint32_t NextTrack = 0x07;
inline constexpr std::uint32_t TrackTag = 0x09;
inline constexpr std::uint32_t SendTrackTag = 0x0A;
inline constexpr std::uint32_t DeleteTrack = 0x0B;
inline constexpr std::uint32_t ReplaceTag = 0x0C;
inline constexpr std::uint32_t RequestFile = 0x0D;
inline constexpr std::uint32_t TransferComplete = 0x0E;
inline constexpr std::uint32_t SendBlock = 0x0F;
inline constexpr std::uint32_t ReceiveBlock = 0x10;
inline constexpr std::uint32_t FirstPlaylist = 0x11;
inline constexpr std::uint32_t NextPlaylist = 0x12;
inline constexpr std::uint32_t Playlist = 0x14;
inline constexpr std::uint32_t CreatePlaylist = 0x15;
inline constexpr std::uint32_t DeletePlaylist = 0x16;
inline constexpr std::uint32_t GetTime = 0x29;
inline constexpr std::uint32_t SetTime = 0x2A;
inline constexpr std::uint32_t Capture = 0x2B;
inline constexpr std::uint32_t Release = 0x2C;
inline constexpr std::uint32_t RenamePlaylist = 0x40;
inline constexpr std::uint32_t SetOwner = 0x41;
inline constexpr std::uint32_t GetOwner = 0x42;
inline constexpr std::uint32_t GetCounter = 0x43;
inline constexpr std::uint32_t SetCounter = 0x44;
inline constexpr std::uint32_t AddTracks = 0x46;
inline constexpr std::uint32_t SendFileTag = 0x48;
inline constexpr std::uint32_t DeleteFile = 0x49;
inline constexpr std::uint32_t FirstFile = 0x4A;
inline constexpr std::uint32_t NextFile = 0x4B;
inline constexpr std::uint32_t FileTag = 0x4D;
inline constexpr std::uint32_t Verify = 0xF0;
} // namespace Njb1Req

} // namespace testbed
