#pragma once

// Owners for every handle and record that libmtp and libnjb hand over, each released with the library's own
// destroy function. Only the device code includes this.

#include <libmtp.h>
#include <libnjb.h>

#include <cstdlib>
#include <memory>

// Exported by libnjb but missing from its header.
extern "C" {
void njb_error_clear(njb_t* njb);
int njb_get_device_protocol(njb_t* njb);
}

namespace device {

template <class T, void (*Destroy)(T*)>
struct Deleter {
    void operator()(T* object) const {
        if (object)
            Destroy(object);
    }
};

inline void freeText(char* text) {
    std::free(text);
}

// A sample whose data the caller owns: the record must not free it.
inline void destroySampleKeepingData(LIBMTP_filesampledata_t* sample) {
    sample->data = nullptr;
    LIBMTP_destroy_filesampledata_t(sample);
}

using MTPTrack = std::unique_ptr<LIBMTP_track_t, Deleter<LIBMTP_track_t, LIBMTP_destroy_track_t>>;
using MTPFile = std::unique_ptr<LIBMTP_file_t, Deleter<LIBMTP_file_t, LIBMTP_destroy_file_t>>;
// Destroys the whole tree (siblings and children).
using MTPFolder = std::unique_ptr<LIBMTP_folder_t, Deleter<LIBMTP_folder_t, LIBMTP_destroy_folder_t>>;
using MTPAlbum = std::unique_ptr<LIBMTP_album_t, Deleter<LIBMTP_album_t, LIBMTP_destroy_album_t>>;
using MTPPlaylist = std::unique_ptr<LIBMTP_playlist_t, Deleter<LIBMTP_playlist_t, LIBMTP_destroy_playlist_t>>;
using MTPSample =
    std::unique_ptr<LIBMTP_filesampledata_t, Deleter<LIBMTP_filesampledata_t, destroySampleKeepingData>>;
using MTPDevice = std::unique_ptr<LIBMTP_mtpdevice_t, Deleter<LIBMTP_mtpdevice_t, LIBMTP_Release_Device>>;
using CText = std::unique_ptr<char, Deleter<char, freeText>>;

using NJBSongid = std::unique_ptr<njb_songid_t, Deleter<njb_songid_t, NJB_Songid_Destroy>>;
using NJBPlaylist = std::unique_ptr<njb_playlist_t, Deleter<njb_playlist_t, NJB_Playlist_Destroy>>;
using NJBDatafile = std::unique_ptr<njb_datafile_t, Deleter<njb_datafile_t, NJB_Datafile_Destroy>>;
using NJBTime = std::unique_ptr<njb_time_t, Deleter<njb_time_t, NJB_Destroy_Time>>;

// The chains that libmtp returns are taken apart one record at a time: the next link is taken before the
// record is released.
template <class Owner, class T>
Owner takeFirst(T*& chain) {
    T* first = chain;
    if (first) {
        chain = first->next;
        first->next = nullptr;
    }
    return Owner(first);
}

} // namespace device
