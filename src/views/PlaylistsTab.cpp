/*
 * Lets the user edit the player's playlists: the player's tracks stand on the left, the playlists
 * and the chosen playlist's tracks on the right. Edits are made to the Playlist records in memory
 * on the main thread, then a queued task sends the playlist to the player through storePlaylist or
 * removePlaylist. Both threads reach the same records, so their fields are mostly handled under
 * the playlist's own lock. Row numbers in the two right-hand tables are used directly as indexes
 * into m_playlists and m_tracksInCurrentPlaylist, which is why the models must be reset or
 * reloaded when those lists change. Tracks have to be loaded before playlists, because playlist
 * entries are matched against the loaded tracks. Drags carry only a count in their mime data,
 * while the dragged tracks or rows wait in members of this class.
 */
#include "views/PlaylistsTab.h"

#include "device/NJB.h"
#include "engine/NJBQueueItem.h"
#include "engine/StatusCode.h"
#include "model/NJBTransactionResult.h"
#include "model/Playlist.h"
#include "model/Track.h"
#include "platform/Alert.h"
#include "platform/Log.h"
#include "views/DeletionQuestion.h"
#include "views/PlaylistsTableModel.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace {

// Makes either of the two right-hand tables. The tab's data methods tell the lists apart by the
// table pointer they are given, so the model is told which table it serves.
QTableView* makePlaylistTable(const QString& name, PlaylistsTableModel* model,
                              QAbstractItemView::SelectionMode mode) {
    auto* table = new QTableView;
    table->setObjectName(name);
    table->setModel(model);
    model->setTable(table);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(mode);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setWordWrap(false);
    // Tab leaves the table for the next control rather than walking its cells.
    table->setTabKeyNavigation(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    // Row numbers serve as positions in the records, so the headers offer no sorting that would
    // break this match.
    table->horizontalHeader()->setSectionsClickable(false);
    table->setAcceptDrops(true);
    table->setDropIndicatorShown(true);
    table->setMinimumSize(200, 120);
    return table;
}

// Buttons start disabled; allowNewPlaylist and the selection handlers enable them once a writable
// player and the needed selection are there.
QPushButton* makeButton(const QString& caption, const QString& name) {
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    button->setEnabled(false);
    return button;
}

// Keeps the order of the items and leaves out null pointers and items that are not tracks, for
// which the cast gives null.
TrackList tracksOf(const ItemList& items) {
    TrackList tracks;
    tracks.reserve(items.size());
    for (const std::shared_ptr<MyItem>& item : items)
        if (auto track = std::dynamic_pointer_cast<Track>(item))
            tracks.push_back(std::move(track));
    return tracks;
}

} // namespace

