// Draws the tool's own pictures: everything under Images/ that the windows load at run time, and the
// icons under resources/. Built and run by scripts/make-art; never part of the build or the tests.
//
// Every picture is drawn at the pixel size of the control that shows it (dialog units converted edge by
// edge: left = round(x*6/4), right = round((x+cx)*6/4), top and bottom the same with 13/8), so a window
// that stretches it to its control draws it one to one. A picture that several controls of different sizes
// show is drawn at its main control's size and made to survive the stretch to the others (no thin
// lines across the stretched direction, no corners that turn oval).
//
//   make-art OUTDIR             writes OUTDIR/Images/*.png and OUTDIR/resources/*.png, plus the loader's
//                               frames under OUTDIR/.loader-frames/ (make-art turns them into loader.gif)
//   make-art --sheet FILE OUT   a contact sheet of OUT's pictures, each at every size a control gives it,
//                               and a mock-up of the header and the troubleshoot page, for review

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The palette of the windows.
const QColor kGreen(111, 189, 132);   // success, fully configured
const QColor kOrange(207, 126, 56);   // warning, partially configured
const QColor kRed(206, 51, 51);       // failure, not configured
const QColor kLink(66, 141, 222);     // links
const QColor kPaleRow(246, 250, 255); // alternate grid rows

// Our own colours around them.
const QColor kSky(218, 234, 250);    // the plain window background
const QColor kInk(44, 58, 78);       // dark slate: glyphs and wordmark
const QColor kGlyph(74, 88, 110);    // window buttons, eye
const QColor kEdge(196, 213, 235);   // panel outlines
const QColor kDeepBlue(38, 98, 172); // button shading

QString gOut;

QImage canvas(int w, int h, QColor fill = Qt::transparent) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(fill);
    return img;
}

void smooth(QPainter& p) {
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
}

bool hasAlpha(const QImage& img) {
    const QImage a = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (qAlpha(line[x]) != 255) {
                return true;
            }
        }
    }
    return false;
}

