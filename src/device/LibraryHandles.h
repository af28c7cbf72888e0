#pragma once

// Owners for every handle and record that libmtp and libnjb hand over, each released with the library's own
// destroy function. Only the device code includes this.

#include <libmtp.h>
#include <libnjb.h>
#include <usb.h>

#include <cstdlib>
#include <memory>

// Exported by libnjb but missing from its header.
extern "C" {
void njb_error_clear(njb_t* njb);
int njb_get_device_protocol(njb_t* njb);
}

namespace device {

// What njb_get_device_protocol answers for the protocol-3 players (libnjb's PDE protocol); the first
// generation speaks the other one.
constexpr int kNJBProtocol3 = 1;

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

// An array that a library allocated with malloc and the caller frees.
template <class T>
void freeArray(T* array) {
    std::free(array);
}

// NJB_Open can fail after it opened the device node, and leaves the node open: this closes it.
inline void closeUnopened(njb_t* njb) {
    if (njb->dev) {
        usb_close(njb->dev);
        njb->dev = nullptr;
    }
}

inline void releaseAndClose(njb_t* njb) {
    NJB_Release(njb);
    NJB_Close(njb);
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
// A sample libmtp filled, data and all.
using MTPReadSample = std::unique_ptr<LIBMTP_filesampledata_t,
                                      Deleter<LIBMTP_filesampledata_t, LIBMTP_destroy_filesampledata_t>>;
using MTPDevice = std::unique_ptr<LIBMTP_mtpdevice_t, Deleter<LIBMTP_mtpdevice_t, LIBMTP_Release_Device>>;
using CText = std::unique_ptr<char, Deleter<char, freeText>>;
template <class T>
using CArray = std::unique_ptr<T, Deleter<T, freeArray<T>>>;
using MTPRawDevices = CArray<LIBMTP_raw_device_t>;

// The three stages of an NJB-family player that libnjb opens: found by NJB_Discover, opened, and opened and
// captured. Each owner undoes its own stage; the handle itself lives in the caller's NJB_Discover array.
using NJBFound = std::unique_ptr<njb_t, Deleter<njb_t, closeUnopened>>;
using NJBOpened = std::unique_ptr<njb_t, Deleter<njb_t, NJB_Close>>;
using NJBCaptured = std::unique_ptr<njb_t, Deleter<njb_t, releaseAndClose>>;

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
