#pragma once

#include <QStyledItemDelegate>

// Draws one entry of the file browser: a strip with the entry's icon at 16 by 16, then its name, shortened in
// the middle when it does not fit, and the arrow of a folder.
class FileSystemBrowserCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kIconSize = 16;
    static constexpr int kIconMargin = 4;

    explicit FileSystemBrowserCell(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
