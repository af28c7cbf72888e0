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
    // What a drag inside the playlist's track table carries: the rows stay with the view.
    static constexpr const char* rowDragMimeType = "application/x-pelrin-playlist-rows";

    explicit PlaylistsTab(QWidget* parent = nullptr);
    ~PlaylistsTab() override;

    QString label() const override;
    bool fillsDrawer() const override { return false; }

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
    // The selected rows of the playlist's track table, dragged to another place in it.
    QMimeData* mimeDataForSelectedPlaylistRows();
    // Moves the dragged rows to stand before `row` of the track table as it is (the row count: the end) and
    // stores the playlist; false when the drag was not of this playlist's rows or changed nothing.
    bool dropPlaylistRows(const QMimeData* mime, int row);
    // The row of the track table before which a drop at that place of its viewport lands.
    int playlistRowForDrop(const QPoint& at) const;

    // The playlists by name, for other views' menus; empty until they are loaded on this connection.
    std::vector<std::pair<QString, std::weak_ptr<Playlist>>> playlistChoices() const;
    // Adds the tracks to the playlist, when it is still one of the player's, shows it chosen and stores it.
    bool addTracksToChosenPlaylist(const TrackList& tracks, const std::weak_ptr<Playlist>& chosen);
    // Queues the playlists' download unless they are loaded on this connection already or on their way.
    void loadPlaylistsIfNeeded();

    // The context menus of the three tables, for the row at that place of the table's viewport.
    void deviceTableContextMenu(const QPoint& at);
    void playlistsTableContextMenu(const QPoint& at);
    void playlistTracksContextMenu(const QPoint& at);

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
    // What a drag inside the track table carries: the positions, of that playlist.
    std::vector<std::size_t> m_draggedRows;
    std::weak_ptr<Playlist> m_draggedRowsPlaylist;
    // The playlists' download queued for another view and not yet shown.
    bool m_playlistsRequested = false;
    QPoint m_dragStart;
    // The table a press may start a drag from: the device table or the track table.
    QTableView* m_dragTable = nullptr;
    bool m_dragArmed = false;
};
