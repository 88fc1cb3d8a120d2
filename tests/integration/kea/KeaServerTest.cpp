// The DHCP management calls and the connection check against a real Kea server.

#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "KeaSuite.h"
#include "platform/dhcpsapi/DhcpSapi.h"
#include "platform/dhcpsapi/kea/KeaServers.h"
#include "platform/wnet/Logon.h"
#include "platform/wnet/WNet.h"

using namespace dhcpsapi;
using keatest::KeaSuite;
using nlohmann::json;

namespace {

constexpr DhcpIpAddress kScope1 = 0x0A000000; // 10.0.0.0
constexpr DhcpIpAddress kScope2 = 0x0A000100; // 10.0.1.0

// Drops a connection to the server before making a new one, so that wrong credentials cannot pass
// on the strength of an earlier login. The result of the cancel is ignored, as there may be
// nothing to cancel. WNetAddConnection2W takes the password before the user name, the reverse of
// this function's parameters.
DWORD connect(const std::wstring& server, const std::wstring& user, const std::wstring& password) {
    wnet::NetResource resource;
    resource.remoteName = L"\\\\" + server;
    wnet::WNetCancelConnection2W(resource.remoteName.c_str(), 0, 1);
    return wnet::WNetAddConnection2W(&resource, password.c_str(), user.c_str(), 0);
}

OptionData text(const std::wstring& value) {
    OptionData d;
    d.elements.push_back(OptionDataElement{OptionDataType::String, 0, value, {}});
    return d;
}

// Builds an enabled policy with a single condition, that option 60 begins with data. A global
// policy gets subnet 0 whatever the caller passed.
Policy archPolicy(const wchar_t* name, const char* data, bool global, DhcpIpAddress subnet) {
    Policy p;
    p.policyName = name;
    p.isGlobalPolicy = global ? 1 : 0;
    p.subnet = global ? 0 : subnet;
    PolicyCondition c;
    c.optionId = 60;
    c.comparator = PolicyComparator::BeginsWith;
    // The terminating zero is left out, so valueLength is 20 for "PXEClient:Arch:00007" and the
    // prefix can match a client's longer text.
    c.value.assign(data, data + std::strlen(data));
    c.valueLength = static_cast<DWORD>(c.value.size());
    p.conditions.push_back(c);
    p.expressions.push_back({});
    p.enabled = 1;
    return p;
}

// The same text serves as comment and as class data. It is widened character by character, so it
// has to be ASCII.
ClassInfo vendorClass(const wchar_t* name, const char* data) {
    ClassInfo info;
    info.className = name;
    info.classComment = std::wstring(data, data + std::strlen(data));
    info.classData.assign(data, data + std::strlen(data));
    info.classDataLength = static_cast<DWORD>(info.classData.size());
    info.isVendor = 1;
    info.flags = 3;
    return info;
}

// Reads a value through the public calls; a null policy asks for the scope's or server's own
// option. An empty result can mean a failure or a value without text, so the caller has to check
// the code.
std::wstring readValue(DWORD option, const wchar_t* policy, OptionScopeInfo scope, DWORD* code) {
    OptionValue* value = nullptr;
    *code = policy == nullptr
                ? DhcpGetOptionValue(L"127.0.0.1", option, &scope, &value)
                : DhcpV4GetOptionValue(L"127.0.0.1", 0, option, policy, nullptr, &scope, &value);
    std::wstring out;
    if (*code == 0 && !value->value.elements.empty()) {
        // Copied out here because the value is released before the function returns.
        out = value->value.elements.back().text;
    }
    DhcpRpcFreeMemory(value);
    return out;
}

} // namespace

class KeaServerTest : public KeaSuite {
protected:
    // One server serves the whole suite, so a test that stops a daemon has to start it again for
    // the tests that follow. The two subnets are kScope1 and kScope2.
    static void SetUpTestSuite() { StartSuite(keatest::ConfigWithUnrelatedParts(2)); }
    static void TearDownTestSuite() { StopSuite(); }
};

