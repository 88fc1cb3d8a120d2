// The engine's write of a boot configuration: vendor class, policy and option values per
// architecture, or plain options of the scope where policies cannot be used.

#include "dhcp/PxeCore.h"

#include "dhcp/PxeCoreLog.h"
#include "platform/win/SystemText.h"
#include "platform/win/TextConvert.h"

using namespace pxecore;

namespace {

// Stands in where no system code is known, such as after a caught exception or for an unknown
// architecture. As a DWORD it is 0xFFFFFFFF, so it cannot pass for ERROR_SUCCESS, and it differs
// from RPC_S_PROCNUM_OUT_OF_RANGE, so it does not start the fallback to plain options.
constexpr win::DWORD kFailed = static_cast<win::DWORD>(-1);

// Copies the characters without a terminating zero, so the byte count equals the data.size() that
// callers pass as the length: "PXEClient:Arch:00000" gives 20 bytes.
std::vector<std::uint8_t> bytesOf(const std::string& data) {
    return {data.begin(), data.end()};
}

// Relies on request.serverLevel, which writeConfiguration sets. At the server level scopeIp holds
// the server's own address and not a subnet, so it is not parsed and subnetAddress keeps its
// initial value.
dhcpsapi::OptionScopeInfo scopeInfoOf(CPxeCore& core, const ScopeUpdateRequest& request) {
    dhcpsapi::OptionScopeInfo info;
    if (request.serverLevel) {
        info.scopeType = dhcpsapi::OptionScopeType::Global;
    } else {
        info.scopeType = dhcpsapi::OptionScopeType::Subnet;
        info.subnetAddress = core.IpTextToDword(win::NarrowAnsi(request.scopeIp));
    }
    return info;
}

// Logs `format` filled with the code and its system text, when there is a text.
void logFailure(const wchar_t* format, win::DWORD code) {
    const std::wstring cause = win::SystemErrorText(code);
    if (!cause.empty()) {
        // Every format passed here must take the code first and the text second, as in "Code: %d
        // Cause: %s".
        LogError(format, code, cause);
    }
}

// Ends the change an update opened, however the update ends.
class ChangeScope {
public:
    // open_ is initialised from a call that reads server_, so server_ must stay declared before
    // open_; members are built in the order of their declaration.
    explicit ChangeScope(std::wstring server)
        : server_(std::move(server)), open_(dhcpsapi::DhcpBeginChanges(server_.c_str()) == 0) {}
    // Matters when an exception skips the explicit End(). After an explicit End() the change is no
    // longer open and this does nothing.
    ~ChangeScope() { End(); }
    // A copy would end the same change a second time.
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;

    // The code of making the change (0 when it was never opened; the server then answered each
    // write on its own).
    win::DWORD End() {
        if (!open_) {
            return win::ERROR_SUCCESS;
        }
        // Cleared before the call, so the destructor cannot end the change again, even if the call
        // throws.
        open_ = false;
        return dhcpsapi::DhcpEndChanges(server_.c_str(), win::TRUE_);
    }

private:
    std::wstring server_;
    bool open_;
};

} // namespace

// Runs one whole update inside its own change. The result is the first failure met: the code of
// the write if that failed, otherwise the code of making the change.
CPxeCore::DWORD CPxeCore::UpdateConfiguration(ScopeUpdateRequest request) {
    DWORD code = win::ERROR_SUCCESS;
    try {
        // Must be opened before the first write. The retry inside writeConfiguration also runs
        // within this change.
        ChangeScope change(dhcpServerIp);
        code = writeConfiguration(request, false);
        // Ended here and not left to the destructor, because a destructor cannot hand back the
        // code. This happens after a failed write too.
        const DWORD made = change.End();
        // A write error is kept even when ending the change also fails, since it is the earlier
        // cause.
        if (code == win::ERROR_SUCCESS) {
            code = made;
        }
        if (code != win::ERROR_SUCCESS) {
            LogError(L"Failed to update the configuration in DHCP server");
        }
        LogInfo(L"CPxeCore::UpdateConfiguration() RetCode(%d)", code);
        return code;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        // An exception must not be reported as success. If the write had already failed, its code
        // is more telling than kFailed and is kept.
        return code != win::ERROR_SUCCESS ? code : kFailed;
    }
}

