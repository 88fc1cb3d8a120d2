// Dialog 107, the diagnostic summary page: 447 x 270 dialog units.

#include "ui/TroubleshootSummary.h"

namespace {

using ui::ControlKind;

// Each entry gives id, kind, left, top, width, height and text. The right pane, 6 to 440 across,
// contains the left one, 6 to 101, so CTroubleshootSummary has to set their stacking order itself.
constexpr ui::ControlTemplate kControls[] = {
    {IDC_SUM_HOME, ControlKind::PushButton, 10, 1, 12, 12, ""},
    {IDC_SUM_HOME_TEXT, ControlKind::TextLeft, 27, 3, 20, 8, "Home"},
    {IDC_SUM_LOCATION, ControlKind::TextLeft, 50, 3, 80, 8, "> PXE Server Summary"},
    {IDC_SUM_LEFT_PANE, ControlKind::GroupBox, 6, 42, 95, 216, ""},
    {IDC_SUM_CHECKS, ControlKind::ListBox, 8, 74, 93, 136, ""},
    {IDC_SUM_BACK, ControlKind::PushButton, 7, 239, 93, 18, "Back Button"},
    {IDC_SUM_RIGHT_PANE, ControlKind::GroupBox, 6, 42, 434, 216, ""},
    {IDC_SUM_HEADER, ControlKind::Frame, 108, 49, 324, 24, ""},
    {IDC_SUM_DETAILS, ControlKind::ListView, 108, 79, 318, 171, ""},
};

const ui::DialogTemplate kSummaryPage{107, 447, 270, kControls};

} // namespace

// The reference stays valid for the whole run of the program.
const ui::DialogTemplate& SummaryPageResource() {
    return kSummaryPage;
}
