/*
 * Flattens groups of duplicate tracks into table rows and serves their cells, shading and headers
 * to a Qt view. setGroups fills the row list, in which each row pairs a track with its group
 * number, and data() works out a cell afresh from that pair on every request. The shading, the
 * group lookup and the selection of surplus copies all rely on a group's rows being adjacent and
 * on groups being numbered from 0 without gaps, so whatever removes rows has to restore that
 * numbering.
 */
#include "views/DuplicateItemsModel.h"

#include "platform/Log.h"

#include <QBrush>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>

#include <algorithm>

using namespace Qt::StringLiterals;

DuplicateItemsModel::DuplicateItemsModel(QObject* parent) : QAbstractTableModel(parent) {}

namespace {

// The identifiers double as the English column captions. What tells two copies apart comes first.
constexpr const char* kColumns[] = {
    QT_TRANSLATE_NOOP("DuplicateItemsTab", "Title"),    QT_TRANSLATE_NOOP("DuplicateItemsTab", "Artist"),
    QT_TRANSLATE_NOOP("DuplicateItemsTab", "Album"),    QT_TRANSLATE_NOOP("DuplicateItemsTab", "Length"),
    QT_TRANSLATE_NOOP("DuplicateItemsTab", "Filesize"), QT_TRANSLATE_NOOP("DuplicateItemsTab", "Bitrate"),
    QT_TRANSLATE_NOOP("DuplicateItemsTab", "Codec"),    QT_TRANSLATE_NOOP("DuplicateItemsTab", "File Name"),
    QT_TRANSLATE_NOOP("DuplicateItemsTab", "ID"),       QT_TRANSLATE_NOOP("DuplicateItemsTab", "Date Added"),
    QT_TRANSLATE_NOOP("DuplicateItemsTab", "Genre"),    QT_TRANSLATE_NOOP("DuplicateItemsTab", "Track No"),
    QT_TRANSLATE_NOOP("DuplicateItemsTab", "Year"),     QT_TRANSLATE_NOOP("DuplicateItemsTab", "Rating"),
};

// The context string has to match the one in the QT_TRANSLATE_NOOP entries, or the lookup finds no
// translation and the English caption comes back.
QString translated(const char* text) {
    return QCoreApplication::translate("DuplicateItemsTab", text);
}

// A shade of the table's own background, a little towards its text, so that it shows in light and dark
// themes alike.
QBrush groupShade() {
    const QPalette palette = QGuiApplication::palette();
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    constexpr float kTowardsText = 0.08f;
    // Each channel moves 8% of the way from background to text: white under black text goes from
    // 1.0 to 0.92, black under white text from 0.0 to 0.08.
    return QColor::fromRgbF(base.redF() + (text.redF() - base.redF()) * kTowardsText,
                            base.greenF() + (text.greenF() - base.greenF()) * kTowardsText,
                            base.blueF() + (text.blueF() - base.blueF()) * kTowardsText);
}

bool isNumberColumn(const QString& identifier) {
    return identifier == u"Filesize" || identifier == u"Bitrate" || identifier == u"ID";
}

} // namespace

// Built once, on the first call, in the order of kColumns, so a column number indexes both lists
// alike. The identifiers stay untranslated because cellValue and isNumberColumn compare against
// the English text.
const QStringList& DuplicateItemsModel::columnIdentifiers() {
    static const QStringList identifiers = [] {
        QStringList list;
        for (const char* column : kColumns)
            list << QString::fromLatin1(column);
        return list;
    }();
    return identifiers;
}

// Each entry of kColumns needs its branch here; one without a branch would show empty cells and
// write a log line every time a cell is drawn.
QVariant DuplicateItemsModel::cellValue(const Track& track, const QString& identifier) {
    if (identifier == u"Title")
        return track.title();
    if (identifier == u"Album")
        return track.album();
    if (identifier == u"Artist")
        return track.artist();
    if (identifier == u"Genre")
        return track.genre();
    if (identifier == u"Length")
        return track.lengthString();
    if (identifier == u"Track No")
        return QString::number(track.trackNumber());
    if (identifier == u"Codec")
        return track.fileTypeString();
    if (identifier == u"Filesize")
        // To the byte: copies of one song often differ by a few kilobytes only.
        return QCoreApplication::translate("DuplicateItemsTab", "%1 bytes")
            .arg(QLocale().toString(track.filesize()));
    // Adding 500 before the division by 1000 rounds to the nearest kbps instead of down. The
    // average takes the length in seconds: 4,800,000 bytes over 200 seconds are 38,400,000 / 200 =
    // 192,000 bits per second, shown as ~192 kbps. Without a bitrate or a length the cell stays
    // empty, which also avoids dividing by zero.
    if (identifier == u"Bitrate") {
        if (track.bitrate() > 0)
            return QCoreApplication::translate("DuplicateItemsTab", "%1 kbps")
                .arg((track.bitrate() + 500) / 1000);
        // Where the player keeps none, the average over the file, marked as such.
        if (track.length() > 0)
            return QCoreApplication::translate("DuplicateItemsTab", "~%1 kbps")
                .arg((track.filesize() * 8 / track.length() + 500) / 1000);
        return QString();
    }
    if (identifier == u"File Name")
        return track.filename();
    if (identifier == u"Date Added") {
        const QDateTime added = track.dateAdded();
        return added.isValid() ? QLocale().toString(added.toLocalTime(), QLocale::ShortFormat) : QString();
    }
    if (identifier == u"ID")
        return QVariant::fromValue(track.itemID());
    if (identifier == u"Year")
        return QString::number(track.year());
    if (identifier == u"Rating")
        return QVariant::fromValue(quint32(track.rating()));
    Log::write(u"Invalid column tag in DuplicateItemsTab"_s);
    return {};
}

