/*
 * Paints a frame's content from the public settings its owner fills in. Draw puts the picture down
 * first, if there is one, and then either centred text or the rounded box with its own text on
 * top.
 */
#include "controls/JpegHadler.h"

#include <QPainter>
#include <QPainterPath>

#include "controls/Pictures.h"

QColor ColourFromArgb(std::uint32_t argb) {
    // fromRgba() keeps the alpha byte, which the QColor constructor for a QRgb ignores: 0x80FF0000
    // becomes red with alpha 128.
    return QColor::fromRgba(static_cast<QRgb>(argb));
}

CJpegHadler::CJpegHadler() = default;

CJpegHadler::~CJpegHadler() = default;

int CJpegHadler::LoadPicture(const QString& path) {
    return controls::LoadPictureBytes(path, picture) ? 1 : 0;
}

QRect CJpegHadler::RoundedBoxTextRect(const QSize& size) const {
    const int left = borderWidth + textInset;
    // With border 1 and inset 8, a frame of 200 by 40 gives left 9, top 1, width 191 and height
    // 38, so the inset shifts the left edge while the text may run to the right edge.
    return QRect(left, borderWidth, size.width() - borderWidth - textInset, size.height() - borderWidth - 1);
}

namespace {

// A closed path around (0, 0, w, h) with quarter-circle corners of radius r, starting on the
// top edge and going clockwise.
QPainterPath RoundedPath(int w, int h, int r) {
    QPainterPath path;
    const double d = 2.0 * r;
    path.moveTo(r, 0);
    path.lineTo(w - r, 0);
    // Qt counts angles anticlockwise from three o'clock, so 90 with a sweep of -90 goes clockwise
    // from the top to the right. The square of side d is the corner's full circle.
    path.arcTo(QRectF(w - d, 0, d, d), 90, -90);
    path.lineTo(w, h - r);
    path.arcTo(QRectF(w - d, h - d, d, d), 0, -90);
    path.lineTo(r, h);
    path.arcTo(QRectF(0, h - d, d, d), 270, -90);
    path.lineTo(0, r);
    path.arcTo(QRectF(0, 0, d, d), 180, -90);
    path.closeSubpath();
    return path;
}

} // namespace

void CJpegHadler::Draw(QPainter& painter, const QRect& rect, const QColor& textColour) {
    painter.save();
    logFont.faceName = QString::fromLatin1(controls::kFaceLato);
    // The font is set before the reset below, so this draw still uses the description the owner
    // gave.
    painter.setFont(controls::FontFromLogFont(logFont));

    const int w = rect.width();
    const int h = rect.height();
    if (!picture.isEmpty()) {
        const QImage image = controls::DecodePicture(picture);
        if (!image.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(rect, image);
        }
        // Later draws use the default GUI font's size and weight, in Lato.
        logFont = controls::DefaultGuiLogFont();
        logFont.faceName = QString::fromLatin1(controls::kFaceLato);
    }

    painter.setPen(textColour);
    if (roundedBox == 0) {
        painter.drawText(QRect(0, 0, w, h), Qt::AlignCenter | Qt::TextWordWrap, text);
    } else {
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath path = RoundedPath(w, h, cornerRadius);
        painter.fillPath(path, ColourFromArgb(fillColour));
        // A width of 0 is the thinnest line, one pixel.
        painter.strokePath(path, QPen(ColourFromArgb(borderColour), borderWidth));
        // Switched off again so that smoothing applies to the box outline and fill alone.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(textColour);
        painter.drawText(RoundedBoxTextRect(QSize(w, h)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                         text);
    }
    // Gives the caller's painter back its earlier font, pen and render hints.
    painter.restore();
}
