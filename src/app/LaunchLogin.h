#pragma once
// A DHCP login made at launch, for screenshots and demos: the troubleshoot page's login form is
// filled from the environment and Login is pressed, as a user would.
//
//   BWR_DHCP_SERVER    the DHCP server's address
//   BWR_DHCP_USER      the user name
//   BWR_DHCP_PASSWORD  the password; it is taken from the environment at start
//                      (TakeDhcpPassword), its text there overwritten and the variable removed,
//                      and it goes nowhere but into the form's password field

#include <functional>

class CBWRPXEConfiguratorDlg;

namespace launch {

// Takes BWR_DHCP_PASSWORD out of the environment and keeps it, wiped once the login has used
// it. For the start of main(), before any thread runs.
void TakeDhcpPassword();

// Wipes the kept password (when no login is made).
void ForgetDhcpPassword();

// True when BWR_DHCP_SERVER names a server to log in to.
bool HasDhcpLogin();

// Fills the login form, presses Login and, once the attempt has ended, calls `done` with true
// when the scope list page shows the server's scopes.
void LogInToDhcpServer(CBWRPXEConfiguratorDlg& window, std::function<void(bool connected)> done);

} // namespace launch
