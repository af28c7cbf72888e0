#pragma once

// The records and texts that cross between the program and libmtp or libnjb, converted in one place. Only
// the device code includes this.

#include "device/LibraryHandles.h"
#include "model/Album.h"
#include "model/Track.h"

#include <QByteArray>
#include <QString>

#include <memory>

class ListingTexts;

namespace device {

// libmtp 1.1.20 numbers its file types from LIBMTP_FILETYPE_FOLDER = 0, one above the program's codes
// (0 WAV ... 43 any other type). Every code crosses the boundary through these two.
qint32 fileTypeFromLibmtp(int libmtpType);
LIBMTP_filetype_t fileTypeToLibmtp(qint32 code);

// Texts from the libraries: invalid UTF-8 is replaced, never trusted.
QString fromLibraryText(const char* text);
// Texts for libnjb. Protocol-3 players exchange UTF-8, cut to the 511 characters of libnjb's conversion
// buffer. First-generation players exchange Latin-1 without libnjb's conversion, whose fixed buffer a long
// name from the player overflows: characters outside Latin-1 become question marks and texts are cut shorter.
QString fromNJBText(const char* text, bool firstGeneration);
QByteArray njbText(const QString& text, bool firstGeneration);
QByteArray njbText(const QString& text, bool firstGeneration, int maxUnits);

// A text copy that the library record owns and frees.
char* libraryCopy(const QByteArray& text);

// The path in the file system's representation; empty when the text has none.
QByteArray localPath(const QString& path);

// The library records of a track, owned by the caller.
NJBSongid songidStructFromTrack(const Track& track, bool firstGeneration);
MTPTrack libmtpTrack_tFromTrack(const Track& track);

// A track record from libnjb's tag; texts are Latin-1 on first-generation players.
std::shared_ptr<Track> trackFromSongid(njb_songid_t* songid, bool latin1);
// The same within one listing, whose records share their repeated texts.
std::shared_ptr<Track> trackFromSongid(njb_songid_t* songid, ListingTexts& texts);
std::shared_ptr<Track> trackFromLibmtp(const LIBMTP_track_t& record, ListingTexts& texts);
// The year of a "%Y%m%dT%H%M" date text from libmtp; 0 when the text is not such a date.
quint32 yearFromDate(const char* text);

// libmtp's album record, made from what the album gives for it.
MTPAlbum libmtpAlbum(const Album::MTPAlbumFields& fields);

} // namespace device
