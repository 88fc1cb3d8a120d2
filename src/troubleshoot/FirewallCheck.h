#pragma once
// The firewall check: do enabled Windows Firewall rules block, or allow in both directions,
// the TFTP port (UDP 69) and the PXE proxy port (UDP 4011)?

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/firewall/NetFw.h"
#include "troubleshoot/TroubleshootState.h"

// Fills blockingRules (and allowingRules when nothing blocks) and returns the verdict.
CheckResult checkFirewall(TroubleshootState& state);

// Enumerates the rules and appends a row for every rule and port that matchRule accepts.
// Result: code 0 (rules read), code 100 (firewall off for every active profile), or the
// "Failed" result with the last-error value (the failing call's HRESULT when that is 0).
CheckResult queryFirewallRules(const std::vector<std::wstring>& ports, std::vector<FirewallRuleRow>& rows,
                               std::int32_t action);

// Appends at most one row for `rule` and the port text `port`.
void matchRule(const netfw::INetFwRule& rule, const std::wstring& port, std::vector<FirewallRuleRow>& rows,
               std::int32_t action);

// Where matchRule writes its "Enabled:" console trace; null (the default) drops it, as the
// windowed program, which has no console, does.
void setFirewallTraceStream(std::FILE* stream);
