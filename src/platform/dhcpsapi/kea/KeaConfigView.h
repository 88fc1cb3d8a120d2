#pragma once
// Answers the DHCP management reads from one configuration snapshot ("Dhcp4"), with the
// lookups indexed once so that a read pass over many scopes stays cheap.
//
// Codes: 0; 20005 no such subnet; 20111 no such policy; 20010 the option has no value there.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/dhcpsapi/DhcpTypes.h"

namespace dhcpsapi::kea {

class KeaConfigView {
public:
    explicit KeaConfigView(std::shared_ptr<const nlohmann::json> dhcp4);

    const nlohmann::json& Config() const { return *dhcp4_; }
    const std::shared_ptr<const nlohmann::json>& Snapshot() const { return dhcp4_; }

    // Every distinct subnet address, in configuration order.
    const std::vector<DhcpIpAddress>& Subnets() const { return subnets_; }

    // The option value outside policies.
    DWORD GetOptionValue(DWORD optionId, const OptionScopeInfo& scope, OptionValue* value) const;

    // The option value of the policy `policyName` at server level or in a scope: from the
    // program's class for that policy, or from a class an administrator wrote for the same
    // architecture (by name or by its test) that is in force there; the first one in the
    // server's evaluation order that carries the option.
    DWORD GetPolicyOptionValue(DWORD optionId, const std::wstring& policyName, const OptionScopeInfo& scope,
                               OptionValue* value) const;

private:
    struct ClassEntry {
        const nlohmann::json* cls = nullptr;
        std::string name;
        bool owned = false;
        std::string type;   // the mark's type
        std::string policy; // the mark's policy name
        std::string scope;  // the mark's scope
        bool onlyIfRequired = false;
        std::string archPrefix; // what its test selects, for classes not the program's
    };

    const nlohmann::json* subnet(DhcpIpAddress address) const;
    bool policyMatches(const ClassEntry& entry, const std::string& policy, const std::string& scope,
                       const std::string& prefix) const;

    std::shared_ptr<const nlohmann::json> dhcp4_;
    std::vector<DhcpIpAddress> subnets_;
    std::unordered_map<DhcpIpAddress, const nlohmann::json*> subnetByAddress_;
    std::vector<ClassEntry> classes_;
    std::unordered_map<std::string, std::size_t> classByName_;
    std::unordered_map<std::string, std::size_t> scopeOptionsByScope_;
    std::unordered_map<std::string, std::string> prefixByVendorClass_;
};

// An option value holding `text` as one string element.
OptionValue StringOptionValue(DWORD optionId, const std::string& text);

} // namespace dhcpsapi::kea
