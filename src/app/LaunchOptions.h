#pragma once
// Settings of a launch taken from the environment, for screenshots, demos and measurements
// (the program itself has no command line):
//
//   BWR_START_PAGE      the page shown once the window is up:
//                         troubleshoot      the troubleshoot page (the default)
//                         results           the troubleshoot page after a troubleshooting run
//                         scopes            the scope list page
//                         summary[:ROW]     the summary page with check ROW (0-3, default 0),
//                                           after a troubleshooting run
//   BWR_REPORT_PAINT=1  print "pxe-tool: first paint" on standard output once the window has
//                       painted its first frame (with the start page in place)

class CBWRPXEConfiguratorDlg;

namespace launch {

// The message that shows a start page: 0 when the start page is the troubleshoot page, or the
// text names no page (then `valid` is false). `run`: the start button of the troubleshoot page
// is pressed first (where the page shows one).
struct StartPage {
    unsigned message = 0;
    unsigned wParam = 0;
    bool valid = true;
    bool run = false;
};
StartPage ParseStartPage(const char* text);

// Arms the start page and the paint report for the window's first showing.
void ApplyLaunchOptions(CBWRPXEConfiguratorDlg& mainWindow);

} // namespace launch
