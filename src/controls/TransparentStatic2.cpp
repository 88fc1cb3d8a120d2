/*
 * Paints its text through PaintStaticText and turns a left press and release into clicked(). A
 * press is taken only while IsClickable() holds and is remembered in pressed_; the release then
 * decides whether Click() runs. Other mouse events go on to QLabel.
 */
#include "controls/TransparentStatic2.h"

#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>

#include "controls/ControlsAccessibility.h"
#include "controls/Fonts.h"
#include "controls/StaticText.h"

CTransparentStatic2::CTransparentStatic2(QWidget* parent) : CTransparentStatic2(QString(), parent) {}

CTransparentStatic2::CTransparentStatic2(const QString& text, QWidget* parent)
    : QLabel(text, parent), linkColour(controls::kSystemLinkColour) {
    controls::InstallAccessibilityFactory();
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
}

CTransparentStatic2::~CTransparentStatic2() = default;

void CTransparentStatic2::SetFontStyle(int weight, const QString& face) {
    QFont changed = font();
    changed.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    if (!face.isEmpty()) {
        // The name is cut to 31 characters before it is resolved; an empty face skips this and
        // keeps the current family.
        changed.setFamily(controls::ResolveFaceName(face.left(31)));
    }
    setFont(changed);
    update();
}

void CTransparentStatic2::SetTextColour(const QColor& colour) {
    textColour = colour;
    update();
}

bool CTransparentStatic2::IsClickable() const {
    static const QMetaMethod clickedSignal = QMetaMethod::fromSignal(&CTransparentStatic2::clicked);
    // Asked afresh at each call, so connecting or disconnecting a slot, or changing the text,
    // takes effect at the next press.
    return controls::HasLinkMarkup(text()) || isSignalConnected(clickedSignal);
}

void CTransparentStatic2::Click() {
    emit clicked();
}

void CTransparentStatic2::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    controls::PaintStaticText(*this, painter, textColour, linkColour);
}

void CTransparentStatic2::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && IsClickable()) {
        // Accepting the press keeps it from passing on to the parent widget.
        pressed_ = true;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void CTransparentStatic2::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressed_) {
        // Cleared wherever the button comes up, so dragging off the label before releasing cancels
        // the click and leaves no stale press behind.
        pressed_ = false;
        event->accept();
        if (rect().contains(event->position().toPoint())) {
            Click();
        }
        return;
    }
    QLabel::mouseReleaseEvent(event);
}
