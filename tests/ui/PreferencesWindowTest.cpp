/*
 * Exercises the preferences window against the stored preferences and the player object that takes
 * over some of them. Each test starts with the window already open; many change the store, call
 * showWindow to bring the fields up to date, edit the widgets and then close by OK, Cancel or the
 * close box. The checks cover which fields are enabled, what is stored and when the user is asked
 * about unsaved changes. Alerts and the folder chooser are replaced by scripted answers, so
 * nothing waits for a user.
 */
#include "UiFixture.h"
#include "app/MenuController.h"
#include "views/PreferencesWindowController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace Qt::StringLiterals;

class PreferencesWindowTest : public UiTest {
protected:
    // The info view is selected before the window opens, because the startup list is expected to
    // name the view shown at that moment. The window is fetched from the menu controller only
    // after preferences() has been called.
    void SetUp() override {
        UiTest::SetUp();
        start();
        controller->selectTab(MainController::InfoView);
        controller->menuController()->preferences();
        window = controller->menuController()->preferencesController();
        ASSERT_TRUE(window);
        // Stands in for the folder dialog: it notes the folder the dialog would open at and
        // returns whatever the test put in chosen, where a null string means the user cancelled.
        window->setFolderChooser([this](QWidget*, const QString& start) {
            chooserStarts.push_back(start);
            return chosen;
        });
    }
    Preferences& prefs() { return *controller->preferences(); }
    void closeBox() { window->close(); }
    // Key by key, through the field's own key handling and its validator.
    static void type(QWidget* field, const QString& text) {
        // The character travels as the event's text, since the key code is unknown. Setting the
        // text directly would skip the validator, which does not hold back setText. Each event is
        // handled before the next is sent.
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(field, &press);
        }
    }

    PreferencesWindowController* window = nullptr;
    QString chosen;
    std::vector<QString> chooserStarts;
};

// Nothing has been stored by the test itself, so these are the values and enabled states of a
// fresh start. The window must also count as unchanged after filling its own fields.
TEST_F(PreferencesWindowTest, ShowsTheStoredSettingsWithTheirEnabling) {
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->objectName(), u"Preferences"_s);
    EXPECT_FALSE(window->isDirty());
    EXPECT_TRUE(window->startupTabLastUsed()->isChecked());
    EXPECT_FALSE(window->startupTab()->isEnabled());
    // Disabled, it still names the view the next start shows: the one shown now.
    EXPECT_EQ(window->startupTab()->currentData().toInt(), MainController::InfoView);
    EXPECT_FALSE(window->musicTabDir()->isEnabled());
    EXPECT_FALSE(window->changeMusicTabDirButton()->isEnabled());
    EXPECT_FALSE(window->downloadedTrackDir()->isEnabled());
    EXPECT_EQ(window->downloadedTrackDir()->text(), u"~/Music/Pelrin/"_s);
    EXPECT_TRUE(window->uploadAlbumArt()->isEnabled());
    EXPECT_TRUE(window->albumArtWidth()->isEnabled());
    EXPECT_EQ(window->albumArtWidth()->text(), u"100"_s);
    EXPECT_EQ(window->duplicatesLengthTol()->value(), 4);
    EXPECT_EQ(window->filenameFormat()->text(), u"%a - %t"_s);
    EXPECT_EQ(window->conversionQuality()->currentText(), u"MP3, variable rate V2 (about 190 kb/s)"_s);
    // The list offers one entry for each quality the converter knows, so adding a quality there
    // needs no change here.
    EXPECT_EQ(window->conversionQuality()->count(), int(AudioConverter::qualities().size()));
    EXPECT_TRUE(window->skipSongsOnPlayer()->isChecked());
    // One item per view of the window, in index order.
    ASSERT_EQ(window->startupTab()->count(), 7);
    EXPECT_EQ(window->startupTab()->itemText(0), u"Playlists"_s);
    EXPECT_EQ(window->startupTab()->itemText(1), u"Music"_s);
    EXPECT_EQ(window->startupTab()->itemText(2), u"Data"_s);
    EXPECT_EQ(window->startupTab()->itemText(4), u"Duplicates"_s);
    EXPECT_EQ(window->startupTab()->itemText(6), u"Queue"_s);
}

