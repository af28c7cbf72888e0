/*
 * Builds a three-page settings dialog and moves values between its controls and a Preferences
 * object. showWindow() fills the start-up view list first and then the controls; edits set a dirty
 * mark through the change signals, and buttonOK() writes the controls back. m_filling mutes those
 * signals while code, not the user, changes a control, so whoever sets it must clear it again. OK,
 * Cancel, Escape and the close box all lead to closeEvent(), where m_closingAfterAnswer tells a
 * close already decided from one that may still have to ask.
 */
#include "views/PreferencesWindowController.h"

#include "platform/Alert.h"
#include "platform/SettingsStore.h"
#include "preferences/Preferences.h"
#include "views/MyTab.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QSpinBox* makeTolerance(const QString& name, QWidget* parent) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(0, 1000000);
    box->setAccelerated(true);
    // Measured on a sample with a long suffix, so that boxes with shorter suffixes do not come out
    // narrower.
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(u"000000 × 100 kB"_s) + 40);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

QLineEdit* makePixels(const QString& name, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    // The validator belongs to the field and goes with it. It lets an unfinished number stand,
    // which is why buttonOK() puts the text through Preferences::albumArtSide() before storing it.
    field->setValidator(
        new QIntValidator(int(Preferences::kMinAlbumArtSide), int(Preferences::kMaxAlbumArtSide), field));
    field->setMaximumWidth(field->fontMetrics().horizontalAdvance(u"0000000"_s) + 16);
    return field;
}

QHBoxLayout* folderRow(QLineEdit* field, QPushButton* button) {
    auto* row = new QHBoxLayout;
    row->addWidget(field, 1);
    row->addWidget(button);
    return row;
}

} // namespace

