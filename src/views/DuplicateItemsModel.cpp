/*
 * Presents a shared track list as a read-only table with one row per track and one column per
 * entry of kColumns. Views ask through data, which finds the track by row and the column by its
 * English identifier. Changes to the list should go through this model's methods, since they send
 * the signals that keep attached views in step.
 */
#include "views/DuplicateItemsModel.h"

#include "platform/Log.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

DuplicateItemsModel::DuplicateItemsModel(QObject* parent) : QAbstractTableModel(parent) {}

namespace {

// The identifiers double as the English column captions.
constexpr const char* kColumns[] = {
    QT_TRANSLATE_NOOP("DuplicateItemsTab", "Title"),  QT_TRANSLATE_NOOP("DuplicateItemsTab", "Album"),
    QT_TRANSLATE_NOOP("DuplicateItemsTab", "Artist"), QT_TRANSLATE_NOOP("DuplicateItemsTab", "Genre"),
    QT_TRANSLATE_NOOP("DuplicateItemsTab", "Length"), QT_TRANSLATE_NOOP("DuplicateItemsTab", "Track No"),
    QT_TRANSLATE_NOOP("DuplicateItemsTab", "Codec"),  QT_TRANSLATE_NOOP("DuplicateItemsTab", "Filesize"),
    QT_TRANSLATE_NOOP("DuplicateItemsTab", "Year"),   QT_TRANSLATE_NOOP("DuplicateItemsTab", "Rating"),
};

} // namespace

// Built once on first use. The order is that of kColumns, so a column number indexes both alike.
const QStringList& DuplicateItemsModel::columnIdentifiers() {
    static const QStringList identifiers = [] {
        QStringList list;
        for (const char* column : kColumns)
            list << QString::fromLatin1(column);
        return list;
    }();
    return identifiers;
}

// Identifiers are matched in English whatever the interface language. A column added to kColumns
// needs a branch here too, or its cells stay empty and each request is logged. Rating is returned
// as a number, while track number and year become text.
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
        return track.filesizeString();
    if (identifier == u"Year")
        return QString::number(track.year());
    if (identifier == u"Rating")
        return QVariant::fromValue(quint32(track.rating()));
    Log::write(u"Invalid column tag in DuplicateItemsTab"_s);
    return {};
}

// Only the pointer is taken over: the model and the caller share one list, and removeTrack and
// replaceTrack alter it for both. A null list gives an empty table.
void DuplicateItemsModel::setArray(std::shared_ptr<TrackList> list) {
    beginResetModel();
    m_array = std::move(list);
    endResetModel();
}

std::shared_ptr<Track> DuplicateItemsModel::trackAt(int row) const {
    if (!m_array || row < 0 || std::size_t(row) >= m_array->size())
        return nullptr;
    return (*m_array)[std::size_t(row)];
}

// Removes every row holding this very object; tracks with equal tags stay. For A, X, X, B, X it
// removes row 4, then rows 1 to 2 together. Working backwards keeps the lower row numbers valid
// after each erase.
void DuplicateItemsModel::removeTrack(const std::shared_ptr<Track>& track) {
    if (!m_array)
        return;
    // From the end, one run of neighbouring rows at a time.
    int row = int(m_array->size()) - 1;
    while (row >= 0) {
        if ((*m_array)[std::size_t(row)] != track) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && (*m_array)[std::size_t(first - 1)] == track)
            --first;
        // Must come before the erase, and its row range is inclusive, whereas erase takes an
        // exclusive end; hence the row + 1.
        beginRemoveRows({}, first, row);
        m_array->erase(m_array->begin() + first, m_array->begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
}

// Swaps only the first row that holds old, compared by pointer, and returns false if there is
// none. The row count is unchanged, so dataChanged for that row is enough.
bool DuplicateItemsModel::replaceTrack(const std::shared_ptr<Track>& old,
                                       std::shared_ptr<Track> replacement) {
    if (!m_array)
        return false;
    for (std::size_t row = 0; row < m_array->size(); ++row) {
        if ((*m_array)[row] == old) {
            (*m_array)[row] = std::move(replacement);
            Q_EMIT dataChanged(index(int(row), 0), index(int(row), columnCount() - 1));
            return true;
        }
    }
    return false;
}

// Makes views fetch all cells again after tracks were altered in place. It does not announce added
// or removed rows; setArray does that with a reset.
void DuplicateItemsModel::reload() {
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// A valid parent means a cell, and cells in a table have no children, so both counts are 0 there.
int DuplicateItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !m_array ? 0 : int(m_array->size());
}

int DuplicateItemsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(columnIdentifiers().size());
}

QVariant DuplicateItemsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const std::shared_ptr<Track> track = trackAt(index.row());
    if (!track)
        return {};
    return cellValue(*track, columnIdentifiers().at(index.column()));
}

QVariant DuplicateItemsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    // The caption is translated for display in the same context that kColumns marks its texts
    // with; UserRole gives the untranslated identifier that cellValue understands.
    if (role == Qt::DisplayRole)
        return QCoreApplication::translate("DuplicateItemsTab", kColumns[section]);
    if (role == Qt::UserRole)
        return columnIdentifiers().at(section);
    return {};
}
