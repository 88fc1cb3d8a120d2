#pragma once
// The registry calls the program uses (RegOpenKeyExW, RegQueryValueExW, RegCloseKey), answered
// from the "registry" section of the machine description in force. Without a description (the
// live host) every key is missing.
//
// Key paths are case-insensitive and use backslashes; forward slashes are accepted as
// separators, as Windows does. Value names are case-insensitive; an empty or null name is the
// key's default value.

#include <cstdint>

#include "platform/win/WinTypes.h"

namespace win {

using BYTE = std::uint8_t;
using REGSAM = DWORD;

// A registry key handle: one of the predefined roots or a key opened by RegOpenKeyExW.
enum class HKEY : std::uintptr_t {};

inline constexpr HKEY HKEY_CLASSES_ROOT = HKEY{0x80000000u};
inline constexpr HKEY HKEY_CURRENT_USER = HKEY{0x80000001u};
inline constexpr HKEY HKEY_LOCAL_MACHINE = HKEY{0x80000002u};
inline constexpr HKEY HKEY_USERS = HKEY{0x80000003u};
inline constexpr HKEY HKEY_CURRENT_CONFIG = HKEY{0x80000005u};

// Access rights and view flags; every mask is accepted.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

// Opens `subKey` (null or empty: the key itself) below `key`, a root or an open key.
// ERROR_SUCCESS, ERROR_FILE_NOT_FOUND for a missing key, the described error for a key
// marked {"$error": N}, ERROR_INVALID_HANDLE for an unknown handle, ERROR_INVALID_PARAMETER
// for a null `result`.
LONG RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD options, REGSAM samDesired, HKEY* result);

// Reads a value of an open key. `type` (may be null) receives the value type; `data` (may be
// null) the bytes; `cbData` is the buffer size in and the data size out. ERROR_MORE_DATA when
// `data` is too small (`cbData` then holds the size needed), ERROR_FILE_NOT_FOUND for a missing
// value, the described error for a value marked {"$error": N}.
LONG RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* cbData);

// Closes a key opened by RegOpenKeyExW; closing a root is a no-op.
LONG RegCloseKey(HKEY key);

} // namespace win