PlaylistsTab::PlaylistsTab(QWidget* parent) : MyTableTab(parent) {
    setObjectName(u"playlistsTab"_s);
    using C = MyNSArrayController;
    // The Length column hands over the number of its length besides the text, since compared as
    // text "10:00" would come before "9:59".
    setColumns({
        C::column<Track>(u"Title"_s, tr("Title"), [](const Track& t) { return t.title(); }),
        C::column<Track>(u"Artist"_s, tr("Artist"), [](const Track& t) { return t.artist(); }),
        C::column<Track>(u"Album"_s, tr("Album"), [](const Track& t) { return t.album(); }),
        C::column<Track>(
            u"Length"_s, tr("Length"), [](const Track& t) { return t.lengthString(); },
            [](const Track& t) { return quint64{t.length()}; }),
    });

    // Only the first three columns get a width; the last one stretches, as set in setUpTable.
    QHeaderView* deviceHeader = njbTable()->horizontalHeader();
    deviceHeader->resizeSection(0, 170);
    deviceHeader->resizeSection(1, 120);
    deviceHeader->resizeSection(2, 120);

    m_playlistsModel = new PlaylistsTableModel(this, {u"Name"_s}, {tr("Playlists")}, true, this);
    m_playlistsTable =
        makePlaylistTable(u"playlistsTable"_s, m_playlistsModel, QAbstractItemView::SingleSelection);
    // Double-click or the edit key opens the name editor. The typed name comes back through the
    // tableView overload that takes a value, which also queues the store.
    m_playlistsTable->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_playlistTracksModel =
        new PlaylistsTableModel(this, {u"Title"_s, u"Artist"_s}, {tr("Title"), tr("Artist")}, false, this);
    m_playlistsTrackTable = makePlaylistTable(u"playlistsTrackTable"_s, m_playlistTracksModel,
                                              QAbstractItemView::ExtendedSelection);
    m_playlistsTrackTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_playlistsTrackTable->horizontalHeader()->resizeSection(0, 220);

    m_newPlaylistButton = makeButton(tr("&New Playlist"), u"newPlaylistButton"_s);
    m_deletePlaylistButton = makeButton(tr("&Delete Playlist"), u"deletePlaylistButton"_s);
    m_addToPlaylistButton = makeButton(tr("&Add to Playlist"), u"addToPlaylistButton"_s);
    m_deleteFromPlaylistButton = makeButton(tr("&Remove from Playlist"), u"deleteFromPlaylistButton"_s);
    m_moveTracksUpButton = makeButton(tr("Move &Up"), u"moveTracksUpButton"_s);
    m_moveTracksDownButton = makeButton(tr("Move Do&wn"), u"moveTracksDownButton"_s);
    m_addToPlaylistButton->setToolTip(tr("Add the tracks selected on the left to the selected playlist"));
    m_moveTracksUpButton->setToolTip(tr("Ctrl+Up"));
    m_moveTracksDownButton->setToolTip(tr("Ctrl+Down"));

    // Tracks on the left, the playlists and the chosen playlist's tracks on the right.
    auto* devicePaneWithButton = new QWidget;
    auto* deviceColumn = new QVBoxLayout(devicePaneWithButton);
    deviceColumn->setContentsMargins(0, 0, 0, 0);
    // Adding the pane to this layout takes it out of the one the base class put it in. The
    // splitter built below takes the free place in the tab's own layout.
    deviceColumn->addWidget(devicePane(), 1);
    auto* addRow = new QHBoxLayout;
    addRow->addStretch(1);
    addRow->addWidget(m_addToPlaylistButton);
    deviceColumn->addLayout(addRow);

    auto* playlistsPane = new QWidget;
    auto* playlistsColumn = new QVBoxLayout(playlistsPane);
    playlistsColumn->setContentsMargins(0, 0, 0, 0);
    playlistsColumn->addWidget(m_playlistsTable, 1);
    auto* playlistButtons = new QHBoxLayout;
    playlistButtons->addWidget(m_newPlaylistButton);
    playlistButtons->addWidget(m_deletePlaylistButton);
    playlistButtons->addStretch(1);
    playlistsColumn->addLayout(playlistButtons);

    auto* tracksPane = new QWidget;
    auto* tracksColumn = new QVBoxLayout(tracksPane);
    tracksColumn->setContentsMargins(0, 0, 0, 0);
    tracksColumn->addWidget(m_playlistsTrackTable, 1);
    auto* trackButtons = new QHBoxLayout;
    trackButtons->addWidget(m_moveTracksUpButton);
    trackButtons->addWidget(m_moveTracksDownButton);
    trackButtons->addStretch(1);
    trackButtons->addWidget(m_deleteFromPlaylistButton);
    tracksColumn->addLayout(trackButtons);

    auto* rightSplitter = new QSplitter(Qt::Vertical);
    rightSplitter->setObjectName(u"playlistsSplitter"_s);
    rightSplitter->addWidget(playlistsPane);
    rightSplitter->addWidget(tracksPane);
    rightSplitter->setStretchFactor(0, 1);
    rightSplitter->setStretchFactor(1, 2);
    rightSplitter->setChildrenCollapsible(false);
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(u"playlistsMainSplitter"_s);
    splitter->addWidget(devicePaneWithButton);
    splitter->addWidget(rightSplitter);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setChildrenCollapsible(false);
    devicePaneWithButton->setMinimumWidth(320);
    rightSplitter->setMinimumWidth(260);
    layout()->addWidget(splitter);

    connect(m_newPlaylistButton, &QPushButton::clicked, this, [this] { newPlaylist(); });
    connect(m_deletePlaylistButton, &QPushButton::clicked, this, [this] { deletePlaylist(); });
    connect(m_addToPlaylistButton, &QPushButton::clicked, this, [this] { addToPlaylist(); });
    connect(m_deleteFromPlaylistButton, &QPushButton::clicked, this, [this] { deleteFromPlaylist(); });
    connect(m_moveTracksUpButton, &QPushButton::clicked, this, [this] { moveTracksUp(); });
    connect(m_moveTracksDownButton, &QPushButton::clicked, this, [this] { moveTracksDown(); });
    // These selection models came into being when the tables got their models, so this must follow
    // makePlaylistTable. The device table needs no connection here because the base class already
    // made one.
    connect(m_playlistsTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(m_playlistsTable); });
    connect(m_playlistsTrackTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { tableViewSelectionDidChange(m_playlistsTrackTable); });

    // The keys act only where the buttons would.
    auto shortcut = [this](QWidget* where, QKeySequence keys, QPushButton* button) {
        // The key counts only while the focus is in that table or a child of it. Delete is bound
        // twice, for a playlist and for a playlist's tracks, and a wider context would make it
        // ambiguous.
        auto* key = new QShortcut(keys, where, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(key, &QShortcut::activated, button, [button] {
            if (button->isEnabled())
                button->click();
        });
    };
    shortcut(m_playlistsTable, QKeySequence::Delete, m_deletePlaylistButton);
    shortcut(m_playlistsTrackTable, QKeySequence::Delete, m_deleteFromPlaylistButton);
    shortcut(m_playlistsTrackTable, QKeySequence(Qt::CTRL | Qt::Key_Up), m_moveTracksUpButton);
    shortcut(m_playlistsTrackTable, QKeySequence(Qt::CTRL | Qt::Key_Down), m_moveTracksDownButton);
    shortcut(njbTable(), QKeySequence(Qt::CTRL | Qt::Key_Return), m_addToPlaylistButton);

    for (QTableView* table : {njbTable(), m_playlistsTable, m_playlistsTrackTable})
        table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(njbTable(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { deviceTableContextMenu(at); });
    connect(m_playlistsTable, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { playlistsTableContextMenu(at); });
    connect(m_playlistsTrackTable, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { playlistTracksContextMenu(at); });

    // Item views receive mouse and drag events on the viewport, so the filter sits there and not
    // on the table. It is installed last because eventFilter reads the pointers of all three
    // tables.
    njbTable()->viewport()->installEventFilter(this);
    m_playlistsTable->viewport()->installEventFilter(this);
    m_playlistsTrackTable->viewport()->installEventFilter(this);
}

PlaylistsTab::~PlaylistsTab() {
    // The tables outlive this part of the object; none of their last signals or events may reach it.
    njbTable()->viewport()->removeEventFilter(this);
    m_playlistsTable->viewport()->removeEventFilter(this);
    m_playlistsTrackTable->viewport()->removeEventFilter(this);
    for (QTableView* table : {njbTable(), m_playlistsTable, m_playlistsTrackTable})
        disconnect(table, nullptr, this, nullptr);
    // Disconnecting the tables does not cover their selection models, which are separate senders
    // and may still report changes while the tables are being destroyed.
    disconnect(m_playlistsTable->selectionModel(), nullptr, this, nullptr);
    disconnect(m_playlistsTrackTable->selectionModel(), nullptr, this, nullptr);
    m_tracksInCurrentPlaylist.reset();
    m_playlists.reset();
}

QString PlaylistsTab::label() const {
    return tr("Playlists");
}

bool PlaylistsTab::isPlayerConnected() const {
    return theNJB() && theNJB()->isConnected();
}

// Decides whether editing commands are offered: a connected player that refuses writing still has
// its playlists shown.
bool PlaylistsTab::playlistsWritable() const {
    return isPlayerConnected() && theNJB()->canWrite();
}

// Without a connected player a name may be edited; with one, the player must be writable. The
// first test also keeps theNJB() from being used when it is null.
bool PlaylistsTab::playlistNamesEditable() const {
    return !isPlayerConnected() || theNJB()->canWrite();
}

// Table contents

int PlaylistsTab::numberOfRowsInTableView(const QTableView* table) const {
    // A list not yet loaded or already dropped counts as empty, so the models may ask at any time.
    if (table == m_playlistsTable)
        return m_playlists ? int(m_playlists->size()) : 0;
    if (table == m_playlistsTrackTable)
        return m_tracksInCurrentPlaylist ? int(m_tracksInCurrentPlaylist->size()) : 0;
    return 0;
}

QVariant PlaylistsTab::tableView(const QTableView* table, const QString& column, int row) const {
    if (table == m_playlistsTable) {
        std::shared_ptr<Playlist> playlist = playlistAtRow(row);
        return playlist ? QVariant(playlist->name()) : QVariant();
    }
    if (table != m_playlistsTrackTable)
        return {};
    // The sign is tested before the conversion, since a negative row would turn into a huge
    // unsigned number.
    if (!m_tracksInCurrentPlaylist || row < 0 || std::size_t(row) >= m_tracksInCurrentPlaylist->size())
        return {};
    const std::shared_ptr<Track>& track = (*m_tracksInCurrentPlaylist)[std::size_t(row)];
    // A placeholder is a playlist entry that was not found among the loaded tracks, so its own
    // fields are not shown. The row still appears, which keeps row numbers equal to positions in
    // the playlist.
    const bool unknown = !track || m_placeholderTracks.contains(track);
    if (column == u"Title"_s)
        return unknown ? tr("Unknown track") : track->title();
    if (column == u"Artist"_s)
        return unknown ? QString() : track->artist();
    Log::write(u"Invalid column tag in PlaylistsTab for playlistsTrackTable"_s);
    return {};
}

// Takes the name typed into the playlists table; edits for other tables are ignored.
void PlaylistsTab::tableView(const QTableView* table, const QVariant& value, const QString&, int row) {
    if (table != m_playlistsTable)
        return;
    std::shared_ptr<Playlist> playlist = playlistAtRow(row);
    if (!playlist)
        return;
    {
        // The worker reads the name under the same lock in storePlaylist. The block ends before
        // the store is queued, so the lock is not held across that call.
        std::lock_guard lock(*playlist);
        playlist->setName(value.isNull() ? QString(u""_s) : value.toString());
    }
    updateJukeboxPlaylist(playlist);
}

// Connection and activation

void PlaylistsTab::forgetPlayerRecords() {
    // The records go first and the models are reset after them, so a view that asks again finds no
    // rows instead of those of the old player.
    m_playlistsRequested = false;
    m_tracksInCurrentPlaylist.reset();
    m_placeholderTracks.clear();
    m_playlists.reset();
    m_playlistTracksModel->reset();
    m_playlistsModel->reset();
}

void PlaylistsTab::NJBConnected(const Notification& notification) {
    m_trackListUpToDate = false;
    forgetPlayerRecords();
    // A player that cannot be written is listed, its playlists shown, and nothing edits them.
    const bool writable = playlistsWritable();
    // Deleting needs a selection in the one table concerned, adding needs one in both the device
    // table and the playlists table. The New Playlist button is not handled here; it waits for
    // allowNewPlaylist after the playlists have been fetched.
    m_deletePlaylistButton->setEnabled(writable && !selectedRows(m_playlistsTable).isEmpty());
    m_deleteFromPlaylistButton->setEnabled(writable && !selectedRows(m_playlistsTrackTable).isEmpty());
    m_addToPlaylistButton->setEnabled(writable && !selectedRows(njbTable()).isEmpty() &&
                                      !selectedRows(m_playlistsTable).isEmpty());
    MyTableTab::NJBConnected(notification);
}

void PlaylistsTab::onConnectAndActive() {
    MyTableTab::onConnectAndActive();
    // The tracks are asked for before the playlists, because fillPlaylistTrackInfo looks entries
    // up in whatever the controller holds when the playlists arrive. Tracks loaded later would
    // leave those entries marked as unknown.
    if (!m_trackListUpToDate)
        loadTracks();
    loadPlaylists();
}

void PlaylistsTab::activate() {
    MyTableTab::activate();
    // NJBTrackListModified only clears the flag and corrects the playlists; the device table
    // itself catches up here, when the view is shown again.
    if (!m_trackListUpToDate && isPlayerConnected())
        loadTracks();
}

void PlaylistsTab::NJBDisconnected(const Notification& notification) {
    m_trackListUpToDate = false;
    // Records are dropped only when the player is gone for good in the sense of playerDeparted;
    // otherwise they stay on show. The buttons are disabled in both cases.
    if (playerDeparted())
        forgetPlayerRecords();
    for (QPushButton* button : {m_addToPlaylistButton, m_deleteFromPlaylistButton, m_newPlaylistButton,
                                m_deletePlaylistButton, m_moveTracksUpButton, m_moveTracksDownButton})
        button->setEnabled(false);
    MyTableTab::NJBDisconnected(notification);
}

// The track list is not loaded here, only marked for the next activation, while playlist entries
// are brought in line at once.
void PlaylistsTab::NJBTrackListModified(const Notification&) {
    m_trackListUpToDate = false;
    followTrackListOnPlayer();
}

// The playlists follow what another view changed on the player. A deleted track is gone from its playlists
// there too: left in the view's records it would stand in the table and be sent back with the next edit,
// which the player refuses (and a protocol-3 player is left with the playlist emptied). A re-tagged track is
// a new record: the playlist shows that one.
void PlaylistsTab::followTrackListOnPlayer() {
    if (!m_playlists)
        return;
    // The player's current record for each entry; the track list is copied only when there are entries.
    std::unordered_map<quint32, std::shared_ptr<Track>> current;
    for (const std::shared_ptr<Playlist>& playlist : *m_playlists) {
        // The lock covers one playlist at a time and only the walk over its entries. try_emplace
        // leaves a null record under each identifier, to be filled in from the player's list
        // below.
        std::lock_guard lock(*playlist);
        for (const std::shared_ptr<Track>& track : playlist->tracks())
            if (track && !m_placeholderTracks.contains(track))
                current.try_emplace(track->itemID());
    }
    const std::shared_ptr<NJB>& njb = theNJB();
    // Without a cached list nothing is known about what was deleted. Going on would leave all
    // records null and strip the playlists of their entries, so the method returns with them
    // unchanged.
    const std::shared_ptr<TrackList> onPlayer = current.empty() || !njb ? nullptr : njb->cachedTrackList();
    if (!onPlayer)
        return;
    // The first record found for an identifier is kept. An identifier still null after this loop
    // is no longer on the player.
    for (const std::shared_ptr<Track>& track : *onPlayer)
        if (auto entry = current.find(track->itemID()); entry != current.end() && !entry->second)
            entry->second = track;
    // Say a playlist holds tracks 7, 8 and 9, and the player now lists the same record for 7 and a
    // new one for 9. Then 7 stays, position 1 goes into `gone` because 8 has no record, and
    // position 2 gets the new record. The playlist ends as 7 and 9.
    bool changed = false;
    for (const std::shared_ptr<Playlist>& playlist : *m_playlists) {
        std::lock_guard lock(*playlist);
        std::vector<std::size_t> gone;
        TrackList& tracks = playlist->tracks();
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (!tracks[i] || m_placeholderTracks.contains(tracks[i]))
                continue;
            const auto entry = current.find(tracks[i]->itemID());
            // The lock was released between the two passes, so an entry may have come in since;
            // one that was not looked up is left alone.
            if (entry == current.end())
                continue;
            if (!entry->second) {
                // Positions are collected and removed together after the loop, as erasing here
                // would shift the entries still to be visited.
                gone.push_back(i);
            } else if (entry->second != tracks[i]) {
                tracks[i] = entry->second;
                changed = true;
            }
        }
        if (gone.empty())
            continue;
        // The player already holds the shortened list: nothing new to send.
        const quint32 state = playlist->state();
        playlist->deleteTracksAtIndexes(std::move(gone));
        playlist->setState(state);
        changed = true;
    }
    if (changed)
        redrawPlaylistsTrackTable();
}

