#pragma once
// Reading one registry value by root key name, and the agent's install folder read with it.

#include <cstdint>
#include <string>

#include "platform/registry/RegistryApi.h"

// The outcome of CRegistry::RegistryQueryValue: a status and, where a registry call failed,
// that call's Win32 error code.
struct RegistryResult {
    int status = 0;
    win::DWORD win32Error = 0;
};

inline constexpr int kRegistryValueRead = 0;
inline constexpr int kRegistryKeyNotOpened = 2;   // unknown root name, or the key cannot be opened
inline constexpr int kRegistryValueNotRead = 200; // the key opened, the value cannot be read
inline constexpr int kRegistryException = 9;

class CRegistry {
public:
    // Reads `valueName` of `rootKeyName`\`subKey` in the 64-bit view. Accepted root names
    // (exact case): HKEY_CLASSES_ROOT, HKCR, HKEY_CURRENT_CONFIG, HKCC, HKEY_CURRENT_USER, HKCU,
    // HKEY_LOCAL_MACHINE, HKEY_USERS. `type` receives the value's type; `size` is the size of
    // `buffer` in bytes on entry and the size of the data on return. The key is always closed
    // before returning.
    RegistryResult RegistryQueryValue(const std::wstring& rootKeyName, const std::wstring& subKey,
                                      const std::wstring& valueName, win::DWORD& type, std::uint8_t* buffer,
                                      win::DWORD& size);

private:
    void CloseKey();

    win::HKEY m_key{};
    bool m_open = false;
};

// The product agent's install folder ("InstallDir" of HKEY_LOCAL_MACHINE\SOFTWARE\Talvik\bwr\agent).
// 0 and the folder on success; otherwise the RegistryResult status (200 also for a value that is
// not text or is empty) or 13 when an exception escaped, with `folder` empty.
int ReadInstallDir(std::wstring& folder);
