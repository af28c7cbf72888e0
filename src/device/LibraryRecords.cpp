/*
 * Converts between the application's tracks and albums and the C records of libnjb and libmtp, in
 * both directions. On the way out, texts are cut and encoded for the player's generation, or
 * copied into malloc memory that the record then owns, and numbers take the library's units. On
 * the way in, missing or malformed fields are left out or become a neutral value, so one odd
 * record does not stop a listing. The two directions must stay in step: file type codes, durations
 * and dates are written in the form the reading side expects.
 */
#include "device/LibraryRecords.h"

#include "device/ListingTexts.h"
#include "platform/Log.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace device {

namespace {

// libnjb packs a first-generation tag into a 1024-byte buffer: its five texts together must stay well below.
constexpr int firstGenerationTagText = 120;

// The leading integer of a text, as a number field written as text is read; 0 when there is none.
quint32 leadingInteger(const char* text) {
    // Reads "7/12" as 7 and " +3" as 3: blanks and one sign may lead, and the first character that
    // is no digit ends the number. Nothing is reported for text without digits, which gives 0.
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // The sum is kept in 64 bits and the loop stops once it passes the 32-bit maximum. The last
    // step therefore starts from at most 4294967295 and cannot overflow, however many digits the
    // text has.
    quint64 value = 0;
    while (*text >= '0' && *text <= '9' && value <= 0xFFFFFFFFu)
        value = value * 10 + quint64(*text++ - '0');
    // A negative number or one too large for 32 bits counts as no number, rather than wrapping to
    // an arbitrary one.
    if (negative || value > 0xFFFFFFFFu)
        return 0;
    return quint32(value);
}

// The frame's data is a union, so its type decides which member holds the number.
quint32 numberValue(const njb_songid_frame_t* frame) {
    return frame->type == NJB_TYPE_UINT16 ? frame->data.u_int16_val : frame->data.u_int32_val;
}

// A number frame that some players send as text. Answers false when the frame's type is not one of those.
bool flexibleNumber(const njb_songid_frame_t* frame, quint32& value) {
    switch (frame->type) {
    case NJB_TYPE_UINT16:
        value = frame->data.u_int16_val;
        return true;
    case NJB_TYPE_UINT32:
        value = frame->data.u_int32_val;
        return true;
    // A text without digits still counts as read, with the value 0; only a null text is refused.
    // When the answer is false, `value` keeps what the caller put there.
    case NJB_TYPE_STRING:
        if (!frame->data.strval)
            return false;
        value = leadingInteger(frame->data.strval);
        return true;
    default:
        return false;
    }
}

// Looks at the second character only when the first is a digit, so a text that ends early is not
// read past its terminator. `value` is set only on success.
bool twoDigits(const char* text, int& value) {
    if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return false;
    value = (text[0] - '0') * 10 + (text[1] - '0');
    return true;
}

// True when the label is exactly `name`. Stops at the first difference, so a shorter label is never read past
// its end; with the length known the comparison is unrolled in place.
template <std::size_t N>
bool isLabel(const char* label, const char (&name)[N]) {
    // N includes the literal's closing zero, which is compared as well: a longer label that merely
    // begins with `name` differs there and is no match.
    for (std::size_t i = 0; i < N; ++i) {
        if (label[i] != name[i])
            return false;
    }
    return true;
}

} // namespace

// The application's codes are libmtp's shifted down by one, since libmtp's first value is the
// folder, which is no file type here: 2 becomes 1. Folders and values outside libmtp's range
// become the code of the unknown type.
qint32 fileTypeFromLibmtp(int libmtpType) {
    if (libmtpType <= LIBMTP_FILETYPE_FOLDER || libmtpType > LIBMTP_FILETYPE_UNKNOWN)
        return qint32(LIBMTP_FILETYPE_UNKNOWN) - 1;
    return qint32(libmtpType) - 1;
}