PreferencesWindowController::PreferencesWindowController(QWidget* parent) : QDialog(parent) {
    setObjectName(u"Preferences"_s);
    setWindowTitle(tr("Preferences"));
    setModal(false);
    m_folderChooser = [](QWidget* owner, const QString& start) {
        const QString chosen =
            QFileDialog::getExistingDirectory(owner, tr("Choose Folder"), start, QFileDialog::ShowDirsOnly);
        // chooseFolder() tests for a null text, not an empty one, so an empty answer from the
        // dialog is turned into null here.
        return chosen.isEmpty() ? QString() : chosen;
    };

    // General
    m_connectOnStartup = new QCheckBox(tr("Connect to the player when Pelrin &starts"), this);
    m_enableTurbo = new QCheckBox(tr("Use &turbo transfer mode (NJB players)"), this);
    m_connectOnPlug = new QCheckBox(tr("Connect when a player is &plugged in"), this);
    m_startupTab = new QComboBox(this);
    m_startupTab->setObjectName(u"startupTab"_s);
    m_startupTabLastUsed = new QCheckBox(tr("The view shown at the last &quit"), this);
    m_musicTabDir = new QLineEdit(this);
    m_musicTabDir->setObjectName(u"musicTabDir"_s);
    m_changeMusicTabDir = new QPushButton(tr("C&hoose…"), this);
    m_musicTabDirLastUsed = new QCheckBox(tr("The folder shown at the last quit"), this);
    m_dataTabDir = new QLineEdit(this);
    m_dataTabDir->setObjectName(u"dataTabDir"_s);
    m_changeDataTabDir = new QPushButton(tr("Ch&oose…"), this);
    m_dataTabDirLastUsed = new QCheckBox(tr("The folder shown at the last quit"), this);

    // Has no parent until addTab() below hands it to the tab widget. The controls start as
    // children of the dialog and move to their group box when its layout takes them in.
    auto* general = new QWidget;
    auto* generalLayout = new QVBoxLayout(general);
    auto* startBox = new QGroupBox(tr("Start-up"), general);
    auto* startForm = new QFormLayout(startBox);
    startForm->addRow(m_connectOnStartup);
    startForm->addRow(tr("Start-up &view:"), m_startupTab);
    startForm->addRow(QString(), m_startupTabLastUsed);
    static_cast<QLabel*>(startForm->labelForField(m_startupTab))->setBuddy(m_startupTab);
    auto* foldersBox = new QGroupBox(tr("Local folders"), general);
    auto* foldersForm = new QFormLayout(foldersBox);
    foldersForm->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    foldersForm->addRow(tr("&Music:"), folderRow(m_musicTabDir, m_changeMusicTabDir));
    foldersForm->addRow(QString(), m_musicTabDirLastUsed);
    foldersForm->addRow(tr("&Data files:"), folderRow(m_dataTabDir, m_changeDataTabDir));
    foldersForm->addRow(QString(), m_dataTabDirLastUsed);
    // These rows hold a layout instead of a widget, so the form does not make the field its
    // label's buddy, and the label's shortcut would lead nowhere. The labels are fetched by row
    // number: 0 is the music row, 1 its checkbox, 2 the data row. A row inserted above them shifts
    // these numbers.
    static_cast<QLabel*>(foldersForm->itemAt(0, QFormLayout::LabelRole)->widget())->setBuddy(m_musicTabDir);
    static_cast<QLabel*>(foldersForm->itemAt(2, QFormLayout::LabelRole)->widget())->setBuddy(m_dataTabDir);
    auto* deviceBox = new QGroupBox(tr("Player"), general);
    auto* deviceLayout = new QVBoxLayout(deviceBox);
    deviceLayout->addWidget(m_connectOnPlug);
    deviceLayout->addWidget(m_enableTurbo);
    generalLayout->addWidget(startBox);
    generalLayout->addWidget(foldersBox);
    generalLayout->addWidget(deviceBox);
    generalLayout->addStretch(1);

    // Transfers
    m_filenameFormat = new QLineEdit(this);
    m_filenameFormat->setObjectName(u"filenameFormat"_s);
    m_filenameFormat->setToolTip(
        tr("%a artist, %A album, %t title, %g genre, %n track number, %c file type, %% a per cent sign; "
           "a / makes a folder"));
    m_writeTagAfterCopy = new QCheckBox(tr("&Write the tag into each downloaded file"), this);
    m_iTunesIntegration = new QCheckBox(tr("Show the &iTunes library and add downloaded tracks to it"), this);
    m_downloadedTrackDir = new QLineEdit(this);
    m_downloadedTrackDir->setObjectName(u"downloadedTrackDir"_s);
    m_iTunesDirectory = new QLineEdit(this);
    m_iTunesDirectory->setObjectName(u"iTunesDirectory"_s);
    m_createAlbumFiles = new QCheckBox(tr("Group uploaded tracks into &albums (MTP players)"), this);
    m_uploadAlbumArt = new QCheckBox(tr("Send album a&rt with them"), this);
    m_albumArtWidth = makePixels(u"albumArtWidth"_s, this);
    m_albumArtHeight = makePixels(u"albumArtHeight"_s, this);
    m_conversionQuality = new QComboBox(this);
    m_conversionQuality->setObjectName(u"conversionQuality"_s);
    // The quality's number travels as item data: displayPreferences() finds the item by it and
    // buttonOK() casts it back, so neither depends on the order or wording of the items.
    for (AudioConverter::Quality quality : AudioConverter::qualities())
        m_conversionQuality->addItem(AudioConverter::qualityName(quality), int(quality));
    m_skipSongsOnPlayer = new QCheckBox(tr("&Leave out songs the player already holds"), this);

    auto* transfers = new QWidget;
    auto* transfersLayout = new QVBoxLayout(transfers);
    auto* downloadBox = new QGroupBox(tr("Downloaded tracks"), transfers);
    auto* downloadForm = new QFormLayout(downloadBox);
    downloadForm->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    downloadForm->addRow(tr("File &name format:"), m_filenameFormat);
    downloadForm->addRow(QString(), m_writeTagAfterCopy);
    static_cast<QLabel*>(downloadForm->labelForField(m_filenameFormat))->setBuddy(m_filenameFormat);
    auto* iTunesBox = new QGroupBox(tr("iTunes"), transfers);
    auto* iTunesForm = new QFormLayout(iTunesBox);
    iTunesForm->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    iTunesForm->addRow(m_iTunesIntegration);
    iTunesForm->addRow(tr("Download &folder:"), m_downloadedTrackDir);
    iTunesForm->addRow(tr("iTunes &library folder:"), m_iTunesDirectory);
    static_cast<QLabel*>(iTunesForm->labelForField(m_downloadedTrackDir))->setBuddy(m_downloadedTrackDir);
    static_cast<QLabel*>(iTunesForm->labelForField(m_iTunesDirectory))->setBuddy(m_iTunesDirectory);
    auto* albumBox = new QGroupBox(tr("Albums"), transfers);
    auto* albumForm = new QFormLayout(albumBox);
    albumForm->addRow(m_createAlbumFiles);
    albumForm->addRow(m_uploadAlbumArt);
    auto* size = new QHBoxLayout;
    size->addWidget(m_albumArtWidth);
    size->addWidget(new QLabel(u"×"_s, albumBox));
    size->addWidget(m_albumArtHeight);
    size->addWidget(new QLabel(tr("pixels"), albumBox));
    size->addStretch(1);
    albumForm->addRow(tr("Art si&ze:"), size);
    // Row 2 is the art size, after the two checkboxes; it too is a layout row and needs its buddy
    // set by hand.
    static_cast<QLabel*>(albumForm->itemAt(2, QFormLayout::LabelRole)->widget())->setBuddy(m_albumArtWidth);
    transfersLayout->addWidget(downloadBox);
    transfersLayout->addWidget(iTunesBox);
    auto* uploadBox = new QGroupBox(tr("Uploaded songs"), transfers);
    auto* uploadForm = new QFormLayout(uploadBox);
    uploadForm->addRow(tr("Con&vert what the player cannot play into:"), m_conversionQuality);
    uploadForm->addRow(m_skipSongsOnPlayer);
    static_cast<QLabel*>(uploadForm->labelForField(m_conversionQuality))->setBuddy(m_conversionQuality);
    transfersLayout->addWidget(albumBox);
    transfersLayout->addWidget(uploadBox);
    transfersLayout->addStretch(1);

    // Duplicates
    m_duplicatesLengthTol = makeTolerance(u"duplicatesLengthTol"_s, this);
    m_duplicatesLengthTol->setSuffix(tr(" s"));
    m_duplicatesFilesizeTol = makeTolerance(u"duplicatesFilesizeTol"_s, this);
    m_duplicatesFilesizeTol->setSuffix(tr(" × 100 kB"));
    m_duplicatesTitleTol = makeTolerance(u"duplicatesTitleTol"_s, this);
    m_duplicatesTitleTol->setSuffix(tr(" letters"));
    m_duplicatesArtistTol = makeTolerance(u"duplicatesArtistTol"_s, this);
    m_duplicatesArtistTol->setSuffix(tr(" letters"));
    auto* duplicates = new QWidget;
    auto* duplicatesLayout = new QVBoxLayout(duplicates);
    auto* toleranceBox =
        new QGroupBox(tr("Two tracks are likely the same when they differ by at most"), duplicates);
    auto* toleranceForm = new QFormLayout(toleranceBox);
    toleranceForm->addRow(tr("&Length:"), m_duplicatesLengthTol);
    toleranceForm->addRow(tr("File si&ze:"), m_duplicatesFilesizeTol);
    toleranceForm->addRow(tr("&Title:"), m_duplicatesTitleTol);
    toleranceForm->addRow(tr("&Artist:"), m_duplicatesArtistTol);
    for (QSpinBox* box :
         {m_duplicatesLengthTol, m_duplicatesFilesizeTol, m_duplicatesTitleTol, m_duplicatesArtistTol})
        static_cast<QLabel*>(toleranceForm->labelForField(box))->setBuddy(box);
    duplicatesLayout->addWidget(toleranceBox);
    duplicatesLayout->addStretch(1);

    auto* pages = new QTabWidget(this);
    pages->addTab(general, tr("General"));
    pages->addTab(transfers, tr("Transfers"));
    pages->addTab(duplicates, tr("Duplicates"));
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addWidget(m_buttons);

    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] { buttonOK(); });
    connect(m_buttons, &QDialogButtonBox::rejected, this, [this] { buttonCancel(); });
    connect(m_changeMusicTabDir, &QPushButton::clicked, this, [this] { changeMusicTabDir(); });
    connect(m_changeDataTabDir, &QPushButton::clicked, this, [this] { changeDataTabDir(); });

    // Joins a checkbox to its reaction. While the controls are being filled neither the dirty mark
    // nor the reaction runs, so displayPreferences() sets the enabled states itself; a rule
    // changed in a reaction must be changed there too.
    auto onToggle = [this](QCheckBox* box, auto reaction) {
        connect(box, &QCheckBox::toggled, this, [this, reaction] {
            if (m_filling)
                return;
            markDirty();
            reaction();
        });
    };
    for (QCheckBox* box :
         {m_connectOnStartup, m_connectOnPlug, m_writeTagAfterCopy, m_enableTurbo, m_skipSongsOnPlayer})
        onToggle(box, [] {});
    onToggle(m_startupTabLastUsed, [this] { reactToStartupTabLastUsed(); });
    onToggle(m_musicTabDirLastUsed, [this] {
        const bool editable = !m_musicTabDirLastUsed->isChecked();
        m_musicTabDir->setEnabled(editable);
        m_changeMusicTabDir->setEnabled(editable);
    });
    onToggle(m_dataTabDirLastUsed, [this] {
        const bool editable = !m_dataTabDirLastUsed->isChecked();
        m_dataTabDir->setEnabled(editable);
        m_changeDataTabDir->setEnabled(editable);
    });
    onToggle(m_iTunesIntegration, [this] {
        m_downloadedTrackDir->setEnabled(m_iTunesIntegration->isChecked());
        m_iTunesDirectory->setEnabled(m_iTunesIntegration->isChecked());
    });
    onToggle(m_createAlbumFiles, [this] { reactToCreateAlbumFiles(); });
    onToggle(m_uploadAlbumArt, [this] { reactToUploadAlbumArt(); });

    // textChanged also fires for setText(), not just for typing, hence the test of m_filling.
    // chooseFolder() mutes it the same way and marks the window dirty itself.
    for (QLineEdit* field : {m_musicTabDir, m_dataTabDir, m_filenameFormat, m_downloadedTrackDir,
                             m_iTunesDirectory, m_albumArtHeight, m_albumArtWidth})
        connect(field, &QLineEdit::textChanged, this, [this] {
            if (!m_filling)
                markDirty();
        });
    // Typing in a tolerance is an edit; its stepper is not, and isDirty() compares the values instead.
    for (QSpinBox* box :
         {m_duplicatesLengthTol, m_duplicatesFilesizeTol, m_duplicatesTitleTol, m_duplicatesArtistTol})
        connect(box->findChild<QLineEdit*>(), &QLineEdit::textEdited, this, [this] {
            if (!m_filling)
                markDirty();
        });
    // currentIndexChanged fires for changes made in code as well. The one made in
    // reactToStartupTabLastUsed() is not muted, but there the checkbox has already marked the
    // window dirty.
    for (QComboBox* box : {m_startupTab, m_conversionQuality})
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            if (!m_filling)
                markDirty();
        });
}

