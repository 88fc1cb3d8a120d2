// The custom-drawn controls, looked at in their pixels and through the accessibility interface.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "controls/DialogUnits.h"
#include "controls/Fonts.h"
#include "controls/JpegButton.h"
#include "controls/JpegFrame.h"
#include "controls/ListboxEx.h"
#include "controls/Pictures.h"
#include "controls/TransparentStatic.h"
#include "controls/TransparentStatic2.h"
#include "ui/controls/PixelProbe.h"

namespace {

const QColor kHostColour(255, 0, 255); // what shows where a control draws nothing
// The state pictures are plain and far apart in colour, so a single pixel tells which of them is
// on screen.
const QColor kHover(220, 0, 0);
const QColor kNormal(0, 160, 0);
const QColor kPressed(240, 200, 0);
const QColor kDisabled(0, 0, 255);
const QColor kGrey(128, 128, 128);

// A window with a plain background, standing in for the pages' picture.
class Host : public QWidget {
public:
    Host() {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, kHostColour);
        setPalette(p);
        setFont(controls::DialogFont());
        resize(760, 300);
    }
    // Grabs the host over the child's area, so whatever a control leaves undrawn shows the host
    // colour. The child must be a direct child of the host, because its geometry is used as it is;
    // the image then starts at the child's top left corner.
    QImage Shot(const QWidget* child) { return grab(child->geometry()).toImage(); }
};

// The path is relative to the temporary directory set up in initTestCase. A failing QVERIFY here
// marks the test as failed but returns only from this helper, not from its caller.
void WritePicture(const QString& path, QColor colour) {
    QImage image(24, 12, QImage::Format_ARGB32);
    image.fill(colour);
    QVERIFY(image.save(path));
}

// A point just inside the corner, clear of the outermost pixels and of a centred caption, so it
// shows the background picture alone.
QColor Corner(const QImage& image) {
    return image.pixelColor(3, 3);
}

// True only if each pixel is within 2 of the host colour, which means the control drew nothing at
// all, text included.
bool AllHost(const QImage& image) {
    return pixels::CountNear(image, image.rect(), kHostColour, 2) == image.width() * image.height();
}

QAccessibleInterface* Accessible(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

} // namespace

class ControlsDrawnTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void dialogUnitsConvertEdges_data();
    void dialogUnitsConvertEdges();
    void fontsFromDescriptions_data();
    void fontsFromDescriptions();

    void buttonStatePictures();
    void buttonWithTwoPictures();
    void buttonWithoutPicturesKeepsOrdinaryLook();
    void missingPicturesLeaveControlsUndrawn();
    void sharedPicturesAreReadOnce();

    void frameRoundedBoxTextPlacement();
    void framePictureAndCentredText();

    void labelTextChangeLeavesNoTrace();
    void labelFontStyle();
    void linkLabel();

    void listboxItemsAndColours();

    void accessibleTextAndRoles();

private:
    // Deletes its directory when the test object is destroyed, after cleanupTestCase has left it.
    QTemporaryDir dir_;
    QString previous_;
};

// Runs once before the tests. The controls are given relative paths such as "Images\\hover.png",
// so the process moves into a temporary directory holding an Images folder of known pictures. If a
// check fails here, Qt Test does not run the test functions.
void ControlsDrawnTest::initTestCase() {
    QVERIFY(dir_.isValid());
    previous_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir_.path()));
    QVERIFY(QDir().mkdir("Images"));
    WritePicture("Images/hover.png", kHover);
    WritePicture("Images/normal.png", kNormal);
    WritePicture("Images/pressed.png", kPressed);
    WritePicture("Images/disabled.png", kDisabled);
    // This file exists but cannot be decoded, a different case from a file that is not there.
    QFile broken("Images/broken.png");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    // The font tests need Lato installed. Without it Qt would substitute another family and the
    // sizes and names checked later would be wrong, so the setup stops here.
    QCOMPARE(QFontInfo(QFont("Lato")).family(), QString("Lato"));
}

