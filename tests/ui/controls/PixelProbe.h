/*
 * Answers questions about a grabbed image by walking its pixels and handing each colour to a
 * caller's predicate: how many pixels match in an area, or which box holds the matches. The
 * functions keep no state, and the colour count is the general count with a closeness test as its
 * predicate.
 */
#pragma once
// Pixel questions the control tests ask of grabbed images.

#include <QColor>
#include <QImage>
#include <QRect>
#include <functional>

namespace pixels {

// The limit is inclusive and holds per channel; alpha is ignored.
inline bool Near(QColor a, QColor b, int tolerance = 12) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline int Count(const QImage& image, const QRect& area, const std::function<bool(QColor)>& match) {
    int n = 0;
    // An area outside the image leaves an empty rectangle, whose right lies below its left, so
    // nothing is counted.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            n += match(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return n;
}

inline int CountNear(const QImage& image, const QRect& area, QColor colour, int tolerance = 12) {
    return Count(image, area, [&](QColor c) { return Near(c, colour, tolerance); });
}

// The bounding box of the pixels that match; null when none does.
inline QRect Bounds(const QImage& image, const std::function<bool(QColor)>& match) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (match(image.pixelColor(x, y))) {
                bounds = bounds.united(QRect(x, y, 1, 1));
            }
        }
    }
    return bounds;
}

inline bool Dark(QColor c) {
    return c.red() < 100 && c.green() < 100 && c.blue() < 100;
}

} // namespace pixels