// Loading

void PlaylistsTab::loadTracks() {
    // Without batches the list arrives in one piece. With keepShownIfFail false the handover also
    // takes place after a failure, and the null list then empties the table.
    loadTrackList(u"Playlists"_s, tr("Downloading Track List"), /*keepShownIfFail=*/false);
}

void PlaylistsTab::loadPlaylists() {
    using PlaylistsAnswer = NJBQueueItem::Answer<std::shared_ptr<PlaylistList>>;
    auto task = NJBQueueItem::handingOver(
        [njb = theNJB()] {
            QString notes;
            std::shared_ptr<PlaylistList> playlists = njb ? njb->playlists(&notes) : nullptr;
            Log::write(u"leaving downloadPlaylists"_s);
            // Success depends only on whether a list came back; the notes gathered by the device
            // call travel with the result either way.
            return PlaylistsAnswer{NJBTransactionResult::initWithSuccess(bool(playlists), notes), playlists};
        },
        [this](std::shared_ptr<PlaylistList> playlists) {
            // This part also runs after a failed download, with a null pointer. The tables are
            // then emptied, yet New Playlist can still be enabled, which is the case newPlaylist
            // provides for.
            m_playlistsRequested = false;
            fillPlaylistTrackInfo(std::move(playlists));
            redrawPlaylistsTable();
            allowNewPlaylist();
        },
        NJBQueueItem::HandOver::Always);
    task->setStatus(StatusCode::DownloadingPlaylists);
    addToQueue(task, {}, tr("Getting playlists"));
}

