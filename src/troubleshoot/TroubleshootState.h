#pragma once
// Everything the server detection, the adapter list and the four checks produce.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "troubleshoot/CheckResult.h"

struct DetailPair {
    std::wstring label;
    std::wstring value;
};

struct AntivirusProduct {
    std::wstring displayName;
    std::wstring instanceGuid;
};

struct FirewallRuleRow {
    std::wstring ruleName;
    std::wstring protocol;
    std::wstring profiles;
    std::wstring localPorts;
    std::wstring remotePorts;
    std::wstring direction;
};

struct AdapterEntry {
    std::int32_t isStatic = 1;
    std::wstring dhcpServer;
    std::wstring address;
    std::wstring mask;
};

enum ServerKind : std::int32_t {
    NoServer = 0,
    ServerStopped = 1,
    BootwrightServer = 2,
    HubwardServer = 3,
    DistributionServer = 4,
    MultipleServers = 5,
};

struct TroubleshootState {
    CheckResult pxeServerResult;
    CheckResult antivirusResult;
    CheckResult firewallResult;
    CheckResult pxeMediaResult;

    std::vector<ResultRow> resultRows;

    std::vector<DetailPair> portOwnerDetails;
    std::vector<AntivirusProduct> antivirusProducts;
    std::vector<FirewallRuleRow> blockingRules;
    std::vector<FirewallRuleRow> allowingRules;
    std::wstring mediaName;
    std::wstring officeKind;

    std::int32_t serverKind = ServerKind::NoServer;
    std::int32_t bootwrightServerRunning = 0;
    std::int32_t hubwardServerRunning = 0;
    std::int32_t distributionServerRunning = 0;

    // Keyed by the adapter's DHCP server address; static adapters share the empty key.
    std::map<std::wstring, AdapterEntry> localAdapters;

    // The row at `index`, or a row whose texts read "Out of Bound" past the end.
    ResultRow rowAt(std::size_t index) const;
};
