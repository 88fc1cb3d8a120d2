// The engine's read of the boot options: the server level and every scope, under each
// architecture's policy and outside policies.

#include "dhcp/PxeCore.h"

#include <algorithm>
#include <memory>

#include "dhcp/PxeCoreLog.h"
#include "platform/win/SystemText.h"
#include "platform/win/TextConvert.h"

using namespace pxecore;

namespace {

// Limits one page of the subnet list, not the whole of it: EnumSubnets keeps asking until the
// server has no more.
constexpr win::DWORD kPreferredMaximum = 1000;

// Lets a unique_ptr return a block to the DHCP library, which allocated it, in place of delete.
struct RpcFree {
    void operator()(void* block) const { dhcpsapi::DhcpRpcFreeMemory(block); }
};
using SubnetArrayPtr = std::unique_ptr<dhcpsapi::IpArray, RpcFree>;

// Builds the address of an option request. At the server level the subnet is ignored and sent as
// 0.
dhcpsapi::OptionScopeInfo scopeInfo(bool serverLevel, win::DWORD subnet) {
    dhcpsapi::OptionScopeInfo info;
    info.scopeType = serverLevel ? dhcpsapi::OptionScopeType::Global : dhcpsapi::OptionScopeType::Subnet;
    info.subnetAddress = serverLevel ? 0 : subnet;
    return info;
}

// The report of a failed option read under a policy.
void logPolicyReadFailure(bool serverLevel, win::DWORD optionId, win::DWORD code) {
    // Each prefix carries its own %s and is used as the format string, so a change to it must keep
    // exactly that one placeholder.
    const wchar_t* prefix = serverLevel ? L"CPxeCore::RetrieveConfigurationFromServerPolicies() %s"
                                        : L"CPxeCore::RetrieveConfigurationFromSubnetPolicies() %s";
    const std::wstring cause = win::SystemErrorText(code);

    // The TFTP report of a scope has its own layout: the prefixed line stands before the opening
    // separator, and a system cause is logged alone as an error.
    if (!serverLevel && optionId == kOptionTftpServer) {
        const std::wstring d2 = win::Fmt(L"Failed to retrieve the configuration details. Code: %d", code);
        LogInfo(prefix, d2);
        LogInfo(kSeparatorOpen);
        if (code == win::ERROR_DHCP_POLICY_NOT_FOUND) {
            LogInfo(L"%s", d2 + L"Cause: No Policies configured ");
        } else if (code == win::ERROR_DHCP_SUBNET_NOT_PRESENT) {
            LogInfo(L"%s", d2 + L"Cause:Specified Scope does not exist on the DHCP server ");
        } else if (!cause.empty()) {
            LogError(L"Cause : %s", cause);
        }
        LogInfo(kSeparatorClose);
        return;
    }

    const std::wstring d = win::Fmt(L"Failed to retrieve the configuration details. Code: %d ", code);
    LogInfo(kSeparatorOpen);
    LogInfo(prefix, d);
    if (code == win::ERROR_DHCP_POLICY_NOT_FOUND) {
        // Only the TFTP read of the server level leaves out the word "Cause:".
        const bool withCause = !(serverLevel && optionId == kOptionTftpServer);
        LogInfo(L"%s", d + (withCause ? L"Cause: No Policies configured " : L"No Policies configured "));
    } else if (code == win::ERROR_DHCP_SUBNET_NOT_PRESENT) {
        LogInfo(L"%s", d + L"Cause: Specified Scope does not exist on the DHCP server");
    } else if (serverLevel && optionId == kOptionBootFile) {
        // For the server level's boot file this code means that the server does not offer the
        // policy call, which RetrieveConfigurationFromServerPolicies turns into
        // policiesUnavailable, so no error line is written for it.
        if (code != win::RPC_S_PROCNUM_OUT_OF_RANGE && !cause.empty()) {
            LogError(L"%s", d + L"Cause: " + cause);
        }
    } else if (!cause.empty()) {
        LogInfo(L"%s", d + L"Cause: " + cause);
    }
    LogInfo(kSeparatorClose);
}

// The report of a failed option read outside policies.
void logPlainReadFailure(win::DWORD optionId, win::DWORD code) {
    LogInfo(kSeparatorOpen);
    LogInfo(L"%s", optionId == kOptionBootFile
                       ? L"Failed to retrieve the Boot Filename value from the DHCP server"
                       : L"Failed to retrieve the TFTP Server's value from the DHCP server");
    if (code == win::ERROR_DHCP_SUBNET_NOT_PRESENT) {
        LogInfo(L"\nGiven Scope not Present in the server");
    }
    LogInfo(kSeparatorClose);
}

} // namespace

