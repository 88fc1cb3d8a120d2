#include "controls/Fonts.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QRawFont>
#include <QtEndian>
#include <cmath>

namespace controls {

namespace {

// Ratio of ascent plus descent to the em, read from the font file's OS/2 table (usWinAscent,
// usWinDescent) and head table (unitsPerEm). 0 when the tables cannot be read.
double WinCellRatio(const QFont& font) {
    const QRawFont raw = QRawFont::fromFont(font);
    if (!raw.isValid()) {
        return 0;
    }
    const QByteArray os2 = raw.fontTable("OS/2");
    const QByteArray head = raw.fontTable("head");
    // These sizes cover the last bytes read below: offset 76 plus 2 in OS/2, offset 18 plus 2 in
    // head.
    if (os2.size() < 78 || head.size() < 20) {
        return 0;
    }
    const auto* o = reinterpret_cast<const uchar*>(os2.constData());
    const auto* h = reinterpret_cast<const uchar*>(head.constData());
    const double ascent = qFromBigEndian<quint16>(o + 74);
    const double descent = qFromBigEndian<quint16>(o + 76);
    const double unitsPerEm = qFromBigEndian<quint16>(h + 18);
    if (unitsPerEm <= 0 || ascent + descent <= 0) {
        return 0;
    }
    return (ascent + descent) / unitsPerEm;
}

double CellRatio(const QString& face, int weight) {
    static QHash<QString, double> cache;
    // The weight is part of the key because another weight may come from another font file with
    // its own metrics.
    const QString key = face + QLatin1Char('/') + QString::number(weight);
    if (const auto found = cache.constFind(key); found != cache.constEnd()) {
        return *found;
    }
    QFont probe(face);
    // At 100 pixels per em, the fallback below gets the ratio by dividing ascent plus descent by
    // 100.
    probe.setPixelSize(100);
    probe.setWeight(static_cast<QFont::Weight>(weight));
    double ratio = WinCellRatio(probe);
    if (ratio <= 0) {
        const QFontMetricsF metrics(probe);
        ratio = (metrics.ascent() + metrics.descent()) / 100.0;
    }
    // Keeps the divisor in EmPixelsForCellHeight above zero.
    if (ratio <= 0) {
        ratio = 1.0;
    }
    cache.insert(key, ratio);
    return ratio;
}

// Zero or less stands for an unspecified weight and becomes normal; other values are held within
// the range QFont accepts.
int ClampWeight(int weight) {
    if (weight <= 0) {
        return 400;
    }
    return std::clamp(weight, 1, 1000);
}

} // namespace

LogFont DefaultGuiLogFont() {
    return LogFont{-kDialogFontPixels, 400, QString::fromLatin1(kFaceDialog)};
}

namespace {

const QStringList& DialogFaces() {
    static const QStringList faces = {QStringLiteral("MS Shell Dlg"),  QStringLiteral("MS Shell Dlg 2"),
                                      QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                                      QStringLiteral("Tahoma"),        QStringLiteral("Segoe UI")};
    return faces;
}

} // namespace

void InstallFontSubstitutions() {
    static const bool installed = [] {
        for (const QString& face : DialogFaces()) {
            QFont::insertSubstitution(face, QStringLiteral("Liberation Sans"));
        }
        return true;
    }();
    (void)installed;
}

QString ResolveFaceName(const QString& face) {
    if (face.isEmpty() || DialogFaces().contains(face, Qt::CaseInsensitive)) {
        return QStringLiteral("Liberation Sans");
    }
    return face;
}

int EmPixelsForCellHeight(const QString& face, int cellHeight, int weight) {
    if (cellHeight <= 0) {
        return kDialogFontPixels;
    }
    // A face that is already resolved passes through unchanged, so callers may give either name.
    const double ratio = CellRatio(ResolveFaceName(face), ClampWeight(weight));
    // With a ratio of 1.15, a cell height of 16 gives 13.9 and so an em of 14. The minimum of 1 is
    // there because Qt rejects a pixel size of 0.
    return std::max(1, static_cast<int>(std::lround(cellHeight / ratio)));
}

QFont FontFromLogFont(const LogFont& logFont) {
    const QString face = ResolveFaceName(logFont.faceName);
    const int weight = ClampWeight(logFont.weight);
    QFont font(face);
    if (logFont.height < 0) {
        font.setPixelSize(-logFont.height);
    } else if (logFont.height > 0) {
        font.setPixelSize(EmPixelsForCellHeight(face, logFont.height, weight));
    } else {
        font.setPixelSize(kDialogFontPixels);
    }
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

LogFont LogFontFromFont(const QFont& font) {
    LogFont logFont;
    int pixels = font.pixelSize();
    // A font whose size was set in points reports -1 here, so the size Qt actually uses is asked
    // for instead.
    if (pixels <= 0) {
        pixels = static_cast<int>(std::lround(QFontInfo(font).pixelSize()));
    }
    logFont.height = -pixels;
    logFont.weight = font.weight();
    // This is the resolved face: a font built from "MS Shell Dlg" comes back as "Liberation Sans".
    logFont.faceName = font.family();
    return logFont;
}

QFont DialogFont() {
    // Comes first, so that the substitutions are registered before the font is built.
    InstallFontSubstitutions();
    return FontFromLogFont(DefaultGuiLogFont());
}

} // namespace controls