// The first pass only sums sizes for the reservation, so it may count a few rows too many. Numbers
// go to kept groups alone: sizes 3, 1 and 2 give the rows 0, 0, 0, 1, 1, and the shades still
// alternate. The tracks must not be null, since data() dereferences them.
void DuplicateItemsModel::setGroups(const std::shared_ptr<DuplicateGroups>& groups) {
    beginResetModel();
    m_rows.clear();
    m_groupCount = 0;
    if (groups) {
        std::size_t rows = 0;
        for (const TrackList& group : *groups)
            rows += group.size();
        m_rows.reserve(rows);
        for (const TrackList& group : *groups) {
            if (group.size() < 2)
                continue;
            for (const auto& track : group)
                m_rows.push_back({track, m_groupCount});
            ++m_groupCount;
        }
    }
    endResetModel();
}

std::shared_ptr<Track> DuplicateItemsModel::trackAt(int row) const {
    if (row < 0 || std::size_t(row) >= m_rows.size())
        return nullptr;
    return m_rows[std::size_t(row)].track;
}

// Compares pointers, not tags, so two records with identical contents remain distinct.
int DuplicateItemsModel::rowOf(const std::shared_ptr<Track>& track) const {
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        if (m_rows[row].track == track)
            return int(row);
    return -1;
}

bool DuplicateItemsModel::anyDateAdded() const {
    return std::any_of(m_rows.begin(), m_rows.end(),
                       [](const Row& row) { return row.track->dateAdded().isValid(); });
}

int DuplicateItemsModel::groupOf(int row) const {
    if (row < 0 || std::size_t(row) >= m_rows.size())
        return -1;
    return m_rows[std::size_t(row)].group;
}

// Walks outwards from row while the neighbours carry the same group number, which finds the whole
// group only because its rows are adjacent. The row must exist.
std::pair<int, int> DuplicateItemsModel::groupRows(int row) const {
    const int group = groupOf(row);
    int first = row;
    while (first > 0 && m_rows[std::size_t(first - 1)].group == group)
        --first;
    int last = row;
    while (std::size_t(last + 1) < m_rows.size() && m_rows[std::size_t(last + 1)].group == group)
        ++last;
    return {first, last};
}

// Jumps from group to group: with groups of 3 and 2 rows it selects rows 1 to 2, continues at row
// 3 and selects row 4.
QItemSelection DuplicateItemsModel::allButFirstOfEachGroup() const {
    QItemSelection selection;
    for (int row = 0; row < rowCount();) {
        const int last = groupRows(row).second;
        if (last > row)
            selection.select(index(row + 1, 0), index(last, columnCount() - 1));
        row = last + 1;
    }
    return selection;
}

// Both ends are inclusive, as beginRemoveRows expects, while erase wants the end past the last
// row, hence the + 1. The begin call has to come before the erase so that views and persistent
// indexes can adjust.
void DuplicateItemsModel::removeRows(int first, int last) {
    beginRemoveRows({}, first, last);
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    endRemoveRows();
}

void DuplicateItemsModel::removeTrack(const std::shared_ptr<Track>& track) {
    const int row = rowOf(track);
    if (row < 0)
        return;
    const auto [first, last] = groupRows(row);
    // A difference above 1 means at least three rows, so two or more copies remain and no group
    // number changes.
    if (last - first > 1) {
        removeRows(row, row);
        return;
    }
    // The survivor would stand alone as if it were a copy of nothing: the whole group goes, and every later
    // group moves up one, which turns its shade over.
    removeRows(first, last);
    // After the erase, first is where the next group starts. With groups 0, 0, 1, 1, 2, 2,
    // removing row 2 drops rows 2 and 3, and the former group 2 becomes group 1.
    for (std::size_t later = std::size_t(first); later < m_rows.size(); ++later)
        --m_rows[later].group;
    --m_groupCount;
    if (std::size_t(first) < m_rows.size())
        Q_EMIT dataChanged(index(first, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
}

bool DuplicateItemsModel::replaceTrack(const std::shared_ptr<Track>& old,
                                       std::shared_ptr<Track> replacement) {
    const int row = rowOf(old);
    if (row < 0)
        return false;
    // The group number stays, so the replacement keeps its place and shade. It must not be null,
    // as data() dereferences it.
    m_rows[std::size_t(row)].track = std::move(replacement);
    Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
    return true;
}

// An empty table has no valid corner indexes to report, hence the check.
void DuplicateItemsModel::reload() {
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// A table's cells have no children, so a valid parent has to give 0 here and in columnCount.
int DuplicateItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int DuplicateItemsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columnIdentifiers().size());
}

QVariant DuplicateItemsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const Row& row = m_rows[std::size_t(index.row())];
    // Odd groups are shaded; even ones return an empty variant, which leaves the view's own
    // background.
    if (role == Qt::BackgroundRole)
        return row.group % 2 ? QVariant(groupShade()) : QVariant();
    if (role == Qt::TextAlignmentRole && isNumberColumn(columnIdentifiers().at(index.column())))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    return cellValue(*row.track, columnIdentifiers().at(index.column()));
}

QVariant DuplicateItemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return translated(kColumns[section]);
    // The untranslated identifier lets a caller recognise a column whatever language its caption
    // is in.
    if (role == Qt::UserRole)
        return columnIdentifiers().at(section);
    return {};
}
