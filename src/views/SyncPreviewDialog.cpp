/*
 * Plans a sync on a separate thread and shows the outcome for approval. The constructor starts the
 * reader and a timer; poll() turns the shared atomics into progress text until m_done is set, then
 * joins the thread and lets showPlan() fill the model. From then on updateSpace() reworks the
 * space line and the Sync button at each toggle of the remove box. The thread works on members of
 * the dialog, so it has to be joined before they are destroyed.
 */
#include "views/SyncPreviewDialog.h"

#include "model/FilesizeFormatter.h"
#include "views/SyncPreviewModel.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The folder case breaks out to the last return, so every path returns a value; with no default
// label, a compiler can warn when a kind is added.
QString readingText(const SyncPlan::Source& source) {
    switch (source.kind) {
    case SyncPlan::Source::Kind::ITunesLibrary:
        return SyncPreviewDialog::tr("Reading the iTunes library…");
    case SyncPlan::Source::Kind::ITunesPlaylist:
        return SyncPreviewDialog::tr("Reading the iTunes playlist '%1'…").arg(source.playlistName);
    case SyncPlan::Source::Kind::Folder:
        break;
    }
    return SyncPreviewDialog::tr("Reading '%1'…").arg(source.folder);
}

QString removeText(SyncPlan::Source::Kind kind) {
    switch (kind) {
    case SyncPlan::Source::Kind::ITunesLibrary:
        return SyncPreviewDialog::tr("Remove from the player the tracks the iTunes library does not hold");
    case SyncPlan::Source::Kind::ITunesPlaylist:
        return SyncPreviewDialog::tr("Remove from the player the tracks the playlist does not hold");
    case SyncPlan::Source::Kind::Folder:
        break;
    }
    return SyncPreviewDialog::tr("Remove from the player the tracks the folder does not hold");
}

// The markers stay open here. showPlan() fills %1 to %4 by position, so all three texts must keep
// the same meaning for each number.
QString summaryText(const SyncPlan& plan) {
    switch (plan.source().kind) {
    case SyncPlan::Source::Kind::ITunesLibrary:
        return SyncPreviewDialog::tr("To add: %1. Already on the player: %2. On the player but not in the "
                                     "iTunes library: %3. Cannot be sent: %4.");
    case SyncPlan::Source::Kind::ITunesPlaylist:
        return SyncPreviewDialog::tr("To add: %1. Already on the player: %2. On the player but not in the "
                                     "playlist: %3. Cannot be sent: %4.");
    case SyncPlan::Source::Kind::Folder:
        break;
    }
    return SyncPreviewDialog::tr(
        "To add: %1. Already on the player: %2. On the player but not in the folder: "
        "%3. Cannot be sent: %4.");
}

} // namespace

SyncPreviewDialog::SyncPreviewDialog(const SyncPlan::Source& source, TrackList onPlayer,
                                     SyncPlan::Routes routes, quint64 freeBytes, QWidget* parent)
    : QDialog(parent)
    , m_freeBytes(freeBytes)
    , m_model(new SyncPreviewModel(this))
    , m_summaryLabel(new QLabel(readingText(source), this))
    , m_progressBar(new QProgressBar(this))
    , m_table(new QTableView(this))
    , m_removeBox(new QCheckBox(this))
    , m_spaceLabel(new QLabel(this))
    , m_pollTimer(new QTimer(this)) {
    setWindowTitle(source.isITunes() ? tr("Sync iTunes to Player") : tr("Sync Folder to Player"));
    m_summaryLabel->setWordWrap(true);
    // A range of 0 to 0 makes Qt draw a busy bar; poll() sets real bounds once tags are being
    // read.
    m_progressBar->setRange(0, 0);
    m_table->setModel(m_model);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(SyncPreviewModel::ActionColumn, 200);
    m_table->setColumnWidth(SyncPreviewModel::SongColumn, 360);
    m_removeBox->setText(removeText(source.kind));
    m_removeBox->setEnabled(false);

    auto* buttons = new QDialogButtonBox(this);
    m_syncButton = buttons->addButton(tr("Sync"), QDialogButtonBox::AcceptRole);
    m_cancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    // Stays off until updateSpace() has a plan with something to do, so the button cannot accept a
    // sync that is still being read.
    m_syncButton->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SyncPreviewDialog::reject);
    // Both the wording of the rows and the space sum depend on the box, so they change together.
    connect(m_removeBox, &QCheckBox::toggled, this, [this](bool remove) {
        m_model->setRemoveNotInFolder(remove);
        updateSpace();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summaryLabel);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_removeBox);
    layout->addWidget(m_spaceLabel);
    layout->addWidget(buttons);
    resize(820, 520);

    // The reading thread only sets atomics; the timer brings them to the window, so nothing crosses back.
    connect(m_pollTimer, &QTimer::timeout, this, &SyncPreviewDialog::poll);
    m_pollTimer->start(50);
    // Started last, when the widgets and the timer exist. The lambda owns its copies of the
    // source, tracks and routes, so the caller's may go away; the rest it reaches through this.
    m_reader = std::jthread([this, source, onPlayer = std::move(onPlayer), routes = std::move(routes)] {
        m_result =
            std::make_shared<const SyncPlan>(SyncPlan::make(source, onPlayer, routes, m_stop, &m_progress));
        // Must follow the assignment of m_result: a poll that loads true is then sure to see the
        // finished plan.
        m_done.store(true);
    });
}

