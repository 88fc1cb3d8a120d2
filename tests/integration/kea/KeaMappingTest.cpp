// The parts of the Kea backend that need no server: endpoint settings, the reading of class
// tests, the writing of policies and option values, and the layout of required classes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <nlohmann/json.hpp>

#include "KeaWrites.h"
#include "platform/dhcpsapi/kea/KeaChangeSet.h"
#include "platform/dhcpsapi/kea/KeaConfigEdit.h"
#include "platform/dhcpsapi/kea/KeaConfigModel.h"
#include "platform/dhcpsapi/kea/KeaConfigView.h"
#include "platform/dhcpsapi/kea/KeaEndpoint.h"
#include "platform/dhcpsapi/kea/KeaTransport.h"

using namespace dhcpsapi;
using namespace dhcpsapi::kea;
using keatest::archPolicy;
using keatest::subnetScope;
using keatest::text;
using nlohmann::json;

namespace {

// Holds one environment variable at a given value until the end of the block, then puts back what
// was there before. A null value removes the variable for that time, which is not the same as
// setting it to an empty string.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied before the variable is changed, because the pointer from getenv may no longer
            // hold after setenv or unsetenv.
            old_ = old;
        }
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    }
    // An empty old_ means the variable did not exist, so it is removed again instead of being left
    // behind empty.
    ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    // The name is not copied, so it must outlive the object; the string literals used below do.
    const char* name_;
    std::optional<std::string> old_;
};

// Reads one option through the view. An empty policy name asks for the scope's or server's own
// value, another name for the value set under that policy. The text of the first element is
// narrowed character by character, which suits the ASCII values used here. A failure returns an
// empty string, so the caller has to look at code to tell it from an empty value.
std::string read(const KeaConfigView& view, DWORD option, const std::wstring& policy,
                 const OptionScopeInfo& scope, DWORD* code) {
    OptionValue value;
    *code = policy.empty() ? view.GetOptionValue(option, scope, &value)
                           : view.GetPolicyOptionValue(option, policy, scope, &value);
    return *code == 0 ? std::string(value.value.elements[0].text.begin(), value.value.elements[0].text.end())
                      : std::string();
}

} // namespace

TEST(KeaEndpointTest, EnvironmentSettingsAndCredentialTransport) {
    // A null in the first four fields leaves that variable unset, so the default applies. The
    // fields url and refused are not looked at where valid is false.
    struct Case {
        const char* port;
        const char* scheme;
        const char* allow;
        const char* service;
        const char* server;
        bool valid;
        std::string url;
        bool refused;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, "127.0.0.1", true, "http://127.0.0.1:8000/", false},
        {"18001", "https", nullptr, "dhcp4", "10.1.2.3", true, "https://10.1.2.3:18001/", false},
        {nullptr, nullptr, nullptr, nullptr, "10.1.2.3", true, "http://10.1.2.3:8000/", true},
        {nullptr, "HTTP", "1", "none", "10.1.2.3", true, "http://10.1.2.3:8000/", false},
        {nullptr, nullptr, "0", nullptr, "192.168.0.1", true, "http://192.168.0.1:8000/", true},
        {nullptr, nullptr, nullptr, nullptr, "::1", true, "http://[::1]:8000/", false},
        {nullptr, nullptr, nullptr, nullptr, "127.9.9.9", true, "http://127.9.9.9:8000/", false},
        {"0", nullptr, nullptr, nullptr, "127.0.0.1", false, "", false},
        {"8000x", nullptr, nullptr, nullptr, "127.0.0.1", false, "", false},
        {nullptr, "ftp", nullptr, nullptr, "127.0.0.1", false, "", false},
        {nullptr, nullptr, "yes", nullptr, "127.0.0.1", false, "", false},
        {nullptr, nullptr, nullptr, "dhcp6", "127.0.0.1", false, "", false},
        {nullptr, nullptr, nullptr, nullptr, "10.0.0.1/evil", false, "", false},
        {nullptr, nullptr, nullptr, nullptr, "", false, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " port " + (c.port ? c.port : "-"));
        // All four objects live until the end of this pass, so a row inherits nothing from the row
        // before it or from the environment the tests were started in.
        ScopedEnv port("BWR_DHCP_PORT", c.port), scheme("BWR_DHCP_SCHEME", c.scheme),
            allow("BWR_DHCP_ALLOW_PLAIN_HTTP", c.allow), service("BWR_DHCP_SERVICE", c.service);
        EndpointResult result = EndpointFromEnvironment(c.server);
        ASSERT_EQ(result.endpoint.has_value(), c.valid) << result.error;
        if (!c.valid) {
            EXPECT_FALSE(result.error.empty());
            continue;
        }
        EXPECT_EQ(result.endpoint->Url(), c.url);
        // The refusal is a text with the reason; an empty one means the credentials may be sent.
        EXPECT_EQ(!CredentialTransportRefusal(*result.endpoint).empty(), c.refused);
    }
}

