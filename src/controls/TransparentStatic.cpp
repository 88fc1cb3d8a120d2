/*
 * Sets up a QLabel for plain, wrapped text and replaces its painting with the shared
 * PaintStaticText, passing its own colour and the system link colour.
 */
#include "controls/TransparentStatic.h"

#include <QPainter>

#include "controls/ControlsAccessibility.h"
#include "controls/StaticText.h"

CTransparentStatic::CTransparentStatic(QWidget* parent) : CTransparentStatic(QString(), parent) {}

CTransparentStatic::CTransparentStatic(const QString& text, QWidget* parent) : QLabel(text, parent) {
    controls::InstallAccessibilityFactory();
    // Keeps QLabel from reading the text as rich text; link markup is left to PaintStaticText.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
}

CTransparentStatic::~CTransparentStatic() = default;

void CTransparentStatic::SetFontStyle(int weight) {
    QFont changed = font();
    // Keeps the weight within the range QFont accepts, so 0 becomes 1.
    changed.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    setFont(changed);
    update();
}

void CTransparentStatic::SetTextColour(const QColor& colour) {
    textColour = colour;
    update();
}

void CTransparentStatic::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    controls::PaintStaticText(*this, painter, textColour, controls::kSystemLinkColour);
}
