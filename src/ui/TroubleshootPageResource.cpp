// Dialog 105, the troubleshoot page: a borderless child window; its controls reach 498 x 326
// dialog units.

#include "ui/PXETroubleshootDlg.h"

namespace {

using ui::ControlKind;

// Each entry gives id, kind, left, top, width, height and text. The summary controls and the login
// controls use the same part of the DHCP group: IDC_TS_SUMMARY_PXE and IDC_TS_SERVER_LABEL both
// start 187 units down and overlap from 295 to 359 across. Showing both sets at once would draw
// one over the other. The loader, 20 units square at 294, 276, likewise covers the left end of the
// login button at 296, 278.
constexpr ui::ControlTemplate kControls[] = {
    {IDC_TS_PXE_HEADER, ControlKind::Frame, 7, 7, 480, 36, ""},
    {IDC_TS_COMPUTER, ControlKind::Frame, 6, 7, 66, 36, ""},
    {IDC_TS_PXE_TITLE, ControlKind::TextLeft, 83, 12, 152, 14, "DHCP Diagnostic Summary"},
    {IDC_TS_ADDRESSES, ControlKind::TextLeft, 83, 29, 289, 8, "Static"},
    {IDC_TS_VIEW_DETAILS, ControlKind::SysLink, 328, 15, 48, 10, "<a>View Details</a>"},
    {IDC_TS_START, ControlKind::PushButton, 385, 13, 96, 24, "Button1"},
    {IDC_TS_RESULTS, ControlKind::ListView, 7, 44, 479, 90, ""},
    {IDC_TS_ALERT, ControlKind::Frame, 6, 129, 492, 20, ""},
    {IDC_TS_ALERT_ICON, ControlKind::Frame, 9, 131, 14, 14, ""},
    {IDC_TS_DHCP_GROUP, ControlKind::GroupBox, 6, 152, 492, 174, ""},
    {IDC_TS_DHCP_HEADER, ControlKind::Frame, 6, 156, 492, 19, ""},
    {IDC_TS_DHCP_TITLE, ControlKind::TextLeft, 12, 161, 174, 11, "Diagnostic Summary"},
    {IDC_TS_SUMMARY_BACK, ControlKind::Frame, 6, 181, 492, 42, ""},
    {IDC_TS_SUMMARY_PICTURE, ControlKind::Frame, 5, 179, 67, 45, ""},
    {IDC_TS_SUMMARY_SERVER, ControlKind::TextLeft, 77, 186, 121, 12, "DHCP Server"},
    {IDC_TS_CHANGE, ControlKind::TextLeft, 204, 186, 54, 12, "Change"},
    {IDC_TS_SUMMARY_PXE, ControlKind::TextLeft, 277, 187, 155, 8, "TFTP Server"},
    {IDC_TS_VIEW_SCOPES, ControlKind::SysLink, 434, 186, 54, 14, "<a>View Scope List</a>"},
    {IDC_TS_SUMMARY_USER, ControlKind::TextLeft, 73, 209, 119, 8, "User"},
    {IDC_TS_FULLY_LABEL, ControlKind::TextLeft, 197, 208, 60, 8, "Fully Configured"},
    {IDC_TS_FULLY_COUNT, ControlKind::TextLeft, 260, 208, 14, 8, "FullyConfigured Count"},
    {IDC_TS_PARTIALLY_LABEL, ControlKind::TextLeft, 303, 209, 66, 8, "Partially Configured"},
    {IDC_TS_PARTIALLY_COUNT, ControlKind::TextLeft, 372, 209, 12, 8, "Partially Count"},
    {IDC_TS_NOT_LABEL, ControlKind::TextLeft, 407, 209, 55, 8, "Not Configured"},
    {IDC_TS_NOT_COUNT, ControlKind::TextLeft, 469, 209, 14, 8, "Not Configured Count"},
    {IDC_TS_LOGIN_PICTURE, ControlKind::Frame, 65, 197, 114, 90, ""},
    {IDC_TS_SERVER_LABEL, ControlKind::TextLeft, 295, 187, 64, 8, "DHCP Servers"},
    {IDC_TS_SERVER, ControlKind::ComboBox, 295, 199, 150, 30, ""},
    {IDC_TS_USER_LABEL, ControlKind::TextLeft, 295, 216, 54, 8, "User Name"},
    {IDC_TS_USER, ControlKind::Edit, 295, 227, 132, 12, ""},
    {IDC_TS_PASSWORD_LABEL, ControlKind::TextLeft, 297, 246, 64, 8, "Password"},
    {IDC_TS_PASSWORD, ControlKind::Edit, 295, 258, 132, 12, ""},
    {IDC_TS_SHOW_PASSWORD, ControlKind::PushButton, 430, 259, 14, 10, ""},
    {IDC_TS_LOGIN, ControlKind::PushButton, 296, 278, 88, 14, "Login"},
    {IDC_TS_LOADER, ControlKind::Frame, 294, 276, 20, 20, ""},
    {IDC_TS_NOTE, ControlKind::TextCentre, 12, 307, 480, 11, "( Applicable Only for Windows 8 and above)"},
};

// The size equals the farthest edges in the table: the alert strip ends at 6 + 492 = 498 across
// and the DHCP group at 152 + 174 = 326 down. It has to grow with any control that is moved or
// enlarged past those edges.
const ui::DialogTemplate kTroubleshootPage{105, 498, 326, kControls};

} // namespace

// Each call returns the same constant object, which lives as long as the program, so a caller may
// hold on to the reference.
const ui::DialogTemplate& TroubleshootPageResource() {
    return kTroubleshootPage;
}