// Undoes the shift of fileTypeFromLibmtp. The code for unknown, LIBMTP_FILETYPE_UNKNOWN - 1, comes
// back as unknown, and so does a negative code or one past the range.
LIBMTP_filetype_t fileTypeToLibmtp(qint32 code) {
    if (code < 0 || code >= qint32(LIBMTP_FILETYPE_UNKNOWN))
        return LIBMTP_FILETYPE_UNKNOWN;
    return LIBMTP_filetype_t(code + 1);
}

// A null pointer gives a null string while "" gives an empty one, so callers can still tell an
// absent text from an empty one.
QString fromLibraryText(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

// The limits count UTF-16 units before encoding. For the first generation a unit becomes one
// Latin-1 byte, so 200 units are 200 bytes; for the others 511 units can take up to 1533 bytes of
// UTF-8.
QByteArray njbText(const QString& text, bool firstGeneration) {
    return njbText(text, firstGeneration, firstGeneration ? 200 : 511);
}

// Cuts while copying and not after encoding, so that the cut never splits a character. With room
// for 3 units, "ab" followed by an emoji gives "ab" in UTF-8, as the pair needs two units, but
// "ab?" for the first generation, where the pair shrinks to one.
QByteArray njbText(const QString& text, bool firstGeneration, int maxUnits) {
    if (text.isNull())
        return QByteArray();
    QString cut;
    cut.reserve(qMin(text.size(), qsizetype(maxUnits)));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            if (firstGeneration) {
                if (cut.size() + 1 > maxUnits)
                    break;
                cut.append(u'?');
            } else {
                if (cut.size() + 2 > maxUnits)
                    break;
                cut.append(c);
                cut.append(text.at(i + 1));
            }
            // Steps over the low half, which was handled together with the high one; the loop's
            // own increment then moves to the next character.
            ++i;
            continue;
        }
        if (cut.size() + 1 > maxUnits)
            break;
        // A surrogate that reaches this point has no partner and cannot be encoded, so a
        // substitute takes its place. For the first generation everything outside Latin-1 is
        // replaced too, one unit for one, which keeps the count against `maxUnits` right.
        if (firstGeneration && (c.unicode() > 0xFF || c.isSurrogate()))
            cut.append(u'?');
        else if (c.isSurrogate())
            cut.append(QChar(0xFFFD));
        else
            cut.append(c);
    }
    return firstGeneration ? cut.toLatin1() : cut.toUtf8();
}

QString fromNJBText(const char* text, bool firstGeneration) {
    if (!text)
        return QString();
    return firstGeneration ? QString::fromLatin1(text) : QString::fromUtf8(text);
}

// The libraries release a record's texts with free(), so the copy must come from malloc and not
// from new. An empty text gives an allocated "", not null; null means that the allocation failed.
char* libraryCopy(const QByteArray& text) {
    char* copy = static_cast<char*>(std::malloc(std::size_t(text.size()) + 1));
    if (copy) {
        std::memcpy(copy, text.constData(), std::size_t(text.size()));
        copy[text.size()] = '\0';
    }
    return copy;
}

// A C function would take a zero byte inside the name as its end and open another path. Such a
// name is answered with an empty array, which callers must treat as unusable.
QByteArray localPath(const QString& path) {
    QByteArray encoded = QFile::encodeName(path);
    if (encoded.contains('\0'))
        return QByteArray();
    return encoded;
}

