#pragma once
// Opening a process for a limited query and reading its executable's full path, as
// OpenProcess, QueryFullProcessImageNameW and CloseHandle give them.
//
// Source: the machine description's "processes" when it has that section (a pid not listed
// cannot be opened; `imagePath` null is access denied; {"$error": N} opens but the query fails
// with N), else the live host: a process whose /proc/<pid>/exe cannot be read (another user's
// process without the right to look, a non-dumpable daemon) cannot be opened, and the path is
// the host's path as it is. Failures return a null handle or FALSE and set the last error.

#include <cstdint>

#include "platform/win/WinTypes.h"

namespace proc {

using win::BOOL;
using win::DWORD;

enum class HANDLE : std::uintptr_t {};
inline constexpr HANDLE NULL_HANDLE = HANDLE{0};

inline constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
inline constexpr DWORD PROCESS_NAME_WIN32 = 0;

// ERROR_INVALID_PARAMETER for pid 0 and for a process that does not exist,
// ERROR_ACCESS_DENIED for one that may not be opened.
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);

// `size` holds the buffer's size in characters (terminator included) and receives the length
// of the path without its terminator. ERROR_INSUFFICIENT_BUFFER when the path does not fit,
// ERROR_INVALID_HANDLE for a handle that is not open.
BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, wchar_t* buffer, DWORD* size);

BOOL CloseHandle(HANDLE handle);

} // namespace proc