TEST_F(KeaServerTest, ConnectionChecksCredentialsAndReportsTheServersState) {
    struct Case {
        const char* what;
        std::wstring user;
        std::wstring password;
        DWORD expected;
    };
    // HTTP Basic authentication joins name and password with a colon, and the first colon ends the
    // name. A name with a colon in it would arrive as another name and password, so it has to end
    // as a failed logon.
    const Case cases[] = {
        {"right credentials", server->User(), server->Password(), 0},
        {"wrong password", server->User(), server->Password() + L"x", win::ERROR_LOGON_FAILURE},
        {"unknown user", L"nobody", server->Password(), win::ERROR_LOGON_FAILURE},
        {"empty password", server->User(), L"", win::ERROR_LOGON_FAILURE},
        {"user name with a colon", server->User() + L":x", server->Password(), win::ERROR_LOGON_FAILURE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(connect(ServerText(), c.user, c.password), c.expected) << c.what;
    }

    // The management endpoint answers but its DHCP daemon is down.
    ASSERT_TRUE(server->StopDaemon("dhcp4"));
    // The credentials are right and the endpoint answers, yet the connection fails, because the
    // check also covers the state of the DHCP daemon.
    EXPECT_EQ(connect(ServerText(), server->User(), server->Password()), win::RPC_S_SERVER_UNAVAILABLE);
    // The DHCP calls take no credentials of their own. Without impersonation the next call would
    // end in access denied and not in the code expected here.
    ImpersonateAdmin();
    IpArray* subnets = nullptr;
    DWORD resume = 0, read = 0, total = 0;
    EXPECT_EQ(DhcpEnumSubnets(ServerText().c_str(), &resume, 1000, &subnets, &read, &total),
              win::RPC_S_SERVER_UNAVAILABLE);
    ASSERT_TRUE(server->StartDaemon("dhcp4"));

    // Nothing listens on the port.
    ASSERT_TRUE(server->StopDaemon("agent"));
    // With the endpoint gone the connection reports a bad path, not an unavailable server as
    // before. The enumeration below gives the same code in both situations.
    EXPECT_EQ(connect(ServerText(), server->User(), server->Password()), win::ERROR_BAD_NETPATH);
    EXPECT_NE(dhcpsapi::kea::LastKeaDiagnostic().find("connect"), std::string::npos)
        << dhcpsapi::kea::LastKeaDiagnostic();
    EXPECT_EQ(DhcpEnumSubnets(ServerText().c_str(), &resume, 1000, &subnets, &read, &total),
              win::RPC_S_SERVER_UNAVAILABLE);
    ASSERT_TRUE(server->StartDaemon("agent"));
    EXPECT_EQ(connect(ServerText(), server->User(), server->Password()), 0u);
}

TEST_F(KeaServerTest, CallsRunUnderTheImpersonatedCredentials) {
    IpArray* subnets = nullptr;
    DWORD resume = 0, read = 0, total = 0;
    // Nobody is impersonated yet, and the test relies on starting that way. Missing and wrong
    // credentials give the same code.
    EXPECT_EQ(DhcpEnumSubnets(ServerText().c_str(), &resume, 1000, &subnets, &read, &total),
              win::ERROR_ACCESS_DENIED);
    Impersonate(server->User(), L"wrong");
    EXPECT_EQ(DhcpEnumSubnets(ServerText().c_str(), &resume, 1000, &subnets, &read, &total),
              win::ERROR_ACCESS_DENIED);
    ImpersonateAdmin();
    // Fatal on failure, because the array is read next.
    ASSERT_EQ(DhcpEnumSubnets(ServerText().c_str(), &resume, 1000, &subnets, &read, &total), 0u);
    EXPECT_EQ(subnets->elements, (std::vector<DhcpIpAddress>{kScope1, kScope2}));
    EXPECT_EQ(total, 2u);
    DhcpRpcFreeMemory(subnets);
}

TEST_F(KeaServerTest, ReadsAnswerWithTheWindowsCodes) {
    ImpersonateAdmin();
    DWORD code = 0;
    const OptionScopeInfo global{};
    const OptionScopeInfo scope1{OptionScopeType::Subnet, kScope1};
    const OptionScopeInfo missing{OptionScopeType::Subnet, 0x0A090900};
    readValue(67, nullptr, global, &code);
    EXPECT_EQ(code, win::ERROR_DHCP_OPTION_NOT_PRESENT);
    readValue(66, nullptr, scope1, &code);
    EXPECT_EQ(code, win::ERROR_DHCP_OPTION_NOT_PRESENT);
    readValue(66, nullptr, missing, &code);
    EXPECT_EQ(code, win::ERROR_DHCP_SUBNET_NOT_PRESENT);
    readValue(67, L"PXEClient (UEFI x64)", global, &code);
    EXPECT_EQ(code, win::ERROR_DHCP_POLICY_NOT_FOUND);
    readValue(67, L"PXEClient (UEFI x64)", scope1, &code);
    EXPECT_EQ(code, win::ERROR_DHCP_POLICY_NOT_FOUND);
    // Both the subnet and the policy are missing here, and it is the subnet that gets reported.
    readValue(67, L"PXEClient (UEFI x64)", missing, &code);
    EXPECT_EQ(code, win::ERROR_DHCP_SUBNET_NOT_PRESENT);
}

// Every kind of write, each checked against the server: what the program does not own stays
// exactly as it was, the values read back, and the same writes again send nothing.
TEST_F(KeaServerTest, WritesTouchOnlyTheProgramsPartsAndRepeatSilently) {
    ImpersonateAdmin();
    // The starting configuration without the program's parts, as text. The JSON library keeps the
    // keys of an object sorted, so equal content gives equal text.
    const std::string unrelated = keatest::WithoutOwnedParts(base).dump();
    const OptionScopeInfo global{};
    const OptionScopeInfo scope1{OptionScopeType::Subnet, kScope1};
    const OptionScopeInfo scope2{OptionScopeType::Subnet, kScope2};
    const ClassInfo x64Class = vendorClass(L"PXEClient (UEFI x64)", "PXEClient:Arch:00007");
    const ClassInfo biosClass = vendorClass(L"PXEClient (BIOS x86 & x64)", "PXEClient:Arch:00000");
    const Policy x64Scope = archPolicy(L"PXEClient (UEFI x64)", "PXEClient:Arch:00007", false, kScope1);
    const Policy biosServer = archPolicy(L"PXEClient (BIOS x86 & x64)", "PXEClient:Arch:00000", true, 0);
    const OptionData x64File = text(L"EFI\\Boot\\bootx64.efi");
    const OptionData biosFile = text(L"boot\\pxeboot.n12");
    const OptionData tftp = text(L"10.0.0.5");
    const OptionData plainFile = text(L"plain\\file.0");

    // first is the code expected from the first run of the call, again the code from its
    // repetition. Creating a class or policy twice is an error, while setting the same value twice
    // is not.
    struct Step {
        const char* what;
        std::function<DWORD()> call;
        DWORD first;
        DWORD again;
    };
    const wchar_t* target = L"127.0.0.1";
    // The order matters: an option under a policy has to follow the step that creates the policy,
    // or it ends in policy not found. The functions capture by reference, so the objects above
    // must live as long as this list.
    const std::vector<Step> steps = {
        {"vendor class x64", [&] { return DhcpCreateClass(target, 0, &x64Class); }, 0,
         win::ERROR_DHCP_CLASS_ALREADY_EXISTS},
        {"vendor class bios", [&] { return DhcpCreateClass(target, 0, &biosClass); }, 0,
         win::ERROR_DHCP_CLASS_ALREADY_EXISTS},
        {"scope policy", [&] { return DhcpV4CreatePolicy(target, &x64Scope); }, 0,
         win::ERROR_DHCP_POLICY_EXISTS},
        {"server policy", [&] { return DhcpV4CreatePolicy(target, &biosServer); }, 0,
         win::ERROR_DHCP_POLICY_EXISTS},
        {"scope policy 67",
         [&] {
             return DhcpV4SetOptionValue(target, 0, 67, L"PXEClient (UEFI x64)", nullptr, &scope1, &x64File);
         },
         0, 0},
        {"scope policy 66",
         [&] {
             return DhcpV4SetOptionValue(target, 0, 66, L"PXEClient (UEFI x64)", nullptr, &scope1, &tftp);
         },
         0, 0},
        {"server policy 67",
         [&] {
             // The policy was created at the server level, so its option is addressed with the
             // global scope.
             return DhcpV4SetOptionValue(target, 0, 67, L"PXEClient (BIOS x86 & x64)", nullptr, &global,
                                         &biosFile);
         },
         0, 0},
        {"scope option 67", [&] { return DhcpSetOptionValue(target, 67, &scope2, &plainFile); }, 0, 0},
        {"server option 66", [&] { return DhcpSetOptionValue(target, 66, &global, &tftp); }, 0, 0},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.call(), step.first) << step.what << ": " << dhcpsapi::kea::LastKeaDiagnostic();
        // Taken from the server directly and not through the calls under test, so that a wrong
        // picture inside the program cannot hide a change.
        const json now = server->ConfigGet();
        EXPECT_EQ(keatest::WithoutOwnedParts(now).dump(), unrelated) << "after " << step.what;
    }

    DWORD code = 0;
    EXPECT_EQ(readValue(67, L"PXEClient (UEFI x64)", scope1, &code), L"EFI\\Boot\\bootx64.efi");
    EXPECT_EQ(readValue(66, L"PXEClient (UEFI x64)", scope1, &code), L"10.0.0.5");
    EXPECT_EQ(readValue(67, L"PXEClient (BIOS x86 & x64)", global, &code), L"boot\\pxeboot.n12");
    EXPECT_EQ(readValue(67, nullptr, scope2, &code), L"plain\\file.0");
    EXPECT_EQ(readValue(66, nullptr, global, &code), L"10.0.0.5");

    // The layout Kea applies on the wire: scope policy, the administrator's class, the scope's
    // own options, the server policy.
    const json now = server->ConfigGet();
    // The first subnet got its values under a policy, so it has no "scope options" class.
    EXPECT_EQ(now["subnet4"][0]["require-client-classes"],
              json::parse(R"(["PXEClient (UEFI x64) [10.0.0.0]", "PXEClient (BIOS x86 & x64) [server]"])"));
    // The plain option 67 of this scope sits in a class behind "voip" and before the server
    // policy, which both subnets require.
    EXPECT_EQ(now["subnet4"][1]["require-client-classes"],
              json::parse(R"(["voip", "scope options [10.0.1.0]", "PXEClient (BIOS x86 & x64) [server]"])"));

    // On the second run the four creations are refused and the five set calls find their values in
    // place, so the counters must not move.
    const auto before = Backend()->GetCounters();
    for (const Step& step : steps) {
        EXPECT_EQ(step.call(), step.again) << step.what << " again";
    }
    const auto after = Backend()->GetCounters();
    EXPECT_EQ(after.configSets, before.configSets);
    EXPECT_EQ(after.configWrites, before.configWrites);
    EXPECT_EQ(server->ConfigGet(), now);
}

