/*
 * Paints the whole box itself from three optional colours, where an invalid QColor means not set.
 * The setters store colours and ask for a repaint; paintEvent then layers client fill, title band,
 * title text and border. titleBandHeight decides whether there is a band at all.
 */
#include "controls/XPGroupBox.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr qreal kRadius = 4.0;
constexpr int kTitleIndent = 8;  // pixels from the left edge to the title
constexpr int kTitlePadding = 4; // pixels above and below the title text
} // namespace

CXPGroupBox::CXPGroupBox(QWidget* parent) : QGroupBox(parent) {}

CXPGroupBox::CXPGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

void CXPGroupBox::SetBorderColor(const QColor& color) {
    border_ = color;
    update();
}

void CXPGroupBox::SetBackgroundColor(const QColor& color) {
    // Equal colours mean that an untitled box gets no band.
    SetBackgroundColor(color, color);
}

void CXPGroupBox::SetBackgroundColor(const QColor& title, const QColor& client) {
    titleBack_ = title;
    clientBack_ = client;
    update();
}

int CXPGroupBox::titleBandHeight() const {
    const bool ownBand = titleBack_.isValid() && titleBack_ != clientBack_;
    if (title().isEmpty() && !ownBand) {
        return 0;
    }
    // A font 16 pixels high gives a band of 16 + 2 * 4 = 24.
    return fontMetrics().height() + 2 * kTitlePadding;
}

void CXPGroupBox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the straight
    // edges sharp under antialiasing.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, kRadius, kRadius);

    if (clientBack_.isValid()) {
        painter.fillPath(outline, clientBack_);
    }
    const int band = titleBandHeight();
    const QColor border = border_.isValid() ? border_ : palette().color(QPalette::Mid);
    if (band > 0) {
        if (titleBack_.isValid()) {
            painter.save();
            // Clipping keeps the square band inside the rounded top corners; restore() lifts it
            // before the line and text are drawn.
            painter.setClipPath(outline);
            painter.fillRect(QRectF(box.left(), box.top(), box.width(), band), titleBack_);
            painter.restore();
        }
        painter.setPen(QPen(border, 1));
        // The fill starts at 0.5, so a band of 24 ends at 24.5, just where this line runs.
        painter.drawLine(QPointF(box.left(), band + 0.5), QPointF(box.right(), band + 0.5));
        if (!title().isEmpty()) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(QRect(kTitleIndent, 0, width() - 2 * kTitleIndent, band),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
        }
    }
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // Drawn last, so the fills do not cover the border.
    painter.drawPath(outline);
}
