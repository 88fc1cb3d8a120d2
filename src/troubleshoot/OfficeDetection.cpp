/*
 * Works out which office the PXE server belongs to, in two independent ways. The office text comes
 * purely from the running flags in the state, while the office and base folder come from the
 * install folders in the registry, whether or not the servers run. In the second way, the PXE
 * folder is matched against the central servers first, and the distribution server is looked up
 * only when neither matches.
 */
#include "troubleshoot/OfficeDetection.h"

#include "logging/LogWrapper.h"
#include "troubleshoot/ServiceInfo.h"

namespace {

CheckResult Failure(std::int32_t code, const wchar_t* status) {
    CheckResult r;
    r.code = code;
    r.severity = CheckSeverity::Failure;
    r.status = status;
    r.remarks = L"Information could not be retrieved";
    return r;
}

} // namespace

std::wstring officeText(const TroubleshootState& state) {
    // Both central servers together still count as one: flags 1, 1 and 0 give "Remote Office:
    // Local Office".
    const bool central = state.bootwrightServerRunning != 0 || state.hubwardServerRunning != 0;
    const bool distribution = state.distributionServerRunning != 0;
    if (central) {
        return distribution ? L"Remote Office: Multiple remote offices detected!"
                            : L"Remote Office: Local Office";
    }
    return distribution ? L"Remote Office: Remote Office" : L"Remote Ofiice Not Detected.";
}

OfficeDetermination determineOffice(const TroubleshootState& /*state*/, std::int32_t lastErrorAtStart) {
    const std::wstring pxeFolder = readServiceInstallFolder(kPxeServerService);
    LogInfo(L"PXE Server Path:%s", pxeFolder);
    if (pxeFolder.empty()) {
        return Failure(2, L"PXE Server is not running");
    }

    const struct {
        const wchar_t* service;
        const wchar_t* logFormat;
    } centralServers[] = {
        {kBootwrightServerService, L"BWR FD Server Path:%s"},
        {kHubwardServerService, L"BWR Vantor Server Path:%s"},
    };
    // Order matters: the first central server whose folder contains the PXE server wins.
    for (const auto& central : centralServers) {
        std::wstring folder = readServiceInstallFolder(central.service);
        if (folder.empty()) {
            continue;
        }
        LogInfo(central.logFormat, folder);
        folder = withBackslashes(folder);
        if (pxeFolder.starts_with(folder)) {
            return OfficeLocation{kLocalOffice, folder};
        }
    }

    const std::wstring distributionFolder = readServiceInstallFolder(kDistributionServerService);
    if (distributionFolder.empty()) {
        return Failure(lastErrorAtStart, L"Failed");
    }
    LogInfo(L"BWR DS Server Path:%s", distributionFolder);
    // The distribution folder only proves that the product is installed; the settings are looked
    // for under the PXE server's own folder.
    return OfficeLocation{kRemoteOffice, pxeFolder};
}
