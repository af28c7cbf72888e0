#pragma once

#include "model/MyBool.h"
#include "model/Track.h"
#include "tools/DuplicateTrackFinder.h"
#include "views/MyTab.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <thread>

class DuplicateItemsModel;
class NJBTransactionResult;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;

// The player's likely duplicate tracks, in groups: the search runs on a thread of its own over a private copy
// of the track list and hands its result back through the queue; the user keeps one track of each group and
// deletes the others, or corrects their tags in the drawer.
class DuplicateItemsTab : public MyTab {
    Q_OBJECT
public:
    struct Tolerances {
        quint32 length = 0;
        quint32 filesize = 0; // bytes
        quint32 title = 0;
        quint32 artist = 0;
    };

    explicit DuplicateItemsTab(QWidget* parent = nullptr);
    ~DuplicateItemsTab() override;

    QString label() const override;

    QTableView* njbTable() const { return m_njbTable; }
    QPushButton* findDuplicatesButton() const { return m_findDuplicatesButton; }
    QPushButton* deleteButton() const { return m_deleteButton; }
    QPushButton* selectAllButFirstButton() const { return m_selectAllButFirstButton; }
    QLabel* findDuplicatesStatusField() const { return m_findDuplicatesStatusField; }
    DuplicateItemsModel* model() const { return m_model; }
    bool trackListUpToDate() const { return m_trackListUpToDate; }
    const std::shared_ptr<MyBool>& continueFindingDuplicateTracks() const {
        return m_continueFindingDuplicateTracks;
    }
    // Whether a search has been started and its result not yet handed over.
    bool isSearching() const { return m_searching; }

    void activate() override;
    void deactivate() override;
    void NJBConnected(const Notification& notification) override;
    void NJBDisconnected(const Notification& notification) override;
    void NJBTrackListModified(const Notification& notification) override;
    void onConnectAndActive() override;

    void findDuplicatesButtonPressed();
    void deleteButtonPressed();
    // Selects every track of the table but the first of its group, the one the player has held longest.
    void selectAllButFirstOfEachGroup();
    bool canSelectAllButFirstOfEachGroup() const;
    // The commands for the rows under pos (in the table's viewport), which become the selection unless
    // they are part of it already; shown at once, and gone when closed.
    QMenu* showContextMenu(const QPoint& pos);
    // Shows the track in the drawer, opening the drawer if it was closed.
    void showTrackInDrawer(const std::shared_ptr<Track>& track);
    void tableViewSelectionDidChange();
    void menuDelete() override;
    bool menuShouldDelete() const override;
    void drawerWriteTag(const std::shared_ptr<Track>& track) override;

    void reloadData();
    void replaceTrack(const std::shared_ptr<Track>& old, const std::shared_ptr<Track>& replacement);
    void enableFindDuplicatesButton();

    // The search's own copy of the track list: the device object's cache, else a download task with the
    // search behind it on the main thread.
    void loadTracks();
    void findDuplicates();
    // Asks before deleting the tracks of the selected rows.
    void deleteFromNJB();
    void deleteFromNJB(const std::shared_ptr<Track>& track);

    // The tolerances of a search as the preferences give them, the file size one in bytes.
    static Tolerances tolerancesFrom(const Preferences* preferences);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The track shown for the selection: the current row when it is selected, else the first selected row.
    std::shared_ptr<Track> selectedTrack() const;
    void setDuplicateGroups(const std::shared_ptr<DuplicateGroups>& groups);
    // Drops the rows and the track list read from the player.
    void forgetPlayerRecords();
    void showSelectionInDrawer();
    // Tells a running search to stop and waits for its thread, which ends within one comparison.
    void stopSearch();
    void handOver(quint64 generation, const std::shared_ptr<MyBool>& flag,
                  std::shared_ptr<DuplicateGroups> result);
    void searchHandedOver(quint64 generation);
    void takeDownloadedTrackList(std::shared_ptr<TrackList> list);
    // A step on the main thread behind a device task, not shown to the user; it does nothing once this view
    // is gone.
    std::shared_ptr<NJBQueueItem> mainThreadStep(std::function<void(DuplicateItemsTab&)> step) const;

    QTableView* m_njbTable;
    QPushButton* m_findDuplicatesButton;
    QPushButton* m_deleteButton;
    QPushButton* m_selectAllButFirstButton;
    QLabel* m_findDuplicatesStatusField;
    std::shared_ptr<TrackList> m_itemArray;
    bool m_trackListUpToDate = false;
    std::shared_ptr<MyBool> m_continueFindingDuplicateTracks;

    DuplicateItemsModel* m_model;
    // Counts the searches started; a hand-over from any but the latest is dropped.
    quint64 m_searchGeneration = 0;
    bool m_searching = false;
    std::thread m_searchThread;
    // Lives exactly as long as this view; queued steps hold a weak reference to it.
    std::shared_ptr<int> m_alive;
};
