#pragma once
// The application's own window messages, for every window of the program. The grid control
// sends two of them to its owner, so the table lives with the controls.

#include "controls/WindowMessage.h"

namespace winmsg {

// troubleshoot page -> main window, sent: Login button or Enter. wParam 0, lParam 0.
constexpr UINT UWM_CONNECT_DHCP = WM_USER + 100;       // 1124
// troubleshoot page -> main window, posted: "View Scope List".
constexpr UINT UWM_SHOW_SCOPE_LIST = WM_USER + 116;    // 1140
// troubleshoot page -> main window, posted: wParam = row of the check to show.
constexpr UINT UWM_SHOW_SUMMARY = WM_USER + 117;       // 1141
// main window -> troubleshoot page, posted: wParam = the main window object.
constexpr UINT UWM_DHCP_SUMMARY = WM_USER + 118;       // 1142
// grid -> owner, sent: click on a link cell's text; wParam row, lParam column.
constexpr UINT UWM_GRID_LINK_CLICKED = WM_USER + 119;  // 1143
// connection worker -> main window, posted: wParam 0 or the Win32 error code.
constexpr UINT UWM_CONNECT_DONE = WM_USER + 120;       // 1144
// pages -> main window, sent: wParam StatusKind, lParam const wchar_t* text (or 0).
constexpr UINT UWM_STATUS_MESSAGE = WM_USER + 121;     // 1145
// pages -> main window, posted: wParam 1 home, 2 change DHCP server.
constexpr UINT UWM_GO_HOME = WM_USER + 122;            // 1146
// grid -> owner, sent: left click; wParam row (-1 when none), lParam column.
constexpr UINT UWM_GRID_CLICKED = WM_USER + 123;       // 1147
// troubleshoot page -> main window, sent: wParam const wchar_t* office text.
constexpr UINT UWM_SET_OFFICE_TEXT = WM_USER + 124;    // 1148

}  // namespace winmsg
