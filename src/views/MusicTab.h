#pragma once

#include "engine/NJBQueueItem.h"
#include "tools/SyncPlan.h"
#include "views/MyFileTab.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class ConversionJob;
class ITunesLibrary;
class NJB;
class NJBQueueItem;
class NJBTransactionResult;
class PendingAlbums;
class PlaylistsTab;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTableView;
class QThread;
class QTimer;
class ScriptRunner;
class SyncPreviewDialog;
class SyncSourceDialog;
class TagResendOffer;
class Track;

// The player's tracks beside the computer's music: upload, download under names built from the tags, delete,
// and re-tag a player track or a local file in the drawer. With the iTunes integration on, the iTunes
// library's tracks take the local browser's place and downloads are handed to iTunes.
class MusicTab : public MyFileTab, public DragDropTableView::DragSource {
    Q_OBJECT
public:
    // What the drawer's write button writes to.
    enum SaveTarget { SaveToPlayerTrack = 0, SaveToLocalFile = 1 };

    explicit MusicTab(QWidget* parent = nullptr);
    ~MusicTab() override;

    QString label() const override;

    void awakeFromNib() override;
    QString browserPathFromPreferences() const override;
    void activate() override;
    void NJBConnected(const Notification& notification) override;
    void NJBDisconnected(const Notification& notification) override;
    void NJBTrackListModified(const Notification& notification) override;
    void onConnectAndActive() override;
    void applicationTerminating(const Notification& notification) override;

    // The view's own copy of the player's track list: from the device object's cache when it has one,
    // otherwise downloaded by a task.
    void loadTracks();

    void copyFileFromNJB(const std::shared_ptr<MyItem>& item) override;
    void copyTrackFromNJB(const std::shared_ptr<Track>& track);
    // The download of the copy command into the folder given rather than the browser's.
    void copyTrackFromNJBInto(const std::shared_ptr<Track>& track, const QString& folder);
    // Dragging the selected tracks out of the table, and dropping them onto a folder of the local browser.
    QMimeData* mimeDataForDraggedRows() override;
    bool dropPlayerItems(const QMimeData* mime, const QString& folder, bool perform) override;
    // The playlists view, whose playlists the table's menu adds the chosen tracks to.
    void setPlaylistsTab(PlaylistsTab* playlists);
    // The iTunes table's mouse: its menu copies the chosen tracks to the player or shows them in the drawer,
    // and a double click copies the track.
    void iTunesContextMenu(const QPoint& at);
    void iTunesDoubleClick();
    void copyFileToNJB(const QString& path) override;
    // What an upload did, told from the worker once it has run: its result and whether the song was left
    // out as already on the player.
    using UploadReport = std::function<void(const NJBTransactionResult* result, bool skipped)>;
    void copyTrackToNJB(const std::shared_ptr<Track>& track, UploadReport report = {});
    // Worker side of an upload that is converted first: waits for the conversion (the row says
    // "Converting"), then uploads its result.
    std::shared_ptr<NJBTransactionResult> uploadConverted(const std::shared_ptr<Track>& track,
                                                          ConversionJob& job,
                                                          const std::shared_ptr<NJBQueueItem>& task,
                                                          std::atomic<bool>& skipped, PendingAlbums* albums);
    // The player's track (from the device object's list) that holds the song; null when none does or the
    // list is not read. Any thread.
    static std::shared_ptr<Track> heldCopy(const std::shared_ptr<NJB>& njb, const Track& song,
                                           bool converted);
    // Worker side of an upload: the file's tags (unless it is a conversion, whose track holds the source's)
    // and size, then, unless the player holds the song already (which sets skipped), the device object's
    // upload; with `albums`, the track's album is kept there for the album step of its copy.
    std::shared_ptr<NJBTransactionResult> uploadTrack(const std::shared_ptr<Track>& track,
                                                      PendingAlbums* albums = nullptr, bool converted = false,
                                                      std::atomic<bool>* skipped = nullptr);
    // Whether an upload of the file is converted first: a song in a format the connected player does not
    // play (an NJB player plays MP3, WMA and WAV; an MTP player lists what it plays, and MP3 among them).
    bool needsConversion(const QString& path) const;
    bool needsConversionOfType(qint32 type) const;
    bool sendsFileAsItIs(const QString& path) const override { return !needsConversion(path); }
    using MyFileTab::deleteFromNJB;
    void deleteFromNJB(const std::shared_ptr<MyItem>& item) override;
    // The delete of one player track by its id; report hears its result from the worker.
    void deleteTrackFromNJB(const std::shared_ptr<Track>& track,
                            std::function<void(const NJBTransactionResult* result)> report = {});

