// Every menu command in every view of the window, in the states the user meets it in: the item is enabled
// exactly when the command has something to do, and pressing its key (or choosing it in its menu) does what
// its title says, against the virtual players through the real libraries.
#include "LibraryTools.h"
#include "TagFixtures.h"
#include "UiFixture.h"
#include "app/MenuController.h"
#include "app/MyNSWindow.h"
#include "model/Track.h"
#include "platform/Trash.h"
#include "tags/ID3Tagger.h"
#include "views/DataTab.h"
#include "views/DrawerController.h"
#include "views/DuplicateItemsModel.h"
#include "views/DuplicateItemsTab.h"
#include "views/MyNSBrowser.h"
#include "views/MyTableTab.h"
#include "views/PreferencesWindowController.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QColumnView>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace Qt::StringLiterals;
using testbed::Family;

namespace {

// The state picks a branch in arrange(), which brings the window there by clicks and keys. Every
// state except the two Disconnected ones connects the player first, AfterDisconnect included,
// since its row must be loaded before the player goes. A new state needs a case there, a name in
// stateName() and rows in the table.
enum class State {
    Disconnected,
    // No player, a local file chosen.
    DisconnectedLocal,
    // Connected, the view loaded, nothing chosen; the focus on the device side.
    Connected,
    // Connected, a row or cell of the player chosen (in the queue view: a waiting row).
    DeviceSelection,
    // Connected, a local file chosen.
    LocalSelection,
    // The focus moves from one side to the other: the side chosen last is the one the commands work on.
    LocalThenPlayer,
    // In both orders the table keeps the two copy commands enabled, because each side still has
    // its choice. Only Delete follows the side clicked last.
    PlayerThenLocal,
    // A player row chosen, then the focus in the search field.
    SearchField,
    // A player row chosen, then the player disconnected: the row is still shown.
    AfterDisconnect,
    // In the queue view, with the worker busy: the running row chosen, or a finished one.
    RunningRow,
    // This and RunningRow have a meaning only in the queue view, because only that branch of
    // choosePlayerItem() looks at the state to pick a row.
    FinishedRow
};

// What a command must do when its key is pressed; exercise() holds the checks for each value. The
// order must match the name array in effectName(), which is indexed by value. A new value also has
// to be judged in leavesWindowAsItWas(), which decides whether the situation is rebuilt after it.
enum class Effect {
    Off, // the item is disabled, and its key does nothing at all
    Quits,
    AsksToQuit, // tasks are counted: the question comes, "No" keeps the program running
    DeletesOnPlayer,
    DeletesLocalFile,
    OpensPreferences,
    Connects,
    // The question is answered with "Yes", so the checks expect a new connection row and not just
    // the alert.
    AsksToConnectAgain,
    Disconnects,
    Uploads,
    Downloads,
    // The row stays in the queue and turns Cancelled, so the number of rows does not change.
    CancelsRow,
    ShowsAbout,
    ShowsNextView,
    ShowsPreviousView,
    TogglesDrawer,
    SelectsAllButFirst // of each group of duplicates
};

// The position in this list is the column of every row in `situations`. Moving an entry here
// without moving the same column in each row pairs commands with the wrong effects, and the
// compiler does not notice.
constexpr MenuController::Action commands[] = {MenuController::Quit,
                                               MenuController::Delete,
                                               MenuController::Preferences,
                                               MenuController::Connect,
                                               MenuController::Disconnect,
                                               MenuController::CopyToNJB,
                                               MenuController::CopyToComputer,
                                               MenuController::CancelQueuedItem,
                                               MenuController::About,
                                               MenuController::NextView,
                                               MenuController::PreviousView,
                                               MenuController::ToggleDrawer,
                                               MenuController::SelectAllButFirstOfEachGroup};
// It also sizes the effects array, 13 at present. A row with too many effects does not compile,
// but a row with too few does: the missing ones at its end become Effect::Off, the enumerator with
// value 0.
constexpr std::size_t commandCount = std::size(commands);

// What each command does in one view and state, in the order of `commands`.
struct Situation {
    // Chooses which virtual player is plugged in, and with it which command line tools onPlayer()
    // runs.
    Family family;
    // A MainController::ViewIndex value. It serves as the startup tab setting, as the argument of
    // tabAtIndex() and as the index into the names of viewName().
    int view;
    State state;
    // effects[i] belongs to commands[i], so effects[3] is what Connect does.
    std::array<Effect, commandCount> effects;
};

using E = Effect;
using V = MainController::ViewIndex;

// clang-format off
const Situation situations[] = {
    //                                       Quit           Delete               Preferences          Connect                  Disconnect      Copy to Player Copy to Computer Cancel         About           Next View          Previous View          Drawer            Select All but First
    {Family::Mtp, V::PlaylistsView,  State::Disconnected,     {E::Quits,      E::Off,              E::OpensPreferences, E::Connects,           E::Off,         E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::PlaylistsView,  State::Connected,        {E::Quits,      E::Off,              E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::PlaylistsView,  State::DeviceSelection,  {E::Quits,      E::Off,              E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::MusicView,      State::Disconnected,     {E::Quits,      E::Off,              E::OpensPreferences, E::Connects,           E::Off,         E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::MusicView,      State::DisconnectedLocal,{E::Quits,      E::DeletesLocalFile, E::OpensPreferences, E::Connects,           E::Off,         E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    // The local browser opens with its start folder chosen, so copying to the player sends that folder.
    {Family::Mtp, V::MusicView,      State::Connected,        {E::Quits,      E::Off,              E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::MusicView,      State::DeviceSelection,  {E::Quits,      E::DeletesOnPlayer,  E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Downloads,    E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::MusicView,      State::LocalSelection,   {E::Quits,      E::DeletesLocalFile, E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::MusicView,      State::LocalThenPlayer,  {E::Quits,      E::DeletesOnPlayer,  E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Downloads,    E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::MusicView,      State::PlayerThenLocal,  {E::Quits,      E::DeletesLocalFile, E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Downloads,    E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::MusicView,      State::SearchField,      {E::Quits,      E::Off,              E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Downloads,    E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::DataView,       State::Disconnected,     {E::Quits,      E::Off,              E::OpensPreferences, E::Connects,           E::Off,         E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::DataView,       State::DisconnectedLocal,{E::Quits,      E::DeletesLocalFile, E::OpensPreferences, E::Connects,           E::Off,         E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::DataView,       State::Connected,        {E::Quits,      E::Off,              E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::DataView,       State::DeviceSelection,  {E::Quits,      E::DeletesOnPlayer,  E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Downloads,    E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::DataView,       State::LocalSelection,   {E::Quits,      E::DeletesLocalFile, E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::DataView,       State::LocalThenPlayer,  {E::Quits,      E::DeletesOnPlayer,  E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Downloads,    E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::DataView,       State::PlayerThenLocal,  {E::Quits,      E::DeletesLocalFile, E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Downloads,    E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::MusicView,      State::AfterDisconnect,  {E::Quits,      E::Off,              E::OpensPreferences, E::Connects,           E::Off,         E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::DataView,       State::AfterDisconnect,  {E::Quits,      E::Off,              E::OpensPreferences, E::Connects,           E::Off,         E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::DuplicatesView, State::AfterDisconnect,  {E::Quits,      E::Off,              E::OpensPreferences, E::Connects,           E::Off,         E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::SelectsAllButFirst}},
    {Family::Mtp, V::SettingsView,   State::Disconnected,     {E::Quits,      E::Off,              E::OpensPreferences, E::Connects,           E::Off,         E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::SettingsView,   State::Connected,        {E::Quits,      E::Off,              E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::DuplicatesView, State::Disconnected,     {E::Quits,      E::Off,              E::OpensPreferences, E::Connects,           E::Off,         E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::DuplicatesView, State::Connected,        {E::Quits,      E::Off,              E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::SelectsAllButFirst}},
    {Family::Mtp, V::DuplicatesView, State::DeviceSelection,  {E::Quits,      E::DeletesOnPlayer,  E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::SelectsAllButFirst}},
    {Family::Mtp, V::InfoView,       State::Disconnected,     {E::Quits,      E::Off,              E::OpensPreferences, E::Connects,           E::Off,         E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::InfoView,       State::Connected,        {E::Quits,      E::Off,              E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::QueueView,      State::Disconnected,     {E::Quits,      E::Off,              E::OpensPreferences, E::Connects,           E::Off,         E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::QueueView,      State::Connected,        {E::Quits,      E::Off,              E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::QueueView,      State::RunningRow,       {E::AsksToQuit, E::Off,              E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Off,        E::Off,          E::CancelsRow,  E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::QueueView,      State::FinishedRow,      {E::AsksToQuit, E::Off,              E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Off,        E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Mtp, V::QueueView,      State::DeviceSelection,  {E::AsksToQuit, E::Off,              E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Off,        E::Off,          E::CancelsRow,  E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    // The NJB players take other roads through the device object for every transfer.
    {Family::Njb3, V::MusicView,     State::DeviceSelection,  {E::Quits,      E::DeletesOnPlayer,  E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Downloads,    E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Njb3, V::MusicView,     State::LocalSelection,   {E::Quits,      E::DeletesLocalFile, E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Njb3, V::DataView,      State::DeviceSelection,  {E::Quits,      E::DeletesOnPlayer,  E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Downloads,    E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Njb3, V::DataView,      State::LocalSelection,   {E::Quits,      E::DeletesLocalFile, E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Njb1, V::MusicView,     State::DeviceSelection,  {E::Quits,      E::DeletesOnPlayer,  E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Downloads,    E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Njb1, V::MusicView,     State::LocalSelection,   {E::Quits,      E::DeletesLocalFile, E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Njb1, V::DataView,      State::DeviceSelection,  {E::Quits,      E::DeletesOnPlayer,  E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Downloads,    E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
    {Family::Njb1, V::DataView,      State::LocalSelection,   {E::Quits,      E::DeletesLocalFile, E::OpensPreferences, E::AsksToConnectAgain, E::Disconnects, E::Uploads,    E::Off,          E::Off,        E::ShowsAbout, E::ShowsNextView, E::ShowsPreviousView, E::TogglesDrawer, E::Off}},
};
// clang-format on

const char* viewName(int view) {
    // Listed in the order of the view indexes and read without a range check. The texts become
    // part of the test names, where GoogleTest accepts only letters, digits and underscores.
    static const char* const names[] = {"Playlists",  "Music", "Data", "Settings",
                                        "Duplicates", "Info",  "Queue"};
    return names[view];
}

// These texts end up in the test names, so a test filter has to use them and not the enumerators:
// DeviceSelection appears as "PlayerSelection" and DisconnectedLocal as
// "DisconnectedWithLocalFile".
const char* stateName(State state) {
    switch (state) {
    case State::Disconnected:
        return "Disconnected";
    case State::DisconnectedLocal:
        return "DisconnectedWithLocalFile";
    case State::Connected:
        return "Connected";
    case State::DeviceSelection:
        return "PlayerSelection";
    case State::LocalSelection:
        return "LocalSelection";
    case State::LocalThenPlayer:
        return "LocalThenPlayer";
    case State::PlayerThenLocal:
        return "PlayerThenLocal";
    case State::SearchField:
        return "SearchField";
    case State::AfterDisconnect:
        return "AfterDisconnect";
    case State::RunningRow:
        return "RunningRow";
    case State::FinishedRow:
        return "FinishedRow";
    }
    // Reached only by a value outside the enumeration. GoogleTest would refuse a test name with
    // this character in it.
    return "?";
}

// Used for the failure trace only, so these texts are not bound by the rules for test names. It
// also names SyncFolderToPlayer and ExportPlays, which are not in `commands` and are therefore not
// exercised here.
const char* commandName(MenuController::Action action) {
    switch (action) {
    case MenuController::CopyToComputer:
        return "CopyToComputer";
    case MenuController::CopyToNJB:
        return "CopyToPlayer";
    case MenuController::Delete:
        return "Delete";
    case MenuController::Connect:
        return "Connect";
    case MenuController::Disconnect:
        return "Disconnect";
    case MenuController::CancelQueuedItem:
        return "Cancel";
    case MenuController::Preferences:
        return "Preferences";
    case MenuController::Quit:
        return "Quit";
    case MenuController::About:
        return "About";
    case MenuController::NextView:
        return "NextView";
    case MenuController::PreviousView:
        return "PreviousView";
    case MenuController::ToggleDrawer:
        return "ToggleDrawer";
    case MenuController::SelectAllButFirstOfEachGroup:
        return "SelectAllButFirstOfEachGroup";
    case MenuController::SyncFolderToPlayer:
        return "SyncFolderToPlayer";
    case MenuController::ExportPlays:
        return "ExportPlays";
    }
    return "?";
}

// Uses GoogleTest's own printing of the family, so the text must be fit for a test name as well as
// for messages.
std::string familyName(Family family) {
    return ::testing::PrintToString(family);
}

// The names stand in the order of the Effect enumerators. A value inserted in the middle of the
// enumeration needs its name at the same place here, or the traces name the wrong effect.
const char* effectName(Effect effect) {
    static const char* const names[] = {"Off",
                                        "Quits",
                                        "AsksToQuit",
                                        "DeletesOnPlayer",
                                        "DeletesLocalFile",
                                        "OpensPreferences",
                                        "Connects",
                                        "AsksToConnectAgain",
                                        "Disconnects",
                                        "Uploads",
                                        "Downloads",
                                        "CancelsRow",
                                        "ShowsAbout",
                                        "ShowsNextView",
                                        "ShowsPreviousView",
                                        "TogglesDrawer",
                                        "SelectsAllButFirst"};
    // A scoped enumeration does not convert to an index by itself, hence the cast.
    return names[int(effect)];
}

// Commands after which the window is as it was, so the next command can be tried in the same situation.
bool leavesWindowAsItWas(Effect effect) {
    // A view shown or the drawer toggled is put back by the test before the next command.
    return effect == Effect::Off || effect == Effect::OpensPreferences || effect == Effect::ShowsAbout ||
           effect == Effect::ShowsNextView || effect == Effect::ShowsPreviousView ||
           effect == Effect::TogglesDrawer;
}

// Joins family, view and state with underscores, so MusicView with LocalSelection ends in
// "_Music_LocalSelection". GoogleTest demands unique names, so the table may hold each combination
// of the three only once.
std::string situationName(const ::testing::TestParamInfo<Situation>& info) {
    const Situation& s = info.param;
    return std::string(familyName(s.family)) + "_" + viewName(s.view) + "_" + stateName(s.state);
}

// GoogleTest finds this function through the namespace of Situation and uses it when it prints the
// parameter. Without it a failure would show the bytes of the struct.
void PrintTo(const Situation& s, std::ostream* os) {
    *os << familyName(s.family) << ' ' << viewName(s.view) << ' ' << stateName(s.state);
}

// What the user and the player show before a command, to tell what the command changed.
struct Snapshot {
    // Doubles as the index of the first row that the command adds: with 4 rows before, new rows
    // start at index 4.
    std::size_t queueRows = 0;
    // Counted in the player's store and not in the window's lists, so a window that only pretends
    // to have deleted something is caught.
    std::size_t tracks = 0;
    std::size_t files = 0;
    // Full paths of the files in both local folders, so a file that turns up in the wrong folder
    // is seen too.
    QStringList localFiles;
    bool connected = false;
};

// Runs one row of `situations` per test. prepare() makes local files and settings, arrange() plugs
// the player, opens the window and brings about the state, and exercise() tries one command and
// compares snapshots. rebuild() repeats the first part after a command that changed something.
// Both rebuild() and the objects here live within a single GoogleTest case, so whatever a command
// leaves in a member must be reset by hand.
class MenuCommandsTest : public UiTest, public ::testing::WithParamInterface<Situation> {
protected:
    // The base comes first because prepare() writes through settings(). A fatal failure in here
    // makes GoogleTest skip the test body.
    void SetUp() override {
        UiTest::SetUp();
        prepare();
    }

    // The local files and the settings every situation starts from.
    void prepare() {
        // False when the temporary folder could not be created; every local path below hangs on
        // it.
        ASSERT_TRUE(local.isValid());
        musicDir = local.filePath(u"music"_s);
        dataDir = local.filePath(u"data"_s);
        for (const QString& dir : {musicDir, dataDir}) {
            // On a second call, from rebuild(), this clears away what earlier commands uploaded
            // from, downloaded or deleted. On the first call the folder does not exist yet, which
            // counts as success.
            QDir(dir).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(dir));
        }
        // First-generation players refuse a track without a title.
        Track tags;
        // The title is what the upload check later looks for on the player, and the file name is
        // what localName() clicks, so the three places must agree.
        tags.setFullPath(musicDir + u"/local.mp3"_s);
        tags.setTitle(u"Local Song"_s);
        tags.setArtist(u"Someone"_s);
        // The audio frames are written before the tagger runs, so that it has a file to put the
        // tags into.
        ASSERT_TRUE(TagFixtures::writeFile(tags.fullPath(), TagFixtures::mp3Frames(40)));
        ASSERT_TRUE(ID3Tagger::writeTrack(tags));
        ASSERT_TRUE(TagFixtures::writeFile(dataDir + u"/notes.txt"_s, QByteArray(3000, 'n')));
        // The local browsers open at these folders. clickLocal() relies on that, since it looks
        // for the file directly below the entry that is current at the start.
        settings().setString(u"musicTabDir"_s, musicDir);
        settings().setString(u"dataTabDir"_s, dataDir);
        // Makes the window open in the view under test; arrange() checks that it did. It has to be
        // stored before start() is called.
        settings().setInteger(u"startupTab"_s, GetParam().view);
    }

    // The program ends and starts again on new settings, a new player and new local files.
    void rebuild() {
        // The held task loops until this flag falls, and the old program has to end before the new
        // one is set up.
        held.store(false);
        // The base version is called on purpose, and not the override below. The clearing of the
        // trash is left to the end of the test, where one pass finds the entries of every round,
        // since the local folder keeps its path.
        UiTest::TearDown();
        // The settings object is dropped and its file removed before SetUp() runs, so nothing that
        // a command stored reaches the next round.
        m_settings.reset();
        QFile::remove(scratch.filePath(u"settings.ini"_s));
        UiTest::SetUp();
        // The checks compare this count with exactly 1 after a quit and exactly 0 otherwise, so a
        // quit in an earlier round must not be carried over.
        terminations = 0;
        // The track and the row belong to the player and the queue of the previous round.
        chosenTrack.reset();
        chosenQueueRow = -1;
        prepare();
    }

    // The flag falls first, then the trash is cleared while the local folder's path is still at
    // hand, and the base takes the program down last.
    void TearDown() override {
        // A held worker would keep the program from ending.
        held.store(false);
        // Whatever the local deletions put in the trash goes with the test.
        const QString trash = QFile::decodeName(Trash::homeTrash());
        // The trash belongs to whoever runs the test, so only entries whose info file mentions
        // this test's temporary folder are removed. Everything else in it is left alone.
        for (const QString& entry : QDir(trash + u"/info"_s).entryList({u"*.trashinfo"_s})) {
            QFile info(trash + u"/info/"_s + entry);
            if (info.open(QIODevice::ReadOnly) && info.readAll().contains(local.path().toUtf8())) {
                info.close();
                // The trashed file has the name of its info file without the suffix:
                // "notes.txt.trashinfo" loses 10 characters and gives "notes.txt". The file goes
                // before the info file, which is the only thing that tells where it came from.
                QFile::remove(trash + u"/files/"_s + entry.chopped(int(qstrlen(".trashinfo"))));
                QFile::remove(info.fileName());
            }
        }
        UiTest::TearDown();
    }

    // The player holds two tracks, a file in its root folder and, for the duplicates, two copies of one
    // track.
    void plugPlayer(const Situation& row) {
        // The store is saved to this folder so that the command line tools can read the same
        // player. The folder is emptied first because rebuild() plugs a new player under the same
        // path.
        playerDir = scratch.filePath(u"player"_s);
        QDir(playerDir).removeRecursively();
        // The callback adds the file and saves the store before the window exists. An assertion in
        // it leaves only the callback, not plugPlayer(). The twins below are added after the save,
        // and onPlayer() commits the store before it runs a tool on the folder.
        plug(row.family, 2, [this](testbed::Store& made) {
            testbed::StoreObject file;
            file.kind = testbed::StoreObject::Kind::File;
            file.parentId = 0;
            file.name = "keep.txt";
            file.format = 0x3004;
            // The size of 1200 bytes is what the download check expects of the local copy.
            file.content = testbed::Content::synthetic(1200, 4);
            made.add(file);
            ASSERT_TRUE(made.saveTo(playerDir.toStdString()));
        });
        // Both copies share title, size and the last argument, so they form one group of two rows.
        // They are added before the window starts, so the first connection already lists them.
        // Only this view gets them, which keeps titles unique in the others.
        if (row.view == V::DuplicatesView) {
            addTrack("twin-a.mp3", "Twin", 50000, 7);
            addTrack("twin-b.mp3", "Twin", 50000, 7);
        }
    }

    MyNSWindow* window() const { return controller->windowMain(); }
    // The tab of the view under test. Callers cast it to the class they need, which holds only
    // because the table pairs states with views that have such a tab.
    MyTab* view() const { return controller->tabAtIndex(GetParam().view); }
    QAction* action(MenuController::Action which) const {
        return controller->menuController()->action(which);
    }

    // Brings the window into the situation of the parameter, from plugging the player to the last
    // click. Assertions in the helpers it calls end only those helpers, so the test asks
    // HasFatalFailure() after this returns.
    void arrange() {
        const Situation& row = GetParam();
        // The player is there before the program starts, so a disconnected situation is one where
        // Connect has something to find.
        plugPlayer(row);
        start();
        window()->resize(1400, 800);
        window()->show();
        window()->activateWindow();
        // Key presses and focus checks mean something only in an active window, so nothing is
        // clicked before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        ASSERT_EQ(controller->currentTabIndex(), row.view);
        // For AfterDisconnect this is true: the player is connected here and disconnected again in
        // the switch below.
        const bool connected = row.state != State::Disconnected && row.state != State::DisconnectedLocal;
        if (connected) {
            ASSERT_TRUE(connect());
            // Waits until the rows that follow the connection have been worked off. After this the
            // lists are filled, and the first queue row counts as finished, which FinishedRow
            // depends on.
            ASSERT_TRUE(drained());
        }
        // The search for duplicates is not covered by waiting for the queue. The row count is
        // asked as well, because a search that has not begun also reports that it is not
        // searching.
        if (row.view == V::DuplicatesView && connected) {
            auto* duplicates = static_cast<DuplicateItemsTab*>(view());
            ASSERT_TRUE(
                waitFor([&] { return !duplicates->isSearching() && duplicates->model()->rowCount() > 0; }));
        }
        switch (row.state) {
        case State::Disconnected:
        case State::Connected:
            // Nothing is chosen by this click; it only puts the focus on the player's side.
            focusDeviceSide();
            break;
        case State::DisconnectedLocal:
        case State::LocalSelection:
            clickLocal(localName());
            break;
        case State::DeviceSelection:
            choosePlayerItem();
            break;
        case State::LocalThenPlayer:
            clickLocal(localName());
            choosePlayerItem();
            break;
        case State::PlayerThenLocal:
            choosePlayerItem();
            clickLocal(localName());
            break;
        case State::AfterDisconnect:
            choosePlayerItem();
            // The command's own key is used, so the chosen row stays on screen just as it would
            // for a user.
            press(action(MenuController::Disconnect));
            ASSERT_TRUE(drained());
            ASSERT_FALSE(njb().isConnected());
            break;
        // Both states share the call; choosePlayerItem() reads the state itself and chooses the
        // row that fits.
        case State::RunningRow:
        case State::FinishedRow:
            choosePlayerItem();
            break;
        case State::SearchField: {
            choosePlayerItem();
            // The table uses this state with the music view only, which is what makes the cast
            // hold.
            QLineEdit* search = static_cast<MyTableTab*>(view())->njbSearchField();
            // The click takes the focus away from the table while its row stays chosen. The table
            // expects Delete to be off then, and copying to the computer to stay on.
            QTest::mouseClick(search, Qt::LeftButton);
            EXPECT_TRUE(search->hasFocus());
            break;
        }
        }
        QCoreApplication::processEvents();
    }

    // The same pair of names is written by prepare() and spelled out again in exercise() for the
    // chosen file.
    QString localName() const { return GetParam().view == V::MusicView ? u"local.mp3"_s : u"notes.txt"_s; }

    // A click into the empty part of the device table: the focus goes there, nothing is chosen.
    void focusDeviceSide() {
        // Stays null for a view without a device table. The data view is kept out even if its tab
        // passes the first cast, and gets no click at all.
        QAbstractItemView* table = nullptr;
        if (auto* tableTab = dynamic_cast<MyTableTab*>(view()); tableTab && GetParam().view != V::DataView)
            table = tableTab->njbTable();
        else if (auto* duplicates = dynamic_cast<DuplicateItemsTab*>(view()))
            table = duplicates->njbTable();
        else if (GetParam().view == V::QueueView)
            table = queue().queueTable();
        // Without a table there is nowhere to click, and the focus stays where the window put it.
        if (!table)
            return;
        QWidget* area = table->viewport();
        // The point lies 5 pixels above the lower edge, in the middle. It is empty only as long as
        // the rows do not fill the table, which holds for the few rows of this player in a window
        // 800 pixels high.
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() / 2, area->height() - 5));
        QCoreApplication::processEvents();
    }

    void click(QAbstractItemView* view, const QModelIndex& at) {
        ASSERT_TRUE(at.isValid());
        // Scrolling comes first, because visualRect() depends on the scroll position.
        view->scrollTo(at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(at).center());
        QCoreApplication::processEvents();
    }

    // The column of a column browser that lists `parent`, and the entry named `name` in it, clicked where
    // it stands once the columns have slid into place.
    void clickInColumns(QColumnView* columns, const QModelIndex& parent, const QString& name) {
        // Both are filled in by the first wait and used by everything after it.
        QAbstractItemView* column = nullptr;
        QModelIndex at;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // A column browser shows each folder in a child view of its own, so the right
                // column is the visible child whose root is `parent`. An invalid parent means the
                // first column. Polling is needed because a column appears some time after its
                // folder was chosen.
                for (auto* candidate : columns->findChildren<QAbstractItemView*>()) {
                    if (!candidate->isVisible() || candidate->rootIndex() != parent)
                        continue;
                    for (int r = 0; r < candidate->model()->rowCount(parent); ++r) {
                        const QModelIndex cell = candidate->model()->index(r, 0, parent);
                        // Entries are matched by the text shown, so names must be unique within a
                        // folder.
                        if (cell.data().toString() == name) {
                            column = candidate;
                            at = cell;
                        }
                    }
                }
                return column != nullptr;
            },
            3000))
            << "no entry " << name.toStdString();
        // This may set the columns sliding, so the entry is not yet where it will be clicked.
        columns->scrollTo(at);
        // The cell's start is what a narrow pane shows of it once the columns have slid into place.
        QWidget* area = columns->viewport();
        // Computed anew at each call, since the cell moves with its column. A cell 200 pixels wide
        // is hit 20 pixels from its left edge, one 30 pixels wide at 15, so the point never leaves
        // a narrow cell.
        auto point = [&] {
            const QRect cell = column->visualRect(at);
            return QPoint(cell.left() + std::min(20, cell.width() / 2), cell.center().y());
        };
        // The point is translated into the browser's own viewport, because a column can count as
        // visible while it is still scrolled out of the pane.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return area->rect().contains(column->viewport()->mapTo(area, point())); }, 3000))
            << "area " << area->width() << "x" << area->height();
        // The click goes to the viewport of the column and not to the browser, as a real click
        // would.
        QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, point());
        QCoreApplication::processEvents();
    }

    // Expects the start folder to be the current entry, so it works for the first local choice
    // after a start and not for a second one. The cast holds for the music and data views, the
    // only ones the table gives a local choice.
    void clickLocal(const QString& name) {
        auto* files = static_cast<MyFileTab*>(view());
        const QModelIndex folder = files->fileBrowser()->currentIndex();
        // The start folder is the chosen cell; its files are listed in the next column.
        clickInColumns(files->fileBrowser(), folder, name);
    }

    // Chooses one thing of the player in the way that suits the view, and remembers it in
    // chosenTrack or chosenQueueRow for the checks after the command.
    void choosePlayerItem() {
        switch (GetParam().view) {
        case V::DataView:
            // The file lies in the root folder, so the parent is the invalid index and the first
            // column is searched.
            clickInColumns(static_cast<DataTab*>(view())->njbBrowser(), {}, u"keep.txt"_s);
            break;
        case V::DuplicatesView: {
            auto* duplicates = static_cast<DuplicateItemsTab*>(view());
            click(duplicates->njbTable(), duplicates->njbTable()->model()->index(0, 0));
            // Kept because the title has to be looked up on the player after the row has gone from
            // the table.
            chosenTrack = duplicates->model()->trackAt(0);
            break;
        }
        case V::QueueView: {
            // The worker is held in a task of its own; the row queued after it waits, and is chosen.
            held.store(true);
            // The flag is raised before the task is queued; the other way round the worker could
            // run through the loop and finish at once. The task uses this fixture, so it must have
            // ended before the fixture goes, which rebuild() and TearDown() see to.
            view()->addToQueue(visibleTask([this] {
                                   while (held.load())
                                       QThread::msleep(2);
                                   return NJBTransactionResult::initWithSuccess(true);
                               }),
                               {}, u"held"_s);
            view()->addToQueue(visibleTask([] { return NJBTransactionResult::initWithSuccess(true); }), {},
                               u"waiting"_s);
            // The held task is the last row but one. Waiting until it runs makes sure that the row
            // after it is really waiting when it is chosen.
            ASSERT_TRUE(waitFor(
                [&] { return rowState(int(queue().queueItems().size()) - 2) == QueueTabItem::Running; }));
            const int last = int(queue().queueItems().size()) - 1;
            // With 3 rows left by the connection, the held task is row 3 and the waiting one row
            // 4. RunningRow then chooses 3, FinishedRow chooses 0, and DeviceSelection chooses 4.
            chosenQueueRow = GetParam().state == State::RunningRow    ? last - 1
                             : GetParam().state == State::FinishedRow ? 0
                                                                      : last;
            // Row 0 comes from the connection, which arrange() has waited for. Checked in every
            // state, though only FinishedRow chooses it.
            ASSERT_EQ(rowState(0), QueueTabItem::Finished);
            QTableView* table = queue().queueTable();
            click(table, table->model()->index(chosenQueueRow, 0));
            break;
        }
        // Covers the views whose tab has a device table, here playlists and music. The first row
        // shown is taken from the arranged objects, so table and object agree in order. The cast
        // gives null when the row is not a track, and the checks that need the track assert that
        // it is there.
        default: {
            auto* tableTab = static_cast<MyTableTab*>(view());
            click(tableTab->njbTable(), tableTab->njbTable()->model()->index(0, 0));
            chosenTrack =
                std::dynamic_pointer_cast<Track>(tableTab->arrayController()->arrangedObjects().at(0));
            break;
        }
        }
    }

    static QMenu* menuOf(QAction* item) {
        // An action can belong to several objects, such as the window and a menu; the first menu
        // among them is taken.
        for (QObject* owner : item->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(owner))
                return menu;
        // An item in no menu. enabledInMenu() reports this as a failure.
        return nullptr;
    }

    // Whether the item shows enabled when the user opens its menu.
    bool enabledInMenu(QAction* item) {
        QMenu* menu = menuOf(item);
        EXPECT_TRUE(menu);
        if (!menu)
            return false;
        // popup() returns at once, unlike exec(), so the test can look at the item while the menu
        // is open.
        menu->popup(window()->mapToGlobal(QPoint(40, 40)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 3000));
        // Read while the menu is shown, because opening it brings the items up to date.
        const bool enabled = item->isEnabled();
        // Escape closes the menu without choosing anything. The wait matters because an open menu
        // would swallow the key that exercise() presses next.
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 3000));
        return enabled;
    }

    // The item's key pressed where the focus is, or, for an item without one, chosen in its menu.
    void press(QAction* item) {
        const QKeySequence keys = item->shortcut();
        if (!keys.isEmpty()) {
            // When the focus is nowhere or in another window, such as the preferences, the key
            // goes to the main window, where the menus belong.
            QWidget* target = QApplication::focusWidget();
            if (!target || target->window() != window())
                target = window();
            // Only the first combination of the shortcut is sent, so a shortcut made of several
            // strokes in a row would not fire.
            QTest::keyClick(target, keys[0].key(), keys[0].keyboardModifiers());
        } else {
            QMenu* menu = menuOf(item);
            menu->popup(window()->mapToGlobal(QPoint(40, 40)));
            ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 3000));
            // The item is made the active one first, since Return triggers whatever entry is
            // highlighted.
            menu->setActiveAction(item);
            QTest::keyClick(menu, Qt::Key_Return);
        }
        QCoreApplication::processEvents();
    }

    // Taken once before and once after the command, so the checks can compare differences instead
    // of fixed numbers, which vary between families and views.
    Snapshot snapshot() const {
        Snapshot s;
        s.queueRows = queue().queueItems().size();
        {
            // The lock covers only the walk over the objects and is given back before the window's
            // side is asked.
            auto lock = store->lock();
            for (const auto& [id, object] : store->objects()) {
                s.tracks += object.kind == testbed::StoreObject::Kind::Track ? 1 : 0;
                s.files += object.kind == testbed::StoreObject::Kind::File ? 1 : 0;
            }
        }
        s.localFiles = localFiles();
        s.connected = njb().isConnected();
        return s;
    }

    // Lists only files lying directly in the two folders, so anything put into a subfolder is not
    // counted.
    QStringList localFiles() const {
        QStringList found;
        for (const QString& dir : {musicDir, dataDir})
            for (const QString& name : QDir(dir).entryList(QDir::Files))
                found << dir + u'/' + name;
        return found;
    }

    bool preferencesShown() const {
        PreferencesWindowController* window = controller->menuController()->preferencesController();
        // The controller can be null as long as the preferences were not opened.
        return window && window->isVisible();
    }

    // Rows added since `from` that all finished.
    void expectNewRowsFinished(std::size_t from) const {
        // Without this the loop below would pass with no new rows at all.
        ASSERT_GT(queue().queueItems().size(), from);
        for (std::size_t r = from; r < queue().queueItems().size(); ++r)
            EXPECT_EQ(rowState(int(r)), QueueTabItem::Finished)
                << queue().queueItems()[r]->description().toStdString() << ": "
                << rowResult(int(r)).toStdString();
    }

    // The titles of the player's tracks, or the names of its files, as the libraries' own tools list them
    // once the window has let the player go.
    QStringList onPlayer(bool tracks) {
        // The tools read the saved player, so the window lets go of it first. This changes the
        // situation, and is called only after the second snapshot and only for effects that are
        // followed by a rebuild.
        if (njb().isConnected()) {
            controller->disconnectFromNJB();
            EXPECT_TRUE(drained());
        }
        // Comes before the tool runs, so that the folder shows what the command changed.
        store->commit();
        const bool mtp = GetParam().family == Family::Mtp;
        // The tool depends on family and kind, and so do the words in its output. For the tracks
        // of an MTP player, mtp-tracks is run, a record begins at "Track ID:" and its "Title" is
        // taken; for an NJB player these are njb-tracks, "ID:" and "TITLE".
        const QString tool =
            mtp ? (tracks ? u"mtp-tracks"_s : u"mtp-files"_s) : (tracks ? u"njb-tracks"_s : u"njb-files"_s);
        const QString start = tracks ? (mtp ? u"Track ID:"_s : u"ID:"_s) : u"File ID"_s;
        const QString field = tracks ? (mtp ? u"Title"_s : u"TITLE"_s) : u"Filename"_s;
        QStringList values;
        // A record without the wanted field is passed over, so the result can be shorter than the
        // list of records.
        for (const LibraryTools::Record& record :
             LibraryTools::records(LibraryTools::run(playerDir, {tool}), start))
            if (auto it = record.find(field); it != record.end())
                values << it->second;
        // Every player here keeps something besides what the command changed.
        EXPECT_FALSE(values.isEmpty()) << tool.toStdString();
        return values;
    }

    // Checks the item's state, presses its key and checks what followed.
    void exercise(MenuController::Action command, Effect effect);

    // Lives through every rebuild(), unlike the objects that the base takes down; only its two
    // subfolders are made anew.
    QTemporaryDir local;
    QString playerDir;
    // Shared ownership keeps the track readable after the player's list has dropped it.
    std::shared_ptr<Track> chosenTrack;
    QString musicDir;
    QString dataDir;
    // Atomic because the test's thread writes it while the worker's task reads it in a loop.
    std::atomic<bool> held{false};
    // -1 while no queue row is chosen, which is so in every view but the queue.
    int chosenQueueRow = -1;
};

// Checks whether the item is enabled, takes a snapshot, sets the answer for a coming alert,
// presses the key, waits for the queue and compares. The checks after the key depend on the
// effect. For effects that leave the window as it was, it also puts the window back and checks the
// focus, because the next command runs in the same window.
void MenuCommandsTest::exercise(MenuController::Action command, Effect effect) {
    const Situation& row = GetParam();
    QAction* item = action(command);
    ASSERT_TRUE(item);
    // A guarded pointer, which turns null if the command destroys the widget, so the comparison at
    // the end never meets a dead object.
    const QPointer<QWidget> focus = QApplication::focusWidget();
    if (effect == Effect::Off) {
        EXPECT_FALSE(enabledInMenu(item));
    } else {
        // Not through the menu: opening it validates the items again, and a key pressed right after a click
        // must find its item up to date without that.
        EXPECT_TRUE(controller->menuController()->validateMenuItem(item));
    }

    // Taken after the check of the item, so that opening the menu cannot count as a change.
    // Clearing the alerts does the same for the questions shown.
    const Snapshot before = snapshot();
    alerts->clear();
    // The answer has to be in place before the key is pressed, because the question is asked while
    // the command runs. Connects gets none, since no question is expected there.
    switch (effect) {
    case Effect::DeletesOnPlayer:
    case Effect::DeletesLocalFile:
    case Effect::AsksToConnectAgain:
        alerts->answer(1); // "Yes"
        break;
    case Effect::AsksToQuit:
        alerts->answer(0); // "No"
        break;
    default:
        break;
    }
    // An about box is modal: it is read and closed from inside its own event loop.
    QString aboutTitle;
    // press() does not return while the box is open, so nothing after it could close the box. The
    // timer fires inside the box's event loop and has to be started before the key.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            aboutTitle = box->windowTitle();
            box->accept();
        }
    });
    closer.start(10);
    // The local file that the local states choose.
    const QString chosenLocal =
        row.view == V::MusicView ? musicDir + u"/local.mp3"_s : dataDir + u"/notes.txt"_s;

    QTabWidget* tabs = controller->tabViewMain();
    // Tab and drawer are not part of the snapshot because only their own effects change them.
    const int shownBefore = tabs->currentIndex();
    DrawerController* drawer = controller->drawerController();
    const bool drawerOpenBefore = drawer && drawer->isOpen();

    press(item);
    // Stopped right away, so that it closes no box that appears later.
    closer.stop();
    // A held worker stays held for the commands that queue nothing; after a quit it is gone.
    if (!leavesWindowAsItWas(effect))
        held.store(false);
    // With a worker held the queue can never run empty, and after a quit there is no queue to wait
    // for. An unanswered quit does come here: the flag has fallen, the tasks end and the queue
    // drains.
    if (!held.load() && !controller->hasTerminated()) {
        ASSERT_TRUE(drained());
    }
    QCoreApplication::processEvents();
    const Snapshot after = snapshot();

    auto alertTitles = [&] {
        QStringList titles;
        for (const Alert& alert : alerts->shown())
            titles << alert.title;
        return titles;
    };

    switch (effect) {
    case Effect::Off:
        // The key of a disabled item is pressed all the same, and every part of the snapshot must
        // come out unchanged. Quitting, the preferences and the about box are checked on their own
        // because the snapshot does not hold them.
        EXPECT_EQ(after.queueRows, before.queueRows);
        EXPECT_TRUE(alerts->shown().empty()) << alertTitles().join(u", "_s).toStdString();
        EXPECT_EQ(after.tracks, before.tracks);
        EXPECT_EQ(after.files, before.files);
        EXPECT_EQ(after.localFiles, before.localFiles);
        EXPECT_EQ(after.connected, before.connected);
        EXPECT_EQ(terminations, 0);
        EXPECT_FALSE(preferencesShown());
        EXPECT_TRUE(aboutTitle.isEmpty());
        // With a worker held the rows are running or waiting, so they cannot be asked to be
        // finished; they only must not have been cancelled.
        for (std::size_t r = 0; r < after.queueRows; ++r)
            EXPECT_NE(rowState(int(r)), QueueTabItem::Cancelled) << r;
        break;
    case Effect::Quits:
        // Exactly one, so a quit that is carried out twice is noticed. The player must also have
        // been let go without any question.
        EXPECT_EQ(terminations, 1);
        EXPECT_TRUE(controller->hasTerminated());
        EXPECT_FALSE(njb().isConnected());
        EXPECT_TRUE(playerReleased());
        EXPECT_TRUE(alerts->shown().empty());
        break;
    case Effect::AsksToQuit:
        // The answer was "No", so apart from the question nothing may have happened and the player
        // stays connected.
        EXPECT_EQ(alertTitles(), QStringList{u"Quit Pelrin"_s});
        EXPECT_EQ(terminations, 0);
        EXPECT_FALSE(controller->hasTerminated());
        EXPECT_TRUE(njb().isConnected());
        break;
    case Effect::DeletesOnPlayer:
        EXPECT_EQ(alertTitles(), QStringList{u"File Deletion"_s});
        expectNewRowsFinished(before.queueRows);
        // The sum must fall by exactly one: a deletion that takes a track and a file, or two
        // tracks, fails here. The branches then look for the chosen object itself through the
        // tools.
        EXPECT_EQ(after.tracks + after.files, before.tracks + before.files - 1);
        EXPECT_EQ(after.localFiles, before.localFiles);
        if (row.view == V::DataView) {
            EXPECT_EQ(after.files, before.files - 1);
            EXPECT_FALSE(onPlayer(false).contains(u"keep.txt"_s));
        } else {
            ASSERT_TRUE(chosenTrack);
            // One of the two copies of a duplicate stays.
            EXPECT_EQ(onPlayer(true).count(chosenTrack->title()), row.view == V::DuplicatesView ? 1 : 0)
                << chosenTrack->title().toStdString();
        }
        break;
    case Effect::DeletesLocalFile:
        // Fatal, because the next check reads the first alert.
        ASSERT_EQ(alertTitles(), QStringList{u"File Deletion"_s});
        EXPECT_EQ(alerts->shown()[0].message,
                  u"Move “%1” to the trash?"_s.arg(QFileInfo(chosenLocal).fileName()));
        EXPECT_FALSE(QFile::exists(chosenLocal));
        EXPECT_EQ(after.localFiles.size(), before.localFiles.size() - 1);
        // A local deletion does not pass through the queue and leaves the player as it is.
        EXPECT_EQ(after.queueRows, before.queueRows);
        EXPECT_EQ(after.tracks + after.files, before.tracks + before.files);
        break;
    case Effect::OpensPreferences:
        EXPECT_TRUE(preferencesShown());
        EXPECT_EQ(after.queueRows, before.queueRows);
        break;
    case Effect::Connects:
        EXPECT_TRUE(alerts->shown().empty());
        // Fatal, because the next line uses before.queueRows as the index of the first new row.
        ASSERT_GT(after.queueRows, before.queueRows);
        EXPECT_EQ(queue().queueItems()[before.queueRows]->description(), u"Connecting to the player"_s);
        expectNewRowsFinished(before.queueRows);
        EXPECT_TRUE(njb().isConnected());
        break;
    // Only the first new row, the connection itself, is checked for having finished; a plain
    // Connects asks that of every new row.
    case Effect::AsksToConnectAgain:
        EXPECT_EQ(alertTitles(), QStringList{u"Connect to the Player"_s});
        ASSERT_GT(after.queueRows, before.queueRows);
        EXPECT_EQ(queue().queueItems()[before.queueRows]->description(), u"Connecting to the player"_s);
        EXPECT_EQ(rowState(int(before.queueRows)), QueueTabItem::Finished);
        EXPECT_TRUE(njb().isConnected());
        break;
    case Effect::Disconnects:
        EXPECT_TRUE(alerts->shown().empty());
        // One new row and no more, which makes before.queueRows the index of that row as well as
        // of the last one.
        ASSERT_EQ(after.queueRows, before.queueRows + 1);
        EXPECT_EQ(queue().queueItems().back()->description(), u"Disconnecting from the player"_s);
        EXPECT_EQ(rowState(int(before.queueRows)), QueueTabItem::Finished);
        EXPECT_FALSE(njb().isConnected());
        EXPECT_TRUE(playerReleased());
        break;
    case Effect::Uploads:
        expectNewRowsFinished(before.queueRows);
        EXPECT_EQ(after.localFiles, before.localFiles);
        if (row.view == V::MusicView) {
            // One more track whether the file or its whole folder was sent, because the folder
            // holds just local.mp3. The same goes for notes.txt in the data view.
            EXPECT_EQ(after.tracks, before.tracks + 1);
            EXPECT_TRUE(onPlayer(true).contains(u"Local Song"_s));
        } else {
            EXPECT_EQ(after.files, before.files + 1);
            EXPECT_TRUE(onPlayer(false).contains(u"notes.txt"_s));
        }
        break;
    case Effect::Downloads: {
        expectNewRowsFinished(before.queueRows);
        EXPECT_EQ(after.localFiles.size(), before.localFiles.size() + 1);
        // Taking the earlier paths out leaves what the download added: {local.mp3, new file} less
        // {local.mp3} is the new file. More or fewer than one fails before it is read.
        QStringList added = after.localFiles;
        for (const QString& path : before.localFiles)
            added.removeOne(path);
        ASSERT_EQ(added.size(), 1);
        EXPECT_TRUE(added[0].startsWith(row.view == V::MusicView ? musicDir : dataDir))
            << added[0].toStdString();
        if (row.view == V::DataView) {
            EXPECT_EQ(QFileInfo(added[0]).fileName(), u"keep.txt"_s);
            EXPECT_EQ(QFileInfo(added[0]).size(), 1200);
        } else {
            ASSERT_TRUE(chosenTrack);
            // Only the size is compared for a track, against the size the player lists for it.
            EXPECT_EQ(QFileInfo(added[0]).size(), qint64(chosenTrack->filesize()));
        }
        break;
    }
    case Effect::CancelsRow:
        // For the running row the flag has fallen by now and its task has returned success, yet
        // the row must still show as cancelled.
        EXPECT_EQ(rowState(chosenQueueRow), QueueTabItem::Cancelled);
        EXPECT_EQ(after.queueRows, before.queueRows);
        break;
    case Effect::ShowsAbout:
        EXPECT_EQ(aboutTitle, u"About Pelrin"_s);
        break;
    case Effect::ShowsNextView:
    case Effect::ShowsPreviousView: {
        const int step = effect == Effect::ShowsNextView ? 1 : -1;
        // The views go round in a circle. With seven tabs, going back from tab 0 gives (0 - 1 + 7)
        // % 7 = 6, and going on from tab 6 gives 0. Adding the count keeps the remainder from
        // being negative.
        EXPECT_EQ(tabs->currentIndex(), (shownBefore + step + tabs->count()) % tabs->count());
        EXPECT_TRUE(alerts->shown().empty());
        EXPECT_EQ(after.tracks + after.files, before.tracks + before.files);
        EXPECT_EQ(after.connected, before.connected);
        // The user goes back to the view they came from.
        tabs->setCurrentIndex(shownBefore);
        break;
    }
    case Effect::TogglesDrawer:
        ASSERT_TRUE(drawer);
        EXPECT_NE(drawer->isOpen(), drawerOpenBefore);
        EXPECT_EQ(after.queueRows, before.queueRows);
        // The second press is both a check that the command works in the other direction and the
        // way back to the earlier state.
        press(item);
        EXPECT_EQ(drawer->isOpen(), drawerOpenBefore);
        break;
    case Effect::SelectsAllButFirst: {
        // The player's one group is its two copies of "Twin": the second is chosen, and is what Delete
        // would take away while the player is there.
        auto* duplicates = static_cast<DuplicateItemsTab*>(view());
        ASSERT_EQ(duplicates->model()->rowCount(), 2);
        const QModelIndexList chosen = duplicates->njbTable()->selectionModel()->selectedRows();
        // Fatal, because the next line reads the first chosen row.
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen[0].row(), 1);
        EXPECT_EQ(duplicates->model()->trackAt(1)->title(), u"Twin"_s);
        // Connected, the chosen copy can be deleted. After a disconnection the selection still
        // works on the rows shown, but Delete must be off.
        EXPECT_EQ(controller->menuController()->validateAction(MenuController::Delete), after.connected);
        EXPECT_TRUE(alerts->shown().empty());
        EXPECT_EQ(after.queueRows, before.queueRows);
        EXPECT_EQ(after.tracks, before.tracks);
        break;
    }
    }

    // The other effects are followed by a rebuild, so for them there is nothing to put back.
    if (leavesWindowAsItWas(effect)) {
        // The user closes the preferences and is back where they were.
        if (PreferencesWindowController* preferences = controller->menuController()->preferencesController())
            preferences->hide();
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        QCoreApplication::processEvents();
        // A column browser hands the focus on to the column of its current cell once its columns have slid
        // into place.
        QWidget* now = QApplication::focusWidget();
        // Climbs from a widget through its parents to the column browser that holds it, or gives
        // null when there is none.
        auto browserOf = [](QWidget* widget) -> QWidget* {
            for (; widget; widget = widget->parentWidget())
                if (qobject_cast<QColumnView*>(widget))
                    return widget;
            return nullptr;
        };
        // The focus must be back on the same widget or in the same column browser. No focus before
        // and none now counts as the same.
        EXPECT_TRUE(now == focus || (now && browserOf(now) && browserOf(now) == browserOf(focus)))
            << (focus ? focus->metaObject()->className() : "nothing") << " had the focus, now "
            << (now ? now->metaObject()->className() : "nothing");
    }
}

// Tries all 13 commands in one situation. Commands that change the window cost a restart of the
// program, so they are put last, and the first of them still runs in the untouched window.
TEST_P(MenuCommandsTest, EveryItemIsEnabledExactlyWhenItActsAndDoesWhatItSays) {
    const Situation& situation = GetParam();
    // The commands that leave the window as it was go first, in one run of the program; each of the others
    // gets the situation made anew.
    std::vector<std::size_t> order;
    // For a disconnected player in the playlists view, Quit (0) and Connect (3) change the window,
    // so the order is 1, 2, 4 to 12, then 0 and 3. One rebuild is enough, between the last two.
    for (std::size_t c = 0; c < commandCount; ++c)
        if (leavesWindowAsItWas(situation.effects[c]))
            order.push_back(c);
    for (std::size_t c = 0; c < commandCount; ++c)
        if (!leavesWindowAsItWas(situation.effects[c]))
            order.push_back(c);
    arrange();
    // An assertion that fails inside arrange() ends only that function, so the test has to stop
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    bool changed = false;
    for (std::size_t c : order) {
        if (changed) {
            rebuild();
            arrange();
            ASSERT_FALSE(HasFatalFailure());
        }
        // Names the command and its expected effect in every failure below it. It lasts until the
        // end of this turn of the loop.
        SCOPED_TRACE(std::string(commandName(commands[c])) + ": " + effectName(situation.effects[c]));
        exercise(commands[c], situation.effects[c]);
        ASSERT_FALSE(HasFatalFailure());
        // Remembered instead of rebuilding at once, so that no new program is started after the
        // last command.
        changed = !leavesWindowAsItWas(situation.effects[c]);
    }
}

// Makes one test per row of the table, named by situationName().
INSTANTIATE_TEST_SUITE_P(EveryView, MenuCommandsTest, ::testing::ValuesIn(situations), situationName);

} // namespace