// Takes over the new playlists and works out which of their entries are unknown. It runs on the
// main thread, before the playlists table is redrawn.
void PlaylistsTab::fillPlaylistTrackInfo(std::shared_ptr<PlaylistList> playlists) {
    Log::write(u"enter fillPlaylistTrackInfo"_s);
    m_tracksInCurrentPlaylist.reset();
    m_playlistsModel->reset();
    m_playlistTracksModel->reset();
    m_playlists = std::move(playlists);
    m_placeholderTracks.clear();
    if (!m_playlists)
        return;
    // content() is used and not the arranged objects, because a typed search would otherwise make
    // the tracks it hides look unknown.
    const TrackList list = tracksOf(arrayController()->content());
    // Tracks are compared by address, not by identifier: an entry that was matched is the very
    // object from `list`, one that was not is still its own. With track 5 loaded and 6 not, a
    // playlist of 5 and 6 gets 6 as a placeholder, shown as "Unknown track". The raw pointers stay
    // valid because `list` lives to the end of the method.
    std::unordered_set<const Track*> known;
    known.reserve(list.size());
    for (const std::shared_ptr<Track>& track : list)
        known.insert(track.get());
    for (const std::shared_ptr<Playlist>& playlist : *m_playlists) {
        std::lock_guard lock(*playlist);
        playlist->fillTrackInfoFromList(list);
        for (const std::shared_ptr<Track>& track : playlist->tracks())
            if (track && !known.contains(track.get()))
                m_placeholderTracks.insert(track);
    }
}

void PlaylistsTab::allowNewPlaylist() {
    m_newPlaylistButton->setEnabled(playlistsWritable());
}

// Commands

std::shared_ptr<Playlist> PlaylistsTab::playlistAtRow(int row) const {
    // Null covers a missing list, a negative row and a row past the end, so callers can pass the
    // -1 of an invalid index.
    if (!m_playlists || row < 0 || std::size_t(row) >= m_playlists->size())
        return nullptr;
    return (*m_playlists)[std::size_t(row)];
}

std::shared_ptr<Playlist> PlaylistsTab::selectedPlaylist() const {
    const QList<int> rows = selectedRows(m_playlistsTable);
    // The table allows a single selection, so the first row is the only one.
    return rows.isEmpty() ? nullptr : playlistAtRow(rows.front());
}

QList<int> PlaylistsTab::selectedRows(const QAbstractItemView* table) {
    QList<int> rows;
    if (!table || !table->selectionModel())
        return rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model reports rows in no promised order. The move commands depend on ascending
    // rows, and others take front() as the topmost and back() as the lowest.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void PlaylistsTab::redrawPlaylistsTable() {
    m_playlistsModel->reloadData();
}

void PlaylistsTab::redrawPlaylistsTrackTable() {
    m_playlistTracksModel->reloadData();
}