PreferencesWindowController::~PreferencesWindowController() = default;

// Until setPreferences() has supplied an object, the window's frame is read from and written to
// the standard store.
SettingsStore& PreferencesWindowController::store() const {
    return m_preferences ? m_preferences->defaults() : SettingsStore::standard();
}

// Rebuilds the list from the tabs present now, with ampersands taken out of the captions. Each
// item carries the view's own index as data, which need not be its position: a tab at position 1
// whose viewIndex() is 4 is stored and found as 4. The function clears m_filling at its end, so it
// must not be called in the middle of another filling.
void PreferencesWindowController::reloadComboBox() {
    m_filling = true;
    m_startupTab->clear();
    if (m_tabView) {
        for (int i = 0; i < m_tabView->count(); ++i) {
            auto* tab = static_cast<MyTab*>(m_tabView->widget(i));
            m_startupTab->addItem(m_tabView->tabText(i).remove(u'&'), tab->viewIndex());
        }
    }
    // Adding to an empty combo box selects the first item by itself, which would look like a
    // choice nobody made. displayPreferences() selects the right view afterwards.
    m_startupTab->setCurrentIndex(-1);
    m_filling = false;
}

// The order matters: the list must hold its items before displayPreferences() looks one up, and
// the controls are filled before the window appears.
void PreferencesWindowController::showWindow() {
    // The stored frame is applied at the first showing only; after that the dialog object keeps
    // its own geometry. With an empty frame Qt's placement stands.
    if (!m_frameRestored) {
        m_frameRestored = true;
        const QByteArray frame = store().frame(frameName);
        if (!frame.isEmpty())
            restoreGeometry(frame);
    }
    reloadComboBox();
    displayPreferences();
    show();
    raise();
    activateWindow();
}

