// Dialog 107, the diagnostic summary page: 447 x 270 dialog units.

#include "ui/TroubleshootSummary.h"

namespace {

using ui::ControlKind;

constexpr ui::ControlTemplate kControls[] = {
    {1031, ControlKind::PushButton, 10, 1, 12, 12, ""},
    {1090, ControlKind::TextLeft, 27, 3, 20, 8, "Home"},
    {1094, ControlKind::TextLeft, 50, 3, 80, 8, "> PXE Server Summary"},
    {1128, ControlKind::GroupBox, 6, 42, 95, 216, ""},
    {1035, ControlKind::ListBox, 8, 74, 93, 136, ""},
    {1131, ControlKind::PushButton, 7, 239, 93, 18, "Back Button"},
    {1091, ControlKind::GroupBox, 6, 42, 434, 216, ""},
    {1098, ControlKind::Frame, 108, 49, 324, 24, ""},
    {1085, ControlKind::ListView, 108, 79, 318, 171, ""},
};

const ui::DialogTemplate kSummaryPage{107, 447, 270, kControls};

} // namespace

const ui::DialogTemplate& SummaryPageResource() {
    return kSummaryPage;
}
