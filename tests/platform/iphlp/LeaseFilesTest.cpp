/*
 * Checks how the DHCP server behind an address is found in the lease files that DHCP clients keep.
 * The first two tests hand text straight to the parsers for dhclient blocks and for KEY=value
 * files. The other two build folders of files and go through FindLeaseServer, which has to choose
 * files by name and pass over unsuitable ones. A query carries the interface name, its index, the
 * address and the current time; that time is the constant kNow, so expiry does not depend on the
 * clock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/iphlp/LeaseFiles.h"
#include "support/InChild.h"
#include "support/NonRegularFiles.h"

namespace fs = std::filesystem;
using iphlp::detail::LeaseQuery;

namespace {

// 2024-01-02 03:04:05 UTC
constexpr std::time_t kNow = 1704164645;

// Builds one dhclient block. The expire argument is the whole statement without its closing
// semicolon, so a case can also put another statement in its place. The domain name holds a
// semicolon and a # inside quotes, which a parser must not take for the end of a statement or the
// start of a comment.
std::string Lease(const std::string& iface, const std::string& address, const std::string& server,
                  const std::string& expire) {
    return "lease {\n  interface \"" + iface + "\";\n  fixed-address " + address +
           ";\n  option subnet-mask 255.255.255.0;\n  option routers 10.77.0.1;\n  option "
           "dhcp-server-identifier " +
           server + ";\n  option domain-name \"lab;#1\";\n  renew 2 2024/01/02 03:00:00;\n  " + expire +
           ";\n}\n";
}

} // namespace

TEST(LeaseFiles, DhclientBlocks) {
    const LeaseQuery q{"veth1", 7, "10.77.0.50", kNow};
    struct Case {
        const char* what;
        std::string text;
        const char* server; // nullptr: none
    };
    // The "expired" case ends at exactly kNow, so a lease no longer counts in the second it
    // expires. Epoch 1704250000 is 85355 seconds after kNow and still valid; there the semicolon
    // that Lease adds falls into the comment, so the one before the # ends the statement.
    // -2147483648 is the lowest 32-bit int: taking off 1900 for tm_year or 1 for tm_mon would
    // overflow. The C library's time conversion would carry 2099/13/40 over into 2100, a future
    // time, yet no server is expected.
    const Case cases[] = {
        {"one lease", Lease("veth1", "10.77.0.50", "10.77.0.1", "expire 3 2024/01/03 03:04:05"), "10.77.0.1"},
        {"the later lease wins",
         Lease("veth1", "10.77.0.50", "10.77.0.1", "expire 3 2024/01/03 03:04:05") +
             Lease("veth1", "10.77.0.50", "10.77.0.2", "expire 3 2024/01/03 04:04:05"),
         "10.77.0.2"},
        {"an expired later lease does not hide an earlier one",
         Lease("veth1", "10.77.0.50", "10.77.0.1", "expire 3 2024/01/03 03:04:05") +
             Lease("veth1", "10.77.0.50", "10.77.0.9", "expire 1 2024/01/01 00:00:00"),
         "10.77.0.1"},
        {"expired", Lease("veth1", "10.77.0.50", "10.77.0.1", "expire 2 2024/01/02 03:04:05"), nullptr},
        {"epoch time with dhclient's comment",
         Lease("veth1", "10.77.0.50", "10.77.0.1", "expire epoch 1704250000; # Wed Jan 03 02:46:40 2024"),
         "10.77.0.1"},
        {"never expires", Lease("veth1", "10.77.0.50", "10.77.0.1", "expire never"), "10.77.0.1"},
        {"other interface", Lease("eth0", "10.77.0.50", "10.77.0.1", "expire never"), nullptr},
        {"other address (an old lease)", Lease("veth1", "10.77.0.51", "10.77.0.1", "expire never"), nullptr},
        {"no expiry: not trusted", Lease("veth1", "10.77.0.50", "10.77.0.1", "rebind 2 2024/01/02 03:00:00"),
         nullptr},
        {"a year no int can hold",
         Lease("veth1", "10.77.0.50", "10.77.0.1", "expire 4 -2147483648/1/1 0:0:0"), nullptr},
        {"a month no int can hold",
         Lease("veth1", "10.77.0.50", "10.77.0.1", "expire 4 2099/-2147483648/1 0:0:0"), nullptr},
        {"a date dhclient cannot write",
         Lease("veth1", "10.77.0.50", "10.77.0.1", "expire 4 2099/13/40 25:61:99"), nullptr},
        {"no server identifier",
         "lease {\n interface \"veth1\";\n fixed-address 10.77.0.50;\n expire never;\n}\n", nullptr},
        {"empty", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto server = iphlp::detail::DhclientLeaseServer(c.text, q);
        if (c.server == nullptr) {
            // The streamed *server is evaluated only when the check fails, which is when there is
            // a value.
            EXPECT_FALSE(server) << *server;
        } else {
            ASSERT_TRUE(server);
            EXPECT_EQ(*server, c.server);
        }
    }
}

TEST(LeaseFiles, KeyValueFiles) {
    // The file counts only if its ADDRESS is the one asked for, since it may describe an earlier
    // lease; without SERVER_ADDRESS there is no answer either.
    const LeaseQuery q{"eth0", 2, "192.168.5.20", kNow};
    EXPECT_EQ(iphlp::detail::KeyValueLeaseServer(
                  "# This is private data. Do not parse.\nADDRESS=192.168.5.20\nNETMASK=255.255.255.0\n"
                  "SERVER_ADDRESS=192.168.5.1\nT1=1800\n",
                  q),
              "192.168.5.1");
    EXPECT_FALSE(iphlp::detail::KeyValueLeaseServer("ADDRESS=192.168.5.21\nSERVER_ADDRESS=192.168.5.1\n", q));
    EXPECT_FALSE(iphlp::detail::KeyValueLeaseServer("ADDRESS=192.168.5.20\n", q));
}

TEST(LeaseFiles, FindsTheLeaseAmongTheClientsFolders) {
    const fs::path root = fs::temp_directory_path() / ("bwr-leases-" + std::to_string(::getpid()));
    // Pids are reused, so a run that was cut short may have left a folder of this name.
    fs::remove_all(root);
    fs::create_directories(root / "dhcp");
    fs::create_directories(root / "leases");
    fs::create_directories(root / "NetworkManager");
    auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p) << text; };
    write(root / "dhcp" / "dhclient.eth0.leases", Lease("eth0", "10.1.0.5", "10.1.0.1", "expire never"));
    // This name carries no interface, so the interface statement inside the block has to identify
    // eth1.
    write(root / "dhcp" / "dhclient.leases", Lease("eth1", "10.2.0.5", "10.2.0.1", "expire never"));
    write(root / "dhcp" / "notes.txt", Lease("eth3", "10.4.0.5", "10.4.0.1", "expire never"));
    // The file is named by interface index and holds no interface name. Index 4 therefore finds it
    // under the name eth9, while index 5 with the same address finds nothing.
    write(root / "leases" / "4", "ADDRESS=10.3.0.5\nSERVER_ADDRESS=10.3.0.1\n");
    // The interface name, eth2, is the last part of the file name before .lease.
    write(root / "NetworkManager" / "internal-0f1e2d3c-eth2.lease",
          "ADDRESS=10.5.0.5\nSERVER_ADDRESS=10.5.0.1\n");
    // Larger than any lease file: not read, whatever it holds at its end; a device is no file.
    write(root / "dhcp" / "dhclient.eth4.leases", std::string(iphlp::detail::kMaxLeaseFileBytes, '\n') +
                                                      Lease("eth4", "10.6.0.5", "10.6.0.1", "expire never"));
    // Reading /dev/zero never reaches an end, so the link must be turned down before its content
    // is read.
    fs::create_symlink("/dev/zero", root / "dhcp" / "dhclient.eth5.leases");
    // The last folder does not exist, which must not spoil the search in the others.
    const std::vector<fs::path> folders{root / "dhcp", root / "leases", root / "NetworkManager",
                                        root / "missing"};

    struct Case {
        LeaseQuery q;
        const char* server;
    };
    const Case cases[] = {
        {{"eth0", 2, "10.1.0.5", kNow}, "10.1.0.1"}, {{"eth1", 3, "10.2.0.5", kNow}, "10.2.0.1"},
        {{"eth9", 4, "10.3.0.5", kNow}, "10.3.0.1"}, // systemd-networkd: by interface index
        {{"eth9", 5, "10.3.0.5", kNow}, nullptr},    {{"eth2", 6, "10.5.0.5", kNow}, "10.5.0.1"},
        {{"eth3", 7, "10.4.0.5", kNow}, nullptr}, // not a lease file name
        {{"eth4", 8, "10.6.0.5", kNow}, nullptr},    {{"eth5", 9, "10.7.0.5", kNow}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q.interfaceName + " " + c.q.address);
        const auto server = iphlp::detail::FindLeaseServer(c.q, folders);
        if (c.server == nullptr) {
            EXPECT_FALSE(server);
        } else {
            ASSERT_TRUE(server);
            EXPECT_EQ(*server, c.server);
        }
    }
    fs::remove_all(root);
}

// Among a client's files, a FIFO nobody writes to, a device, a socket or a folder with a lease
// file's name is passed over at once; the lease beside them is found (in a child that is killed
// after 20 s, should the search wait on one of them).
TEST(LeaseFiles, FilesThatAreNotRegularArePassedOver) {
    const fs::path root = fs::temp_directory_path() / ("bwr-special-leases-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::vector<testsupport::SpecialFile> specials;
    // The prefix and suffix give the special files dhclient's naming, so the loop below can ask
    // for each by using its kind as the interface name.
    ASSERT_TRUE(testsupport::MakeSpecialFiles(root, "dhclient.", ".leases", &specials));
    std::ofstream(root / "dhclient.eth0.leases") << Lease("eth0", "10.1.0.5", "10.1.0.1", "expire never");
    // The answers are joined into one string, so a single comparison in the parent covers all five
    // lookups.
    const auto found = testsupport::InChild(std::chrono::seconds(20), [&] {
        std::string servers;
        for (const char* name : {"fifo", "device", "socket", "folder", "eth0"}) {
            const auto server = iphlp::detail::FindLeaseServer({name, 2, "10.1.0.5", kNow}, {root});
            servers += std::string(name) + "=" + server.value_or("none") + " ";
        }
        return servers;
    });
    // Removed before the assertion, which would leave the test early and keep the folder.
    fs::remove_all(root);
    ASSERT_TRUE(found) << "the search blocked";
    EXPECT_EQ(*found, "fifo=none device=none socket=none folder=none eth0=10.1.0.1 ");
}
