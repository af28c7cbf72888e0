/*
 * Shows a file's icon and details in labels that the constructor builds once and showFile refills
 * for each path. The facts are read from disk during that call and not refreshed afterwards.
 * Sizing comes last, because the height depends on how the new texts wrap.
 */
#include "FileSystemBrowserPreview.h"

#include "model/FilesizeFormatter.h"

#include <QDateTime>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kIconSize = 64;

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
    , m_modified(valueLabel()) {
    m_icon->setAlignment(Qt::AlignCenter);
    // A fixed height keeps the name in place when an icon comes out smaller than 64.
    m_icon->setFixedHeight(kIconSize + 8);
    m_name->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont bold = m_name->font();
    bold.setBold(true);
    m_name->setFont(bold);

    auto* details = new QFormLayout;
    details->setLabelAlignment(Qt::AlignRight);
    details->setRowWrapPolicy(QFormLayout::DontWrapRows);
    details->addRow(tr("Kind:"), m_kind);
    details->addRow(tr("Size:"), m_size);
    details->addRow(tr("Modified:"), m_modified);

    auto* layout = new QVBoxLayout(this);
    layout->addSpacing(12);
    layout->addWidget(m_icon);
    layout->addWidget(m_name);
    layout->addSpacing(8);
    // The value labels were created without a parent; joining the installed layout makes them
    // children of this widget, which then deletes them.
    layout->addLayout(details);
    layout->addStretch(1);
    setMinimumWidth(160);
}

void FileSystemBrowserPreview::showFile(const QString& path) {
    m_path = path;
    const QFileInfo info(path);
    m_icon->setPixmap(QFileIconProvider().icon(info).pixmap(kIconSize, kIconSize));
    m_name->setText(info.fileName());
    m_kind->setText(QMimeDatabase().mimeTypeForFile(info).comment());
    // For a missing file or a broken link QFileInfo reports size 0, which would look like a real
    // empty file, so size and time stay blank.
    m_size->setText(info.exists() ? FilesizeFormatter::filesizeString(quint64(info.size())) : QString());
    m_modified->setText(info.exists() ? QLocale().toString(info.lastModified(), QLocale::ShortFormat)
                                      : QString());
    // The column that holds this widget sets only its width; the height follows the wrapped texts.
    const int width = std::max(minimumWidth(), parentWidget() ? parentWidget()->width() : this->width());
    // A parent 120 wide still gives 160, the minimum width; one 300 wide gives 300.
    resize(width, layout()->totalHeightForWidth(width));
}
