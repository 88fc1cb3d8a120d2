/*
 * Puts a list interface with an optional hidden label column on top of a table view. Column
 * numbers from callers pass through toModelColumn, which takes off the label column, before they
 * reach the model; columns_ holds trait and alignment in the model's column order and has to
 * change together with it. Mouse moves set the hot link, while a left press is remembered and
 * reported to the owner on release. Both use the delegate's text layout to tell whether a point
 * lies on a link. The model's row signals drive the empty state.
 */
#include "controls/GridListCtrlEx.h"

#include "controls/AppMessages.h"
#include "controls/GridItemDelegate.h"
#include "controls/GridModel.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {
constexpr int kEmptyTextMargin = 8; // pixels around the empty text

// Drops the vertical bits: AlignRight | AlignTop gives AlignRight, and AlignVCenter alone falls
// back to AlignLeft.
Qt::Alignment horizontalPart(Qt::Alignment align) {
    const Qt::Alignment horizontal = align & Qt::AlignHorizontal_Mask;
    return horizontal == Qt::Alignment() ? Qt::AlignLeft : horizontal;
}
} // namespace

CGridListCtrlEx::CGridListCtrlEx(QWidget* parent)
    : QTableView(parent), rows_(new CGridModel(this)), delegate_(new CGridItemDelegate(this)) {
    setModel(rows_);
    setItemDelegate(delegate_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lowers the header's own minimum, so that it does not restrict the heights updateRowHeight
    // sets.
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Without tracking, move events arrive only while a button is held, and links would not turn
    // hot under a passing mouse.
    viewport()->setMouseTracking(true);
    // Needs setModel to have run, as model() is asked for here. The handles are kept for the
    // destructor.
    modelWatch_ = {
        connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { updateEmptyState(false); }),
        connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { updateEmptyState(false); }),
        connect(model(), &QAbstractItemModel::modelReset, this, [this] { updateEmptyState(false); }),
    };
    updateRowHeight();
}

// The model is deleted with the widget and signals its reset then: this part is gone by then.
CGridListCtrlEx::~CGridListCtrlEx() {
    for (const auto& connection : modelWatch_) {
        disconnect(connection);
    }
}

void CGridListCtrlEx::SetOwner(QObject* owner) {
    owner_ = owner;
}

QObject* CGridListCtrlEx::Owner() const {
    // owner_ is a QPointer: when the owner is destroyed it becomes null, and the parent receives
    // the messages again.
    return owner_ ? owner_.data() : parent();
}

void CGridListCtrlEx::SetCellMargin(double factor) {
    // Zero, negative and NaN factors fall back to 1.0.
    cellMargin_ = factor > 0 ? factor : 1.0;
    updateRowHeight();
}

void CGridListCtrlEx::SetDefaultRowTrait(const CGridRowTraitXP& trait) {
    rowTrait_ = trait;
    viewport()->update();
}

void CGridListCtrlEx::SetImageList(const CGridImageList& images) {
    images_ = images;
    updateRowHeight();
    viewport()->update();
}

void CGridListCtrlEx::SetEmptyMarkupText(const QString& text) {
    emptyText_ = text;
    updateEmptyState(true);
}

int CGridListCtrlEx::InsertHiddenLabelColumn() {
    // A label column added later would shift the numbers of the columns already there.
    if (hasLabel_ || columnCount() > 0) {
        return -1;
    }
    hasLabel_ = true;
    return 0;
}

int CGridListCtrlEx::InsertColumnTrait(int col, const QString& title, Qt::Alignment align, int width,
                                       const CGridColumnTrait& trait) {
    // With a label and two visible columns, col 0 becomes -1 and is clamped to 0, so 1 is
    // returned; col 9 becomes 8, is clamped to 2, and 3 is returned.
    const int position = std::clamp(toModelColumn(col), 0, columnCount());
    const Qt::Alignment horizontal = horizontalPart(align);
    // Goes in before the model's column, so that trait and alignment can already be found when the
    // model signals the insertion.
    columns_.insert(columns_.begin() + position, Column{trait, horizontal});
    rows_->insertColumn(position, title, horizontal);
    setColumnWidth(position, qMax(0, width));
    return toGridColumn(position);
}

