#pragma once

#include "tools/SyncPlan.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <thread>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;
class SyncPreviewModel;

// Shows what a sync of a folder, the iTunes library or one of its playlists onto the player would do before
// anything is sent. The source is read on a thread of its own while the dialog shows how far it got; Cancel
// stops it. Accepting it is the go-ahead.
class SyncPreviewDialog : public QDialog {
    Q_OBJECT
public:
    SyncPreviewDialog(const SyncPlan::Source& source, TrackList onPlayer, SyncPlan::Routes routes,
                      quint64 freeBytes, QWidget* parent = nullptr);
    ~SyncPreviewDialog() override;

    // Null until the source has been read, and when it could not be.
    const std::shared_ptr<const SyncPlan>& plan() const;
    // Whether the source has been read, or found unreadable (which the summary line then says).
    bool finished() const { return m_shown; }
    bool removeNotInFolder() const;

    QTableView* table() const { return m_table; }
    QCheckBox* removeBox() const { return m_removeBox; }
    QPushButton* syncButton() const { return m_syncButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QLabel* spaceLabel() const { return m_spaceLabel; }
    QLabel* summaryLabel() const { return m_summaryLabel; }
    QProgressBar* progressBar() const { return m_progressBar; }

    void reject() override;

private:
    void poll();
    void showPlan();
    void updateSpace();
    void stopReading();

    quint64 m_freeBytes;
    SyncPreviewModel* m_model;
    QLabel* m_summaryLabel;
    QProgressBar* m_progressBar;
    QTableView* m_table;
    QCheckBox* m_removeBox;
    QLabel* m_spaceLabel;
    QPushButton* m_syncButton;
    QPushButton* m_cancelButton;
    QTimer* m_pollTimer;

    bool m_shown = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    SyncPlan::Progress m_progress;
    // Written by the reading thread before it sets m_done, read here only after.
    std::shared_ptr<const SyncPlan> m_result;
    std::jthread m_reader;
};