void ControlsDrawnTest::cleanupTestCase() {
    // The process must not stay inside the temporary directory, which is about to be deleted.
    QDir::setCurrent(previous_);
}

void ControlsDrawnTest::dialogUnitsConvertEdges_data() {
    QTest::addColumn<QRect>("units");
    QTest::addColumn<QRect>("pixels");
    // Neighbours share an edge: the status icon's right edge meets what follows at 81.
    QTest::newRow("status bar") << QRect(41, 46, 461, 24) << QRect(62, 75, 691, 39);
    QTest::newRow("status icon") << QRect(42, 52, 12, 12) << QRect(63, 85, 18, 19);
    QTest::newRow("alert icon") << QRect(9, 131, 14, 14) << QRect(14, 213, 21, 23);
    QTest::newRow("main window") << QRect(0, 0, 546, 422) << QRect(0, 0, 819, 686);
}

void ControlsDrawnTest::dialogUnitsConvertEdges() {
    QFETCH(QRect, units);
    QFETCH(QRect, pixels);
    QCOMPARE(controls::DialogUnits::ToPixels(units), pixels);
}

void ControlsDrawnTest::fontsFromDescriptions_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixelSize");
    // A negative height is the em; a positive one the cell, from the face's own ascent + descent
    // (Lato 1.2 em, Liberation Sans 1.117 em).
    QTest::newRow("dialog font") << -11 << "MS Shell Dlg"
                                 << "Liberation Sans" << 11;
    // The cell height is divided by the face's ratio and rounded: 13 / 1.2 = 10.8 gives 11 and 17
    // / 1.2 = 14.2 gives 14, while 13 / 1.117 = 11.6 gives 12 for the dialog face.
    QTest::newRow("button caption") << 13 << "Lato"
                                    << "Lato" << 11;
    QTest::newRow("title") << 17 << "Lato"
                           << "Lato" << 14;
    QTest::newRow("dialog cell") << 13 << "MS Shell Dlg"
                                 << "Liberation Sans" << 12;
}

void ControlsDrawnTest::fontsFromDescriptions() {
    QFETCH(int, height);
    QFETCH(QString, face);
    QFETCH(QString, family);
    QFETCH(int, pixelSize);
    const QFont font = controls::FontFromLogFont({height, 700, face});
    QCOMPARE(QFontInfo(font).family(), family);
    QCOMPARE(font.pixelSize(), pixelSize);
    QCOMPARE(font.weight(), QFont::Bold);
    // The dialog face named directly is drawn with the same font.
    controls::DialogFont();
    // Once DialogFont() has been called, the Windows face name resolves to this family even in a
    // plain QFont; the font it returns is not needed here.
    QCOMPARE(QFontInfo(QFont("MS Shell Dlg")).family(), QString("Liberation Sans"));
}