// Collects the complete subnet list first, then reads the server level, then each scope. The
// result tells only whether the list was read: a failed option read is logged and leaves its
// setting out, and the read goes on.
CPxeCore::DWORD CPxeCore::EnumSubnets() {
    DWORD code = win::ERROR_SUCCESS;
    try {
        LogInfo(L"CPxeCore::EnumSubnets() Start Retrieve EnumSubnets in DHCP Server");
        // Found out anew on each read, because the server may be another one than last time.
        policiesUnavailable = false;
        scopeOptions.clear();
        // Stands as a failure until the list has been read completely.
        lastReadResult = static_cast<DWORD>(-1);

        // The server hands out its subnets a page at a time: go on from the resume handle until
        // it has no more, so that a large server is read whole.
        std::vector<DWORD> subnets;
        // Zero starts at the first subnet; each call moves the handle on for the next one.
        dhcpsapi::DhcpResumeHandle resume = 0;
        for (;;) {
            dhcpsapi::IpArray* raw = nullptr;
            DWORD read = 0;
            DWORD total = 0;
            code = dhcpsapi::DhcpEnumSubnets(dhcpServerIp.c_str(), &resume, kPreferredMaximum, &raw, &read,
                                             &total);
            // Takes ownership before the code is looked at, so that each way out of this turn, by
            // break, return or exception, frees the block.
            const SubnetArrayPtr page(raw);
            // On the first call this leaves the list empty, which is then handled as a server
            // without scopes.
            if (code == win::ERROR_NO_MORE_ITEMS) {
                break; // the previous page was the last
            }
            // More data promised with nothing handed out would never end.
            const bool stalled = code == win::ERROR_MORE_DATA && (read == 0 || page == nullptr);
            // A stalled read returns ERROR_MORE_DATA as its failure, and the subnets of earlier
            // pages are dropped with it.
            if ((code != win::ERROR_SUCCESS && code != win::ERROR_MORE_DATA) || stalled) {
                LogError(L"CPxeCore::EnumSubnets() Error in retrieving subnets in DHCP. Return Code(%d)",
                         code);
                lastReadResult = code;
                return code;
            }
            if (page != nullptr) {
                // Takes the smaller of the two counts: 5 reported with 3 elements present copies 3
                // and stays inside the array.
                const std::size_t count = std::min<std::size_t>(read, page->elements.size());
                subnets.insert(subnets.end(), page->elements.begin(),
                               page->elements.begin() + static_cast<std::ptrdiff_t>(count));
            }
            if (code == win::ERROR_SUCCESS) {
                break;
            }
        }
        // The loop may have ended with ERROR_NO_MORE_ITEMS, which is no failure and must not reach
        // the caller.
        code = win::ERROR_SUCCESS;
        lastReadResult = win::ERROR_SUCCESS;
        // The map stays empty here, without an entry for the server level either; lastReadResult
        // of 0 tells this case from a failed read.
        if (subnets.empty()) {
            LogError(L"CPxeCore::EnumSubnets() DHCP server has no defined subnets..");
            return win::ERROR_SUCCESS;
        }

        // The settings of all architectures gather in this one list, and the options outside
        // policies are appended after them.
        std::vector<OptionSetting> settings;
        for (const ArchitectureInfo& info : Architectures()) {
            RetrieveConfigurationFromServerPolicies(info.arch, settings);
            // The first architecture is enough to learn that the server has no policies, so the
            // others are not asked.
            if (policiesUnavailable) {
                break;
            }
        }
        RetrieveConfigurationFromServerForSingleBoot(true, std::string(), settings);
        // The server level shares the map with the scopes, under the server's own address as its
        // key.
        scopeOptions[dhcpServerIp] = settings;

        for (const DWORD subnet : subnets) {
            // Without this the scope would also be stored with the settings of the server level or
            // of the scope before it.
            settings.clear();
            const std::wstring scope = ConvertToIpAddress(subnet);
            for (const ArchitectureInfo& info : Architectures()) {
                // The flag is set while the server level is read, so on a server without policies
                // no scope costs a policy request.
                if (policiesUnavailable) {
                    break;
                }
                RetrieveConfigurationFromSubnetPolicies(scope, info.arch, settings);
            }
            RetrieveConfigurationFromServerForSingleBoot(false, win::NarrowAnsi(scope), settings);
            scopeOptions[scope] = settings;
        }
        return win::ERROR_SUCCESS;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        // Drops what was stored so far, so that a read broken off halfway does not pass for a
        // complete one.
        scopeOptions.clear();
        lastReadResult = code != win::ERROR_SUCCESS ? code : static_cast<DWORD>(-1);
        return lastReadResult;
    }
}

