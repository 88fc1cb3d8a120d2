#pragma once
// The Windows Firewall as the firewall check reads it: the policy object (current profile
// types, enabled per profile, the rule collection), the collection (count, a variant
// enumerator handing out one element at a time) and each rule's properties, every one of
// which may fail to read. Source: the machine description's "firewall"; without it, the live
// host's packet filter (see LiveFirewall.h).
//
// A property the description leaves out reads as Windows has it for a new rule: texts are
// not set (null), enabled false, action allow, protocol any, all profiles, inbound.
// A description whose failing step is "rules" or "count" has the firewall on in every profile.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/firewall/Com.h"
#include "platform/machine/MachineDescription.h"

namespace netfw {

using win::DWORD;
using win::HRESULT;

inline constexpr std::int32_t NET_FW_PROFILE2_DOMAIN = 1;
inline constexpr std::int32_t NET_FW_PROFILE2_PRIVATE = 2;
inline constexpr std::int32_t NET_FW_PROFILE2_PUBLIC = 4;
inline constexpr std::int32_t NET_FW_PROFILE2_ALL = 0x7FFFFFFF;
inline constexpr std::int32_t NET_FW_ACTION_BLOCK = 0;
inline constexpr std::int32_t NET_FW_ACTION_ALLOW = 1;
inline constexpr std::int32_t NET_FW_IP_PROTOCOL_TCP = 6;
inline constexpr std::int32_t NET_FW_IP_PROTOCOL_UDP = 17;
inline constexpr std::int32_t NET_FW_IP_PROTOCOL_ANY = 256;
inline constexpr std::int32_t NET_FW_RULE_DIR_IN = 1;
inline constexpr std::int32_t NET_FW_RULE_DIR_OUT = 2;

// A text property: empty optional for a null text.
using Bstr = std::optional<std::wstring>;

// COM initialisation for a firewall query (CoInitializeEx); the description's failing step
// "initialize" answers here without touching the thread's apartment.
HRESULT InitializeCom(DWORD coInit);

class INetFwRule {
public:
    HRESULT get_Name(Bstr* value) const;
    HRESULT get_Enabled(bool* value) const;
    HRESULT get_Action(std::int32_t* value) const;
    HRESULT get_ApplicationName(Bstr* value) const;
    HRESULT get_Protocol(std::int32_t* value) const;
    HRESULT get_LocalPorts(Bstr* value) const;
    HRESULT get_RemotePorts(Bstr* value) const;
    HRESULT get_Profiles(std::int32_t* value) const;
    HRESULT get_Direction(std::int32_t* value) const;

private:
    friend struct Variant;
    std::shared_ptr<const machine::MachineDescription> owner_;
    const machine::FirewallRule* rule_ = nullptr;
};

// One element of the rule enumeration (a variant holding the rule's dispatch interface).
struct Variant {
    std::shared_ptr<const machine::MachineDescription> owner;
    const machine::FirewallRule* element = nullptr;

    // Converts the element to a dispatch interface and queries the rule interface from it.
    HRESULT QueryRule(INetFwRule* rule) const;
};

class IEnumVARIANT {
public:
    // Fetches up to `count` elements (the check asks for 1): S_OK when all were fetched,
    // S_FALSE when fewer (none at the end).
    HRESULT Next(std::uint32_t count, Variant* elements, std::uint32_t* fetched);

private:
    friend class INetFwRules;
    std::shared_ptr<const machine::MachineDescription> owner_;
    std::size_t next_ = 0;
};

class INetFwRules {
public:
    HRESULT get_Count(std::int32_t* count) const;
    HRESULT get__NewEnum(std::unique_ptr<IEnumVARIANT>* enumerator) const;

private:
    friend class INetFwPolicy2;
    std::shared_ptr<const machine::MachineDescription> owner_;
};

class INetFwPolicy2 {
public:
    HRESULT get_CurrentProfileTypes(std::int32_t* profileTypes) const;
    HRESULT get_FirewallEnabled(std::int32_t profileType, bool* enabled) const;
    HRESULT get_Rules(std::unique_ptr<INetFwRules>* rules) const;

private:
    friend HRESULT CreateNetFwPolicy2(std::unique_ptr<INetFwPolicy2>* policy);
    std::shared_ptr<const machine::MachineDescription> owner_;
};

// CoCreateInstance of the in-process policy class. Needs COM initialised on this thread.
HRESULT CreateNetFwPolicy2(std::unique_ptr<INetFwPolicy2>* policy);

} // namespace netfw