void ControlsDrawnTest::buttonStatePictures() {
    Host host;
    auto* button = new CJpegButton(&host);
    button->setGeometry(20, 20, 144, 39);
    // The order of the pictures is hover, normal, pressed, disabled, so the normal one comes
    // second. The call returns 1 when they are loaded.
    QCOMPARE(button->LoadStateImages("Images\\hover.png", "Images\\normal.png", "Images\\pressed.png",
                                     "Images\\disabled.png", "Troubleshoot"),
             1);
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QCOMPARE(button->state(), int(CJpegButton::StateNormal));
    QVERIFY(pixels::Near(Corner(host.Shot(button)), kNormal));

    QTest::mouseMove(button, QPoint(70, 10));
    // Polled because the hover state arrives with the processed mouse events; press and release
    // below take effect at once.
    QTRY_COMPARE_WITH_TIMEOUT(button->state(), int(CJpegButton::StateHover), 2000);
    QVERIFY(pixels::Near(Corner(host.Shot(button)), kHover));

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(70, 10));
    QCOMPARE(button->state(), int(CJpegButton::StatePressed));
    QVERIFY(pixels::Near(Corner(host.Shot(button)), kPressed));

    // Released over the button: the normal picture, until the mouse moves again.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(70, 10));
    QCOMPARE(button->state(), int(CJpegButton::StateNormal));
    QVERIFY(pixels::Near(Corner(host.Shot(button)), kNormal));
    // One press and release makes exactly one click, whatever pictures were shown in between.
    QCOMPARE(clicked.count(), 1);
    QTest::mouseMove(button, QPoint(72, 12));
    QTRY_COMPARE_WITH_TIMEOUT(button->state(), int(CJpegButton::StateHover), 2000);

    // The caption is black, and grey on the disabled picture.
    QImage shot = host.Shot(button);
    QVERIFY(pixels::Count(shot, shot.rect(), pixels::Dark) > 10);
    button->setEnabled(false);
    QCOMPARE(button->state(), int(CJpegButton::StateDisabled));
    shot = host.Shot(button);
    QVERIFY(pixels::Near(Corner(shot), kDisabled));
    // The disabled caption must be grey throughout: enough grey pixels, and not a single dark one
    // left from the black caption.
    QVERIFY(pixels::CountNear(shot, shot.rect(), kGrey, 16) > 10);
    QCOMPARE(pixels::Count(shot, shot.rect(), pixels::Dark), 0);

    button->setEnabled(true);
    // Enabling goes back to normal and not to hover, although the mouse was last moved over the
    // button.
    QCOMPARE(button->state(), int(CJpegButton::StateNormal));
    QVERIFY(pixels::Near(Corner(host.Shot(button)), kNormal));
}

void ControlsDrawnTest::buttonWithTwoPictures() {
    Host host;
    auto* button = new CJpegButton(&host);
    button->setGeometry(20, 20, 132, 23);
    QVERIFY(button->SetWhiteText());
    QCOMPARE(button->LoadImages("Images\\hover.png", "Images\\normal.png", "Login"), 1);
    // Set 0 is the first one loaded; a button that never loaded pictures reports -1.
    QCOMPARE(button->pictureSet(), 0);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // Pressed and disabled have no picture: the last picture stays, with its white caption.
    QTest::mouseMove(button, QPoint(60, 10));
    QTRY_COMPARE_WITH_TIMEOUT(button->state(), int(CJpegButton::StateHover), 2000);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(60, 10));
    // The press has no picture of its own, so the hover picture drawn just before it remains.
    QVERIFY(pixels::Near(Corner(host.Shot(button)), kHover));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 10));

    button->setEnabled(false);
    const QImage shot = host.Shot(button);
    // The release had already brought the normal picture back, so that is the one kept when the
    // button is disabled. The caption stays white and does not turn grey as it does with a
    // disabled picture.
    QVERIFY(pixels::Near(Corner(shot), kNormal));
    QVERIFY(pixels::CountNear(shot, shot.rect(), Qt::white, 30) > 10);
    QCOMPARE(pixels::CountNear(shot, shot.rect(), kGrey, 16), 0);
}

void ControlsDrawnTest::buttonWithoutPicturesKeepsOrdinaryLook() {
    Host host;
    auto* push = new CJpegButton(&host);
    push->setText("Plain");
    push->setGeometry(10, 10, 90, 26);
    auto* check = new CJpegButton(&host);
    check->setCheckable(true);
    check->setText("UEFI x64");
    check->setGeometry(10, 50, 120, 20);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // With no picture set the button draws itself as an ordinary Qt button, so it must differ from
    // the bare host.
    QCOMPARE(push->pictureSet(), -1);
    QVERIFY(!AllHost(host.Shot(push)));
    const QImage unchecked = host.Shot(check);
    QVERIFY(!AllHost(unchecked));
    // The click lands near the left edge, where a check box has its indicator.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, 10));
    QVERIFY(check->isChecked());
    QVERIFY(host.Shot(check) != unchecked);
}

