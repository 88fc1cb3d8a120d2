/*
 * Keeps the picture bytes of each visual state and paints the one that fits the current state,
 * with the caption on top. Loading sets pictureSet_, which switches paintEvent from the style's
 * own look to the pictures. The mouse handlers and changeEvent change state_ through SetState,
 * which asks for a repaint, and then or before that let QAbstractButton do the clicking. hovering_
 * marks that the mouse has already been dealt with, so that further moves change nothing.
 */
#include "controls/JpegButton.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "controls/JpegHadler.h"
#include "controls/Pictures.h"

namespace {
constexpr std::uint32_t kDisabledCaption = 0xFF808080;
}

CJpegButton::CJpegButton(QWidget* parent) : QAbstractButton(parent) {
    setMouseTracking(true);
}

CJpegButton::~CJpegButton() = default;

// Starts from the default font on each call, so loading pictures again does not make the caption
// grow. The height may be negative in a font description; abs() makes -11 into 13, and paintEvent
// needs it positive to centre the text.
void CJpegButton::SetUp() {
    logFont_ = controls::DefaultGuiLogFont();
    logFont_.weight = 700;
    logFont_.height = std::abs(logFont_.height) + 2;
    logFont_.faceName = QString::fromLatin1(controls::kFaceLato);
}

int CJpegButton::LoadState(int state, const QString& path) {
    return controls::LoadPictureBytes(path, statePictures_[static_cast<std::size_t>(state)]) ? 1 : 0;
}

int CJpegButton::LoadImages(const QString& hoverPath, const QString& normalPath, const QString& caption) {
    SetUp();
    LoadState(StateHover, hoverPath);
    const int loaded = LoadState(StateNormal, normalPath);
    setText(caption);
    pictureSet_ = 0;
    SetState(StateNormal);
    // The result tells about the normal picture alone; a hover picture that failed to load goes
    // unreported. The pressed and disabled slots are not touched here.
    return loaded;
}

int CJpegButton::LoadStateImages(const QString& hoverPath, const QString& normalPath,
                                 const QString& pressedPath, const QString& disabledPath,
                                 const QString& caption) {
    SetUp();
    LoadState(StateHover, hoverPath);
    LoadState(StateNormal, normalPath);
    LoadState(StatePressed, pressedPath);
    const int loaded = LoadState(StateDisabled, disabledPath);
    setText(caption);
    pictureSet_ = 1;
    SetState(StateNormal);
    return loaded;
}

int CJpegButton::SetWhiteText() {
    textColour_ = 0xFFFFFFFF;
    update();
    return 1;
}

void CJpegButton::SetState(int state) {
    state_ = state;
    update();
}

// Acts on the first move after hovering_ was cleared. A press sets the flag as well, so moving
// with the button held does not replace the pressed state by hover.
void CJpegButton::MouseOver() {
    if (!hovering_) {
        hovering_ = true;
        SetState(StateHover);
    }
}

void CJpegButton::enterEvent(QEnterEvent* event) {
    // Entering is the first move over the button.
    if (isEnabled()) {
        MouseOver();
    }
    QAbstractButton::enterEvent(event);
}

void CJpegButton::mouseMoveEvent(QMouseEvent* event) {
    MouseOver();
    QAbstractButton::mouseMoveEvent(event);
}

void CJpegButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        hovering_ = true;
        SetState(StatePressed);
    }
    QAbstractButton::mousePressEvent(event);
}

void CJpegButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Clearing the flag lets the next move over the button bring hover back. The state changes
        // before the base handler, which emits clicked(); if a slot disables the button, its
        // disabled state is not overwritten afterwards.
        hovering_ = false;
        SetState(StateNormal);
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void CJpegButton::leaveEvent(QEvent* event) {
    // A disabled button keeps its disabled state when the mouse leaves.
    if (isEnabled()) {
        hovering_ = false;
        SetState(StateNormal);
    }
    QAbstractButton::leaveEvent(event);
}

void CJpegButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() != QEvent::EnabledChange) {
        return;
    }
    if (isEnabled() && state_ != StateNormal) {
        SetState(StateNormal);
    } else if (!isEnabled() && state_ != StateDisabled) {
        SetState(StateDisabled);
    }
}

// Measures the ordinary look from the caption and the style; the pictures have no influence on it.
// A checkable button adds room for the indicator and its spacing.
QSize CJpegButton::sizeHint() const {
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = text();
    const QSize textSize = fontMetrics().size(Qt::TextShowMnemonic, text());
    if (isCheckable()) {
        const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this);
        const int spacing = style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
        return style()->sizeFromContents(QStyle::CT_CheckBox, &option,
                                         QSize(indicator + spacing + textSize.width(), textSize.height()),
                                         this);
    }
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, textSize, this);
}

void CJpegButton::PaintOrdinary(QPainter& painter) {
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = text();
    // initFrom() fills in general widget state such as enabled and focus, but not pressed or
    // checked, so these are added by hand.
    if (isDown()) {
        option.state |= QStyle::State_Sunken;
    }
    if (isCheckable()) {
        option.state |= isChecked() ? QStyle::State_On : QStyle::State_Off;
        style()->drawControl(QStyle::CE_CheckBox, &option, &painter, this);
    } else {
        option.state |= QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
    }
}

void CJpegButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (pictureSet_ < 0) {
        PaintOrdinary(painter);
        return;
    }
    int drawState = state_;
    if (statePictures_[static_cast<std::size_t>(drawState)].isEmpty()) {
        // Falls back to the picture last shown. After LoadImages on a fresh button, a press while
        // hovering finds no picture for state 3, so the hover picture, state 0, stays.
        drawState = shownState_;
    }
    if (drawState < 0) {
        return; // nothing has been drawn yet and this state has no picture
    }
    shownState_ = drawState;

    const int w = width();
    const int h = height();
    const QImage image = controls::DecodePicture(statePictures_[static_cast<std::size_t>(drawState)]);
    if (!image.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(0, 0, w, h), image);
    }
    // The colour follows the state drawn, not state_: a disabled button without a disabled picture
    // keeps its normal caption colour.
    painter.setPen(ColourFromArgb(drawState == StateDisabled ? kDisabledCaption : textColour_));
    painter.setFont(controls::FontFromLogFont(logFont_));
    // Centres the first line by the font height: with h 30 and height 13, top is 15 - 6 = 9.
    // Wrapped lines continue downwards from there.
    const int top = h / 2 - logFont_.height / 2;
    painter.drawText(QRect(0, top, w, h), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text());
}
