// The grid list control: columns and cells, pictures, row colours, the empty text, horizontal
// scrolling, the click notifications to its owner and what a screen reader reads.

#include "controls/GridListCtrlEx.h"
#include "controls/AppMessages.h"

#include <QAccessible>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <vector>

using winmsg::LPARAM;
using winmsg::UINT;
using winmsg::WPARAM;

namespace {

// The grid's parent, and so its owner: records every window message it receives.
class OwnerWindow : public QWidget {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Message&) const = default;
    };
    // Kept in order of arrival, because the notification test requires the link message to come
    // before the click message.
    std::vector<Message> messages;

protected:
    // The type check is what makes the downcast valid. Returning true marks the message as
    // handled; any other event must go on to QWidget, or the window would not behave as a normal
    // widget.
    bool event(QEvent* e) override {
        if (e->type() == winmsg::messageEventType()) {
            auto* m = static_cast<winmsg::MessageEvent*>(e);
            messages.push_back({m->message, m->wParam, m->lParam});
            return true;
        }
        return QWidget::event(e);
    }
};

// The tests look for these exact values, so they must differ from one another and from the white
// and black used elsewhere in the grid.
const QColor kAltBack(246, 250, 255);
const QColor kLink(22, 74, 170);
const QColor kHot(0, 85, 255);

QImage solid(const QColor& color) {
    QImage image(25, 25, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// The box of the pixels in `area` that are clearly darker than the background.
QRect inkBox(const QImage& image, const QRect& area) {
    // Starts as a null rectangle and grows by one pixel at a time, so an area without ink gives a
    // box whose isEmpty() is true. The limit is on brightness, not on hue: pure blue has a grey
    // value of 255 * 5 / 32 = 39 and counts as ink, which is why a picture has to be cut out of
    // the area before text is measured.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// Demands an exact match, so blended pixels at the edges of letters do not count; one pixel in the
// full colour is enough. Building the QColor from the pixel drops its alpha.
bool hasColor(const QImage& image, const QRect& area, const QColor& color) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (QColor(image.pixel(x, y)) == color) {
                return true;
            }
        }
    }
    return false;
}