void ControlsDrawnTest::missingPicturesLeaveControlsUndrawn() {
    Host host;
    auto* button = new CJpegButton(&host);
    button->setGeometry(10, 10, 60, 20);
    // The button reports a missing file with 0, while the frame below returns 1 for the same file.
    // In both cases nothing is drawn, not even the button's "Close" caption.
    QCOMPARE(button->LoadImages("Images\\gone.png", "Images\\gone.png", "Close"), 0);
    auto* frame = new CJpegFrame(&host);
    frame->setGeometry(10, 40, 120, 40);
    QCOMPARE(frame->SetPicture("Images\\gone.png", ""), 1);
    auto* undecodable = new CJpegFrame(&host);
    undecodable->setGeometry(10, 90, 120, 40);
    undecodable->SetPicture("Images\\broken.png", "Still here");
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QVERIFY(AllHost(host.Shot(button)));
    QVERIFY(AllHost(host.Shot(frame)));
    // Hovering, pressing and releasing all cause a repaint, and none of them may make the undrawn
    // button fall back to an ordinary look.
    QTest::mouseMove(button, QPoint(5, 5));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(AllHost(host.Shot(button)));
    // A picture that does not decode: its text is still drawn.
    const QImage shot = host.Shot(undecodable);
    QVERIFY(pixels::Count(shot, shot.rect(), pixels::Dark) > 10);
}

// A window's background is read and decoded once and then shared, whichever separator its path
// is written with; a missing one is a null image, looked for again at the next call.
void ControlsDrawnTest::sharedPicturesAreReadOnce() {
    WritePicture("Images/shared.png", kNormal);
    // The counter covers the whole process and earlier tests have already read pictures, so only
    // the difference is meaningful.
    const int readBefore = controls::PicturesReadSoFar().loaded;
    const QImage first = controls::LoadPicture("Images\\shared.png");
    QCOMPARE(first.pixelColor(3, 3), kNormal);
    // With the file gone, the next call can succeed only from the shared copy, and it asks with
    // the other separator.
    QVERIFY(QFile::remove("Images/shared.png"));
    QCOMPARE(controls::LoadPicture("Images/shared.png"), first);
    QCOMPARE(controls::PicturesReadSoFar().loaded, readBefore + 1);

    QVERIFY(controls::LoadPicture("Images\\later.png").isNull());
    QVERIFY(controls::LoadPicture("Images\\broken.png").isNull());
    // The file appears after a failed attempt; had the failure been remembered, the next call
    // would still return a null image.
    WritePicture("Images/later.png", kPressed);
    QCOMPARE(controls::LoadPicture("Images\\later.png").pixelColor(3, 3), kPressed);
}

void ControlsDrawnTest::frameRoundedBoxTextPlacement() {
    Host host;
    auto* frame = new CJpegFrame(&host);
    frame->setGeometry(10, 10, 691, 39);
    // Neither picture nor text yet: the colour is set here, the box is described through the
    // fields below, and the text follows at the end.
    frame->SetPicture("", "", 0xFF000000);
    frame->hadler.roundedBox = 1;
    frame->hadler.fillColour = 0xFFFFFAF5;
    frame->hadler.borderColour = 0xFFCF7E38;
    frame->hadler.borderWidth = 2;
    frame->hadler.cornerRadius = 5;
    frame->hadler.textInset = 26;
    frame->SetText("Input Missing. Enter details on all fields.");
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    const QImage shot = host.Shot(frame);
    // The text starts after the border and the inset, 2 + 26 = 28, and runs to the right edge of
    // the frame, 28 + 663 = 691.
    QCOMPARE(frame->hadler.RoundedBoxTextRect(frame->size()), QRect(28, 2, 663, 36));
    const QRect text = pixels::Bounds(shot, pixels::Dark);
    QVERIFY(!text.isNull());
    QVERIFY2(text.left() >= 28 && text.left() <= 30, qPrintable(QString::number(text.left())));
    // Vertically centred in the band from y = 2 to y = 37.
    const int bandCentre = 2 + 36 / 2;
    QVERIFY2(std::abs((text.top() + text.bottom()) / 2 - bandCentre) <= 3,
             qPrintable(QString("%1..%2").arg(text.top()).arg(text.bottom())));
    // A point above the line of text, where only the fill shows. The fill is written as alpha,
    // red, green, blue, so 0xFFFFFAF5 is an opaque FF FA F5.
    QVERIFY(pixels::Near(shot.pixelColor(100, 6), QColor(0xFF, 0xFA, 0xF5), 3));
    // The middle of the left edge, and below it of the right edge, must show the border. The
    // tolerance is wider than for the fill.
    QVERIFY(pixels::Near(shot.pixelColor(0, 19), QColor(0xCF, 0x7E, 0x38), 20));
    QVERIFY(pixels::Near(shot.pixelColor(690, 19), QColor(0xCF, 0x7E, 0x38), 20));
    // The rounded corner leaves the very corner pixel to the background.
    QVERIFY(pixels::Near(shot.pixelColor(0, 0), kHostColour, 40));
}

