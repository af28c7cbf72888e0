#pragma once

#include "device/ConnectionDiagnosis.h"
#include "device/LibraryHandles.h"
#include "device/NJB.h"
#include "model/Album.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class StatusDisplayer;

// What the device object holds of the libraries. Guarded by the device object's library lock.
struct NJB::Private {
    std::array<njb_t, NJB_MAX_DEVICES> njbs{};
    njb_t* njb = nullptr; // the open NJB-family player, the first of njbs
    device::MTPDevice device;
    // Where the open player sits on the bus, to tell a vanished player from a failing one.
    std::string njbBus;
    std::string njbAddress;
    uint32_t mtpBus = 0;
    int mtpAddress = -1;
    ConnectionDiagnosis diagnosis;

    bool njbFirstGeneration() const;
};

namespace device {

// libmtp 1.1.20 numbers its file types from LIBMTP_FILETYPE_FOLDER = 0, one above the program's codes
// (0 WAV ... 43 any other type). Every code crosses the boundary through these two.
qint32 fileTypeFromLibmtp(int libmtpType);
LIBMTP_filetype_t fileTypeToLibmtp(qint32 code);

// The context that mtp_progress reads: a throttle flag and a cancel flag, and the first callback at which a
// cancel leaves the player's session usable.
struct ProgressContext {
    const std::atomic<bool>* throttle;
    const std::atomic<bool>* cancel;
    int firstCancellableCall = 1;
    mutable int calls = 0;
};

// libmtp cannot abandon a download cleanly before its third callback, nor an upload before its second.
constexpr int firstCancellableDownloadCall = 3;
constexpr int firstCancellableUploadCall = 2;

// libnjb's progress callback; `data` is the cancel flag (a const std::atomic<bool>*) or null.
int progress(u_int64_t sent, u_int64_t total, const char* buffer, unsigned length, void* data);
// The answer to an NJB-family transfer that libnjb ended early: "Cancelled" when the user asked for it.
std::shared_ptr<NJBTransactionResult> failedNJBTransferResult(NJB& njb, bool cancelled);
int mtp_progress(uint64_t const sent, uint64_t const total, void const* const data);
void setProgressReporter(StatusDisplayer* reporter);
void clearProgressReporter(StatusDisplayer* reporter);
void reportProgress(double percent);

// Texts from the libraries: invalid UTF-8 is replaced, never trusted.
QString fromLibraryText(const char* text);
// Texts for libnjb. Protocol-3 players exchange UTF-8, cut to the 511 characters of libnjb's conversion
// buffer. First-generation players exchange Latin-1 without libnjb's conversion, whose fixed buffer a long
// name from the player overflows: characters outside Latin-1 become question marks and texts are cut shorter.
QString fromNJBText(const char* text, bool firstGeneration);
QByteArray njbText(const QString& text, bool firstGeneration);
QByteArray njbText(const QString& text, bool firstGeneration, int maxUnits);

// True when an entry with the cancelled-transfer number is anywhere on the device's error stack.
bool errorStackHasCancel(LIBMTP_mtpdevice_t* device);

// The library records of a track, owned by the caller.
NJBSongid songidStructFromTrack(const Track& track, bool firstGeneration);
MTPTrack libmtpTrack_tFromTrack(const Track& track);

// A track record from libnjb's tag; texts are Latin-1 on first-generation players.
std::shared_ptr<Track> trackFromSongid(njb_songid_t* songid, bool latin1);
// The year of a "%Y%m%dT%H%M" date text from libmtp; 0 when the text is not such a date.
quint32 yearFromDate(const char* text);

// libmtp's album record, made from what the album gives for it.
MTPAlbum libmtpAlbum(const Album::MTPAlbumFields& fields);

// A text copy that the library record owns and frees.
char* libraryCopy(const QByteArray& text);

// The path in the file system's representation; empty when the text has none.
QByteArray localPath(const QString& path);

void waitAfterCancel();

// After a send that failed or was cancelled once the player had made the object: the half-sent object is
// deleted again, so that a failed upload leaves the player as it was.
void discardUnfinishedObject(LIBMTP_mtpdevice_t* device, uint32_t objectID);

// The answer to an MTP send that failed: a cancelled send is a success that says "Cancelled", any other
// failure says "Error uploading file" with the library's text. Either way the object the player had already
// made is deleted again.
std::shared_ptr<NJBTransactionResult> failedSendResult(NJB& njb, LIBMTP_mtpdevice_t* device,
                                                       uint32_t objectID);

quint64 startMark();
double secondsSince(quint64 mark);

} // namespace device
