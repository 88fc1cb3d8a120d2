/*
 * Asks the service manager about three server products in turn and folds the answers into one
 * server kind plus a running flag for each product. The kind works as a small state machine: the
 * first running product sets it, and a further one turns it into the multiple-servers value. Flags
 * are only ever raised and the kind is built on its present value, so the state must come in with
 * its initial values. A single message at most goes to the log and sink; exactly one running
 * server produces none.
 */
#include "troubleshoot/ServerDetection.h"

#include "logging/LogWrapper.h"
#include "troubleshoot/ServiceInfo.h"

namespace {

// Detection's log lines name CPXETroubleshootDlg.cpp as their source, as readers of the log expect.
constexpr wchar_t kPageSource[] = L"CPXETroubleshootDlg.cpp";

// These two match the codes queryServiceState sets for a service it could query; other codes, such
// as 1060 for an unknown service, count as not installed.
constexpr std::int32_t kRunning = 0;
constexpr std::int32_t kInstalledNotRunning = 3;

} // namespace

void detectServerProducts(TroubleshootState& state, StatusMessageSink* status) {
    // Remembers that at least one product is installed but stopped; it has an effect only when
    // none runs.
    bool stopped = false;

    const CheckResult bootwright = queryServiceState(kBootwrightServerService);
    if (bootwright.code == kRunning) {
        state.bootwrightServerRunning = 1;
        state.serverKind = ServerKind::BootwrightServer;
    } else if (bootwright.code == kInstalledNotRunning) {
        stopped = true;
    }

    const CheckResult hubward = queryServiceState(kHubwardServerService);
    if (hubward.code == kRunning) {
        state.hubwardServerRunning = 1;
        // With Bootwright already found, the kind goes from 2 to 5 here; alone, Hubward makes it
        // 3.
        state.serverKind = state.serverKind == ServerKind::NoServer ? ServerKind::HubwardServer
                                                                    : ServerKind::MultipleServers;
    } else if (hubward.code == kInstalledNotRunning) {
        stopped = true;
    }

    const CheckResult distribution = queryServiceState(kDistributionServerService);
    if (distribution.code == kRunning) {
        state.distributionServerRunning = 1;
        // A kind that is already MultipleServers stays so, since anything but NoServer leads to
        // it.
        state.serverKind = state.serverKind == ServerKind::NoServer ? ServerKind::DistributionServer
                                                                    : ServerKind::MultipleServers;
    } else if (distribution.code == kInstalledNotRunning) {
        stopped = true;
    }

    if (state.serverKind == ServerKind::MultipleServers) {
        const std::wstring text = L"More than one Cor Vane - Servers are running on this machine.";
        if (status != nullptr) {
            status->sendStatusMessage(StatusMessageKind::Warning, text);
        }
        // Logged outside the null test, so the message reaches the log even without a sink.
        LogInfo(L"[%s:%d] %s", kPageSource, __LINE__, text);
    } else if (state.serverKind == ServerKind::NoServer && stopped) {
        const std::wstring text =
            L"Central/Distribution Server is installed but not running on this machine.";
        if (status != nullptr) {
            status->sendStatusMessage(StatusMessageKind::Error, text);
        }
        // Changed only inside this branch, so the "not installed" branch below is left for the
        // case where no product was found stopped either.
        state.serverKind = ServerKind::ServerStopped;
        LogError(L"[%s:%d] %s", kPageSource, __LINE__, text);
    } else if (state.serverKind == ServerKind::NoServer) {
        LogInfo(L"[%s:%d] %s", kPageSource, __LINE__,
                L"Central/Distribution Server Not installed on this machine.");
    }
}
