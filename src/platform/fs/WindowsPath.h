#pragma once
// Windows paths onto host folders. A path such as C:\Program Files\X\conf\a.conf is resolved
// the way Windows would name the file: '\' and '/' both separate names, "." and ".." are
// folded before anything is looked up (never above the drive's root), trailing blanks and
// dots of the last name are dropped unless the path ends in a separator, and every name is
// looked up without regard to letter case. The drive letter picks the host folder that the
// machine description's "drives" gives it. Without "drives" (the live host), paths are host
// paths: a rooted path starts at the host's "/", and a drive letter names no folder.
// Relative paths start at the current directory in both cases.

#include <filesystem>
#include <string_view>

#include "platform/win/WinTypes.h"

namespace winfs {

using win::DWORD;

inline constexpr DWORD ERROR_INVALID_NAME = 123;

struct HostPath {
    std::filesystem::path path; // the host file or folder, valid when error is 0
    DWORD error = 0;            // 2 the last name does not exist, 3 a folder on the way does not,
                                // 5 a folder on the way cannot be read, 53 a network path,
                                // 123 a name holds a character Windows does not allow
};

HostPath ResolveWindowsPath(std::wstring_view windowsPath);

} // namespace winfs
