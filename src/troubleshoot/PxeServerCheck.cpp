/*
 * Judges the PXE server in three stages, each of which can end the check: its install folder must
 * be found, UDP port 69 must be held by a program from that folder, and the server product it
 * belongs to must run. The port stage fills the details list as it goes and returns the result
 * that the last stage then refines. The last stage relies on the running flags in the state, so
 * server detection has to come first; without it, installed products look stopped.
 */
#include "troubleshoot/PxeServerCheck.h"

#include <arpa/inet.h>
#include <array>

#include "platform/iphlp/UdpTable.h"
#include "platform/process/ProcessQuery.h"
#include "platform/win/WideFormat.h"
#include "troubleshoot/ServiceInfo.h"

namespace {

constexpr std::uint16_t kTftpPort = 69;
constexpr win::DWORD kImageNameChars = 256;
constexpr wchar_t kServerRunning[] = L"Bootwright PXE Server is Running Successfully!";

// The owner's executable path, or nothing when the process cannot be opened or its image name
// cannot be read.
bool OwnerImagePath(win::DWORD pid, std::wstring* path) {
    // The limited query right is enough to read the image name and is granted for more processes
    // than full query access.
    const proc::HANDLE process = proc::OpenProcess(proc::PROCESS_QUERY_LIMITED_INFORMATION, win::FALSE_, pid);
    if (process == proc::NULL_HANDLE) {
        return false;
    }
    std::array<wchar_t, kImageNameChars> buffer{};
    // In and out value: the buffer's capacity in characters goes in, the path's length without the
    // terminator comes back, which is why the text is assigned by length below.
    win::DWORD size = kImageNameChars;
    const bool ok = proc::QueryFullProcessImageNameW(process, proc::PROCESS_NAME_WIN32, buffer.data(),
                                                     &size) != win::FALSE_;
    // Closed before the outcome is looked at, so both the success and the failure path release the
    // handle.
    proc::CloseHandle(process);
    if (ok) {
        path->assign(buffer.data(), size);
    }
    return ok;
}

} // namespace

CheckResult scanPortOwners(const std::wstring& pxeServerFolder, std::vector<DetailPair>& details) {
    CheckResult result;
    std::vector<iphlp::MIB_UDPROW_OWNER_PID> table;
    win::DWORD size = 0;
    // With no table given, this call only reports the size needed; its return value is not used,
    // since the second call decides.
    iphlp::GetExtendedUdpTable(nullptr, &size, win::FALSE_, 2, iphlp::UDP_TABLE_OWNER_PID);
    if (iphlp::GetExtendedUdpTable(&table, &size, win::FALSE_, 2, iphlp::UDP_TABLE_OWNER_PID) !=
        win::ERROR_SUCCESS) {
        return result;
    }

    bool portInUse = false;
    for (const auto& row : table) {
        // The table keeps the port in network byte order in the low 16 bits. On a little-endian
        // machine port 69 (0x0045) reads as 0x4500, that is 17664, until ntohs swaps it back.
        if (ntohs(static_cast<std::uint16_t>(row.dwLocalPort)) != kTftpPort) {
            continue;
        }
        // Set before the owner is looked up: a port held by a process that cannot be opened is
        // still in use, and must not be reported below as a stopped PXE server.
        portInUse = true;
        details.push_back({L"Application PID", win::Fmt(L"%d", static_cast<std::int32_t>(row.dwOwningPid))});
        std::wstring path;
        if (!OwnerImagePath(row.dwOwningPid, &path)) {
            continue; // no path, no verdict: a process we may not look at
        }
        details.push_back({L"Application Path", path});
        // Each owner that can be read overwrites the verdict of the one before. With the PXE
        // server first and a foreign program second, the code goes from 0 to 1 and the check
        // fails, while the details keep both.
        if (path.starts_with(pxeServerFolder)) {
            result.code = 0;
            result.severity = CheckSeverity::Success;
            result.status = L"Success";
            result.remarks = kServerRunning;
            details.push_back({L"Status", kServerRunning});
        } else {
            result.code = 1;
            result.severity = CheckSeverity::Failure;
            result.status = L"PXE Server is not running";
            result.remarks = L"PXE Server is overridden by another service";
            details.push_back(
                {L"Status", L"Bootwright PXE Server PXE Server is Overridden by the above Application"});
        }
    }
    if (!portInUse) {
        result.code = 2;
        result.severity = CheckSeverity::Failure;
        result.status = L"PXE Server Not Running";
        result.remarks = L"Bootwright PXE Server is installed but not running on this machine";
    }
    return result;
}

CheckResult checkPxeServer(TroubleshootState& state) {
    // Cleared ahead of the early return, so a machine without the PXE server shows no owners from
    // a previous run.
    state.portOwnerDetails.clear();
    const std::wstring pxeFolder = readServiceInstallFolder(kPxeServerService);
    if (pxeFolder.empty()) {
        CheckResult result;
        result.code = 2;
        result.severity = CheckSeverity::Failure;
        result.status = L"PXE Server is not running";
        result.remarks =
            L"BWR PXE Server is not Installed on this machine. Ensure the PXE Service is Installed with "
            L"the Server or Restart the Server";
        return result;
    }

    CheckResult result = scanPortOwners(pxeFolder, state.portOwnerDetails);
    // A port verdict other than 0 is final; which product the PXE server belongs to matters only
    // once it holds the port.
    if (result.code != 0) {
        return result;
    }

    // A PXE server inside a central server's folder belongs to it: that server must run.
    const struct {
        const wchar_t* service;
        // A copy of the state's flag, taken when the table is built.
        std::int32_t running;
        const wchar_t* status;
        const wchar_t* remarks;
    } centralServers[] = {
        {kBootwrightServerService, state.bootwrightServerRunning, L"Bootwright Server is not running",
         L"Bootwright Server is not running, But it's PXE Service is running"},
        {kHubwardServerService, state.hubwardServerRunning, L"Hubward Server is not running",
         L"Hubward Server is not running, But it's PXE Service is running"},
    };
    for (const auto& central : centralServers) {
        const std::wstring folder = withBackslashes(readServiceInstallFolder(central.service));
        // The empty test is essential: every text starts with the empty text, so a central server
        // that isn't installed would otherwise claim the PXE server.
        if (!folder.empty() && pxeFolder.starts_with(folder)) {
            // The code stays 0 here; a stopped parent server shows in the severity and texts only.
            if (central.running == 0) {
                result.severity = CheckSeverity::Failure;
                result.status = central.status;
                result.remarks = central.remarks;
            }
            // Once a central server owns the PXE server the distribution server is not consulted,
            // whatever its state.
            return result;
        }
    }
    const std::wstring distributionFolder = readServiceInstallFolder(kDistributionServerService);
    // No folder comparison here: an installed distribution server is taken as the parent when
    // neither central server matched. If it is stopped, the result is a warning, not a failure.
    if (!distributionFolder.empty() && state.distributionServerRunning == 0) {
        result.severity = CheckSeverity::Warning;
        result.status = L"Distribution Server is not running";
        result.remarks = L"Distribution Server is not running, But it's PXE Service is running";
    }
    return result;
}
