/*
 * Presents the lists of a SyncPlan end to end as one read-only table. kindAt() finds which list a
 * row falls in and offsetIn() its place there, and data() uses the two to fetch the entry. Both,
 * like setRemoveNotInFolder(), rely on the same order of lists, so a new order has to be applied
 * to them together.
 */
#include "views/SyncPreviewModel.h"

#include "model/FilesizeFormatter.h"

#include <QDir>

using namespace Qt::StringLiterals;

SyncPreviewModel::SyncPreviewModel(QObject* parent) : QAbstractTableModel(parent) {}

// The reset makes views drop their indexes, which may not fit the new lists. A null plan leaves
// zero rows.
void SyncPreviewModel::setPlan(std::shared_ptr<const SyncPlan> plan) {
    beginResetModel();
    m_plan = std::move(plan);
    endResetModel();
}

// The flag is kept even without a plan, so one set later shows the right wording at once.
void SyncPreviewModel::setRemoveNotInFolder(bool remove) {
    if (remove == m_removeNotInFolder)
        return;
    m_removeNotInFolder = remove;
    if (!m_plan || m_plan->notInFolder().empty())
        return;
    // With 5 songs to add and 3 tracks not in the source, rows 5 to 7 are announced. The return
    // above for an empty list keeps last from falling below first.
    const int first = int(m_plan->toAdd().size());
    const int last = first + int(m_plan->notInFolder().size()) - 1;
    Q_EMIT dataChanged(index(first, 0), index(last, ColumnCount - 1), {Qt::DisplayRole});
}

// Needs a plan and a row within rowCount(). With lists of 5, 3 and 2, row 9 becomes 4, then 1,
// which is under 2: CannotSend, at offset 1. Each subtraction follows a failed comparison, so the
// unsigned value cannot wrap.
SyncPreviewModel::Kind SyncPreviewModel::kindAt(int row) const {
    std::size_t at = std::size_t(row);
    if (at < m_plan->toAdd().size())
        return Kind::Add;
    at -= m_plan->toAdd().size();
    if (at < m_plan->notInFolder().size())
        return Kind::Remove;
    at -= m_plan->notInFolder().size();
    return at < m_plan->cannotSend().size() ? Kind::CannotSend : Kind::AlreadyThere;
}

// The kind must be what kindAt() gave for this row; a later kind than the row's own would wrap the
// unsigned offset.
std::size_t SyncPreviewModel::offsetIn(int row, Kind kind) const {
    std::size_t at = std::size_t(row);
    if (kind == Kind::Add)
        return at;
    at -= m_plan->toAdd().size();
    if (kind == Kind::Remove)
        return at;
    at -= m_plan->notInFolder().size();
    if (kind == Kind::CannotSend)
        return at;
    return at - m_plan->cannotSend().size();
}

// Table entries have no children, so a valid parent has no rows.
int SyncPreviewModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_plan)
        return 0;
    return int(m_plan->toAdd().size() + m_plan->notInFolder().size() + m_plan->cannotSend().size() +
               m_plan->alreadyThere().size());
}

int SyncPreviewModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString SyncPreviewModel::relative(const QString& path) const {
    // An iTunes library's songs may lie anywhere: one outside its music folder shows its whole path.
    const QString shown = QDir(m_plan->folder()).relativeFilePath(path);
    // Under /music, /music/a/b.mp3 shows as a/b.mp3, while /other/c.mp3 would come out as
    // ../other/c.mp3 and is shown whole.
    return shown.startsWith(u"../"_s) ? path : shown;
}

QString SyncPreviewModel::keepText() const {
    switch (m_plan->source().kind) {
    case SyncPlan::Source::Kind::ITunesLibrary:
        return tr("Keep (not in the library)");
    case SyncPlan::Source::Kind::ITunesPlaylist:
        return tr("Keep (not in the playlist)");
    case SyncPlan::Source::Kind::Folder:
        break;
    }
    return tr("Keep (not in the folder)");
}

QVariant SyncPreviewModel::data(const QModelIndex& index, int role) const {
    // The index check also covers a missing plan, as no row is valid then; the helpers below use
    // m_plan unchecked.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
        return {};
    const Kind kind = kindAt(index.row());
    const std::size_t at = offsetIn(index.row(), kind);
    // Handled apart because this list holds the player's tracks, the others songs of the source.
    if (kind == Kind::Remove) {
        const Track& track = *m_plan->notInFolder()[at];
        switch (index.column()) {
        case ActionColumn:
            return m_removeNotInFolder ? tr("Remove from the player") : keepText();
        case SongColumn:
            // Passing both strings to one arg() call keeps a percent marker in the artist's name
            // from being replaced by the title.
            return track.artist().isEmpty() ? track.title() : u"%1 – %2"_s.arg(track.artist(), track.title());
        default:
            return FilesizeFormatter::filesizeString(track.filesize());
        }
    }
    const SyncPlan::Song& song = kind == Kind::Add          ? m_plan->toAdd()[at]
                                 : kind == Kind::CannotSend ? m_plan->cannotSend()[at]
                                                            : m_plan->alreadyThere()[at];
    switch (index.column()) {
    case ActionColumn:
        return kind == Kind::CannotSend     ? tr("Cannot be sent")
               : kind == Kind::AlreadyThere ? tr("Already on the player")
               : song.converted             ? tr("Add, converted to MP3")
                                            : tr("Add");
    case SongColumn:
        return relative(song.path);
    default:
        if (kind == Kind::CannotSend)
            return song.reason;
        // held is read only for songs already on the player, and names the track that matched.
        if (kind == Kind::AlreadyThere)
            return song.held->title();
        return song.converted ? tr("about %1").arg(FilesizeFormatter::filesizeString(song.bytes))
                              : FilesizeFormatter::filesizeString(song.bytes);
    }
}

QVariant SyncPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ActionColumn:
        return tr("Action");
    case SongColumn:
        return tr("File or track");
    case DetailColumn:
        return tr("Size or reason");
    default:
        return {};
    }
}
