/*
 * Declares a non-modal dialog that is handed what it works on before use: the preferences to read
 * and write, the tab widget whose pages feed the start-up view list and, if wanted, another folder
 * chooser. After that showWindow() is the way in, and the buttons, Escape and the close box are
 * the ways out. Between calls it keeps a dirty mark and a few flags, mostly to tell its own
 * actions from the user's.
 */
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class Preferences;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class SettingsStore;

// The preferences window. Filled from the stored settings each time it is shown; OK stores everything and
// closes, Cancel closes without storing, and the close box asks when something was changed. Controls that
// would have no effect are disabled.
class PreferencesWindowController : public QDialog {
    Q_OBJECT
public:
    // The key under which hideEvent() saves the geometry and showWindow() looks for it.
    static inline const QString frameName = QStringLiteral("preferencesWindowFrame");
    // Answers the chosen folder, or a null text when the user cancelled.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& start)>;

    explicit PreferencesWindowController(QWidget* parent = nullptr);
    ~PreferencesWindowController() override;

    // Reaches the controls at the next showWindow() or displayPreferences(). With none set, the
    // controls are not filled and OK stores nothing.
    void setPreferences(std::shared_ptr<Preferences> preferences) { m_preferences = std::move(preferences); }
    // Not owned, and read at each showing as well as in a checkbox reaction, so it must outlive
    // its use here. Its pages must be MyTab objects, since they are cast without a check.
    void setTabView(QTabWidget* tabView) { m_tabView = tabView; }
    // An empty function makes the folder buttons do nothing.
    void setFolderChooser(FolderChooser chooser) { m_folderChooser = std::move(chooser); }

    void showWindow();
    // Fills the controls and clears the dirty mark. It does not rebuild the start-up view list, so
    // call it alone only when that list is current.
    void displayPreferences();
    bool isDirty() const;

    void buttonOK();
    void buttonCancel();
    void changeMusicTabDir();
    void changeDataTabDir();
    // The close box: true when the window may close.
    bool windowShouldClose();

    QCheckBox* connectOnStartup() const { return m_connectOnStartup; }
    QCheckBox* connectOnPlug() const { return m_connectOnPlug; }
    QComboBox* startupTab() const { return m_startupTab; }
    QCheckBox* startupTabLastUsed() const { return m_startupTabLastUsed; }
    QLineEdit* musicTabDir() const { return m_musicTabDir; }
    QCheckBox* musicTabDirLastUsed() const { return m_musicTabDirLastUsed; }
    QLineEdit* dataTabDir() const { return m_dataTabDir; }
    QCheckBox* dataTabDirLastUsed() const { return m_dataTabDirLastUsed; }
    QLineEdit* filenameFormat() const { return m_filenameFormat; }
    QPushButton* changeMusicTabDirButton() const { return m_changeMusicTabDir; }
    QCheckBox* writeTagAfterCopy() const { return m_writeTagAfterCopy; }
    QSpinBox* duplicatesLengthTol() const { return m_duplicatesLengthTol; }
    QSpinBox* duplicatesFilesizeTol() const { return m_duplicatesFilesizeTol; }
    QSpinBox* duplicatesTitleTol() const { return m_duplicatesTitleTol; }
    QSpinBox* duplicatesArtistTol() const { return m_duplicatesArtistTol; }
    QCheckBox* enableTurbo() const { return m_enableTurbo; }
    QCheckBox* iTunesIntegration() const { return m_iTunesIntegration; }
    QLineEdit* downloadedTrackDir() const { return m_downloadedTrackDir; }
    QLineEdit* iTunesDirectory() const { return m_iTunesDirectory; }
    QCheckBox* createAlbumFiles() const { return m_createAlbumFiles; }
    QCheckBox* uploadAlbumArt() const { return m_uploadAlbumArt; }
    QLineEdit* albumArtHeight() const { return m_albumArtHeight; }
    QLineEdit* albumArtWidth() const { return m_albumArtWidth; }
    QComboBox* conversionQuality() const { return m_conversionQuality; }
    QCheckBox* skipSongsOnPlayer() const { return m_skipSongsOnPlayer; }
    QDialogButtonBox* buttons() const { return m_buttons; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;

private:
    void reloadComboBox();
    void markDirty() { m_isDirty = true; }
    void reactToStartupTabLastUsed();
    void reactToCreateAlbumFiles();
    void reactToUploadAlbumArt();
    void chooseFolder(QLineEdit* field);
    int selectedViewIndex() const;
    SettingsStore& store() const;

    // The controls belong to their Qt parents, which delete them; these pointers are set once, in
    // the constructor.
    QCheckBox* m_connectOnStartup;
    QCheckBox* m_connectOnPlug;
    QComboBox* m_startupTab;
    QCheckBox* m_startupTabLastUsed;
    QLineEdit* m_musicTabDir;
    QCheckBox* m_musicTabDirLastUsed;
    QLineEdit* m_dataTabDir;
    QCheckBox* m_dataTabDirLastUsed;
    QLineEdit* m_filenameFormat;
    QPushButton* m_changeMusicTabDir;
    QPushButton* m_changeDataTabDir;
    QCheckBox* m_writeTagAfterCopy;
    QSpinBox* m_duplicatesLengthTol;
    QSpinBox* m_duplicatesFilesizeTol;
    QSpinBox* m_duplicatesTitleTol;
    QSpinBox* m_duplicatesArtistTol;
    QCheckBox* m_enableTurbo;
    QCheckBox* m_iTunesIntegration;
    QLineEdit* m_downloadedTrackDir;
    QLineEdit* m_iTunesDirectory;
    QCheckBox* m_createAlbumFiles;
    QCheckBox* m_uploadAlbumArt;
    QLineEdit* m_albumArtHeight;
    QLineEdit* m_albumArtWidth;
    QComboBox* m_conversionQuality;
    QCheckBox* m_skipSongsOnPlayer;
    QDialogButtonBox* m_buttons;

    std::shared_ptr<Preferences> m_preferences;
    QTabWidget* m_tabView = nullptr;
    FolderChooser m_folderChooser;
    // Holds the edits reported by signals. Steps of a tolerance box are missing from it, so ask
    // isDirty() and not this field.
    bool m_isDirty = false;
    // Set while code changes the controls, so that their change signals are not taken for edits.
    bool m_filling = false;
    // Set around close() by OK and Cancel; closeEvent() then skips the question.
    bool m_closingAfterAnswer = false;
    // Makes showWindow() apply the stored frame just once in the life of the object.
    bool m_frameRestored = false;
};
