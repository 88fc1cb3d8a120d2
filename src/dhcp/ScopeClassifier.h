#pragma once
// The classification of the scopes the engine read: each `scopeOptions` entry becomes a
// `ScopeConfiguration` (fully, partially or not configured, with the display texts of its
// architectures and TFTP servers), counted per class. A DHCP session (DhcpSession.h) holds the
// results and classifies each read.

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

// Where the classification goes: a scope map and its counters.
struct ScopeClassificationTarget {
    ScopeMap& scopeMap;
    std::int32_t& fullyConfiguredScopes;
    std::int32_t& partiallyConfiguredScopes;
    std::int32_t& notConfiguredScopes;
};

// Rebuilds the map and the counters from `engine.scopeOptions` and `engine.policiesUnavailable`.
// `sourceFile` and `sourceLine` are the caller's position for the log line. `classified`, when
// given, is called at the end, whatever happened (the caller announces the new counts).
void PopulateScopes(const CPxeCore& engine, ScopeClassificationTarget target, const std::wstring& sourceFile,
                    int sourceLine, const std::function<void()>& classified);
