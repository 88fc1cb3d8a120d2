// Dialog 105, the troubleshoot page: a borderless child window; its controls reach 498 x 326
// dialog units.

#include "ui/PXETroubleshootDlg.h"

namespace {

using ui::ControlKind;

constexpr ui::ControlTemplate kControls[] = {
    {1039, ControlKind::Frame, 7, 7, 480, 36, ""},
    {1049, ControlKind::Frame, 6, 7, 66, 36, ""},
    {1040, ControlKind::TextLeft, 83, 12, 152, 14, "DHCP Diagnostic Summary"},
    {1050, ControlKind::TextLeft, 83, 29, 289, 8, "Static"},
    {1089, ControlKind::SysLink, 328, 15, 48, 10, "<a>View Details</a>"},
    {1033, ControlKind::PushButton, 385, 13, 96, 24, "Button1"},
    {1035, ControlKind::ListView, 7, 44, 479, 90, ""},
    {1095, ControlKind::Frame, 6, 129, 492, 20, ""},
    {1096, ControlKind::Frame, 9, 131, 14, 14, ""},
    {1088, ControlKind::GroupBox, 6, 152, 492, 174, ""},
    {1038, ControlKind::Frame, 6, 156, 492, 19, ""},
    {1037, ControlKind::TextLeft, 12, 161, 174, 11, "Diagnostic Summary"},
    {1065, ControlKind::Frame, 6, 181, 492, 42, ""},
    {1064, ControlKind::Frame, 5, 179, 67, 45, ""},
    {1066, ControlKind::TextLeft, 77, 186, 121, 12, "DHCP Server"},
    {1067, ControlKind::TextLeft, 204, 186, 54, 12, "Change"},
    {1069, ControlKind::TextLeft, 277, 187, 155, 8, "TFTP Server"},
    {1021, ControlKind::SysLink, 434, 186, 54, 14, "<a>View Scope List</a>"},
    {1068, ControlKind::TextLeft, 73, 209, 119, 8, "User"},
    {1070, ControlKind::TextLeft, 197, 208, 60, 8, "Fully Configured"},
    {1071, ControlKind::TextLeft, 260, 208, 14, 8, "FullyConfigured Count"},
    {1072, ControlKind::TextLeft, 303, 209, 66, 8, "Partially Configured"},
    {1073, ControlKind::TextLeft, 372, 209, 12, 8, "Partially Count"},
    {1074, ControlKind::TextLeft, 407, 209, 55, 8, "Not Configured"},
    {1075, ControlKind::TextLeft, 469, 209, 14, 8, "Not Configured Count"},
    {1056, ControlKind::Frame, 65, 197, 114, 90, ""},
    {1057, ControlKind::TextLeft, 295, 187, 64, 8, "DHCP Servers"},
    {1051, ControlKind::ComboBox, 295, 199, 150, 30, ""},
    {1058, ControlKind::TextLeft, 295, 216, 54, 8, "User Name"},
    {1053, ControlKind::Edit, 295, 227, 132, 12, ""},
    {1059, ControlKind::TextLeft, 297, 246, 64, 8, "Password"},
    {1054, ControlKind::Edit, 295, 258, 132, 12, ""},
    {1015, ControlKind::PushButton, 430, 259, 14, 10, ""},
    {1048, ControlKind::PushButton, 296, 278, 88, 14, "Login"},
    {1130, ControlKind::Frame, 294, 276, 20, 20, ""},
    {1055, ControlKind::TextCentre, 12, 307, 480, 11, "( Applicable Only for Windows 8 and above)"},
};

const ui::DialogTemplate kTroubleshootPage{105, 498, 326, kControls};

} // namespace

const ui::DialogTemplate& TroubleshootPageResource() {
    return kTroubleshootPage;
}