// The first rows cover the padding: one byte ends in two equals signs, two bytes in one, three
// bytes in none. The last row has the user:password form that HTTP Basic authentication encodes;
// its 17 bytes make six groups of four characters, the last padded once.
TEST(KeaEndpointTest, Base64OfCredentials) {
    const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                         {"a", "YQ=="},
                                                         {"ab", "YWI="},
                                                         {"abc", "YWJj"},
                                                         {"pxe-admin:s3cret!", "cHhlLWFkbWluOnMzY3JldCE="}};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(Base64(in), out) << in;
    }
}

// The option compared and the literal both count, and the result has the 20 characters of the form
// PXEClient:Arch:00007. A hex literal is read like a quoted one, a longer literal is cut to 20
// characters, and a number compared with option 93 is padded to five digits, so 0x0007 becomes
// 00007. A further condition after "and" does not hide the match, while the same literal on option
// 61 gives nothing.
TEST(KeaMappingTest, ClassTestsRecognisedAsArchitectures) {
    const std::pair<std::string, std::string> cases[] = {
        {"substring(option[60].hex,0,20) == 'PXEClient:Arch:00007'", "PXEClient:Arch:00007"},
        {"substring(option[60].hex,0,20) == 0x505845436C69656E743A417263683A3030303036",
         "PXEClient:Arch:00006"},
        {"option[60].text == 'PXEClient:Arch:00000:UNDI:002001'", "PXEClient:Arch:00000"},
        {"option[93].hex == 0x0007", "PXEClient:Arch:00007"},
        {"option[93].hex == 0x0000 and not member('KNOWN')", "PXEClient:Arch:00000"},
        {"option[60].text == 'MSFT 5.0'", ""},
        {"member('ALL')", ""},
        {"substring(option[61].hex,0,20) == 'PXEClient:Arch:00007'", ""},
    };
    for (const auto& [test, prefix] : cases) {
        EXPECT_EQ(ArchPrefixOfTest(test).value_or(""), prefix) << test;
    }
    EXPECT_EQ(ArchPrefixOfName("PXEClient (BIOS x86 & x64)").value_or(""), "PXEClient:Arch:00000");
    EXPECT_EQ(ArchPrefixOfName("PXEClient (UEFI x64)").value_or(""), "PXEClient:Arch:00007");
    EXPECT_FALSE(ArchPrefixOfName("PXEClient").has_value());
}

TEST(KeaMappingTest, SubnetAddresses) {
    const std::pair<const char*, std::optional<DhcpIpAddress>> cases[] = {
        {"10.0.0.0/24", 0x0A000000u}, {"10.0.0.77/24", 0x0A000000u}, {"192.168.1.128/25", 0xC0A80180u},
        {"10.0.0.0/0", 0u},           {"10.0.0.0/33", std::nullopt}, {"10.0.0/24", std::nullopt},
        {"", std::nullopt},           {"10.0.0.0/", std::nullopt},
    };
    for (const auto& [text, network] : cases) {
        EXPECT_EQ(SubnetNetwork(text), network) << text;
    }
}

