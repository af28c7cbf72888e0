// The user renames the player and sets its clock in the jukebox settings view, then sees the new values
// again after reconnecting; the libraries' own tools read the same values from the player.
#include "StoryFixture.h"
#include "views/SettingsTab.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>

using namespace stories;

namespace {

class JukeboxSettings : public StoryTest, public ::testing::WithParamInterface<Family> {
protected:
    Family family() const { return GetParam(); }
    SettingsTab& settingsView() const { return *controller->settingsTab(); }
    bool hasClock() const { return family() != Family::Mtp; }
    static qint64 secondsFromNow(const QDateTime& time) { return QDateTime::currentDateTime().secsTo(time); }

    void reconnectByButton() {
        click(controller->connectButton());
        ASSERT_TRUE(drained());
        ASSERT_FALSE(njb().isConnected());
        click(controller->connectButton());
        ASSERT_TRUE(drained());
        ASSERT_TRUE(njb().isConnected());
    }

    // The owner name as the library's tool reads it from the player.
    QString toolOwner() {
        {
            auto lock = store->lock();
            store->commit();
        }
        if (family() == Family::Mtp) {
            const auto found =
                LibraryTools::records(LibraryTools::run(playerDir, {u"mtp-detect"_s}), u"Friendly name"_s);
            return found.empty() ? u"(none)"_s : found.front().at(u"Friendly name"_s);
        }
        const QString output = LibraryTools::run(playerDir, {u"njb-getowner"_s});
        for (const QString& line : output.split(u'\n'))
            if (line.startsWith(u"Owner:"_s) || line.startsWith(u"Owner string:"_s))
                return line.section(u':', 1).trimmed();
        return output;
    }