void PlaylistsTab::newPlaylist() {
    // After a failed download there is no list; a new one still lets the user make a playlist, which is
    // only ever created on the player, never put in place of one.
    if (!m_playlists)
        m_playlists = std::make_shared<PlaylistList>();
    // Nothing is queued here. The new record stays in memory until the name editor hands back a
    // value, and that edit stores it.
    m_playlists->push_back(std::make_shared<Playlist>());
    // The model has to show the new row before index() can give a valid index for it.
    redrawPlaylistsTable();
    const int row = int(m_playlists->size()) - 1;
    const QModelIndex index = m_playlistsModel->index(row, 0);
    // Selecting the row also runs tableViewSelectionDidChange, which puts the new playlist's
    // tracks into the lower table.
    m_playlistsTable->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    m_playlistsTable->setCurrentIndex(index);
    m_playlistsTable->scrollTo(index);
    m_playlistsTable->setFocus();
    // The editor opens with the whole name selected, ready for typing.
    m_playlistsTable->edit(index);
}

void PlaylistsTab::deletePlaylist() {
    std::shared_ptr<Playlist> playlist = selectedPlaylist();
    if (!playlist)
        return;
    Alert alert;
    alert.title = tr("Playlist Deletion");
    alert.message = DeletionQuestion::forPlaylist(playlist->name());
    alert.buttons = {tr("No"), tr("Yes")};
    // The answer is the position of the button in the list, so 1 is Yes; another answer leaves the
    // playlist alone.
    if (AlertPresenter::run(alert) != 1)
        return;
    const int row = selectedRows(m_playlistsTable).front();
    // The task holds its own pointer to the playlist, so the record survives being erased from
    // m_playlists below.
    deleteJukeboxPlaylist(playlist);
    // The pointer to the track list is dropped and its model reset before the row goes, so the
    // lower table no longer shows tracks of the removed playlist.
    m_tracksInCurrentPlaylist.reset();
    m_playlistTracksModel->reset();
    // The row goes with its selection; no other playlist takes its place as the selected one.
    m_playlistsModel->removeRows({row}, [this](int first, int last) {
        // `last` is the last row to go, while erase wants the position after it: first 2 and last
        // 2 erase exactly one playlist.
        m_playlists->erase(m_playlists->begin() + first, m_playlists->begin() + last + 1);
    });
    m_playlistsTable->selectionModel()->clearSelection();
}

void PlaylistsTab::addToPlaylist() {
    addTracksToPlaylist(tracksOf(arrayController()->selectedObjects()), selectedPlaylist());
}

// Shared by the button and by drops. It does not look whether a track is already in the playlist,
// so each one given is handed to addTrack.
void PlaylistsTab::addTracksToPlaylist(const TrackList& tracks, const std::shared_ptr<Playlist>& playlist) {
    if (!playlist || tracks.empty())
        return;
    {
        // The block frees the lock before the store is queued and the table redrawn.
        std::lock_guard lock(*playlist);
        for (const std::shared_ptr<Track>& track : tracks)
            playlist->addTrack(track);
    }
    updateJukeboxPlaylist(playlist);
    redrawPlaylistsTrackTable();
}

void PlaylistsTab::deleteFromPlaylist() {
    std::shared_ptr<Playlist> playlist = selectedPlaylist();
    const QList<int> rows = selectedRows(m_playlistsTrackTable);
    if (!playlist || rows.isEmpty())
        return;
    // By position: the same track may stand in rows that were not chosen.
    m_playlistTracksModel->removeRows(rows, [&playlist](int first, int last) {
        // Called with a run of neighbouring rows, both ends included: first 4 and last 6 give
        // positions 4, 5 and 6. The lock is taken for the removal in the record and freed when the
        // call returns.
        std::vector<std::size_t> positions;
        for (int row = first; row <= last; ++row)
            positions.push_back(std::size_t(row));
        std::lock_guard lock(*playlist);
        playlist->deleteTracksAtIndexes(std::move(positions));
    });
    // Stored once after the removal is complete, so choosing several separate rows still makes a
    // single task.
    updateJukeboxPlaylist(playlist);
    m_playlistsTrackTable->selectionModel()->clearSelection();
}