bool CGridListCtrlEx::DeleteColumn(int col) {
    if (hasLabel_ && col == 0) {
        if (columnCount() > 0) {
            return false;
        }
        hasLabel_ = false;
        return true;
    }
    const int modelColumn = toModelColumn(col);
    if (modelColumn < 0 || modelColumn >= columnCount()) {
        return false;
    }
    // The reverse order of inserting: columns_ still covers every model column while the model
    // signals the removal.
    rows_->removeColumn(modelColumn);
    columns_.erase(columns_.begin() + modelColumn);
    return true;
}

void CGridListCtrlEx::DeleteAllColumns() {
    // Rows stay, with their labels and item data; only their cells go.
    rows_->removeAllColumns();
    columns_.clear();
    hasLabel_ = false;
}

int CGridListCtrlEx::GetColumnCount() const {
    return columnCount() + labelOffset();
}

CGridColumnTrait CGridListCtrlEx::GetColumnTrait(int col) const {
    return traitOfModelColumn(toModelColumn(col));
}

Qt::Alignment CGridListCtrlEx::GetColumnAlignment(int col) const {
    return alignmentOfModelColumn(toModelColumn(col));
}

CGridColumnTrait CGridListCtrlEx::traitOfModelColumn(int modelColumn) const {
    // Also catches the label column, whose model number is -1.
    if (modelColumn < 0 || modelColumn >= static_cast<int>(columns_.size())) {
        return CGridColumnTrait::Text();
    }
    return columns_[static_cast<std::size_t>(modelColumn)].trait;
}

Qt::Alignment CGridListCtrlEx::alignmentOfModelColumn(int modelColumn) const {
    if (modelColumn < 0 || modelColumn >= static_cast<int>(columns_.size())) {
        return Qt::AlignLeft;
    }
    return columns_[static_cast<std::size_t>(modelColumn)].align;
}

int CGridListCtrlEx::rowCount() const {
    return rows_->rowCount();
}

int CGridListCtrlEx::columnCount() const {
    return rows_->columnCount();
}

int CGridListCtrlEx::GetItemCount() const {
    return rowCount();
}

int CGridListCtrlEx::InsertItem(int row, const QString& text) {
    const int position = rows_->insertRow(row, text);
    // Without a label column, column 0 is the first visible one, so its cell must hold the text
    // for GetItemText(row, 0) to find it. The clamped position is used, not the row asked for.
    if (!hasLabel_ && columnCount() > 0) {
        rows_->setText(position, 0, text);
    }
    return position;
}

bool CGridListCtrlEx::DeleteAllItems() {
    // Has to come before the rows go: their removal invalidates the persistent index, and
    // setHotLink would then see no change and leave the pointing hand on.
    setHotLink({});
    rows_->removeAllRows();
    return true;
}

bool CGridListCtrlEx::SetItemText(int row, int col, const QString& text) {
    if (hasLabel_ && col == 0) {
        return rows_->setLabel(row, text);
    }
    return rows_->setText(row, toModelColumn(col), text);
}

QString CGridListCtrlEx::GetItemText(int row, int col) const {
    if (hasLabel_ && col == 0) {
        return rows_->label(row);
    }
    return rows_->text(row, toModelColumn(col));
}

bool CGridListCtrlEx::SetItemData(int row, std::intptr_t data) {
    return rows_->setItemData(row, data);
}

std::intptr_t CGridListCtrlEx::GetItemData(int row) const {
    return rows_->itemData(row);
}

bool CGridListCtrlEx::SetCellImage(int row, int col, int image) {
    // For the label column the model gets column -1 and refuses it, so the result is false.
    return rows_->setImage(row, toModelColumn(col), image);
}

int CGridListCtrlEx::GetCellImage(int row, int col) const {
    return rows_->image(row, toModelColumn(col));
}

bool CGridListCtrlEx::hitsLinkText(const QModelIndex& index, const QPoint& pos) const {
    if (!index.isValid() || !traitOfModelColumn(index.column()).isHyperLink()) {
        return false;
    }
    // Only the box of the drawn text counts, not the whole cell. A cell without text gives an
    // empty rectangle, which contains no point.
    return delegate_->textRect(visualRect(index), index, font()).contains(pos);
}

