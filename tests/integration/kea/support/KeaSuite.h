#pragma once
// A test suite that shares one Kea server: started once for the suite through scripts/kea,
// its configuration restored before each test, the program's Kea access installed afresh and
// no impersonation or network connection left over. Fails when the Kea programs are missing.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "KeaTestServer.h"
#include "platform/dhcpsapi/kea/KeaDhcpBackend.h"

namespace keatest {

class KeaSuite : public ::testing::Test {
protected:
    // The configuration every test starts from; suites may override it by defining their own
    // static BaseConfig() and passing it to StartSuite.
    static void StartSuite(const nlohmann::json& dhcp4, const StartOptions& options = {});
    static void StopSuite();

    void SetUp() override;
    void TearDown() override;

    // Logs on with the given credentials and impersonates them on this thread, as the engine
    // does after connecting.
    static void Impersonate(const std::wstring& user, const std::wstring& password);
    static void ImpersonateAdmin() { Impersonate(server->User(), server->Password()); }

    // The Kea backend serving the test server (with its request counters).
    static std::shared_ptr<dhcpsapi::kea::KeaDhcpBackend> Backend();

    static std::wstring ServerText() { return L"127.0.0.1"; }

    static inline std::unique_ptr<KeaTestServer> server;
    static inline nlohmann::json base;
    static inline std::string skipReason;
    static inline std::string startError;
};

// A base configuration with things the program does not own in every corner: a reservation,
// user-context, other options, an administrator's class, a hook library and a logger.
nlohmann::json ConfigWithUnrelatedParts(int subnets);

} // namespace keatest