// Reads `optionId` under the architecture's policy into `setting` and appends a copy.
CPxeCore::DWORD CPxeCore::readPolicyOption(bool serverLevel, const std::wstring& scopeIp, BootArch /*arch*/,
                                           DWORD optionId, OptionSetting& setting,
                                           std::vector<OptionSetting>& settings) {
    const dhcpsapi::OptionScopeInfo info =
        scopeInfo(serverLevel, serverLevel ? 0 : IpTextToDword(win::NarrowAnsi(scopeIp)));
    dhcpsapi::OptionValue* value = nullptr;
    // The policy name in the setting selects the architecture, so the caller has to fill it in
    // before this call.
    const DWORD code = pfnDhcpV4GetOptionValue(dhcpServerIp.c_str(), 0, optionId, setting.policyName.c_str(),
                                               nullptr, &info, &value);
    // Nothing is appended on failure, so the list holds only options that were read.
    if (code != win::ERROR_SUCCESS) {
        dhcpsapi::DhcpRpcFreeMemory(value);
        logPolicyReadFailure(serverLevel, optionId, code);
        return code;
    }
    FillOptionSetting(value, setting);
    dhcpsapi::DhcpRpcFreeMemory(value);
    // A copy is stored because the caller goes on using the same setting, with its architecture
    // and policy name, for the next option.
    settings.push_back(setting);
    return code;
}

// Reads the boot file, then the TFTP server. A failed boot file read skips the second request; a
// failed TFTP read leaves the boot file already appended in the list.
int CPxeCore::RetrieveConfigurationFromServerPolicies(BootArch arch, std::vector<OptionSetting>& settings) {
    try {
        const ArchitectureInfo* info = FindArchitecture(arch);
        if (info == nullptr) {
            LogError(L"Unknown boot name");
            return -1;
        }
        // LoadDhcpApi did not bind the call. Setting the flag makes EnumSubnets skip the policies
        // for the rest of this read.
        if (pfnDhcpV4GetOptionValue == nullptr) {
            policiesUnavailable = true;
            return -1;
        }
        OptionSetting setting;
        setting.arch = arch;
        setting.policyName = info->policyName;
        const DWORD bootCode =
            readPolicyOption(true, std::wstring(), arch, kOptionBootFile, setting, settings);
        if (bootCode != win::ERROR_SUCCESS) {
            // This code concerns the whole server, so it switches the policies off. Other codes,
            // such as a policy that was not found, concern this architecture alone, and the next
            // one is still tried.
            if (bootCode == win::RPC_S_PROCNUM_OUT_OF_RANGE) {
                policiesUnavailable = true;
            }
            return -1;
        }
        if (readPolicyOption(true, std::wstring(), arch, kOptionTftpServer, setting, settings) != 0) {
            return -1;
        }
        return 0;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return -1;
    }
}

