/*
 * Holds the grid's rows, columns and cells and serves them to views through Qt's table model
 * interface. The cells lie row after row in a single deque whose size must stay rows times
 * columns, since a cell is found by arithmetic alone. Inserting a row therefore adds one run of
 * cells, while inserting or removing a column rebuilds the deque. Structural changes run between
 * Qt's begin and end calls, and changes of text, picture or label emit their own signals, which
 * keeps attached views in step.
 */
#include "controls/GridModel.h"

#include <algorithm>
#include <iterator>

CGridModel::CGridModel(QObject* parent) : QAbstractTableModel(parent) {}

int CGridModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

bool CGridModel::holds(int row, int column) const {
    return row >= 0 && row < rowCount() && column >= 0 && column < columnCount();
}

// With three columns, row 2, column 1 is cell 2 * 3 + 1 = 7. There is no range check here: callers
// ask holds() first.
CGridModel::Cell& CGridModel::cell(int row, int column) {
    return cells_[static_cast<std::size_t>(row) * columns_.size() + static_cast<std::size_t>(column)];
}

const CGridModel::Cell& CGridModel::cell(int row, int column) const {
    return cells_[static_cast<std::size_t>(row) * columns_.size() + static_cast<std::size_t>(column)];
}

QVariant CGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !holds(index.row(), index.column())) {
        return {};
    }
    const Cell& shown = cell(index.row(), index.column());
    if (role == Qt::DisplayRole) {
        return shown.text;
    }
    // A cell without a picture gives an invalid QVariant, by which the delegate knows to leave no
    // room for one.
    if (role == ImageRole && shown.image >= 0) {
        return shown.image;
    }
    return {};
}

QVariant CGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= columnCount()) {
            return {};
        }
        const Column& column = columns_[static_cast<std::size_t>(section)];
        if (role == Qt::DisplayRole) {
            return column.title;
        }
        if (role == Qt::TextAlignmentRole) {
            return QVariant::fromValue(column.align | Qt::AlignVCenter);
        }
        return {};
    }
    if (section < 0 || section >= rowCount() || role != Qt::DisplayRole) {
        return {};
    }
    return rows_[static_cast<std::size_t>(section)].label;
}

Qt::ItemFlags CGridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void CGridModel::insertColumn(int position, const QString& title, Qt::Alignment align) {
    position = std::clamp(position, 0, columnCount());
    beginInsertColumns(QModelIndex(), position, position);
    // The old count is the row length in cells_ until the rebuild is done; columns_ grows only
    // afterwards.
    const std::size_t oldColumns = columns_.size();
    std::deque<Cell> cells;
    // Each row is moved over in two parts with an empty cell between them: rows a b and c d with a
    // column inserted at 1 become a _ b and c _ d. With no columns before, each row just gets its
    // one empty cell.
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        const auto first = cells_.begin() + static_cast<std::ptrdiff_t>(row * oldColumns);
        std::move(first, first + position, std::back_inserter(cells));
        cells.emplace_back();
        std::move(first + position, first + static_cast<std::ptrdiff_t>(oldColumns),
                  std::back_inserter(cells));
    }
    cells_ = std::move(cells);
    columns_.insert(columns_.begin() + position, Column{title, align});
    endInsertColumns();
}

void CGridModel::removeColumn(int column) {
    if (column < 0 || column >= columnCount()) {
        return;
    }
    beginRemoveColumns(QModelIndex(), column, column);
    const std::size_t oldColumns = columns_.size();
    std::deque<Cell> cells;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        // The remainder is the cell's column: removing column 1 of three leaves out cells 1, 4, 7
        // and so on. The range check above ensures that oldColumns is not zero.
        if (i % oldColumns != static_cast<std::size_t>(column)) {
            cells.push_back(std::move(cells_[i]));
        }
    }
    cells_ = std::move(cells);
    columns_.erase(columns_.begin() + column);
    endRemoveColumns();
}

void CGridModel::removeAllColumns() {
    // With no columns the range below would run from 0 to -1, which Qt does not accept.
    if (columns_.empty()) {
        return;
    }
    beginRemoveColumns(QModelIndex(), 0, columnCount() - 1);
    columns_.clear();
    std::deque<Cell>().swap(cells_);
    endRemoveColumns();
}

int CGridModel::insertRow(int position, const QString& label) {
    position = std::clamp(position, 0, rowCount());
    beginInsertRows(QModelIndex(), position, position);
    rows_.insert(rows_.begin() + position, Row{label, 0});
    // With three columns, a row at position 2 starts at cell 6. Without columns nothing is
    // inserted, and the row has only its label and data.
    cells_.insert(cells_.begin() +
                      static_cast<std::ptrdiff_t>(static_cast<std::size_t>(position) * columns_.size()),
                  columns_.size(), Cell{});
    endInsertRows();
    return position;
}

void CGridModel::removeAllRows() {
    if (rows_.empty()) {
        return;
    }
    beginRemoveRows(QModelIndex(), 0, rowCount() - 1);
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<Row>().swap(rows_);
    std::deque<Cell>().swap(cells_);
    endRemoveRows();
}

bool CGridModel::setText(int row, int column, const QString& text) {
    if (!holds(row, column)) {
        return false;
    }
    // The store comes first because the index declared next is also named cell and hides the
    // method.
    cell(row, column).text = text;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
    return true;
}

QString CGridModel::text(int row, int column) const {
    return holds(row, column) ? cell(row, column).text : QString();
}

bool CGridModel::setLabel(int row, const QString& label) {
    if (row < 0 || row >= rowCount()) {
        return false;
    }
    rows_[static_cast<std::size_t>(row)].label = label;
    // The label is served as a vertical header, so views learn of it by this signal and not by
    // dataChanged.
    emit headerDataChanged(Qt::Vertical, row, row);
    return true;
}

QString CGridModel::label(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)].label : QString();
}

bool CGridModel::setItemData(int row, std::intptr_t data) {
    if (row < 0 || row >= rowCount()) {
        return false;
    }
    // No signal is needed, as data() and headerData() do not give this value out.
    rows_[static_cast<std::size_t>(row)].data = data;
    return true;
}

std::intptr_t CGridModel::itemData(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)].data : 0;
}

bool CGridModel::setImage(int row, int column, int image) {
    if (!holds(row, column)) {
        return false;
    }
    // Every negative number is stored as -1. The upper end is not checked, since the model does
    // not know the image list.
    cell(row, column).image = image >= 0 ? image : -1;
    const QModelIndex cell = index(row, column);
    emit dataChanged(cell, cell, {ImageRole});
    return true;
}

int CGridModel::image(int row, int column) const {
    return holds(row, column) ? cell(row, column).image : -1;
}
