#pragma once

#include "model/Track.h"
#include "views/MyTableTab.h"

#include <QVariant>

#include <memory>
#include <unordered_set>
#include <vector>

class NJBTransactionResult;
class Playlist;
class PlaylistsTableModel;
class QMimeData;
class QPushButton;
class QTableView;

using PlaylistList = std::vector<std::shared_ptr<Playlist>>;

// The playlists view: the player's tracks, its playlists and the tracks of the selected one. Every edit is
// made at once in the view's own records, under the playlist's lock, and sent to the player by a queued task.
class PlaylistsTab : public MyTableTab {
    Q_OBJECT
public:
    // What a drag out of the track table carries: the dragged tracks stay with the view.
    static constexpr const char* trackDragMimeType = "application/x-pelrin-player-tracks";

    explicit PlaylistsTab(QWidget* parent = nullptr);
    ~PlaylistsTab() override;

    QString label() const override;

    QTableView* playlistsTable() const { return m_playlistsTable; }
    QTableView* playlistsTrackTable() const { return m_playlistsTrackTable; }
    QPushButton* addToPlaylistButton() const { return m_addToPlaylistButton; }
    QPushButton* deleteFromPlaylistButton() const { return m_deleteFromPlaylistButton; }
    QPushButton* newPlaylistButton() const { return m_newPlaylistButton; }
    QPushButton* deletePlaylistButton() const { return m_deletePlaylistButton; }
    QPushButton* moveTracksUpButton() const { return m_moveTracksUpButton; }
    QPushButton* moveTracksDownButton() const { return m_moveTracksDownButton; }
    const std::shared_ptr<PlaylistList>& playlists() const { return m_playlists; }
    const std::shared_ptr<TrackList>& tracksInCurrentPlaylist() const { return m_tracksInCurrentPlaylist; }

    // The data source of the two playlist tables.
    int numberOfRowsInTableView(const QTableView* table) const;
    QVariant tableView(const QTableView* table, const QString& column, int row) const;
    void tableView(const QTableView* table, const QVariant& value, const QString& column, int row);
    // False while a player that takes no writes is connected: its playlists are shown, not edited.
    bool playlistNamesEditable() const;

    void activate() override;
    void NJBConnected(const Notification& notification) override;
    void NJBDisconnected(const Notification& notification) override;
    void NJBTrackListModified(const Notification& notification) override;
    void onConnectAndActive() override;
    void tableViewSelectionDidChange(QAbstractItemView* source) override;

    void loadTracks();
    // Queues the playlists' download; fillPlaylistTrackInfo takes them on the main thread behind it.
    void loadPlaylists();
    // Drops the playlists and tracks read from the player.
    void forgetPlayerRecords();
    void fillPlaylistTrackInfo(std::shared_ptr<PlaylistList> playlists);
    void allowNewPlaylist();

    void newPlaylist();
    void deletePlaylist();
    void addToPlaylist();
    void deleteFromPlaylist();
    void moveTracksUp();
    void moveTracksDown();
    void swapPlaylistTrackWithPreviousAtIndex(int index, const std::shared_ptr<Playlist>& playlist);
    void swapPlaylistTrackWithNextAtIndex(int index, const std::shared_ptr<Playlist>& playlist);
    void updateJukeboxPlaylist(const std::shared_ptr<Playlist>& playlist);
    void deleteJukeboxPlaylist(const std::shared_ptr<Playlist>& playlist);

    // The worker's side of the two playlist tasks.
    std::shared_ptr<NJBTransactionResult> storePlaylist(const std::shared_ptr<Playlist>& playlist);
    std::shared_ptr<NJBTransactionResult> removePlaylist(const std::shared_ptr<Playlist>& playlist);
    // Why the connected player could not store this playlist name; empty when it can.
    QString nameRefusal(const QString& name) const;

    // Drag and drop inside the window: the selected tracks of the device table, and where they land.
    QMimeData* mimeDataForSelectedTracks();
    // Adds the dragged tracks to the playlist at that row of playlistsTable (-1: the selected playlist).
    bool dropTracks(const QMimeData* mime, int playlistRow);

    // Selected rows of a table, ascending.
    static QList<int> selectedRows(const QAbstractItemView* table);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<Playlist> selectedPlaylist() const;
    std::shared_ptr<Playlist> playlistAtRow(int row) const;
    void addTracksToPlaylist(const TrackList& tracks, const std::shared_ptr<Playlist>& playlist);
    void followTrackListOnPlayer();
    void redrawPlaylistsTable();
    void redrawPlaylistsTrackTable();
    void showCurrentPlaylist(const std::shared_ptr<Playlist>& playlist);
    bool isPlayerConnected() const;
    // Connected to a player that takes writes.
    bool playlistsWritable() const;

    QTableView* m_playlistsTable;
    QTableView* m_playlistsTrackTable;
    PlaylistsTableModel* m_playlistsModel;
    PlaylistsTableModel* m_playlistTracksModel;
    QPushButton* m_addToPlaylistButton;
    QPushButton* m_deleteFromPlaylistButton;
    QPushButton* m_newPlaylistButton;
    QPushButton* m_deletePlaylistButton;
    QPushButton* m_moveTracksUpButton;
    QPushButton* m_moveTracksDownButton;
    std::shared_ptr<PlaylistList> m_playlists;
    std::shared_ptr<TrackList> m_tracksInCurrentPlaylist;
    // Entries that the track list did not have: shown as unknown, sent back unchanged.
    std::unordered_set<std::shared_ptr<Track>> m_placeholderTracks;
    // What a drag out of the device table carries.
    TrackList m_draggedTracks;
    QPoint m_dragStart;
    bool m_dragArmed = false;
};
