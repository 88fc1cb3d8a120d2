#pragma once
// The antivirus check: the antivirus products Windows Security Center knows on this machine.

#include "troubleshoot/TroubleshootState.h"

// Fills antivirusProducts (once the query has been accepted) and returns "Success" when there
// is none, "Warning" when there are some, or "Failed" with the failing call's HRESULT.
CheckResult checkAntivirus(TroubleshootState& state);
