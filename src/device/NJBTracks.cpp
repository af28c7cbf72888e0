#include "device/NJB.h"
#include "device/NJBPrivate.h"
#include "platform/Log.h"

#include <QDate>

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

njb_songid_frame_t* findFrame(njb_songid_t* songid, const char* label) {
    return NJB_Songid_Findframe(songid, label);
}

void setText(njb_songid_t* songid, const char* label, Track& track, void (Track::*setter)(const QString&),
             bool latin1) {
    njb_songid_frame_t* frame = findFrame(songid, label);
    if (frame && frame->type == 0 && frame->data.strval)
        (track.*setter)(device::fromNJBText(frame->data.strval, latin1));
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

std::shared_ptr<Track> device::trackFromSongid(njb_songid_t* songid, bool latin1) {
    auto track = std::make_shared<Track>();
    setText(songid, "TITLE", *track, &Track::setTitle, latin1);
    setText(songid, "ALBUM", *track, &Track::setAlbum, latin1);
    setText(songid, "ARTIST", *track, &Track::setArtist, latin1);
    setText(songid, "GENRE", *track, &Track::setGenre, latin1);
    setText(songid, "FNAME", *track, &Track::setFilename, latin1);
    if (njb_songid_frame_t* frame = findFrame(songid, "FILE SIZE"))
        track->setFilesize(numberValue(frame));
    if (njb_songid_frame_t* frame = findFrame(songid, "LENGTH"))
        track->setLength(numberValue(frame));
    if (njb_songid_frame_t* frame = findFrame(songid, "TRACK NUM")) {
        quint32 value = 0;
        if (flexibleNumber(frame, value))
            track->setTrackNumber(value);
        else
            Log::write(u"type not expected for FR_TRACK field %1"_s.arg(frame->type));
    }
    if (njb_songid_frame_t* frame = findFrame(songid, "CODEC")) {
        const char* codec = frame->type == 0 ? frame->data.strval : nullptr;
        qint32 code = MyItem::FileTypeUndefinedAudio;
        if (codec && std::strcmp(codec, "MP3") == 0)
            code = MyItem::FileTypeMP3;
        else if (codec && std::strcmp(codec, "WMA") == 0)
            code = MyItem::FileTypeWMA;
        else if (codec && std::strcmp(codec, "WAV") == 0)
            code = MyItem::FileTypeWAV;
        else if (codec && std::strcmp(codec, "AA") == 0)
            code = MyItem::FileTypeAA;
        track->setFileType(code);
    }
    track->setItemID(songid->trid);
    if (njb_songid_frame_t* frame = findFrame(songid, "YEAR")) {
        quint32 value = 0;
        if (flexibleNumber(frame, value))
            track->setYear(value);
        else
            Log::write(u"type not expected for FR_YEAR field %1"_s.arg(frame->type));
    } else {
        track->setYear(0);
    }
    return track;
}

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

// Artist, album and genre repeat across a player's tracks: their texts are decoded once per listing and
// shared between the records, which keeps a large cached list small.
class SharedTexts {
public:
    QString text(const char* utf8) {
        const std::string_view key(utf8);
        auto found = m_texts.find(key);
        if (found != m_texts.end())
            return found->second;
        if (m_texts.size() >= kLimit)
            m_texts.clear();
        QString decoded = device::fromLibraryText(utf8);
        m_texts.emplace(std::string(key), decoded);
        return decoded;
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    static constexpr std::size_t kLimit = 8192;
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_texts;
};

std::shared_ptr<Track> trackFromLibmtp(const LIBMTP_track_t& record, SharedTexts& shared) {
    auto track = std::make_shared<Track>();
    track->setItemID(record.item_id);
    if (record.title)
        track->setTitle(device::fromLibraryText(record.title));
    if (record.artist)
        track->setArtist(shared.text(record.artist));
    if (record.genre)
        track->setGenre(shared.text(record.genre));
    if (record.album)
        track->setAlbum(shared.text(record.album));
    track->setFileType(device::fileTypeFromLibmtp(record.filetype));
    track->setFilesize(record.filesize);
    if (record.filename)
        track->setFilename(device::fromLibraryText(record.filename));
    track->setLength(record.duration / 1000);
    track->setTrackNumber(record.tracknumber);
    track->setRating(record.rating);
    if (record.date)
        track->setYear(device::yearFromDate(record.date));
    return track;
}

} // namespace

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
        NJB_Reset_Get_Track_Tag(d->njb);
        failed = pendingErrors();
        while (failed.isNull()) {
            njb_songid_t* tag = NJB_Get_Track_Tag(d->njb);
            failed = pendingErrors();
            if (!tag)
                break;
            device::NJBSongid owned(tag);
            list->push_back(device::trackFromSongid(tag, d->njbFirstGeneration()));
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
        SharedTexts shared;
        while (chain) {
            device::MTPTrack record = device::takeFirst<device::MTPTrack>(chain);
            list->push_back(trackFromLibmtp(*record, shared));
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
