#pragma once
// Which server products are installed and running on this machine, found once per
// TroubleshootState, before any check runs.

#include "troubleshoot/StatusMessageSink.h"
#include "troubleshoot/TroubleshootState.h"

// Fills `serverKind` and the three running flags. Sends `status` (may be null) a warning when more
// than one server runs and an error when the servers are installed but none runs.
void detectServerProducts(TroubleshootState& state, StatusMessageSink* status);
