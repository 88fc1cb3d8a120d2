/*
 * Reads one value from the registry and turns its raw bytes into a wide string. ReadInstallDir
 * drives the path: CRegistry maps the root name to a handle, opens the subkey, queries the value
 * into the caller's buffer and closes the key, and TextFromRegistryBytes then decodes the bytes.
 * Failures travel as status codes rather than exceptions, and the folder string stays empty unless
 * the whole path succeeds.
 */
#include "logging/Registry.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "logging/LogWrapper.h"

namespace {

// Room for a path of MAX_PATH UTF-16 units.
constexpr win::DWORD kInstallDirBufferBytes = 260 * 2;

// The comparison is exact and case-sensitive, and the last two roots have no short form here. On
// false, root keeps what it held, so the caller must test the result first.
bool RootKeyByName(const std::wstring& name, win::HKEY& root) {
    if (name == L"HKEY_CLASSES_ROOT" || name == L"HKCR") {
        root = win::HKEY_CLASSES_ROOT;
    } else if (name == L"HKEY_CURRENT_CONFIG" || name == L"HKCC") {
        root = win::HKEY_CURRENT_CONFIG;
    } else if (name == L"HKEY_CURRENT_USER" || name == L"HKCU") {
        root = win::HKEY_CURRENT_USER;
    } else if (name == L"HKEY_LOCAL_MACHINE") {
        root = win::HKEY_LOCAL_MACHINE;
    } else if (name == L"HKEY_USERS") {
        root = win::HKEY_USERS;
    } else {
        return false;
    }
    return true;
}

// UTF-16LE registry text up to its terminating null or the end of the data.
std::wstring TextFromRegistryBytes(const std::uint8_t* bytes, std::size_t size) {
    std::wstring text;
    // Halving rounds down, so an odd last byte is ignored: 7 bytes give 3 units.
    const std::size_t units = size / 2;
    for (std::size_t i = 0; i < units; ++i) {
        const std::uint32_t u = bytes[2 * i] | (static_cast<std::uint32_t>(bytes[2 * i + 1]) << 8);
        if (u == 0) {
            break;
        }
        // A high surrogate followed by a low one becomes a single character: D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600. The test on i + 1 keeps the look-ahead inside the
        // data.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const std::uint32_t low = bytes[2 * i + 2] | (static_cast<std::uint32_t>(bytes[2 * i + 3]) << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                text.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner becomes U+FFFD; the unit after it is still decoded on
        // its own.
        text.push_back(static_cast<wchar_t>((u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u));
    }
    return text;
}

} // namespace

void CRegistry::CloseKey() {
    // The flag makes a repeated call do nothing, so the exception handlers can call this whether
    // or not the key was opened.
    if (m_open) {
        win::RegCloseKey(m_key);
        m_open = false;
        m_key = win::HKEY{};
    }
}

RegistryResult CRegistry::RegistryQueryValue(const std::wstring& rootKeyName, const std::wstring& subKey,
                                             const std::wstring& valueName, win::DWORD& type,
                                             std::uint8_t* buffer, win::DWORD& size) {
    RegistryResult result;
    try {
        win::HKEY root{};
        if (!RootKeyByName(rootKeyName, root)) {
            result.status = kRegistryKeyNotOpened;
            return result;
        }
        const win::LONG opened =
            win::RegOpenKeyExW(root, subKey.c_str(), 0, win::KEY_ALL_ACCESS | win::KEY_WOW64_64KEY, &m_key);
        if (opened != static_cast<win::LONG>(win::ERROR_SUCCESS)) {
            result.status = kRegistryKeyNotOpened;
            result.win32Error = static_cast<win::DWORD>(opened);
            return result;
        }
        m_open = true;
        const win::LONG read = win::RegQueryValueExW(m_key, valueName.c_str(), nullptr, &type, buffer, &size);
        // A failed read does not return here but falls through, so that the key is closed on this
        // path too.
        if (read != static_cast<win::LONG>(win::ERROR_SUCCESS)) {
            result.status = kRegistryValueNotRead;
            result.win32Error = static_cast<win::DWORD>(read);
        }
        CloseKey();
        return result;
    } catch (const std::exception& e) {
        CloseKey();
        LogInfo(L"[%S %d]>std Exception caught (%S)\n", "CRegistry::RegistryQueryValue", __LINE__, e.what());
    } catch (...) {
        CloseKey();
        LogInfo(L"[%S %d]>Unknown Exception caught\n", "CRegistry::RegistryQueryValue", __LINE__);
    }
    // Reached only from the two handlers, after the key is closed and the exception logged.
    result.status = kRegistryException;
    return result;
}

int ReadInstallDir(std::wstring& folder) {
    folder.clear();
    try {
        CRegistry registry;
        std::vector<std::uint8_t> buffer(kInstallDirBufferBytes, 0);
        win::DWORD type = win::REG_SZ;
        win::DWORD size = kInstallDirBufferBytes;
        RegistryResult result = registry.RegistryQueryValue(
            L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\Talvik\\bwr\\agent", L"InstallDir", type, buffer.data(), size);
        std::wstring text;
        if (result.status == kRegistryValueRead) {
            // The returned size bounds the decoding, so text stored without a terminating null
            // still ends in the right place, and the cap keeps the read inside the buffer.
            text = TextFromRegistryBytes(buffer.data(), std::min<std::size_t>(size, buffer.size()));
            // A value that is not text, or empty text, names no folder.
            if ((type != win::REG_SZ && type != win::REG_EXPAND_SZ) || text.empty()) {
                result.status = kRegistryValueNotRead;
                result.win32Error = win::ERROR_INVALID_DATA;
            }
        }
        if (result.status != kRegistryValueRead) {
            LogInfo(L"Error : Unable to get registry value %d", result.status);
            return result.status;
        }
        folder = std::move(text);
        return 0;
    } catch (...) {
        folder.clear();
        return 13;
    }
}
