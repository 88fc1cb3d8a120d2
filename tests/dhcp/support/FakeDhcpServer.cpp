/*
 * Answers DHCP management calls from in-memory maps. Each server call first goes through before,
 * which records it and may end it with an access or injected code; calls on options then reach the
 * shared read and write, which check the subnet and policy before touching the option map. The
 * fixture helpers work on the same maps directly, so they leave no recorded call and meet none of
 * those checks. Global entries are keyed with subnet 0 throughout, so both routes find the same
 * data.
 */
#include "FakeDhcpServer.h"

#include <algorithm>

#include "platform/wnet/Logon.h"

namespace testsupport {

namespace {

// The answer of read when the scope, and the policy if one is named, exist but hold no value for
// the option.
constexpr DWORD kOptionNotSet = 2;

// Every scope type other than Global is handled as a subnet scope, identified by its
// subnetAddress.
bool isGlobal(const dhcpsapi::OptionScopeInfo& scope) {
    return scope.scopeType == dhcpsapi::OptionScopeType::Global;
}

} // namespace

// Stores one string element and replaces whatever the option held. An empty policy name makes it a
// plain option. Neither the subnet nor the policy has to exist, but read will refuse the value
// until they do.
void FakeDhcpServer::setText(const std::wstring& policy, bool global, DWORD subnet, DWORD optionId,
                             const std::wstring& text) {
    dhcpsapi::OptionDataElement e;
    e.type = dhcpsapi::OptionDataType::String;
    e.text = text;
    options[{policy, global, global ? 0 : subnet, optionId}] = dhcpsapi::OptionData{{e}};
}

// Stores a plain option only, since the policy part of the key is empty. The address has its first
// octet in the top byte, as Ip builds it.
void FakeDhcpServer::setAddress(bool global, DWORD subnet, DWORD optionId, DWORD address) {
    dhcpsapi::OptionDataElement e;
    e.type = dhcpsapi::OptionDataType::IpAddress;
    e.number = address;
    options[{L"", global, global ? 0 : subnet, optionId}] = dhcpsapi::OptionData{{e}};
}

void FakeDhcpServer::addPolicy(const std::wstring& name, bool global, DWORD subnet) {
    dhcpsapi::Policy p;
    p.policyName = name;
    p.isGlobalPolicy = global ? 1 : 0;
    p.subnet = global ? 0 : subnet;
    // The key uses the normalised subnet, so a global policy is found whatever subnet the caller
    // gave.
    policies[{name, global, p.subnet}] = p;
}

// Reads the stored value without a server call, so assertions do not add to the recorded calls.
// Gives nothing when the option is missing or has no elements.
std::optional<std::wstring> FakeDhcpServer::textOf(const std::wstring& policy, bool global, DWORD subnet,
                                                   DWORD optionId) const {
    const auto it = options.find({policy, global, global ? 0 : subnet, optionId});
    if (it == options.end() || it->second.elements.empty()) {
        return std::nullopt;
    }
    // With several elements only the last one is reported.
    const dhcpsapi::OptionDataElement& e = it->second.elements.back();
    if (e.type == dhcpsapi::OptionDataType::IpAddress) {
        return std::to_wstring(e.number >> 24) + L"." + std::to_wstring((e.number >> 16) & 255) + L"." +
               std::to_wstring((e.number >> 8) & 255) + L"." + std::to_wstring(e.number & 255);
    }
    return e.text;
}

// Returns the matching calls in the order they were made. The pointers refer into calls, so a
// later server call may reallocate that vector and leave them dangling; fetch them again after
// each step.
std::vector<const RecordedCall*> FakeDhcpServer::callsOf(const std::string& op) const {
    std::vector<const RecordedCall*> out;
    for (const RecordedCall& c : calls) {
        if (c.op == op) {
            out.push_back(&c);
        }
    }
    return out;
}

// Common entry of the server calls. A returned code is the final answer and the caller must stop
// there; nothing returned means the call goes on against the stored data.
std::optional<DWORD> FakeDhcpServer::before(const char* op, const std::wstring& server,
                                            const std::function<void(RecordedCall&)>& fill) {
    RecordedCall call;
    call.op = op;
    call.server = server;
    fill(call);
    // Recorded ahead of the checks, so calls that are denied or made to fail are still listed.
    calls.push_back(std::move(call));
    // The password is compared only when a user is required as well; setting requiredPassword
    // alone has no effect. A denied call returns before inject is asked.
    if (requiredUser) {
        auto credentials = wnet::CurrentCredentials();
        if (credentials == nullptr || credentials->userName != *requiredUser ||
            (requiredPassword && credentials->password.text() != *requiredPassword)) {
            return win::ERROR_ACCESS_DENIED;
        }
    }
    if (inject) {
        // The hook sees the completed record, already part of calls, and can decide by operation,
        // option, scope or policy.
        return inject(calls.back());
    }
    return std::nullopt;
}

// A global scope needs no entry in subnets; any other scope must be listed there.
bool FakeDhcpServer::hasSubnet(const dhcpsapi::OptionScopeInfo& scope) const {
    return isGlobal(scope) || std::find(subnets.begin(), subnets.end(), scope.subnetAddress) != subnets.end();
}

// Checks go from the outside in: subnet, then policy, then option, so the first missing part
// decides the code. The output is written only on success and is left untouched otherwise.
DWORD FakeDhcpServer::read(const std::wstring& policy, DWORD optionId, const dhcpsapi::OptionScopeInfo& scope,
                           dhcpsapi::OptionValue* value) {
    if (!hasSubnet(scope)) {
        return win::ERROR_DHCP_SUBNET_NOT_PRESENT;
    }
    const bool global = isGlobal(scope);
    const DWORD subnet = global ? 0 : scope.subnetAddress;
    // An empty name means a plain option, which needs no policy to exist.
    if (!policy.empty() && policies.count({policy, global, subnet}) == 0) {
        return win::ERROR_DHCP_POLICY_NOT_FOUND;
    }
    const auto it = options.find({policy, global, subnet, optionId});
    if (it == options.end()) {
        return kOptionNotSet;
    }
    value->optionId = optionId;
    value->value = it->second;
    return win::ERROR_SUCCESS;
}

// Makes the same subnet and policy checks as read, so a refused write changes nothing. A
// successful one replaces the whole value, not single elements.
DWORD FakeDhcpServer::write(const std::wstring& policy, DWORD optionId,
                            const dhcpsapi::OptionScopeInfo& scope, const dhcpsapi::OptionData& data) {
    if (!hasSubnet(scope)) {
        return win::ERROR_DHCP_SUBNET_NOT_PRESENT;
    }
    const bool global = isGlobal(scope);
    const DWORD subnet = global ? 0 : scope.subnetAddress;
    if (!policy.empty() && policies.count({policy, global, subnet}) == 0) {
        return win::ERROR_DHCP_POLICY_NOT_FOUND;
    }
    options[{policy, global, subnet, optionId}] = data;
    return win::ERROR_SUCCESS;
}

DWORD FakeDhcpServer::EnumSubnets(const std::wstring& server, DWORD resumeHandle,
                                  std::vector<DWORD>* result) {
    // The resume handle is only recorded; the full list is returned in one go whatever its value,
    // and an empty list is still a success.
    if (auto code = before("EnumSubnets", server, [&](RecordedCall& c) { c.resumeHandle = resumeHandle; })) {
        return *code;
    }
    *result = subnets;
    return win::ERROR_SUCCESS;
}

DWORD FakeDhcpServer::GetOptionValue(const std::wstring& server, DWORD optionId,
                                     const dhcpsapi::OptionScopeInfo& scope, dhcpsapi::OptionValue* value) {
    if (auto code = before("GetOptionValue", server, [&](RecordedCall& c) {
            c.optionId = optionId;
            c.scope = scope;
        })) {
        return *code;
    }
    // The empty policy name selects plain options, which stay readable when policySupport is off.
    return read(L"", optionId, scope, value);
}

DWORD FakeDhcpServer::SetOptionValue(const std::wstring& server, DWORD optionId,
                                     const dhcpsapi::OptionScopeInfo& scope,
                                     const dhcpsapi::OptionData& data) {
    if (auto code = before("SetOptionValue", server, [&](RecordedCall& c) {
            c.optionId = optionId;
            c.scope = scope;
            c.data = data;
        })) {
        return *code;
    }
    return write(L"", optionId, scope, data);
}

DWORD FakeDhcpServer::CreateClass(const std::wstring& server, const dhcpsapi::ClassInfo& classInfo) {
    if (auto code = before("CreateClass", server, [&](RecordedCall& c) { c.classInfo = classInfo; })) {
        return *code;
    }
    // Classes are unique by name alone. A second creation is refused even with different contents,
    // and the first definition stays.
    if (classes.count(classInfo.className) != 0) {
        return win::ERROR_DHCP_CLASS_ALREADY_EXISTS;
    }
    classes[classInfo.className] = classInfo;
    return win::ERROR_SUCCESS;
}

DWORD FakeDhcpServer::V4CreatePolicy(const std::wstring& server, const dhcpsapi::Policy& policy) {
    if (auto code = before("V4CreatePolicy", server, [&](RecordedCall& c) { c.policy = policy; })) {
        return *code;
    }
    // Tested after before, so an attempt on a server without policy support is still recorded, and
    // an injected code takes precedence over this one.
    if (!policySupport) {
        return win::RPC_S_PROCNUM_OUT_OF_RANGE;
    }
    const bool global = policy.isGlobalPolicy != 0;
    if (!global && std::find(subnets.begin(), subnets.end(), policy.subnet) == subnets.end()) {
        return win::ERROR_DHCP_SUBNET_NOT_PRESENT;
    }
    // The same policy name may exist once globally and once in each subnet, because scope and
    // subnet are part of the key.
    const PolicyKey key{policy.policyName, global, global ? 0 : policy.subnet};
    if (policies.count(key) != 0) {
        return win::ERROR_DHCP_POLICY_EXISTS;
    }
    policies[key] = policy;
    return win::ERROR_SUCCESS;
}

// The flags and vendor name are kept in the record but are not part of the option key, so calls
// that differ only in those write the same stored value.
DWORD FakeDhcpServer::V4SetOptionValue(const std::wstring& server, DWORD flags, DWORD optionId,
                                       const std::wstring& policyName, const std::wstring& vendorName,
                                       const dhcpsapi::OptionScopeInfo& scope,
                                       const dhcpsapi::OptionData& data) {
    if (auto code = before("V4SetOptionValue", server, [&](RecordedCall& c) {
            c.flags = flags;
            c.optionId = optionId;
            c.policyName = policyName;
            c.vendorName = vendorName;
            c.scope = scope;
            c.data = data;
        })) {
        return *code;
    }
    if (!policySupport) {
        return win::RPC_S_PROCNUM_OUT_OF_RANGE;
    }
    return write(policyName, optionId, scope, data);
}

DWORD FakeDhcpServer::V4GetOptionValue(const std::wstring& server, DWORD flags, DWORD optionId,
                                       const std::wstring& policyName, const std::wstring& vendorName,
                                       const dhcpsapi::OptionScopeInfo& scope, dhcpsapi::OptionValue* value) {
    if (auto code = before("V4GetOptionValue", server, [&](RecordedCall& c) {
            c.flags = flags;
            c.optionId = optionId;
            c.policyName = policyName;
            c.vendorName = vendorName;
            c.scope = scope;
        })) {
        return *code;
    }
    // Without policy support this fails even for an empty policy name, unlike GetOptionValue,
    // which would answer for the same plain option.
    if (!policySupport) {
        return win::RPC_S_PROCNUM_OUT_OF_RANGE;
    }
    return read(policyName, optionId, scope, value);
}

DWORD FakeDhcpServer::BeginChanges(const std::wstring& server) {
    // Succeeds unless before ends the call, so a test can make the opening of a change set fail
    // through inject or the credentials.
    return before("BeginChanges", server, [](RecordedCall&) {}).value_or(win::ERROR_SUCCESS);
}

DWORD FakeDhcpServer::EndChanges(const std::wstring& server, bool commit) {
    return before("EndChanges", server, [&](RecordedCall& c) { c.flags = commit ? 1 : 0; })
        .value_or(win::ERROR_SUCCESS);
}

} // namespace testsupport
