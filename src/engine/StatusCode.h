#pragma once

// The codes that tasks and the device object report to the status line; each one indexes a text of the status
// displayer. Plain ints, so that a code read from anywhere (a task that was given none, a stray value) still
// reaches the displayer's "Unknown Status" path.
namespace StatusCode {
enum : int {
    Connected = 0,
    Disconnected = 1,
    UploadingTrack = 2,
    UploadingFile = 3,
    NoDevicesFound = 4,
    DownloadingTrackList = 5,
    Idle = 6, // answers the current idle text
    DownloadingFileList = 7,
    UpdatingTrackTag = 8,
    CouldNotOpen = 9,
    CouldNotCapture = 10,
    DownloadingTrack = 11,
    DownloadingFile = 12,
    Connecting = 13,
    None = 14, // a task that was given no code
    DeletingTrack = 15,
    Disconnecting = 16,
    DeletingFile = 17,
    DownloadingJukeboxSettings = 18,
    UpdatingJukeboxSettings = 19,
    DownloadingPlaylists = 20,
    UpdatingPlaylist = 21,
    DeletingPlaylist = 22,
    CreatingFolder = 23,
    UploadingAlbumArt = 24,
    UpdatingAlbums = 25,
    ConvertingTrack = 26,
    SummingUpSync = 27,
    Count
};
} // namespace StatusCode