TEST_F(KeaServerTest, ValuesAClientCannotUseAreRefusedBeforeSending) {
    ImpersonateAdmin();
    const OptionScopeInfo scope1{OptionScopeType::Subnet, kScope1};
    // There may be no backend before the first DHCP call, and the count then starts from zero.
    const auto before = Backend() ? Backend()->GetCounters() : dhcpsapi::kea::KeaDhcpBackend::Counters{};
    const OptionData tooLong = text(std::wstring(256, L'a'));
    const OptionData empty = text(L"");
    EXPECT_EQ(DhcpSetOptionValue(L"127.0.0.1", 67, &scope1, &tooLong), win::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DhcpSetOptionValue(L"127.0.0.1", 67, &scope1, &empty), win::ERROR_INVALID_PARAMETER);
    const OptionData longest = text(std::wstring(255, L'a'));
    EXPECT_EQ(DhcpSetOptionValue(L"127.0.0.1", 67, &scope1, &longest), 0u);
    // One more than before: the value of 255 characters was sent, the one of 256 and the empty one
    // were not.
    EXPECT_EQ(Backend()->GetCounters().configSets, before.configSets + 1);
}

// A write goes onto the server's configuration as it is, keeping what someone else changed
// since the read; a change to what the write touches refuses it until the server is read again.
TEST_F(KeaServerTest, AChangeBySomeoneElseIsKeptOrReportedNeverOverwritten) {
    ImpersonateAdmin();
    // Used for its side effect, which is that the program reads the server's configuration again.
    // The array itself is released at once.
    const auto enumerate = [] {
        IpArray* subnets = nullptr;
        DWORD resume = 0, read = 0, total = 0;
        const DWORD code = DhcpEnumSubnets(ServerText().c_str(), &resume, 1000, &subnets, &read, &total);
        DhcpRpcFreeMemory(subnets);
        return code;
    };
    ASSERT_EQ(enumerate(), 0u);

    json theirs = base;
    // Changed on the server after the program's read, so the program's picture is out of date when
    // it creates the class. The class has nothing to do with this scope, so the write goes through
    // and the note stays.
    theirs["subnet4"][1]["user-context"] = {{"note", "theirs"}};
    std::string error;
    ASSERT_TRUE(server->ConfigSet(theirs, &error)) << error;
    const ClassInfo x64Class = vendorClass(L"PXEClient (UEFI x64)", "PXEClient:Arch:00007");
    EXPECT_EQ(DhcpCreateClass(L"127.0.0.1", 0, &x64Class), 0u) << dhcpsapi::kea::LastKeaDiagnostic();
    json now = server->ConfigGet();
    EXPECT_EQ(now["subnet4"][1]["user-context"], theirs["subnet4"][1]["user-context"]);
    EXPECT_EQ(now["client-classes"].back()["name"], "PXEClient (UEFI x64)");

    // Someone sets the scope's boot file by hand; the program's write of it is refused.
    now["subnet4"][0]["option-data"].push_back({{"name", "boot-file-name"}, {"data", "theirs.0"}});
    ASSERT_TRUE(server->ConfigSet(now, &error)) << error;
    // Read back and not taken from now, because the server may add defaults to what it was sent.
    const json theirsNow = server->ConfigGet();
    const OptionScopeInfo scope1{OptionScopeType::Subnet, kScope1};
    const OptionData mine = text(L"mine.0");
    EXPECT_EQ(DhcpSetOptionValue(L"127.0.0.1", 67, &scope1, &mine), win::ERROR_RETRY);
    EXPECT_NE(dhcpsapi::kea::LastKeaDiagnostic().find("scope 10.0.0.0"), std::string::npos)
        << dhcpsapi::kea::LastKeaDiagnostic();
    // Trying again is not enough, since a refusal does not refresh what the program knows.
    EXPECT_EQ(DhcpSetOptionValue(L"127.0.0.1", 67, &scope1, &mine), win::ERROR_RETRY)
        << "until the server is read again";
    EXPECT_EQ(server->ConfigGet(), theirsNow);

    // After this read the program knows of "theirs.0", so the same write now replaces it.
    ASSERT_EQ(enumerate(), 0u);
    EXPECT_EQ(DhcpSetOptionValue(L"127.0.0.1", 67, &scope1, &mine), 0u);
    DWORD code = 0;
    EXPECT_EQ(readValue(67, nullptr, scope1, &code), L"mine.0");
}