// Copies the stored settings into the controls and sets the enabled states that the toggle
// reactions would give, since m_filling holds those back. Without preferences it leaves the
// controls and the dirty mark untouched.
void PreferencesWindowController::displayPreferences() {
    if (!m_preferences)
        return;
    const Preferences& p = *m_preferences;
    m_filling = true;
    m_connectOnStartup->setChecked(p.connectOnStartup());
    m_connectOnPlug->setChecked(p.connectOnPlug());
    m_writeTagAfterCopy->setChecked(p.writeTagAfterCopy());
    m_enableTurbo->setChecked(p.turbo());
    m_startupTabLastUsed->setChecked(p.startupTabLastUsed());
    if (!p.startupTabLastUsed()) {
        m_startupTab->setCurrentIndex(m_startupTab->findData(p.startupTab()));
        m_startupTab->setEnabled(true);
    } else {
        // The next start shows the view shown at quit: as things are, the one shown now.
        if (auto* shown = m_tabView ? static_cast<MyTab*>(m_tabView->currentWidget()) : nullptr)
            m_startupTab->setCurrentIndex(m_startupTab->findData(shown->viewIndex()));
        m_startupTab->setEnabled(false);
    }
    // The fields are filled even while disabled: unticking "last used" must offer the stored folder, not an
    // empty field that OK would store.
    m_musicTabDirLastUsed->setChecked(p.musicTabDirLastUsed());
    m_musicTabDir->setText(p.musicTabDir());
    m_musicTabDir->setEnabled(!p.musicTabDirLastUsed());
    m_changeMusicTabDir->setEnabled(!p.musicTabDirLastUsed());
    m_dataTabDirLastUsed->setChecked(p.dataTabDirLastUsed());
    m_dataTabDir->setText(p.dataTabDir());
    m_dataTabDir->setEnabled(!p.dataTabDirLastUsed());
    m_changeDataTabDir->setEnabled(!p.dataTabDirLastUsed());
    m_filenameFormat->setText(p.filenameFormat());
    m_duplicatesLengthTol->setValue(p.lengthTol());
    m_duplicatesFilesizeTol->setValue(p.filesizeTol());
    m_duplicatesTitleTol->setValue(p.titleTol());
    m_duplicatesArtistTol->setValue(p.artistTol());
    m_iTunesIntegration->setChecked(p.iTunesIntegration());
    m_downloadedTrackDir->setText(p.downloadDir());
    m_iTunesDirectory->setText(p.iTunesDirectory());
    m_downloadedTrackDir->setEnabled(p.iTunesIntegration());
    m_iTunesDirectory->setEnabled(p.iTunesIntegration());
    m_albumArtWidth->setText(QString::number(p.albumArtWidth()));
    m_albumArtHeight->setText(QString::number(p.albumArtHeight()));
    m_conversionQuality->setCurrentIndex(m_conversionQuality->findData(int(p.conversionQuality())));
    m_skipSongsOnPlayer->setChecked(p.skipSongsOnPlayer());
    m_createAlbumFiles->setChecked(p.createAlbumFiles());
    if (p.createAlbumFiles()) {
        m_uploadAlbumArt->setEnabled(true);
        m_uploadAlbumArt->setChecked(p.uploadAlbumArt());
        m_albumArtWidth->setEnabled(p.uploadAlbumArt());
        m_albumArtHeight->setEnabled(p.uploadAlbumArt());
    } else {
        m_uploadAlbumArt->setEnabled(false);
        m_albumArtWidth->setEnabled(false);
        m_albumArtHeight->setEnabled(false);
    }
    // Reset only after the last control is set, so that the window starts out unchanged and edits
    // count from here.
    m_isDirty = false;
    m_filling = false;
}

