#pragma once
// Fonts of the windows. Font descriptions are kept as the windows' own programs write them: a
// height that is negative is the em size in pixels, a positive one is the cell height (ascent
// plus descent, as the font file gives them), 0 is the default size. The dialog face
// "MS Shell Dlg" is drawn with Liberation Sans, which has the same metrics.

#include <QFont>
#include <QString>

namespace controls {

// A font description: height (see above), weight (100 to 900; 400 normal, 700 bold) and face.
struct LogFont {
    int height = 0;
    int weight = 400;
    QString faceName;
};

// The faces the windows name.
inline constexpr const char* kFaceLato = "Lato";
inline constexpr const char* kFaceDialog = "MS Shell Dlg";

// Pixels of the dialog font's em: "MS Shell Dlg" 8 pt at 96 dots per inch.
inline constexpr int kDialogFontPixels = 11;

// The description of the system's default GUI font: "MS Shell Dlg", em 11 px, weight 400.
LogFont DefaultGuiLogFont();

// The installed face that draws `face`: "MS Shell Dlg" (and its relatives) become Liberation
// Sans; every other face is kept.
QString ResolveFaceName(const QString& face);

// The em of a face, in pixels, for a cell height in pixels: from the face's own ascent and
// descent (the font file's Windows metrics where it has them).
int EmPixelsForCellHeight(const QString& face, int cellHeight, int weight = 400);

// A Qt font for a font description.
QFont FontFromLogFont(const LogFont& logFont);

// The description of a Qt font, as the windows read a control's font back: negative em height.
LogFont LogFontFromFont(const QFont& font);

// The dialog font, "MS Shell Dlg" 8 pt. The first call also makes Qt draw the dialog faces
// named anywhere (QFont("MS Shell Dlg")) with Liberation Sans.
QFont DialogFont();

// Registers that substitution; DialogFont calls it, later calls do nothing.
void InstallFontSubstitutions();

} // namespace controls
