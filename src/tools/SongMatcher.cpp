#include "tools/SongMatcher.h"

namespace {

bool sameText(const QString& a, const QString& b) {
    return QStringView(a).trimmed().compare(QStringView(b).trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

bool SongMatcher::sameSong(const Track& song, const Track& held, bool converted) {
    // The numbers first: an upload asks this of every track the player holds, and most differ there.
    if (song.trackNumber() != held.trackNumber())
        return false;
    const quint32 apart =
        song.length() > held.length() ? song.length() - held.length() : held.length() - song.length();
    if (apart > 1 && (converted || song.filesize() == 0 || song.filesize() != held.filesize()))
        return false;
    return sameText(song.title(), held.title()) && sameText(song.artist(), held.artist()) &&
           sameText(song.album(), held.album());
}

std::shared_ptr<Track> SongMatcher::findOnPlayer(const Track& song, const TrackList& onPlayer,
                                                 bool converted) {
    // A song without a title says too little to be taken for another.
    if (song.title().trimmed().isEmpty())
        return nullptr;
    for (const std::shared_ptr<Track>& held : onPlayer)
        if (held && sameSong(song, *held, converted))
            return held;
    return nullptr;
}