// Combines the mark set by signals with a comparison of the four tolerances. Without preferences
// there is nothing to compare with, and the mark alone decides.
bool PreferencesWindowController::isDirty() const {
    if (m_isDirty)
        return true;
    if (!m_preferences)
        return false;
    // With 3 stored, a step up to 4 makes the window dirty and a step back to 3 makes it clean
    // again. A typed change has set m_isDirty and stays dirty even when typed back.
    return m_duplicatesLengthTol->value() != m_preferences->lengthTol() ||
           m_duplicatesFilesizeTol->value() != m_preferences->filesizeTol() ||
           m_duplicatesTitleTol->value() != m_preferences->titleTol() ||
           m_duplicatesArtistTol->value() != m_preferences->artistTol();
}

// Unticking keeps whatever view the box shows. Only an empty selection, as when findData() found
// no tab for the stored index, is replaced by the view on screen, so that OK has an index to
// store.
void PreferencesWindowController::reactToStartupTabLastUsed() {
    if (m_startupTabLastUsed->isChecked()) {
        m_startupTab->setEnabled(false);
        return;
    }
    m_startupTab->setEnabled(true);
    if (m_startupTab->currentIndex() < 0 && m_tabView) {
        if (auto* shown = static_cast<MyTab*>(m_tabView->currentWidget()))
            m_startupTab->setCurrentIndex(m_startupTab->findData(shown->viewIndex()));
    }
}

