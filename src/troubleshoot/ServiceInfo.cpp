/*
 * Answers two questions about a Windows service: where it is installed and whether it runs. The
 * folder is derived from the registry alone, by reading the ImagePath text, cutting it at the
 * "bin" folder and dropping a quote, so it is found for stopped services too. The state comes from
 * the service manager, with system errors passed on as result codes. The two paths share nothing
 * but the service name, and callers combine them.
 */
#include "troubleshoot/ServiceInfo.h"

#include <algorithm>
#include <array>

#include "platform/registry/RegistryApi.h"
#include "platform/services/ServiceControl.h"
#include "platform/win/LastError.h"
#include "platform/win/WideFormat.h"

namespace {

constexpr win::REGSAM kImagePathKeyAccess = 0xF013F; // all access, 64-bit view
constexpr win::DWORD kServiceAccess = 0xF003F;
// 520 bytes are 260 UTF-16 units, so a path of up to 259 characters fits with its terminator.
constexpr win::DWORD kImagePathMaxBytes = 520;

// The ImagePath text, or nothing when it is missing, of another type, too long or not
// zero-terminated.
std::wstring ReadImagePath(const std::wstring& serviceName) {
    const std::wstring keyPath = win::Fmt(L"SYSTEM\\CurrentControlSet\\Services\\%s", serviceName);
    win::HKEY key{};
    if (win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, kImagePathKeyAccess, &key) !=
        static_cast<win::LONG>(win::ERROR_SUCCESS)) {
        return {};
    }
    std::array<win::BYTE, kImagePathMaxBytes> data{};
    win::DWORD type = 0;
    // Goes in as the buffer's size in bytes and comes back as the size of the value; a value that
    // doesn't fit makes the call fail.
    win::DWORD size = kImagePathMaxBytes;
    const win::LONG rc = win::RegQueryValueExW(key, L"ImagePath", nullptr, &type, data.data(), &size);
    win::RegCloseKey(key);
    // The size tests protect the decoding below: at least one whole unit is needed for back(), and
    // an odd byte count is not UTF-16 text.
    if (rc != static_cast<win::LONG>(win::ERROR_SUCCESS) ||
        (type != win::REG_SZ && type != win::REG_EXPAND_SZ) || size < 2 || size % 2 != 0 ||
        size > kImagePathMaxBytes) {
        return {};
    }
    const std::size_t chars = size / 2; // UTF-16 code units
    std::wstring text(chars, L'\0');
    for (std::size_t i = 0; i < chars; ++i) {
        // Built byte by byte so that it doesn't depend on the width of wchar_t: 0x43 0x00 becomes
        // 0x0043, the letter C.
        text[i] = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8)); // UTF-16LE
    }
    // The registry doesn't guarantee that a stored string ends with a zero.
    if (text.back() != L'\0') {
        return {};
    }
    // Cuts at the first zero, which may come before the last one; the test above ensures that find
    // succeeds.
    text.resize(text.find(L'\0'));
    return text;
}

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/' || c == L'"';
}

// The first "bin" (case-sensitive) that is a whole folder name: at the start or after a
// separator, and followed by a separator or the end. A "bin" inside another name (as in
// "Cabinet" or "Combined") is not the executable's folder.
std::size_t FindBinFolder(const std::wstring& path) {
    // In C:\Cabinet\bin\x.exe the first hit, at 5, follows an "a" and is refused; the search goes
    // on from 6 and accepts the hit at 11.
    for (auto at = path.find(L"bin"); at != std::wstring::npos; at = path.find(L"bin", at + 1)) {
        const bool startsName = at == 0 || IsSeparator(path[at - 1]);
        // The end test comes first, so path[at + 3] is not read when "bin" closes the text.
        const bool endsName = at + 3 == path.size() || IsSeparator(path[at + 3]);
        if (startsName && endsName) {
            return at;
        }
    }
    return std::wstring::npos;
}

} // namespace

std::wstring readServiceInstallFolder(const std::wstring& serviceName) {
    std::wstring path = ReadImagePath(serviceName);
    if (path.size() > 2) {
        const auto bin = FindBinFolder(path);
        // Without a "bin" folder the path is kept whole, executable name included.
        if (bin != std::wstring::npos) {
            path.resize(bin);
        }
    }
    const auto quote = path.find(L'"');
    if (quote != std::wstring::npos) {
        path.erase(quote, 1);
    }
    return path;
}

std::wstring withBackslashes(std::wstring folder) {
    std::replace(folder.begin(), folder.end(), L'/', L'\\');
    return folder;
}

CheckResult queryServiceState(const std::wstring& serviceName) {
    CheckResult result;
    const win::SC_HANDLE manager = win::OpenSCManagerW(nullptr, nullptr, kServiceAccess);
    if (manager == win::NULL_SC_HANDLE) {
        result.code = static_cast<std::int32_t>(win::GetLastError());
        return result;
    }
    const win::SC_HANDLE service = win::OpenServiceW(manager, serviceName.c_str(), kServiceAccess);
    if (service == win::NULL_SC_HANDLE) {
        // Read before the formatting and the closing of the manager handle, either of which could
        // replace the last-error value.
        result.code = static_cast<std::int32_t>(win::GetLastError());
        result.remarks = win::Fmt(L"%s Not Installed on this Machine", serviceName);
        result.severity = CheckSeverity::Failure;
        result.status = L"Failed";
        win::CloseServiceHandle(manager);
        return result;
    }
    win::SERVICE_STATUS status;
    if (win::QueryServiceStatus(service, &status) != win::FALSE_) {
        // Any state but running lands in the other branch, so a service that is starting, stopping
        // or paused also gets code 3.
        if (status.dwCurrentState == win::SERVICE_RUNNING) {
            result.code = 0;
            result.severity = CheckSeverity::Success;
            result.status = L"Success";
            result.remarks = win::Fmt(L"%s Service is Running Successfully!", serviceName);
        } else {
            result.code = 3;
            result.remarks = win::Fmt(L"%s Service is not running", serviceName);
            result.severity = CheckSeverity::Warning;
            result.status = L"Service Not Running";
        }
    }
    // Reached by each outcome of the query; the early returns above release what they had opened
    // by then.
    win::CloseServiceHandle(service);
    win::CloseServiceHandle(manager);
    return result;
}
