#pragma once
// GetFileAttributesW over Windows paths (see WindowsPath.h).

#include <string_view>

#include "platform/win/WinTypes.h"

namespace winfs {

using win::DWORD;

inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;

// The attributes of the file or folder, or INVALID_FILE_ATTRIBUTES with the reason as the
// thread's last error (2 file not found, 3 path not found, ...). Success leaves the last
// error as it was.
DWORD GetFileAttributesW(std::wstring_view path);

} // namespace winfs
