/*
 * Checks the two adapter lists, full and short, against machine descriptions given as JSON. Each
 * test installs a description as the override for its scope, then calls the list functions with a
 * buffer size and compares the return code, the required size and the records. The functions fill
 * vectors, yet they still account for the size a caller offers.
 */
#include <gtest/gtest.h>

#include "platform/iphlp/Adapters.h"
#include "platform/machine/MachineDescription.h"

namespace {

// EXPECT is used because ASSERT returns without a value and cannot stand in a function that
// returns one. After a parse error the test is marked failed and the result is null.
std::shared_ptr<const machine::MachineDescription> Describe(const std::string& json) {
    auto r = machine::ParseMachineDescription(json, "/");
    EXPECT_TRUE(r.machine) << r.error;
    return r.machine;
}

const char* kTwoAdapters = R"({"adapters": [
  {"name": "lo", "type": 24, "unicast": [{"address": "127.0.0.1", "mask": "255.0.0.0"}]},
  {"name": "{A}", "friendlyName": "Ethernet", "description": "Wired", "type": 6, "dhcpEnabled": true,
   "dhcpServer": "10.0.0.1", "ipv4Metric": 25,
   "unicast": [{"address": "10.0.0.5", "mask": "255.255.255.0"}, {"address": "10.0.1.5", "mask": "255.255.0.0"}]},
  {"name": "{B}", "type": 71}
]})";

} // namespace

TEST(Adapters, FullListKeepsTheBufferContract) {
    machine::MachineOverride use(Describe(kTwoAdapters));
    // Three adapters with 1, 2 and 0 unicast addresses: three records of each kind.
    const iphlp::DWORD needed = 3 * iphlp::kAdapterAddressesRecordSize + 3 * iphlp::kUnicastRecordSize;
    std::vector<iphlp::AdapterAddresses> list;
    // Nothing offered and one byte too few must behave alike: code 111, the full size reported and
    // no partial list.
    for (iphlp::DWORD offered : {0u, needed - 1}) {
        iphlp::DWORD required = 0;
        EXPECT_EQ(iphlp::GetAdaptersAddresses(iphlp::AF_INET_, 0, offered, &required, &list), 111u);
        EXPECT_EQ(required, needed);
        EXPECT_TRUE(list.empty());
    }
    iphlp::DWORD required = 0;
    ASSERT_EQ(iphlp::GetAdaptersAddresses(iphlp::AF_INET_, 0, needed, &required, &list), 0u);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].ifType, iphlp::IF_TYPE_SOFTWARE_LOOPBACK);
    EXPECT_EQ(list[1].friendlyName, L"Ethernet");
    EXPECT_EQ(list[1].dhcpServer, "10.0.0.1");
    EXPECT_EQ(list[1].ipv4Metric, 25u);
    ASSERT_EQ(list[1].unicast.size(), 2u);
    EXPECT_EQ(list[1].unicast[1].mask, "255.255.0.0");
    EXPECT_EQ(list[1].unicast[0].flags, 1u); // DNS-eligible unless the description says otherwise
    EXPECT_TRUE(list[2].unicast.empty());
}

TEST(Adapters, ShortListLeavesLoopbackOutAndFillsBlanks) {
    machine::MachineOverride use(Describe(kTwoAdapters));
    iphlp::DWORD required = 0;
    std::vector<iphlp::AdapterInfo> list;
    ASSERT_EQ(iphlp::GetAdaptersInfo(0, &required, &list), 111u);
    // The loopback adapter, type 24, is not counted, which leaves {A} and {B} of the three.
    ASSERT_EQ(required, 2 * iphlp::kAdapterInfoRecordSize);
    ASSERT_EQ(iphlp::GetAdaptersInfo(required, &required, &list), 0u);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].adapterName, "{A}");
    EXPECT_EQ(list[0].description, "Wired");
    EXPECT_EQ(list[0].ipAddress, "10.0.0.5"); // the first address only
    EXPECT_EQ(list[0].ipMask, "255.255.255.0");
    EXPECT_EQ(list[1].ipAddress, "0.0.0.0");
    EXPECT_EQ(list[1].dhcpServer, "0.0.0.0");
}

TEST(Adapters, FailuresAndEmptyLists) {
    struct Case {
        const char* json;
        iphlp::DWORD full;
        iphlp::DWORD shortList;
    };
    // A described error comes back unchanged from both functions. With loopback alone the full
    // list succeeds, but the short one has nothing left and reports ERROR_NO_DATA.
    const Case cases[] = {
        {R"({"adapters": {"$error": 8}})", 8, 8},
        {R"({"adapters": []})", iphlp::ERROR_NO_DATA, iphlp::ERROR_NO_DATA},
        {R"({"adapters": [{"name": "lo", "type": 24}]})", 0, iphlp::ERROR_NO_DATA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        machine::MachineOverride use(Describe(c.json));
        iphlp::DWORD required = 0;
        std::vector<iphlp::AdapterAddresses> full;
        std::vector<iphlp::AdapterInfo> brief;
        // 1 MiB is offered so that the buffer size plays no part in the result.
        iphlp::DWORD rc = iphlp::GetAdaptersAddresses(iphlp::AF_UNSPEC_, 0, 1 << 20, &required, &full);
        EXPECT_EQ(rc, c.full);
        EXPECT_EQ(iphlp::GetAdaptersInfo(1 << 20, &required, &brief), c.shortList);
    }
}
