/*
 * Paints an entry from left to right: the icon strip, the platform's item with the name, and an
 * arrow if it has children. paint works on a copy of the option and narrows its rectangle as each
 * part claims space, so the order of the steps decides the layout. initStyleOption takes the icon
 * out of the platform's hands, and sizeHint adds the room for it back.
 */
#include "FileSystemBrowserCell.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>

FileSystemBrowserCell::FileSystemBrowserCell(QObject* parent) : QStyledItemDelegate(parent) {}

void FileSystemBrowserCell::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // The icon has a strip of its own; the platform item draws only the name.
    option->features &= ~QStyleOptionViewItem::HasDecoration;
    option->icon = QIcon();
    option->decorationSize = QSize();
    option->textElideMode = Qt::ElideMiddle;
}

void FileSystemBrowserCell::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    if (!icon.isNull()) {
        QRect strip = opt.rect;
        // The strip is 22 wide: a margin of 4, the icon's 16, and 2 left before the name.
        strip.setWidth(kIconSize + 6);
        const bool highlighted = opt.state & QStyle::State_Selected;
        const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                                : QPalette::Inactive;
        // The platform item later covers only what lies right of the strip, so without this fill a
        // selected row would show a gap behind its icon.
        painter->fillRect(strip,
                          opt.palette.color(group, highlighted ? QPalette::Highlight : QPalette::Base));
        // A half-unit offset goes down, so that the icon never sits above the middle.
        const int top = strip.top() + (strip.height() - kIconSize + 1) / 2;
        const QIcon::Mode mode = (opt.state & QStyle::State_Enabled) ? QIcon::Normal : QIcon::Disabled;
        icon.paint(painter, QRect(strip.left() + kIconMargin, top, kIconSize, kIconSize), Qt::AlignCenter,
                   mode);
        // QRect::right() is the last column inside the rectangle: a strip from 0 to 21 puts the
        // name's area at 22.
        opt.rect.setLeft(strip.right() + 1);
    }

    const bool folder = index.model() && index.model()->hasChildren(index);
    QRect arrow;
    if (folder) {
        // The column browser's own mark for an entry that opens a further column.
        const int width = opt.rect.height() / 2;
        arrow = QRect(opt.rect.right() - width, opt.rect.top(), width, opt.rect.height());
        // The panel is drawn while opt.rect still includes the arrow's area, so the selection
        // background runs on under the arrow; the item drawn next is confined to the narrower
        // rectangle.
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
        opt.rect.setRight(arrow.left() - 1);
    }
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (folder) {
        QStyleOption arrowOption;
        // In a row 20 high this trims 5 from the top and the bottom, leaving an arrow 10 high.
        arrowOption.rect = arrow.adjusted(0, arrow.height() / 4, -2, -arrow.height() / 4);
        arrowOption.palette = opt.palette;
        arrowOption.state = opt.state;
        style->drawPrimitive(opt.direction == Qt::RightToLeft ? QStyle::PE_IndicatorArrowLeft
                                                              : QStyle::PE_IndicatorArrowRight,
                             &arrowOption, painter, widget);
    }
}

QSize FileSystemBrowserCell::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QSize platform = QStyledItemDelegate::sizeHint(option, index);
    // The base hint also goes through initStyleOption and so knows nothing of the icon; 24 is
    // added, the strip's 22 and 2 spare. The height is 20 whatever the platform suggests.
    return {platform.width() + kIconSize + 8, 20};
}