    // Device ▸ Sync Folder to Player…: asks for the folder (or, with an iTunes library loaded, for a folder,
    // the library or one of its playlists), then previews the sync of it.
    void chooseFolderToSync();
    // Previews the sync of the source against the player's listing; once the user agrees, queues it.
    void syncFolderToPlayer(const QString& folder);
    void syncToPlayer(const SyncPlan::Source& source);
    // The question for the source, and the preview, shown now, while they are; null otherwise.
    SyncSourceDialog* syncSource() const;
    // What a sync can take from the loaded iTunes library: the whole of it, then each playlist; empty while
    // none is loaded.
    const std::vector<SyncPlan::Source>& iTunesSyncSources() const { return m_iTunesSyncSources; }
    SyncPreviewDialog* syncPreview() const;
    // How the connected player takes each file type, for a sync's plan.
    SyncPlan::Routes syncRoutes() const;
    void previewSync(const SyncPlan::Source& source, const TrackList& onPlayer);

    // File ▸ Export Plays…: the plays the player counted since its last connection, written as an
    // Audioscrobbler log to a file the user chooses; an alert says how many and since when, or why none.
    void exportPlays();
    // The columns of the player's use count and rating are shown where the settings ask for them and the
    // connected player keeps them; the track table's header menu turns them on and off.
    void showPlayColumns();
    void trackHeaderMenu(const QPoint& at);

    // The file name, with sub-folders where the format has "/", that the format makes of the track's tags.
    QString filenameForTrack(const Track& track) const;
    static QString filenameForTrack(const Track& track, const QString& format);
    // Where a download of the track goes: the download folder, the name from the format made safe as a
    // relative path below it, and the type's extension. Pure: creates nothing.
    static QString downloadPath(const Track& track, const QString& folder, const QString& format);
    // The folder downloads go to now: the setting "downloadDir" with the iTunes integration, otherwise the
    // local browser's folder.
    QString downloadFolder() const;

    void drawerWriteTag(const std::shared_ptr<Track>& track) override;
    // A player track's edit is one task per track, each acting on the chosen record and read back by the
    // device object; a local file's is written at once.
    void drawerWriteTags(const std::vector<TagEdit>& edits) override;
    void writeTagToFile(const std::shared_ptr<Track>& track);
    // Worker side of a download's tag write: writes the track's tags into the file it was downloaded to and
    // reads them back. Null when they landed or the file is no MP3 (which keeps what it holds); otherwise the
    // failed result, saying what is wrong with the file.
    static std::shared_ptr<NJBTransactionResult> writeTagsAfterDownload(const Track& track);
    void replaceTrack(const std::shared_ptr<Track>& old, const std::shared_ptr<Track>& replacement);
    void showDrawerInfo() override;

    void tableViewSelectionDidChange(QAbstractItemView* source) override;
    void onFirstResponderChange(QWidget* responder) override;
    void fileSystemBrowserFileClick(const QString& path) override;
    void fileSystemBrowserDirectoryClick(const QString& path) override;

    // The iTunes library.
    void setCorrectView();
    void loadiTunesLibrary();
    void searchiTunesTableAction(QLineEdit* sender);
    void showItemCounts() override;
    bool canCopyToNJB() const override;
    void copyToNJB() override;
    void addTrackToiTunes(const std::shared_ptr<Track>& track);
    // The runner that reaches iTunes; this system's own unless a test gives another.
    void setScriptRunner(std::unique_ptr<ScriptRunner> runner);