// Grabs the viewport and not the whole grid, which leaves the header out and makes image
// coordinates agree with visualRect().
QImage grabCells(CGridListCtrlEx& grid) {
    return grid.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class GridListCtrlExTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again for each data row, so no columns,
    // rows or messages carry over. The grid is a child of the owner window and is deleted with it
    // in cleanup(); the pointer is valid only between the two.
    void init() {
        owner = std::make_unique<OwnerWindow>();
        owner->resize(700, 300);
        grid = new CGridListCtrlEx(owner.get());
        grid->setGeometry(0, 0, 700, 300);
    }
    void cleanup() { owner.reset(); }

    // The scope list's shape: a hidden label column, then text columns and a link column.
    void columnsAndCells() {
        // The hidden label takes grid column 0, so grid column n is model column n - 1 throughout
        // these tests: "Scope " is column 1 for the grid and section 0 for the model.
        QCOMPARE(grid->InsertHiddenLabelColumn(), 0);
        QCOMPARE(grid->InsertColumnTrait(1, "Scope ", Qt::AlignLeft, 200), 1);
        QCOMPARE(grid->InsertColumnTrait(2, "Status", Qt::AlignCenter, 180), 2);
        QCOMPARE(grid->InsertColumnTrait(3, "Action", Qt::AlignLeft, 120,
                                         CGridColumnTrait::HyperLink(kLink, kHot)),
                 3);
        QCOMPARE(grid->GetColumnCount(), 4);
        QCOMPARE(grid->model()->columnCount(), 3); // the label column is never on screen
        QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QString("Scope "));
        QCOMPARE(grid->columnWidth(0), 200);
        // The column was inserted with AlignCenter, which combines horizontal and vertical
        // centring; only the horizontal part is reported back.
        QCOMPARE(grid->GetColumnAlignment(2), Qt::AlignHCenter);
        QVERIFY(grid->GetColumnTrait(3).isHyperLink());

        QCOMPARE(grid->InsertItem(0, "10.0.0.0"), 0);
        // A position past the end appends: 99 is asked for and row 1 is returned.
        QCOMPARE(grid->InsertItem(99, "10.1.0.0"), 1);
        QVERIFY(grid->SetItemData(1, 1));
        QVERIFY(grid->SetItemText(1, 1, "10.1.0.0"));
        QVERIFY(grid->SetItemText(1, 3, "Update"));
        // With columns 0 to 3 and rows 0 to 1 present, the first index past either end is refused
        // with false.
        QVERIFY(!grid->SetItemText(1, 4, "beyond the last column"));
        QVERIFY(!grid->SetItemText(2, 1, "beyond the last row"));
        // Column 0 still holds the text given to InsertItem, separate from the visible column 1
        // set above.
        QCOMPARE(grid->GetItemText(1, 0), QString("10.1.0.0"));
        QCOMPARE(grid->GetItemText(1, 3), QString("Update"));
        QCOMPARE(grid->GetItemData(1), std::intptr_t(1));
        // Row 0 was inserted with a label but its column 1 was never set: the label text does not
        // spill into the visible columns.
        QCOMPARE(grid->GetItemText(0, 1), QString());

        QVERIFY(grid->DeleteAllItems());
        QCOMPARE(grid->GetItemCount(), 0);
        QVERIFY(!grid->DeleteColumn(0)); // the label column goes last
        // Counting down removes the visible columns first, so column 0 is the only one left when
        // its turn comes. Going up would fail at once, as the check above shows.
        for (int col = grid->GetColumnCount() - 1; col >= 0; --col) {
            QVERIFY(grid->DeleteColumn(col));
        }
        QCOMPARE(grid->GetColumnCount(), 0);
        QCOMPARE(grid->InsertHiddenLabelColumn(), 0);
    }

    void alignment_data() {
        QTest::addColumn<int>("align");
        QTest::newRow("left") << int(Qt::AlignLeft);
        QTest::newRow("centre") << int(Qt::AlignHCenter);
        QTest::newRow("right") << int(Qt::AlignRight);
    }
    void alignment() {
        QFETCH(int, align);
        grid->InsertHiddenLabelColumn();
        grid->InsertColumnTrait(1, "Name", Qt::Alignment(align), 300);
        grid->InsertItem(0, "WWWW");
        // InsertItem fills only the hidden label, so the text to be measured has to be set on
        // column 1 as well.
        grid->SetItemText(0, 1, "WWWW");
        owner->show();
        const QRect cell = grid->visualRect(grid->model()->index(0, 0));
        const QRect ink = inkBox(grabCells(*grid), cell);
        QVERIFY(!ink.isEmpty());
        // The cell is 300 pixels wide and the text much narrower, so an edge gap below 10 pixels,
        // or a centre within 2, can only come from the requested alignment.
        if (align == Qt::AlignLeft) {
            QVERIFY2(ink.left() - cell.left() < 10, qPrintable(QString::number(ink.left())));
        } else if (align == Qt::AlignRight) {
            QVERIFY2(cell.right() - ink.right() < 10, qPrintable(QString::number(ink.right())));
        } else {
            QVERIFY2(qAbs(ink.center().x() - cell.center().x()) <= 2,
                     qPrintable(QString::number(ink.center().x())));
        }
    }

    // Pictures of the image list in front of the text; an index the list lacks draws nothing.
    void imagesInCells() {
        CGridImageList images(25, 25);
        images.Add(solid(Qt::red));
        images.Add(solid(Qt::green));
        images.Add(solid(Qt::blue));
        // A file that cannot be loaded gives -1 and takes no index, so red, green and blue remain
        // 0, 1 and 2.
        QCOMPARE(images.Add(QString("no-such-picture.png")), -1);
        grid->SetImageList(images);
        grid->InsertHiddenLabelColumn();
        grid->InsertColumnTrait(1, "Name", Qt::AlignLeft, 200);
        grid->InsertColumnTrait(2, "Status", Qt::AlignLeft, 200);
        for (int row = 0; row < 3; ++row) {
            grid->InsertItem(row, "check");
            grid->SetItemText(row, 2, "Success");
        }
        QVERIFY(grid->SetCellImage(0, 2, 2));
        // Index 9 is accepted and stored although the list ends at 2; it is only at drawing time
        // that it has no effect.
        QVERIFY(grid->SetCellImage(2, 2, 9));
        QCOMPARE(grid->GetCellImage(0, 2), 2);
        // A cell that was never given a picture reports -1.
        QCOMPARE(grid->GetCellImage(1, 2), -1);
        QCOMPARE(grid->GetItemCount(), 3);
        // The rows must hold the 25 pixel picture with at least 2 pixels to spare.
        QVERIFY(grid->rowHeight(0) >= 27);
        owner->show();

        const QImage shot = grabCells(*grid);
        const QRect withImage = grid->visualRect(grid->model()->index(0, 1));
        // 15 pixels in from the cell's left edge falls in the middle of the picture, which starts
        // after a 3 pixel margin and is 25 wide.
        QCOMPARE(QColor(shot.pixel(withImage.left() + 15, withImage.center().y())), QColor(Qt::blue));
        // The text follows the picture; without one it starts at the cell's edge.
        const QRect afterImage = withImage.adjusted(3 + 25, 0, 0, 0);
        QVERIFY(inkBox(shot, afterImage).left() > afterImage.left());
        QVERIFY(inkBox(shot, grid->visualRect(grid->model()->index(1, 1))).left() < withImage.left() + 10);
        // Row 1 has no picture index and row 2 has the index the list lacks; neither may show a
        // colour from the list.
        for (int row : {1, 2}) {
            const QRect cell = grid->visualRect(grid->model()->index(row, 1));
            for (const QColor& c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
                QVERIFY(!hasColor(shot, cell, c));
            }
        }
    }

    void alternateRowsAndRowHeight() {
        CGridRowTraitXP rows;
        rows.SetAltRowColors(Qt::black, kAltBack);
        grid->SetDefaultRowTrait(rows);
        // The margin is a factor on the font height, not a number of pixels: a font 16 pixels high
        // gives rows of 48.
        grid->SetCellMargin(3.0);
        grid->InsertHiddenLabelColumn();
        grid->InsertColumnTrait(1, "Name", Qt::AlignLeft, 300);
        for (int row = 0; row < 3; ++row) {
            grid->InsertItem(row, "rule");
            grid->SetItemText(row, 1, "rule");
        }
        owner->show();
        QCOMPARE(grid->rowHeight(1), qRound(grid->fontMetrics().height() * 3.0));
        const QImage shot = grabCells(*grid);
        // Rows count from 0, so the alternate colour falls on the odd ones, here only row 1.
        const QColor expected[] = {Qt::white, kAltBack, Qt::white};
        for (int row = 0; row < 3; ++row) {
            const QRect cell = grid->visualRect(grid->model()->index(row, 0));
            // Sampled near the top right corner of the cell, away from the left-aligned word, so
            // that a letter cannot be mistaken for the background.
            QCOMPARE(QColor(shot.pixel(cell.right() - 3, cell.top() + 2)), expected[row]);
            // Black text on both kinds of row.
            QVERIFY(!inkBox(shot, cell).isEmpty());
        }
    }

    void emptyText() {
        grid->InsertHiddenLabelColumn();
        grid->InsertColumnTrait(1, "Name", Qt::AlignLeft, 300);
        grid->SetEmptyMarkupText("Everything's Alright!. No Issues to Show");
        owner->show();
        // The empty text is looked for in the top 40 pixels of the viewport, where the first row
        // would otherwise be.
        const QRect top(0, 0, grid->viewport()->width(), 40);
        QVERIFY(!inkBox(grabCells(*grid), top).isEmpty());
        QCOMPARE(grid->accessibleDescription(), QString("Everything's Alright!. No Issues to Show"));

        // The row count decides, not the content: one row with no text at all is enough to remove
        // the message, from the screen and from the accessible description.
        grid->InsertItem(0, QString()); // a row without text: nothing dark left on screen
        QVERIFY(inkBox(grabCells(*grid), top).isEmpty());
        QCOMPARE(grid->accessibleDescription(), QString());

        // Removing the last row brings the message back without setting it again.
        grid->DeleteAllItems();
        QVERIFY(!inkBox(grabCells(*grid), top).isEmpty());
    }

    void horizontalScrolling_data() {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<bool>("scrolls");
        // 200 + 300 + 400 = 900 pixels cannot fit in 500, while the 250 of the other case do.
        QTest::newRow("troubleshoot results 200+300+400 in 500") << QList<int>{200, 300, 400} << true;
        QTest::newRow("narrow columns") << QList<int>{100, 150} << false;
    }
    void horizontalScrolling() {
        QFETCH(QList<int>, widths);
        QFETCH(bool, scrolls);
        grid->resize(500, 150);
        grid->InsertHiddenLabelColumn();
        for (int i = 0; i < widths.size(); ++i) {
            grid->InsertColumnTrait(i + 1, QString("C%1").arg(i), Qt::AlignLeft, widths[i]);
        }
        grid->InsertItem(0, "row");
        owner->show();
        // Polled, since the scroll bar is shown or hidden by layout work that may finish only
        // after show().
        QTRY_COMPARE(grid->horizontalScrollBar()->isVisible(), scrolls);
        if (scrolls) {
            const int total = widths[0] + widths[1] + widths[2];
            // The range is in pixels, and at its end the last column touches the right edge of the
            // viewport. The sum above reads three widths, so a scrolling data row must have three
            // columns.
            QCOMPARE(grid->horizontalScrollBar()->maximum(), total - grid->viewport()->width());
        }
    }

    // The expected messages are a flat list of threes: message, row, column. An empty list means
    // that the owner must hear nothing, as with the right button.
    void notifications_data() {
        QTest::addColumn<int>("column");    // grid column clicked in
        QTest::addColumn<bool>("nearLeft"); // near the cell's left edge (on the text) or its right
        QTest::addColumn<bool>("belowRows");
        QTest::addColumn<int>("button");
        QTest::addColumn<QList<int>>("expected"); // message, row, column, ...
        const int link = int(winmsg::UWM_GRID_LINK_CLICKED);
        const int click = int(winmsg::UWM_GRID_CLICKED);
        // A click on link text sends both messages, the link one first; beside the text in the
        // same cell only the plain click is sent.
        QTest::newRow("link text: link, then click")
            << 3 << true << false << int(Qt::LeftButton) << QList<int>{link, 1, 3, click, 1, 3};
        QTest::newRow("link cell beside its text")
            << 3 << false << false << int(Qt::LeftButton) << QList<int>{click, 1, 3};
        QTest::newRow("text cell") << 1 << true << false << int(Qt::LeftButton) << QList<int>{click, 1, 1};
        // Below the last row there is no row to name, so -1 is sent, but the column is still
        // reported.
        QTest::newRow("below the last row")
            << 3 << true << true << int(Qt::LeftButton) << QList<int>{click, -1, 3};
        QTest::newRow("right button") << 3 << true << false << int(Qt::RightButton) << QList<int>{};
    }
    void notifications() {
        QFETCH(int, column);
        QFETCH(bool, nearLeft);
        QFETCH(bool, belowRows);
        QFETCH(int, button);
        QFETCH(QList<int>, expected);
        grid->InsertHiddenLabelColumn();
        grid->InsertColumnTrait(1, "Scope ", Qt::AlignLeft, 150);
        grid->InsertColumnTrait(2, "Status", Qt::AlignLeft, 150);
        grid->InsertColumnTrait(3, "Action", Qt::AlignLeft, 180, CGridColumnTrait::HyperLink(kLink, kHot));
        for (int row = 0; row < 2; ++row) {
            grid->InsertItem(row, "scope");
            grid->SetItemText(row, 1, "10.0.0.0");
            grid->SetItemText(row, 3, "Update");
        }
        owner->show();
        QVERIFY(QTest::qWaitForWindowExposed(owner.get()));

        // The row clicked is row 1, the last one. The column is reduced by one because the model
        // does not have the label column.
        const QRect cell = grid->visualRect(grid->model()->index(1, column - 1));
        // 8 pixels from the left edge lands on the left-aligned text; 4 pixels from the right edge
        // is well past a short word in a column at least 150 wide.
        QPoint at(nearLeft ? cell.left() + 8 : cell.right() - 4, cell.center().y());
        if (belowRows) {
            // Three row heights below the last row is empty viewport, still under the same column.
            at.setY(cell.bottom() + 3 * cell.height());
        }
        QTest::mouseClick(grid->viewport(), Qt::MouseButton(button), {}, at);

        std::vector<OwnerWindow::Message> want;
        // The row travels in wParam and the column in lParam.
        for (int i = 0; i < expected.size(); i += 3) {
            want.push_back(
                {UINT(expected[i]), WPARAM(std::intptr_t(expected[i + 1])), LPARAM(expected[i + 2])});
        }
        // The counts are compared first: a failed QCOMPARE leaves the function, so the loop cannot
        // index past a shorter list.
        QCOMPARE(owner->messages.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            QCOMPARE(owner->messages[i].message, want[i].message);
            QCOMPARE(owner->messages[i].wParam, want[i].wParam);
            QCOMPARE(owner->messages[i].lParam, want[i].lParam);
        }
    }

    void notificationsGoToTheNamedOwner() {
        OwnerWindow other;
        // From here messages go to the named window and no longer to the parent, which must
        // receive none.
        grid->SetOwner(&other);
        grid->InsertHiddenLabelColumn();
        grid->InsertColumnTrait(1, "Name", Qt::AlignLeft, 150);
        grid->InsertItem(0, "a");
        owner->show();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(10, 5));
        QCOMPARE(other.messages.size(), std::size_t(1));
        QVERIFY(owner->messages.empty());
    }

    // Link text in its link colour, in its hot colour while the mouse is over it.
    void linkColours() {
        grid->InsertHiddenLabelColumn();
        grid->InsertColumnTrait(1, "Action", Qt::AlignLeft, 180, CGridColumnTrait::HyperLink(kLink, kHot));
        grid->InsertItem(0, "scope");
        grid->SetItemText(0, 1, "Configure");
        grid->InsertItem(1, "scope");
        owner->show();
        QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
        const QRect cell = grid->visualRect(grid->model()->index(0, 0));
        QVERIFY(hasColor(grabCells(*grid), cell, kLink));
        QVERIFY(!hasColor(grabCells(*grid), cell, kHot));

        QTest::mouseMove(grid->viewport(), QPoint(cell.left() + 8, cell.center().y()));
        // Polled because the hover colour appears only once the move has been processed and the
        // cell is painted again.
        QTRY_VERIFY(hasColor(grabCells(*grid), cell, kHot));
        QCOMPARE(grid->viewport()->cursor().shape(), Qt::PointingHandCursor);

        // Still inside the same cell but beyond the word: both the hot colour and the hand cursor
        // belong to the text, not to the cell.
        QTest::mouseMove(grid->viewport(), QPoint(cell.right() - 4, cell.center().y()));
        QTRY_VERIFY(!hasColor(grabCells(*grid), cell, kHot));
        QCOMPARE(grid->viewport()->cursor().shape(), Qt::ArrowCursor);
    }

    // A screen reader reads the visible columns as a table: no trace of the label column.
    void accessibleTable() {
        grid->setAccessibleName("Results");
        grid->InsertHiddenLabelColumn();
        grid->InsertColumnTrait(1, "Name", Qt::AlignLeft, 200);
        grid->InsertColumnTrait(2, "Status", Qt::AlignLeft, 300);
        const char* rows[][2] = {{"PXE Server", "Success"}, {"Antivirus", "Warning"}};
        for (int row = 0; row < 2; ++row) {
            grid->InsertItem(row, rows[row][0]);
            grid->SetItemText(row, 1, rows[row][0]);
            grid->SetItemText(row, 2, rows[row][1]);
        }
        owner->show();
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(grid);
        QVERIFY(iface != nullptr);
        QCOMPARE(iface->role(), QAccessible::Table);
        QCOMPARE(iface->text(QAccessible::Name), QString("Results"));
        QAccessibleTableInterface* table = iface->tableInterface();
        QVERIFY(table != nullptr);
        // The table has two columns although the grid has three, and column index 1 is therefore
        // "Status", counted as the model counts.
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->columnDescription(1), QString("Status"));
        QAccessibleInterface* cell = table->cellAt(1, 1);
        QVERIFY(cell != nullptr);
        QCOMPARE(cell->text(QAccessible::Name), QString("Warning"));
        // Cells must be announced as read-only.
        QVERIFY(!cell->state().editable);
    }

private:
    // Owns the window and, through Qt's parent relation, the grid that the raw pointer below
    // refers to.
    std::unique_ptr<OwnerWindow> owner;
    CGridListCtrlEx* grid = nullptr;
};

QTEST_MAIN(GridListCtrlExTest)
#include "GridListCtrlExTest.moc"
