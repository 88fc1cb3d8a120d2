#pragma once
// What pxe-dhcp prints: the classified scopes as a table, or as JSON
// {"dhcpServer", "pxeServer", "policiesUnavailable", "counts": {"fully", "partially", "not"},
//  "scopes": [...]} with each scope's fields under their own names, in scope order; and beside
// them what PXE firmware of each architecture is offered there and which TFTP server it will
// really ask, with a warning where that is not the server option 66 names.

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "dhcp/PxeTypes.h"
#include "platform/dhcpsapi/kea/KeaClientOffer.h"

// What firmware of each architecture is offered by one scope: Legacy, UEFI x86, UEFI x64.
using ScopeOffers = std::array<dhcpsapi::kea::KeaClientOffer, 3>;
using ScopeOfferMap = std::map<std::wstring, ScopeOffers>;

struct ScopeReport {
    std::wstring dhcpServer;
    std::wstring pxeServer;
    bool policiesUnavailable = false;
    const ScopeMap* scopes = nullptr;
    std::int32_t fully = 0;
    std::int32_t partially = 0;
    std::int32_t notConfigured = 0;
    const ScopeOfferMap* offers = nullptr; // scopes without an entry show no offer
};

std::string ScopeTable(const ScopeReport& report);
std::string ScopeJson(const ScopeReport& report);

// The TFTP servers the firmware will ask, for the architectures offered something to boot: one
// address when they all ask the same, else each with its word ("Legacy: none, UEFIx64: 10.0.0.1").
std::string TftpServersAsked(const ScopeOffers& offers);

// For each architecture whose option 66 names another server than the one its firmware will
// ask: "UEFIx64: clients will ask 10.0.0.1, not 10.0.2.5" (architectures with the same pair
// together, groups joined by "; "); empty when none differs.
std::string TftpServerWarning(const ScopeOffers& offers);

// "Fully configured", "Partially configured" or "Not configured".
const char* StateText(ScopeState state);
