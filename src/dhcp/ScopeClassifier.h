#pragma once
// The classification of the scopes the engine read: each `scopeOptions` entry becomes a
// `ScopeConfiguration` (fully, partially or not configured, with the display texts of its
// architectures and TFTP servers), counted per class. The main window owns the results and
// calls PopulateScopes after each read.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dhcp/PxeCore.h"
#include "dhcp/PxeTypes.h"

// One entry: `key` is the scope address (or the DHCP server address for the server level),
// `single` whether policies are unavailable (then every option counts for every architecture).
ScopeConfiguration ClassifyScope(const std::wstring& key, const std::vector<OptionSetting>& settings,
                                 bool single, const std::wstring& dhcpServerIp);

// Where the classification goes: the main window's map and counters.
struct ScopeClassificationTarget {
    ScopeMap& scopeMap;
    std::int32_t& fullyConfiguredScopes;
    std::int32_t& partiallyConfiguredScopes;
    std::int32_t& notConfiguredScopes;
};

// Rebuilds the map and the counters from `engine.scopeOptions` and `engine.policiesUnavailable`.
// `sourceFile` and `sourceLine` are the caller's position for the log line. `postSummary` is
// called at the end to post UWM_DHCP_SUMMARY (WM_USER+118) to the troubleshoot page.
void PopulateScopes(const CPxeCore& engine, ScopeClassificationTarget target, const std::wstring& sourceFile,
                    int sourceLine, const std::function<void()>& postSummary);