// A field is enabled only while its setting would be used: a folder or startup view when its
// last-used box is off, the iTunes folders when the integration is on.
TEST_F(PreferencesWindowTest, ControlsEnableWhatTakesEffect) {
    window->startupTabLastUsed()->setChecked(false);
    EXPECT_TRUE(window->startupTab()->isEnabled());
    EXPECT_EQ(window->startupTab()->currentData().toInt(), MainController::InfoView) << "the view shown now";
    EXPECT_TRUE(window->isDirty());

    window->musicTabDirLastUsed()->setChecked(false);
    EXPECT_TRUE(window->musicTabDir()->isEnabled());
    EXPECT_TRUE(window->changeMusicTabDirButton()->isEnabled());
    window->dataTabDirLastUsed()->setChecked(false);
    EXPECT_TRUE(window->dataTabDir()->isEnabled());
    window->iTunesIntegration()->setChecked(true);
    EXPECT_TRUE(window->downloadedTrackDir()->isEnabled());
    EXPECT_TRUE(window->iTunesDirectory()->isEnabled());

    // The size fields hang on two boxes in a chain, album files and then art upload. Turning off
    // the first disables the second box and the sizes, though the second stays ticked, so turning
    // the first on again brings everything back.
    window->uploadAlbumArt()->setChecked(false);
    EXPECT_FALSE(window->albumArtHeight()->isEnabled());
    window->uploadAlbumArt()->setChecked(true);
    window->createAlbumFiles()->setChecked(false);
    EXPECT_FALSE(window->uploadAlbumArt()->isEnabled());
    EXPECT_FALSE(window->albumArtWidth()->isEnabled());
    window->createAlbumFiles()->setChecked(true);
    EXPECT_TRUE(window->uploadAlbumArt()->isEnabled());
    EXPECT_TRUE(window->albumArtWidth()->isEnabled());
}

// OK skips the value of a disabled field and leaves the stored one as it was. The first half
// stores with several fields disabled, the second enables some of them and sees their values
// taken.
TEST_F(PreferencesWindowTest, OkStoresOnlyWhatTakesEffect) {
    // Values that differ from the window's later contents, so a disabled field that was stored by
    // mistake would show up.
    prefs().setAlbumArtWidth(120);
    prefs().setStartupTab(MainController::SettingsView);
    window->showWindow();
    // Typed while the field is still enabled, but the next line disables it, so 120 stays stored
    // and 300 is dropped.
    window->albumArtWidth()->setText(u"300"_s);
    window->createAlbumFiles()->setChecked(false);
    window->uploadAlbumArt()->setChecked(false); // disabled, so not taken
    window->filenameFormat()->setText(u"%t"_s);
    window->enableTurbo()->setChecked(false);
    EXPECT_FALSE(window->connectOnPlug()->isChecked()) << "the fixture stores it off";
    window->connectOnPlug()->setChecked(true);
    window->duplicatesTitleTol()->setValue(7);
    window->iTunesDirectory()->setText(u"/elsewhere"_s); // disabled with the integration off
    window->conversionQuality()->setCurrentIndex(
        window->conversionQuality()->findData(int(AudioConverter::Quality::Cbr256)));
    window->skipSongsOnPlayer()->setChecked(false);
    window->buttons()->button(QDialogButtonBox::Ok)->click();

    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_FALSE(prefs().createAlbumFiles());
    // Settings that concern the player must reach the player object as well as the store, here and
    // for turbo and the art size.
    EXPECT_FALSE(njb().createAlbumFiles());
    EXPECT_TRUE(prefs().uploadAlbumArt());
    EXPECT_EQ(prefs().albumArtWidth(), 120u);
    EXPECT_EQ(prefs().filenameFormat(), u"%t"_s);
    EXPECT_FALSE(prefs().turbo());
    EXPECT_FALSE(njb().turbo());
    EXPECT_TRUE(prefs().connectOnPlug());
    EXPECT_EQ(prefs().titleTol(), 7);
    EXPECT_EQ(prefs().conversionQuality(), AudioConverter::Quality::Cbr256);
    // The quality is stored under a name rather than its list position, so reordering the list
    // does not change a user's choice.
    EXPECT_EQ(prefs().defaults().stringForKey(u"conversionQuality"_s), u"mp3-cbr256"_s);
    EXPECT_FALSE(prefs().skipSongsOnPlayer());
    EXPECT_EQ(prefs().iTunesDirectory(), u"~/Music/iTunes"_s);
    EXPECT_EQ(prefs().startupTab(), MainController::SettingsView) << "the last-used box is on";
    EXPECT_TRUE(prefs().startupTabLastUsed());

    window->showWindow();
    window->startupTabLastUsed()->setChecked(false);
    // The row is looked up by the view it stands for, not by a fixed position.
    window->startupTab()->setCurrentIndex(window->startupTab()->findData(int(MainController::QueueView)));
    window->musicTabDirLastUsed()->setChecked(false);
    window->musicTabDir()->setText(u"/music/here"_s);
    window->createAlbumFiles()->setChecked(true);
    // Its state was left as the user last set it while the album box was off.
    EXPECT_FALSE(window->uploadAlbumArt()->isChecked());
    EXPECT_FALSE(window->albumArtHeight()->isEnabled());
    window->uploadAlbumArt()->setChecked(true);
    window->albumArtHeight()->setText(u"64"_s);
    window->buttonOK();
    EXPECT_FALSE(prefs().startupTabLastUsed());
    EXPECT_EQ(prefs().startupTab(), MainController::QueueView);
    EXPECT_FALSE(prefs().musicTabDirLastUsed());
    EXPECT_EQ(prefs().musicTabDir(), u"/music/here"_s);
    EXPECT_EQ(prefs().albumArtHeight(), 64u);
    EXPECT_EQ(njb().albumArtHeight(), 64u);
}

