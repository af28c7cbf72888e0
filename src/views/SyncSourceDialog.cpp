/*
 * Lets the user pick what a sync reads: a folder, the whole iTunes library or one playlist. The
 * radio buttons hold the choice, update() keeps the folder label and the accept button in step
 * with it, and source() turns it into a SyncPlan::Source. The library's entry must come first in
 * the list passed in, because source() returns the front one for it.
 */
#include "views/SyncSourceDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

SyncSourceDialog::SyncSourceDialog(const QString& folder, std::vector<SyncPlan::Source> iTunes,
                                   QWidget* parent)
    : QDialog(parent)
    , m_folder(folder)
    , m_iTunes(std::move(iTunes))
    , m_folderButton(new QRadioButton(tr("A folder:"), this))
    , m_folderLabel(new QLabel(this))
    , m_chooseButton(new QPushButton(tr("Choose…"), this))
    , m_libraryButton(new QRadioButton(tr("The whole iTunes library"), this))
    , m_playlistButton(new QRadioButton(tr("An iTunes playlist:"), this))
    , m_playlistBox(new QComboBox(this)) {
    setWindowTitle(tr("Sync to Player"));
    m_folderLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The ID travels as item data, so source() can tell apart playlists of the same name.
    for (const SyncPlan::Source& source : m_iTunes)
        if (source.kind == SyncPlan::Source::Kind::ITunesPlaylist)
            m_playlistBox->addItem(source.playlistName, source.playlistID);
    // Choices with nothing behind them are disabled. The first choice is made before the signals
    // are connected, so the update() at the end sets the initial state.
    m_libraryButton->setEnabled(!m_iTunes.empty());
    m_playlistButton->setEnabled(m_playlistBox->count() > 0);
    (m_iTunes.empty() ? m_folderButton : m_libraryButton)->setChecked(true);

    auto* buttons = new QDialogButtonBox(this);
    m_okButton = buttons->addButton(tr("Preview…"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_chooseButton, &QPushButton::clicked, this, &SyncSourceDialog::chooseFolder);
    // The buttons share a parent, so Qt keeps them exclusive. A switch toggles two of them and may
    // run update() twice, which does no harm as it works from the current state.
    for (QRadioButton* button : {m_folderButton, m_libraryButton, m_playlistButton})
        connect(button, &QRadioButton::toggled, this, &SyncSourceDialog::update);
    // Picking a playlist is choosing to sync one.
    connect(m_playlistBox, &QComboBox::activated, this, [this] { m_playlistButton->setChecked(true); });

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(tr("Sync onto the player the songs of:"), this), 0, 0, 1, 3);
    grid->addWidget(m_folderButton, 1, 0);
    grid->addWidget(m_folderLabel, 1, 1);
    grid->addWidget(m_chooseButton, 1, 2);
    grid->addWidget(m_libraryButton, 2, 0, 1, 3);
    grid->addWidget(m_playlistButton, 3, 0);
    grid->addWidget(m_playlistBox, 3, 1, 1, 2);
    // Gives spare width to the column with the folder's path.
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addWidget(buttons);
    resize(560, sizeHint().height());
    update();
}

void SyncSourceDialog::chooseFolder() {
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Sync Folder to Player"), m_folder);
    // Cancelling gives an empty string, and the earlier folder and choice stay.
    if (folder.isEmpty())
        return;
    m_folder = folder;
    m_folderButton->setChecked(true);
    // Needed when the folder button was checked already, since toggled is then not emitted.
    update();
}

// Hides QWidget::update(), so calling it here is not a repaint request. Only the folder choice can
// lack its source, as the others are disabled when empty.
void SyncSourceDialog::update() {
    m_folderLabel->setText(m_folder.isEmpty() ? tr("(none chosen)") : m_folder);
    m_okButton->setEnabled(!m_folderButton->isChecked() || !m_folder.isEmpty());
}

SyncPlan::Source SyncSourceDialog::source() const {
    // The test for an empty list also guards the front() below.
    if (m_folderButton->isChecked() || m_iTunes.empty())
        return SyncPlan::Source::ofFolder(m_folder);
    if (m_playlistButton->isChecked()) {
        const QString id = m_playlistBox->currentData().toString();
        // The box was filled from this same list, so the selected ID has its entry here.
        for (const SyncPlan::Source& source : m_iTunes)
            if (source.kind == SyncPlan::Source::Kind::ITunesPlaylist && source.playlistID == id)
                return source;
    }
    return m_iTunes.front();
}