void ControlsDrawnTest::framePictureAndCentredText() {
    Host host;
    auto* frame = new CJpegFrame(&host);
    frame->setGeometry(10, 10, 603, 33);
    QCOMPARE(frame->SetPicture("Images\\normal.png", "Update Boot Configuration"), 1);
    auto* textOnly = new CJpegFrame(&host);
    textOnly->setGeometry(10, 60, 300, 30);
    // An empty picture path is not an error: the text is drawn straight on the host's background.
    textOnly->SetPicture("", "Centred");
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // Both frames must centre their text within 3 pixels in each direction; they differ only in
    // what lies behind it.
    for (CJpegFrame* f : {frame, textOnly}) {
        const QImage shot = host.Shot(f);
        QVERIFY(pixels::Near(Corner(shot), f == frame ? kNormal : kHostColour, 2));
        const QRect text = pixels::Bounds(shot, pixels::Dark);
        QVERIFY(!text.isNull());
        QVERIFY(std::abs((text.left() + text.right()) / 2 - f->width() / 2) <= 3);
        QVERIFY(std::abs((text.top() + text.bottom()) / 2 - f->height() / 2) <= 3);
    }
}

void ControlsDrawnTest::labelTextChangeLeavesNoTrace() {
    Host host;
    // Twenty wide letters reach well into the right half of the label, which the two letters set
    // later do not.
    auto* label = new CTransparentStatic("WWWWWWWWWWWWWWWWWWWW", &host);
    label->setGeometry(10, 10, 240, 20);
    label->SetTextColour(QColor(200, 0, 0));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QImage shot = host.Shot(label);
    const QRect rightHalf(120, 0, 120, 20);
    QVERIFY(pixels::CountNear(shot, rightHalf, QColor(200, 0, 0), 30) > 10);
    label->setText("WW");
    // Lets the repaint caused by the new text happen before the next grab.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    shot = host.Shot(label);
    // The label paints no background, so the old letters disappear only if what lies behind them
    // is drawn again; each pixel of the right half must be host colour.
    QCOMPARE(pixels::CountNear(shot, rightHalf, kHostColour, 2), rightHalf.width() * rightHalf.height());
    QVERIFY(pixels::CountNear(shot, QRect(0, 0, 40, 20), QColor(200, 0, 0), 30) > 0);
}

void ControlsDrawnTest::labelFontStyle() {
    Host host;
    auto* first = new CTransparentStatic("Version 1.0", &host);
    auto* second = new CTransparentStatic2("Note", &host);
    // The weight alone keeps the dialog face; giving a face as well, as in the next line, changes
    // the family. The pixel size stays that of the dialog font either way.
    first->SetFontStyle(700);
    second->SetFontStyle(600, "Lato");
    QCOMPARE(QFontInfo(first->font()).pixelSize(), controls::kDialogFontPixels);
    QCOMPARE(first->font().weight(), QFont::Bold);
    QCOMPARE(QFontInfo(second->font()).family(), QString("Lato"));
    QCOMPARE(QFontInfo(second->font()).pixelSize(), controls::kDialogFontPixels);
    QCOMPARE(second->font().weight(), QFont::DemiBold);
}

