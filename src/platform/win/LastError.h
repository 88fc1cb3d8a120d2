#pragma once
// The calling thread's last error, as GetLastError/SetLastError keep it.

#include "platform/win/WinTypes.h"

namespace win {

DWORD GetLastError();
void SetLastError(DWORD code);

} // namespace win