TEST(KeaMappingTest, PolicyConditionsBecomeClassTests) {
    // The substring length in the expected test is the length of the policy's value, 20 bytes
    // here.
    Policy p = archPolicy("p", "PXEClient:Arch:00007", false, 0);
    EXPECT_EQ(TestOfPolicy(p).test, "substring(option[60].hex,0,20) == 'PXEClient:Arch:00007'");

    // Two conditions under an AND, one of them on bytes that cannot be quoted.
    PolicyCondition mac;
    // The three bytes become the literal 0x00155D with a substring length of 3, and the negated
    // comparator wraps the whole comparison in "not".
    mac.type = PolicyAttributeType::HardwareAddress;
    mac.comparator = PolicyComparator::NotBeginsWith;
    mac.value = {0x00, 0x15, 0x5D};
    mac.valueLength = 3;
    p.conditions.push_back(mac);
    // The operator belongs to the expression and not to a condition. Both conditions get
    // parentheses, so the "not" of the second reaches no further than its own.
    p.expressions[0].op = PolicyOperator::And;
    EXPECT_EQ(TestOfPolicy(p).test, "(substring(option[60].hex,0,20) == 'PXEClient:Arch:00007') and "
                                    "(not (substring(pkt4.mac,0,3) == 0x00155D))");

    // A policy without conditions applies to every client. ALL is the class Kea itself puts every
    // packet in, so the test holds without looking at an option.
    Policy none;
    none.policyName = L"all";
    EXPECT_EQ(TestOfPolicy(none).test, "member('ALL')");

    Policy vendor = archPolicy("v", "x", false, 0);
    // A condition with a vendor name gives an error text and not a test that leaves the
    // restriction out.
    vendor.conditions[0].vendorName = L"Contoso";
    EXPECT_FALSE(TestOfPolicy(vendor).error.empty());
}

TEST(KeaMappingTest, OptionValuesAClientCanUse) {
    // A row builds its value from count copies of one element. Length is counted in UTF-8 bytes,
    // since a DHCP option states its length in a single byte: 255 letters pass and 256 do not. An
    // empty string and a value of two strings are refused too.
    struct Case {
        OptionDataElement element;
        int count;
        std::string text;
        bool csv;
        bool ok;
    };
    auto str = [](std::wstring t) {
        OptionDataElement e;
        e.type = OptionDataType::String;
        e.text = std::move(t);
        return e;
    };
    OptionDataElement ip;
    ip.type = OptionDataType::IpAddress;
    ip.number = 0x0A000105;
    OptionDataElement bin;
    // Binary data is written as hex digits, and csvFormat false tells Kea to read them as such.
    bin.type = OptionDataType::Binary;
    bin.binary = {0xDE, 0xAD};
    const Case cases[] = {
        {str(L"boot\\pxeboot.n12"), 1, "boot\\pxeboot.n12", true, true},
        {str(std::wstring(255, L'a')), 1, std::string(255, 'a'), true, true},
        {str(std::wstring(256, L'a')), 1, "", true, false},
        {str(std::wstring(128, L'\u00e9')), 1, "", true, false}, // 256 bytes in UTF-8
        {str(L""), 1, "", true, false},
        {str(L"a"), 2, "", true, false},
        {ip, 1, "10.0.1.5", true, true},
        {bin, 1, "DEAD", false, true},
    };
    for (const Case& c : cases) {
        OptionData data;
        for (int i = 0; i < c.count; ++i) {
            data.elements.push_back(c.element);
        }
        OptionDataText out = TextOfOptionData(data);
        EXPECT_EQ(out.error.empty(), c.ok) << out.error;
        if (c.ok) {
            EXPECT_EQ(out.text, c.text);
            EXPECT_EQ(out.csvFormat, c.csv);
        }
    }
}

