/*
 * Shows single-selection text rows whose look comes from a delegate instead of the style. The list
 * keeps Qt's items and selection, while the index methods on top use -1 for no selection.
 */
#include "controls/ListboxEx.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

const QColor ListboxEx::kSelectedBackground{255, 255, 255};
const QColor ListboxEx::kSelectedText{111, 160, 210};
const QColor ListboxEx::kNormalBackground{244, 249, 255};

namespace {

class ListboxExDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const override {
        // Each row has the same fixed height whatever its text or font, which the uniform-size
        // setting of the list depends on.
        return QSize(option.rect.width(), ListboxEx::kItemHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        painter->fillRect(option.rect,
                          selected ? ListboxEx::kSelectedBackground : ListboxEx::kNormalBackground);
        painter->setPen(selected ? ListboxEx::kSelectedText : option.palette.color(QPalette::Text));
        painter->setFont(option.font);
        const QString text = index.data(Qt::DisplayRole).toString();
        painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, text);
        painter->restore();
    }
};

} // namespace

ListboxEx::ListboxEx(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new ListboxExDelegate(this));
    // Lets the view measure one row and use that size for the others.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideNone);
}

ListboxEx::~ListboxEx() = default;

int ListboxEx::AddItem(const QString& text) {
    addItem(text);
    return count() - 1;
}

int ListboxEx::GetCurSel() const {
    const QListWidgetItem* item = currentItem();
    // Qt keeps the current item apart from the selection, so a row can be current after it was
    // deselected; that case also gives -1.
    return item != nullptr && item->isSelected() ? row(item) : -1;
}

void ListboxEx::SetCurSel(int index) {
    // Selecting from code emits none of the list's signals while the blocker lives, so connected
    // slots react to the user's choices and not to this call.
    const QSignalBlocker blocker(this);
    if (index < 0 || index >= count()) {
        clearSelection();
        // An index out of range, -1 included, removes both the selection and the current row.
        setCurrentRow(-1);
    } else {
        setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
        scrollToItem(item(index));
    }
    viewport()->update();
}

QString ListboxEx::GetText(int index) const {
    const QListWidgetItem* entry = item(index);
    // item() returns null for an index outside the list, which becomes an empty string here.
    return entry != nullptr ? entry->text() : QString();
}
