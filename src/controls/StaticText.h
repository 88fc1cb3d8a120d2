#pragma once
// How the transparent labels draw their text: as a static control does, top-aligned and wrapped
// at word boundaries within the label, with no background of its own (the parent's picture shows
// through). A text with link markup ("<a>View Details</a>") is drawn as a link: the marked part
// underlined in the link colour, the markup itself not shown.

#include <QColor>
#include <QString>
#include <vector>

class QLabel;
class QPainter;

namespace controls {

struct TextRun {
    QString text;
    bool link = false;
};

// The runs of a text; a text without "<a" is one plain run.
std::vector<TextRun> SplitLinkMarkup(const QString& text);
// The text as it is shown (link markup removed).
QString DisplayText(const QString& text);
bool HasLinkMarkup(const QString& text);

// The system's link colour.
inline const QColor kSystemLinkColour{0, 102, 204};

void PaintStaticText(const QLabel& label, QPainter& painter, const QColor& textColour,
                     const QColor& linkColour);

} // namespace controls
