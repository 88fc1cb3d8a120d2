#include "controls/GridItemDelegate.h"

#include "controls/GridListCtrlEx.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QStyle>

namespace {
constexpr int kTextPadding = 4; // pixels between the cell's edges (or its picture) and the text
constexpr int kImageIndent = 3; // pixels between the cell's left edge and its picture
constexpr char16_t kEllipsis = u'\u2026';

// The text as it fits `width` pixels, cut at the right with an ellipsis. Only the start of a
// long text can show, and a visible character is hardly ever narrower than a pixel: a text of
// more characters than pixels is cut to that many first (measuring all of a text of millions
// of characters would take seconds), and ends in the ellipsis even where what is left fits.
QString fitted(const QFontMetrics& metrics, const QString& text, int width) {
    qsizetype most = static_cast<qsizetype>(width) + 1;
    if (text.size() <= most) {
        return metrics.elidedText(text, Qt::ElideRight, width);
    }
    if (text.at(most - 1).isHighSurrogate()) {
        --most;
    }
    return metrics.elidedText(text.left(most) + kEllipsis, Qt::ElideRight, width);
}
} // namespace

CGridItemDelegate::CGridItemDelegate(CGridListCtrlEx* grid) : QStyledItemDelegate(grid), grid_(grid) {}

CGridItemDelegate::Layout CGridItemDelegate::layoutCell(const QRect& cellRect, const QModelIndex& index,
                                                        const QFont& font) const {
    Layout layout;
    QRect area = cellRect.adjusted(kTextPadding, 0, -kTextPadding, 0);
    const QVariant imageIndex = index.data(ImageRole);
    if (imageIndex.isValid()) {
        const QImage picture = grid_->GetImageList().image(imageIndex.toInt());
        if (!picture.isNull()) {
            const QSize size = picture.size();
            layout.image = QRect(QPoint(cellRect.left() + kImageIndent,
                                        cellRect.top() + (cellRect.height() - size.height()) / 2),
                                 size);
            area.setLeft(layout.image.right() + 1 + kTextPadding);
        }
    }
    const QFontMetrics metrics(font);
    layout.shown = fitted(metrics, index.data(Qt::DisplayRole).toString(), qMax(0, area.width()));
    const QSize textSize(metrics.horizontalAdvance(layout.shown), metrics.height());
    const Qt::Alignment align = grid_->alignmentOfModelColumn(index.column()) | Qt::AlignVCenter;
    layout.text = QStyle::alignedRect(Qt::LeftToRight, align, textSize, area);
    return layout;
}

QRect CGridItemDelegate::textRect(const QRect& cellRect, const QModelIndex& index, const QFont& font) const {
    const Layout layout = layoutCell(cellRect, index, font);
    return layout.shown.isEmpty() ? QRect() : layout.text;
}

QString CGridItemDelegate::shownText(const QRect& cellRect, const QModelIndex& index,
                                     const QFont& font) const {
    return layoutCell(cellRect, index, font).shown;
}

void CGridItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const CGridRowTraitXP& rows = grid_->GetDefaultRowTrait();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    painter->save();
    painter->fillRect(option.rect,
                      selected ? option.palette.color(QPalette::Highlight) : rows.backColor(index.row()));

    const Layout layout = layoutCell(option.rect, index, option.font);
    if (!layout.image.isNull()) {
        painter->drawImage(layout.image, grid_->GetImageList().image(index.data(ImageRole).toInt()));
    }
    if (!layout.shown.isEmpty()) {
        const CGridColumnTrait trait = grid_->traitOfModelColumn(index.column());
        QFont font = option.font;
        QColor color = rows.textColor(index.row());
        if (trait.isHyperLink()) {
            font.setUnderline(true);
            color = index == grid_->hotLink() ? trait.hotColor() : trait.linkColor();
        }
        if (selected) {
            color = option.palette.color(QPalette::HighlightedText);
        }
        painter->setFont(font);
        painter->setPen(color);
        painter->drawText(layout.text, Qt::AlignLeft | Qt::AlignVCenter, layout.shown);
    }
    painter->restore();
}

QSize CGridItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QFontMetrics metrics(option.font);
    int width = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 2 * kTextPadding;
    if (index.data(ImageRole).isValid()) {
        width += grid_->GetImageList().imageSize().width() + kImageIndent;
    }
    return {width, grid_->verticalHeader()->defaultSectionSize()};
}
