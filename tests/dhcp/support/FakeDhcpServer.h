#pragma once
// An in-memory DHCP server behind the DHCP management calls, for driving the engine into the
// states a real server reaches only rarely: no policy support (1745), a read or a write that
// fails at a chosen call, a server that answers only under given credentials. It keeps what is
// written (scopes, plain options, vendor classes, policies and their option values) and
// records every call with the structures passed.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dhcpsapi/DhcpServerBackend.h"

namespace testsupport {

using dhcpsapi::DWORD;

struct RecordedCall {
    std::string op; // "EnumSubnets", "GetOptionValue", "SetOptionValue", "CreateClass", "V4CreatePolicy",
                    // "V4SetOptionValue", "V4GetOptionValue", "BeginChanges", "EndChanges"
    std::wstring server;
    DWORD flags = 0;
    DWORD optionId = 0;
    std::wstring policyName;
    std::wstring vendorName;
    dhcpsapi::OptionScopeInfo scope;
    dhcpsapi::OptionData data;
    dhcpsapi::ClassInfo classInfo;
    dhcpsapi::Policy policy;
    DWORD resumeHandle = 0; // EnumSubnets
};

class FakeDhcpServer : public dhcpsapi::DhcpServerBackend {
public:
    // Scopes in the order the server lists them.
    std::vector<DWORD> subnets;
    // The policy calls answer 1745 (CreateClass still works).
    bool policySupport = true;
    // When set, every call needs these impersonated credentials, else answers 5.
    std::optional<std::wstring> requiredUser;
    std::optional<std::wstring> requiredPassword;
    // Decides a code for a call before it runs (nothing: the call runs normally).
    std::function<std::optional<DWORD>(const RecordedCall&)> inject;

    // Makes every call that `match` accepts answer `code` instead of running.
    void failWhen(std::function<bool(const RecordedCall&)> match, DWORD code) {
        inject = [match = std::move(match), code](const RecordedCall& c) -> std::optional<DWORD> {
            if (match(c)) {
                return code;
            }
            return std::nullopt;
        };
    }

    // What the server holds. Key of an option: (policy name, global?, subnet, option id).
    using OptionKey = std::tuple<std::wstring, bool, DWORD, DWORD>;
    std::map<OptionKey, dhcpsapi::OptionData> options;
    std::map<std::wstring, dhcpsapi::ClassInfo> classes;
    using PolicyKey = std::tuple<std::wstring, bool, DWORD>;
    std::map<PolicyKey, dhcpsapi::Policy> policies;

    std::vector<RecordedCall> calls;

    // Helpers for the tests' fixtures.
    void setText(const std::wstring& policy, bool global, DWORD subnet, DWORD optionId,
                 const std::wstring& text);
    void setAddress(bool global, DWORD subnet, DWORD optionId, DWORD address);
    void addPolicy(const std::wstring& name, bool global, DWORD subnet);
    std::optional<std::wstring> textOf(const std::wstring& policy, bool global, DWORD subnet,
                                       DWORD optionId) const;
    std::vector<const RecordedCall*> callsOf(const std::string& op) const;

    DWORD EnumSubnets(const std::wstring& server, DWORD resumeHandle, std::vector<DWORD>* result) override;
    DWORD GetOptionValue(const std::wstring& server, DWORD optionId, const dhcpsapi::OptionScopeInfo& scope,
                         dhcpsapi::OptionValue* value) override;
    DWORD SetOptionValue(const std::wstring& server, DWORD optionId, const dhcpsapi::OptionScopeInfo& scope,
                         const dhcpsapi::OptionData& data) override;
    DWORD CreateClass(const std::wstring& server, const dhcpsapi::ClassInfo& classInfo) override;
    DWORD V4CreatePolicy(const std::wstring& server, const dhcpsapi::Policy& policy) override;
    DWORD V4SetOptionValue(const std::wstring& server, DWORD flags, DWORD optionId,
                           const std::wstring& policyName, const std::wstring& vendorName,
                           const dhcpsapi::OptionScopeInfo& scope, const dhcpsapi::OptionData& data) override;
    DWORD V4GetOptionValue(const std::wstring& server, DWORD flags, DWORD optionId,
                           const std::wstring& policyName, const std::wstring& vendorName,
                           const dhcpsapi::OptionScopeInfo& scope, dhcpsapi::OptionValue* value) override;
    // Recorded ("EndChanges" with `flags` 1 for commit); writes are final as they come.
    DWORD BeginChanges(const std::wstring& server) override;
    DWORD EndChanges(const std::wstring& server, bool commit) override;

private:
    std::optional<DWORD> before(const char* op, const std::wstring& server,
                                const std::function<void(RecordedCall&)>& fill);
    bool hasSubnet(const dhcpsapi::OptionScopeInfo& scope) const;
    DWORD read(const std::wstring& policy, DWORD optionId, const dhcpsapi::OptionScopeInfo& scope,
               dhcpsapi::OptionValue* value);
    DWORD write(const std::wstring& policy, DWORD optionId, const dhcpsapi::OptionScopeInfo& scope,
                const dhcpsapi::OptionData& data);
};

// 10.1.2.0 style addresses for fixtures.
constexpr DWORD Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
    return (a << 24) | (b << 16) | (c << 8) | d;
}

} // namespace testsupport
