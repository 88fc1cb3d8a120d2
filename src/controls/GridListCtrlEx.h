#pragma once
// The grid list control of the pages: a report-style list whose column 0 is a hidden label
// column, followed by visible columns with title, width, alignment and cell kind (text or
// hyperlink); cells may show a picture of the grid's image list in front of their text; rows
// are drawn with the row trait's colours (alternate rows in their own colours); an empty grid
// shows its empty text. Columns wider than the grid scroll horizontally.
//
// Column numbers in this interface count the hidden label column as 0, as the pages do; the
// item text of a row (InsertItem) is that column's text. The label column has no cells of its
// own on screen or to a screen reader: the accessible table holds exactly the visible columns,
// and each row's header is its label text.
//
// A left click sends the owner (the parent widget unless SetOwner names another) two window
// messages, both with winmsg::SendMessage: first UWM_GRID_LINK_CLICKED (row, column) when the
// click hit the link text of a hyperlink cell, then UWM_GRID_CLICKED (row, column) for every
// left click. Below the last row the row is -1 (as WPARAM: its largest value); outside every
// column the column is -1.
//
// The rows live in a CGridModel: filling a grid takes time and memory in proportion to its
// rows, also with a hundred thousand of them. A text wider than its cell is cut with an
// ellipsis on screen; the cell keeps the whole text, which a screen reader reads as the cell's
// name.

#include "controls/GridImageList.h"
#include "controls/GridTraits.h"

#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <array>
#include <cstdint>
#include <vector>

class CGridItemDelegate;
class CGridModel;

class CGridListCtrlEx : public QTableView {
    Q_OBJECT
public:
    explicit CGridListCtrlEx(QWidget* parent = nullptr);
    ~CGridListCtrlEx() override;

    // Receiver of the click notifications; null means the parent widget.
    void SetOwner(QObject* owner);
    QObject* Owner() const;

    // Row height as a multiple of the text height (never less than a list picture and 2 pixels).
    void SetCellMargin(double factor);
    void SetDefaultRowTrait(const CGridRowTraitXP& trait);
    const CGridRowTraitXP& GetDefaultRowTrait() const { return rowTrait_; }
    void SetImageList(const CGridImageList& images);
    const CGridImageList& GetImageList() const { return images_; }
    // The text the grid shows while it has no rows.
    void SetEmptyMarkupText(const QString& text);
    QString GetEmptyMarkupText() const { return emptyText_; }

    // Columns. The hidden label column can only be the first column; -1 when columns exist.
    int InsertHiddenLabelColumn();
    // Inserts a visible column at `col` (1 or later when the label column exists) and returns
    // its number. Only the horizontal part of `align` counts; it applies to title and cells.
    int InsertColumnTrait(int col, const QString& title, Qt::Alignment align, int width,
                          const CGridColumnTrait& trait = CGridColumnTrait::Text());
    // The label column goes only when it is the last column left.
    bool DeleteColumn(int col);
    void DeleteAllColumns();
    // Including the hidden label column.
    int GetColumnCount() const;
    // The column's trait; a text trait for the label column or a number outside the grid.
    CGridColumnTrait GetColumnTrait(int col) const;
    Qt::Alignment GetColumnAlignment(int col) const;

    // Rows. InsertItem places a row at `row` (clamped to the rows there are) with `text` as its
    // label and returns its index.
    int InsertItem(int row, const QString& text);
    bool DeleteAllItems();
    int GetItemCount() const;
    // False for a row or column outside the grid: nothing is stored.
    bool SetItemText(int row, int col, const QString& text);
    QString GetItemText(int row, int col) const;
    bool SetItemData(int row, std::intptr_t data);
    std::intptr_t GetItemData(int row) const;
    // The picture of the image list drawn in front of the cell's text; -1 removes it. An index
    // the image list does not hold draws nothing.
    bool SetCellImage(int row, int col, int image);
    int GetCellImage(int row, int col) const;

    // For drawing: the visible model column's trait and alignment.
    CGridColumnTrait traitOfModelColumn(int modelColumn) const;
    Qt::Alignment alignmentOfModelColumn(int modelColumn) const;
    // The link cell under the mouse, drawn in its hot colour.
    QModelIndex hotLink() const { return hotLink_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Column {
        CGridColumnTrait trait;
        Qt::Alignment align;
    };

    int labelOffset() const { return hasLabel_ ? 1 : 0; }
    int toModelColumn(int col) const { return col - labelOffset(); }
    int toGridColumn(int modelColumn) const { return modelColumn + labelOffset(); }
    int rowCount() const;
    int columnCount() const;
    bool hitsLinkText(const QModelIndex& index, const QPoint& pos) const;
    void setHotLink(const QModelIndex& index);
    void notifyClick(const QPoint& pos);
    void updateRowHeight();
    void updateEmptyState(bool textChanged);

    CGridModel* rows_;
    CGridItemDelegate* delegate_;
    std::array<QMetaObject::Connection, 3> modelWatch_;
    QPointer<QObject> owner_;
    std::vector<Column> columns_;
    bool hasLabel_ = false;
    double cellMargin_ = 1.0;
    CGridRowTraitXP rowTrait_;
    CGridImageList images_;
    QString emptyText_;
    bool shownEmpty_ = true;
    QPersistentModelIndex hotLink_;
    QPoint pressPos_;
    bool pressPending_ = false;
};