    int objectToSaveTrack() const { return m_objectToSaveTrack; }
    MyNSArrayController* iTunesArrayController() const { return m_iTunesArrayController; }
    QLineEdit* iTunesSearchField() const { return m_iTunesSearchField; }
    QLabel* iTunesItemCountField() const { return m_iTunesItemCountField; }
    QTableView* iTunesTable() const { return m_iTunesTable; }
    QGroupBox* iTunesBox() const { return m_iTunesBox; }

    // The name a path component gets when the tags would make it "." or "..": each dot becomes this.
    static constexpr char16_t dotReplacement = u'_';
    // The longest file name, in bytes, a download is given; the rest of the 255 bytes that Linux allows is
    // left for the underscores the device object adds when the name is taken.
    static constexpr int maximumFilenameBytes = 240;

protected:
    void addViewCommands(ContextMenu& menu) override;

private:
    // What an upload's task answers: its result and, once the player holds the sent copy, the main-thread
    // step that writes the player's values (id, file name, size, art) back to the record shown and adds the
    // copy to the table.
    NJBQueueItem::Value uploaded(std::shared_ptr<NJBTransactionResult> result,
                                 const std::shared_ptr<Track>& shown, const std::shared_ptr<Track>& sent,
                                 bool skipped);
    // The row's result for a song left out because the player holds it as title.
    static std::shared_ptr<NJBTransactionResult> alreadyOnPlayer(const QString& title,
                                                                 std::atomic<bool>* skipped);

    // Whether the tags read back from a file are the ones written.
    static bool tagsLanded(const Track& wanted, const Track& written);
    // Why tags read back from the file at path are not the ones written.
    static QString tagWriteFailure(const QString& path);
    std::shared_ptr<Track> selectedTrack() const;
    std::vector<std::shared_ptr<Track>> selectedTracks() const;
    // Queues the tag change of one player track, replacing the shown record once the player holds it; the
    // offer learns whether the player kept the tags its file holds.
    void changeTrackTag(const TagEdit& edit, const std::shared_ptr<TagResendOffer>& offer);
    // Queues the tag changes of player tracks, or, on a player known to keep the tags its files hold, asks
    // at once whether to send them again.
    void changePlayerTags(const std::vector<TagEdit>& edits);
    // Queues one task per track that sends it again with the new tags written into its file.
    void resendWithTags(const std::vector<TagEdit>& edits);
    // Shows the re-tagged tracks in the drawer: the first change at once, later ones within the interval
    // together, so that a run of re-tags of many chosen tracks does not fill the drawer once per track.
    void refreshDrawerAfterRetag();
    std::shared_ptr<Track> selectediTunesTrack() const;
    void showLocalFile(const QString& path);
    void iTunesLibraryLoaded(const ITunesLibrary& library);
    void noteiTunesSyncSources(const ITunesLibrary& library);
    void setUpPlayColumns();

    int m_objectToSaveTrack = SaveToPlayerTrack;
    MyNSArrayController* m_iTunesArrayController;
    QLineEdit* m_iTunesSearchField;
    QLabel* m_iTunesItemCountField;
    QTableView* m_iTunesTable;
    QGroupBox* m_iTunesBox;
    std::unique_ptr<ScriptRunner> m_scriptRunner;
    // The library is read on threads of their own, so the window never waits for it; only the latest
    // load's result is shown, and the tab waits for every one still running before it goes.
    std::vector<QThread*> m_iTunesLoaders;
    // What a drag out of the table carries.
    std::vector<std::shared_ptr<Track>> m_draggedTracks;
    QPointer<PlaylistsTab> m_playlistsTab;
    quint64 m_iTunesLoadGeneration = 0;
    QTimer* m_drawerRefreshTimer;
    bool m_drawerStale = false;
    QPointer<SyncPreviewDialog> m_syncPreview;
    QPointer<SyncSourceDialog> m_syncSource;
    std::vector<SyncPlan::Source> m_iTunesSyncSources;
};
