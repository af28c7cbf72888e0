/*
 * Leads a music source chosen on the computer to a sync of the player, one stage at a time. A
 * plain folder or an iTunes choice ends in syncToPlayer(), which queues a read of the player's
 * tracks; its answer opens a preview, and accepting the preview starts the run. Each stage returns
 * at once and the next begins from a callback, so the connection is tested again along the way.
 * The conversion routes and expected sizes shown to the preview come from the preferences and the
 * connected player.
 */
#include "device/NJB.h"
#include "engine/NJBQueueItem.h"
#include "platform/Alert.h"
#include "platform/HomeFolder.h"
#include "preferences/Preferences.h"
#include "tools/ITunesLibrary.h"
#include "views/FileSystemBrowser.h"
#include "views/MusicTab.h"
#include "views/SyncPreviewDialog.h"
#include "views/SyncRun.h"
#include "views/SyncSourceDialog.h"

#include <QFileDialog>

namespace {

quint64 kilobitsPerSecond(AudioConverter::Quality quality) {
    switch (quality) {
    case AudioConverter::Quality::VbrV0:
        return 245;
    case AudioConverter::Quality::VbrV2:
        return 190;
    case AudioConverter::Quality::VbrV4:
        return 165;
    case AudioConverter::Quality::Cbr320:
        return 320;
    case AudioConverter::Quality::Cbr256:
        return 256;
    case AudioConverter::Quality::Cbr192:
        return 192;
    case AudioConverter::Quality::Cbr128:
        return 128;
    }
    // Reached only by a value that none of the cases names; it then counts as 256.
    return 256;
}

} // namespace

SyncPlan::Routes MusicTab::syncRoutes() const {
    SyncPlan::Routes routes;
    const std::shared_ptr<NJB> njb = theNJB();
    // Without a player both sets stay empty, so no type has a route.
    if (!njb)
        return routes;
    const AudioConverter::Quality quality =
        preferences() ? preferences()->conversionQuality() : AudioConverter::defaultQuality;
    // Multiplying before dividing keeps the integer result exact: VbrV0 gives 245 * 1000 / 8 =
    // 30625 bytes per second, where 245 / 8 first would drop to 30 and give 30000.
    routes.convertedBytesPerSecond = kilobitsPerSecond(quality) * 1000 / 8;
    for (qint32 type = 0; type <= MyItem::FileTypeUnknown; ++type) {
        if (!NJB::isAudioType(type))
            continue;
        // Conversion is asked about first, so a type never lands in both sets. An audio type that
        // is neither converted nor accepted by the player lands in none.
        if (needsConversionOfType(type))
            routes.converted.insert(type);
        else if (njb->isMTPDevice() ? njb->isSupportedFileType(type)
                                    : type == MyItem::FileTypeMP3 || type == MyItem::FileTypeWMA ||
                                          type == MyItem::FileTypeWAV)
            routes.asIs.insert(type);
    }
    return routes;
}

// Rebuilds the list from scratch with the whole library first and its playlists after it. The
// preferences must exist by now. The list is never empty afterwards, which is how
// chooseFolderToSync() knows that a library has been loaded.
void MusicTab::noteiTunesSyncSources(const ITunesLibrary& library) {
    m_iTunesSyncSources.clear();
    const QString folder = HomeFolder::expandTilde(preferences()->iTunesDirectory());
    m_iTunesSyncSources.push_back({SyncPlan::Source::Kind::ITunesLibrary, folder, {}, {}});
    for (const ITunesLibrary::Playlist& playlist : library.playlists())
        m_iTunesSyncSources.push_back(
            {SyncPlan::Source::Kind::ITunesPlaylist, folder, playlist.persistentID, playlist.name});
}

void MusicTab::chooseFolderToSync() {
    if (m_syncSource || m_syncPreview)
        return;
    const QString start = browser() ? browser()->directory() : browserPathFromPreferences();
    // Without a loaded iTunes library there is nothing to choose between.
    if (!preferences() || !preferences()->iTunesIntegration() || m_iTunesSyncSources.empty()) {
        const QString folder =
            QFileDialog::getExistingDirectory(window(), tr("Sync Folder to Player"), start);
        // The file dialog answers with an empty string when it is cancelled.
        if (!folder.isEmpty())
            syncFolderToPlayer(folder);
        return;
    }
    auto* dialog = new SyncSourceDialog(start, m_iTunesSyncSources, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_syncSource = dialog;
    // The source is read while the dialog is still delivering its signal; later it may be gone,
    // since it deletes itself on closing.
    connect(dialog, &QDialog::accepted, this, [this, dialog] { syncToPlayer(dialog->source()); });
    dialog->open();
}

SyncSourceDialog* MusicTab::syncSource() const {
    return m_syncSource;
}

void MusicTab::syncFolderToPlayer(const QString& folder) {
    syncToPlayer(SyncPlan::Source::ofFolder(folder));
}

void MusicTab::syncToPlayer(const SyncPlan::Source& source) {
    if (!isConnected() || m_syncPreview)
        return;
    // The player's listing as it is once what is queued has run: what an earlier sync sent, or a stopped one
    // got to, is in it, so the plan holds only what is left.
    using Listed = NJBQueueItem::Answer<std::shared_ptr<TrackList>>;
    auto task = NJBQueueItem::handingOver(
        [njb = theNJB()] {
            return Listed{nullptr, njb->tracks()};
        },
        [this, source](const std::shared_ptr<TrackList>& onPlayer) {
            // The task runs some time after it was queued, so the player may have left meanwhile.
            // A missing list and a lost connection end in the same warning.
            if (onPlayer && isConnected())
                previewSync(source, *onPlayer);
            else
                AlertPresenter::run({tr("Sync Folder to Player"),
                                     tr("The player's track list could not be read, so nothing is synced."),
                                     {tr("OK")},
                                     Alert::Style::Warning});
        });
    task->setStatus(StatusCode::DownloadingTrackList);
    task->setDisplayStatus(false);
    addToQueue(task);
}

void MusicTab::previewSync(const SyncPlan::Source& source, const TrackList& onPlayer) {
    // The player is used here without a test because the answer in syncToPlayer() has just checked
    // the connection.
    auto* dialog = new SyncPreviewDialog(source, onPlayer, syncRoutes(), theNJB()->freeDiskSpace(), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_syncPreview = dialog;
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        // The player may have gone while the preview was open.
        if (const std::shared_ptr<const SyncPlan>& plan = dialog->plan(); plan && isConnected())
            SyncRun::start(*this, *plan, dialog->removeNotInFolder());
    });
    dialog->open();
}

SyncPreviewDialog* MusicTab::syncPreview() const {
    return m_syncPreview;
}