void ControlsDrawnTest::linkLabel() {
    Host host;
    // The <a> markup is what turns this label into a link.
    auto* link = new CTransparentStatic2("<a>View Details</a>", &host);
    link->setGeometry(10, 10, 120, 16);
    link->setCursor(Qt::PointingHandCursor);
    QSignalSpy clicked(link, &CTransparentStatic2::clicked);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    // The markup is not drawn: the text is as wide as the plain words.
    const QImage shot = host.Shot(link);
    // The wide tolerance takes in the blended edges of the letters, so the box covers the full
    // width of the words.
    const QRect ink = pixels::Bounds(shot, [](QColor c) { return pixels::Near(c, QColor(0, 102, 204), 60); });
    QVERIFY(!ink.isNull());
    // Drawn tags would make the text far wider than the words alone.
    QVERIFY(std::abs(ink.width() - QFontMetrics(link->font()).horizontalAdvance("View Details")) <= 3);
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(20, 8));
    QCOMPARE(clicked.count(), 1);

    // A plain label ignores clicks, so its parent gets them.
    auto* plain = new CTransparentStatic2("Home", &host);
    QVERIFY(!plain->IsClickable());
    connect(plain, &CTransparentStatic2::clicked, this, [] {});
    // Connecting anything to clicked is enough to make a plain label take clicks, even a handler
    // that does nothing.
    QVERIFY(plain->IsClickable());
}

void ControlsDrawnTest::listboxItemsAndColours() {
    Host host;
    auto* list = new ListboxEx(&host);
    // Edges 74 and 74 + 136 = 210 become 120 and 341 pixels, which gives the height of 221 used
    // below.
    list->setGeometry(controls::DialogUnits::ToPixels(8, 74, 93, 136));
    int index = 0;
    for (const char* text : {"PXE Server", "Antivirus", "Firewall", "PXE Media"}) {
        QCOMPARE(list->AddItem(text), index++);
    }
    QSignalSpy changed(list, &QListWidget::currentRowChanged);
    list->SetCurSel(1);
    // Selecting from code must not emit the signal; the spy is created after the entries are
    // added, so that adding them does not count either.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(list->GetCurSel(), 1);
    QCOMPARE(list->GetText(3), QString("PXE Media"));
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    QCOMPARE(list->visualItemRect(list->item(0)).height(), ListboxEx::kItemHeight);
    // Entries follow one another without a gap, each 80 pixels high.
    QCOMPARE(list->visualItemRect(list->item(1)).top(), list->visualItemRect(list->item(0)).top() + 80);
    // 4 × 80 pixels in a list 221 pixels high: it scrolls.
    QVERIFY(list->verticalScrollBar()->isVisible());
    QVERIFY(list->verticalScrollBar()->maximum() > 0);

    // Grabbed from the viewport because visualItemRect() gives its coordinates.
    const QImage shot = list->viewport()->grab().toImage();
    const QRect normal = list->visualItemRect(list->item(0));
    const QRect selected = list->visualItemRect(list->item(1));
    QVERIFY(
        pixels::Near(shot.pixelColor(normal.left() + 3, normal.top() + 3), ListboxEx::kNormalBackground, 1));
    QVERIFY(pixels::Near(shot.pixelColor(selected.left() + 3, selected.top() + 3),
                         ListboxEx::kSelectedBackground, 1));
    QVERIFY(pixels::CountNear(shot, selected, ListboxEx::kSelectedText, 25) > 10);
    // The selected entry draws its text in the selection colour only, so no dark pixel may remain
    // there, while the normal entry has plenty.
    QCOMPARE(pixels::Count(shot, selected, pixels::Dark), 0);
    QVERIFY(pixels::Count(shot, normal, pixels::Dark) > 10);
    // The text is centred in its entry.
    const QRect ink = pixels::Bounds(shot.copy(normal), pixels::Dark);
    // The copy starts at the entry's own top, so the middle is 80 / 2 = 40 wherever the entry lies
    // in the list.
    QVERIFY(std::abs((ink.top() + ink.bottom()) / 2 - 40) <= 3);
}