NJBSongid songidStructFromTrack(const Track& track, bool firstGeneration) {
    // With five texts of at most 120 Latin-1 bytes each, a first-generation tag holds 600 bytes of
    // text, which leaves 424 of the 1024 for labels, numbers and the codec.
    const int limit = firstGeneration ? firstGenerationTagText : 511;
    NJBSongid songid(NJB_Songid_New());
    const QString codec = track.njbCodec();
    if (!codec.isNull())
        NJB_Songid_Addframe(songid.get(), NJB_Songid_Frame_New_Codec(codec.toUtf8().constData()));
    // A size of 0 sends no frame at all, as a null codec or text does.
    if (track.filesize() != 0)
        NJB_Songid_Addframe(songid.get(), NJB_Songid_Frame_New_Uint32(FR_SIZE, u_int32_t(track.filesize())));
    // Only a null text is left out: an empty one still sends its frame, with an empty value.
    const auto addText = [&](const char* label, const QString& text) {
        if (!text.isNull())
            NJB_Songid_Addframe(songid.get(), NJB_Songid_Frame_New_String(
                                                  label, njbText(text, firstGeneration, limit).constData()));
    };
    // libnjb refuses to send a first-generation player a track without a title, so an untagged file would
    // never get there: it goes as an MTP upload does.
    addText(FR_TITLE, firstGeneration && track.title().isEmpty() ? u"Unknown title"_s : track.title());
    addText(FR_ALBUM, track.album());
    addText(FR_ARTIST, track.artist());
    addText(FR_GENRE, track.genre());
    // These three frames are sent even when their value is 0, unlike the size.
    NJB_Songid_Addframe(songid.get(), NJB_Songid_Frame_New_Uint16(FR_YEAR, u_int16_t(track.year())));
    NJB_Songid_Addframe(songid.get(), NJB_Songid_Frame_New_Uint16(FR_TRACK, u_int16_t(track.trackNumber())));
    NJB_Songid_Addframe(songid.get(), NJB_Songid_Frame_New_Uint16(FR_LENGTH, u_int16_t(track.length())));
    // The player keeps the name it shows, as its own software sends it: the folder on this computer is no
    // part of it.
    if (!track.fullPath().isEmpty() && !localPath(track.fullPath()).isEmpty())
        addText(FR_FNAME, QFileInfo(track.fullPath()).fileName());
    return songid;
}

// The texts are malloc copies that the record owns, so the returned owner frees them with it and
// the track need not outlive it. Title, album and artist get a placeholder when empty; the genre
// goes as an empty text.
MTPTrack libmtpTrack_tFromTrack(const Track& track) {
    MTPTrack record(LIBMTP_new_track_t());
    const auto textOr = [](const QString& text, const char* fallback) {
        return text.isEmpty() ? QByteArray(fallback) : text.toUtf8();
    };
    record->filetype = fileTypeToLibmtp(track.fileType());
    record->title = libraryCopy(textOr(track.title(), "Unknown title"));
    record->album = libraryCopy(textOr(track.album(), "Unknown album"));
    record->artist = libraryCopy(textOr(track.artist(), "Unknown artist"));
    record->genre = libraryCopy(track.genre().toUtf8());
    char date[32];
    // The track knows only its year, so the date is its first of January at midnight: 1999 gives
    // "19990101T000000.0". Years are padded to four digits because yearFromDate reads fixed
    // positions; year 0 gives "0000...", which that function turns back into 0.
    std::snprintf(date, sizeof date, "%.04d0101T000000.0", int(track.year()));
    record->date = libraryCopy(QByteArray(date));
    record->tracknumber = uint16_t(track.trackNumber());
    // libmtp counts milliseconds and the track seconds: 215 goes out as 215000, and
    // trackFromLibmtp divides it back.
    record->duration = uint32_t(track.length() * 1000u);
    record->filesize = track.filesize();
    record->filename = track.filename().isEmpty() ? nullptr : libraryCopy(track.filename().toUtf8());
    record->rating = uint16_t(track.rating());
    // libmtp's metadata update writes every property the player has: the count must go back as it was.
    record->usecount = track.useCount();
    record->item_id = track.itemID();
    return record;
}

// Expects the form YYYYMMDDThhmm, such as "20040315T1230", and ignores what follows the minutes. A
// bare "2004" is too short and gives 0, which stands for no year. The text must not be null.
quint32 yearFromDate(const char* text) {
    if (std::strlen(text) < 13)
        return 0;
    int year = 0;
    for (int i = 0; i < 4; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        year = year * 10 + (text[i] - '0');
    }
    int month = 0, day = 0, hour = 0, minute = 0;
    if (!twoDigits(text + 4, month) || !twoDigits(text + 6, day) || text[8] != 'T' ||
        !twoDigits(text + 9, hour) || !twoDigits(text + 11, minute))
        return 0;
    // The whole date has to be real for its year to count: "20040230T0000" gives 0. QDate has no
    // year 0, so that is refused here as well.
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59)
        return 0;
    return quint32(year);
}

