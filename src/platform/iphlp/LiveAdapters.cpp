/*
 * Builds the adapter list of a running Linux host by joining several sources on the interface
 * index. Route netlink supplies links, addresses and IPv4 routes as three caches loaded up front;
 * sysfs adds the driver and the wireless mark, and the DHCP lease files add the server. Default
 * routes are reduced to one entry per interface first, then each link, in index order, is turned
 * into one record with the Windows type and status numbers. If a cache cannot be loaded the whole
 * query fails, with no partial list.
 */
#include <algorithm>
#include <arpa/inet.h>
#include <ctime>
#include <fstream>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <map>
#include <string>

#include <netlink/addr.h>
#include <netlink/cache.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/nexthop.h>
#include <netlink/route/route.h>
#include <netlink/socket.h>

#include "platform/iphlp/AdapterSource.h"
#include "platform/iphlp/LeaseFiles.h"
#include "platform/win/TextConvert.h"

namespace iphlp::detail {

namespace {

// These values use the Windows numbering, because the record fields reach the callers of the
// adapter lists unchanged.
constexpr DWORD IF_TYPE_OTHER = 1;
constexpr DWORD IF_TYPE_TUNNEL = 131;
constexpr std::int32_t IfOperStatusDown = 2;
constexpr std::int32_t IfOperStatusTesting = 3;
constexpr std::int32_t IfOperStatusUnknown = 4;
constexpr std::int32_t IfOperStatusDormant = 5;
constexpr std::int32_t IfOperStatusNotPresent = 6;
constexpr std::int32_t IfOperStatusLowerLayerDown = 7;
constexpr std::int32_t IpDadStateDeprecated = 3;
constexpr std::int32_t IpDadStatePreferred = 4;
constexpr std::int32_t IpPrefixOriginManual = 1;
constexpr std::int32_t IpPrefixOriginDhcp = 3;

// Owns the netlink socket and caches. Members start as null and the destructor skips nulls, so a
// return halfway through the setup frees exactly what was allocated. Links, addresses and routes
// taken from the caches are borrowed and must not be used after this object is gone; copying it
// would free everything twice.
struct Route {
    nl_sock* sk = nullptr;
    nl_cache* links = nullptr;
    nl_cache* addrs = nullptr;
    nl_cache* routes = nullptr;
    ~Route() {
        for (nl_cache* c : {links, addrs, routes}) {
            if (c != nullptr) {
                nl_cache_free(c);
            }
        }
        if (sk != nullptr) {
            nl_socket_free(sk);
        }
    }
};

// A file that cannot be opened gives an empty string, which callers cannot tell from an empty
// first line.
std::string ReadLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The facts sysfs has about an interface, when its /sys/class/net entry is this interface:
// a process in another network namespace than the one sysfs was mounted for sees other
// interfaces there (possibly of the same name).
struct SysfsFacts {
    bool matches = false;
    bool wireless = false;
    std::string driver;
};

SysfsFacts ReadSysfs(const std::string& name, int ifindex) {
    SysfsFacts f;
    const std::string base = "/sys/class/net/" + name;
    // A missing entry reads as "", which equals no index, so it is treated like an entry for
    // another interface: no driver and not wireless.
    if (ReadLine(base + "/ifindex") != std::to_string(ifindex)) {
        return f;
    }
    f.matches = true;
    std::ifstream uevent(base + "/uevent");
    for (std::string line; std::getline(uevent, line);) {
        if (line == "DEVTYPE=wlan") {
            f.wireless = true;
        }
    }
    std::error_code ec;
    if (std::filesystem::exists(base + "/wireless", ec)) {
        f.wireless = true;
    }
    // The link's last component is the driver's name: a target ending in drivers/e1000e gives
    // "e1000e". Interfaces without a device behind them have no such link, and the driver stays
    // empty.
    const auto driver = std::filesystem::read_symlink(base + "/device/driver", ec);
    if (!ec) {
        f.driver = driver.filename().string();
    }
    return f;
}

// The kernel and Windows number these states differently, so the value must be translated and not
// cast: the kernel's IF_OPER_UP is 6, which means "not present" on the Windows side, where up is
// 1.
std::int32_t OperStatus(std::uint8_t operstate, unsigned flags) {
    switch (operstate) {
    case IF_OPER_UP:
        return IfOperStatusUp;
    case IF_OPER_DOWN:
        return IfOperStatusDown;
    case IF_OPER_LOWERLAYERDOWN:
        return IfOperStatusLowerLayerDown;
    case IF_OPER_TESTING:
        return IfOperStatusTesting;
    case IF_OPER_DORMANT:
        return IfOperStatusDormant;
    case IF_OPER_NOTPRESENT:
        return IfOperStatusNotPresent;
    default:
        // Loopback and some virtual interfaces report no state: judge by the flags.
        if ((flags & IFF_UP) != 0 && (flags & (IFF_RUNNING | IFF_LOWER_UP)) != 0) {
            return IfOperStatusUp;
        }
        return (flags & IFF_UP) != 0 ? IfOperStatusUnknown : IfOperStatusDown;
    }
}

// Expects four bytes in network order; the buffer holds the longest dotted address, 15 characters,
// and its terminating zero.
std::string Dotted(const void* bytes) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, bytes, text, sizeof(text));
    return text;
}

