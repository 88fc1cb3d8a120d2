#pragma once
// The machine's Ethernet adapters with an IPv4 address, each with the DHCP server it has its
// address from: the DHCP server candidates of this machine.

#include "troubleshoot/TroubleshootState.h"

// Rebuilds `localAdapters` from the adapter list, keyed by each adapter's DHCP server address
// (static adapters share the empty key; the last one enumerated stays). Leaves it unchanged
// when the adapter list cannot be read.
void listLocalAdapters(TroubleshootState& state);
