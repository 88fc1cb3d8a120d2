/*
 * Works out Windows file attributes from the host's file status, after translating the Windows
 * path, and reports failure through the thread's last error.
 */
#include "platform/fs/FileAttributes.h"

#include <system_error>

#include "platform/fs/WindowsPath.h"
#include "platform/win/LastError.h"

namespace winfs {

DWORD GetFileAttributesW(std::wstring_view path) {
    const HostPath host = ResolveWindowsPath(path);
    if (host.error != 0) {
        win::SetLastError(host.error);
        return INVALID_FILE_ATTRIBUTES;
    }
    std::error_code ec;
    const auto status = std::filesystem::status(host.path, ec);
    if (ec || !std::filesystem::exists(status)) {
        win::SetLastError(win::ERROR_FILE_NOT_FOUND); // a link that points nowhere
        return INVALID_FILE_ATTRIBUTES;
    }
    if (std::filesystem::is_directory(status)) {
        return FILE_ATTRIBUTE_DIRECTORY;
    }
    using std::filesystem::perms;
    DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
    // Read-only means that no write bit is set for owner, group or others: mode 0444 gives 0x21,
    // while 0644 gives 0x20. Folders have returned above and never get this flag.
    if ((status.permissions() & (perms::owner_write | perms::group_write | perms::others_write)) ==
        perms::none) {
        attributes |= FILE_ATTRIBUTE_READONLY;
    }
    return attributes;
}

} // namespace winfs