std::string MaskOf(int prefixLength) {
    // For prefix 24 the shift leaves 0x000000FF, whose complement 0xFFFFFF00 prints as
    // 255.255.255.0. Lengths of 32 and more are handled apart because shifting a 32-bit value by
    // 32 is undefined. htonl then gives the byte order Dotted expects.
    const std::uint32_t bits =
        prefixLength <= 0 ? 0 : (prefixLength >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefixLength));
    const std::uint32_t net = htonl(bits);
    return Dotted(&net);
}

struct DefaultRoute {
    std::uint32_t metric = 0;
    bool fromDhcp = false;
};

// The IPv4 default routes of the main table per output interface (the lowest metric).
std::map<int, DefaultRoute> DefaultRoutes(nl_cache* routes) {
    std::map<int, DefaultRoute> out;
    for (nl_object* o = nl_cache_get_first(routes); o != nullptr; o = nl_cache_get_next(o)) {
        auto* r = reinterpret_cast<rtnl_route*>(o);
        nl_addr* dst = rtnl_route_get_dst(r);
        // A default route may come without a destination or with one of prefix length 0; both are
        // accepted.
        if (rtnl_route_get_table(r) != RT_TABLE_MAIN || (dst != nullptr && nl_addr_get_prefixlen(dst) != 0)) {
            continue;
        }
        // A multipath route counts for the interface of each of its next hops.
        for (int i = 0; i < rtnl_route_get_nnexthops(r); ++i) {
            const int ifindex = rtnl_route_nh_get_ifindex(rtnl_route_nexthop_n(r, i));
            DefaultRoute d{rtnl_route_get_priority(r), rtnl_route_get_protocol(r) == RTPROT_DHCP};
            auto [it, inserted] = out.emplace(ifindex, d);
            // Metric and DHCP origin are replaced together, so both describe the same route. With
            // a static route of metric 600 and a DHCP route of metric 100 the entry becomes {100,
            // true}; on equal metrics the first one seen stays.
            if (!inserted && d.metric < it->second.metric) {
                it->second = d;
            }
        }
    }
    return out;
}

} // namespace

