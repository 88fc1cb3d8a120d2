#pragma once
// WMI as the antivirus check uses it: COM initialisation and the process-wide security set-up
// (see platform/firewall/Com.h), the locator, the connection to a namespace, the security
// blanket on its proxy, a WQL query and the forward-only enumerator of its result objects
// with their string properties. Each call answers with the HRESULT its Windows counterpart
// would. Source: the machine description's "securityCenter" (the AntiVirusProduct instances
// of root\SecurityCenter2, or the step that fails). Without it the machine has no Security
// Center: connecting to its namespace fails with WBEM_E_INVALID_NAMESPACE.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/firewall/Com.h"
#include "platform/machine/MachineDescription.h"

namespace wmi {

using win::DWORD;
using win::HRESULT;

inline constexpr HRESULT WBEM_S_FALSE = 1;
inline constexpr HRESULT WBEM_E_NOT_FOUND = static_cast<HRESULT>(0x80041002u);
inline constexpr HRESULT WBEM_E_INVALID_NAMESPACE = static_cast<HRESULT>(0x8004100Eu);
inline constexpr HRESULT WBEM_E_INVALID_CLASS = static_cast<HRESULT>(0x80041010u);
inline constexpr HRESULT WBEM_E_INVALID_QUERY = static_cast<HRESULT>(0x80041017u);
inline constexpr HRESULT WBEM_E_INVALID_QUERY_TYPE = static_cast<HRESULT>(0x80041018u);

inline constexpr std::int32_t WBEM_FLAG_RETURN_IMMEDIATELY = 0x10;
inline constexpr std::int32_t WBEM_FLAG_FORWARD_ONLY = 0x20;
inline constexpr std::int32_t WBEM_INFINITE = -1;

// COM initialisation for the query (CoInitializeEx); the description's failing step
// "initialize" answers here without touching the thread's apartment.
HRESULT InitializeCom(DWORD coInit);
// CoInitializeSecurity; the failing step "security" answers here.
HRESULT InitializeSecurity(DWORD authnLevel, DWORD impLevel, DWORD capabilities);

// One result object; Get reads a string property (an empty optional for a null value).
class IWbemClassObject {
public:
    HRESULT Get(std::wstring_view name, std::optional<std::wstring>* value) const;

private:
    friend class IEnumWbemClassObject;
    std::shared_ptr<const machine::MachineDescription> owner_;
    const machine::AntivirusEntry* entry_ = nullptr;
};

class IEnumWbemClassObject {
public:
    // Fetches one object: S_OK with *returned 1, WBEM_S_FALSE with *returned 0 at the end, or
    // the failure of this fetch with *returned 0.
    HRESULT Next(std::int32_t timeout, std::unique_ptr<IWbemClassObject>* object, std::uint32_t* returned);

private:
    friend class IWbemServices;
    std::shared_ptr<const machine::MachineDescription> owner_;
    std::size_t next_ = 0;
};

class IWbemServices {
public:
    HRESULT ExecQuery(std::wstring_view language, std::wstring_view query, std::int32_t flags,
                      std::unique_ptr<IEnumWbemClassObject>* enumerator) const;

private:
    friend class IWbemLocator;
    friend HRESULT CoSetProxyBlanket(IWbemServices&, DWORD, DWORD, DWORD, DWORD, DWORD);
    std::shared_ptr<const machine::MachineDescription> owner_;
    bool blanketSet_ = false;
};

class IWbemLocator {
public:
    // Connects with the current user's identity (no user, password, locale, authority or
    // context).
    HRESULT ConnectServer(std::wstring_view networkResource, std::unique_ptr<IWbemServices>* services) const;

private:
    friend HRESULT CreateWbemLocator(std::unique_ptr<IWbemLocator>*);
    std::shared_ptr<const machine::MachineDescription> owner_;
};

// CoCreateInstance of the in-process locator class. Needs COM initialised on this thread.
HRESULT CreateWbemLocator(std::unique_ptr<IWbemLocator>* locator);

HRESULT CoSetProxyBlanket(IWbemServices& proxy, DWORD authnService, DWORD authzService, DWORD authnLevel,
                          DWORD impLevel, DWORD capabilities);

} // namespace wmi
