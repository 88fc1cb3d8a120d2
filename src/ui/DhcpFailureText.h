#pragma once
// The status bar's texts for a DHCP server that could not be reached or read: the system's
// text for the code, or the code itself when the system has none.

#include <string>

#include "platform/win/WinTypes.h"

// "Failed to connect to DHCP server. " and the cause: a connection or logon that failed.
std::wstring ConnectFailureText(win::DWORD code);

// A read of the scopes that failed (after a good logon, or after an update).
std::wstring ReadFailureText(win::DWORD code);