AdapterSnapshot ReadLiveAdapters() {
    AdapterSnapshot snap;
    Route rt;
    rt.sk = nl_socket_alloc();
    if (rt.sk == nullptr || nl_connect(rt.sk, NETLINK_ROUTE) < 0 ||
        rtnl_link_alloc_cache(rt.sk, AF_UNSPEC, &rt.links) < 0 ||
        rtnl_addr_alloc_cache(rt.sk, &rt.addrs) < 0 ||
        rtnl_route_alloc_cache(rt.sk, AF_INET, 0, &rt.routes) < 0) {
        snap.error = win::ERROR_NOT_SUPPORTED;
        return snap;
    }
    const auto defaults = DefaultRoutes(rt.routes);
    const auto leaseFolders = DefaultLeaseFolders();
    // Taken once, so that the leases of all adapters are judged against the same moment.
    const std::time_t now = std::time(nullptr);

    std::vector<rtnl_link*> links;
    for (nl_object* o = nl_cache_get_first(rt.links); o != nullptr; o = nl_cache_get_next(o)) {
        links.push_back(reinterpret_cast<rtnl_link*>(o));
    }
    std::sort(links.begin(), links.end(),
              [](rtnl_link* a, rtnl_link* b) { return rtnl_link_get_ifindex(a) < rtnl_link_get_ifindex(b); });

    for (rtnl_link* link : links) {
        const int ifindex = rtnl_link_get_ifindex(link);
        // The name may be null, and a std::string must not be built from a null pointer.
        const std::string name = rtnl_link_get_name(link) != nullptr ? rtnl_link_get_name(link) : "";
        const unsigned arptype = rtnl_link_get_arptype(link);
        const char* kind = rtnl_link_get_type(link);
        const SysfsFacts sys = ReadSysfs(name, ifindex);

        AdapterAddresses a;
        a.adapterName = name;
        const char* alias = rtnl_link_get_ifalias(link);
        a.friendlyName = win::Widen(alias != nullptr && *alias != '\0' ? alias : name);
        // The description falls back from the driver to the link kind, such as "bridge" for a
        // virtual interface, and last to the interface name.
        if (!sys.driver.empty()) {
            a.description = win::Widen(sys.driver);
        } else if (kind != nullptr) {
            a.description = win::Widen(kind);
        } else {
            a.description = win::Widen(name);
        }
        if (arptype == ARPHRD_LOOPBACK) {
            a.ifType = IF_TYPE_SOFTWARE_LOOPBACK;
        } else if (arptype == ARPHRD_ETHER) {
            // Wireless interfaces normally present themselves as Ethernet here, so only the sysfs
            // mark separates the two types.
            a.ifType = sys.wireless ? IF_TYPE_IEEE80211 : IF_TYPE_ETHERNET_CSMACD;
        } else if (arptype == ARPHRD_NONE || arptype == ARPHRD_TUNNEL || arptype == ARPHRD_SIT ||
                   arptype == ARPHRD_IPGRE) {
            a.ifType = IF_TYPE_TUNNEL;
        } else {
            a.ifType = IF_TYPE_OTHER;
        }
        a.operStatus = OperStatus(rtnl_link_get_operstate(link), rtnl_link_get_flags(link));
        a.connectionType = 1; // dedicated
        const auto route = defaults.find(ifindex);
        // An interface without a default route keeps metric 0.
        if (route != defaults.end()) {
            a.ipv4Metric = route->second.metric;
        }
        bool dynamicAddress = false;
        for (nl_object* o = nl_cache_get_first(rt.addrs); o != nullptr; o = nl_cache_get_next(o)) {
            auto* addr = reinterpret_cast<rtnl_addr*>(o);
            nl_addr* local = rtnl_addr_get_local(addr);
            // The cache holds the addresses of all interfaces and both families, so it is filtered
            // again for each link. The length check guards Dotted, which reads four bytes.
            if (rtnl_addr_get_ifindex(addr) != ifindex || rtnl_addr_get_family(addr) != AF_INET ||
                local == nullptr || nl_addr_get_len(local) != 4) {
                continue;
            }
            const unsigned flags = rtnl_addr_get_flags(addr);
            UnicastAddressEntry u;
            u.address = Dotted(nl_addr_get_binary_addr(local));
            u.mask = MaskOf(rtnl_addr_get_prefixlen(addr));
            u.flags = 1; // DNS-eligible
            u.dadState = (flags & IFA_F_DEPRECATED) != 0 ? IpDadStateDeprecated : IpDadStatePreferred;
            u.prefixOrigin = IpPrefixOriginManual;
            // An address without the permanent flag has a limited lifetime, which is taken as a
            // sign of DHCP even when no lease file names a server.
            if ((flags & IFA_F_PERMANENT) == 0) {
                dynamicAddress = true;
            }
            // The lease folders are searched for one address after another until a server is
            // found; the remaining addresses are then added without a search.
            if (a.dhcpServer.empty()) {
                const auto server = FindLeaseServer(LeaseQuery{name, ifindex, u.address, now}, leaseFolders);
                if (server) {
                    a.dhcpServer = *server;
                    u.prefixOrigin = IpPrefixOriginDhcp;
                }
            }
            a.unicast.push_back(u);
        }
        // One sign is enough: a lease server, an address with a lifetime, or a default route
        // installed by DHCP. This must follow the address loop, which sets the first two. A
        // loopback is never reported as using DHCP.
        a.dhcpEnabled =
            a.ifType != IF_TYPE_SOFTWARE_LOOPBACK &&
            (!a.dhcpServer.empty() || dynamicAddress || (route != defaults.end() && route->second.fromDhcp));
        snap.list.push_back(std::move(a));
    }
    return snap;
}

} // namespace iphlp::detail