// Chooses between policies and plain options, and falls back from the first to the second at most
// once. The `retried` flag bounds the recursion: if the second pass also returns
// RPC_S_PROCNUM_OUT_OF_RANGE, that code goes to the caller.
CPxeCore::DWORD CPxeCore::writeConfiguration(const ScopeUpdateRequest& original, bool retried) {
    ScopeUpdateRequest request = original;
    // Both flags are derived here, so values a caller put in them have no effect. The server level
    // is recognised by comparing text, so scopeIp must be spelled exactly like dhcpServerIp.
    request.serverLevel = request.scopeIp == dhcpServerIp;
    request.singleBoot = policiesUnavailable;
    const DWORD code = request.singleBoot ? UpdateSingleBootConfiguration(request)
                                          : UpdateMultipleBootConfiguration(request);
    // This code arrives either from the server or from CreateVendorClass, CreatePolicy and
    // SetOptionValue when their entry point is null. The methods in between must pass it on
    // unchanged, or the fallback will not start.
    if (code == win::RPC_S_PROCNUM_OUT_OF_RANGE && !retried) {
        // The server has no policies: write the same configuration as plain options.
        policiesUnavailable = true;
        // The flag set above is a member, so later updates on this object go straight to plain
        // options unless it is reset.
        return writeConfiguration(original, true);
    }
    return code;
}

// Opens a change that the caller closes with EndUpdate(). It uses the same server call as
// ChangeScope, but nothing here closes the change if the caller does not.
CPxeCore::DWORD CPxeCore::BeginUpdate() {
    try {
        const DWORD code = dhcpsapi::DhcpBeginChanges(dhcpServerIp.c_str());
        if (code != win::ERROR_SUCCESS) {
            LogError(L"CPxeCore::BeginUpdate() RetCode(%d)", code);
        }
        return code;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return kFailed;
    }
}

void CPxeCore::BeginOperation() {
    dhcpsapi::BeginOperation();
}

void CPxeCore::EndOperation() {
    dhcpsapi::EndOperation();
}

CPxeCore::DWORD CPxeCore::EndUpdate() {
    // Set before the call, so an exception cannot leave the outcome of an earlier update in place.
    lastUpdateOutcome = dhcpsapi::ChangeOutcome::NotMade;
    try {
        const DWORD code = dhcpsapi::DhcpEndChanges(dhcpServerIp.c_str(), win::TRUE_);
        // Read straight after DhcpEndChanges, since it asks for the latest outcome, and read on
        // failure as well as on success.
        lastUpdateOutcome = dhcpsapi::LastChangeOutcome();
        if (code != win::ERROR_SUCCESS) {
            LogError(L"Failed to update the configuration in DHCP server");
        }
        LogInfo(L"CPxeCore::EndUpdate() RetCode(%d)", code);
        return code;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return kFailed;
    }
}

// The failure lines of one architecture's routine.
struct CPxeCore::ArchitectureLines {
    const wchar_t* vendorClass;
    const wchar_t* policy;
    const wchar_t* bootFile;
    const wchar_t* tftpServer;
};

// Sends the request to the routine of its architecture and adds a log line on failure. The code
// itself is returned unchanged, because writeConfiguration looks for RPC_S_PROCNUM_OUT_OF_RANGE in
// it.
CPxeCore::DWORD CPxeCore::UpdateMultipleBootConfiguration(ScopeUpdateRequest request) {
    DWORD code = win::ERROR_SUCCESS;
    try {
        switch (request.arch) {
        case ArchLegacy:
            code = UpdateConfigurationForLegacy(request);
            if (code != win::ERROR_SUCCESS) {
                LogError(L"CPxeCore::UpdateMultipleBootConfiguration() %s",
                         win::Fmt(L"UpdateConfigurationForLegacy() Failed Error Code(%d)", code));
            }
            break;
        case ArchUefiX86:
            code = UpdateConfigurationForUefiX86(request);
            if (code != win::ERROR_SUCCESS) {
                LogError(L"CPxeCore::UpdateMultipleBootConfiguration() %s",
                         win::Fmt(L"UpdateConfigurationForUefiX86() Failed Error Code(%d)", code));
            }
            break;
        case ArchUefiX64:
            code = UpdateConfigurationForUefiX64(request);
            if (code != win::ERROR_SUCCESS) {
                LogError(L"CPxeCore::UpdateMultipleBootConfiguration() %s",
                         win::Fmt(L"UpdateConfigurationForUefiX64() Failed Error Code(%d)", code));
            }
            break;
        default:
            // Nothing is written for an unknown architecture, and that is not a success.
            LogError(
                L"CPxeCore::UpdateMultipleBootConfiguration() ERROR: Invalid configuration. Failed to update "
                L"the configuration in dhcp server");
            // This is not the code that starts the fallback, so an unknown architecture fails
            // without a second pass over plain options.
            code = kFailed;
            break;
        }
        return code;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return code != win::ERROR_SUCCESS ? code : kFailed;
    }
}

