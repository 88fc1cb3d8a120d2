#pragma once
// An image frame: a static control drawn as a stretched picture with centred text, or as a
// rounded box with a fill, an outline and left-aligned text (status bars, alert strips, result
// headers). The drawing settings live in its public `hadler`; an owner that changes them or the
// text calls Invalidate() to show them.
//
// Screen readers see the frame as static text with the text it paints; a frame that shows only
// a picture is a graphic, and its owner names it with setAccessibleName.

#include <QColor>
#include <QWidget>
#include <cstdint>

#include "controls/JpegHadler.h"

class CJpegFrame : public QWidget {
    Q_OBJECT
public:
    explicit CJpegFrame(QWidget* parent = nullptr);
    ~CJpegFrame() override;

    // Assigns the picture (an empty path, or a file that cannot be read, leaves the frame
    // without a new picture), sets the text and the font (Lato, weight 400, cell height 13 px)
    // and redraws. Returns 1.
    int SetPicture(const QString& path, const QString& text, std::uint32_t textColour = 0xFF000000);

    // Sets the text and redraws (owners may also set hadler.text and call Invalidate()).
    void SetText(const QString& text);
    QString Text() const { return hadler.text; }

    // Redraws the frame with its current settings.
    void Invalidate() { update(); }

    CJpegHadler hadler;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor textColour_ = Qt::black;
};
