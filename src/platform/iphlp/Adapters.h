#pragma once
// The two adapter lists of the IP Helper: the full one (GetAdaptersAddresses: type, status,
// unicast addresses with their flags word, DHCP server, metric, flags) and the short one
// (GetAdaptersInfo: type, first IPv4 address and mask, DHCP). Both keep the buffer contract of
// the Windows calls: the caller offers a buffer size; when it is too small the call answers
// ERROR_BUFFER_OVERFLOW (111) and reports the size it needs.
// Source: the machine description's "adapters", else the live host (route netlink and the DHCP
// clients' lease files).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/WinTypes.h"

namespace iphlp {

using win::DWORD;

inline constexpr DWORD AF_UNSPEC_ = 0;
inline constexpr DWORD AF_INET_ = 2;
inline constexpr DWORD AF_INET6_ = 23;
inline constexpr DWORD IF_TYPE_ETHERNET_CSMACD = 6;
inline constexpr DWORD IF_TYPE_SOFTWARE_LOOPBACK = 24;
inline constexpr DWORD IF_TYPE_IEEE80211 = 71;
inline constexpr std::int32_t IfOperStatusUp = 1;

// No adapter to report (both lists answer this, as Windows does, when the host has none).
inline constexpr DWORD ERROR_NO_DATA = 232;

// Size of one record of the short list, as the Windows structure has it.
inline constexpr DWORD kAdapterInfoRecordSize = 704;
// Nominal sizes for the full list: one record per adapter plus one per unicast address.
inline constexpr DWORD kAdapterAddressesRecordSize = 448;
inline constexpr DWORD kUnicastRecordSize = 64;

struct UnicastAddressEntry {
    std::string address; // dotted IPv4
    std::string mask;    // dotted IPv4 mask
    DWORD flags = 0;     // 1 DNS-eligible, 2 transient
    std::int32_t dadState = 0;
    std::int32_t prefixOrigin = 0;
};

struct AdapterAddresses {
    std::string adapterName;
    std::wstring friendlyName;
    std::wstring description;
    DWORD ifType = 0;
    std::int32_t operStatus = 0;
    DWORD ipv4Metric = 0;
    DWORD flags = 0;
    DWORD connectionType = 0;
    DWORD tunnelType = 0;
    bool dhcpEnabled = false;
    std::string dhcpServer; // empty: no DHCPv4 server (address length 0)
    std::vector<UnicastAddressEntry> unicast;
};

// `bufferSize` is the size the caller offers; on ERROR_BUFFER_OVERFLOW `*requiredSize` holds
// what it needs. 0: `*adapters` holds the list in adapter order. ERROR_NO_DATA (232) when there
// is no adapter; a description's {"$error": N} answers N.
DWORD GetAdaptersAddresses(DWORD family, DWORD flags, DWORD bufferSize, DWORD* requiredSize,
                           std::vector<AdapterAddresses>* adapters);

struct AdapterInfo {
    std::string adapterName;
    std::string description;
    DWORD type = 0;
    bool dhcpEnabled = false;
    std::string ipAddress;  // first IPv4 address, "0.0.0.0" when none
    std::string ipMask;     // its mask
    std::string dhcpServer; // "0.0.0.0" when none is known
};

// As above, with records of kAdapterInfoRecordSize bytes. The loopback interface is not listed;
// ERROR_NO_DATA (232) when no adapter remains.
DWORD GetAdaptersInfo(DWORD bufferSize, DWORD* requiredSize, std::vector<AdapterInfo>* adapters);

} // namespace iphlp
