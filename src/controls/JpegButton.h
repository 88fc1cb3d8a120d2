#pragma once
// A push button drawn as a picture with a centred caption: one picture per visual state.
// The state follows the mouse itself (enter and move, press, release, leave) and the enabled
// flag, not the style's hover. A button given no pictures keeps the ordinary look of a push
// button, or of a check box when it is checkable.
//
// The caption is the button's text(), so screen readers read it; a button without a caption
// gets an accessible name from its owner (setAccessibleName).

#include <QAbstractButton>
#include <QByteArray>
#include <array>
#include <cstdint>

#include "controls/Fonts.h"

class CJpegButton : public QAbstractButton {
    Q_OBJECT
public:
    // Visual states, and the index of each state's picture.
    enum State { StateHover = 0, StateNormal = 1, StateDisabled = 2, StatePressed = 3 };

    explicit CJpegButton(QWidget* parent = nullptr);
    ~CJpegButton() override;

    // Makes the button picture-drawn with a hover and a normal picture (both may be the same
    // file) and a caption; shows the normal state. 1 when the normal picture was read, else 0.
    int LoadImages(const QString& hoverPath, const QString& normalPath, const QString& caption);
    // The same with four pictures. 1 when the disabled picture was read, else 0.
    int LoadStateImages(const QString& hoverPath, const QString& normalPath, const QString& pressedPath,
                        const QString& disabledPath, const QString& caption);
    // White captions from now on (callers call it before LoadImages). Returns 1.
    int SetWhiteText();

    int state() const { return state_; }
    // -1 no pictures assigned, 0 after LoadImages, 1 after LoadStateImages.
    int pictureSet() const { return pictureSet_; }
    std::uint32_t textColour() const { return textColour_; }
    // The caption's font description (Lato, weight 700, cell height 13 px once pictures are set).
    const controls::LogFont& logFont() const { return logFont_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetUp();
    int LoadState(int state, const QString& path);
    void SetState(int state);
    void MouseOver();
    void PaintOrdinary(QPainter& painter);

    bool hovering_ = false;
    std::array<QByteArray, 4> statePictures_;
    int state_ = StateNormal;
    // The state whose picture is on screen: a state without a picture leaves it there.
    int shownState_ = -1;
    int pictureSet_ = -1;
    std::uint32_t textColour_ = 0xFF000000;
    controls::LogFont logFont_;
};
