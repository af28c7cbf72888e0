/*
 * Derives plays from the rise in use counts between two track lists, gives them start times, and
 * puts them into a log file. playsSince builds the list of plays, text formats such a list as
 * bytes, and write stores bytes and checks them on disk. No state is kept between the calls.
 * Entries of both lists are dereferenced unchecked, so they must not be null.
 */
#include "tools/ScrobblerLog.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

QByteArray field(const QString& text) {
    QString flat = text;
    for (QChar& c : flat)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    return flat.toUtf8();
}

} // namespace

std::vector<ScrobblerLog::Play> ScrobblerLog::playsSince(const TrackList& earlier, const TrackList& now,
                                                         const QDateTime& keptAt, const QDateTime& listedAt) {
    // Plain pointers suffice, as `earlier` keeps its tracks alive during the call. Where an
    // identifier occurs twice, emplace keeps the first.
    std::unordered_map<quint32, const Track*> before;
    before.reserve(earlier.size());
    for (const std::shared_ptr<Track>& track : earlier)
        before.emplace(track->itemID(), track.get());

    std::vector<Play> plays;
    qint64 total = 0;
    for (const std::shared_ptr<Track>& track : now) {
        quint32 counted = 0;
        // An identifier that now belongs to another file name starts from zero, so the old file's
        // count is not subtracted from the new one's.
        if (const auto kept = before.find(track->itemID());
            kept != before.end() && kept->second->filename() == track->filename())
            counted = kept->second->useCount();
        if (track->useCount() < counted) {
            Log::write(u"The use count of track %1 \"%2\" went down from %3 to %4 since the last connection: "
                       u"no plays are counted for it"_s.arg(track->itemID())
                           .arg(track->title())
                           .arg(counted)
                           .arg(track->useCount()));
            continue;
        }
        // A count that went from 5 to 8 yields three entries; their start times are filled in
        // below, once the total length is known. A length of 0 counts as one second, so that no
        // two plays start together.
        for (quint32 play = counted; play < track->useCount(); ++play) {
            plays.push_back({track, 0});
            total += std::max<qint64>(track->length(), 1);
        }
    }
    if (plays.empty())
        return plays;

    const qint64 end = listedAt.toSecsSinceEpoch();
    // Without a valid earlier time the window is exactly as long as the plays, so the back-to-back
    // case below applies.
    const qint64 start = keptAt.isValid() ? keptAt.toSecsSinceEpoch() : end - total;
    const qint64 count = qint64(plays.size());
    // For example, with the end at 10000, the start at 9000 and three plays of 200 seconds, the
    // plays start at 9400, 9600 and 9800.
    if (end - total >= start) {
        qint64 at = end - total;
        for (Play& play : plays) {
            play.startedAt = at;
            at += std::max<qint64>(play.track->length(), 1);
        }
    } else if ((end - start) / (count + 1) >= 1) {
        // Dividing by one more than the count keeps the first play after the start and the last
        // before the end: three plays between 9700 and 10000 get a step of 75 and start at 9775,
        // 9850 and 9925. If the end lies before the start, the quotient is not positive and the
        // last case applies.
        const qint64 step = (end - start) / (count + 1);
        for (qint64 i = 0; i < count; ++i)
            plays[std::size_t(i)].startedAt = start + (i + 1) * step;
    } else {
        // Less than a second for each: a second apart, the last one before the list was read.
        for (qint64 i = 0; i < count; ++i)
            plays[std::size_t(i)].startedAt = end - count + i;
    }
    return plays;
}

QByteArray ScrobblerLog::text(const std::vector<Play>& plays, const QString& client) {
    QByteArray out;
    out += "#AUDIOSCROBBLER/1.1\n#TZ/UTC\n#CLIENT/" + field(client) + '\n';
    out += "# The player counts plays but keeps no time for them: the plays are laid back to back, the last "
           "ending when the player was read, or spread evenly since its earlier connection where that time "
           "is too short.\n";
    for (const Play& play : plays) {
        const Track& track = *play.track;
        out += field(track.artist()) + '\t' + field(track.album()) + '\t' + field(track.title()) + '\t' +
               (track.trackNumber() ? QByteArray::number(track.trackNumber()) : QByteArray()) + '\t' +
               QByteArray::number(track.length()) + "\tL\t" + QByteArray::number(play.startedAt) + "\t\n";
    }
    return out;
}

QString ScrobblerLog::write(const QString& path, const QByteArray& text) {
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed or short
    // write leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return file.errorString();
    QFile back(path);
    if (!back.open(QIODevice::ReadOnly))
        return QCoreApplication::translate("ScrobblerLog", "The file could not be read back: %1")
            .arg(back.errorString());
    const QByteArray held = back.readAll();
    // The contents are compared, not just the sizes, so the message can name the same number
    // twice. Success is the null string.
    if (held != text)
        return QCoreApplication::translate("ScrobblerLog",
                                           "The file holds %1 bytes that are not the %2 bytes written")
            .arg(held.size())
            .arg(text.size());
    return QString();
}
