#pragma once
// The DHCP boot-configuration engine: connects to a DHCP server under the administrator's
// credentials, reads the PXE boot options (66 TFTP server, 67 boot file) of the server level
// and of every scope, with and without the per-architecture policies, and writes a new boot
// configuration for one architecture into a scope.
//
// Every operation catches whatever is thrown inside it, logs it and returns its failure
// result. The engine has no lock: `ConnectToServer` may run on a worker thread while the
// thread that logs on leaves the engine alone; every other operation runs on the thread that
// logged on, whose impersonation carries the calls.

#include <string>
#include <vector>

#include "dhcp/PxeTypes.h"
#include "platform/dhcpsapi/DhcpOperation.h"
#include "platform/dhcpsapi/DhcpSapi.h"
#include "platform/win/WinTypes.h"
#include "platform/wnet/Logon.h"

class CPxeCore {
public:
    using DWORD = win::DWORD;

    CPxeCore() = default;
    // Ends the impersonation and the network connection (ReleaseConnection).
    ~CPxeCore();
    CPxeCore(const CPxeCore&) = delete;
    CPxeCore& operator=(const CPxeCore&) = delete;

    // Start-up: binds the policy entry points (LoadDhcpApi) and picks the local address and the
    // DHCP server address from the adapters. 0, or the error of the adapter list.
    DWORD Initialize();
    void LoadDhcpApi();

    // 32-bit address (first octet in the top byte) to dotted text, and back from ANSI text.
    std::wstring ConvertToIpAddress(DWORD ipAddress);
    DWORD IpTextToDword(const std::string& ipText);

    // The display name of a DHCP option: "Router Address", "TFTP Server Name", "Boot File Name",
    // or a single blank.
    std::wstring GetOptionIdName(DWORD optionId);

    int SetPxeIpAddress(const std::wstring& ip);
    int setDhcpServerIp(const std::wstring& ip);

    // The authenticated network connection to `dhcpServerIp` (worker thread). 0 or the Win32
    // code. The password is handed to the connection call only; this copy is cleared.
    DWORD ConnectToServer(std::wstring userName, std::wstring password);
    // Logs on with the credentials, impersonates them on this thread and reads all scopes.
    // The last Win32 code seen. The password is handed to the logon call only; this copy is
    // cleared.
    DWORD LogonToServer(std::wstring userName, std::wstring password);
    void ReleaseConnection();

    // Reads the boot options of the server level and of every scope into `scopeOptions`.
    DWORD EnumSubnets();
    int RetrieveConfigurationFromServerPolicies(BootArch arch, std::vector<OptionSetting>& settings);
    int RetrieveConfigurationFromSubnetPolicies(const std::wstring& scopeIp, BootArch arch,
                                                std::vector<OptionSetting>& settings);
    DWORD RetrieveConfigurationFromServerForSingleBoot(bool serverLevel, const std::string& scopeIp,
                                                       std::vector<OptionSetting>& settings);
    void FillOptionSetting(const dhcpsapi::OptionValue* optionValue, OptionSetting& setting);

    // Writes the boot configuration of one architecture into one scope (or the server level),
    // as one change of the server: all of it or, when the server cannot take it, none.
    DWORD UpdateConfiguration(ScopeUpdateRequest request);
    // Make the updates from BeginUpdate to EndUpdate one change of the server: each update is
    // still answered as it comes, and the server changes at EndUpdate, all at once or not at
    // all. EndUpdate answers with the code of making the change: 0, or why the server was left
    // as it was (1237: it changed since it was read where the updates write; read it again).
    DWORD BeginUpdate();
    DWORD EndUpdate();
    // One operation with the DHCP server as the user waits for it (a connection attempt with its
    // logon and read, an update with the read after it): all its requests share one deadline,
    // BWR_DHCP_TIMEOUT seconds from BeginOperation (dhcpsapi/DhcpOperation.h).
    void BeginOperation();
    void EndOperation();
    DWORD UpdateMultipleBootConfiguration(ScopeUpdateRequest request);
    DWORD UpdateSingleBootConfiguration(ScopeUpdateRequest request);
    DWORD UpdateConfigurationForLegacy(ScopeUpdateRequest request);
    DWORD UpdateConfigurationForUefiX86(ScopeUpdateRequest request);
    DWORD UpdateConfigurationForUefiX64(ScopeUpdateRequest request);
    DWORD CreateVendorClass(const std::wstring& className, const std::wstring& classComment,
                            const std::string& classData);
    DWORD CreatePolicy(const std::wstring& policyName, const std::wstring& description, DWORD processingOrder,
                       const std::string& classData, const ScopeUpdateRequest& request);
    DWORD SetOptionValue(const OptionSetting& setting, const ScopeUpdateRequest& request);

    // State, in this order.
    dhcpsapi::PfnDhcpV4CreatePolicy pfnDhcpV4CreatePolicy = nullptr;
    dhcpsapi::PfnDhcpV4SetOptionValue pfnDhcpV4SetOptionValue = nullptr;
    dhcpsapi::PfnDhcpV4GetOptionValue pfnDhcpV4GetOptionValue = nullptr;
    dhcpsapi::PfnDhcpCreateClass pfnDhcpCreateClass = nullptr;
    bool policiesUnavailable = false;
    std::wstring dhcpServerIp;
    std::wstring pxeIp;
    std::wstring localIp;
    ScopeOptionMap scopeOptions;
    wnet::HANDLE logonToken = nullptr;
    // The result of the last EnumSubnets: 0 when the scope list was read (a server without
    // scopes included), else the code that kept it from being read, so that a caller can tell a
    // failed read from an empty server.
    DWORD lastReadResult = 0;
    // What the last EndUpdate left on the server, also when an answer it waited for never came.
    dhcpsapi::ChangeOutcome lastUpdateOutcome = dhcpsapi::ChangeOutcome::Made;

private:
    DWORD writeConfiguration(const ScopeUpdateRequest& request, bool retried);
    // One architecture's class, policy and two option values; the failure lines are the
    // routine's own.
    struct ArchitectureLines;
    DWORD updateArchitecture(const ScopeUpdateRequest& request, const ArchitectureInfo& info,
                             const ArchitectureLines& lines);
    DWORD readPolicyOption(bool serverLevel, const std::wstring& scopeIp, BootArch arch, DWORD optionId,
                           OptionSetting& setting, std::vector<OptionSetting>& settings);
};
