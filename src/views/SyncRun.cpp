/*
 * Turns a plan into queue rows and tallies their outcomes. start() shares one SyncRun among the
 * callbacks of the rows, so it lives as long as one of them is held. uploaded() and removed() add
 * to the tally under m_mutex, and the summary row, queued last, reads it through summary().
 */
#include "views/SyncRun.h"

#include "engine/NJBQueueItem.h"
#include "model/NJBTransactionResult.h"
#include "tools/SyncPlan.h"
#include "views/MusicTab.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace Qt::StringLiterals;

void SyncRun::start(MusicTab& tab, const SyncPlan& plan, bool removeNotInFolder) {
    auto run = std::make_shared<SyncRun>();
    // Songs the plan already matched get no row. They are counted for the text only and stay out
    // of m_skippedAtRun, which summary() weighs against m_rows.
    run->m_skipped = plan.alreadyThere().size();
    for (const SyncPlan::Song& song : plan.toAdd()) {
        // The upload writes on the record it is given (the size it finds, a conversion's file): an iTunes
        // song goes as a copy of the library's record, with the tags the library has.
        std::shared_ptr<Track> track;
        if (plan.source().isITunes() && song.track) {
            track = Track::initWithTrack(*song.track);
        } else {
            // Also taken by an iTunes song without a library record. The record starts with just
            // its path and a type from the extension.
            track = std::make_shared<Track>();
            track->setFullPath(song.path);
            track->fileTypeFromExtension();
        }
        // The path is copied into the callback, which may outlive the plan.
        tab.copyTrackToNJB(track, [run, path = song.path](const NJBTransactionResult* result, bool skipped) {
            run->uploaded(path, result, skipped);
        });
        ++run->m_rows;
    }
    if (removeNotInFolder)
        for (const std::shared_ptr<Track>& track : plan.notInFolder()) {
            tab.deleteTrackFromNJB(track, [run, title = track->title()](const NJBTransactionResult* result) {
                run->removed(title, result);
            });
            ++run->m_rows;
        }
    // Queued after m_rows has its final value, which summary() reads and no lock guards in
    // start().
    auto summary = NJBQueueItem::call([run] { return run->summary(); });
    summary->setStatus(StatusCode::SummingUpSync);
    tab.addToQueue(summary, {}, description(plan.source()));
}

QString SyncRun::description(const SyncPlan::Source& source) {
    switch (source.kind) {
    case SyncPlan::Source::Kind::ITunesLibrary:
        return QCoreApplication::translate("SyncRun", "Sync summary of the iTunes library");
    case SyncPlan::Source::Kind::ITunesPlaylist:
        return QCoreApplication::translate("SyncRun", "Sync summary of the iTunes playlist '%1'")
            .arg(source.playlistName);
    case SyncPlan::Source::Kind::Folder:
        break;
    }
    // SyncRun is no QObject and has no tr(), hence the explicit translation context.
    return QCoreApplication::translate("SyncRun", "Sync summary of '%1'").arg(source.folder);
}

// A failed result outranks the skipped flag, and a null result is not a failure.
void SyncRun::uploaded(const QString& path, const NJBTransactionResult* result, bool skipped) {
    const std::lock_guard lock(m_mutex);
    if (result && !result->success())
        m_failures.push_back(u"%1: %2"_s.arg(QFileInfo(path).fileName(), result->resultString()));
    else if (skipped) {
        ++m_skipped;
        ++m_skippedAtRun;
    } else
        ++m_added;
}

void SyncRun::removed(const QString& title, const NJBTransactionResult* result) {
    const std::lock_guard lock(m_mutex);
    if (result && !result->success())
        m_failures.push_back(u"%1: %2"_s.arg(title, result->resultString()));
    else
        ++m_removed;
}

std::shared_ptr<NJBTransactionResult> SyncRun::summary() const {
    const std::lock_guard lock(m_mutex);
    // Each reporting row adds one to exactly one of these. Say 10 rows gave 6 added, 1 skipped, 1
    // removed and 1 failed: done is 9, so 1 is not done. If the plan had matched 4 songs, the text
    // says 5 already on the player.
    const std::size_t done = m_added + m_skippedAtRun + m_removed + m_failures.size();
    QStringList parts{QCoreApplication::translate("SyncRun", "%1 added").arg(m_added),
                      QCoreApplication::translate("SyncRun", "%1 already on the player").arg(m_skipped)};
    if (m_removed)
        parts << QCoreApplication::translate("SyncRun", "%1 removed").arg(m_removed);
    parts << QCoreApplication::translate("SyncRun", "%1 failed").arg(m_failures.size());
    // The comparison also keeps the unsigned difference from wrapping.
    if (done < m_rows)
        parts << QCoreApplication::translate("SyncRun", "%1 not done").arg(m_rows - done);
    QString text = parts.join(u", "_s);
    if (!m_failures.empty())
        text += u": "_s + QStringList(m_failures.begin(), m_failures.end()).join(u"; "_s);
    // A row that never ran makes the sync unsuccessful even with no failure listed.
    return std::make_shared<NJBTransactionResult>(m_failures.empty() && done == m_rows, text);
}
