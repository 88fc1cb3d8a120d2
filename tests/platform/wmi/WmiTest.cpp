/*
 * Takes the antivirus query through its COM steps in the order a client must use: initialize,
 * security, locator, connect, proxy blanket, query, then fetch until the results end. A
 * MachineOverride decides which step fails, or which products the query yields. Most tests go
 * through runQuery, which stops at the first failing step and returns its HRESULT, so one value
 * shows how far the sequence came. The last test makes the calls itself to reach the query checks
 * and the state after COM is closed.
 */
#include <gtest/gtest.h>

#include "platform/wmi/Wmi.h"

namespace {

using com::HRESULT;

std::shared_ptr<const machine::MachineDescription> describe(const std::string& json) {
    auto r = machine::ParseMachineDescription(json, "/");
    EXPECT_TRUE(r.machine) << r.error;
    return r.machine;
}

// Walks the antivirus query as far as it goes. Returns the failing HRESULT (S_OK when all
// steps passed) and the names fetched.
HRESULT runQuery(std::vector<std::wstring>& names, const wchar_t* ns = L"root\\SecurityCenter2") {
    HRESULT hr = wmi::InitializeCom(com::COINIT_MULTITHREADED);
    if (com::FAILED(hr)) {
        return hr;
    }
    // Declared before the interface pointers because locals are destroyed in reverse order: the
    // pointers are released first and CoUninitialize runs last, on each return path. It comes
    // after the check above, so a failed initialization is not balanced by an uninitialize.
    struct Uninit {
        ~Uninit() { com::CoUninitialize(); }
    } uninit;
    if (hr = wmi::InitializeSecurity(0, 3, 0); com::FAILED(hr)) {
        return hr;
    }
    std::unique_ptr<wmi::IWbemLocator> locator;
    if (hr = wmi::CreateWbemLocator(&locator); com::FAILED(hr)) {
        return hr;
    }
    std::unique_ptr<wmi::IWbemServices> services;
    if (hr = locator->ConnectServer(ns, &services); com::FAILED(hr)) {
        return hr;
    }
    if (hr = wmi::CoSetProxyBlanket(*services, 10, 0, 3, 3, 0); com::FAILED(hr)) {
        return hr;
    }
    std::unique_ptr<wmi::IEnumWbemClassObject> results;
    if (hr = services->ExecQuery(L"WQL", L"SELECT * FROM AntiVirusProduct", 0x30, &results);
        com::FAILED(hr)) {
        return hr;
    }
    for (;;) {
        // A fresh pointer on each pass releases the previous object before the next fetch.
        std::unique_ptr<wmi::IWbemClassObject> object;
        std::uint32_t returned = 0;
        hr = results->Next(wmi::WBEM_INFINITE, &object, &returned);
        // The end of the results is a success code with zero objects, so both conditions are
        // needed. An exhausted query thus returns WBEM_S_FALSE, not S_OK.
        if (com::FAILED(hr) || returned == 0) {
            return hr;
        }
        std::optional<std::wstring> name;
        EXPECT_EQ(object->Get(L"displayName", &name), com::S_OK);
        // A product without a displayName still answers S_OK with an empty optional. The
        // placeholder keeps its position visible in the list.
        names.push_back(name.value_or(L"(null)"));
    }
}

TEST(Wmi, EachStepFailsWithItsHresult) {
    for (const char* step : {"initialize", "security", "locator", "connect", "blanket", "query"}) {
        SCOPED_TRACE(step);
        machine::MachineOverride m(describe(std::string(R"({"securityCenter": {"$error": {"step": ")") +
                                            step + R"(", "hresult": "0x80041003"}}})"));
        std::vector<std::wstring> names;
        EXPECT_EQ(runQuery(names), static_cast<HRESULT>(0x80041003u));
        // Whichever step failed, no apartment may stay behind, or the next round would start from
        // a different state.
        EXPECT_EQ(com::CurrentApartment(), com::Apartment::None);
    }
}

