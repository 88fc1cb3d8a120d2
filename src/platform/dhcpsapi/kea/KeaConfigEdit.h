#pragma once
// Applies one DHCP management write to a configuration ("Dhcp4") in memory, touching only
// what the program owns (see KeaConfigModel.h): its marked classes, the values of options
// 66/67 it is asked to set with the next-server and file fields that go with them, and its
// own entries in the subnets' lists of required classes.
//
// Every write into a scope (or into the server level's policies) also brings the fixed fields
// of the program's classes there in step with their options 66/67, so the next update of a
// scope written before the fields were kept repairs it.
//
// Codes: 0; 20005 no such subnet; 20111 no such policy; 20045 class exists; 20105 policy
// exists; 87 a value a client could not use (empty, over 255 bytes) or not one value;
// 50 a policy the server cannot express (IP ranges, vendor names).

#include <map>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/dhcpsapi/DhcpTypes.h"
#include "platform/dhcpsapi/kea/KeaNames.h"
#include "platform/dhcpsapi/kea/KeaPolicyTest.h"

namespace dhcpsapi::kea {

// What writes address, to tell later whether someone else changed it meanwhile.
struct KeaTouches {
    std::set<std::string> classes;                      // client classes created or edited, by name
    std::map<DhcpIpAddress, std::set<unsigned>> scopes; // subnets written into, with the options set
    std::set<unsigned> serverOptions;                   // server-level options set

    void Merge(const KeaTouches& other);
};

class KeaConfigEdit {
public:
    KeaConfigEdit(nlohmann::json& dhcp4, KeaDialect dialect);

    DWORD CreateClass(const ClassInfo& info);
    DWORD CreatePolicy(const Policy& policy);
    // An empty `policyName` sets the value outside policies.
    DWORD SetOptionValue(DWORD optionId, const std::wstring& policyName, const OptionScopeInfo& scope,
                         const OptionData& data);

    // Puts the program's classes into every subnet's list of required classes in the order
    // that gives Windows precedence: the scope's policies, the classes an administrator
    // listed, the scope's own options, the server-level policies.
    void ArrangeRequiredClasses();

    // Why the last call failed, for the log.
    const std::string& Error() const { return error_; }

    // Whether any call changed the configuration. Calls that change nothing leave it exactly
    // as it was; a call that fails changes nothing.
    bool Changed() const { return changed_; }

    // What the calls that succeeded addressed, changed or not.
    const KeaTouches& Touches() const { return touches_; }

private:
    nlohmann::json& classes();
    nlohmann::json* findClass(const std::string& name);
    nlohmann::json* findSubnet(DhcpIpAddress address);
    nlohmann::json* ownedClass(std::string_view type, const std::string& scope, const std::string& policy);
    nlohmann::json& scopeOptionsClass(const std::string& scope);
    void moveSubnetBootOptions(nlohmann::json& subnet, const std::string& scope);
    // Brings the fixed fields of the program's policy and scope-options classes of `scope` in
    // step with their options 66/67.
    void alignScopeFields(const std::string& scope);
    DWORD fail(DWORD code, std::string why);

    nlohmann::json& dhcp4_;
    KeaDialect dialect_;
    std::string error_;
    bool changed_ = false;
    KeaTouches touches_;
};

// The value text and format of option data, or a reason it cannot be sent to a client.
struct OptionDataText {
    std::string text;
    bool csvFormat = true;
    std::string error;
};
OptionDataText TextOfOptionData(const OptionData& data);

} // namespace dhcpsapi::kea
