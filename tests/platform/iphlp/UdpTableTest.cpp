#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/iphlp/UdpSource.h"
#include "platform/iphlp/UdpTable.h"
#include "platform/machine/MachineDescription.h"

namespace {

// A UDP socket bound on loopback, closed with the object.
struct BoundSocket {
    int fd = -1;
    std::uint16_t port = 0;
    explicit BoundSocket(const char* address) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        socklen_t len = sizeof(a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~BoundSocket() { ::close(fd); }
};

std::vector<iphlp::MIB_UDPROW_OWNER_PID> ReadTable(iphlp::BOOL order = win::FALSE_) {
    win::DWORD size = 0;
    EXPECT_EQ(iphlp::GetExtendedUdpTable(nullptr, &size, order, 2, iphlp::UDP_TABLE_OWNER_PID), 122u);
    std::vector<iphlp::MIB_UDPROW_OWNER_PID> rows;
    size += 64 * iphlp::kUdpRowOwnerPidSize; // room for sockets opened meanwhile by others
    EXPECT_EQ(iphlp::GetExtendedUdpTable(&rows, &size, order, 2, iphlp::UDP_TABLE_OWNER_PID), 0u);
    return rows;
}

} // namespace

TEST(UdpTable, DescribedRowsKeepTheirOrderAndByteOrder) {
    auto r = machine::ParseMachineDescription(R"({"udpListeners": [
        {"address": "10.0.0.5", "port": 69, "pid": 4242},
        {"address": "0.0.0.0", "port": 4011, "pid": 4}]})",
                                              "/");
    ASSERT_TRUE(r.machine) << r.error;
    machine::MachineOverride use(r.machine);

    win::DWORD size = 0;
    std::vector<iphlp::MIB_UDPROW_OWNER_PID> rows;
    ASSERT_EQ(iphlp::GetExtendedUdpTable(nullptr, &size, win::FALSE_, 2, iphlp::UDP_TABLE_OWNER_PID), 122u);
    ASSERT_EQ(size, 4u + 2 * 12u);
    win::DWORD tooSmall = size - 1;
    EXPECT_EQ(iphlp::GetExtendedUdpTable(&rows, &tooSmall, win::FALSE_, 2, iphlp::UDP_TABLE_OWNER_PID), 122u);
    EXPECT_EQ(tooSmall, size);
    ASSERT_EQ(iphlp::GetExtendedUdpTable(&rows, &size, win::FALSE_, 2, iphlp::UDP_TABLE_OWNER_PID), 0u);
    ASSERT_EQ(rows.size(), 2u);
    const unsigned char* addr = reinterpret_cast<const unsigned char*>(&rows[0].dwLocalAddr);
    EXPECT_EQ((std::vector<int>{addr[0], addr[1], addr[2], addr[3]}), (std::vector<int>{10, 0, 0, 5}));
    EXPECT_EQ(rows[0].dwLocalPort, htons(69));
    EXPECT_EQ(rows[0].dwOwningPid, 4242u);
    EXPECT_EQ(ntohs(static_cast<std::uint16_t>(rows[1].dwLocalPort)), 4011);

    // Sorted on request: 0.0.0.0 first.
    ASSERT_EQ(iphlp::GetExtendedUdpTable(&rows, &size, win::TRUE_, 2, iphlp::UDP_TABLE_OWNER_PID), 0u);
    EXPECT_EQ(rows[0].dwOwningPid, 4u);

    EXPECT_EQ(iphlp::GetExtendedUdpTable(&rows, &size, win::FALSE_, 23, iphlp::UDP_TABLE_OWNER_PID),
              win::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(iphlp::GetExtendedUdpTable(&rows, &size, win::FALSE_, 2, iphlp::UDP_TABLE_BASIC),
              win::ERROR_NOT_SUPPORTED);
}

TEST(UdpTable, DescribedFailure) {
    auto r = machine::ParseMachineDescription(R"({"udpListeners": {"$error": 50}})", "/");
    machine::MachineOverride use(r.machine);
    win::DWORD size = 0;
    EXPECT_EQ(iphlp::GetExtendedUdpTable(nullptr, &size, win::FALSE_, 2, iphlp::UDP_TABLE_OWNER_PID), 50u);
}

TEST(UdpTable, LiveSocketsWithTheirOwner) {
    machine::MachineOverride live(nullptr);
    BoundSocket a("127.0.0.1");
    BoundSocket b("127.0.0.1");
    const auto rows = ReadTable();
    for (const auto* s : {&a, &b}) {
        SCOPED_TRACE(s->port);
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
            return ntohs(static_cast<std::uint16_t>(r.dwLocalPort)) == s->port &&
                   r.dwLocalAddr == htonl(0x7F000001);
        });
        ASSERT_NE(it, rows.end());
        EXPECT_EQ(it->dwOwningPid, static_cast<win::DWORD>(getpid()));
    }
}

TEST(UdpTable, BothLiveSourcesAgree) {
    BoundSocket a("127.0.0.1");
    std::vector<iphlp::detail::UdpSocket> diag;
    std::vector<iphlp::detail::UdpSocket> procNet;
    if (!iphlp::detail::ReadUdpThroughSockDiag(&diag)) {
        GTEST_SKIP() << "this kernel answers no UDP sock_diag requests";
    }
    ASSERT_TRUE(iphlp::detail::ReadUdpFromProcNet(&procNet));
    auto key = [](const auto& s) { return std::make_tuple(s.inode, s.address, s.port); };
    std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint16_t>> x;
    std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint16_t>> y;
    for (const auto& s : diag)
        x.push_back(key(s));
    for (const auto& s : procNet)
        y.push_back(key(s));
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    EXPECT_EQ(x, y);
    EXPECT_TRUE(std::any_of(diag.begin(), diag.end(), [&](const auto& s) {
        return s.port == a.port && s.address == htonl(0x7F000001);
    }));
}
