#pragma once
// What pxe-dhcp prints: the classified scopes as a table, or as JSON
// {"dhcpServer", "pxeServer", "policiesUnavailable", "counts": {"fully", "partially", "not"},
//  "scopes": [...]} with each scope's fields under their own names, in scope order.

#include <cstdint>
#include <string>

#include "dhcp/PxeTypes.h"

struct ScopeReport {
    std::wstring dhcpServer;
    std::wstring pxeServer;
    bool policiesUnavailable = false;
    const ScopeMap* scopes = nullptr;
    std::int32_t fully = 0;
    std::int32_t partially = 0;
    std::int32_t notConfigured = 0;
};

std::string ScopeTable(const ScopeReport& report);
std::string ScopeJson(const ScopeReport& report);

// "Fully configured", "Partially configured" or "Not configured".
const char* StateText(ScopeState state);