    // How far the player's clock, as njb-dumptime prints it, is from the computer's.
    qint64 toolClockOffset() {
        const QString output = LibraryTools::run(playerDir, {u"njb-dumptime"_s});
        const QRegularExpression stamp(uR"((\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}))"_s);
        const QRegularExpressionMatch match = stamp.match(output);
        if (!match.hasMatch()) {
            ADD_FAILURE() << "no time in: " << output.toStdString();
            return 1 << 30;
        }
        const QDateTime time = QDateTime::fromString(match.captured(0), u"yyyy-MM-dd HH:mm:ss"_s);
        return secondsFromNow(time);
    }
};

TEST_P(JukeboxSettings, OwnerNameAndClockReachThePlayerAndComeBack) {
    plugSaved(family(), [](testbed::Store& made) {
        made.owner = "Ada";
        made.identity.friendlyName = "Ada's Player";
        made.clockOffset = -7200;
    });
    openWindow();
    showView(MainController::SettingsView);
    SettingsTab& view = settingsView();
    EXPECT_FALSE(view.ownerText()->isEnabled());
    EXPECT_FALSE(view.updateJukeboxButton()->isEnabled());

    click(controller->connectButton());
    ASSERT_TRUE(drained());
    ASSERT_TRUE(njb().isConnected());
    ASSERT_EQ(rowDescription(rowCount() - 1), u"Getting Jukebox settings"_s);
    EXPECT_EQ(rowState(int(rowCount()) - 1), QueueTabItem::Finished);
    EXPECT_EQ(view.ownerText()->text(), family() == Family::Mtp ? u"Ada's Player"_s : u"Ada"_s);
    EXPECT_TRUE(view.ownerText()->isEnabled());
    EXPECT_EQ(view.timeText()->isEnabled(), hasClock());
    EXPECT_EQ(view.setToComputerTimeButton()->isEnabled(), hasClock());
    EXPECT_EQ(view.timeLabel()->isEnabled(), hasClock());
    if (hasClock()) {
        EXPECT_NEAR(double(secondsFromNow(view.timeText()->dateTime())), -7200, 2);
    } else {
        EXPECT_EQ(view.timeText()->text(), u"—"_s) << "no made-up time for a player without a clock";
    }

    // The user types the new name and, where there is a clock, takes the computer's time.
    QTest::mouseClick(view.ownerText(), Qt::LeftButton);
    QTest::keyClick(view.ownerText(), Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : u"Zoë Hopper"_s) {
        // The test library maps only ASCII to keys; other letters arrive as typed text.
        if (c.unicode() < 0x80)
            QTest::keyClick(view.ownerText(), c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, view.ownerText(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    ASSERT_EQ(view.ownerText()->text(), u"Zoë Hopper"_s);
    if (hasClock()) {
        click(view.setToComputerTimeButton());
        EXPECT_LE(std::abs(secondsFromNow(view.timeText()->dateTime())), 1);
    }
    std::size_t first = rowCount();
    click(view.updateJukeboxButton());
    ASSERT_TRUE(drained());
    const QStringList written = rowDescriptions(first);
    ASSERT_EQ(written.size(), hasClock() ? 2u : 1u);
    EXPECT_EQ(written[0], u"Setting Owner Name To Zoë Hopper"_s);
    if (hasClock()) {
        EXPECT_TRUE(written[1].startsWith(u"Setting Time To "_s)) << written[1].toStdString();
    }
    for (std::size_t row = first; row < rowCount(); ++row)
        EXPECT_EQ(rowText(row, u"Type"_s), u"Updating Jukebox Settings"_s);
    expectRowsFinished(first);
    EXPECT_EQ(statusLine(), u"Connected"_s);

    EXPECT_EQ(toolOwner(), u"Zoë Hopper"_s);
    {
        auto lock = store->lock();
        if (hasClock()) {
            EXPECT_LE(std::abs(store->clockOffset), 2);
        } else {
            EXPECT_EQ(store->clockOffset, -7200) << "nothing was sent for the clock";
        }
    }
    if (hasClock()) {
        EXPECT_LE(std::abs(toolClockOffset()), 2);
    }

    // A reconnect reads the new values from the player.
    view.ownerText()->clear();
    first = rowCount();
    reconnectByButton();
    EXPECT_EQ(rowDescription(rowCount() - 1), u"Getting Jukebox settings"_s);
    expectRowsFinished(first);
    EXPECT_EQ(view.ownerText()->text(), u"Zoë Hopper"_s);
    if (hasClock()) {
        EXPECT_LE(std::abs(secondsFromNow(view.timeText()->dateTime())), 2);
    } else {
        EXPECT_EQ(view.timeText()->text(), u"—"_s);
        return;
    }

    // A time typed into the field: the player's clock then runs from it.
    // Tabbed into from the owner field, the field has its first part chosen; digits fill part after part.
    QTest::mouseClick(view.ownerText(), Qt::LeftButton);
    QTest::keyClick(view.ownerText(), Qt::Key_Tab);
    ASSERT_TRUE(view.timeText()->hasFocus());
    QTest::keyClicks(view.timeText(), u"20310304050607"_s);
    const QDateTime typed(QDate(2031, 3, 4), QTime(5, 6, 7));
    ASSERT_EQ(view.timeText()->text(), u"2031-03-04 05:06:07"_s);
    QTest::keyClick(view.timeText(), Qt::Key_Tab);
    const qint64 wanted = secondsFromNow(typed);
    EXPECT_NEAR(view.jukeboxTimeInterval(), double(wanted), 2);
    first = rowCount();
    click(view.updateJukeboxButton());
    ASSERT_TRUE(drained());
    ASSERT_EQ(rowCount() - first, 2u);
    expectRowsFinished(first);
    EXPECT_LE(std::abs(toolClockOffset() - wanted), 3);
    reconnectByButton();
    EXPECT_LE(std::abs(view.timeText()->dateTime().secsTo(typed)), 3);
}

INSTANTIATE_TEST_SUITE_P(Players, JukeboxSettings, ::testing::Values(Family::Mtp, Family::Njb3, Family::Njb1),
                         familyParamName);

} // namespace