// Exchanges the track with the one above and lets the selection follow it. The caller holds the
// playlist's lock and passes an index of at least 1. The model is not told of the exchange;
// moveTracksUp reloads it after the last one.
void PlaylistsTab::swapPlaylistTrackWithPreviousAtIndex(int index,
                                                        const std::shared_ptr<Playlist>& playlist) {
    playlist->swapTrackWithPreviousAtIndex(std::size_t(index));
    QItemSelectionModel* selection = m_playlistsTrackTable->selectionModel();
    // The old row is deselected before the new one is selected. For rows 2 and 3 taken in
    // ascending order, the first call leaves 1 and 3 and the second 1 and 2. In the opposite order
    // the second call would deselect the row just chosen by the first.
    selection->select(m_playlistTracksModel->index(index, 0),
                      QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    selection->select(m_playlistTracksModel->index(index - 1, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// The mirror of the method above: the index must have a row below it, and callers go from the
// lowest row upwards so that neighbouring rows keep their selection.
void PlaylistsTab::swapPlaylistTrackWithNextAtIndex(int index, const std::shared_ptr<Playlist>& playlist) {
    playlist->swapTrackWithNextAtIndex(std::size_t(index));
    QItemSelectionModel* selection = m_playlistsTrackTable->selectionModel();
    selection->select(m_playlistTracksModel->index(index, 0),
                      QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    selection->select(m_playlistTracksModel->index(index + 1, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void PlaylistsTab::moveTracksUp() {
    std::shared_ptr<Playlist> playlist = selectedPlaylist();
    if (!playlist)
        return;
    const QList<int> rows = selectedRows(m_playlistsTrackTable);
    // With all rows selected there is no unselected track to change places with, so nothing can
    // move.
    if (std::size_t(rows.size()) == playlist->trackCount())
        return;
    {
        std::unique_lock lock(*playlist);
        // Holds the last row that could not move. With rows 0, 1 and 3 chosen, 0 is at the top and
        // blocked, 1 is blocked by 0, and 3 is free and moves to 2. Without this check 1 would
        // change places with 0 and the chosen tracks would swap among themselves.
        int blocked = -1;
        bool lastBlocked = false;
        for (int row : rows) {
            lastBlocked = row == 0 || row == blocked + 1;
            if (lastBlocked)
                blocked = row;
            else
                swapPlaylistTrackWithPreviousAtIndex(row, playlist);
        }
        // Read again because the exchanges changed the selection; the topmost moved row is
        // scrolled into view.
        const QList<int> now = selectedRows(m_playlistsTrackTable);
        if (!now.isEmpty())
            m_playlistsTrackTable->scrollTo(m_playlistTracksModel->index(now.front(), 0));
        // Blocked rows can only stand at the start of the ascending list: after a row that moved,
        // no later one touches the blocked run. So if the last row was blocked, none has moved and
        // there is nothing to store.
        if (!lastBlocked)
            updateJukeboxPlaylist(playlist);
    }
    redrawPlaylistsTrackTable();
}

void PlaylistsTab::moveTracksDown() {
    std::shared_ptr<Playlist> playlist = selectedPlaylist();
    if (!playlist)
        return;
    const QList<int> rows = selectedRows(m_playlistsTrackTable);
    const int count = int(playlist->trackCount());
    if (rows.size() == count)
        return;
    {
        std::unique_lock lock(*playlist);
        // Starts one past the last row. In a playlist of 5 with rows 1, 3 and 4 chosen, the walk
        // goes backwards: 4 is at the end, 3 is blocked by 4, and 1 moves to 2.
        int blocked = count;
        bool lastBlocked = false;
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            const int row = *it;
            lastBlocked = row == count - 1 || row + 1 == blocked;
            if (lastBlocked)
                blocked = row;
            else
                swapPlaylistTrackWithNextAtIndex(row, playlist);
        }
        // `rows` still holds the positions from before the move. The lowest chosen row has gone
        // down by one unless it was already the last, and that is where the view scrolls.
        if (!rows.isEmpty()) {
            const int highest = rows.back();
            m_playlistsTrackTable->scrollTo(
                m_playlistTracksModel->index(highest == count - 1 ? highest : highest + 1, 0));
        }
        // As in moveTracksUp, a blocked last step means that all steps were blocked; here the last
        // step is the topmost chosen row.
        if (!lastBlocked)
            updateJukeboxPlaylist(playlist);
    }
    redrawPlaylistsTrackTable();
}

// Tasks

void PlaylistsTab::updateJukeboxPlaylist(const std::shared_ptr<Playlist>& playlist) {
    if (!playlist)
        return;
    // The task holds the playlist itself and not a copy, so it sends what the record contains when
    // the worker gets to it, including edits made while it waited.
    auto task = NJBQueueItem::call([this, playlist] { return storePlaylist(playlist); });
    task->setStatus(StatusCode::UpdatingPlaylist);
    // Under the lock when called from a move; otherwise only the main thread changes the name.
    addToQueue(task, {}, tr("Updating playlist %1").arg(playlist->name()));
}

void PlaylistsTab::deleteJukeboxPlaylist(const std::shared_ptr<Playlist>& playlist) {
    if (!playlist)
        return;
    // The decision whether the player has anything to delete is left to removePlaylist on the
    // worker, as a store queued earlier may still give the playlist its identifier.
    auto task = NJBQueueItem::call([this, playlist] { return removePlaylist(playlist); });
    task->setStatus(StatusCode::DeletingPlaylist);
    addToQueue(task, {}, tr("Deleting playlist %1").arg(playlist->name()));
}

// Returns the reason a name cannot be stored, or an empty text when it can. The blank test looks
// at a trimmed copy, so spaces around an acceptable name do not matter to it.
QString PlaylistsTab::nameRefusal(const QString& name) const {
    const std::shared_ptr<NJB>& njb = theNJB();
    if (name.trimmed().isEmpty())
        return tr("The name is empty");
    // What the families' name fields hold; a longer name would be cut short on the player.
    const bool mtp = njb && njb->isMTPDevice();
    // A name of 255 characters is thus refused on an MTP device and accepted on the others. size()
    // counts UTF-16 units, so a character outside the basic plane counts as two.
    const qsizetype longest = mtp ? 254 : 255;
    if (name.size() > longest)
        return tr("The name is longer than %1 characters").arg(longest);
    // Only a known player that is neither MTP nor protocol 3 is held to characters up to 0xFF: "é"
    // (0xE9) passes, "Ł" (0x141) is refused. With no player this test is skipped.
    const bool firstGeneration = njb && !mtp && !njb->isProtocol3Device();
    if (firstGeneration)
        for (QChar c : name)
            if (c.unicode() > 0xFF)
                return tr("The player cannot store the character %1").arg(c);
    return {};
}

// Runs on the worker as the body of the task from updateJukeboxPlaylist. The player is looked up
// when the task runs, so a null one gives a failed result.
std::shared_ptr<NJBTransactionResult> PlaylistsTab::storePlaylist(const std::shared_ptr<Playlist>& playlist) {
    const std::shared_ptr<NJB>& njb = theNJB();
    if (!njb || !playlist)
        return NJBTransactionResult::initWithSuccess(false);
    QString refusal;
    {
        std::lock_guard lock(*playlist);
        // The name is checked only when the playlist has something to store. The lock is freed at
        // the end of this block, before updatePlaylist is called.
        if (playlist->state() != Playlist::StateUnchanged)
            refusal = nameRefusal(playlist->name());
    }
    // Nothing is sent: the player keeps its copy, and the playlist stays marked changed for the next store.
    if (!refusal.isEmpty())
        return NJBTransactionResult::initWithSuccess(false, tr("Playlist name not accepted"), refusal);
    return njb->updatePlaylist(playlist);
}

std::shared_ptr<NJBTransactionResult>
PlaylistsTab::removePlaylist(const std::shared_ptr<Playlist>& playlist) {
    const std::shared_ptr<NJB>& njb = theNJB();
    if (!njb || !playlist)
        return NJBTransactionResult::initWithSuccess(false);
    bool stored = false;
    {
        // The identifier is read here and not when the deletion was queued, because an earlier
        // store may have set it in the meantime.
        std::lock_guard lock(*playlist);
        stored = playlist->playlistID() != 0;
    }
    // A playlist that never reached the player has nothing there to delete; identifier 0 is no object.
    if (!stored && njb->isConnected())
        return NJBTransactionResult::initWithSuccess(true);
    // A playlist with no identifier also comes here when the player is not connected, and the
    // result is then the device's answer.
    return njb->deletePlaylist(playlist);
}

// Selection

void PlaylistsTab::showCurrentPlaylist(const std::shared_ptr<Playlist>& playlist) {
    // This pointer shares ownership of the playlist but points at the track list inside it. The
    // table thus reads the live list without a copy, and the list stays valid while it is shown
    // even if the playlist is removed from m_playlists.
    m_tracksInCurrentPlaylist =
        playlist ? std::shared_ptr<TrackList>(playlist, &playlist->tracks()) : std::shared_ptr<TrackList>();
    m_playlistTracksModel->reset();
}

void PlaylistsTab::tableViewSelectionDidChange(QAbstractItemView* source) {
    MyTableTab::tableViewSelectionDidChange(source);
    // Being writable is needed only for enabling. Each branch below disables its buttons on an
    // empty selection whatever the state of the player.
    const bool connected = playlistsWritable();
    if (source == njbTable()) {
        // Adding needs a chosen track and a chosen playlist, so a change in either table looks at
        // the other one as well.
        if (selectedRows(njbTable()).isEmpty() || selectedRows(m_playlistsTable).isEmpty())
            m_addToPlaylistButton->setEnabled(false);
        else if (connected)
            m_addToPlaylistButton->setEnabled(true);
    } else if (source == m_playlistsTable) {
        std::shared_ptr<Playlist> playlist = selectedPlaylist();
        if (!playlist) {
            m_addToPlaylistButton->setEnabled(false);
            m_deletePlaylistButton->setEnabled(false);
            // With no playlist chosen the lower table is emptied, so it does not go on showing
            // tracks of a playlist that is no longer selected.
            showCurrentPlaylist(nullptr);
        } else {
            showCurrentPlaylist(playlist);
            if (connected) {
                m_deletePlaylistButton->setEnabled(true);
                if (!selectedRows(njbTable()).isEmpty())
                    m_addToPlaylistButton->setEnabled(true);
            }
        }
    } else if (source == m_playlistsTrackTable) {
        const bool any = !selectedRows(m_playlistsTrackTable).isEmpty();
        for (QPushButton* button : {m_deleteFromPlaylistButton, m_moveTracksUpButton, m_moveTracksDownButton})
            if (!any)
                button->setEnabled(false);
            else if (connected)
                button->setEnabled(true);
    }
}

// Drag and drop

QMimeData* PlaylistsTab::mimeDataForSelectedTracks() {
    // The tracks are noted when the drag begins, so a later change of the selection does not alter
    // what is dropped.
    m_draggedTracks = tracksOf(arrayController()->selectedObjects());
    if (m_draggedTracks.empty())
        return nullptr;
    auto* mime = new QMimeData;
    // The data carries only the count. dropTracks uses the format name to recognise the drag and
    // takes the tracks from m_draggedTracks.
    mime->setData(QString::fromLatin1(trackDragMimeType),
                  QByteArray::number(qulonglong(m_draggedTracks.size())));
    return mime;
}

bool PlaylistsTab::dropTracks(const QMimeData* mime, int playlistRow) {
    if (!mime || !mime->hasFormat(QString::fromLatin1(trackDragMimeType)) || m_draggedTracks.empty() ||
        !playlistsWritable())
        return false;
    // A negative row means the selected playlist, which is what a drop on the track table passes;
    // otherwise the row names the playlist under the pointer.
    std::shared_ptr<Playlist> playlist = playlistRow < 0 ? selectedPlaylist() : playlistAtRow(playlistRow);
    if (!playlist)
        return false;
    if (playlistRow >= 0 && playlist != selectedPlaylist()) {
        // The user sees the playlist that took the tracks.
        const QModelIndex index = m_playlistsModel->index(playlistRow, 0);
        // The selection change also switches the lower table to this playlist, so the redraw after
        // adding shows the new tracks.
        m_playlistsTable->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
        m_playlistsTable->setCurrentIndex(index);
    }
    // Moved to a local and the member cleared, so one drag is used for one drop. The clear() is
    // needed because a moved-from vector is not promised to be empty.
    const TrackList tracks = std::move(m_draggedTracks);
    m_draggedTracks.clear();
    addTracksToPlaylist(tracks, playlist);
    return true;
}

QMimeData* PlaylistsTab::mimeDataForSelectedPlaylistRows() {
    m_draggedRows.clear();
    std::shared_ptr<Playlist> playlist = selectedPlaylist();
    if (!playlist)
        return nullptr;
    for (int row : selectedRows(m_playlistsTrackTable))
        m_draggedRows.push_back(std::size_t(row));
    if (m_draggedRows.empty())
        return nullptr;
    // The playlist is remembered because the rows are mere positions and mean nothing in another
    // one. dropPlaylistRows compares it with the playlist selected at the time of the drop.
    m_draggedRowsPlaylist = playlist;
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(rowDragMimeType), QByteArray::number(qulonglong(m_draggedRows.size())));
    return mime;
}

// Gives the gap between rows where a drop belongs, from 0 up to the row count; below the last row
// it is the end.
int PlaylistsTab::playlistRowForDrop(const QPoint& at) const {
    const QModelIndex index = m_playlistsTrackTable->indexAt(at);
    if (!index.isValid())
        return m_playlistTracksModel->rowCount();
    const QRect cell = m_playlistsTrackTable->visualRect(index);
    // The upper half of a row means before it, the lower half after it. If row 3 covers 60 to 79,
    // its centre is 69, so a drop at 65 gives 3 and one at 72 gives 4.
    return at.y() < cell.center().y() ? index.row() : index.row() + 1;
}

bool PlaylistsTab::dropPlaylistRows(const QMimeData* mime, int row) {
    std::shared_ptr<Playlist> playlist = selectedPlaylist();
    if (!mime || !mime->hasFormat(QString::fromLatin1(rowDragMimeType)) || m_draggedRows.empty() ||
        !playlist || playlist != m_draggedRowsPlaylist.lock() || !isPlayerConnected() || row < 0)
        return false;
    std::vector<std::size_t> rows = std::move(m_draggedRows);
    m_draggedRows.clear();
    // The number is kept because the list of rows is moved away in the call below, and the new
    // selection needs it.
    const std::size_t count = rows.size();
    std::size_t first = 0;
    {
        std::lock_guard lock(*playlist);
        first = playlist->moveTracksAtIndexes(std::move(rows), std::size_t(row));
    }
    // This value stands for no move: the table, the selection and the player's copy are then left
    // as they are.
    if (first == std::size_t(-1))
        return false;
    redrawPlaylistsTrackTable();
    // The moved rows stay chosen where they now stand.
    QItemSelectionModel* selection = m_playlistsTrackTable->selectionModel();
    const QModelIndex top = m_playlistTracksModel->index(int(first), 0);
    // The moved rows now stand together. With first 2 and count 3 the block is rows 2 to 4, and
    // since the range reaches the last column, whole rows are selected.
    const QModelIndex bottom =
        m_playlistTracksModel->index(int(first + count - 1), m_playlistTracksModel->columnCount() - 1);
    selection->select(QItemSelection(top, bottom), QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current row to the top of the block without touching the selection just
    // made.
    selection->setCurrentIndex(top, QItemSelectionModel::NoUpdate);
    updateJukeboxPlaylist(playlist);
    return true;
}

// Handles starting drags on the device table and the track table, then drops on the two right-hand
// tables. Returning true keeps an event from the table, whose own selection and drop handling
// would otherwise also act on it.
bool PlaylistsTab::eventFilter(QObject* watched, QEvent* event) {
    // The device table's tracks are dragged onto a playlist, the track table's rows to another place in it.
    QTableView* dragTable = watched == njbTable()->viewport()              ? njbTable()
                            : watched == m_playlistsTrackTable->viewport() ? m_playlistsTrackTable
                                                                           : nullptr;
    if (dragTable) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Disarmed first, so a press with another button cannot leave an earlier press ready
            // to start a drag.
            m_dragArmed = false;
            if (mouse->button() != Qt::LeftButton)
                break;
            m_dragStart = mouse->position().toPoint();
            m_dragTable = dragTable;
            const QModelIndex index = dragTable->indexAt(m_dragStart);
            m_dragArmed = index.isValid();
            // A press on a selected row without modifiers may begin dragging the whole selection, so it
            // must not narrow the selection yet; the release does that when no drag followed.
            if (m_dragArmed && mouse->modifiers() == Qt::NoModifier &&
                dragTable->selectionModel()->isRowSelected(index.row())) {
                dragTable->setFocus(Qt::MouseFocusReason);
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Without an armed press on this same table and the left button held, the move is
            // ordinary and goes on to the view.
            if (!m_dragArmed || m_dragTable != dragTable || !(mouse->buttons() & Qt::LeftButton))
                break;
            // Short movements are swallowed so that the view does not begin selecting rows. With a
            // start distance of 10, a move from (10, 10) to (14, 13) has length 7 and does not
            // start a drag yet.
            if ((mouse->position().toPoint() - m_dragStart).manhattanLength() <
                QApplication::startDragDistance())
                return true;
            // Disarmed before exec, which returns only when the drag is over, so that no second
            // drag begins from the same press.
            m_dragArmed = false;
            const bool reorder = dragTable == m_playlistsTrackTable;
            if (QMimeData* mime = reorder ? mimeDataForSelectedPlaylistRows() : mimeDataForSelectedTracks()) {
                auto* drag = new QDrag(dragTable);
                // The drag object takes ownership of the mime data.
                drag->setMimeData(mime);
                drag->exec(reorder ? Qt::MoveAction : Qt::CopyAction);
            }
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (m_dragArmed && m_dragTable == dragTable && mouse->button() == Qt::LeftButton &&
                mouse->modifiers() == Qt::NoModifier) {
                m_dragArmed = false;
                const QModelIndex index = dragTable->indexAt(mouse->position().toPoint());
                if (index.isValid() && dragTable->selectionModel()->isRowSelected(index.row())) {
                    // The press on a selected row was held back, so the narrowing to this one row
                    // that a plain click makes is done here.
                    dragTable->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
                    dragTable->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
                }
            }
            m_dragArmed = false;
            break;
        }
        default:
            break;
        }
        // The device table takes no drops from this class, so its events end here; those of the
        // track table go on to the drop handling below.
        if (dragTable == njbTable())
            return MyTableTab::eventFilter(watched, event);
    }

    const bool onPlaylists = watched == m_playlistsTable->viewport();
    const bool onTracks = watched == m_playlistsTrackTable->viewport();
    if (!onPlaylists && !onTracks)
        return MyTableTab::eventFilter(watched, event);
    // Gives the row argument for dropTracks. Over the playlists it is the row under the pointer,
    // or -1 on empty space; over the tracks it is -1 for the selected playlist and -2 when none is
    // selected.
    auto target = [&](const QPoint& at) {
        return onPlaylists ? m_playlistsTable->indexAt(at).row() : (selectedPlaylist() ? -1 : -2);
    };
    auto isReorder = [&](const QDropEvent* drop) {
        return onTracks && drop->mimeData() &&
               drop->mimeData()->hasFormat(QString::fromLatin1(rowDragMimeType));
    };
    // The test differs by table because -1 means two things. Empty space among the playlists also
    // gives -1, which dropTracks would take as the selected playlist, so there a row of at least 0
    // is required, while the track table must give exactly -1.
    auto acceptable = [&](QDropEvent* drop) {
        if (isReorder(drop))
            return !m_draggedRows.empty() && isPlayerConnected() && selectedPlaylist() &&
                   selectedPlaylist() == m_draggedRowsPlaylist.lock();
        return drop->mimeData() && drop->mimeData()->hasFormat(QString::fromLatin1(trackDragMimeType)) &&
               !m_draggedTracks.empty() && playlistsWritable() &&
               (onPlaylists ? target(drop->position().toPoint()) >= 0 : target({}) == -1);
    };
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The enter and move events derive from QDropEvent, so one cast serves both cases.
        auto* drop = static_cast<QDropEvent*>(event);
        if (acceptable(drop)) {
            drop->setDropAction(isReorder(drop) ? Qt::MoveAction : Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const bool reorder = isReorder(drop);
        // The conditions are tested again at the drop, since the connection or the selection may
        // have changed since the last move. dropPlaylistRows and dropTracks run only if they hold.
        const bool taken =
            acceptable(drop) &&
            (reorder ? dropPlaylistRows(drop->mimeData(), playlistRowForDrop(drop->position().toPoint()))
                     : dropTracks(drop->mimeData(), target(drop->position().toPoint())));
        if (taken) {
            drop->setDropAction(reorder ? Qt::MoveAction : Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        // The enter and move events were kept from the view, so the matching leave is kept from it
        // too.
        return true;
    default:
        return MyTableTab::eventFilter(watched, event);
    }
}
