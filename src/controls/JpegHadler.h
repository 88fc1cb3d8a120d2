#pragma once
// The drawing object of an image frame: a picture stretched over the frame with centred text,
// or a rounded box with a fill, an outline and left-aligned text. Its owner frame gives it the
// painter and rectangle of each draw.

#include <QByteArray>
#include <QColor>
#include <QRect>
#include <QString>
#include <cstdint>

#include "controls/Fonts.h"

class QPainter;

class CJpegHadler {
public:
    CJpegHadler();
    virtual ~CJpegHadler();

    CJpegHadler(const CJpegHadler&) = delete;
    CJpegHadler& operator=(const CJpegHadler&) = delete;

    // Reads the picture file into `picture` (a file that cannot be read leaves it as it was).
    // 1 when it was read, else 0.
    int LoadPicture(const QString& path);

    // Draws into `rect` (whose top left is the frame's origin) with text colour `textColour`.
    void Draw(QPainter& painter, const QRect& rect, const QColor& textColour);

    // The layout rectangle of the rounded box's text in a frame of `size`.
    QRect RoundedBoxTextRect(const QSize& size) const;

    bool HasPicture() const { return !picture.isEmpty(); }

    // Set by the owner frame at each draw (the frame's client rectangle).
    QRect rectangle;
    // Picture bytes; empty for none.
    QByteArray picture;
    // The font of the text; after a picture is drawn it becomes the default GUI font's
    // description (face "Lato").
    controls::LogFont logFont;
    // Text drawn over the picture or inside the box.
    QString text;

    // Rounded-box look: 0 picture-and-centred-text, otherwise the rounded box.
    int roundedBox = 0;
    // ARGB colours (alpha in the top byte).
    std::uint32_t fillColour = 0;
    std::uint32_t borderColour = 0;
    int borderWidth = 0;
    // Extra left margin of the box's text, in pixels.
    int textInset = 0;
    std::uint8_t cornerRadius = 0;
};

// An ARGB value (alpha in the top byte) as a colour.
QColor ColourFromArgb(std::uint32_t argb);
