/*
 * Shows what is known about one file in a column of labels, with its icon or, for a song with
 * cover art, the cover above them. showFile is the way in: it fills the general rows, then hands
 * the file icon to showSong, which reads the tags, sets or hides the song rows and picks the
 * picture. Only then is the widget sized, since both steps change its height. The text getters
 * read the labels themselves, so they answer for the file shown last.
 */
#include "FileSystemBrowserPreview.h"

#include "model/FilesizeFormatter.h"
#include "model/Track.h"
#include "tags/ID3Tagger.h"

#include <QDateTime>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kIconSize = 64;

// The label is made without a parent; it gets one when its layout is installed in the widget.
QLabel* valueLabel() {
    auto* label = new QLabel;
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

FileSystemBrowserPreview::FileSystemBrowserPreview(QWidget* parent)
    : QWidget(parent)
    , m_icon(new QLabel)
    , m_name(valueLabel())
    , m_kind(valueLabel())
    , m_size(valueLabel())
    , m_modified(valueLabel())
    , m_title(valueLabel())
    , m_artist(valueLabel())
    , m_album(valueLabel())
    , m_length(valueLabel())
    , m_details(new QFormLayout) {
    m_icon->setAlignment(Qt::AlignCenter);
    // A fixed height keeps the name in place when a wide cover scales to less than 64 pixels high.
    m_icon->setFixedHeight(kIconSize + 8);
    m_name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);

    m_details->setLabelAlignment(Qt::AlignRight);
    m_details->setRowWrapPolicy(QFormLayout::DontWrapRows);
    m_details->addRow(tr("Kind:"), m_kind);
    m_details->addRow(tr("Size:"), m_size);
    m_details->addRow(tr("Modified:"), m_modified);
    m_details->addRow(tr("Title:"), m_title);
    m_details->addRow(tr("Artist:"), m_artist);
    m_details->addRow(tr("Album:"), m_album);
    m_details->addRow(tr("Length:"), m_length);

    auto* layout = new QVBoxLayout(this);
    layout->addSpacing(12);
    layout->addWidget(m_icon);
    layout->addWidget(m_name);
    layout->addSpacing(8);
    layout->addLayout(m_details);
    layout->addStretch(1);
    setMinimumWidth(160);
}

void FileSystemBrowserPreview::showSong(const QString& path, const QPixmap& icon) {
    // The readers look at a file's first bytes only when its name is of a kind of song or of no known kind.
    const std::shared_ptr<Track> track = ID3Tagger(path).readTrack();
    // With neither a length nor a title the file counts as no song: all four rows are hidden and
    // the icon stays, even if an artist was read.
    const bool song = track && (track->length() != 0 || !track->title().isEmpty());
    const std::pair<QLabel*, QString> rows[] = {
        {m_title, song ? track->title() : QString()},
        {m_artist, song ? track->artist() : QString()},
        {m_album, song ? track->album() : QString()},
        {m_length, song && track->length() != 0 ? track->lengthString() : QString()},
    };
    // Each row is set for every file, also to empty, so nothing of the song shown before remains.
    // Hiding the row takes its caption along.
    for (const auto& [label, text] : rows) {
        label->setText(text);
        m_details->setRowVisible(label, !text.isEmpty());
    }
    const QImage art = song ? track->image() : QImage();
    m_showsArt = !art.isNull();
    if (!m_showsArt) {
        m_icon->setPixmap(icon);
        return;
    }
    // The cover is scaled in device pixels: at a ratio of 2 a square one becomes 128 by 128, and
    // marking it with that ratio makes it take up 64 by 64 without blur.
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap = QPixmap::fromImage(
        art.scaled(QSize(kIconSize, kIconSize) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    m_icon->setPixmap(pixmap);
}

QString FileSystemBrowserPreview::titleText() const {
    return m_title->text();
}

QString FileSystemBrowserPreview::artistText() const {
    return m_artist->text();
}

QString FileSystemBrowserPreview::albumText() const {
    return m_album->text();
}

QString FileSystemBrowserPreview::lengthText() const {
    return m_length->text();
}

void FileSystemBrowserPreview::showFile(const QString& path) {
    m_path = path;
    const QFileInfo info(path);
    m_name->setText(info.fileName());
    m_kind->setText(QMimeDatabase().mimeTypeForFile(info).comment());
    // QFileInfo gives a missing file the size 0, which would read as an empty file, so the text is
    // left blank instead.
    m_size->setText(info.exists() ? FilesizeFormatter::filesizeString(quint64(info.size())) : QString());
    m_modified->setText(info.exists() ? QLocale().toString(info.lastModified(), QLocale::ShortFormat)
                                      : QString());
    showSong(path, QFileIconProvider().icon(info).pixmap(kIconSize, kIconSize));
    // The column that holds this widget sets only its width; the height follows the wrapped texts.
    const int width = std::max(minimumWidth(), parentWidget() ? parentWidget()->width() : this->width());
    resize(width, layout()->totalHeightForWidth(width));
}