// Switching on goes through reactToUploadAlbumArt(), because the size fields also need the art box
// ticked. Switching off keeps the tick and the numbers and just disables them.
void PreferencesWindowController::reactToCreateAlbumFiles() {
    if (m_createAlbumFiles->isChecked()) {
        m_uploadAlbumArt->setEnabled(true);
        reactToUploadAlbumArt();
    } else {
        m_uploadAlbumArt->setEnabled(false);
        m_albumArtHeight->setEnabled(false);
        m_albumArtWidth->setEnabled(false);
    }
}

void PreferencesWindowController::reactToUploadAlbumArt() {
    m_albumArtWidth->setEnabled(m_uploadAlbumArt->isChecked());
    m_albumArtHeight->setEnabled(m_uploadAlbumArt->isChecked());
}

void PreferencesWindowController::chooseFolder(QLineEdit* field) {
    if (!m_folderChooser)
        return;
    const QString chosen = m_folderChooser(this, field->text());
    if (chosen.isNull())
        return;
    // Setting the text already shown sends no textChanged, so the window is marked by hand below:
    // choosing a folder counts as an edit even when it is the same one. m_filling keeps the
    // marking in that one place.
    m_filling = true;
    field->setText(chosen);
    m_filling = false;
    markDirty();
}

void PreferencesWindowController::changeMusicTabDir() {
    chooseFolder(m_musicTabDir);
}

void PreferencesWindowController::changeDataTabDir() {
    chooseFolder(m_dataTabDir);
}

// Answers the view's own index from the item data, not the list position. The test is needed
// because the data of an empty selection converts to 0, which would pass for a real index.
int PreferencesWindowController::selectedViewIndex() const {
    return m_startupTab->currentIndex() < 0 ? -1 : m_startupTab->currentData().toInt();
}

