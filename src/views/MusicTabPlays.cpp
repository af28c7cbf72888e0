/*
 * Shows or hides the track table's use count and rating columns, and exports the plays counted
 * since an earlier connection as a scrobbler log. The two settings in the preferences are the
 * state shared by the header menu and the table: the menu writes a setting, then showPlayColumns
 * reads it back and adjusts the columns. The export compares two track lists held by the device
 * object, an earlier one and the current one, and ends with an alert unless no player is connected
 * or the user cancels the file dialog.
 */
#include "device/NJB.h"
#include "platform/Alert.h"
#include "platform/Log.h"
#include "preferences/Preferences.h"
#include "tools/ScrobblerLog.h"
#include "views/MusicTab.h"
#include "views/MyNSArrayController.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QTableView>

using namespace Qt::StringLiterals;

namespace {

const QString useCountColumn = u"useCount"_s;
const QString ratingColumn = u"rating"_s;

// The index into the controller's column list doubles as the table view's column number, so both
// must keep the same order. Gives -1 when no column has the identifier.
int columnOf(const MyNSArrayController& controller, const QString& identifier) {
    const auto& columns = controller.columns();
    for (std::size_t column = 0; column < columns.size(); ++column)
        if (columns[column].identifier == identifier)
            return int(column);
    return -1;
}

QString connectionTime(const QDateTime& when) {
    return QLocale().toString(when.toLocalTime(), QLocale::ShortFormat);
}

} // namespace

void MusicTab::setUpPlayColumns() {
    // The iTunes library's counts are not read: its table never shows the columns.
    for (const QString& identifier : {useCountColumn, ratingColumn})
        m_iTunesTable->setColumnHidden(columnOf(*m_iTunesArrayController, identifier), true);
    QHeaderView* header = njbTable()->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &MusicTab::trackHeaderMenu);
    // Sets the starting state: with no player yet, both columns are hidden.
    showPlayColumns();
}

void MusicTab::showPlayColumns() {
    // Without a player this is false, which hides both columns whatever the settings say; the
    // settings themselves stay untouched.
    const bool kept = theNJB() && theNJB()->keepsPlayCounts();
    const std::pair<QString, bool> wanted[] = {
        {useCountColumn, kept && preferences() && preferences()->showsUseCountColumn()},
        {ratingColumn, kept && preferences() && preferences()->showsRatingColumn()},
    };
    for (const auto& [identifier, shown] : wanted) {
        const int column = columnOf(*arrayController(), identifier);
        // Compares hidden with shown, so equal values mean the column is in the wrong state:
        // hidden = true and shown = true calls setColumnHidden(column, false). A column already
        // right is left alone.
        if (column >= 0 && njbTable()->isColumnHidden(column) == shown)
            njbTable()->setColumnHidden(column, !shown);
    }
}

void MusicTab::trackHeaderMenu(const QPoint& at) {
    const bool kept = theNJB() && theNJB()->keepsPlayCounts();
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to outlive this method and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto offer = [&](const QString& text, bool shown, void (Preferences::*set)(bool)) {
        QAction* item = menu->addAction(text);
        item->setCheckable(true);
        // Set before the connection below, so that showing the current state does not fire toggled
        // and write the setting.
        item->setChecked(shown);
        item->setEnabled(kept && preferences());
        // Runs after this method has returned, so it captures the setter by value and looks up the
        // preferences again. The setting must be written before showPlayColumns reads it.
        connect(item, &QAction::toggled, this, [this, set](bool on) {
            if (preferences())
                (preferences().get()->*set)(on);
            showPlayColumns();
        });
    };
    offer(tr("Plays"), preferences() && preferences()->showsUseCountColumn(),
          &Preferences::setShowsUseCountColumn);
    offer(tr("Rating"), preferences() && preferences()->showsRatingColumn(),
          &Preferences::setShowsRatingColumn);
    if (!kept) {
        menu->addSeparator();
        menu->addAction(tr("The player keeps no play counts or ratings"))->setEnabled(false);
    }
    menu->popup(njbTable()->horizontalHeader()->viewport()->mapToGlobal(at));
}

void MusicTab::exportPlays() {
    const QString title = tr("Export Plays");
    const auto tell = [&](const QString& message, Alert::Style style = Alert::Style::Informational) {
        AlertPresenter::run({title, message, {tr("OK")}, style});
    };
    const std::shared_ptr<NJB>& njb = theNJB();
    if (!njb || !isConnected())
        return;
    const NJB::PlayCounts counts = njb->playCounts();
    // Tested before keepsPlayCounts, so an unread list gets this message whatever the player
    // keeps.
    if (!counts.now) {
        tell(tr("The player's track list has not been read yet on this connection. Export the plays once "
                "the music view shows it."));
        return;
    }
    if (!njb->keepsPlayCounts()) {
        tell(tr("The player keeps no play counts, so there are no plays to export."));
        return;
    }
    if (!counts.earlier) {
        tell(tr("No list of this player from an earlier connection is kept, so its plays cannot be counted "
                "yet. They are counted from this connection on: export them after the player has been "
                "disconnected and connected again."));
        return;
    }
    // Both lists are present here, as the checks above return otherwise. The plays are worked out
    // before the file dialog opens, and nothing after it asks the player again.
    const std::vector<ScrobblerLog::Play> plays =
        ScrobblerLog::playsSince(*counts.earlier, *counts.now, counts.keptAt, counts.listedAt);
    const QString since = connectionTime(counts.keptAt);
    if (plays.empty()) {
        tell(tr("The player counted no plays since the connection that ended %1.").arg(since));
        return;
    }
    const QString path =
        QFileDialog::getSaveFileName(window(), title, QDir::home().filePath(u".scrobbler.log"_s),
                                     tr("Audioscrobbler logs (*.log);;All files (*)"));
    // An empty path means the user cancelled: nothing is written and no alert follows.
    if (path.isEmpty())
        return;
    const QString client =
        QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion();
    const QString failed = ScrobblerLog::write(path, ScrobblerLog::text(plays, client));
    // A null string means success; any other, even an empty one, is handled as a failure.
    if (!failed.isNull()) {
        Log::write(u"Could not export the plays to %1: %2"_s.arg(path, failed));
        tell(tr("The plays could not be written to %1: %2").arg(path, failed), Alert::Style::Warning);
        return;
    }
    Log::write(u"Exported %1 plays since %2 to %3"_s.arg(plays.size())
                   .arg(counts.keptAt.toString(Qt::ISODate), path));
    tell(tr("Plays written to %1: %2, those since the connection that ended %3.")
             .arg(path)
             .arg(plays.size())
             .arg(since));
}