// A scope policy, a server policy and a scope option written into a subnet that already
// carries an administrator's class and its own option 66: the subnet requires them in the
// Windows order, its own 66 moves into the scope options, and the reads find every value.
TEST(KeaMappingTest, WritesKeepWindowsPrecedenceAndReadBack) {
    json dhcp4 = json::parse(R"J({
      "client-classes": [{"name": "phones", "test": "option[60].text == 'phone'", "only-if-required": true,
                          "option-data": [{"code": 66, "data": "9.9.9.9"}]}],
      "option-data": [{"name": "domain-name", "data": "example.org"}],
      "subnet4": [{"id": 1, "subnet": "10.0.0.0/24", "require-client-classes": ["phones"],
                   "option-data": [{"code": 66, "data": "10.0.0.9"}, {"code": 3, "data": "10.0.0.1"}]},
                  {"id": 2, "subnet": "10.0.1.0/24"}]})J");
    // Copied before the edits, because they are made in dhcp4 itself.
    const json untouched = dhcp4;
    KeaConfigEdit edit(dhcp4, KeaDialect{});
    const DhcpIpAddress s1 = 0x0A000000, s2 = 0x0A000100;
    EXPECT_EQ(edit.CreatePolicy(archPolicy("PXEClient (UEFI x64)", "PXEClient:Arch:00007", false, s1)), 0u);
    EXPECT_EQ(edit.CreatePolicy(archPolicy("PXEClient (UEFI x64)", "PXEClient:Arch:00007", false, s1)),
              win::ERROR_DHCP_POLICY_EXISTS);
    EXPECT_EQ(
        edit.CreatePolicy(archPolicy("PXEClient (UEFI x64)", "PXEClient:Arch:00007", false, 0x0B000000)),
        win::ERROR_DHCP_SUBNET_NOT_PRESENT);
    EXPECT_EQ(edit.CreatePolicy(archPolicy("PXEClient (UEFI x86)", "PXEClient:Arch:00006", true, 0)), 0u);
    EXPECT_EQ(
        edit.SetOptionValue(67, L"PXEClient (UEFI x64)", subnetScope(s1), text(L"EFI\\Boot\\bootx64.efi")),
        0u);
    EXPECT_EQ(
        edit.SetOptionValue(67, L"PXEClient (UEFI x86)", OptionScopeInfo{}, text(L"EFI\\Boot\\bootia32.efi")),
        0u);
    // This policy was not created above, and writing an option does not create it.
    EXPECT_EQ(edit.SetOptionValue(67, L"PXEClient (BIOS x86 & x64)", subnetScope(s1), text(L"x")),
              win::ERROR_DHCP_POLICY_NOT_FOUND);
    EXPECT_EQ(edit.SetOptionValue(67, L"", subnetScope(s1), text(L"plain.efi")), 0u);
    EXPECT_EQ(edit.SetOptionValue(67, L"", subnetScope(0x0B000000), text(L"x")),
              win::ERROR_DHCP_SUBNET_NOT_PRESENT);
    edit.ArrangeRequiredClasses();

    const json& subnet1 = dhcp4["subnet4"][0];
    // The scope's policy comes first, then the administrator's class, the scope's own options and
    // last the server's policy. The position matters where several classes carry the same option,
    // as "phones" and the scope options both do with 66.
    EXPECT_EQ(subnet1["require-client-classes"],
              json::parse(R"J(["PXEClient (UEFI x64) [10.0.0.0]", "phones", "scope options [10.0.0.0]",
                              "PXEClient (UEFI x86) [server]"])J"));
    EXPECT_EQ(dhcp4["subnet4"][1]["require-client-classes"],
              json::parse(R"J(["PXEClient (UEFI x86) [server]"])J"));
    // The subnet keeps its other options; its own 66 now sits behind its policies.
    EXPECT_EQ(subnet1["option-data"], json::parse(R"J([{"code": 3, "data": "10.0.0.1"}])J"));

    // The view gets a copy, so the writes further down do not reach it.
    KeaConfigView view(std::make_shared<const json>(dhcp4));
    EXPECT_EQ(view.Subnets(), (std::vector<DhcpIpAddress>{s1, s2}));
    DWORD code = 0;
    EXPECT_EQ(read(view, 67, L"PXEClient (UEFI x64)", subnetScope(s1), &code), "EFI\\Boot\\bootx64.efi");
    // The policy holds 67 but not 66, and the read does not fall back to the scope's own 66.
    EXPECT_EQ(read(view, 66, L"PXEClient (UEFI x64)", subnetScope(s1), &code), "");
    EXPECT_EQ(code, win::ERROR_DHCP_OPTION_NOT_PRESENT);
    EXPECT_EQ(read(view, 67, L"PXEClient (UEFI x86)", OptionScopeInfo{}, &code), "EFI\\Boot\\bootia32.efi");
    // A server policy is not found when asked for in a scope, although its class is required
    // there. The returned text is ignored, as the code is what counts.
    read(view, 67, L"PXEClient (UEFI x86)", subnetScope(s1), &code);
    EXPECT_EQ(code, win::ERROR_DHCP_POLICY_NOT_FOUND);
    EXPECT_EQ(read(view, 67, L"", subnetScope(s1), &code), "plain.efi");
    // Still read as the scope's own option, although the value has moved from the subnet's
    // option-data into a class.
    EXPECT_EQ(read(view, 66, L"", subnetScope(s1), &code), "10.0.0.9");
    read(view, 67, L"", subnetScope(s2), &code);
    EXPECT_EQ(code, win::ERROR_DHCP_OPTION_NOT_PRESENT);
    read(view, 67, L"", subnetScope(0x0B000000), &code);
    EXPECT_EQ(code, win::ERROR_DHCP_SUBNET_NOT_PRESENT);

    // Everything that is not the program's is as it was.
    EXPECT_EQ(dhcp4["client-classes"][0], untouched["client-classes"][0]);
    EXPECT_EQ(dhcp4["option-data"], untouched["option-data"]);

    // Writing the same values again changes nothing.
    const json before = dhcp4;
    EXPECT_EQ(
        edit.SetOptionValue(67, L"PXEClient (UEFI x64)", subnetScope(s1), text(L"EFI\\Boot\\bootx64.efi")),
        0u);
    EXPECT_EQ(edit.SetOptionValue(67, L"", subnetScope(s1), text(L"plain.efi")), 0u);
    edit.ArrangeRequiredClasses();
    // Arrays are compared in order, so a class added twice or a list arranged differently would
    // show here.
    EXPECT_EQ(dhcp4, before);
}

