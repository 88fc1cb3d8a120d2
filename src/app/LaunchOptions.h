#pragma once
// Settings of a launch taken from the environment, for screenshots, demos and measurements
// (the program itself has no command line):
//
//   BWR_START_PAGE      the page shown once the window is up:
//                         troubleshoot      the troubleshoot page (the default)
//                         results           the troubleshoot page after a troubleshooting run
//                         scopes            the scope list page (after a DHCP login when
//                                           BWR_DHCP_SERVER is set)
//                         summary[:ROW]     the summary page with check ROW (0-3, default 0),
//                                           after a troubleshooting run
//                         connected         the troubleshoot page with the DHCP summary, after
//                                           a DHCP login
//                         popup             the update pop-up of the first scope over the scope
//                                           list, after a DHCP login
//   BWR_DHCP_SERVER, BWR_DHCP_USER, BWR_DHCP_PASSWORD
//                       the DHCP login of connected, scopes and popup (app/LaunchLogin.h)
//   BWR_REPORT_PAINT=1  print "pxe-tool: first paint" on standard output once the window has
//                       painted its first frame (with the start page in place), after a line
//                       with the number of picture files read and their folder, and one line
//                       for each picture that could not be read
//   BWR_LOAD_DHCP_MODULE=1
//                       load the DHCP server module at start rather than at the first login,
//                       and print "pxe-tool: DHCP server module loaded from FILE" on standard
//                       output, or "pxe-tool: DHCP server module not loaded: ..." with the code
//                       and its text on standard error (the log says why)

class CBWRPXEConfiguratorDlg;

namespace launch {

// The message that shows a start page: 0 when the start page is the troubleshoot page, or the
// text names no page (then `valid` is false). `run`: the start button of the troubleshoot page
// is pressed first (where the page shows one). `login`: what shows after a DHCP login.
enum class AfterLogin { Nothing, DhcpSummary, ScopeList, PopUp };
struct StartPage {
    unsigned message = 0;
    unsigned wParam = 0;
    bool valid = true;
    bool run = false;
    AfterLogin login = AfterLogin::Nothing;
};
StartPage ParseStartPage(const char* text);

// Arms the start page and the paint report for the window's first showing.
void ApplyLaunchOptions(CBWRPXEConfiguratorDlg& mainWindow);

} // namespace launch
