#pragma once
// The PXE server check: is the PXE server service installed, does it (or another program) hold
// UDP port 69, and does the server product it belongs to run.

#include <string>
#include <vector>

#include "troubleshoot/CheckResult.h"
#include "troubleshoot/TroubleshootState.h"

// The whole check; refills `portOwnerDetails` and reads the running flags of detection.
CheckResult checkPxeServer(TroubleshootState& state);

// The port-69 part: appends the owners of the IPv4 UDP port-69 listeners to `details` and
// judges them against `pxeServerFolder` (the last owner that could be looked at decides).
CheckResult scanPortOwners(const std::wstring& pxeServerFolder, std::vector<DetailPair>& details);
