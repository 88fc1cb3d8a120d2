/*
 * Passes picture, font and text to hadler and lets it paint the widget. Changes made through
 * SetPicture or SetText are followed by a repaint, and screen readers are told when the text
 * differs.
 */
#include "controls/JpegFrame.h"

#include <QAccessible>
#include <QPaintEvent>
#include <QPainter>

#include "controls/ControlsAccessibility.h"

CJpegFrame::CJpegFrame(QWidget* parent) : QWidget(parent) {
    // Installed here so that it is in place before a screen reader asks about a frame.
    controls::InstallAccessibilityFactory();
}

CJpegFrame::~CJpegFrame() = default;

int CJpegFrame::SetPicture(const QString& path, const QString& text, std::uint32_t textColour) {
    controls::LogFont logFont = controls::DefaultGuiLogFont();
    logFont.weight = 400;
    logFont.height = std::abs(logFont.height) + 2;
    logFont.faceName = QString::fromLatin1(controls::kFaceLato);
    hadler.logFont = logFont;
    hadler.rectangle = rect();
    textColour_ = ColourFromArgb(textColour);
    // Compared before the assignment below, which would otherwise hide the change.
    const bool textChanged = hadler.text != text;
    hadler.text = text;
    hadler.LoadPicture(path);
    if (textChanged) {
        controls::NotifyAccessibleNameChanged(this);
    }
    update();
    return 1;
}

void CJpegFrame::SetText(const QString& text) {
    if (hadler.text == text) {
        return;
    }
    hadler.text = text;
    controls::NotifyAccessibleNameChanged(this);
    update();
}

void CJpegFrame::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // Taken anew at each draw, so a resized frame is painted at its present size.
    hadler.rectangle = rect();
    hadler.Draw(painter, hadler.rectangle, textColour_);
}
