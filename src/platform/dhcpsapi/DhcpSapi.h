#pragma once
// The DHCP Server Management API calls the engine makes. `serverIpAddress` names the server
// (its address text). Each call checks its arguments (87 when a required one is missing),
// finds the server's backend (1722 when there is none) and passes the backend's code on.
// Memory returned through an out-argument belongs to the caller until it hands it to
// DhcpRpcFreeMemory.
//
// The same calls make up the in-process module "dhcpsapi.dll" (platform/win/Modules.h), from
// which the policy calls are bound at run time.

#include <string>

#include "platform/dhcpsapi/DhcpTypes.h"
#include "platform/win/Modules.h"

namespace dhcpsapi {

inline constexpr wchar_t kModuleName[] = L"dhcpsapi.dll";

// Entry point names in the module.
inline constexpr char kDhcpEnumSubnets[] = "DhcpEnumSubnets";
inline constexpr char kDhcpGetOptionValue[] = "DhcpGetOptionValue";
inline constexpr char kDhcpSetOptionValue[] = "DhcpSetOptionValue";
inline constexpr char kDhcpRpcFreeMemory[] = "DhcpRpcFreeMemory";
inline constexpr char kDhcpCreateClass[] = "DhcpCreateClass";
inline constexpr char kDhcpV4CreatePolicy[] = "DhcpV4CreatePolicy";
inline constexpr char kDhcpV4SetOptionValue[] = "DhcpV4SetOptionValue";
inline constexpr char kDhcpV4GetOptionValue[] = "DhcpV4GetOptionValue";

// Up to `preferredMaximum` subnet addresses from `*resumeHandle` on. `*enumInfo` receives an
// IpArray (free it with DhcpRpcFreeMemory), `*elementsRead` its size and `*elementsTotal`
// the number of subnets the server has. 0: the list is complete (also when the server has no
// subnet); 234 (ERROR_MORE_DATA): more remain from the updated `*resumeHandle`; 259: nothing
// is left to enumerate.
DWORD DhcpEnumSubnets(const wchar_t* serverIpAddress, DhcpResumeHandle* resumeHandle, DWORD preferredMaximum,
                      IpArray** enumInfo, DWORD* elementsRead, DWORD* elementsTotal);

// The value of `optionId` outside policies; `*optionValue` is freed with DhcpRpcFreeMemory.
DWORD DhcpGetOptionValue(const wchar_t* serverIpAddress, DWORD optionId, const OptionScopeInfo* scopeInfo,
                         OptionValue** optionValue);

DWORD DhcpSetOptionValue(const wchar_t* serverIpAddress, DWORD optionId, const OptionScopeInfo* scopeInfo,
                         const OptionData* optionValue);

// Releases memory an API call returned; null and pointers the API did not hand out are
// ignored.
void DhcpRpcFreeMemory(void* bufferPointer);

// `reserved` must be 0.
DWORD DhcpCreateClass(const wchar_t* serverIpAddress, DWORD reserved, const ClassInfo* classInfo);

DWORD DhcpV4CreatePolicy(const wchar_t* serverIpAddress, const Policy* policy);

// Null `policyName` or `vendorName` means none.
DWORD DhcpV4SetOptionValue(const wchar_t* serverIpAddress, DWORD flags, DWORD optionId,
                           const wchar_t* policyName, const wchar_t* vendorName,
                           const OptionScopeInfo* scopeInfo, const OptionData* optionValue);

DWORD DhcpV4GetOptionValue(const wchar_t* serverIpAddress, DWORD flags, DWORD optionId,
                           const wchar_t* policyName, const wchar_t* vendorName,
                           const OptionScopeInfo* scopeInfo, OptionValue** optionValue);

// Not part of the Windows interface: makes the writes the calling thread sends to `server`
// from DhcpBeginChanges to the matching DhcpEndChanges one change of the server. Each write is
// still checked and answered as it comes (against the server as the earlier writes of the
// change leave it); the server changes when the change ends with `commit`, all at once or not
// at all, and never before. Pairs nest: an inner pair joins the outer change, which is made
// when the outermost pair ends (dropped when any of them ended without `commit`).
// DhcpEndChanges answers with the code of making the change: 0 (also for an inner pair), or why
// the server was left as it was; 87 without an open change. What the change left on the server
// when an answer never came: LastChangeOutcome (DhcpOperation.h).
DWORD DhcpBeginChanges(const wchar_t* serverIpAddress);
DWORD DhcpEndChanges(const wchar_t* serverIpAddress, BOOL commit);

// The types of the entry points bound at run time.
using PfnDhcpCreateClass = DWORD (*)(const wchar_t*, DWORD, const ClassInfo*);
using PfnDhcpV4CreatePolicy = DWORD (*)(const wchar_t*, const Policy*);
using PfnDhcpV4SetOptionValue = DWORD (*)(const wchar_t*, DWORD, DWORD, const wchar_t*, const wchar_t*,
                                          const OptionScopeInfo*, const OptionData*);
using PfnDhcpV4GetOptionValue = DWORD (*)(const wchar_t*, DWORD, DWORD, const wchar_t*, const wchar_t*,
                                          const OptionScopeInfo*, OptionValue**);
using PfnDhcpEnumSubnets = decltype(&DhcpEnumSubnets);
using PfnDhcpGetOptionValue = decltype(&DhcpGetOptionValue);
using PfnDhcpSetOptionValue = decltype(&DhcpSetOptionValue);
using PfnDhcpRpcFreeMemory = decltype(&DhcpRpcFreeMemory);

// All eight entry points by name.
win::ModuleExports ModuleExports();

// Registers the module "dhcpsapi.dll" with all its entry points (again, when a test replaced
// it).
void RegisterModule();

// Blocks handed out and not yet released, for leak checks.
std::size_t OutstandingAllocations();

} // namespace dhcpsapi