// Credentials go over plain HTTP only to loopback unless allowed. Run in a network namespace
// of its own, so that nothing could leave the machine even if the check failed.
TEST_F(KeaServerTest, PlainHttpToAnotherHostNeedsTheExplicitOptIn) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a private network namespace";
    }
    DWORD refused = 0, allowed = 0;
    std::string refusedWhy;
    // unshare moves the calling thread alone into the new namespace, so the rest of the test
    // program keeps its network.
    std::thread isolated([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            // The value marks a failed unshare for the check after the join; an assertion here
            // would leave the lambda and not the test.
            refused = allowed = ~0u;
            return;
        }
        refused = connect(L"10.213.7.7", server->User(), server->Password());
        // Saved before the second attempt, which may leave another diagnostic.
        refusedWhy = dhcpsapi::kea::LastKeaDiagnostic();
        setenv("BWR_DHCP_ALLOW_PLAIN_HTTP", "1", 1);
        dhcpsapi::kea::InstallKeaServerAccess();
        allowed = connect(L"10.213.7.7", server->User(), server->Password());
    });
    isolated.join();
    // The environment belongs to the whole process and not to the thread, so the setting would
    // otherwise reach the tests that follow.
    unsetenv("BWR_DHCP_ALLOW_PLAIN_HTTP");
    ASSERT_NE(refused, ~0u) << "unshare failed";
    EXPECT_EQ(refused, win::ERROR_ACCESS_DENIED);
    EXPECT_NE(refusedWhy.find("BWR_DHCP_ALLOW_PLAIN_HTTP"), std::string::npos) << refusedWhy;
    // Allowed, it tries: the private namespace has no route anywhere.
    EXPECT_EQ(allowed, win::ERROR_BAD_NETPATH);
}

