#pragma once
// The DHCP server that gave an interface its address, as the host's DHCP clients record it in
// their lease files: dhclient ("lease { interface ...; fixed-address ...; option
// dhcp-server-identifier ...; expire ...; }" blocks) and systemd-networkd / NetworkManager's
// internal client (KEY=value files with ADDRESS= and SERVER_ADDRESS=).

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace iphlp::detail {

// A lease file larger than this is no lease file and is not read.
inline constexpr std::size_t kMaxLeaseFileBytes = std::size_t{16} << 20;

// The folders the DHCP clients keep their leases in.
std::vector<std::filesystem::path> DefaultLeaseFolders();

struct LeaseQuery {
    std::string interfaceName;
    int interfaceIndex = 0;
    std::string address; // the interface's IPv4 address, dotted
    std::time_t now = 0;
};

// The server identifier of the newest unexpired lease for the interface and address found in
// the lease files of `folders`, or nothing.
std::optional<std::string> FindLeaseServer(const LeaseQuery& query,
                                           const std::vector<std::filesystem::path>& folders);

// One dhclient lease file: the server of the last unexpired lease for the interface and
// address.
std::optional<std::string> DhclientLeaseServer(const std::string& text, const LeaseQuery& query);

// One KEY=value lease file (already known to belong to the interface).
std::optional<std::string> KeyValueLeaseServer(const std::string& text, const LeaseQuery& query);

} // namespace iphlp::detail
