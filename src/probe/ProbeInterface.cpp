/*
 * Checks that a network interface can carry a probe and adds or removes an IPv4 address on it.
 * CheckInterface reads flags and addresses through ioctl calls on a throwaway socket, while both
 * address functions go through changeAddress, which opens a route netlink socket for each call.
 * Addresses and masks are in host byte order at this file's boundary and are swapped next to the
 * system calls. An added address stays until it is removed, so the caller must keep its index,
 * address and prefix.
 */
#include "probe/ProbeInterface.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <netlink/netlink.h>
#include <netlink/route/addr.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace probe {

namespace {

// Closes the socket on every return path of CheckInterface. A copy would close the same descriptor
// twice.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::optional<std::uint32_t> ioctlAddress(int fd, const std::string& name, unsigned long request) {
    ifreq r{};
    // Copying at most IFNAMSIZ - 1 bytes into the zeroed struct leaves the terminator in place.
    std::strncpy(r.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, request, &r) != 0) {
        return std::nullopt;
    }
    // The kernel puts a netmask in the same place of the union as an address, so this one read
    // serves both requests.
    return ntohl(reinterpret_cast<const sockaddr_in*>(&r.ifr_addr)->sin_addr.s_addr);
}

bool changeAddress(bool add, unsigned index, std::uint32_t address, int prefix, std::string* error) {
    nl_sock* sock = nl_socket_alloc();
    if (sock == nullptr || nl_connect(sock, NETLINK_ROUTE) != 0) {
        *error = "no route netlink socket";
        nl_socket_free(sock);
        return false;
    }
    rtnl_addr* entry = rtnl_addr_alloc();
    const std::uint32_t net = htonl(address);
    nl_addr* local = nl_addr_build(AF_INET, &net, sizeof net);
    // Set before `local` is attached to the entry, since libnl takes the entry's prefix length
    // from it.
    nl_addr_set_prefixlen(local, prefix);
    rtnl_addr_set_ifindex(entry, static_cast<int>(index));
    rtnl_addr_set_family(entry, AF_INET);
    rtnl_addr_set_local(entry, local);
    if (add) {
        // The broadcast address, as a DHCP client sets it.
        const std::uint32_t mask = prefix == 0 ? 0 : ~0u << (32 - prefix);
        const std::uint32_t broadcast = htonl(address | ~mask);
        nl_addr* brd = nl_addr_build(AF_INET, &broadcast, sizeof broadcast);
        rtnl_addr_set_broadcast(entry, brd);
        // The entry holds its own reference, so this gives up just the one obtained here.
        nl_addr_put(brd);
    }
    const int rc = add ? rtnl_addr_add(sock, entry, 0) : rtnl_addr_delete(sock, entry, 0);
    if (rc < 0) {
        *error = nl_geterror(rc);
    }
    nl_addr_put(local);
    rtnl_addr_put(entry);
    nl_socket_free(sock);
    return rc >= 0;
}

} // namespace

std::optional<InterfaceState> CheckInterface(const std::string& name, std::string* error) {
    // IFNAMSIZ counts the terminator, so the longest name that fits is one byte shorter. With this
    // check the strncpy calls below cannot cut a name and ask about another interface.
    if (name.empty() || name.size() >= IFNAMSIZ || name.find('/') != std::string::npos) {
        *error = "'" + name + "' is not an interface name";
        return std::nullopt;
    }
    const unsigned index = ::if_nametoindex(name.c_str());
    if (index == 0) {
        *error = "no interface named " + name;
        return std::nullopt;
    }
    Fd fd{::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
    if (fd.fd < 0) {
        *error = std::string("cannot open a socket: ") + std::strerror(errno);
        return std::nullopt;
    }
    ifreq r{};
    std::strncpy(r.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd.fd, SIOCGIFFLAGS, &r) != 0) {
        *error = "cannot read the state of " + name + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if ((r.ifr_flags & IFF_LOOPBACK) != 0) {
        *error = name + " is a loopback interface; PXE clients boot from a network link";
        return std::nullopt;
    }
    if ((r.ifr_flags & IFF_UP) == 0) {
        *error = "interface " + name + " is down";
        return std::nullopt;
    }
    if ((r.ifr_flags & IFF_RUNNING) == 0) {
        *error = "interface " + name + " has no carrier (is the cable or its peer connected?)";
        return std::nullopt;
    }
    InterfaceState state;
    state.name = name;
    state.index = index;
    state.address = ioctlAddress(fd.fd, name, SIOCGIFADDR);
    if (state.address && *state.address == 0) {
        state.address.reset();
    }
    state.netmask = ioctlAddress(fd.fd, name, SIOCGIFNETMASK).value_or(0);
    return state;
}

bool AddInterfaceAddress(unsigned index, std::uint32_t address, int prefix, std::string* error) {
    return changeAddress(true, index, address, prefix, error);
}

bool RemoveInterfaceAddress(unsigned index, std::uint32_t address, int prefix, std::string* error) {
    return changeAddress(false, index, address, prefix, error);
}

int PrefixLength(std::uint32_t netmask) {
    int prefix = 0;
    // Counts the leading one bits. The bound of 32 also keeps the shift within the width of the
    // type.
    while (prefix < 32 && (netmask & (0x80000000u >> prefix)) != 0) {
        ++prefix;
    }
    const std::uint32_t canonical = prefix == 0 ? 0 : ~0u << (32 - prefix);
    return canonical == netmask ? prefix : 32;
}

} // namespace probe