// The management endpoint over HTTPS: the server's certificate is checked against the given
// CA file.
class KeaTlsTest : public KeaSuite {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the X characters in place, so it needs a writable array.
        char pattern[] = "/tmp/bwr-kea-tls-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            startError = "cannot make a temporary folder";
            return;
        }
        folder = pattern;
        // The certificate is self-signed, so the same file can serve the client as its CA file.
        // The address is given in subjectAltName because the client connects by number, and an IP
        // address is checked against that entry. With -nodes the key has no passphrase and can be
        // loaded unattended.
        const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                    "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                                    folder + "/key.pem -out " + folder + "/cert.pem >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            skipReason = "openssl cannot make a test certificate";
            return;
        }
        keatest::StartOptions options;
        options.tlsCert = folder + "/cert.pem";
        options.tlsKey = folder + "/key.pem";
        StartSuite(keatest::PlainConfig(1), options);
    }
    static void TearDownTestSuite() {
        // Stopped first, because the server was started with the certificate and key in this
        // folder.
        StopSuite();
        std::system(("rm -rf " + folder).c_str());
    }
    static inline std::string folder;
};

TEST_F(KeaTlsTest, CertificateIsChecked) {
    struct Case {
        const char* scheme;
        bool withCa;
        DWORD expected;
    };
    // Without the CA file the certificate is not accepted and access is denied, although the
    // credentials are right. Plain HTTP to a port that expects TLS gets no usable answer and ends
    // as a dropped connection.
    const Case cases[] = {
        {"https", true, 0},
        {"https", false, win::ERROR_ACCESS_DENIED},
        {"http", false, win::ERROR_NETNAME_DELETED},
    };
    for (const Case& c : cases) {
        setenv("BWR_DHCP_SCHEME", c.scheme, 1);
        if (c.withCa) {
            setenv("BWR_DHCP_CA_FILE", (folder + "/cert.pem").c_str(), 1);
        } else {
            // Removes what the first row set; the second row would otherwise still find the CA
            // file.
            unsetenv("BWR_DHCP_CA_FILE");
        }
        // Takes up the changed settings, so it has to come after them and before the connection.
        dhcpsapi::kea::InstallKeaServerAccess();
        EXPECT_EQ(connect(ServerText(), server->User(), server->Password()), c.expected)
            << c.scheme << (c.withCa ? " with CA" : "") << ": " << dhcpsapi::kea::LastKeaDiagnostic();
    }
    // The last row left the scheme at http and no CA file, so both are set again before a DHCP
    // call is made over TLS.
    setenv("BWR_DHCP_SCHEME", "https", 1);
    setenv("BWR_DHCP_CA_FILE", (folder + "/cert.pem").c_str(), 1);
    dhcpsapi::kea::InstallKeaServerAccess();
    ImpersonateAdmin();
    IpArray* subnets = nullptr;
    DWORD resume = 0, read = 0, total = 0;
    EXPECT_EQ(DhcpEnumSubnets(ServerText().c_str(), &resume, 1000, &subnets, &read, &total), 0u);
    EXPECT_EQ(read, 1u);
    DhcpRpcFreeMemory(subnets);
}