// For a single record: the ListingTexts made here ends with the call. The other overload takes one
// that the caller can keep across many records.
std::shared_ptr<Track> trackFromSongid(njb_songid_t* songid, bool latin1) {
    ListingTexts texts(latin1);
    return trackFromSongid(songid, texts);
}

// The tag's frames are read in one pass; a label that occurs twice counts with its first frame, as a look-up
// by label finds it.
std::shared_ptr<Track> trackFromSongid(njb_songid_t* songid, ListingTexts& texts) {
    njb_songid_frame_t* title = nullptr;
    njb_songid_frame_t* album = nullptr;
    njb_songid_frame_t* artist = nullptr;
    njb_songid_frame_t* genre = nullptr;
    njb_songid_frame_t* fname = nullptr;
    njb_songid_frame_t* size = nullptr;
    njb_songid_frame_t* length = nullptr;
    njb_songid_frame_t* trackNumber = nullptr;
    njb_songid_frame_t* codec = nullptr;
    njb_songid_frame_t* year = nullptr;
    const auto take = [](njb_songid_frame_t*& slot, njb_songid_frame_t* frame) {
        if (!slot)
            slot = frame;
    };
    // NJB_Songid_Getframe moves a cursor kept inside the songid. Without the reset, a tag that was
    // walked before would continue from where that walk ended and seem to lack frames.
    NJB_Songid_Reset_Getframe(songid);
    while (njb_songid_frame_t* frame = NJB_Songid_Getframe(songid)) {
        const char* label = frame->label;
        if (!label)
            continue;
        // The first letter leaves at most two labels to compare in full, which matters as this
        // runs for every frame of every track. A new label must go under its own first letter or
        // it is never found.
        switch (label[0]) {
        case 'T':
            if (isLabel(label, FR_TITLE))
                take(title, frame);
            else if (isLabel(label, FR_TRACK))
                take(trackNumber, frame);
            break;
        case 'A':
            if (isLabel(label, FR_ALBUM))
                take(album, frame);
            else if (isLabel(label, FR_ARTIST))
                take(artist, frame);
            break;
        case 'G':
            if (isLabel(label, FR_GENRE))
                take(genre, frame);
            break;
        case 'F':
            if (isLabel(label, FR_FNAME))
                take(fname, frame);
            else if (isLabel(label, FR_SIZE))
                take(size, frame);
            break;
        case 'L':
            if (isLabel(label, FR_LENGTH))
                take(length, frame);
            break;
        case 'C':
            if (isLabel(label, FR_CODEC))
                take(codec, frame);
            break;
        case 'Y':
            if (isLabel(label, FR_YEAR))
                take(year, frame);
            break;
        default:
            break;
        }
    }
    // Gives null for an absent frame and for one that holds no text, so that a number is never
    // read as a pointer; the field then keeps the value a new Track has.
    const auto text = [](const njb_songid_frame_t* frame) {
        return frame && frame->type == NJB_TYPE_STRING ? frame->data.strval : nullptr;
    };

    auto track = std::make_shared<Track>();
    if (const char* value = text(title))
        track->setTitle(texts.own(value));
    if (const char* value = text(album))
        track->setAlbum(texts.shared(ListingTexts::Album, value));
    if (const char* value = text(artist))
        track->setArtist(texts.shared(ListingTexts::Artist, value));
    if (const char* value = text(genre))
        track->setGenre(texts.shared(ListingTexts::Genre, value));
    if (const char* value = text(fname))
        track->setFilename(texts.own(value));
    if (size)
        track->setFilesize(numberValue(size));
    if (length)
        track->setLength(numberValue(length));
    // Some players send "7" or "7/12" as text, and both give 7. A frame of another type is logged
    // and leaves the number unset, and the track is still listed.
    if (trackNumber) {
        quint32 value = 0;
        if (flexibleNumber(trackNumber, value))
            track->setTrackNumber(value);
        else
            Log::write(u"type not expected for FR_TRACK field %1"_s.arg(trackNumber->type));
    }
    if (codec) {
        const char* name = text(codec);
        // A codec frame that is no text or names an unlisted codec still marks the track as audio
        // of an undefined type. Without a codec frame the file type is not touched.
        qint32 code = MyItem::FileTypeUndefinedAudio;
        if (name && std::strcmp(name, NJB_CODEC_MP3) == 0)
            code = MyItem::FileTypeMP3;
        else if (name && std::strcmp(name, NJB_CODEC_WMA) == 0)
            code = MyItem::FileTypeWMA;
        else if (name && std::strcmp(name, NJB_CODEC_WAV) == 0)
            code = MyItem::FileTypeWAV;
        else if (name && std::strcmp(name, NJB_CODEC_AA) == 0)
            code = MyItem::FileTypeAA;
        track->setFileType(code);
    }
    track->setItemID(songid->trid);
    if (year) {
        quint32 value = 0;
        if (flexibleNumber(year, value))
            track->setYear(value);
        else
            Log::write(u"type not expected for FR_YEAR field %1"_s.arg(year->type));
    } else {
        track->setYear(0);
    }
    return track;
}