TEST_F(PreferencesWindowTest, AlbumArtSizeIsKeptWithinWhatPlayersShow) {
    prefs().setCreateAlbumFiles(true);
    prefs().setUploadAlbumArt(true);
    // Written straight to the defaults as text, the way a hand-edited settings file could hold it.
    // The window shows 1000, the upper limit, instead of 100000.
    prefs().defaults().setString(u"albumArtWidth"_s, u"100000"_s);
    window->showWindow();
    EXPECT_EQ(window->albumArtWidth()->text(), u"1000"_s);

    // Typed as the user types: the field takes no more digits than the largest side has, and a side out of
    // range is brought into it.
    window->albumArtWidth()->clear();
    // The fifth digit is refused, which leaves 3000. That has an allowed number of digits but is
    // still above the limit, so it is OK that brings it down to 1000.
    type(window->albumArtWidth(), u"30000"_s);
    EXPECT_EQ(window->albumArtWidth()->text(), u"3000"_s);
    window->albumArtHeight()->clear();
    // Below the smallest side, so 8 is stored as 16.
    type(window->albumArtHeight(), u"8"_s);
    window->buttonOK();
    EXPECT_EQ(prefs().albumArtWidth(), 1000u);
    EXPECT_EQ(njb().albumArtWidth(), 1000u);
    EXPECT_EQ(prefs().albumArtHeight(), 16u);
    EXPECT_EQ(njb().albumArtHeight(), 16u);
    // Reads the raw entry to show that the corrected number itself was written, not merely
    // corrected on reading.
    EXPECT_EQ(prefs().defaults().integerForKey(u"albumArtHeight"_s), 16);
}

// One answer to the save question and its outcome. The answer is the button index: 0 is Yes, 1 is
// No, 2 is Cancel. Closing and storing are separate because No closes without storing, while
// Cancel does neither.
struct SaveCase {
    int answer;
    bool closes;
    bool stored;
};

// GoogleTest finds this by its name and argument type and uses it to describe a case in its
// messages instead of dumping the bytes.
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << "answer " << c.answer << (c.closes ? " closes" : " stays")
        << (c.stored ? " stored" : " discarded");
}

