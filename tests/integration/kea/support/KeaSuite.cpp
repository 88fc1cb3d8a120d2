/*
 * Shares one Kea server among the tests of a suite and gives each test the same starting state.
 * StartSuite asserts nothing: it leaves its outcome in static strings, which SetUp turns into a
 * failure of the test at hand. SetUp then restores the stored configuration, points the
 * environment at the server's port and installs the Kea access, in that order. StopSuite takes the
 * access away before it destroys the server.
 */
#include "KeaSuite.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/dhcpsapi/DhcpServerBackend.h"
#include "platform/dhcpsapi/kea/KeaServers.h"
#include "platform/wnet/Logon.h"
#include "platform/wnet/WNet.h"

namespace keatest {

using nlohmann::json;

void KeaSuite::StartSuite(const json& dhcp4, const StartOptions& options) {
    skipReason = KeaTestServer::MissingPrograms();
    startError.clear();
    if (!skipReason.empty()) {
        return;
    }
    server = std::make_unique<KeaTestServer>();
    if (!server->Start(dhcp4, &startError, options)) {
        return;
    }
    // The baseline is what the running server reports, not the `dhcp4` passed in.
    base = server->ConfigGet();
    if (base.is_null()) {
        startError = "config-get on the fresh server failed";
    }
}

void KeaSuite::StopSuite() {
    dhcpsapi::kea::UninstallKeaServerAccess();
    server.reset();
}

void KeaSuite::SetUp() {
    // The test command installs Kea: a missing program fails the test, it never passes unseen.
    ASSERT_TRUE(skipReason.empty()) << skipReason;
    ASSERT_TRUE(startError.empty()) << startError;
    std::string error;
    ASSERT_TRUE(server->ConfigSet(base, &error)) << error;
    setenv("BWR_DHCP_PORT", std::to_string(server->Port()).c_str(), 1);
    for (const char* name : {"BWR_DHCP_SCHEME", "BWR_DHCP_CA_FILE", "BWR_DHCP_ALLOW_PLAIN_HTTP",
                             "BWR_DHCP_SERVICE", "BWR_DHCP_TIMEOUT"}) {
        // Values from the caller's shell or an earlier test must not carry over.
        unsetenv(name);
    }
    dhcpsapi::kea::InstallKeaServerAccess();
    wnet::RevertToSelf();
    // The result is ignored, since having no connection to cancel is a normal start.
    wnet::WNetCancelConnection2W((L"\\\\" + ServerText()).c_str(), 0, 1);
    dhcpsapi::kea::ClearLastKeaDiagnostic();
}

void KeaSuite::TearDown() {
    wnet::RevertToSelf();
}

// A failed ASSERT_TRUE leaves just this function: the test is marked failed, but its body goes on.
void KeaSuite::Impersonate(const std::wstring& user, const std::wstring& password) {
    wnet::HANDLE token = nullptr;
    ASSERT_TRUE(wnet::LogonUserW(user.c_str(), ServerText().c_str(), password.c_str(),
                                 wnet::LOGON32_LOGON_NEW_CREDENTIALS, wnet::LOGON32_PROVIDER_DEFAULT,
                                 &token));
    ASSERT_TRUE(wnet::ImpersonateLoggedOnUser(token));
    wnet::CloseHandle(token);
}

// Null when the backend for this address is not a Kea one.
std::shared_ptr<dhcpsapi::kea::KeaDhcpBackend> KeaSuite::Backend() {
    return std::dynamic_pointer_cast<dhcpsapi::kea::KeaDhcpBackend>(dhcpsapi::BackendFor(ServerText()));
}

json ConfigWithUnrelatedParts(int subnets) {
    json dhcp4 = PlainConfig(subnets);
    dhcp4["option-data"] = json::parse(R"([{"name": "domain-name-servers", "data": "10.0.0.2"}])");
    dhcp4["client-classes"] = json::parse(
        R"J([{"name": "voip", "only-if-required": true, "test": "substring(option[60].hex,0,6) == 'Phone/'",
        "option-data": [{"name": "domain-name", "data": "voip.example"}], "user-context": {"owner": "telephony"}}])J");
    // Needs `subnets` of at least 1.
    json& first = dhcp4["subnet4"][0];
    first["reservations"] = json::parse(R"([{"hw-address": "aa:bb:cc:dd:ee:01", "ip-address": "10.0.0.50",
        "hostname": "printer"}])");
    first["user-context"] = json::parse(R"({"site": "north", "rack": 7})");
    first["option-data"] = json::parse(R"([{"name": "routers", "data": "10.0.0.1"}])");
    if (subnets > 1) {
        dhcp4["subnet4"][1]["valid-lifetime"] = 600;
        // Names the administrator's class "voip", an entry WithoutOwnedParts has to keep.
        dhcp4["subnet4"][1]["require-client-classes"] = json::array({"voip"});
    }
    const char* hook = "/usr/lib/x86_64-linux-gnu/kea/hooks/libdhcp_lease_cmds.so";
    // The hook is named only where its file is readable, so the configuration does not depend on
    // it.
    if (access(hook, R_OK) == 0) {
        dhcp4["hooks-libraries"] = json::array({{{"library", hook}}});
    }
    dhcp4["loggers"] = json::parse(R"([{"name": "kea-dhcp4", "severity": "WARN",
        "output_options": [{"output": "stdout"}]}])");
    return dhcp4;
}

} // namespace keatest