void ControlsDrawnTest::accessibleTextAndRoles() {
    Host host;
    auto* caption = new CJpegButton(&host);
    caption->LoadImages("Images\\normal.png", "Images\\normal.png", "Troubleshoot");
    auto* close = new CJpegButton(&host);
    close->LoadImages("Images\\normal.png", "Images\\normal.png", "");
    // A button showing only a picture has no caption to read out, so its name has to be given
    // separately.
    close->setAccessibleName("Close");
    auto* check = new CJpegButton(&host);
    check->setCheckable(true);
    check->setText("Legacy BIOS");
    auto* status = new CJpegFrame(&host);
    status->SetPicture("", "DHCP Server Connected Successfully!");
    auto* icon = new CJpegFrame(&host);
    // A frame with text is read as static text; one with only a picture is a graphic and takes its
    // name from the accessible name set below.
    icon->SetPicture("Images\\normal.png", "");
    icon->setAccessibleName("Status: success");
    auto* title = new CTransparentStatic("PXE Troubleshooting Tool", &host);
    auto* link = new CTransparentStatic2("<a>View Scope List</a>", &host);
    auto* list = new ListboxEx(&host);
    list->AddItem("PXE Server");
    list->AddItem("Antivirus");

    // One table for all the controls, so a new one needs only a new line here. The same button
    // class appears both as a button and, once checkable, as a check box.
    const struct {
        QWidget* widget;
        QAccessible::Role role;
        QString name;
    } cases[] = {
        {caption, QAccessible::Button, "Troubleshoot"},
        {close, QAccessible::Button, "Close"},
        {check, QAccessible::CheckBox, "Legacy BIOS"},
        {status, QAccessible::StaticText, "DHCP Server Connected Successfully!"},
        {icon, QAccessible::Graphic, "Status: success"},
        {title, QAccessible::StaticText, "PXE Troubleshooting Tool"},
        {link, QAccessible::Link, "View Scope List"},
    };
    for (const auto& c : cases) {
        QAccessibleInterface* iface = Accessible(c.widget);
        QVERIFY(iface != nullptr);
        QCOMPARE(iface->role(), c.role);
        QCOMPARE(iface->text(QAccessible::Name), c.name);
    }

    // The text follows changes.
    status->SetText("Failed to connect to DHCP server. ");
    // The trailing space of the message is not part of the name that is read out.
    QCOMPARE(Accessible(status)->text(QAccessible::Name), QString("Failed to connect to DHCP server."));
    title->setText("Version 1.0");
    QCOMPARE(Accessible(title)->text(QAccessible::Name), QString("Version 1.0"));

    // A link can be pressed by assistive technology.
    QSignalSpy clicked(link, &CTransparentStatic2::clicked);
    QAccessibleActionInterface* actions = Accessible(link)->actionInterface();
    QVERIFY(actions != nullptr);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Pressing through the accessibility interface must emit the same signal as a mouse click.
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.count(), 1);

    // The list's entries are read as its children.
    QAccessibleInterface* listIface = Accessible(list);
    QCOMPARE(listIface->role(), QAccessible::List);
    QStringList entries;
    // The names are gathered first and then looked up, so the order of the children and any
    // further ones do not matter.
    for (int i = 0; i < listIface->childCount(); ++i) {
        entries << listIface->child(i)->text(QAccessible::Name);
    }
    QVERIFY(entries.contains("PXE Server"));
    QVERIFY(entries.contains("Antivirus"));
}

// Supplies main() with the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_MAIN(ControlsDrawnTest)
#include "ControlsDrawnTest.moc"