// Adds the parameter to the window fixture, so each case gets a freshly opened window.
class SaveQuestionTest : public PreferencesWindowTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveQuestionTest, TheCloseBoxAsksWhenAToleranceWasOnlyStepped) {
    const SaveCase c = GetParam();
    // A step changes the value without any typing in the field, and it must still mark the window
    // as changed. The tolerance goes from 2 to 3.
    window->duplicatesArtistTol()->stepUp();
    EXPECT_TRUE(window->isDirty());
    // The answer has to be set before closing, because the question is asked during the close.
    alerts->answer(c.answer);
    closeBox();
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].title, u"Save Preferences"_s);
    EXPECT_EQ(alerts->shown()[0].message, u"Do you want to save changes to preferences?"_s);
    EXPECT_EQ(alerts->shown()[0].buttons, (QStringList{u"Yes"_s, u"No"_s, u"Cancel"_s}));
    EXPECT_EQ(window->isVisible(), !c.closes);
    // Only Yes stores the step, giving 3; No and Cancel leave 2 in the store.
    EXPECT_EQ(prefs().artistTol(), c.stored ? 3 : 2);
    // Reopening must show the stored value, so after No the field is back at 2 and the step is
    // forgotten. After Cancel the window is still open with its edit, so there is nothing to
    // reopen.
    if (c.closes) {
        window->showWindow();
        EXPECT_EQ(window->duplicatesArtistTol()->value(), prefs().artistTol());
        EXPECT_FALSE(window->isDirty());
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique.
// The answer indexes the array, so a case with an answer above 2 needs a further name.
std::string saveName(const ::testing::TestParamInfo<SaveCase>& param) {
    static const char* const names[] = {"yes", "no", "cancel"};
    return names[param.param.answer];
}

INSTANTIATE_TEST_SUITE_P(Answers, SaveQuestionTest,
                         ::testing::Values(SaveCase{0, true, true}, SaveCase{1, true, false},
                                           SaveCase{2, false, false}),
                         saveName);

// Two ways to close without a question: the close box when nothing was changed, and the Cancel
// button even when something was. Cancel drops the edit, so the stored format is unchanged.
TEST_F(PreferencesWindowTest, CleanWindowAndCancelCloseWithoutAsking) {
    closeBox();
    EXPECT_FALSE(window->isVisible());
    window->showWindow();
    window->filenameFormat()->setText(u"changed"_s);
    window->buttons()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_EQ(prefs().filenameFormat(), u"%a - %t"_s);
}

TEST_F(PreferencesWindowTest, FolderChooserFillsTheFieldOnlyWhenConfirmed) {
    // The last-used box must be off, since the change button is disabled otherwise and a click on
    // a disabled button does nothing.
    prefs().setMusicTabDirLastUsed(false);
    prefs().setMusicTabDir(u"/start/here"_s);
    window->showWindow();
    chosen = QString();
    window->changeMusicTabDirButton()->click();
    // The chooser opens at the folder in the field. A cancelled choice leaves both the field and
    // the unchanged state alone.
    ASSERT_EQ(chooserStarts, (std::vector<QString>{u"/start/here"_s}));
    EXPECT_EQ(window->musicTabDir()->text(), u"/start/here"_s);
    EXPECT_FALSE(window->isDirty());

    chosen = u"/chosen"_s;
    window->changeMusicTabDir();
    EXPECT_EQ(window->musicTabDir()->text(), u"/chosen"_s);
    EXPECT_TRUE(window->isDirty());
}

// With "the folder shown at the last quit" ticked the field still shows the stored folder, so unticking it
// and pressing OK keeps that folder instead of storing an empty one.
TEST_F(PreferencesWindowTest, UntickingLastUsedOffersTheStoredFolder) {
    // The folders are stored while the last-used boxes are still on, which is the state this test
    // depends on and checks below.
    prefs().setMusicTabDir(u"/music/here"_s);
    prefs().setDataTabDir(u"/data/here"_s);
    window->showWindow();
    ASSERT_TRUE(window->musicTabDirLastUsed()->isChecked());
    EXPECT_EQ(window->musicTabDir()->text(), u"/music/here"_s);
    EXPECT_EQ(window->dataTabDir()->text(), u"/data/here"_s);
    // A click turns the ticked box off and enables its folder field, so OK now stores what the
    // field shows.
    window->musicTabDirLastUsed()->click();
    window->dataTabDirLastUsed()->click();
    EXPECT_TRUE(window->musicTabDir()->isEnabled());
    window->buttons()->button(QDialogButtonBox::Ok)->click();
    EXPECT_FALSE(prefs().musicTabDirLastUsed());
    EXPECT_EQ(prefs().musicTabDir(), u"/music/here"_s);
    EXPECT_EQ(prefs().dataTabDir(), u"/data/here"_s);
}