SyncPreviewDialog::~SyncPreviewDialog() {
    stopReading();
}

// The flag goes up before the join, or the window would wait for the whole read. The destructor,
// reject() and poll() may each call this, and joinable() lets later calls pass, since joining
// twice throws.
void SyncPreviewDialog::stopReading() {
    m_stop.store(true);
    if (m_reader.joinable())
        m_reader.join();
    m_pollTimer->stop();
}

// Returns a reference, so the null case needs an object that outlives the call. After a read error
// m_shown is true but the model has no plan, and none is returned.
const std::shared_ptr<const SyncPlan>& SyncPreviewDialog::plan() const {
    static const std::shared_ptr<const SyncPlan> none;
    return m_shown && m_model->plan() ? m_model->plan() : none;
}

bool SyncPreviewDialog::removeNotInFolder() const {
    return m_removeBox->isChecked();
}

// Qt also sends Escape and the window's close button here, so those stop the reader too.
void SyncPreviewDialog::reject() {
    stopReading();
    QDialog::reject();
}

void SyncPreviewDialog::poll() {
    if (m_done.load()) {
        stopReading();
        showPlan();
        return;
    }
    // With 40 files found and 10 read the bar stands at a quarter. While read is 0 there is no
    // useful ratio, and the bar stays busy.
    const int found = m_progress.found.load(), read = m_progress.read.load();
    if (read == 0) {
        m_summaryLabel->setText(tr("Looking for songs: %1 files found…").arg(found));
        return;
    }
    m_progressBar->setRange(0, found);
    m_progressBar->setValue(read);
    m_summaryLabel->setText(tr("Reading the tags: %1 of %2 files…").arg(read).arg(found));
}

// m_shown is set ahead of the error check so that finished() turns true either way. On an error
// the model stays empty and Sync stays off, leaving Cancel.
void SyncPreviewDialog::showPlan() {
    m_progressBar->hide();
    m_shown = true;
    const SyncPlan& plan = *m_result;
    if (!plan.error().isNull()) {
        m_summaryLabel->setText(plan.error());
        return;
    }
    m_model->setPlan(m_result);
    m_summaryLabel->setText(summaryText(plan)
                                .arg(plan.toAdd().size())
                                .arg(plan.alreadyThere().size())
                                .arg(plan.notInFolder().size())
                                .arg(plan.cannotSend().size()));
    m_removeBox->setEnabled(!plan.notInFolder().empty());
    updateSpace();
}

void SyncPreviewDialog::updateSpace() {
    const std::shared_ptr<const SyncPlan>& plan = m_model->plan();
    if (!plan)
        return;
    // Space freed by removals counts only while the box is checked. Needing 50 MB with 40 free and
    // 20 removable, the warning shows unchecked (50 > 40) and goes when checked (50 > 60 is
    // false).
    const quint64 freed = m_removeBox->isChecked() ? plan->bytesOfNotInFolder() : 0;
    QString text = tr("Needs %1; %2 free on the player")
                       .arg(FilesizeFormatter::filesizeString(plan->bytesNeeded()),
                            FilesizeFormatter::filesizeString(m_freeBytes));
    if (freed)
        text += tr(", %1 more once the tracks are removed").arg(FilesizeFormatter::filesizeString(freed));
    if (plan->bytesNeeded() > m_freeBytes + freed)
        text += u' ' + tr("(not enough space: the songs that do not fit will fail)");
    m_spaceLabel->setText(text);
    // The warning above does not block the sync. With nothing to add, the button follows the
    // remove box, provided there are tracks to remove.
    m_syncButton->setEnabled(!plan->toAdd().empty() ||
                             (m_removeBox->isChecked() && !plan->notInFolder().empty()));
}
