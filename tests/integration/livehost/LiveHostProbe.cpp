// A helper the live-host tests run inside the network namespaces they create, as root or as
// another user:
//   probe ports FOLDER        scans the UDP port-69 owners against FOLDER and prints them
//   probe adapters            prints the adapter list and the DHCP login form's adapter map
//   probe listen ADDR PORT    binds a UDP socket, prints "ready" and waits to be ended
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "platform/iphlp/Adapters.h"
#include "platform/win/TextConvert.h"
#include "troubleshoot/LocalAdapters.h"
#include "troubleshoot/PxeServerCheck.h"

namespace {

std::string N(const std::wstring& w) {
    return win::Narrow(w);
}

int Ports(const char* folder) {
    std::vector<DetailPair> details;
    const CheckResult r = scanPortOwners(win::Widen(folder), details);
    for (const auto& d : details) {
        std::printf("detail\t%s\t%s\n", N(d.label).c_str(), N(d.value).c_str());
    }
    std::printf("result\t%d\t%d\t%s\t%s\n", r.code, r.severity, N(r.status).c_str(), N(r.remarks).c_str());
    return 0;
}

int Adapters() {
    win::DWORD size = 0;
    std::vector<iphlp::AdapterAddresses> list;
    iphlp::GetAdaptersAddresses(iphlp::AF_INET_, 0, 0, &size, &list);
    const win::DWORD rc = iphlp::GetAdaptersAddresses(iphlp::AF_INET_, 0, size, &size, &list);
    std::printf("status\t%u\n", rc);
    for (const auto& a : list) {
        std::string addresses;
        for (const auto& u : a.unicast) {
            addresses += (addresses.empty() ? "" : ",") + u.address + "/" + u.mask;
        }
        std::printf("adapter\t%s\t%u\t%d\t%d\t%s\t%s\n", a.adapterName.c_str(), a.ifType, a.operStatus,
                    a.dhcpEnabled ? 1 : 0, a.dhcpServer.c_str(), addresses.c_str());
    }
    TroubleshootState state;
    listLocalAdapters(state);
    for (const auto& [key, e] : state.localAdapters) {
        std::printf("entry\t%s\t%d\t%s\t%s\t%s\n", N(key).c_str(), e.isStatic, N(e.dhcpServer).c_str(),
                    N(e.address).c_str(), N(e.mask).c_str());
    }
    return 0;
}

int Listen(const char* address, const char* port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    if (fd < 0 || ::inet_pton(AF_INET, address, &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        std::fprintf(stderr, "listen %s:%s: %s\n", address, port, std::strerror(errno));
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        ::pause();
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "ports" && argc == 3) {
        return Ports(argv[2]);
    }
    if (mode == "adapters" && argc == 2) {
        return Adapters();
    }
    if (mode == "listen" && argc == 4) {
        return Listen(argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: %s ports FOLDER | adapters | listen ADDR PORT\n", argv[0]);
    return 2;
}