void CGridListCtrlEx::setHotLink(const QModelIndex& index) {
    if (QModelIndex(hotLink_) == index) {
        return;
    }
    if (hotLink_.isValid()) {
        // The cell that was hot needs a repaint too, to go back to its link colour. update() only
        // schedules painting, so the delegate already finds the new hotLink_ when it draws.
        viewport()->update(visualRect(hotLink_));
    }
    hotLink_ = index;
    if (index.isValid()) {
        viewport()->update(visualRect(index));
        viewport()->setCursor(Qt::PointingHandCursor);
    } else {
        viewport()->unsetCursor();
    }
}

void CGridListCtrlEx::notifyClick(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    const int row = index.isValid() ? index.row() : -1;
    // Below the last row there is no index, but the x position still finds the column: with a
    // label column, a click there under the second visible column reports row -1, column 2.
    const int modelColumn = index.isValid() ? index.column() : columnAt(pos.x());
    const int col = modelColumn >= 0 ? toGridColumn(modelColumn) : -1;
    const auto wParam = static_cast<winmsg::WPARAM>(static_cast<std::intptr_t>(row));
    const auto lParam = static_cast<winmsg::LPARAM>(col);

    // Row and column are worked out before the first message, so the second carries the same
    // numbers even if the link handler changes the grid.
    if (hitsLinkText(index, pos)) {
        winmsg::SendMessage(Owner(), winmsg::UWM_GRID_LINK_CLICKED, wParam, lParam);
    }
    winmsg::SendMessage(Owner(), winmsg::UWM_GRID_CLICKED, wParam, lParam);
}

void CGridListCtrlEx::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (rowCount() > 0 || emptyText_.isEmpty()) {
        return;
    }
    // The content of a scroll area is painted on its viewport, here over the empty table drawn by
    // the base class.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const QRect area =
        viewport()->rect().adjusted(kEmptyTextMargin, kEmptyTextMargin, -kEmptyTextMargin, -kEmptyTextMargin);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyText_);
}

void CGridListCtrlEx::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        pressPending_ = true;
        pressPos_ = event->position().toPoint();
    }
}

// The notifications go out once the click is complete, so an owner that opens a modal window
// in its handler does not take the mouse from the middle of a press.
void CGridListCtrlEx::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && pressPending_) {
        // Cleared before notifying, so that a handler running its own event loop does not meet a
        // press that is already being reported.
        pressPending_ = false;
        // The press position decides: a drag that ends on another cell still reports the cell
        // where it began.
        notifyClick(pressPos_);
    }
}

void CGridListCtrlEx::mouseMoveEvent(QMouseEvent* event) {
    QTableView::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    setHotLink(hitsLinkText(index, pos) ? index : QModelIndex());
}

bool CGridListCtrlEx::viewportEvent(QEvent* event) {
    // No move event follows once the mouse is outside, so the last link would otherwise stay hot.
    if (event->type() == QEvent::Leave) {
        setHotLink({});
    }
    return QTableView::viewportEvent(event);
}

void CGridListCtrlEx::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateRowHeight();
    }
}

void CGridListCtrlEx::updateRowHeight() {
    // A text height of 16 with a margin of 1.5 gives 24; a list of 32 pixel high pictures raises
    // that to 34. An empty list is left out, since it has a picture size even without pictures.
    int height = qRound(fontMetrics().height() * cellMargin_);
    if (images_.GetImageCount() > 0) {
        height = qMax(height, images_.imageSize().height() + 2);
    }
    verticalHeader()->setDefaultSectionSize(height);
}

// A screen reader reads the empty text as the table's description while there are no rows.
// Rows come and go one by one: only a change between empty and not empty is worth telling.
void CGridListCtrlEx::updateEmptyState(bool textChanged) {
    const bool empty = rowCount() == 0;
    // While a grid is being filled, only the first row gets past this test. A new text gets
    // through in either state.
    if (!textChanged && empty == shownEmpty_) {
        return;
    }
    shownEmpty_ = empty;
    if (rowCount() == 0) {
        setHotLink({});
    }
    setAccessibleDescription(rowCount() == 0 ? emptyText_ : QString());
    viewport()->update();
}