TEST(Wmi, ASuccessCodeGivenAsAFailureNeverHandsOutANullObject) {
    // Such a description is refused when read; one built in code must still not report
    // success for a step that hands out nothing.
    for (const char* step : {"locator", "connect", "query"}) {
        SCOPED_TRACE(step);
        auto d = std::make_shared<machine::MachineDescription>();
        d->securityCenter.emplace();
        // Filling the structure directly bypasses the parser, which is how a failure with the
        // success code 0 gets in.
        d->securityCenter->failure = machine::SecurityCenterFailure{step, 0};
        machine::MachineOverride m(d);
        std::vector<std::wstring> names;
        // If 0 were passed through, FAILED would be false and runQuery would go on to use a null
        // pointer. The steps must return E_UNEXPECTED instead.
        EXPECT_EQ(runQuery(names), static_cast<HRESULT>(0x8000FFFFu));
    }
    auto d = std::make_shared<machine::MachineDescription>();
    d->securityCenter.emplace();
    // The same rule for a fetch: a product entry whose error is 0 must not count as a delivered
    // object.
    d->securityCenter->products.push_back(machine::AntivirusEntry{0, std::nullopt, std::nullopt});
    machine::MachineOverride m(d);
    std::vector<std::wstring> names;
    EXPECT_EQ(runQuery(names), static_cast<HRESULT>(0x8000FFFFu));
}

TEST(Wmi, NoSecurityCenterMeansNoNamespace) {
    std::vector<std::wstring> names;
    {
        machine::MachineOverride liveHost(nullptr);
        EXPECT_EQ(runQuery(names), wmi::WBEM_E_INVALID_NAMESPACE);
    }
    machine::MachineOverride m(describe(R"({"securityCenter": {}})"));
    // A described security center does not make other namespaces available.
    EXPECT_EQ(runQuery(names, L"root\\cimv2"), wmi::WBEM_E_INVALID_NAMESPACE);
    // Namespace names ignore case. With no products, the first fetch already reports the end.
    EXPECT_EQ(runQuery(names, L"ROOT\\securitycenter2"), wmi::WBEM_S_FALSE);
    EXPECT_TRUE(names.empty());
}

TEST(Wmi, ProductsInOrderUntilAFetchFails) {
    machine::MachineOverride m(describe(R"({"securityCenter": {"antivirusProducts": [
        {"displayName": "Shield AV", "instanceGuid": "{1}"}, {"instanceGuid": "{2}"},
        {"$error": "0x80041006"}, {"displayName": "never reached"}]}})"));
    std::vector<std::wstring> names;
    // The third entry fails the fetch, so the two names before it are kept and the fourth is not
    // reached.
    EXPECT_EQ(runQuery(names), static_cast<HRESULT>(0x80041006u));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Shield AV", L"(null)"}));
}

TEST(Wmi, QueryLanguageAndClassAreChecked) {
    machine::MachineOverride m(describe(R"({"securityCenter": {}})"));
    ASSERT_EQ(wmi::InitializeCom(com::COINIT_MULTITHREADED), com::S_OK);
    std::unique_ptr<wmi::IWbemLocator> locator;
    ASSERT_EQ(wmi::CreateWbemLocator(&locator), com::S_OK);
    std::unique_ptr<wmi::IWbemServices> services;
    ASSERT_EQ(locator->ConnectServer(L"root\\SecurityCenter2", &services), com::S_OK);
    std::unique_ptr<wmi::IEnumWbemClassObject> results;
    EXPECT_EQ(services->ExecQuery(L"SQL", L"SELECT * FROM AntiVirusProduct", 0x30, &results),
              wmi::WBEM_E_INVALID_QUERY_TYPE);
    EXPECT_EQ(services->ExecQuery(L"WQL", L"SELECT * FROM FirewallProduct", 0x30, &results),
              wmi::WBEM_E_INVALID_CLASS);
    EXPECT_EQ(services->ExecQuery(L"WQL", L"DROP everything", 0x30, &results), wmi::WBEM_E_INVALID_QUERY);
    // Keywords, class name and language are matched without regard to case, and repeated spaces
    // are accepted.
    EXPECT_EQ(services->ExecQuery(L"wql", L"select  *  from  antivirusproduct", 0x30, &results), com::S_OK);
    // The interfaces are released before COM is closed, in the reverse order of their creation.
    results.reset();
    services.reset();
    locator.reset();
    com::CoUninitialize();
    EXPECT_EQ(wmi::CreateWbemLocator(&locator), com::CO_E_NOTINITIALIZED);
}

} // namespace
