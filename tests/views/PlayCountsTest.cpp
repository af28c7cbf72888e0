// The player's use counts in the window: the music table's columns asked for in its header's menu, and
// File ▸ Export Plays… writing the plays since the last connection as an Audioscrobbler log, against the
// virtual players through the real libraries.
#include "ContextMenuDriver.h"
#include "UiFixture.h"
#include "app/MenuController.h"
#include "app/MyNSWindow.h"
#include "model/Track.h"
#include "store/Profiles.h"
#include "views/MusicTab.h"
#include "views/MyNSArrayController.h"

#include <QAction>
#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testbed::Family;

namespace {

// Each test runs once per PlayerCase, and the case's counts flag picks the branch: columns and an
// export that work, or disabled menu items and a refusal. openConnected() has to come first, since
// it fills the store, starts the window and connects; column(), shown() and headerMenu() then read
// the live table. exportPlays() drives the menu command and its modal dialog and hands back the
// resulting alert. The export test changes the store between two connections, because the plays
// are the difference between the counts seen at each.
struct PlayerCase {
    const char* name;
    Family family;
    // Null for a player that is not MTP; openConnected() then leaves the populated store without a
    // profile.
    const char* profile; // MTP only
    bool counts;
};

// Found by GoogleTest through the argument's namespace, so a failure names the case instead of
// dumping its bytes.
void PrintTo(const PlayerCase& c, std::ostream* os) {
    *os << c.name;
}

class PlayCountsTest : public UiTest, public ::testing::WithParamInterface<PlayerCase> {
protected:
    void openConnected() {
        plug(GetParam().family, 3, [](testbed::Store& made) {
            if (GetParam().profile) {
                testbed::applyMtpProfile(made, GetParam().profile);
                // Set after the profile is applied, so that no latency the profile may bring slows
                // the test.
                made.mtp.transactionLatencyUs = 0;
            }
            auto lock = made.lock();
            // The three tracks get 4, 5 and 6: distinct and above zero, so a cell showing a
            // default or another track's count would be noticed.
            std::uint32_t count = 4;
            for (const testbed::StoreObject* track : made.ofKind(testbed::StoreObject::Kind::Track))
                made.find(track->id)->useCount = count++;
        });
        settings().setInteger(u"startupTab"_s, MainController::MusicView);
        start();
        controller->windowMain()->resize(1400, 800);
        controller->windowMain()->show();
        ASSERT_TRUE(connect());
        ASSERT_TRUE(drained());
    }

    MusicTab& music() const { return *static_cast<MusicTab*>(controller->musicTab()); }
    // The position in the controller's column list serves as the table's column number, so the two
    // must keep the same order. An unknown identifier gives -1.
    int column(const QString& identifier) const {
        const auto& columns = music().arrayController()->columns();
        for (std::size_t at = 0; at < columns.size(); ++at)
            if (columns[at].identifier == identifier)
                return int(at);
        return -1;
    }
    bool shown(const QString& identifier) const {
        return !music().njbTable()->isColumnHidden(column(identifier));
    }
    QMenu* headerMenu() const {
        QHeaderView* header = music().njbTable()->horizontalHeader();
        return ContextMenuDriver::rightClickAt(header, QPoint(header->sectionViewportPosition(0) + 5, 5));
    }

    // Chooses File ▸ Export Plays… and, when the file dialog comes, answers it with `path`; the last alert
    // says what came of it.
    QString exportPlays(const QString& path, bool& asked) {
        asked = false;
        // trigger() does not return while the file dialog is open, so the answer has to come from
        // a timer that fires inside the dialog's own event loop. The timer is local, so its
        // captured references do not outlive this call.
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                asked = true;
                dialog->selectFile(path);
                // accept is protected in QFileDialog but is a slot, so it can be called by name.
                // Queued, it runs after this handler has returned.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
        });
        answer.start();
        QAction* command = controller->menuController()->action(MenuController::ExportPlays);
        // The enabled state is brought up to date before it is checked; trigger() does nothing on
        // a disabled action.
        controller->menuController()->validateMenus();
        EXPECT_TRUE(command->isEnabled());
        const std::size_t before = alerts->shown().size();
        command->trigger();
        // Exactly one new alert is required; without this check back() could return the message of
        // an earlier export.
        if (alerts->shown().size() != before + 1) {
            ADD_FAILURE() << "no alert";
            return QString();
        }
        return alerts->shown().back().message;
    }
};

