#pragma once

#include "tools/SyncPlan.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class MusicTab;
class NJBTransactionResult;

// A sync under way: the plan's uploads and removals as ordinary queue rows of the music view, and a last
// row that sums up what they did. Each row reports here from the worker when it has run; a row that never
// ran (cancelled, the player gone) counts as not done.
class SyncRun {
public:
    // Queues the rows; with removeNotInFolder, the player's tracks the folder does not hold go too.
    static void start(MusicTab& tab, const SyncPlan& plan, bool removeNotInFolder);
    // The summary row's description for a sync of the source.
    static QString description(const SyncPlan::Source& source);

    // What one row did, from the worker.
    void uploaded(const QString& path, const NJBTransactionResult* result, bool skipped);
    void removed(const QString& title, const NJBTransactionResult* result);
    // The summary row's result.
    std::shared_ptr<NJBTransactionResult> summary() const;

private:
    std::size_t m_rows = 0;
    mutable std::mutex m_mutex;
    std::size_t m_added = 0;
    // Already on the player: as the plan found, and as the rows found when they ran.
    std::size_t m_skipped = 0;
    std::size_t m_skippedAtRun = 0;
    std::size_t m_removed = 0;
    std::vector<QString> m_failures;
};