// Writes one architecture in four steps: vendor class, policy, boot file, TFTP server. It stops at
// the first failure and returns that step's code, without undoing the earlier steps. It can be run
// again for the same scope, because a class or policy that already exists counts as success and
// the option values are simply set again.
CPxeCore::DWORD CPxeCore::updateArchitecture(const ScopeUpdateRequest& request, const ArchitectureInfo& info,
                                             const ArchitectureLines& lines) {
    const std::string classData = info.classData;
    // The class comment is the class data itself, widened to wide characters.
    const std::wstring comment = win::WidenBytes(classData);

    // The class and the policy share info.policyName as their name.
    DWORD code = CreateVendorClass(info.policyName, comment, classData);
    if (code != win::ERROR_SUCCESS) {
        logFailure(lines.vendorClass, code);
        return code;
    }
    // The policy has to come before the two option values, because these are stored under its
    // name.
    code = CreatePolicy(info.policyName, info.description, 0, classData, request);
    if (code != win::ERROR_SUCCESS) {
        logFailure(lines.policy, code);
        return code;
    }
    OptionSetting bootFile;
    bootFile.optionId = kOptionBootFile;
    bootFile.optionName = L"Boot File Name";
    bootFile.value = info.bootFile;
    bootFile.valueKind = kValueKindText;
    // Ties the value to this architecture's clients, so the three architectures can each have
    // their own boot file in one scope.
    bootFile.policyName = info.policyName;
    code = SetOptionValue(bootFile, request);
    if (code != win::ERROR_SUCCESS) {
        logFailure(lines.bootFile, code);
        return code;
    }
    OptionSetting tftpServer;
    tftpServer.optionId = kOptionTftpServer;
    tftpServer.optionName = L"TFTP Server Name";
    tftpServer.value = pxeIp;
    tftpServer.valueKind = kValueKindText;
    tftpServer.policyName = info.policyName;
    code = SetOptionValue(tftpServer, request);
    if (code != win::ERROR_SUCCESS) {
        logFailure(lines.tftpServer, code);
        return code;
    }
    return win::ERROR_SUCCESS;
}

// Supplies only the table entry and the failure lines; updateArchitecture does the work.
CPxeCore::DWORD CPxeCore::UpdateConfigurationForLegacy(ScopeUpdateRequest request) {
    try {
        static constexpr ArchitectureLines lines = {
            L"CPxeCore::UpdateConfigurationForLegacy() Failed to create vendor class for legacy in dhcp "
            L"configuration. Code: %d Cause: %s",
            L"CPxeCore::UpdateConfigurationForLegacy() Failed to create policy for legacy in dhcp "
            L"configuration. "
            L"Code: %d Cause: %s",
            L"CPxeCore::UpdateConfigurationForLegacy() Failed to update boot file name for legacy in dhcp "
            L"configuration. Code: %d Cause: %s",
            L"CPxeCore::UpdateConfigurationForLegacy() Failed to update tftp server name for legacy in dhcp "
            L"configuration. Code: %d Cause: %s",
        };
        // The pointer can be dereferenced unchecked because the table has an entry for ArchLegacy.
        // Removing that entry would make this a null dereference.
        return updateArchitecture(request, *FindArchitecture(ArchLegacy), lines);
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return kFailed;
    }
}

