/*
 * Runs the four checks one after another on a shared state, storing each result there and copying
 * it into the row list. A check's failure doesn't stop the run, so four rows result, in the order
 * of the checks. The PXE server check reads the running flags, so server detection must have
 * filled the state beforehand.
 */
#include "troubleshoot/TroubleshootRun.h"

#include "logging/LogWrapper.h"
#include "troubleshoot/AntivirusCheck.h"
#include "troubleshoot/FirewallCheck.h"
#include "troubleshoot/PxeMediaCheck.h"
#include "troubleshoot/PxeServerCheck.h"

// The row is a copy: later changes to the result, such as a name set after this call, don't reach
// it.
void appendResultRow(TroubleshootState& state, const CheckResult& result) {
    ResultRow row;
    row.name = result.name;
    row.status = result.status;
    row.remarks = result.remarks;
    row.action = result.action;
    row.severity = result.severity;
    state.resultRows.push_back(std::move(row));
}

void runTroubleshooting(TroubleshootState& state) {
    // Emptied first so that a repeated run replaces the rows instead of adding four more.
    state.resultRows.clear();

    state.pxeServerResult = checkPxeServer(state);
    LogInfo(L"PXE Server Status: %s Remarks: %s", state.pxeServerResult.status,
            state.pxeServerResult.remarks);
    // Assigning the check's return value replaced the whole result, so the name is set after the
    // check and before the row is made.
    state.pxeServerResult.name = L"PXE Server";
    appendResultRow(state, state.pxeServerResult);

    // The antivirus check's COM use (multithreaded) ends before the firewall check starts its
    // own (apartment-threaded) on this thread.
    state.antivirusResult = checkAntivirus(state);
    LogInfo(L"Antivirus Status: %s Remarks: %s", state.antivirusResult.status, state.antivirusResult.remarks);
    state.antivirusResult.name = L"Antivirus";
    appendResultRow(state, state.antivirusResult);

    state.firewallResult = checkFirewall(state);
    state.firewallResult.name = L"Firewall";
    LogInfo(L"Firewall Status: %s Remarks: %s", state.firewallResult.status, state.firewallResult.remarks);
    appendResultRow(state, state.firewallResult);

    // Runs even when the PXE server check failed, as it finds its folders in the registry by
    // itself.
    state.pxeMediaResult = checkPxeMedia(state);
    LogInfo(L"PXE Media Status: %s Remarks: %s", state.pxeMediaResult.status, state.pxeMediaResult.remarks);
    state.pxeMediaResult.name = L"PXE Media";
    appendResultRow(state, state.pxeMediaResult);
}
