#pragma once

#include "tools/SyncPlan.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// Where a sync takes its songs from, asked when an iTunes library is loaded: a local folder, the whole
// library, or one of its playlists.
class SyncSourceDialog : public QDialog {
    Q_OBJECT
public:
    // iTunes: the whole library first, then its playlists, as the loaded library has them.
    SyncSourceDialog(const QString& folder, std::vector<SyncPlan::Source> iTunes, QWidget* parent = nullptr);

    SyncPlan::Source source() const;

    QRadioButton* folderButton() const { return m_folderButton; }
    QRadioButton* libraryButton() const { return m_libraryButton; }
    QRadioButton* playlistButton() const { return m_playlistButton; }
    QComboBox* playlistBox() const { return m_playlistBox; }
    QPushButton* okButton() const { return m_okButton; }

private:
    void chooseFolder();
    void update();

    QString m_folder;
    std::vector<SyncPlan::Source> m_iTunes;
    QRadioButton* m_folderButton;
    QLabel* m_folderLabel;
    QPushButton* m_chooseButton;
    QRadioButton* m_libraryButton;
    QRadioButton* m_playlistButton;
    QComboBox* m_playlistBox;
    QPushButton* m_okButton;
};