CPxeCore::DWORD CPxeCore::UpdateConfigurationForUefiX86(ScopeUpdateRequest request) {
    try {
        static constexpr ArchitectureLines lines = {
            L"CPxeCore::UpdateConfigurationForUefiX86() Failed to create vendor class for uefi 32 bit in "
            L"dhcp "
            L"configuration. Code: %d Cause: %s",
            L"CPxeCore::UpdateConfigurationForUefiX86() Failed to create policy for uefi 32 bit in dhcp "
            L"configuration. Code: %d Cause: %s",
            L"CPxeCore::UpdateConfigurationForUefiX86() Failed to update bootfile name for uefi 32 bit in "
            L"dhcp "
            L"configuration. Code: %d Cause: %s",
            L"CPxeCore::UpdateConfigurationForUefiX86() Failed to update tftp server for uefi 32 bit in dhcp "
            L"configuration. Code: %d Cause: %s",
        };
        // As for legacy, this needs the ArchUefiX86 entry to stay in the table.
        return updateArchitecture(request, *FindArchitecture(ArchUefiX86), lines);
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return kFailed;
    }
}

CPxeCore::DWORD CPxeCore::UpdateConfigurationForUefiX64(ScopeUpdateRequest request) {
    try {
        static constexpr ArchitectureLines lines = {
            L"CPxeCore::UpdateConfigurationForUefiX64() Failed to create vendor class for uefi 64 bit in "
            L"dhcp "
            L"configuration. Code: %d Cause: %s",
            L"CPxeCore::UpdateConfigurationForUefiX64() Failed to create policy for uefi 64 bit in dhcp "
            L"configuration. Code: %d Cause: %s",
            L"CPxeCore::UpdateConfigurationForUefiX64() Failed to update boot file name for uefi 64 bit in "
            L"dhcp "
            L"configuration. Code: %d Cause: %s",
            L"CPxeCore::UpdateConfigurationForUefiX64() Failed to update tftp server for uefi 64 bit in dhcp "
            L"configuration. Code: %d Cause: %s",
        };
        // Needs the ArchUefiX64 entry to stay in the table.
        const DWORD code = updateArchitecture(request, *FindArchitecture(ArchUefiX64), lines);
        if (code == win::ERROR_SUCCESS) {
            LogInfo(L"CPxeCore::UpdateConfigurationForUefiX64() Success.");
        }
        return code;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return kFailed;
    }
}

// Creates the class on the server, or accepts the one that is there. An existing class is matched
// by the server's answer alone; its data and comment are neither compared nor changed here.
CPxeCore::DWORD CPxeCore::CreateVendorClass(const std::wstring& className, const std::wstring& classComment,
                                            const std::string& classData) {
    DWORD code = win::ERROR_SUCCESS;
    try {
        if (pfnDhcpCreateClass == nullptr) {
            // Without the entry point the class call is as unavailable as on a server without it.
            code = win::RPC_S_PROCNUM_OUT_OF_RANGE;
        } else {
            dhcpsapi::ClassInfo info;
            info.className = className;
            info.classComment = classComment;
            // Must equal the number of bytes put in classData below; both come from the same
            // string, without a terminating zero.
            info.classDataLength = static_cast<DWORD>(classData.size());
            info.isVendor = 1;
            info.flags = 3;
            info.classData = bytesOf(classData);
            code = pfnDhcpCreateClass(dhcpServerIp.c_str(), 0, &info);
            // Expected from the second update on, since each update tries to create the class
            // again.
            if (code == win::ERROR_DHCP_CLASS_ALREADY_EXISTS) {
                code = win::ERROR_SUCCESS;
            }
        }
        if (code != win::ERROR_SUCCESS) {
            const std::wstring cause = win::SystemErrorText(code);
            // The message is logged only when the system has a text for the code; the code is
            // returned either way.
            if (!cause.empty()) {
                const std::wstring message =
                    win::Fmt(L"Failed to create the %s class in DHCP server. Cause : %s", className, cause);
                LogError(L"CPxeCore::CreateVendorClass() %s ", message);
                LogError(kSeparatorOpenShort);
                LogError(L"%s", message);
                LogError(kSeparatorClose);
            }
        }
        LogInfo(L"CPxeCore::CreateVendorClass() Success Ret Code(%d)", code);
        return code;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return code != win::ERROR_SUCCESS ? code : kFailed;
    }
}