// Stores the controls and closes without asking. A value that does not apply is left as it was in
// the store: with a stored view of 2 and "last used" ticked, only the flag is written and the 2
// stays to be offered again. The iTunes folders are treated the same way while the integration is
// off. Without preferences it just closes.
void PreferencesWindowController::buttonOK() {
    if (m_preferences) {
        Preferences& p = *m_preferences;
        p.setConnectOnStartup(m_connectOnStartup->isChecked());
        p.setConnectOnPlug(m_connectOnPlug->isChecked());
        p.setWriteTagAfterCopy(m_writeTagAfterCopy->isChecked());
        p.setTurbo(m_enableTurbo->isChecked());
        if (m_startupTabLastUsed->isChecked()) {
            p.setStartupTabLastUsed(true);
        } else {
            p.setStartupTabLastUsed(false);
            p.setStartupTab(selectedViewIndex());
        }
        if (m_musicTabDirLastUsed->isChecked()) {
            p.setMusicTabDirLastUsed(true);
        } else {
            p.setMusicTabDirLastUsed(false);
            p.setMusicTabDir(m_musicTabDir->text());
        }
        if (m_dataTabDirLastUsed->isChecked()) {
            p.setDataTabDirLastUsed(true);
        } else {
            p.setDataTabDirLastUsed(false);
            p.setDataTabDir(m_dataTabDir->text());
        }
        p.setFilenameFormat(m_filenameFormat->text());
        // Text typed but not yet taken by the box counts, as the user sees it.
        for (QSpinBox* box :
             {m_duplicatesLengthTol, m_duplicatesFilesizeTol, m_duplicatesTitleTol, m_duplicatesArtistTol})
            box->interpretText();
        p.setLengthTol(m_duplicatesLengthTol->value());
        p.setFilesizeTol(m_duplicatesFilesizeTol->value());
        p.setTitleTol(m_duplicatesTitleTol->value());
        p.setArtistTol(m_duplicatesArtistTol->value());
        if (m_iTunesIntegration->isChecked()) {
            p.setiTunesIntegration(true);
            p.setDownloadDir(m_downloadedTrackDir->text());
            p.setiTunesDirectory(m_iTunesDirectory->text());
        } else {
            p.setiTunesIntegration(false);
        }
        p.setConversionQuality(AudioConverter::Quality(m_conversionQuality->currentData().toInt()));
        p.setSkipSongsOnPlayer(m_skipSongsOnPlayer->isChecked());
        p.setCreateAlbumFiles(m_createAlbumFiles->isChecked());
        // Nested as the controls are: without albums none of the art settings is written, and
        // without art the size keeps its stored numbers. The tests read back the values just set.
        if (p.createAlbumFiles()) {
            p.setUploadAlbumArt(m_uploadAlbumArt->isChecked());
            if (p.uploadAlbumArt()) {
                // The validator lets a number below the least through while it is typed; the setters bring
                // it into range.
                p.setAlbumArtWidth(Preferences::albumArtSide(m_albumArtWidth->text().toLongLong()));
                // Text that is no number, an empty field included, converts to 0 and goes the same
                // way through albumArtSide().
                p.setAlbumArtHeight(Preferences::albumArtSide(m_albumArtHeight->text().toLongLong()));
            }
        }
    }
    // close() delivers its event before it returns, so the flag is up for just that call and the
    // question is skipped. Left up, it would let the next click on the close box through without
    // asking.
    m_isDirty = false;
    m_closingAfterAnswer = true;
    close();
    m_closingAfterAnswer = false;
}

// Stores nothing and resets nothing: the edits stay in the hidden controls, and a dirty mark stays
// set, until the controls are filled again at the next showing.
void PreferencesWindowController::buttonCancel() {
    m_closingAfterAnswer = true;
    close();
    m_closingAfterAnswer = false;
}

// Asks only when something was changed. The answer is the button's position in the list: 0 for
// Yes, 1 for No, 2 for Cancel.
bool PreferencesWindowController::windowShouldClose() {
    if (!isDirty())
        return true;
    const int answer = AlertPresenter::run(Alert{tr("Save Preferences"),
                                                 tr("Do you want to save changes to preferences?"),
                                                 {tr("Yes"), tr("No"), tr("Cancel")},
                                                 Alert::Style::Warning});
    if (answer == 0) {
        // buttonOK() also calls close(); the flag it raises keeps closeEvent() from asking a
        // second time.
        buttonOK();
        return true;
    }
    // No lets the window close with the edits dropped; Cancel, or any other answer, keeps it open.
    return answer == 1;
}

// The buttons arrive with m_closingAfterAnswer set and skip the question. QDialog's own handler is
// not called, since it would go through reject() and so back into buttonCancel().
void PreferencesWindowController::closeEvent(QCloseEvent* event) {
    if (!m_closingAfterAnswer && !windowShouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

// The ways of closing meet in hiding, so the geometry is saved here for all of them. showWindow()
// reads it back under the same name.
void PreferencesWindowController::hideEvent(QHideEvent* event) {
    store().setFrame(frameName, saveGeometry());
    QDialog::hideEvent(event);
}

// QDialog calls this for the Escape key. Its own version would hide the window without a close
// event; through buttonCancel() Escape takes the same path as the Cancel button.
void PreferencesWindowController::reject() {
    buttonCancel();
}
