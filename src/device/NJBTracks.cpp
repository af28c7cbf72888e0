#include "device/NJB.h"
#include "device/NJBPrivate.h"
#include "platform/Log.h"

#include <QDate>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

// The leading integer of a text, as a number field written as text is read; 0 when there is none.
quint32 leadingInteger(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    quint64 value = 0;
    while (*text >= '0' && *text <= '9' && value <= 0xFFFFFFFFu)
        value = value * 10 + quint64(*text++ - '0');
    if (negative || value > 0xFFFFFFFFu)
        return 0;
    return quint32(value);
}

quint32 numberValue(const njb_songid_frame_t* frame) {
    return frame->type == 2 ? frame->data.u_int16_val : frame->data.u_int32_val;
}

// A number frame that some players send as text. Answers false when the frame's type is not one of those.
bool flexibleNumber(const njb_songid_frame_t* frame, quint32& value) {
    switch (frame->type) {
    case 2:
        value = frame->data.u_int16_val;
        return true;
    case 3:
        value = frame->data.u_int32_val;
        return true;
    case 0:
        if (!frame->data.strval)
            return false;
        value = leadingInteger(frame->data.strval);
        return true;
    default:
        return false;
    }
}

} // namespace

namespace {

bool twoDigits(const char* text, int& value) {
    if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return false;
    value = (text[0] - '0') * 10 + (text[1] - '0');
    return true;
}

// The year of a "%Y%m%dT%H%M" date text; 0 when the text is not such a date.
} // namespace

quint32 device::yearFromDate(const char* text) {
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
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59)
        return 0;
    return quint32(year);
}

namespace {

// A library text as a QString. Most texts are plain ASCII, which converts without the UTF-8 decoder.
QString decodedText(const char* text, bool latin1) {
    const std::size_t length = std::strlen(text);
    if (latin1)
        return QString::fromLatin1(text, qsizetype(length));
    unsigned char high = 0;
    for (std::size_t i = 0; i < length; ++i)
        high |= static_cast<unsigned char>(text[i]);
    if (high < 0x80)
        return QString::fromLatin1(text, qsizetype(length));
    return QString::fromUtf8(text, qsizetype(length));
}

// What one listing converts once and shares between its records. Artist, album and genre repeat across a
// player's tracks: their texts are decoded once and shared, which keeps a large cached list small. Tracks of
// one album come one after another, so each field first tries the text of the previous track.
class ListingTexts {
public:
    explicit ListingTexts(bool latin1) : m_latin1(latin1) {}

    enum Field { Artist, Album, Genre, FieldCount };

    QString shared(Field field, const char* bytes) {
        Recent& recent = m_recent[field];
        if (recent.valid && std::strcmp(bytes, recent.bytes.c_str()) == 0)
            return recent.text;
        const std::string_view key(bytes);
        auto found = m_texts.find(key);
        if (found == m_texts.end()) {
            if (m_texts.size() >= kLimit)
                m_texts.clear();
            found = m_texts.emplace(std::string(key), decodedText(bytes, m_latin1)).first;
        }
        recent.bytes.assign(key);
        recent.text = found->second;
        recent.valid = true;
        return recent.text;
    }

    QString own(const char* bytes) const { return decodedText(bytes, m_latin1); }

