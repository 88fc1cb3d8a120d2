#pragma once
// Column and row traits of the grid list control: how the cells of one column are drawn and
// clicked, and how alternate rows are coloured. Small value types the pages fill in and hand
// to CGridListCtrlEx.

#include <QColor>

// The kind of the cells of one column.
class CGridColumnTrait {
public:
    enum class Kind { Text, HyperLink };

    // Plain text cells.
    static CGridColumnTrait Text() { return CGridColumnTrait(Kind::Text, {}, {}); }
    // Cells whose text is a link: drawn underlined in `link`, in `hot` while the mouse is over
    // the text; a click on the text notifies the owner before the ordinary click.
    static CGridColumnTrait HyperLink(const QColor& link, const QColor& hot) {
        return CGridColumnTrait(Kind::HyperLink, link, hot);
    }

    Kind kind() const { return kind_; }
    bool isHyperLink() const { return kind_ == Kind::HyperLink; }
    QColor linkColor() const { return link_; }
    QColor hotColor() const { return hot_; }

private:
    CGridColumnTrait(Kind kind, const QColor& link, const QColor& hot)
        : kind_(kind), link_(link), hot_(hot) {}

    Kind kind_;
    QColor link_;
    QColor hot_;
};

// The rows' look: black text on white, and on alternate rows (the second, fourth, ...) the
// alternate colours once they are set.
class CGridRowTraitXP {
public:
    void SetAltRowColors(const QColor& text, const QColor& back) {
        altText_ = text;
        altBack_ = back;
    }

    QColor textColor(int row) const { return isAlternate(row) && altText_.isValid() ? altText_ : text_; }
    QColor backColor(int row) const { return isAlternate(row) ? altBack_ : back_; }

private:
    bool isAlternate(int row) const { return row % 2 == 1 && altBack_.isValid(); }

    QColor text_ = Qt::black;
    QColor back_ = Qt::white;
    QColor altText_;
    QColor altBack_;
};