// Null texts in the record leave the track's field as it was created. The record is only read: its
// owner still has to release it.
std::shared_ptr<Track> trackFromLibmtp(const LIBMTP_track_t& record, ListingTexts& texts) {
    auto track = std::make_shared<Track>();
    track->setItemID(record.item_id);
    if (record.title)
        track->setTitle(texts.own(record.title));
    if (record.artist)
        track->setArtist(texts.shared(ListingTexts::Artist, record.artist));
    if (record.genre)
        track->setGenre(texts.shared(ListingTexts::Genre, record.genre));
    if (record.album)
        track->setAlbum(texts.shared(ListingTexts::Album, record.album));
    track->setFileType(fileTypeFromLibmtp(record.filetype));
    track->setFilesize(record.filesize);
    if (record.filename)
        track->setFilename(texts.own(record.filename));
    // Whole seconds only: 215999 ms gives 215.
    track->setLength(record.duration / 1000);
    track->setBitrate(record.bitrate);
    // A modification date of 0 means that none was given; setting it would show the track as added
    // in 1970.
    if (record.modificationdate > 0)
        track->setDateAdded(QDateTime::fromSecsSinceEpoch(record.modificationdate, QTimeZone::utc()));
    track->setTrackNumber(record.tracknumber);
    track->setRating(record.rating);
    track->setUseCount(record.usecount);
    if (record.date)
        track->setYear(texts.year(record.date));
    return track;
}

// The name, artist and genre arrive already encoded and are copied as they are. The record owns
// all its memory, so `fields` may go once this returns.
MTPAlbum libmtpAlbum(const Album::MTPAlbumFields& fields) {
    MTPAlbum record(LIBMTP_new_album_t());
    record->album_id = fields.albumID;
    record->name = libraryCopy(fields.name);
    record->artist = libraryCopy(fields.artist);
    record->genre = libraryCopy(fields.genre);
    record->no_tracks = uint32_t(fields.tracks.size());
    if (!fields.tracks.empty()) {
        // LIBMTP_destroy_album_t frees this array, hence malloc and a copy instead of a pointer
        // into the vector. Twelve tracks take 48 bytes.
        record->tracks = static_cast<uint32_t*>(std::malloc(fields.tracks.size() * sizeof(uint32_t)));
        // The count must never exceed what the array holds, since libmtp reads that many
        // identifiers: without an array it drops to 0.
        if (record->tracks)
            std::memcpy(record->tracks, fields.tracks.data(), fields.tracks.size() * sizeof(uint32_t));
        else
            record->no_tracks = 0;
    }
    return record;
}

} // namespace device