    // The year of a date text; the tracks of an album share theirs.
    quint32 year(const char* date) {
        if (!m_date.valid || std::strcmp(date, m_date.bytes.c_str()) != 0) {
            m_date.bytes.assign(date);
            m_date.year = device::yearFromDate(date);
            m_date.valid = true;
        }
        return m_date.year;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    struct Recent {
        std::string bytes;
        QString text;
        bool valid = false;
    };
    struct RecentDate {
        std::string bytes;
        quint32 year = 0;
        bool valid = false;
    };
    static constexpr std::size_t kLimit = 8192;
    const bool m_latin1;
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_texts;
    std::array<Recent, FieldCount> m_recent;
    RecentDate m_date;
};

// True when the label is exactly `name`. Stops at the first difference, so a shorter label is never read past
// its end; with the length known the comparison is unrolled in place.
template <std::size_t N>
bool isLabel(const char* label, const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (label[i] != name[i])
            return false;
    }
    return true;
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
    NJB_Songid_Reset_Getframe(songid);
    while (njb_songid_frame_t* frame = NJB_Songid_Getframe(songid)) {
        const char* label = frame->label;
        if (!label)
            continue;
        switch (label[0]) {
        case 'T':
            if (isLabel(label, "TITLE"))
                take(title, frame);
            else if (isLabel(label, "TRACK NUM"))
                take(trackNumber, frame);
            break;
        case 'A':
            if (isLabel(label, "ALBUM"))
                take(album, frame);
            else if (isLabel(label, "ARTIST"))
                take(artist, frame);
            break;
        case 'G':
            if (isLabel(label, "GENRE"))
                take(genre, frame);
            break;
        case 'F':
            if (isLabel(label, "FNAME"))
                take(fname, frame);
            else if (isLabel(label, "FILE SIZE"))
                take(size, frame);
            break;
        case 'L':
            if (isLabel(label, "LENGTH"))
                take(length, frame);
            break;
        case 'C':
            if (isLabel(label, "CODEC"))
                take(codec, frame);
            break;
        case 'Y':
            if (isLabel(label, "YEAR"))
                take(year, frame);
            break;
        default:
            break;
        }
    }
    const auto text = [](const njb_songid_frame_t* frame) {
        return frame && frame->type == 0 ? frame->data.strval : nullptr;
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
    if (trackNumber) {
        quint32 value = 0;
        if (flexibleNumber(trackNumber, value))
            track->setTrackNumber(value);
        else
            Log::write(u"type not expected for FR_TRACK field %1"_s.arg(trackNumber->type));
    }
    if (codec) {
        const char* name = text(codec);
        qint32 code = MyItem::FileTypeUndefinedAudio;
        if (name && std::strcmp(name, "MP3") == 0)
            code = MyItem::FileTypeMP3;
        else if (name && std::strcmp(name, "WMA") == 0)
            code = MyItem::FileTypeWMA;
        else if (name && std::strcmp(name, "WAV") == 0)
            code = MyItem::FileTypeWAV;
        else if (name && std::strcmp(name, "AA") == 0)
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
    track->setFileType(device::fileTypeFromLibmtp(record.filetype));
    track->setFilesize(record.filesize);
    if (record.filename)
        track->setFilename(texts.own(record.filename));
    track->setLength(record.duration / 1000);
    track->setTrackNumber(record.tracknumber);
    track->setRating(record.rating);
    if (record.date)
        track->setYear(texts.year(record.date));
    return track;
}

} // namespace

std::shared_ptr<Track> device::trackFromSongid(njb_songid_t* songid, bool latin1) {
    ListingTexts texts(latin1);
    return ::trackFromSongid(songid, texts);
}

std::shared_ptr<TrackList> NJB::tracks() {
    Log::write(u"entering [NJB tracks]"_s);
    std::lock_guard lock(m_libraryLock);
    if (!m_connected.load())
        return nullptr;
    {
        std::lock_guard guard(m_trackListLock);
        if (m_cachedTrackList) {
            Log::write(u"[NJB tracks] returning cachedTrackList"_s);
            return std::make_shared<TrackList>(*m_cachedTrackList);
        }
    }

    m_downloadingTracks.store(true);
    // Built aside and put in place whole: the main thread never sees a half-read list.
    auto list = std::make_shared<TrackList>();
    // Errors left by earlier calls would read as this listing's.
    clearErrors();
    QString failed;
    if (!m_mtpDevice.load()) {
        // libnjb clears its errors when the next call starts, so each step is checked before the next one.
        ListingTexts texts(d->njbFirstGeneration());
        NJB_Reset_Get_Track_Tag(d->njb);
        failed = pendingErrors();
        while (failed.isNull()) {
            njb_songid_t* tag = NJB_Get_Track_Tag(d->njb);
            failed = pendingErrors();
            if (!tag)
                break;
            device::NJBSongid owned(tag);
            list->push_back(trackFromSongid(tag, texts));
        }
        // A protocol-3 player's listing is read whole at the reset: what a failed one holds is let go.
        while (!failed.isNull() && m_protocol3.load()) {
            device::NJBSongid rest(NJB_Get_Track_Tag(d->njb));
            if (!rest)
                break;
        }
    } else {
        const std::atomic<bool> neverCancel{false};
        const device::ProgressContext context{&m_downloadingTracks, &neverCancel};
        const quint64 mark = device::startMark();
        LIBMTP_track_t* chain =
            LIBMTP_Get_Tracklisting_With_Callback(d->device.get(), device::mtp_progress, &context);
        std::size_t count = 0;
        for (const LIBMTP_track_t* record = chain; record; record = record->next)
            ++count;
        list->reserve(count);
        ListingTexts texts(false);
        while (chain) {
            device::MTPTrack record = device::takeFirst<device::MTPTrack>(chain);
            list->push_back(trackFromLibmtp(*record, texts));
        }
        // libmtp answers what it could read and leaves the reason on its stack.
        failed = pendingErrors();
        if (failed.isNull()) {
            device::reportProgress(100);
            Log::write(u"getting tracklist took %1 seconds"_s.arg(device::secondsSince(mark), 0, 'f', 6));
        }
    }
    m_downloadingTracks.store(false);
    if (!failed.isNull()) {
        Log::write(u"Could not read the track list: %1"_s.arg(failed));
        playerWasLost();
        return nullptr;
    }
    std::shared_ptr<TrackList> answer = std::make_shared<TrackList>(*list);
    {
        std::lock_guard guard(m_trackListLock);
        m_cachedTrackList = std::move(list);
    }
    Log::write(u"leaving [NJB tracks]"_s);
    return answer;
}

std::shared_ptr<TrackList> NJB::cachedTrackList() const {
    std::lock_guard guard(m_trackListLock);
    if (!m_cachedTrackList || m_downloadingTracks.load())
        return nullptr;
    return std::make_shared<TrackList>(*m_cachedTrackList);
}

bool NJB::isAudioType(qint32 code) {
    return (code >= 0 && code <= 6) || (code >= 29 && code <= 33);
}

bool NJB::isSupportedFileType(qint32 code) const {
    if (!m_mtpDevice.load())
        return true;
    const std::vector<qint32> supported = supportedFiletypes();
    if (supported.empty()) {
        Log::write(u"Player claims it supports no types; we will allow all"_s);
        return true;
    }
    Log::write(u"checking to see if we support type %1"_s.arg(code));
    for (qint32 type : supported) {
        Log::write(u"supported type: %1"_s.arg(type));
        if (type == code)
            return true;
    }
    return false;
}
