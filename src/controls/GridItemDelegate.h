#pragma once
// Draws the cells of CGridListCtrlEx: the row trait's background (or the selection), the cell's
// list picture at the left, then the text with the column's alignment, elided to fit; link
// cells underlined in their link or hot colour. The grid asks it where a link's text lies.

#include <QRect>
#include <QStyledItemDelegate>

#include "controls/GridModel.h"

class CGridListCtrlEx;

class CGridItemDelegate : public QStyledItemDelegate {
public:
    // The role under which a cell keeps its image-list index.
    static constexpr int ImageRole = CGridModel::ImageRole;

    explicit CGridItemDelegate(CGridListCtrlEx* grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the cell's text is drawn inside `cellRect`: the shown (elided) text's own box.
    QRect textRect(const QRect& cellRect, const QModelIndex& index, const QFont& font) const;
    // The text as the cell shows it: cut with an ellipsis where the whole text does not fit.
    QString shownText(const QRect& cellRect, const QModelIndex& index, const QFont& font) const;

private:
    struct Layout {
        QRect image;
        QRect text;
        QString shown;
    };
    Layout layoutCell(const QRect& cellRect, const QModelIndex& index, const QFont& font) const;

    CGridListCtrlEx* grid_;
};