void save(const QImage& img, const QString& rel) {
    const QString path = gOut + "/" + rel;
    QDir().mkpath(QFileInfo(path).path());
    const QImage out = hasAlpha(img) ? img.convertToFormat(QImage::Format_ARGB32)
                                     : img.convertToFormat(QImage::Format_RGB888);
    if (!out.save(path, "PNG", 0)) {
        std::fprintf(stderr, "make-art: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

QFont lato(double px, int weight) {
    QFont f("Lato");
    f.setPixelSize(static_cast<int>(std::lround(px)));
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QPen roundPen(QColor c, double width) {
    QPen pen(c, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QLinearGradient vertical(const QRectF& r, QColor top, QColor bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

// ---------------------------------------------------------------------------------------------------
// The mark: a rounded square with a boot arrow rising from a three-node network line.

void drawMark(QPainter& p, const QRectF& r) {
    const double s = r.width();
    auto at = [&](double x, double y) { return QPointF(r.left() + x * s, r.top() + y * s); };
    QPainterPath box;
    box.addRoundedRect(r, 0.22 * s, 0.22 * s);
    p.fillPath(box, vertical(r, QColor(92, 166, 240), QColor(36, 96, 178)));
    // a soft sheen over the upper half
    QLinearGradient sheen(r.topLeft(), at(0, 0.55));
    sheen.setColorAt(0, QColor(255, 255, 255, 46));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillPath(box, sheen);

    const double stroke = std::max(1.6, 0.085 * s);
    p.setPen(roundPen(Qt::white, stroke));
    p.drawLine(at(0.22, 0.75), at(0.78, 0.75));
    p.drawLine(at(0.5, 0.75), at(0.5, 0.27));
    QPainterPath chevron;
    chevron.moveTo(at(0.31, 0.45));
    chevron.lineTo(at(0.5, 0.26));
    chevron.lineTo(at(0.69, 0.45));
    p.setBrush(Qt::NoBrush);
    p.drawPath(chevron);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const double node = std::max(1.5, 0.085 * s);
    for (double x : {0.22, 0.78}) {
        p.drawEllipse(at(x, 0.75), node, node);
    }
}

// ---------------------------------------------------------------------------------------------------
// Round status glyphs: a disc in a palette colour with a white sign.

enum class Sign { Tick, Cross, Bang, Dots, Pause };

void drawDisc(QPainter& p, const QRectF& r, QColor c, Sign sign) {
    const double d = std::min(r.width(), r.height());
    const QRectF disc(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(disc, c.lighter(112), c.darker(106)));
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(QPen(c.darker(125), std::max(0.8, d / 30)));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));

    auto at = [&](double x, double y) { return QPointF(disc.left() + x * d, disc.top() + y * d); };
    const double w = std::max(1.7, 0.12 * d);
    p.setPen(roundPen(Qt::white, w));
    switch (sign) {
    case Sign::Tick: {
        QPainterPath t;
        t.moveTo(at(0.28, 0.52));
        t.lineTo(at(0.44, 0.67));
        t.lineTo(at(0.72, 0.36));
        p.drawPath(t);
        break;
    }
    case Sign::Cross:
        p.drawLine(at(0.34, 0.34), at(0.66, 0.66));
        p.drawLine(at(0.66, 0.34), at(0.34, 0.66));
        break;
    case Sign::Bang:
        p.drawLine(at(0.5, 0.24), at(0.5, 0.56));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(at(0.5, 0.75), w * 0.62, w * 0.62);
        break;
    case Sign::Dots:
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (double x : {0.29, 0.5, 0.71}) {
            p.drawEllipse(at(x, 0.5), w * 0.6, w * 0.6);
        }
        break;
    case Sign::Pause:
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (double x : {0.36, 0.55}) {
            p.drawRoundedRect(QRectF(at(x, 0.3), at(x + 0.1, 0.7)), 0.02 * d, 0.02 * d);
        }
        break;
    }
}

// A warning triangle with rounded corners and a white exclamation mark.
void drawTriangle(QPainter& p, const QRectF& r, QColor c) {
    const double w = r.width(), h = r.height();
    const double round = std::max(1.2, 0.12 * std::min(w, h));
    QPainterPath tri;
    tri.moveTo(r.left() + w / 2, r.top() + round * 0.55);
    tri.lineTo(r.right() - round * 0.55, r.bottom() - round * 0.55);
    tri.lineTo(r.left() + round * 0.55, r.bottom() - round * 0.55);
    tri.closeSubpath();
    // stroking with the fill colour rounds the corners
    p.setPen(roundPen(c.darker(104), round));
    p.setBrush(vertical(r, c.lighter(112), c.darker(104)));
    p.drawPath(tri);
    const double sw = std::max(1.5, 0.11 * std::min(w, h));
    p.setPen(roundPen(Qt::white, sw));
    p.drawLine(QPointF(r.left() + w / 2, r.top() + h * 0.36), QPointF(r.left() + w / 2, r.top() + h * 0.62));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(r.left() + w / 2, r.top() + h * 0.78), sw * 0.62, sw * 0.62);
}

// ---------------------------------------------------------------------------------------------------
// Servers and screens, shared by the DHCP pictures and the grey icons.

struct Unit {
    QColor top, bottom, edge, slot, led;
};

const Unit kSlateUnit{QColor(104, 121, 146), QColor(70, 85, 108), QColor(52, 64, 84), QColor(168, 184, 206),
                      kGreen.lighter(115)};
const Unit kGreyUnit{QColor(164, 170, 180), QColor(122, 129, 141), QColor(96, 102, 113),
                     QColor(214, 219, 226), QColor(236, 239, 243)};

// One rack unit: a rounded box with two drive slots at the left and a lamp at the right.
void drawRackUnit(QPainter& p, const QRectF& r, const Unit& u, bool blueLamp = false) {
    const double rad = std::min(2.5, r.height() * 0.22);
    p.setPen(QPen(u.edge, 1));
    p.setBrush(vertical(r, u.top, u.bottom));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), rad, rad);
    const double cy = r.center().y();
    const double slotW = std::max(1.2, r.height() * 0.16);
    p.setPen(roundPen(u.slot, slotW));
    const double x0 = r.left() + r.height() * 0.45;
    const double len = r.width() * 0.2;
    p.drawLine(QPointF(x0, cy), QPointF(x0 + len, cy));
    p.drawLine(QPointF(x0 + len + r.height() * 0.35, cy), QPointF(x0 + 2 * len + r.height() * 0.35, cy));
    p.setPen(Qt::NoPen);
    const double lamp = std::max(0.9, r.height() * 0.13);
    p.setBrush(u.led);
    p.drawEllipse(QPointF(r.right() - r.height() * 0.45, cy), lamp, lamp);
    if (blueLamp) {
        p.setBrush(kLink.lighter(120));
        p.drawEllipse(QPointF(r.right() - r.height() * 0.45 - lamp * 3, cy), lamp, lamp);
    }
}

// A small flat screen on a foot, for the clients of a network.
void drawScreen(QPainter& p, const QRectF& r) {
    const double footH = r.height() * 0.22;
    const QRectF body(r.left(), r.top(), r.width(), r.height() - footH);
    p.setPen(QPen(QColor(52, 64, 84), 1));
    p.setBrush(vertical(body, QColor(88, 102, 124), QColor(60, 73, 94)));
    p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    const double b = std::max(1.5, body.height() * 0.14);
    const QRectF glass = body.adjusted(b, b, -b, -b);
    p.setPen(Qt::NoPen);
    p.setBrush(vertical(glass, QColor(150, 200, 246), QColor(86, 152, 226)));
    p.drawRect(glass);
    p.setBrush(QColor(60, 73, 94));
    const double neckW = r.width() * 0.14;
    p.drawRect(QRectF(r.center().x() - neckW / 2, body.bottom(), neckW, footH * 0.55));
    p.drawRoundedRect(
        QRectF(r.center().x() - r.width() * 0.26, r.bottom() - footH * 0.45, r.width() * 0.52, footH * 0.45),
        1, 1);
}

// An address tag: a label shape pointing left, with a hole and the letters "IP".
void drawIpTag(QPainter& p, const QRectF& r) {
    const double point = r.height() * 0.5;
    QPainterPath tag;
    tag.moveTo(r.left(), r.center().y());
    tag.lineTo(r.left() + point, r.top());
    tag.lineTo(r.right() - 2, r.top());
    tag.quadTo(r.topRight(), QPointF(r.right(), r.top() + 2));
    tag.lineTo(r.right(), r.bottom() - 2);
    tag.quadTo(r.bottomRight(), QPointF(r.right() - 2, r.bottom()));
    tag.lineTo(r.left() + point, r.bottom());
    tag.closeSubpath();
    p.setPen(QPen(kDeepBlue, 1));
    p.setBrush(vertical(r, kLink.lighter(108), kDeepBlue));
    p.drawPath(tag);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    const double hole = r.height() * 0.1;
    p.drawEllipse(QPointF(r.left() + point * 0.75, r.center().y()), hole, hole);
    p.setPen(Qt::white);
    p.setFont(lato(r.height() * 0.62, QFont::Black));
    p.drawText(QRectF(r.left() + point * 1.15, r.top(), r.width() - point * 1.15, r.height()),
               Qt::AlignCenter, "IP");
}

// Lines from a point down to a bus and from the bus down to each client.
void drawNetwork(QPainter& p, QPointF from, double busY, const std::vector<double>& xs, double dropY,
                 QColor c, double w) {
    p.setPen(roundPen(c, w));
    p.drawLine(from, QPointF(from.x(), busY));
    p.drawLine(QPointF(xs.front(), busY), QPointF(xs.back(), busY));
    for (double x : xs) {
        p.drawLine(QPointF(x, busY), QPointF(x, dropY));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(from.x(), busY), w * 1.3, w * 1.3);
}

// ---------------------------------------------------------------------------------------------------
// Panels and strips.

// A light strip with a blue rule along its bottom edge: the main window's header, the pop-up's title bar.
QImage headerStrip(int w, int h, int rule) {
    QImage img = canvas(w, h);
    QPainter p(&img);
    smooth(p);
    const QRectF r(0, 0, w, h - rule);
    p.fillRect(r, vertical(r, QColor(255, 255, 255), QColor(232, 242, 252)));
    QLinearGradient line(0, 0, w, 0);
    line.setColorAt(0, kLink);
    line.setColorAt(1, kDeepBlue);
    p.fillRect(QRectF(0, h - rule, w, rule), line);
    // a hairline of light over the rule
    p.fillRect(QRectF(0, h - rule - 1, w, 1), QColor(210, 226, 244));
    return img;
}

// A white panel with a soft fall to pale blue. Drawn without an outline so that any stretch keeps it even.
QImage panel(int w, int h) {
    QImage img = canvas(w, h);
    QPainter p(&img);
    const QRectF r(0, 0, w, h);
    p.fillRect(r, vertical(r, QColor(255, 255, 255), QColor(239, 246, 254)));
    return img;
}

// A white card with rounded corners and a thin outline, shown at one size only.
QImage card(int w, int h, double radius) {
    QImage img = canvas(w, h);
    QPainter p(&img);
    smooth(p);
    const QRectF r = QRectF(0, 0, w, h).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(kEdge, 1));
    p.setBrush(vertical(r, QColor(255, 255, 255), QColor(244, 249, 255)));
    p.drawRoundedRect(r, radius, radius);
    return img;
}

// A button face for a white caption: a calm blue with a light top edge, darker rim.
QImage blueButton(int w, int h, double radius, bool hot) {
    QImage img = canvas(w, h);
    QPainter p(&img);
    smooth(p);
    const QRectF r = QRectF(0, 0, w, h).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor top = hot ? QColor(86, 160, 234) : QColor(70, 140, 216);
    const QColor bottom = hot ? QColor(54, 124, 204) : QColor(42, 104, 182);
    p.setPen(QPen(hot ? QColor(40, 100, 176) : QColor(34, 86, 156), 1));
    p.setBrush(vertical(r, top, bottom));
    p.drawRoundedRect(r, radius, radius);
    // inner light along the top edge
    p.setPen(QPen(QColor(255, 255, 255, hot ? 90 : 64), 1));
    p.drawLine(QPointF(r.left() + radius, r.top() + 1.5), QPointF(r.right() - radius, r.top() + 1.5));
    return img;
}

// ---------------------------------------------------------------------------------------------------
// The pictures.

void images() {
    // Window background: one calm plain sky blue, at the main window's size.
    save(canvas(819, 686, kSky), "Images/images-skyBluePlain.png");

    // Main window header, 546x42 DLU.
    save(headerStrip(819, 68, 3), "Images/table-head-bg.png");

    // Product logo, 102x34 DLU: the mark and the wordmark.
    {
        QImage img = canvas(153, 55);
        QPainter p(&img);
        smooth(p);
        const double m = 36;
        drawMark(p, QRectF(2, (55 - m) / 2, m, m));
        const double x = 2 + m + 5;
        // the largest whole pixel size at which the wordmark fits beside the mark
        int px = 30;
        while (QFontMetricsF(lato(px, QFont::Black)).horizontalAdvance("Bootwright") > 152 - x) {
            --px;
        }
        const QFont f = lato(px, QFont::Black);
        const QFontMetricsF fm(f);
        const double base = std::round(55 / 2.0 + fm.capHeight() / 2);
        p.setFont(f);
        p.setPen(kInk);
        p.drawText(QPointF(x, base), "Boot");
        p.setPen(kLink.darker(108));
        p.drawText(QPointF(x + fm.horizontalAdvance("Boot"), base), "wright");
        save(img, "Images/bootwright.png");
    }

    // Close (6x8 DLU in the main window, 6x6 in the pop-up) and minimise (9x12 DLU) buttons.
    {
        QImage img = canvas(9, 13);
        QPainter p(&img);
        smooth(p);
        p.setPen(roundPen(kGlyph, 1.7));
        p.drawLine(QPointF(1.4, 3.3), QPointF(7.6, 9.7));
        p.drawLine(QPointF(7.6, 3.3), QPointF(1.4, 9.7));
        save(img, "Images/delete_1.png");
    }
    {
        QImage img = canvas(14, 20);
        QPainter p(&img);
        smooth(p);
        p.setPen(roundPen(kGlyph, 1.8));
        p.drawLine(QPointF(3, 13.5), QPointF(11, 13.5));
        save(img, "Images/minimize.png");
    }

    // Status icons, 12x12 DLU (18x19 px); the alert icon of the troubleshoot page (14x14 DLU) shows the
    // orange one too.
    {
        QImage img = canvas(18, 19);
        QPainter p(&img);
        smooth(p);
        drawDisc(p, QRectF(0, 0.5, 18, 18), kGreen, Sign::Tick);
        save(img, "Images/success_tick.png");
    }
    {
        QImage img = canvas(18, 19);
        QPainter p(&img);
        smooth(p);
        drawDisc(p, QRectF(0, 0.5, 18, 18), kRed, Sign::Bang);
        save(img, "Images/alert_red.png");
    }
    {
        QImage img = canvas(18, 19);
        QPainter p(&img);
        smooth(p);
        drawTriangle(p, QRectF(0, 0.5, 18, 18), kOrange);
        save(img, "Images/alert_orange.png");
        save(img, "Images/alert_Orange.png");
    }

    // Section strips and panels.
    save(panel(738, 68), "Images/BKPicPxe.png");
    save(card(729, 90, 6), "Images/BkContainer.png");
    save(headerStrip(603, 33, 2), "Images/UpdatePopup_bk.png");

    // This machine: a flat screen, 66x36 DLU.
    {
        QImage img = canvas(99, 59);
        QPainter p(&img);
        smooth(p);
        const QRectF body(21.5, 4.5, 56, 38);
        p.setPen(QPen(QColor(40, 51, 68), 1));
        p.setBrush(vertical(body, QColor(82, 96, 118), QColor(52, 64, 84)));
        p.drawRoundedRect(body, 3, 3);
        const QRectF glass = body.adjusted(3.5, 3.5, -3.5, -5.5);
        p.setPen(Qt::NoPen);
        p.setBrush(vertical(glass, QColor(156, 204, 248), QColor(78, 146, 224)));
        p.drawRect(glass);
        // on the screen: the boot arrow over a network line, as in the mark
        const QPointF c = glass.center();
        p.setPen(roundPen(Qt::white, 2.2));
        p.drawLine(QPointF(c.x() - 12, c.y() + 7), QPointF(c.x() + 12, c.y() + 7));
        p.drawLine(QPointF(c.x(), c.y() + 7), QPointF(c.x(), c.y() - 9));
        QPainterPath chevron;
        chevron.moveTo(c.x() - 6, c.y() - 3);
        chevron.lineTo(c.x(), c.y() - 9.5);
        chevron.lineTo(c.x() + 6, c.y() - 3);
        p.setBrush(Qt::NoBrush);
        p.drawPath(chevron);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(c.x() - 12, c.y() + 7), 2.2, 2.2);
        p.drawEllipse(QPointF(c.x() + 12, c.y() + 7), 2.2, 2.2);
        // power lamp on the bezel
        p.setBrush(kGreen.lighter(110));
        p.drawEllipse(QPointF(body.center().x(), body.bottom() - 2.6), 1.1, 1.1);
        // neck and foot
        p.setBrush(vertical(QRectF(0, body.bottom(), 1, 12), QColor(70, 84, 106), QColor(46, 57, 75)));
        p.drawRect(QRectF(body.center().x() - 4, body.bottom(), 8, 6));
        p.drawRoundedRect(QRectF(body.center().x() - 15, body.bottom() + 6, 30, 4.5), 2, 2);
        save(img, "Images/computer.png");
    }

    // The start button's faces, 96x24 DLU: normal and hover.
    save(blueButton(144, 39, 6, false), "Images/troubleshoot.png");
    save(blueButton(144, 39, 6, true), "Images/troubleshoot_retry.png");
    // Login, Update and Cancel (88x14, 84x14, 66x14 DLU).
    save(blueButton(132, 23, 4, false), "Images/login_btn.png");

    // Back button, 93x18 DLU: a light face for a dark caption, with a chevron at its left end.
    {
        QImage img = canvas(139, 30);
        QPainter p(&img);
        smooth(p);
        const QRectF r = QRectF(0, 0, 139, 30).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(QColor(150, 178, 212), 1));
        p.setBrush(vertical(r, QColor(255, 255, 255), QColor(228, 238, 250)));
        p.drawRoundedRect(r, 5, 5);
        p.setPen(roundPen(kLink, 2.2));
        QPainterPath chevron;
        chevron.moveTo(19, 9.5);
        chevron.lineTo(13.5, 15);
        chevron.lineTo(19, 20.5);
        p.setBrush(Qt::NoBrush);
        p.drawPath(chevron);
        save(img, "Images/back_btn.png");
    }

    // Home button, 12x12 DLU (12x14 on the scope list): a house in link blue.
    {
        QImage img = canvas(18, 19);
        QPainter p(&img);
        smooth(p);
        QPainterPath house;
        house.moveTo(9, 1.8);
        house.lineTo(17.2, 9.6);
        house.lineTo(15, 9.6);
        house.lineTo(15, 17.2);
        house.lineTo(3, 17.2);
        house.lineTo(3, 9.6);
        house.lineTo(0.8, 9.6);
        house.closeSubpath();
        QPainterPath door;
        door.addRoundedRect(QRectF(7.3, 11.6, 3.4, 5.6), 0.8, 0.8);
        p.setPen(roundPen(kLink, 1.2));
        p.setBrush(kLink);
        p.drawPath(house.subtracted(door));
        save(img, "Images/home.png");
    }

    // Password visibility, 14x10 DLU: an open eye (show) and a struck-through eye (hide).
    for (bool struck : {false, true}) {
        QImage img = canvas(21, 16);
        QPainter p(&img);
        smooth(p);
        QPainterPath eye;
        eye.moveTo(1.6, 8);
        eye.cubicTo(5.5, 2.2, 15.5, 2.2, 19.4, 8);
        eye.cubicTo(15.5, 13.8, 5.5, 13.8, 1.6, 8);
        p.setPen(roundPen(kGlyph, 1.5));
        p.setBrush(Qt::white);
        p.drawPath(eye);
        p.setPen(Qt::NoPen);
        p.setBrush(kGlyph);
        p.drawEllipse(QPointF(10.5, 8), 3.1, 3.1);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(11.6, 6.9), 0.95, 0.95);
        if (struck) {
            // cut a clear gap around the bar so it reads over the eye
            p.setCompositionMode(QPainter::CompositionMode_Clear);
            p.setPen(roundPen(Qt::black, 4.2));
            p.drawLine(QPointF(4, 14.2), QPointF(17, 1.8));
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.setPen(roundPen(kGlyph, 1.6));
            p.drawLine(QPointF(4, 14.2), QPointF(17, 1.8));
        }
        save(img, struck ? "Images/hide_password.png" : "Images/show_password.png");
    }

    // The DHCP server, 67x45 DLU on the troubleshoot page (54x32 on the scope list): a stack of rack
    // units handing an address tag to the network below.
    {
        QImage img = canvas(100, 73);
        QPainter p(&img);
        smooth(p);
        const double left = 16, width = 46, unitH = 12.5, gap = 2.5;
        drawNetwork(p, QPointF(left + width / 2, 46), 56, {14, left + width / 2, 64}, 64,
                    QColor(92, 110, 136), 1.8);
        for (int i = 0; i < 3; ++i) {
            drawRackUnit(p, QRectF(left, 5 + i * (unitH + gap), width, unitH), kSlateUnit, i == 0);
        }
        for (double x : {14.0, left + width / 2, 64.0}) {
            p.setPen(QPen(QColor(52, 64, 84), 1));
            p.setBrush(vertical(QRectF(0, 62, 1, 8), QColor(150, 200, 246), QColor(86, 152, 226)));
            p.drawRoundedRect(QRectF(x - 5.5, 62.5, 11, 8), 1.5, 1.5);
        }
        drawIpTag(p, QRectF(66, 8, 30, 17));
        save(img, "Images/dhcp.png");
    }

    // Beside the login form, 114x90 DLU: the DHCP server rack serving three clients.
    {
        QImage img = canvas(171, 146);
        QPainter p(&img);
        smooth(p);
        QRadialGradient glow(QPointF(85.5, 62), 70);
        glow.setColorAt(0, QColor(255, 255, 255, 150));
        glow.setColorAt(0.7, QColor(255, 255, 255, 60));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(85.5, 62), 70, 70);

        const QRectF cabinet(55.5, 10.5, 60, 90);
        drawNetwork(p, QPointF(cabinet.center().x(), cabinet.bottom()), 116, {28, cabinet.center().x(), 143},
                    122, QColor(92, 110, 136), 2.2);
        p.setPen(QPen(QColor(40, 51, 68), 1));
        p.setBrush(vertical(cabinet, QColor(76, 90, 112), QColor(46, 57, 75)));
        p.drawRoundedRect(cabinet, 4, 4);
        for (int i = 0; i < 5; ++i) {
            drawRackUnit(p,
                         QRectF(cabinet.left() + 5, cabinet.top() + 6 + i * 15.5, cabinet.width() - 10, 12.5),
                         kSlateUnit, i == 0);
        }
        // feet
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(46, 57, 75));
        p.drawRoundedRect(QRectF(cabinet.left() + 4, cabinet.bottom(), 9, 3.5), 1, 1);
        p.drawRoundedRect(QRectF(cabinet.right() - 13, cabinet.bottom(), 9, 3.5), 1, 1);
        for (double x : {28.0, cabinet.center().x(), 143.0}) {
            drawScreen(p, QRectF(x - 15, 122, 30, 22));
        }
        drawIpTag(p, QRectF(120, 20, 40, 22));
        save(img, "Images/DHCPMainServer.png");
    }
}

