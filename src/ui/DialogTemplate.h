#pragma once
// Dialog templates: each window's controls as a table (id, kind, position and size in dialog
// units, template text), so a window's table reads like its resource. The dialog units are
// those of the dialog face "MS Shell Dlg" 8 pt: 6/4 pixel horizontally and 13/8 vertically,
// converted edge by edge (see dialogUnitsToPixels).

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <span>

namespace ui {

enum class ControlKind {
    Frame,         // static picture frame (black-frame style), drawn by an image frame
    TextLeft,      // static text, left-aligned
    TextCentre,    // static text, centred
    CustomControl, // a control of a window class of the program's own
    PushButton,
    SysLink,
    ListView,
    ListBox,
    GroupBox,
    ComboBox,
    Edit,
    CheckBox,
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    int x, y, cx, cy; // dialog units
    const char* text; // the template's text ("" when none)
};

struct DialogTemplate {
    int id;
    int cx, cy; // dialog units
    std::span<const ControlTemplate> controls;

    // The control of that id, or null.
    const ControlTemplate* find(int controlId) const;
    // The client size in pixels.
    QSize pixelSize() const;
};

// A rectangle in dialog units as pixels; each edge is converted on its own (left =
// round(x * 6/4), right = round((x + cx) * 6/4), the same with 13/8 for y), so neighbouring
// controls share their edges exactly.
QRect dialogUnitsToPixels(int x, int y, int cx, int cy);
QRect dialogUnitsToPixels(const ControlTemplate& control);

// Gives `widget` the control's place (offset by `origin`, the window's client origin) and the
// object name of its id (controlName), by which the window, tests and tools find it.
void placeControl(QWidget* widget, const ControlTemplate& control, QPoint origin = {});

// The object name of the control of that id: "ctl_<id>".
QString controlName(int id);

// The control of that id among the window's children, or null.
template <class T = QWidget>
T* findControl(const QWidget* window, int id, Qt::FindChildOptions options = Qt::FindChildrenRecursively) {
    return window->findChild<T*>(controlName(id), options);
}

} // namespace ui