// Follows the same order as the read of the server level but never sets policiesUnavailable, so a
// failure in one scope does not stop the policy reads of the next.
int CPxeCore::RetrieveConfigurationFromSubnetPolicies(const std::wstring& scopeIp, BootArch arch,
                                                      std::vector<OptionSetting>& settings) {
    try {
        const ArchitectureInfo* info = FindArchitecture(arch);
        if (info == nullptr) {
            LogError(L"Unknown boot name");
            return -1;
        }
        if (pfnDhcpV4GetOptionValue == nullptr) {
            // Only reached while policies are available, which means the entry is bound.
            return -1;
        }
        OptionSetting setting;
        setting.arch = arch;
        setting.policyName = info->policyName;
        if (readPolicyOption(false, scopeIp, arch, kOptionBootFile, setting, settings) != 0) {
            return -1;
        }
        if (readPolicyOption(false, scopeIp, arch, kOptionTftpServer, setting, settings) != 0) {
            return -1;
        }
        return 0;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return -1;
    }
}

// Reads both options without a policy name, so the settings it appends keep the default
// architecture and policy name of OptionSetting.
CPxeCore::DWORD CPxeCore::RetrieveConfigurationFromServerForSingleBoot(bool serverLevel,
                                                                       const std::string& scopeIp,
                                                                       std::vector<OptionSetting>& settings) {
    DWORD code = win::ERROR_SUCCESS;
    try {
        const dhcpsapi::OptionScopeInfo info =
            scopeInfo(serverLevel, serverLevel ? 0 : IpTextToDword(scopeIp));
        // Each option is read and reported on its own: a missing boot file does not keep the TFTP
        // server from being read.
        auto readOne = [&](DWORD optionId) {
            dhcpsapi::OptionValue* value = nullptr;
            const DWORD result = dhcpsapi::DhcpGetOptionValue(dhcpServerIp.c_str(), optionId, &info, &value);
            if (result == win::ERROR_SUCCESS) {
                OptionSetting setting;
                FillOptionSetting(value, setting);
                settings.push_back(setting);
            } else {
                logPlainReadFailure(optionId, result);
            }
            dhcpsapi::DhcpRpcFreeMemory(value);
            return result;
        };

        code = readOne(kOptionBootFile);
        LogInfo(L"CPxeCore::RetrieveConfigurationFromServerForSingleBoot() retrieving boot file name Return "
                L"Code(%d)",
                code);
        // Replaces the boot file's code, so the return value is that of the TFTP read. With the
        // boot file missing and the TFTP server present it is 0, and the first failure shows only
        // in the log.
        code = readOne(kOptionTftpServer);
        LogInfo(
            L"CPxeCore::RetrieveConfigurationFromServerForSingleBoot() retrieveing tftp server value Return "
            L"Code(%d)",
            code);
        return code;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return code != win::ERROR_SUCCESS ? code : static_cast<DWORD>(-1);
    }
}

// Changes only the option's number, name, kind and value. The architecture and policy name stay as
// the caller set them, and a null option value leaves the whole setting as it was.
void CPxeCore::FillOptionSetting(const dhcpsapi::OptionValue* optionValue, OptionSetting& setting) {
    try {
        if (optionValue == nullptr) {
            return;
        }
        setting.optionId = optionValue->optionId;
        setting.optionName = GetOptionIdName(setting.optionId);
        for (const dhcpsapi::OptionDataElement& element : optionValue->value.elements) {
            switch (element.type) {
            case dhcpsapi::OptionDataType::IpAddress:
                setting.valueKind = kValueKindIpAddress;
                setting.value = ConvertToIpAddress(element.number);
                break;
            case dhcpsapi::OptionDataType::String:
                setting.valueKind = kValueKindText;
                setting.value = element.text;
                break;
            case dhcpsapi::OptionDataType::Byte:
            case dhcpsapi::OptionDataType::Word:
            case dhcpsapi::OptionDataType::DWord:
                // Numbers are shown in decimal.
                setting.valueKind = kValueKindText;
                setting.value = std::to_wstring(element.number);
                break;
            case dhcpsapi::OptionDataType::Binary:
                // Bytes are shown as hexadecimal pairs.
                setting.valueKind = kValueKindText;
                // The loop appends, and the setting can still hold the value of an option read
                // before it, so the text has to start empty.
                setting.value.clear();
                for (std::uint8_t b : element.binary) {
                    // Two digits with a leading zero keep the bytes apart: 0x0A and 0xFF give
                    // "0AFF".
                    setting.value += win::Fmt(L"%02X", static_cast<unsigned>(b));
                }
                break;
            }
        }
    } catch (...) {
        PXE_LOG_UNHANDLED();
    }
}
