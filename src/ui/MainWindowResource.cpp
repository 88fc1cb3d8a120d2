// Dialog 102, the main window: 546 x 422 dialog units, a popup with a thin border and a
// system menu, no caption.

#include "ui/BWRPXEConfiguratorDlg.h"

namespace {

using ui::ControlKind;

constexpr ui::ControlTemplate kControls[] = {
    {IDC_HEADER, ControlKind::Frame, 0, 0, 546, 42, ""},
    {IDC_LOGO, ControlKind::Frame, 4, 4, 102, 34, ""},
    {IDC_TITLE, ControlKind::TextCentre, 186, 12, 174, 18, ""},
    {IDC_VERSION, ControlKind::TextLeft, 5, 408, 270, 13, "Static"},
    {IDC_PAGE_HOST, ControlKind::CustomControl, 6, 72, 534, 336, "Custom2"},
    {IDC_CLOSE, ControlKind::PushButton, 531, 8, 6, 8, "Exit"},
    {IDC_STATUS_BAR, ControlKind::Frame, 41, 46, 461, 24, ""},
    {IDC_OFFICE, ControlKind::TextCentre, 378, 30, 162, 8, ""},
    {IDC_STATUS_ICON, ControlKind::Frame, 42, 52, 12, 12, ""},
    {IDC_MINIMISE, ControlKind::PushButton, 516, 7, 9, 12, "Button1"},
};

const ui::DialogTemplate kMainWindow{102, 546, 422, kControls};

} // namespace

const ui::DialogTemplate& MainWindowResource() {
    return kMainWindow;
}
