// The playlists view's context menus: each offers the buttons' commands for the row clicked, enabled as the
// buttons are; the device table's adds the tracks to any playlist, chosen by name.
#include "model/Playlist.h"
#include "views/ContextMenu.h"
#include "views/PlaylistsTab.h"
#include "views/PlaylistsTableModel.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

#include <algorithm>

void PlaylistsTab::deviceTableContextMenu(const QPoint& at) {
    if (!njbTable()->indexAt(at).isValid())
        return;
    auto* menu = new ContextMenu(this, contextMenuActions());
    QMenu* into = menu->addMenu(tr("Add to Playlist"));
    TrackList tracks;
    for (const std::shared_ptr<MyItem>& item : arrayController()->selectedObjects())
        if (auto track = std::dynamic_pointer_cast<Track>(item))
            tracks.push_back(std::move(track));
    const auto choices = playlistChoices();
    into->setEnabled(!tracks.empty() && !choices.empty());
    for (const auto& [name, chosen] : choices)
        into->addAction(name, this, [this, chosen, tracks] { addTracksToChosenPlaylist(tracks, chosen); });
    menu->popup(njbTable()->viewport()->mapToGlobal(at));
}

void PlaylistsTab::playlistsTableContextMenu(const QPoint& at) {
    const QModelIndex index = m_playlistsTable->indexAt(at);
    auto* menu = new ContextMenu(this, contextMenuActions());
    menu->addButton(m_newPlaylistButton);
    if (index.isValid()) {
        menu->addCommand(tr("Rename"), isPlayerConnected(), [this, index = QPersistentModelIndex(index)] {
            if (index.isValid())
                m_playlistsTable->edit(index);
        });
        menu->addSeparator();
        menu->addButton(m_deletePlaylistButton);
    }
    menu->popup(m_playlistsTable->viewport()->mapToGlobal(at));
}

void PlaylistsTab::playlistTracksContextMenu(const QPoint& at) {
    if (!m_playlistsTrackTable->indexAt(at).isValid())
        return;
    auto* menu = new ContextMenu(this, contextMenuActions());
    menu->addButton(m_moveTracksUpButton);
    menu->addButton(m_moveTracksDownButton);
    menu->addSeparator();
    menu->addButton(m_deleteFromPlaylistButton);
    menu->popup(m_playlistsTrackTable->viewport()->mapToGlobal(at));
}

std::vector<std::pair<QString, std::weak_ptr<Playlist>>> PlaylistsTab::playlistChoices() const {
    std::vector<std::pair<QString, std::weak_ptr<Playlist>>> choices;
    if (!isPlayerConnected() || !m_playlists)
        return choices;
    for (const std::shared_ptr<Playlist>& playlist : *m_playlists) {
        std::lock_guard lock(*playlist);
        choices.emplace_back(playlist->name(), playlist);
    }
    return choices;
}

bool PlaylistsTab::addTracksToChosenPlaylist(const TrackList& tracks, const std::weak_ptr<Playlist>& chosen) {
    // The playlist itself, not its row: the list may have changed since it was offered.
    std::shared_ptr<Playlist> target = chosen.lock();
    if (!target || tracks.empty() || !m_playlists || !isPlayerConnected())
        return false;
    const auto found = std::find(m_playlists->begin(), m_playlists->end(), target);
    if (found == m_playlists->end())
        return false;
    // The user sees the playlist that took the tracks.
    const QModelIndex index = m_playlistsModel->index(int(found - m_playlists->begin()), 0);
    m_playlistsTable->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    m_playlistsTable->setCurrentIndex(index);
    addTracksToPlaylist(tracks, target);
    return true;
}

void PlaylistsTab::loadPlaylistsIfNeeded() {
    if (!isPlayerConnected() || m_playlists || m_playlistsRequested || hasActivatedSinceConnect())
        return;
    m_playlistsRequested = true;
    // The playlists' entries are matched with the view's own track list, which is the cached one by now.
    if (!m_trackListUpToDate)
        loadTracks();
    loadPlaylists();
}