// Creates a policy that picks clients by the start of their vendor class, option 60. One condition
// under one expression is enough for an architecture. As with the class, a policy that already
// exists is accepted as it stands.
CPxeCore::DWORD CPxeCore::CreatePolicy(const std::wstring& policyName, const std::wstring& description,
                                       DWORD processingOrder, const std::string& classData,
                                       const ScopeUpdateRequest& request) {
    DWORD code = win::ERROR_SUCCESS;
    try {
        if (pfnDhcpV4CreatePolicy == nullptr) {
            // The same code a server without policies gives, so writeConfiguration handles a
            // missing entry point and an old server alike.
            code = win::RPC_S_PROCNUM_OUT_OF_RANGE;
        } else {
            dhcpsapi::Policy policy;
            policy.policyName = policyName;
            policy.isGlobalPolicy = request.serverLevel ? 1 : 0;
            // A server-wide policy belongs to no subnet, so the address is 0 and scopeIp, which is
            // then the server's address, is not parsed.
            policy.subnet = request.serverLevel ? 0 : IpTextToDword(win::NarrowAnsi(request.scopeIp));
            policy.processingOrder = processingOrder;

            dhcpsapi::PolicyCondition condition;
            // Index of the expression the condition hangs under: the single one pushed below, at
            // index 0.
            condition.parentExpr = 0;
            condition.type = dhcpsapi::PolicyAttributeType::Option;
            condition.optionId = kOptionVendorClass;
            condition.subOptionId = 0;
            // PXE clients append more to their vendor class, so an equality test would miss them.
            // For example "PXEClient:Arch:00007:UNDI:003016" begins with the class data
            // "PXEClient:Arch:00007" and matches the UEFI x64 policy, but not the one for
            // "PXEClient:Arch:00000".
            condition.comparator = dhcpsapi::PolicyComparator::BeginsWith;
            condition.value = bytesOf(classData);
            condition.valueLength = static_cast<DWORD>(classData.size());
            policy.conditions.push_back(condition);

            dhcpsapi::PolicyExpression expression;
            expression.parentExpr = 0;
            // With a single condition, Or gives the same result as And. Conditions added later
            // would become alternatives.
            expression.op = dhcpsapi::PolicyOperator::Or;
            policy.expressions.push_back(expression);

            policy.description = description;
            policy.enabled = 1;
            code = pfnDhcpV4CreatePolicy(dhcpServerIp.c_str(), &policy);
            // Expected when the scope was configured before; the option values that follow are
            // then set under the existing policy.
            if (code == win::ERROR_DHCP_POLICY_EXISTS) {
                code = win::ERROR_SUCCESS;
            }
        }
        if (code != win::ERROR_SUCCESS) {
            const std::wstring cause = win::SystemErrorText(code);
            if (!cause.empty()) {
                const std::wstring message =
                    win::Fmt(L"Failed to create %s policy in DHCP server. Cause: %s", policyName, cause);
                LogError(L"CPxeCore::CreatePolicy() %s ", message);
                LogError(kSeparatorOpenShort);
                LogError(L"%s", message);
                LogError(kSeparatorClose);
            }
        }
        LogInfo(L"CPxeCore::CreatePolicy() Success Ret Code(%d)", code);
        return code;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return code != win::ERROR_SUCCESS ? code : kFailed;
    }
}