// The loader: twelve dots on a ring, the bright one going round, on white, 20x20 DLU (30x32 px).
void loaderFrames() {
    const int frames = 12;
    for (int f = 0; f < frames; ++f) {
        QImage img = canvas(30, 32, Qt::white);
        QPainter p(&img);
        smooth(p);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < frames; ++i) {
            const int age = (f - i + frames) % frames; // 0 = the leading dot
            const double t = std::pow(0.78, age);
            const QColor c = QColor::fromRgbF(1 - (1 - kLink.redF()) * std::max(t, 0.16),
                                              1 - (1 - kLink.greenF()) * std::max(t, 0.16),
                                              1 - (1 - kLink.blueF()) * std::max(t, 0.16));
            const double a = 2 * M_PI * i / frames - M_PI / 2;
            const double rad = 1.6 + 0.9 * t;
            p.setBrush(c);
            p.drawEllipse(QPointF(15 + 10.5 * std::cos(a), 16 + 10.5 * std::sin(a)), rad, rad);
        }
        img.convertToFormat(QImage::Format_RGB888)
            .save(QString("%1/.loader-frames/f%2.png").arg(gOut).arg(f, 2, 10, QChar('0')), "PNG");
    }
}

void icons() {
    // The grids' image lists: 25x25.
    struct Disc {
        int id;
        QColor colour;
        Sign sign;
    };
    for (const Disc& d :
         {Disc{144, kRed, Sign::Cross}, Disc{145, kLink, Sign::Dots}, Disc{146, kGreen, Sign::Tick},
          Disc{147, kOrange, Sign::Pause}, Disc{154, kOrange, Sign::Bang}}) {
        QImage img = canvas(25, 25);
        QPainter p(&img);
        smooth(p);
        drawDisc(p, QRectF(1, 1, 23, 23), d.colour, d.sign);
        save(img, QString("resources/icon-%1.png").arg(d.id));
    }
    // 148: a grey server tower (a scope not fully configured).
    {
        QImage img = canvas(25, 25);
        QPainter p(&img);
        smooth(p);
        const QRectF tower(6.5, 1.5, 12, 22);
        p.setPen(QPen(kGreyUnit.edge, 1));
        p.setBrush(vertical(tower, kGreyUnit.top, kGreyUnit.bottom));
        p.drawRoundedRect(tower, 2, 2);
        p.setPen(roundPen(kGreyUnit.slot, 1.6));
        p.drawLine(QPointF(9.5, 5.5), QPointF(15.5, 5.5));
        p.drawLine(QPointF(9.5, 9), QPointF(15.5, 9));
        p.setPen(roundPen(kGreyUnit.bottom.darker(115), 1));
        for (double y : {14.0, 16.0, 18.0}) {
            p.drawLine(QPointF(9.5, y), QPointF(15.5, y));
        }
        p.setPen(Qt::NoPen);
        p.setBrush(kGreyUnit.led);
        p.drawEllipse(QPointF(12.5, 21), 1.1, 1.1);
        save(img, "resources/icon-148.png");
    }
    // 159: a grey server rack (the server-level row).
    {
        QImage img = canvas(25, 25);
        QPainter p(&img);
        smooth(p);
        const QRectF cabinet(2.5, 1.5, 20, 22);
        p.setPen(QPen(kGreyUnit.edge, 1));
        p.setBrush(vertical(cabinet, QColor(132, 138, 150), QColor(100, 106, 118)));
        p.drawRoundedRect(cabinet, 2, 2);
        for (int i = 0; i < 3; ++i) {
            drawRackUnit(p, QRectF(4, 3.5 + i * 6.5, 17, 5.5), kGreyUnit);
        }
        save(img, "resources/icon-159.png");
    }
    // 155: the application icon, at the image-list size and the desktop sizes.
    auto appIcon = [](int s) {
        QImage img = canvas(s, s);
        QPainter p(&img);
        smooth(p);
        const double m = s <= 32 ? 0.5 : s * 0.04;
        drawMark(p, QRectF(m, m, s - 2 * m, s - 2 * m));
        return img;
    };
    save(appIcon(25), "resources/icon-155.png");
    for (int s : {48, 64, 128}) {
        save(appIcon(s), QString("resources/app-icon-%1.png").arg(s));
    }
}

