// The animated picture and the group box.

#include "controls/PictureEx.h"
#include "controls/XPGroupBox.h"

#include <QAccessible>
#include <QDir>
#include <QMovie>
#include <QTest>

namespace {

const QColor kBorder(224, 227, 233);
const QColor kTitleBack(244, 249, 255);
const QColor kClientBack(224, 237, 248);

// A parent painted in a colour no control here uses, to see where a control draws nothing.
std::unique_ptr<QWidget> redParent(QSize size) {
    // Controls created with this widget as parent are deleted with it, so the tests keep only raw
    // pointers to them.
    auto parent = std::make_unique<QWidget>();
    parent->resize(size);
    parent->setAutoFillBackground(true);
    QPalette colours = parent->palette();
    colours.setColor(QPalette::Window, Qt::red);
    parent->setPalette(colours);
    return parent;
}

QImage shot(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QString loaderPath() {
    // BWR_SOURCE_DIR must name the source tree; if it is not set, the path becomes
    // "/Images/loader.gif" and loading fails.
    return qEnvironmentVariable("BWR_SOURCE_DIR") + "/Images/loader.gif";
}

} // namespace

class KitsTest : public QObject {
    Q_OBJECT

private slots:
    void pictureStartsAndStops() {
        auto parent = redParent({60, 60});
        auto* picture = new CPictureEx(parent.get());
        picture->setGeometry(0, 0, 40, 40); // larger than the 30x32 GIF: a white margin
        QVERIFY(picture->Load(loaderPath()));
        picture->SetBkColor(Qt::white);
        QVERIFY(picture->movie()->frameCount() > 1);
        parent->show();
        QCOMPARE(QColor(shot(*picture).pixel(1, 1)), QColor(Qt::white));
        // Loading shows the picture but does not start it.
        QVERIFY(!picture->IsPlaying());

        QVERIFY(picture->Start());
        QVERIFY(picture->IsPlaying());
        // Waiting for frame 2 proves that the animation advances by itself, not just that a first
        // frame was shown.
        QTRY_VERIFY_WITH_TIMEOUT(picture->movie()->currentFrameNumber() >= 2, 3000);

        picture->Stop();
        QVERIFY(!picture->IsPlaying());
        // Stopping must hold the current frame rather than return to the first, so its number is
        // compared again after the wait.
        const int held = picture->movie()->currentFrameNumber();
        QTest::qWait(300); // several frame periods of the GIF
        QCOMPARE(picture->movie()->currentFrameNumber(), held);

        QVERIFY(picture->Start());
        // Compared for difference and not for a larger number, because the GIF may have wrapped
        // round to its first frame.
        QTRY_VERIFY_WITH_TIMEOUT(picture->movie()->currentFrameNumber() != held, 3000);
        QCOMPARE(QAccessible::queryAccessibleInterface(picture)->role(), QAccessible::Animation);
    }

    // The pages name their pictures the Windows way, relative to the current directory.
    void pictureLoadsWindowsStylePath() {
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(qEnvironmentVariable("BWR_SOURCE_DIR")));
        CPictureEx picture;
        const bool loaded = picture.Load("Images\\loader.gif");
        // The directory is restored before the result is checked: a failed QVERIFY returns at once
        // and would leave the later tests in the wrong directory.
        QDir::setCurrent(before);
        QVERIFY(loaded);
    }

    void missingPictureDrawsNothing() {
        auto parent = redParent({40, 40});
        auto* picture = new CPictureEx(parent.get());
        picture->setGeometry(0, 0, 40, 40);
        // After a failed load Start() must refuse too, and the parent's red must show through near
        // two opposite corners and in the middle.
        QVERIFY(!picture->Load("Images\\no-such-loader.gif"));
        QVERIFY(!picture->Start());
        parent->show();
        const QImage image = shot(*parent);
        for (const QPoint& p : {QPoint(1, 1), QPoint(20, 20), QPoint(38, 38)}) {
            QCOMPARE(QColor(image.pixel(p)), QColor(Qt::red));
        }
    }

    void groupBoxColours_data() {
        QTest::addColumn<bool>("twoBackgrounds");
        QTest::addColumn<QColor>("titleBand");
        QTest::addColumn<QColor>("client");
        QTest::newRow("title and client backgrounds") << true << kTitleBack << kClientBack;
        // Without a separate title background both sample points must show the same white.
        QTest::newRow("one background") << false << QColor(Qt::white) << QColor(Qt::white);
    }
    void groupBoxColours() {
        QFETCH(bool, twoBackgrounds);
        QFETCH(QColor, titleBand);
        QFETCH(QColor, client);
        auto parent = redParent({200, 340});
        auto* box = new CXPGroupBox(parent.get());
        // The sample points below follow from this size: the last column is 141, the last row 335,
        // and 71 and 168 are the middles.
        box->setGeometry(0, 0, 142, 336);
        box->SetBorderColor(kBorder);
        if (twoBackgrounds) {
            box->SetBackgroundColor(kTitleBack, kClientBack);
        } else {
            box->SetBackgroundColor(Qt::white);
        }
        parent->show();
        const QImage image = shot(*box);
        QCOMPARE(QColor(image.pixel(71, 0)), kBorder);        // top edge
        QCOMPARE(QColor(image.pixel(0, 168)), kBorder);       // left edge
        QCOMPARE(QColor(image.pixel(141, 168)), kBorder);     // right edge
        QCOMPARE(QColor(image.pixel(71, 335)), kBorder);      // bottom edge
        // 4 pixels down is past the top border and still within the title band, if there is one.
        QCOMPARE(QColor(image.pixel(71, 4)), titleBand);      // inside the title band
        QCOMPARE(QColor(image.pixel(71, 168)), client);       // client area
        QCOMPARE(box->titleBandHeight() > 0, twoBackgrounds); // one background: no band of its own
    }

    void plainGroupBoxIsTransparent() {
        auto parent = redParent({200, 100});
        auto* box = new CXPGroupBox("Current Values", parent.get());
        box->setGeometry(0, 0, 200, 100);
        parent->show();
        // The parent is grabbed, not the box, so a pixel the box leaves alone shows the red behind
        // it. The point lies in the middle of the box, below its caption.
        QCOMPARE(QColor(shot(*parent).pixel(100, 60)), QColor(Qt::red));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
        QCOMPARE(iface->role(), QAccessible::Grouping);
        QCOMPARE(iface->text(QAccessible::Name), QString("Current Values"));
    }
};

QTEST_MAIN(KitsTest)
#include "KitsTest.moc"
