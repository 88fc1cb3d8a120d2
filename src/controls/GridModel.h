#pragma once
// The rows of CGridListCtrlEx: for each row its label (the hidden label column's text, read as
// the row's header), its item data and one cell per visible column (text and image-list index).
// Rows are kept in a vector and cells in a deque (row after row, so that a growing grid never
// copies them), both found by their numbers: filling a grid of a hundred thousand rows takes
// time and memory in proportion to its rows; nothing is kept per cell beyond its text and
// picture.
//
// Column numbers here are the model's: the visible columns, from 0.

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <deque>
#include <vector>

class CGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The role under which a cell gives its image-list index (absent: no picture).
    static constexpr int ImageRole = Qt::UserRole + 1;

    explicit CGridModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Columns: a title and the alignment of title and cells.
    void insertColumn(int position, const QString& title, Qt::Alignment align);
    void removeColumn(int column);
    void removeAllColumns();

    // Rows. `position` is clamped to the rows there are; the row's index is returned.
    int insertRow(int position, const QString& label);
    void removeAllRows();

    // Outside the grid nothing is stored and false comes back; reads give empty values.
    bool setText(int row, int column, const QString& text);
    QString text(int row, int column) const;
    bool setLabel(int row, const QString& label);
    QString label(int row) const;
    bool setItemData(int row, std::intptr_t data);
    std::intptr_t itemData(int row) const;
    bool setImage(int row, int column, int image);
    int image(int row, int column) const;

private:
    struct Cell {
        QString text;
        int image = -1;
    };
    struct Row {
        QString label;
        std::intptr_t data = 0;
    };
    struct Column {
        QString title;
        Qt::Alignment align;
    };

    bool holds(int row, int column) const;
    Cell& cell(int row, int column);
    const Cell& cell(int row, int column) const;

    std::vector<Row> rows_;
    std::vector<Column> columns_;
    std::deque<Cell> cells_; // rows_.size() * columns_.size(), row after row
};
