/*
 * Checks the table of UDP sockets and their owners, first from a machine description and then from
 * the running kernel. The described tests pin down the size protocol, byte order, sorting and
 * error codes. The live tests enter a network namespace of their own, open sockets through
 * BoundSocket and expect to find exactly those. The last one skips the public table and compares
 * its two sources, sock_diag and /proc/net, with the opened sockets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/iphlp/UdpSource.h"
#include "platform/iphlp/UdpTable.h"
#include "platform/machine/MachineDescription.h"
#include "support/NetworkNamespace.h"

namespace {

// A UDP socket bound on loopback, closed with the object.
struct BoundSocket {
    int fd = -1;
    std::uint16_t port = 0;
    std::uint64_t inode = 0;
    explicit BoundSocket(const char* address) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &a.sin_addr);
        // The port is still zero here, so the kernel picks a free one and getsockname reads it
        // back. Tests thus never compete for a fixed port.
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        socklen_t len = sizeof(a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        struct stat st {};
        EXPECT_EQ(::fstat(fd, &st), 0);
        // The inode identifies the socket itself: the kernel lists the same number in its socket
        // tables, which lets a test match entries to descriptors.
        inode = st.st_ino;
    }
    ~BoundSocket() { ::close(fd); }
};

// Follows the two-step protocol: a call without a buffer answers 122 and sets the size, a second
// call with that size fills the rows. The set of sockets must not grow between the two, or the
// second call could find the size too small.
std::vector<iphlp::MIB_UDPROW_OWNER_PID> ReadTable(iphlp::BOOL order = win::FALSE_) {
    win::DWORD size = 0;
    EXPECT_EQ(iphlp::GetExtendedUdpTable(nullptr, &size, order, 2, iphlp::UDP_TABLE_OWNER_PID), 122u);
    std::vector<iphlp::MIB_UDPROW_OWNER_PID> rows;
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
    // A 4-byte row count and two rows of 12 bytes make 28.
    ASSERT_EQ(size, 4u + 2 * 12u);
    // With 27 bytes offered the call fails and puts 28 back into the size, so a caller can retry
    // with it.
    win::DWORD tooSmall = size - 1;
    EXPECT_EQ(iphlp::GetExtendedUdpTable(&rows, &tooSmall, win::FALSE_, 2, iphlp::UDP_TABLE_OWNER_PID), 122u);
    EXPECT_EQ(tooSmall, size);
    ASSERT_EQ(iphlp::GetExtendedUdpTable(&rows, &size, win::FALSE_, 2, iphlp::UDP_TABLE_OWNER_PID), 0u);
    ASSERT_EQ(rows.size(), 2u);
    // The address is in network byte order, so its bytes in memory read 10, 0, 0, 5 whatever the
    // host's own order.
    const unsigned char* addr = reinterpret_cast<const unsigned char*>(&rows[0].dwLocalAddr);
    EXPECT_EQ((std::vector<int>{addr[0], addr[1], addr[2], addr[3]}), (std::vector<int>{10, 0, 0, 5}));
    EXPECT_EQ(rows[0].dwLocalPort, htons(69));
    EXPECT_EQ(rows[0].dwOwningPid, 4242u);
    // The port field is wider than a port; the cast keeps the low 16 bits, which hold it in
    // network byte order.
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
    // The described error takes precedence over the usual 122 for a call without a buffer.
    EXPECT_EQ(iphlp::GetExtendedUdpTable(nullptr, &size, win::FALSE_, 2, iphlp::UDP_TABLE_OWNER_PID), 50u);
}

// The live table in a network namespace of the test's own: it holds exactly the sockets the
// test opens, whatever other programs open and close meanwhile.
class LiveUdpTable : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so without a namespace no live check
    // is made against the host's own sockets.
    void SetUp() override {
        std::string why;
        if (!testsupport::enterFreshNetworkNamespace(&why)) {
            GTEST_SKIP() << why;
        }
    }
    // No description is in force, so the live system is read. As a member it lasts for the whole
    // test.
    machine::MachineOverride live_{nullptr};
};

TEST_F(LiveUdpTable, LiveSocketsWithTheirOwner) {
    BoundSocket a("127.0.0.1");
    BoundSocket b("0.0.0.0");
    const auto rows = ReadTable();
    // An exact count is possible only because the new namespace starts without sockets.
    ASSERT_EQ(rows.size(), 2u);
    struct Expected {
        const BoundSocket* socket;
        std::uint32_t address;
    };
    for (const Expected e : {Expected{&a, htonl(INADDR_LOOPBACK)}, Expected{&b, htonl(INADDR_ANY)}}) {
        SCOPED_TRACE(e.socket->port);
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
            return ntohs(static_cast<std::uint16_t>(r.dwLocalPort)) == e.socket->port &&
                   r.dwLocalAddr == e.address;
        });
        ASSERT_NE(it, rows.end());
        EXPECT_EQ(it->dwOwningPid, static_cast<win::DWORD>(getpid()));
    }
}

TEST_F(LiveUdpTable, BothLiveSourcesAgree) {
    BoundSocket a("127.0.0.1");
    BoundSocket b("127.0.0.1");
    BoundSocket c("0.0.0.0");
    std::vector<iphlp::detail::UdpSocket> diag;
    std::vector<iphlp::detail::UdpSocket> procNet;
    // Some kernels lack this interface, which is no failure of the code; the comparison is then
    // skipped.
    if (!iphlp::detail::ReadUdpThroughSockDiag(&diag)) {
        GTEST_SKIP() << "this kernel answers no UDP sock_diag requests";
    }
    ASSERT_TRUE(iphlp::detail::ReadUdpFromProcNet(&procNet));
    // Each source lists exactly the namespace's sockets, with their inodes.
    using Key = std::tuple<std::uint64_t, std::uint32_t, std::uint16_t>;
    // Sorting removes the order in which a source lists its sockets, which need not be the same
    // for both. Owners are not part of the key.
    auto keys = [](const std::vector<iphlp::detail::UdpSocket>& sockets) {
        std::vector<Key> out;
        out.reserve(sockets.size());
        for (const auto& s : sockets) {
            out.emplace_back(s.inode, s.address, s.port);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // Addresses are in network byte order but ports in host order, unlike the rows of the public
    // table, which keep both in network order.
    std::vector<Key> opened{{a.inode, htonl(INADDR_LOOPBACK), a.port},
                            {b.inode, htonl(INADDR_LOOPBACK), b.port},
                            {c.inode, htonl(INADDR_ANY), c.port}};
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(keys(diag), opened);
    EXPECT_EQ(keys(procNet), opened);
}
