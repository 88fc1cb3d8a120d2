#pragma once
// The English system text of a Win32 error code, as FormatMessageW gives it from the system
// message table (at most 255 characters, without the trailing line break). Codes without a
// system message, such as the DHCP server's own 20000-range codes, give empty text.

#include <string>

#include "platform/win/WinTypes.h"

namespace win {

std::wstring SystemErrorText(DWORD code);

} // namespace win