// The writes of one update, checked against the configuration read, made again on the server's
// configuration as it is at the end: someone else's edits elsewhere are kept, an edit of what the
// update touches refuses it.
TEST(KeaMappingTest, ChangeSetKeepsOtherEditsAndRefusesConflictingOnes) {
    // The raw string has the delimiter J because the class test contains a closing parenthesis
    // followed by a quote, which would otherwise end it.
    const json read = json::parse(R"J({"valid-lifetime": 3600,
      "client-classes": [{"name": "voip", "test": "member('ALL')"}],
      "subnet4": [{"id": 1, "subnet": "10.0.0.0/24", "option-data": [{"code": 3, "data": "10.0.0.1"}]},
                  {"id": 2, "subnet": "10.0.1.0/24", "require-client-classes": ["voip"]}]})J");
    const DhcpIpAddress s1 = 0x0A000000;
    // The change set works on its own copy, so read stays as it was and can be the starting point
    // of the cases below.
    KeaChangeSet changes(std::make_shared<const json>(read), KeaDialect{});
    std::string error;
    ClassInfo vendor;
    vendor.className = L"PXEClient (UEFI x64)";
    vendor.classData.assign(20, 'x');
    vendor.classDataLength = 20;
    vendor.isVendor = 1;
    const Policy policy = archPolicy("PXEClient (UEFI x64)", "PXEClient:Arch:00007", false, s1);
    // Apply runs the function on the change set's configuration and passes its code back. The
    // function is run again by the replay, so it captures copies and does not depend on local
    // variables.
    EXPECT_EQ(changes.Apply(
                  "class", [=](KeaConfigEdit& e) { return e.CreateClass(vendor); }, &error),
              0u);
    EXPECT_EQ(changes.Apply(
                  "policy", [=](KeaConfigEdit& e) { return e.CreatePolicy(policy); }, &error),
              0u);
    // Answered on the configuration as the earlier writes left it.
    EXPECT_EQ(changes.Apply(
                  "policy", [=](KeaConfigEdit& e) { return e.CreatePolicy(policy); }, &error),
              win::ERROR_DHCP_POLICY_EXISTS);
    EXPECT_EQ(changes.Apply(
                  "67",
                  [](KeaConfigEdit& e) {
                      return e.SetOptionValue(67, L"PXEClient (UEFI x64)", subnetScope(0x0A000000),
                                              text(L"EFI\\Boot\\bootx64.efi"));
                  },
                  &error),
              0u);
    // A failed write returns its code and a reason. The replays below still have to succeed, so it
    // must not be among the writes made again.
    EXPECT_EQ(changes.Apply(
                  "bad",
                  [](KeaConfigEdit& e) {
                      return e.SetOptionValue(67, L"no such policy", subnetScope(0x0A000000), text(L"x"));
                  },
                  &error),
              win::ERROR_DHCP_POLICY_NOT_FOUND);
    EXPECT_FALSE(error.empty());

    // The edit is what someone else does to the server's configuration after the read; conflict
    // says whether that touches what the update touches.
    struct Case {
        const char* what;
        std::function<void(json&)> edit;
        bool conflict;
    };
    const Case cases[] = {
        {"nothing", [](json&) {}, false},
        {"the lease time", [](json& c) { c["valid-lifetime"] = 7200; }, false},
        {"another scope's boot file",
         [](json& c) { c["subnet4"][1]["option-data"] = json::parse(R"([{"code": 67, "data": "b"}])"); },
         false},
        {"the scope's router", [](json& c) { c["subnet4"][0]["option-data"][0]["data"] = "10.0.0.254"; },
         false},
        {"the scope's description",
         [](json& c) {
             // The double braces make a JSON object with one member; a single pair of them would
             // make an array of two strings.
             c["subnet4"][0]["user-context"] = {{"site", "north"}};
         },
         false},
        {"another class",
         [](json& c) {
             c["client-classes"].push_back({{"name", "printers"}});
         },
         false},
        {"the scope's own boot file",
         [](json& c) {
             // The update wrote 67 under a policy, yet the scope's own 67 counts as touched. This
             // entry has no code, so it has to be recognised by its name.
             c["subnet4"][0]["option-data"].push_back({{"name", "boot-file-name"}, {"data", "b"}});
         },
         true},
        {"the scope's required classes",
         [](json& c) { c["subnet4"][0]["require-client-classes"] = {"voip"}; }, true},
        {"a class of the same name as the vendor class",
         [](json& c) {
             c["client-classes"].push_back({{"name", "PXEClient (UEFI x64)"}});
         },
         true},
        {"the scope itself", [](json& c) { c["subnet4"].erase(0); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json current = read;
        c.edit(current);
        const json theirs = current;
        // The text names what is in conflict and is empty when nothing is.
        EXPECT_EQ(!changes.Conflict(current).empty(), c.conflict) << changes.Conflict(current);
        if (c.conflict) {
            continue;
        }
        bool changed = false;
        ASSERT_TRUE(changes.Replay(current, &changed, &error)) << error;
        EXPECT_TRUE(changed);
        EXPECT_EQ(current["subnet4"][0]["require-client-classes"],
                  json::array({"PXEClient (UEFI x64) [10.0.0.0]"}));
        // Theirs is all still there.
        json mine = current;
        // What the update added is taken out again, and the rest must equal the other person's
        // version. The subnet had no required classes in these rows, so the whole key goes.
        // Classes are recognised by their mark, so an unmarked one left by the update would fail
        // the comparison.
        mine["subnet4"][0].erase("require-client-classes");
        mine["client-classes"].erase(std::remove_if(mine["client-classes"].begin(),
                                                    mine["client-classes"].end(),
                                                    [](const json& cls) { return MarkOf(cls) != nullptr; }),
                                     mine["client-classes"].end());
        EXPECT_EQ(mine, theirs);
    }
}

// The server fills in defaults for what the program wrote and may write a value under its
// name or its code; that is not a change by someone else, while a changed value is.
TEST(KeaMappingTest, ServerDefaultsAreNoConflict) {
    const json written =
        json::parse(R"J({"option-data": [{"code": 66, "name": "tftp-server-name", "data": "1.2.3.4"}],
        "client-classes": [{"name": "p [server]", "only-if-required": true,
        "test": "member('ALL')", "option-data": [{"code": 67, "name": "boot-file-name", "space": "dhcp4",
        "data": "a"}], "user-context": {"bwr-pxe": {"type": "policy", "policy": "p", "scope": "server"}}}],
        "subnet4": [{"id": 1, "subnet": "10.0.0.0/24", "require-client-classes": ["p [server]"]}]})J");
    // The same content as a server may hand it back: the class has gained empty defaults, and the
    // server's option 66 has lost its name and is known by its code alone.
    const json normalised = json::parse(R"J({"option-data": [{"code": 66, "space": "dhcp4", "data": "1.2.3.4",
        "always-send": false, "csv-format": true}], "client-classes": [{"name": "p [server]", "only-if-required": true,
        "boot-file-name": "", "next-server": "0.0.0.0", "server-hostname": "", "option-def": [],
        "test": "member('ALL')", "option-data": [{"code": 67, "name": "boot-file-name", "space": "dhcp4",
        "data": "a", "always-send": false, "csv-format": true}],
        "user-context": {"bwr-pxe": {"type": "policy", "policy": "p", "scope": "server"}}}],
        "subnet4": [{"id": 1, "subnet": "10.0.0.0/24", "require-client-classes": ["p [server]"]}]})J");
    KeaChangeSet changes(std::make_shared<const json>(written), KeaDialect{});
    std::string error;
    // The two writes touch the class "p [server]" and the server's option 66, so changes to those
    // two are what can conflict.
    ASSERT_EQ(changes.Apply(
                  "policy 67",
                  [](KeaConfigEdit& e) { return e.SetOptionValue(67, L"p", OptionScopeInfo{}, text(L"b")); },
                  &error),
              0u)
        << error;
    ASSERT_EQ(
        changes.Apply(
            "server 66",
            [](KeaConfigEdit& e) { return e.SetOptionValue(66, L"", OptionScopeInfo{}, text(L"1.2.3.5")); },
            &error),
        0u)
        << error;
    EXPECT_EQ(changes.Conflict(normalised), "");
    json changed = normalised;
    changed["client-classes"][0]["option-data"][0]["data"] = "c";
    EXPECT_EQ(changes.Conflict(changed), "the class p [server]");
    // Starts again from the normalised configuration, so that one change at a time is judged.
    changed = normalised;
    changed["option-data"][0]["data"] = "9.9.9.9";
    EXPECT_EQ(changes.Conflict(changed), "the server-level option 66");
    changed = normalised;
    changed["option-data"].push_back({{"code", 6}, {"data", "10.0.0.2"}});
    EXPECT_EQ(changes.Conflict(changed), "");
}

// Only an answer of the documented shape with a small result code is an answer; anything else
// is a failure, never a success.
TEST(KeaMappingTest, AnswersOfTheDocumentedShapeOnly) {
    // An error code such as 401 has the right shape and is an answer. The two large numbers are
    // 2^40 and 2^32; cut to 32 bits both would become 0 and pass for success. The text may be
    // missing, but if present it has to be a string.
    const std::pair<const char*, bool> cases[] = {
        {R"({"result": 0, "text": "ok"})", true},
        {R"({"result": 3})", true},
        {R"({"result": 401, "text": "Unauthorized"})", true},
        {R"({"result": 1099511627776, "text": "ok"})", false},
        {R"({"result": 4294967296})", false},
        {R"({"result": -1})", false},
        {R"({"result": 0.0})", false},
        {R"({"result": "0"})", false},
        {R"({"text": "ok"})", false},
        {R"({"result": 0, "text": 5})", false},
        {R"([{"result": 0}])", false},
        {"null", false},
    };
    for (const auto& [answer, valid] : cases) {
        EXPECT_EQ(IsKeaAnswer(json::parse(answer)), valid) << answer;
    }
}