// ---------------------------------------------------------------------------------------------------
// Review: every picture at every size a control gives it, and a mock-up of the main window.

struct Use {
    QString file;
    std::vector<QSize> sizes;
    QColor behind;
};

int dlu(double v, bool horizontal) {
    return static_cast<int>(std::lround(v * (horizontal ? 6.0 / 4 : 13.0 / 8)));
}
QRect rectOf(int x, int y, int cx, int cy, QPoint origin = {}) {
    const int l = dlu(x, true), r = dlu(x + cx, true), t = dlu(y, false), b = dlu(y + cy, false);
    return QRect(origin.x() + l, origin.y() + t, r - l, b - t);
}

void sheet(const QString& file, const QString& dir) {
    auto img = [&](const QString& name) { return QImage(dir + "/" + name); };
    const std::vector<Use> uses = {
        {"Images/bootwright.png", {{153, 55}}, kSky},
        {"Images/computer.png", {{99, 59}}, kSky},
        {"Images/dhcp.png", {{100, 73}, {81, 52}}, kSky},
        {"Images/DHCPMainServer.png", {{171, 146}}, kSky},
        {"Images/troubleshoot.png", {{144, 39}}, kSky},
        {"Images/troubleshoot_retry.png", {{144, 39}}, kSky},
        {"Images/login_btn.png", {{132, 23}, {126, 23}, {99, 23}}, kSky},
        {"Images/back_btn.png", {{139, 30}}, kSky},
        {"Images/home.png", {{18, 19}, {18, 23}}, kSky},
        {"Images/show_password.png", {{21, 16}}, kSky},
        {"Images/hide_password.png", {{21, 16}}, kSky},
        {"Images/delete_1.png", {{9, 13}, {9, 10}}, Qt::white},
        {"Images/minimize.png", {{14, 20}}, Qt::white},
        {"Images/success_tick.png", {{18, 19}}, QColor(0xE5, 0xFF, 0xEC)},
        {"Images/alert_red.png", {{18, 19}}, QColor(0xFF, 0xF0, 0xF0)},
        {"Images/alert_orange.png", {{18, 19}, {21, 23}}, QColor(0xFF, 0xFA, 0xF5)},
        {"Images/alert_Orange.png", {{18, 19}}, QColor(0xFF, 0xFA, 0xF5)},
        {"resources/icon-144.png", {{25, 25}}, Qt::white},
        {"resources/icon-145.png", {{25, 25}}, Qt::white},
        {"resources/icon-146.png", {{25, 25}}, Qt::white},
        {"resources/icon-147.png", {{25, 25}}, Qt::white},
        {"resources/icon-148.png", {{25, 25}}, Qt::white},
        {"resources/icon-154.png", {{25, 25}}, Qt::white},
        {"resources/icon-155.png", {{25, 25}}, Qt::white},
        {"resources/icon-159.png", {{25, 25}}, kPaleRow},
        {"resources/app-icon-48.png", {{48, 48}}, Qt::white},
        {"resources/app-icon-64.png", {{64, 64}}, Qt::white},
        {"resources/app-icon-128.png", {{128, 128}}, Qt::white},
        {"Images/BKPicPxe.png", {{720, 59}, {738, 30}, {738, 68}, {576, 192}}, kSky},
        {"Images/BkContainer.png", {{729, 90}}, kSky},
        {"Images/table-head-bg.png", {{819, 68}}, kSky},
        {"Images/UpdatePopup_bk.png", {{603, 33}}, kSky},
    };
    const int W = 1700;
    QImage out = canvas(W, 2600, QColor(250, 250, 250));
    QPainter p(&out);
    smooth(p);
    p.setFont(lato(11, QFont::Normal));
    int x = 10, y = 10, rowH = 0;
    for (const Use& u : uses) {
        const QImage src = img(u.file);
        // the sizes side by side, or one under the other when that is too wide for the sheet
        int wide = 0, tall = 0, widest = 0, highest = 0;
        for (const QSize& s : u.sizes) {
            wide += s.width() + 12;
            tall += s.height() + 12;
            widest = std::max(widest, s.width());
            highest = std::max(highest, s.height());
        }
        const bool stacked = wide > W - 20;
        const int cellW = std::max(stacked ? widest : wide, 150);
        const int cellH = stacked ? tall - 12 : highest;
        if (x + cellW > W) {
            x = 10;
            y += rowH + 30;
            rowH = 0;
        }
        QPoint at(x, y);
        for (const QSize& s : u.sizes) {
            const QRect r(at, s);
            p.fillRect(r.adjusted(-4, -4, 4, 4), u.behind);
            p.drawImage(r, src);
            at += stacked ? QPoint(0, s.height() + 12) : QPoint(s.width() + 12, 0);
        }
        p.setPen(Qt::black);
        p.drawText(QPoint(x, y + cellH + 16),
                   QString("%1 %2x%3").arg(QFileInfo(u.file).fileName()).arg(src.width()).arg(src.height()));
        x += cellW + 20;
        rowH = std::max(rowH, cellH);
    }
    y += rowH + 40;

    // The loader's frames.
    QDir frames(dir + "/.loader-frames");
    int fx = 10;
    for (const QString& f : frames.entryList({"*.png"}, QDir::Files, QDir::Name)) {
        p.drawImage(QPoint(fx, y), QImage(frames.filePath(f)));
        fx += 36;
    }
    y += 50;

    // Mock-up of the main window with the troubleshoot page (pictures at their controls, a few texts).
    const QPoint o(10, y);
    const QRect win(o, QSize(819, 686));
    p.drawImage(win, img("Images/images-skyBluePlain.png"));
    auto put = [&](const QString& name, QRect r) { p.drawImage(r, img(name)); };
    auto text = [&](QRect r, const QString& s, int px, int weight, QColor c, int align = Qt::AlignCenter) {
        p.setFont(lato(px, weight));
        p.setPen(c);
        p.drawText(r, align, s);
    };
    put("Images/table-head-bg.png", rectOf(0, 0, 546, 42, o));
    put("Images/bootwright.png", rectOf(4, 4, 102, 34, o));
    text(rectOf(186, 12, 174, 18, o), "PXE Troubleshooting Tool", 17, QFont::Bold, Qt::black);
    text(rectOf(378, 30, 162, 8, o), "Central Server", 11, QFont::Normal, Qt::black);
    put("Images/delete_1.png", rectOf(531, 8, 6, 8, o));
    put("Images/minimize.png", rectOf(516, 7, 9, 12, o));
    {
        const QRect bar = rectOf(41, 46, 461, 24, o);
        QPainterPath box;
        box.addRoundedRect(QRectF(bar).adjusted(1, 1, -1, -1), 5, 5);
        p.setPen(QPen(kGreen, 2));
        p.setBrush(QColor(0xE5, 0xFF, 0xEC));
        p.drawPath(box);
        const QRect icon = rectOf(42, 52, 12, 12, o);
        put("Images/success_tick.png", icon);
        text(bar.adjusted(2 + 18 + 18 / 4, 2, 0, -1), "DHCP Server Connected Successfully!", 11,
             QFont::Normal, Qt::black, Qt::AlignLeft | Qt::AlignVCenter);
    }
    text(rectOf(5, 408, 270, 13, o), "Version 1.0", 11, QFont::Normal, Qt::black,
         Qt::AlignLeft | Qt::AlignVCenter);
    const QPoint pg = o + rectOf(6, 72, 0, 0).topLeft();
    put("Images/BKPicPxe.png", rectOf(7, 7, 480, 36, pg));
    put("Images/computer.png", rectOf(6, 7, 66, 36, pg));
    text(rectOf(83, 12, 152, 14, pg), "Troubleshoot PXE Server", 14, QFont::Bold, Qt::black,
         Qt::AlignLeft | Qt::AlignVCenter);
    text(rectOf(83, 29, 289, 8, pg), "IP Address: 10.0.0.5, 192.168.56.10", 11, QFont::Normal, Qt::black,
         Qt::AlignLeft | Qt::AlignVCenter);
    put("Images/troubleshoot.png", rectOf(385, 13, 96, 24, pg));
    text(rectOf(385, 13, 96, 24, pg), "Troubleshoot", 13, QFont::Bold, Qt::white);
    {
        const QRect grid = rectOf(7, 44, 479, 90, pg);
        p.fillRect(grid, Qt::white);
        const char* names[] = {"PXE Server", "Antivirus", "Firewall", "PXE Media"};
        const char* icons[] = {"resources/icon-146.png", "resources/icon-154.png", "resources/icon-144.png",
                               "resources/icon-146.png"};
        for (int i = 0; i < 4; ++i) {
            const QRect row(grid.left(), grid.top() + 22 + i * 30, grid.width(), 30);
            if (i % 2) {
                p.fillRect(row, kPaleRow);
            }
            text(row.adjusted(6, 0, 0, 0), names[i], 11, QFont::Normal, Qt::black,
                 Qt::AlignLeft | Qt::AlignVCenter);
            put(icons[i], QRect(row.left() + 200, row.top() + 2, 25, 25));
        }
    }
    put("Images/BKPicPxe.png", rectOf(6, 156, 492, 19, pg));
    text(rectOf(12, 161, 174, 11, pg), "Troubleshoot DHCP Server", 12, QFont::DemiBold, Qt::black,
         Qt::AlignLeft | Qt::AlignVCenter);
    put("Images/DHCPMainServer.png", rectOf(65, 197, 114, 90, pg));
    for (auto [ry, label] : {std::pair{199, "10.0.0.1"}, {227, "quillon/john1200"}, {258, "••••••"}}) {
        const QRect e = rectOf(295, ry, 132, 12, pg);
        p.fillRect(e, Qt::white);
        p.setPen(QColor(122, 138, 160));
        p.setBrush(Qt::NoBrush);
        p.drawRect(e.adjusted(0, 0, -1, -1));
        text(e.adjusted(4, 0, 0, 0), label, 11, QFont::Normal, Qt::black, Qt::AlignLeft | Qt::AlignVCenter);
    }
    put("Images/show_password.png", rectOf(430, 259, 14, 10, pg));
    put("Images/login_btn.png", rectOf(296, 278, 88, 14, pg));
    text(rectOf(296, 278, 88, 14, pg), "Troubleshoot", 13, QFont::Bold, Qt::white);
    p.drawImage(rectOf(294, 276, 20, 20, pg).topLeft() + QPoint(200, 0),
                QImage(frames.filePath(frames.entryList({"*.png"}, QDir::Files, QDir::Name).value(3))));
    y += 700;

    // The pop-up's title bar and buttons, and the scope list's panel and home link.
    const QPoint po(10, y);
    p.drawImage(QRect(po, QSize(603, 442)), img("Images/images-skyBluePlain.png"));
    put("Images/UpdatePopup_bk.png", rectOf(0, 0, 402, 20, po));
    text(rectOf(0, 0, 402, 20, po), "  Update Boot Configuration", 12, QFont::Normal, Qt::black);
    put("Images/delete_1.png", rectOf(390, 3, 6, 6, po));
    put("Images/BKPicPxe.png", rectOf(6, 26, 384, 118, po));
    put("Images/login_btn.png", rectOf(96, 247, 84, 14, po));
    text(rectOf(96, 247, 84, 14, po), "Update", 13, QFont::Bold, Qt::white);
    put("Images/login_btn.png", rectOf(198, 247, 66, 14, po));
    text(rectOf(198, 247, 66, 14, po), "Cancel", 13, QFont::Bold, Qt::white);
    const QPoint so(630, y);
    p.drawImage(QRect(so, QSize(752, 541)), img("Images/images-skyBluePlain.png"));
    put("Images/home.png", rectOf(6, 2, 12, 14, so));
    text(rectOf(25, 6, 23, 8, so), "Home", 11, QFont::Normal, kLink, Qt::AlignLeft | Qt::AlignVCenter);
    put("Images/BkContainer.png", rectOf(6, 23, 486, 55, so));
    put("Images/dhcp.png", rectOf(7, 22, 54, 32, so));
    text(rectOf(72, 29, 108, 12, so), "DHCP IP Address: 10.0.0.1", 12, QFont::Bold, Qt::black,
         Qt::AlignLeft | Qt::AlignVCenter);
    put("Images/back_btn.png", rectOf(7, 239, 93, 18, so));
    text(rectOf(7, 239, 93, 18, so), "Back", 13, QFont::Bold, Qt::black);
    p.end();
    out.copy(0, 0, W, y + 560).save(file);
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (QFontInfo(QFont("Lato")).family() != "Lato") {
        std::fprintf(stderr, "make-art: the Lato face is not installed (fonts-lato)\n");
        return 1;
    }
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "--sheet") {
        sheet(args[2], args[3]);
        return 0;
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: make-art OUTDIR | make-art --sheet FILE OUTDIR\n");
        return 2;
    }
    gOut = args[1];
    QDir(gOut + "/.loader-frames").removeRecursively();
    QDir().mkpath(gOut + "/.loader-frames");
    images();
    icons();
    loaderFrames();
    return 0;
}
