/*
 * Drives CPxeCore's start-up code against a made-up machine and a replaceable dhcpsapi.dll, then
 * checks its address conversions, option names and setters. Small helpers build adapter lists as
 * JSON text, which is parsed and put in force for one scope, so Initialize reads those adapters.
 * The results are judged by the engine's own fields, its return codes and the log records it
 * writes. A machine override, a module registration and a log capture must each be in place before
 * the engine call they are meant to affect or observe.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "LogCapture.h"
#include "dhcp/PxeCore.h"
#include "platform/machine/MachineDescription.h"

namespace {

using testsupport::LogCapture;

// A machine whose adapters are given as JSON array elements.
std::shared_ptr<const machine::MachineDescription> Machine(const std::string& adapters) {
    // A description that does not parse is reported with its error text, but the helper still
    // returns the null pointer. EXPECT is used because the ASSERT macros need a function returning
    // void.
    machine::LoadResult r = machine::ParseMachineDescription("{\"adapters\": " + adapters + "}", ".");
    EXPECT_NE(r.machine, nullptr) << r.error;
    return r.machine;
}

// The values are pasted in without escaping, so a quote or backslash in a name would break the
// JSON. An empty dhcpServer leaves the key out altogether, which is how the tests describe a
// static adapter. unicast takes Address results joined with commas.
std::string Adapter(const std::string& name, int type, int operStatus, const std::string& dhcpServer,
                    const std::string& unicast) {
    return "{\"name\": \"" + name + "\", \"friendlyName\": \"" + name + "\", \"description\": \"desc " +
           name + "\", \"type\": " + std::to_string(type) +
           ", \"operStatus\": " + std::to_string(operStatus) +
           (dhcpServer.empty() ? std::string() : ", \"dhcpServer\": \"" + dhcpServer + "\"") +
           ", \"unicast\": [" + unicast + "]}";
}

// Only the address and its flags vary. The fixed dadState 4 and prefixOrigin 3 come back in the
// log lines that ReportsEveryAdapterWithProcessWideCounters expects, so a change here must be made
// there too.
std::string Address(const std::string& address, int flags) {
    return "{\"address\": \"" + address +
           "\", \"mask\": \"255.255.255.0\", \"flags\": " + std::to_string(flags) +
           ", \"dadState\": 4, \"prefixOrigin\": 3}";
}

class PxeCoreStart : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::StartTestLogger();
        // The module table outlives a single test, and tests here replace or remove dhcpsapi.dll.
        // Registering the full module before and after each test keeps such a change from reaching
        // the next one.
        dhcpsapi::RegisterModule();
    }
    void TearDown() override { dhcpsapi::RegisterModule(); }
};

// Across adapters the last usable one wins, while within one adapter the first usable address
// wins. The server address is taken only from an adapter that also gives a usable address, so the
// two results can come from different adapters.
TEST_F(PxeCoreStart, AdapterSelectionRules) {
    struct Case {
        const char* name;
        std::string adapters;
        std::wstring pxeIp;
        std::wstring dhcpServerIp;
    };
    const Case cases[] = {
        {"static address only", "[" + Adapter("eth0", 6, 1, "", Address("10.0.0.5", 1)) + "]", L"10.0.0.5",
         L""},
        {"the later of two DHCP adapters wins both",
         "[" + Adapter("eth0", 6, 1, "10.0.0.1", Address("10.0.0.5", 1)) + "," +
             Adapter("eth1", 71, 1, "192.168.1.1", Address("192.168.1.20", 1)) + "]",
         L"192.168.1.20", L"192.168.1.1"},
        {"a later static adapter takes the PXE address only",
         "[" + Adapter("eth0", 6, 1, "10.0.0.1", Address("10.0.0.5", 1)) + "," +
             Adapter("eth1", 6, 1, "", Address("172.16.0.9", 1)) + "]",
         L"172.16.0.9", L"10.0.0.1"},
        {"flags other than exactly 1 are passed over",
         "[" +
             Adapter("eth0", 6, 1, "10.0.0.1",
                     Address("10.0.0.7", 3) + "," + Address("10.0.0.8", 0) + "," + Address("10.0.0.9", 1) +
                         "," + Address("10.0.0.10", 1)) +
             "]",
         L"10.0.0.9", L"10.0.0.1"},
        {"loopback and down adapters are skipped",
         "[" + Adapter("eth0", 6, 1, "10.0.0.1", Address("10.0.0.5", 1)) + "," +
             Adapter("lo", 24, 1, "127.0.0.2", Address("127.0.0.1", 1)) + "," +
             Adapter("eth2", 6, 2, "10.9.0.1", Address("10.9.0.5", 1)) + "]",
         L"10.0.0.5", L"10.0.0.1"},
        {"0.0.0.0 is no address", "[" + Adapter("eth0", 6, 1, "10.0.0.1", Address("0.0.0.0", 1)) + "]", L"",
         L""},
        {"an adapter with a server but no usable address gives neither",
         "[" + Adapter("eth0", 6, 1, "10.0.0.1", Address("10.0.0.5", 2)) + "]", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The override has to exist before Initialize runs and stay alive through it. The engine
        // is new for each case, so an expected empty address cannot be hidden by one found in an
        // earlier case.
        machine::MachineOverride use(Machine(c.adapters));
        CPxeCore engine;
        EXPECT_EQ(engine.Initialize(), 0u);
        EXPECT_EQ(engine.pxeIp, c.pxeIp);
        // localIp follows the PXE address in every case, including those where no address was
        // found.
        EXPECT_EQ(engine.localIp, c.pxeIp);
        EXPECT_EQ(engine.dhcpServerIp, c.dhcpServerIp);
    }
}

TEST_F(PxeCoreStart, ReportsEveryAdapterWithProcessWideCounters) {
    // The loopback comes first on purpose: the header of eth0 then marks where the loopback's
    // report ends.
    const std::string adapters = "[" + Adapter("lo", 24, 1, "", Address("127.0.0.1", 1)) + "," +
                                 Adapter("eth0", 6, 1, "10.0.0.1", Address("10.0.0.5", 1)) + "]";
    machine::MachineOverride use(Machine(adapters));
    LogCapture first;
    CPxeCore engine;
    engine.Initialize();
    // Loopback: report without its addresses.
    const auto entries = first.entries();
    // The search starts from the friendly name because the header before it holds a counter whose
    // value depends on what ran earlier in the process.
    auto at = std::find_if(entries.begin(), entries.end(),
                           [](const auto& e) { return e.message == L"\tFriendly Name: lo"; });
    ASSERT_NE(at, entries.end()) << first.dump();
    // std::prev below needs a record in front of the match, so the test stops here if there is
    // none.
    ASSERT_NE(at, entries.begin());
    const std::wstring header = std::prev(at)->message;
    const std::vector<std::wstring> expected = {
        L"\tFriendly Name: lo",
        L"CPxeCore::Initialize() \tOperStatus: 1 ",
        L"CPxeCore::Initialize()\tAdapter name: lo ",
        L"CPxeCore::Initialize()\t\t Description: desc lo ",
        L"CPxeCore::Initialize()\t\t Metric: 0 ",
        L"CPxeCore::Initialize()\t\t Flag: 0",
        L"CPxeCore::Initialize()\t\t RegisterAdapterSuffix:  0",
        L"CPxeCore::Initialize()\t\t ConnectionType:  1 ",
        L"CPxeCore::Initialize()\t\t TunnelType:  0 ",
        L"CPxeCore::Initialize()\t\t ReceiveOnly: 0 ",
        L"CPxeCore::Initialize()\t\t Iftype 24 ",
    };
    // The bound is asserted before each access, so a report cut short ends the test instead of
    // reading past the last record.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_LT(static_cast<std::size_t>(at - entries.begin()) + i, entries.size());
        EXPECT_EQ((at + static_cast<std::ptrdiff_t>(i))->message, expected[i]);
    }
    // The next record starts the second adapter's report: no unicast lines for the loopback.
    const auto afterLo = at + static_cast<std::ptrdiff_t>(expected.size());
    ASSERT_NE(afterLo, entries.end());
    EXPECT_NE(afterLo->message.find(L"Adapter Info Index"), std::wstring::npos);
    EXPECT_TRUE(first.containsSequence({
        {L"info", L"CPxeCore::Initialize()\t\t\t\t\t\t Unicast Address: 10.0.0.5 "},
        {L"info", L"CPxeCore::Initialize()\t\t\t\t\t\t Unicast Flag: 1 "},
        {L"info", L"CPxeCore::Initialize()\t\t\t\t\t\t Dad State: 4 "},
        {L"info", L"CPxeCore::Initialize()\t\t\t\t\t\t Prefix Origin: 3 "},
    })) << first.dump();
    EXPECT_TRUE(first.containsMessage(L"CPxeCore::Initialize() Local Ip Address : 10.0.0.5"));
    EXPECT_TRUE(first.containsMessage(L"CPxeCore::Initialize() DHCP Server IP Address : 10.0.0.1"));
    // Two adapters have an address, but only eth0's is listed, so exactly one unicast heading may
    // appear.
    EXPECT_EQ(first.countContaining(L"-------------------Unicast Index  "), 1u);

    // The counters go on across engines.
    const int index = std::stoi(header.substr(header.find(L"Index ") + 6));
    // The first run used index for the loopback and index + 1 for eth0, so the second run opens
    // with index + 2. If the first header said 7, this one must say 9. Reading the start value
    // from the log keeps the test independent of the order in which tests run.
    LogCapture second;
    CPxeCore again;
    again.Initialize();
    EXPECT_TRUE(second.containsMessage(L"******************************* Adapter Info Index " +
                                       std::to_wstring(index + 2) + L" ******************************"))
        << second.dump();
}

// All forty adapters qualify and the last one wins, so i = 39 must give 10.0.39.5. A list cut
// short would show up as a smaller third number.
TEST_F(PxeCoreStart, LargeAdapterListsTakeASecondAttempt) {
    std::string list = "[";
    for (int i = 0; i < 40; ++i) {
        // The comma goes before every element but the first, since JSON allows neither a leading
        // nor a trailing one. The closing bracket is added when the machine is made.
        list += (i ? "," : "") + Adapter("eth" + std::to_string(i), 6, 1, "10.0.0.1",
                                         Address("10.0." + std::to_string(i) + ".5", 1));
    }
    machine::MachineOverride use(Machine(list + "]"));
    CPxeCore engine;
    EXPECT_EQ(engine.Initialize(), 0u);
    EXPECT_EQ(engine.pxeIp, L"10.0.39.5");
}

TEST_F(PxeCoreStart, FailedAdapterQueryIsLoggedAndReturned) {
    struct Case {
        const char* name;
        std::string adapters;
        win::DWORD code;
        std::wstring cause;
    };
    // An object with $error in place of the array makes the query fail with that code. An empty
    // array ends in 232, which is ERROR_NO_DATA; its system text speaks of a pipe, hence the odd
    // cause for a machine without adapters.
    const Case cases[] = {
        {"the query is refused", "{\"$error\": 5}", 5, L"Access is denied."},
        {"a machine without adapters", "[]", 232, L"The pipe is being closed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine::MachineOverride use(Machine(c.adapters));
        LogCapture log;
        CPxeCore engine;
        // The preset address shows that a failed query leaves the field as it was rather than
        // clearing it.
        engine.pxeIp = L"1.2.3.4";
        EXPECT_EQ(engine.Initialize(), c.code);
        EXPECT_EQ(engine.pxeIp, L"1.2.3.4");
        EXPECT_TRUE(log.containsSequence({
            {L"error",
             L"\n\n------------------------------------------------------------------------------------"
             L"----------------\n"},
            {L"error",
             L"CPxeCore::Initialize() Unable to get the adapters info. Failed to retrive the configuration "
             L"settings. Cause : " +
                 c.cause},
            {L"error",
             L"----------------------------------------------------------------------------------------"
             L"-------------------"
             L"\n"},
        })) << log.dump();
    }
}

TEST_F(PxeCoreStart, BindsPolicyEntryPointsInOrderUpToTheFirstMissing) {
    struct Case {
        const char* missing; // null: the full module
        bool createClass, createPolicy, setOption, getOption, unavailable;
    };
    // Binding stops at the first missing name: without DhcpV4SetOptionValue, DhcpV4GetOptionValue
    // stays null although the module exports it. A missing DhcpCreateClass binds nothing and yet
    // leaves policiesUnavailable false, unlike the other three.
    const Case cases[] = {
        {nullptr, true, true, true, true, false},
        {"DhcpCreateClass", false, false, false, false, false},
        {"DhcpV4CreatePolicy", true, false, false, false, true},
        {"DhcpV4SetOptionValue", true, true, false, false, true},
        {"DhcpV4GetOptionValue", true, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing ? c.missing : "none");
        // This is a local copy, so erasing a name leaves the module's own table whole for the next
        // case.
        win::ModuleExports exports = dhcpsapi::ModuleExports();
        if (c.missing) {
            exports.erase(c.missing);
        }
        win::RegisterModule(L"dhcpsapi.dll", exports);
        LogCapture log;
        CPxeCore engine;
        engine.LoadDhcpApi();
        EXPECT_EQ(engine.pfnDhcpCreateClass != nullptr, c.createClass);
        EXPECT_EQ(engine.pfnDhcpV4CreatePolicy != nullptr, c.createPolicy);
        EXPECT_EQ(engine.pfnDhcpV4SetOptionValue != nullptr, c.setOption);
        EXPECT_EQ(engine.pfnDhcpV4GetOptionValue != nullptr, c.getOption);
        EXPECT_EQ(engine.policiesUnavailable, c.unavailable);
        // One line at most, because nothing is looked up after the first missing name.
        EXPECT_EQ(log.countContaining(L"Unable to find the symbol"), c.missing ? 1u : 0u);
        if (c.missing) {
            EXPECT_TRUE(log.containsMessage(L"CPxeCore::Unable to find the symbol for " +
                                            std::wstring(c.missing, c.missing + std::strlen(c.missing)) +
                                            L" in dll. Failed to create the class in dhcp server"))
                << log.dump();
        }
    }
}

// The first and last entry points in binding order stand for the whole set. TearDown registers the
// library again.
TEST_F(PxeCoreStart, MissingLibraryBindsNothing) {
    win::UnregisterModule(L"dhcpsapi.dll");
    LogCapture log;
    CPxeCore engine;
    engine.LoadDhcpApi();
    EXPECT_EQ(engine.pfnDhcpCreateClass, nullptr);
    EXPECT_EQ(engine.pfnDhcpV4GetOptionValue, nullptr);
    EXPECT_TRUE(log.containsMessage(L"Unable to load dhcpsapi.dll.")) << log.dump();
}

TEST(PxeCoreConversions, AddressesBothWays) {
    struct Case {
        std::string text;
        win::DWORD value;
    };
    const Case cases[] = {
        {"10.0.0.1", 0x0A000001u}, {"192.168.1.10", 0xC0A8010Au}, {"255.255.255.255", 0xFFFFFFFFu},
        {"0.0.0.0", 0u},           {"172.16.254.3", 0xAC10FE03u},
    };
    CPxeCore engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(engine.IpTextToDword(c.text), c.value);
        EXPECT_EQ(engine.ConvertToIpAddress(c.value), std::wstring(c.text.begin(), c.text.end()));
    }
}

TEST(PxeCoreConversions, ConversionIsLoggedWithTheSignedValue) {
    testsupport::StartTestLogger();
    LogCapture log;
    CPxeCore engine;
    engine.ConvertToIpAddress(0xC0A8010Au);
    EXPECT_TRUE(
        log.containsMessage(L"CPxeCore::ConvertToIpAddress() Converted IP DWORD -1062731510 to String "
                            L"192.168.1.10"))
        << log.dump();
}

// An id without a name gives a single space, not an empty string, so callers cannot test for
// emptiness.
TEST(PxeCoreNames, OptionNames) {
    CPxeCore engine;
    EXPECT_EQ(engine.GetOptionIdName(3), L"Router Address");
    EXPECT_EQ(engine.GetOptionIdName(66), L"TFTP Server Name");
    EXPECT_EQ(engine.GetOptionIdName(67), L"Boot File Name");
    EXPECT_EQ(engine.GetOptionIdName(60), L" ");
    EXPECT_EQ(engine.GetOptionIdName(0), L" ");
}

TEST(PxeCoreNames, SettersLogOldAndNewValues) {
    testsupport::StartTestLogger();
    LogCapture log;
    CPxeCore engine;
    EXPECT_EQ(engine.setDhcpServerIp(L"10.0.0.1"), 0);
    EXPECT_EQ(engine.setDhcpServerIp(L"10.0.0.2"), 0);
    EXPECT_EQ(engine.SetPxeIpAddress(L"10.0.0.5"), 0);
    EXPECT_EQ(engine.dhcpServerIp, L"10.0.0.2");
    EXPECT_EQ(engine.pxeIp, L"10.0.0.5");
    // The PXE address was still unset, so its old value prints as nothing and leaves two spaces
    // before "Changing".
    EXPECT_TRUE(log.containsSequence({
        {L"info",
         L"CPxeCore::setDhcpServerIp() Current DHCP Server IP 10.0.0.1 Changing DHCP Server IP 10.0.0.2"},
        {L"info", L"CPxeCore::SetPxeIpAddress() Current PXE IP  Changing PXE IP 10.0.0.5"},
    })) << log.dump();
}

} // namespace
