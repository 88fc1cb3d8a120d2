// Dialog 102, the main window: 546 x 422 dialog units, a popup with a thin border and a
// system menu, no caption.

#include "ui/BWRPXEConfiguratorDlg.h"

namespace {

using ui::ControlKind;

constexpr ui::ControlTemplate kControls[] = {
    {1002, ControlKind::Frame, 0, 0, 546, 42, ""},
    {1003, ControlKind::Frame, 4, 4, 102, 34, ""},
    {1004, ControlKind::TextCentre, 186, 12, 174, 18, ""},
    {1006, ControlKind::TextLeft, 5, 408, 270, 13, "Static"},
    {1001, ControlKind::CustomControl, 6, 72, 534, 336, "Custom2"},
    {1027, ControlKind::PushButton, 531, 8, 6, 8, "Exit"},
    {1062, ControlKind::Frame, 41, 46, 461, 24, ""},
    {1086, ControlKind::TextCentre, 378, 30, 162, 8, ""},
    {1097, ControlKind::Frame, 42, 52, 12, 12, ""},
    {1015, ControlKind::PushButton, 516, 7, 9, 12, "Button1"},
};

const ui::DialogTemplate kMainWindow{102, 546, 422, kControls};

} // namespace

const ui::DialogTemplate& MainWindowResource() {
    return kMainWindow;
}
