/*
 * Splits label text into plain and link runs, and paints it. Text without markup goes to a single
 * drawText call that honours wrapping and alignment. Text with markup is measured run by run,
 * placed as a whole, then drawn left to right on one line.
 */
#include "controls/StaticText.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>

namespace controls {

// Only a quick test: "<abbr" passes too, but the stricter pattern in SplitLinkMarkup then finds no
// anchor and returns the text as one plain run.
bool HasLinkMarkup(const QString& text) {
    return text.contains(QLatin1String("<a"), Qt::CaseInsensitive);
}

std::vector<TextRun> SplitLinkMarkup(const QString& text) {
    std::vector<TextRun> runs;
    if (!HasLinkMarkup(text)) {
        runs.push_back({text, false});
        return runs;
    }
    // The lazy group ends each link at its nearest closing tag, so two links in a text stay
    // separate.
    static const QRegularExpression anchor(QStringLiteral("<a(\\s[^>]*)?>(.*?)</a>"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    qsizetype at = 0;
    auto it = anchor.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        // "See <a>Details</a> now" gives "See " plain, "Details" as link and " now" plain. Text
        // that starts with a link gets no empty run before it.
        if (match.capturedStart() > at) {
            runs.push_back({text.mid(at, match.capturedStart() - at), false});
        }
        runs.push_back({match.captured(2), true});
        at = match.capturedEnd();
    }
    if (at < text.size()) {
        runs.push_back({text.mid(at), false});
    }
    return runs;
}

QString DisplayText(const QString& text) {
    QString shown;
    for (const auto& run : SplitLinkMarkup(text)) {
        shown += run.text;
    }
    return shown;
}

void PaintStaticText(const QLabel& label, QPainter& painter, const QColor& textColour,
                     const QColor& linkColour) {
    const QRect area = label.contentsRect();
    const QString text = label.text();
    painter.setFont(label.font());
    if (!HasLinkMarkup(text)) {
        painter.setPen(textColour);
        const int wrap = label.wordWrap() ? int(Qt::TextWordWrap) : 0;
        painter.drawText(area, int(label.alignment()) | wrap | Qt::TextExpandTabs, text);
        return;
    }
    // A link line: one line, each run in its colour.
    const std::vector<TextRun> runs = SplitLinkMarkup(text);
    QFont linkFont = label.font();
    linkFont.setUnderline(true);
    // The total width must be known before the first run is drawn, since centring and right
    // alignment depend on it.
    int total = 0;
    for (const auto& run : runs) {
        total += QFontMetrics(run.link ? linkFont : label.font()).horizontalAdvance(run.text);
    }
    int x = area.left();
    if (label.alignment() & Qt::AlignHCenter) {
        x = area.left() + (area.width() - total) / 2;
    } else if (label.alignment() & Qt::AlignRight) {
        // QRect::right() is left + width - 1, hence the + 1: in an area 100 wide from 0, a
        // 60-pixel line starts at 40, or at 20 when centred.
        x = area.right() + 1 - total;
    }
    const int vertical = int(label.alignment() & Qt::AlignVertical_Mask);
    for (const auto& run : runs) {
        painter.setFont(run.link ? linkFont : label.font());
        painter.setPen(run.link ? linkColour : textColour);
        const int advance = QFontMetrics(painter.font()).horizontalAdvance(run.text);
        // The extra pixel widens only the rectangle; x moves on by the plain advance, so the runs
        // stay joined.
        painter.drawText(QRect(x, area.top(), advance + 1, area.height()), Qt::AlignLeft | vertical,
                         run.text);
        x += advance;
    }
}

} // namespace controls
