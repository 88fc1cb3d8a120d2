#pragma once
// Which server products are installed and running on this machine, found once when the
// troubleshoot page opens.

#include "troubleshoot/StatusMessageSink.h"
#include "troubleshoot/TroubleshootState.h"

// Fills `serverKind` and the three running flags. Tells `mainWindow` (may be null) when more
// than one server runs (warning) or when the servers are installed but none runs (error).
void detectServerProducts(TroubleshootState& state, StatusMessageSink* mainWindow);
