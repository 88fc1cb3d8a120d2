#pragma once
// What the DHCP Server Management API calls dispatch to: one backend per server. The API
// layer checks the arguments, picks the backend of the server text and copies the results
// into memory that DhcpRpcFreeMemory releases; a backend only answers.
//
// Every operation returns 0 or a Windows error code as the API passes it on: 20005 no such
// subnet, 20111 no such policy, 20045 class exists, 20105 policy exists, 1745 the server
// has no policy support, and network and logon failures as the Win32 codes a Windows client
// would see (1722 server unavailable, 5 access denied, 1326 bad user name or password).
// Exceptions must not leave a backend; the API layer turns one into 1726.
//
// A backend runs the call under the credentials of the calling thread's impersonation
// (wnet::CurrentCredentials()).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dhcpsapi/DhcpTypes.h"

namespace dhcpsapi {

class DhcpServerBackend {
public:
    virtual ~DhcpServerBackend() = default;

    // Every subnet address of the server, in the server's order: the list as it is now when
    // `resumeHandle` is 0 (a new enumeration), else the same list as the enumeration in progress
    // saw it, so that its pages fit together.
    virtual DWORD EnumSubnets(const std::wstring& server, DhcpResumeHandle resumeHandle,
                              std::vector<DhcpIpAddress>* subnets) = 0;

    // The option value outside policies at server level or of one scope.
    virtual DWORD GetOptionValue(const std::wstring& server, DWORD optionId, const OptionScopeInfo& scope,
                                 OptionValue* value) = 0;
    virtual DWORD SetOptionValue(const std::wstring& server, DWORD optionId, const OptionScopeInfo& scope,
                                 const OptionData& data) = 0;

    virtual DWORD CreateClass(const std::wstring& server, const ClassInfo& classInfo) = 0;
    virtual DWORD V4CreatePolicy(const std::wstring& server, const Policy& policy) = 0;

    // An option value under a policy; an empty `policyName` addresses the value outside
    // policies, an empty `vendorName` the standard options.
    virtual DWORD V4SetOptionValue(const std::wstring& server, DWORD flags, DWORD optionId,
                                   const std::wstring& policyName, const std::wstring& vendorName,
                                   const OptionScopeInfo& scope, const OptionData& data) = 0;
    virtual DWORD V4GetOptionValue(const std::wstring& server, DWORD flags, DWORD optionId,
                                   const std::wstring& policyName, const std::wstring& vendorName,
                                   const OptionScopeInfo& scope, OptionValue* value) = 0;

    // A change of several writes (DhcpBeginChanges): the calling thread's writes from
    // BeginChanges on are answered as they come and made on the server together at
    // EndChanges (`commit`), or dropped (not `commit`). EndChanges answers with the code of
    // making them: 0, or why the server was left as it was. A backend whose every write is
    // final on its own keeps these as they are.
    virtual DWORD BeginChanges(const std::wstring& /*server*/) { return 0; }
    virtual DWORD EndChanges(const std::wstring& /*server*/, bool /*commit*/) { return 0; }
};

// One backend for every server (null removes it).
void SetDhcpServerBackend(std::shared_ptr<DhcpServerBackend> backend);

// A backend per server text; asked once per server and the answer kept until the factory
// changes. A null answer means that server cannot be reached (asked again next time). A
// factory takes precedence over the single backend. An empty function removes it.
using DhcpServerBackendFactory =
    std::function<std::shared_ptr<DhcpServerBackend>(const std::wstring& server)>;
void SetDhcpServerBackendFactory(DhcpServerBackendFactory factory);

// The backend that serves `server`, or null (the API then answers 1722).
std::shared_ptr<DhcpServerBackend> BackendFor(const std::wstring& server);

} // namespace dhcpsapi
