#pragma once
// The arguments of DHCP management writes as the engine passes them, for tests of the Kea
// mapping without a server.

#include <cstring>
#include <string>

#include "platform/dhcpsapi/DhcpTypes.h"

namespace keatest {

// A policy selecting clients whose option 60 begins with `data`, in a scope or at server level.
inline dhcpsapi::Policy archPolicy(const char* name, const char* data, bool global,
                                   dhcpsapi::DhcpIpAddress subnet) {
    using namespace dhcpsapi;
    Policy p;
    p.policyName = std::wstring(name, name + std::strlen(name));
    p.isGlobalPolicy = global ? 1 : 0;
    p.subnet = global ? 0 : subnet;
    PolicyCondition c;
    c.type = PolicyAttributeType::Option;
    c.optionId = 60;
    c.comparator = PolicyComparator::BeginsWith;
    c.value.assign(data, data + std::strlen(data));
    c.valueLength = static_cast<DWORD>(c.value.size());
    p.conditions.push_back(c);
    p.expressions.push_back(PolicyExpression{0, PolicyOperator::Or});
    p.enabled = 1;
    return p;
}

// Option data of one string element.
inline dhcpsapi::OptionData text(const std::wstring& value) {
    dhcpsapi::OptionData d;
    dhcpsapi::OptionDataElement e;
    e.type = dhcpsapi::OptionDataType::String;
    e.text = value;
    d.elements.push_back(e);
    return d;
}

// Option data of one IPv4 address element (first octet in the top byte).
inline dhcpsapi::OptionData address(dhcpsapi::DhcpIpAddress value) {
    dhcpsapi::OptionData d;
    dhcpsapi::OptionDataElement e;
    e.type = dhcpsapi::OptionDataType::IpAddress;
    e.number = value;
    d.elements.push_back(e);
    return d;
}

inline dhcpsapi::OptionScopeInfo subnetScope(dhcpsapi::DhcpIpAddress address) {
    return dhcpsapi::OptionScopeInfo{dhcpsapi::OptionScopeType::Subnet, address};
}

} // namespace keatest
