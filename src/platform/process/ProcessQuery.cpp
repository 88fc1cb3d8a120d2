/*
 * Opens a process by pid and later reports its executable path. Everything is settled at open
 * time: the path, or the error a query should give, is copied into a handle table entry, so a
 * query reads neither /proc nor the machine description again. The description decides when it has
 * a process section, the live host otherwise, and both routes end in the same table.
 */
#include "platform/process/ProcessQuery.h"

#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/machine/MachineDescription.h"
#include "platform/win/HandleTable.h"
#include "platform/win/LastError.h"
#include "platform/win/TextConvert.h"

namespace proc {

namespace {

struct ProcessObject {
    std::wstring imagePath;
    // When set, the handle is valid but a query on it fails with this code and imagePath is not
    // used.
    std::optional<DWORD> queryError;
};

using Table = win::HandleTable<HANDLE, ProcessObject>;

Table& Handles() {
    // The table adds 4 before issuing, so the first handle is 0x7A004.
    static Table table(0x7A000);
    return table;
}

HANDLE Fail(DWORD code) {
    win::SetLastError(code);
    return NULL_HANDLE;
}

HANDLE OpenLive(DWORD pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink((base + "/exe").c_str(), target.data(), target.size());
    if (n >= 0) {
        // readlink writes no terminator; its count cuts the PATH_MAX buffer down to the path.
        target.resize(static_cast<std::size_t>(n));
        return Handles().add(ProcessObject{win::Widen(target), std::nullopt});
    }
    // Saved because the stat below may overwrite errno.
    const int err = errno;
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0) {
        return Fail(win::ERROR_INVALID_PARAMETER); // no such process
    }
    if (err == EACCES || err == EPERM) {
        return Fail(win::ERROR_ACCESS_DENIED);
    }
    // A kernel thread or a process that is exiting: it exists but has no image to name.
    return Handles().add(ProcessObject{{}, win::ERROR_GEN_FAILURE});
}

} // namespace

HANDLE OpenProcess(DWORD /*desiredAccess*/, BOOL /*inheritHandle*/, DWORD processId) {
    if (processId == 0) {
        return Fail(win::ERROR_INVALID_PARAMETER);
    }
    auto m = machine::CurrentMachine();
    if (!m || !m->processes) {
        return OpenLive(processId);
    }
    const machine::Process* p = m->findProcess(processId);
    if (p == nullptr) {
        return Fail(win::ERROR_INVALID_PARAMETER);
    }
    if (!p->canOpen) {
        return Fail(win::ERROR_ACCESS_DENIED);
    }
    return Handles().add(ProcessObject{p->imagePath, p->queryError});
}

BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, wchar_t* buffer, DWORD* size) {
    ProcessObject p;
    if (!Handles().find(process, &p)) {
        win::SetLastError(win::ERROR_INVALID_HANDLE);
        return win::FALSE_;
    }
    if (buffer == nullptr || size == nullptr || flags != PROCESS_NAME_WIN32) {
        win::SetLastError(win::ERROR_INVALID_PARAMETER);
        return win::FALSE_;
    }
    if (p.queryError) {
        win::SetLastError(*p.queryError);
        return win::FALSE_;
    }
    // A path of 10 characters needs room for 11; on failure *size keeps the caller's value.
    if (p.imagePath.size() + 1 > *size) {
        win::SetLastError(win::ERROR_INSUFFICIENT_BUFFER);
        return win::FALSE_;
    }
    std::copy(p.imagePath.begin(), p.imagePath.end(), buffer);
    buffer[p.imagePath.size()] = L'\0';
    *size = static_cast<DWORD>(p.imagePath.size());
    return win::TRUE_;
}

BOOL CloseHandle(HANDLE handle) {
    if (!Handles().remove(handle)) {
        win::SetLastError(win::ERROR_INVALID_HANDLE);
        return win::FALSE_;
    }
    return win::TRUE_;
}

} // namespace proc