TEST_P(PlayCountsTest, TheColumnsAreHiddenUntilAskedForAndOnlyWhereThePlayerKeepsCounts) {
    openConnected();
    EXPECT_FALSE(shown(u"useCount"_s));
    EXPECT_FALSE(shown(u"rating"_s));
    QMenu* menu = headerMenu();
    ASSERT_TRUE(menu);
    if (!GetParam().counts) {
        EXPECT_EQ(ContextMenuDriver::items(menu),
                  (QStringList{u"Plays (off)"_s, u"Rating (off)"_s, u"-"_s,
                               u"The player keeps no play counts or ratings (off)"_s}));
        ContextMenuDriver::closeMenus();
        return;
    }
    // No "(off)" suffix here: both items can be chosen.
    EXPECT_EQ(ContextMenuDriver::items(menu), (QStringList{u"Plays"_s, u"Rating"_s}));
    ContextMenuDriver::choose(menu, u"Plays"_s);
    EXPECT_TRUE(shown(u"useCount"_s));
    EXPECT_FALSE(shown(u"rating"_s));
    EXPECT_TRUE(controller->preferences()->showsUseCountColumn());
    // The cells are the player's counts, and the table still fits its width.
    std::set<QString> cells;
    QAbstractItemModel* model = music().njbTable()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        cells.insert(model->index(row, column(u"useCount"_s)).data().toString());
    // A set, so the table's sort order does not matter.
    EXPECT_EQ(cells, (std::set<QString>{u"4"_s, u"5"_s, u"6"_s}));
    QHeaderView* header = music().njbTable()->horizontalHeader();
    // The columns may be refitted from the event loop after the choice, hence the wait of up to
    // two seconds.
    EXPECT_TRUE(waitFor([&] { return header->length() <= music().njbTable()->viewport()->width(); }, 2000))
        << header->length() << " in " << music().njbTable()->viewport()->width();

    // The same item switches the column off again, from a freshly opened menu.
    ContextMenuDriver::choose(headerMenu(), u"Plays"_s);
    EXPECT_FALSE(shown(u"useCount"_s));
    EXPECT_FALSE(controller->preferences()->showsUseCountColumn());
}

TEST_P(PlayCountsTest, ExportPlaysWritesThePlaysSinceTheLastConnection) {
    openConnected();
    const QString path = scratch.filePath(u"plays/.scrobbler.log"_s);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    bool asked = true;
    if (!GetParam().counts) {
        EXPECT_EQ(exportPlays(path, asked),
                  u"The player keeps no play counts, so there are no plays to export."_s);
        EXPECT_FALSE(asked);
        EXPECT_FALSE(QFile::exists(path));
        return;
    }
    // On a first connection there is nothing to subtract from, so the refusal comes before any
    // file is asked for.
    EXPECT_TRUE(exportPlays(path, asked).startsWith(u"No list of this player from an earlier connection"_s));
    EXPECT_FALSE(asked);

    // Two plays of one track on the player while it was away.
    const QDateTime disconnected = QDateTime::currentDateTimeUtc();
    controller->menuDisconnect();
    // The disconnect must be finished before the count changes, so that only the next connection
    // sees the new value.
    ASSERT_TRUE(drained());
    std::string title;
    {
        auto lock = store->lock();
        // ofKind() gives pointers to const, so the track is looked up again by id to change it.
        testbed::StoreObject* played =
            store->find(store->ofKind(testbed::StoreObject::Kind::Track).front()->id);
        // For a count of 4 this makes 6, and the difference of 2 is the number in the alert and of
        // play lines in the log.
        played->useCount += 2;
        title = played->title;
    }
    ASSERT_TRUE(connect());
    ASSERT_TRUE(drained());
    const QString said = exportPlays(path, asked);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(
        said.startsWith(u"Plays written to %1: 2, those since the connection that ended "_s.arg(path)))
        << said.toStdString();

    QFile log(path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    // Four lines before the plays, two plays, and the empty piece that split() leaves after the
    // final newline.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "#AUDIOSCROBBLER/1.1");
    EXPECT_EQ(lines[1], "#TZ/UTC");
    EXPECT_TRUE(lines[2].startsWith("#CLIENT/Pelrin "));
    // The test's connections are a moment apart: the plays are a second apart, up to the listing.
    qint64 last = disconnected.toSecsSinceEpoch() - 3;
    for (int line = 4; line < 6; ++line) {
        const QList<QByteArray> fields = lines[line].split('\t');
        // Asserted rather than expected, because the fields are indexed below.
        ASSERT_EQ(fields.size(), 8) << lines[line].toStdString();
        EXPECT_EQ(fields[2].toStdString(), title);
        EXPECT_EQ(fields[5], "L");
        const qint64 started = fields[6].toLongLong();
        EXPECT_GT(started, last) << "increasing, and not made up from the tracks' lengths";
        EXPECT_LE(started, QDateTime::currentSecsSinceEpoch());
        last = started;
    }
    EXPECT_EQ(lines[6], QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Players, PlayCountsTest,
                         ::testing::Values(PlayerCase{"sansa", Family::Mtp, "sansa", true},
                                           PlayerCase{"ideal", Family::Mtp, "ideal", true},
                                           PlayerCase{"android", Family::Mtp, "android", false},
                                           PlayerCase{"njb3", Family::Njb3, nullptr, false}),
                         [](const ::testing::TestParamInfo<PlayerCase>& param) {
                             // The name becomes part of the test's name, so it must be unique and
                             // hold only letters, digits and underscores.
                             return std::string(param.param.name);
                         });

} // namespace