// Writes one option value, either plainly on the scope or under a policy. The request decides the
// route and the scope, and the setting supplies the id, the value and the policy name.
CPxeCore::DWORD CPxeCore::SetOptionValue(const OptionSetting& setting, const ScopeUpdateRequest& request) {
    DWORD code = win::ERROR_SUCCESS;
    try {
        dhcpsapi::OptionDataElement element;
        // The kind decides which field carries the value: an address goes as a number, anything
        // else as text.
        if (setting.valueKind == kValueKindIpAddress) {
            element.type = dhcpsapi::OptionDataType::IpAddress;
            element.number = IpTextToDword(win::NarrowAnsi(setting.value));
        } else {
            element.type = dhcpsapi::OptionDataType::String;
            element.text = setting.value;
        }
        dhcpsapi::OptionData data;
        data.elements.push_back(element);
        const dhcpsapi::OptionScopeInfo info = scopeInfoOf(*this, request);

        // Tested before the policy entry point, so the fallback still works where that entry point
        // is null. In the other order the second pass would fail with the same code as the first.
        if (request.singleBoot) {
            code = dhcpsapi::DhcpSetOptionValue(dhcpServerIp.c_str(), setting.optionId, &info, &data);
        } else if (pfnDhcpV4SetOptionValue == nullptr) {
            code = win::RPC_S_PROCNUM_OUT_OF_RANGE;
        } else {
            // The null is the vendor class name: the option is a standard one and not specific to
            // a vendor.
            code = pfnDhcpV4SetOptionValue(dhcpServerIp.c_str(), 0, setting.optionId,
                                           setting.policyName.c_str(), nullptr, &info, &data);
        }
        if (code != win::ERROR_SUCCESS) {
            logFailure(L"CPxeCore::SetOptionValue() Failed to update the option value. Code: %d  Cause: %s",
                       code);
        } else {
            LogInfo(L"CPxeCore::SetOptionValue() Success RetCode(%d).", code);
        }
        return code;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        return code != win::ERROR_SUCCESS ? code : kFailed;
    }
}

// Writes the boot values as plain options of the scope, without class or policy. An option then
// has one value per scope, so the last architecture written wins: an update for ArchLegacy
// followed by one for ArchUefiX64 leaves EFI\Boot\bootx64.efi as the boot file.
CPxeCore::DWORD CPxeCore::UpdateSingleBootConfiguration(ScopeUpdateRequest request) {
    DWORD code = win::ERROR_SUCCESS;
    try {
        OptionSetting tftpServer;
        tftpServer.optionId = kOptionTftpServer;
        tftpServer.optionName = L"TFTP Server Name";
        tftpServer.value = pxeIp;
        tftpServer.valueKind = kValueKindIpAddress;
        code = SetOptionValue(tftpServer, request);
        if (code != win::ERROR_SUCCESS) {
            logFailure(L"CPxeCore::UpdateSingleBootConfiguration() Failed to update tftp server name in dhcp "
                       L"configuration. Code: %d Cause: %s",
                       code);
            return code;
        }

        // Null for any number outside the table, including ArchNone. The check also protects the
        // index into kLines further down.
        const ArchitectureInfo* info = FindArchitecture(request.arch);
        if (info == nullptr) {
            LogError(L"\nERROR: Invalid configuration. Failed to update the configuration in dhcp server");
            LogError(L"CPxeCore::UpdateSingleBootConfiguration() ERROR: Invalid configuration. Failed to "
                     L"update the "
                     L"configuration in dhcp server");
            return kFailed;
        }

        OptionSetting bootFile;
        bootFile.optionId = kOptionBootFile;
        bootFile.optionName = L"Boot File Name";
        bootFile.value = info->bootFile;
        bootFile.valueKind = kValueKindText;
        code = SetOptionValue(bootFile, request);
        if (code != win::ERROR_SUCCESS) {
            static constexpr const wchar_t* kLines[] = {
                L"CPxeCore::UpdateSingleBootConfiguration() Failed to update bootfile name for legacy in "
                L"dhcp "
                L"configuration. Code: %d Cause: %s",
                L"CPxeCore::UpdateSingleBootConfiguration() Failed to update bootfile name for uefi 32 bit "
                L"in dhcp "
                L"configuration. Code: %d Cause: %s",
                L"CPxeCore::UpdateSingleBootConfiguration() Failed to update bootfile name for uefi 64 bit "
                L"in dhcp "
                L"configuration. Code: %d Cause: %s",
            };
            // The lines stand in the order of the architecture numbers, which start at 1, so
            // ArchUefiX64 (3) takes index 2. A new architecture in the table needs its own line
            // here, or this reads past the end.
            logFailure(kLines[request.arch - 1], code);
            return code;
        }
        return win::ERROR_SUCCESS;
    } catch (...) {
        PXE_LOG_UNHANDLED();
        // The code is still ERROR_SUCCESS if the exception came before a failed write, so kFailed
        // is returned in its place.
        return code != win::ERROR_SUCCESS ? code : kFailed;
    }
}
