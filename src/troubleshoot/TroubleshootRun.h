#pragma once
// The troubleshooting run: the four checks in their fixed order, each result stored, logged
// and appended as one result row.

#include "troubleshoot/TroubleshootState.h"

// PXE server, antivirus, firewall, PXE media. Rebuilds resultRows; may be called any number of
// times.
void runTroubleshooting(TroubleshootState& state);

// Copies name, status, remarks, action and severity of `result` into a new row at the end.
void appendResultRow(TroubleshootState& state, const CheckResult& result);
