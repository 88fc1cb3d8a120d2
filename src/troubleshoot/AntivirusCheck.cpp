/*
 * Asks WMI for the registered antivirus products and turns their number into a check result.
 * checkAntivirus sets up COM and its security, connects through a locator to the services object,
 * runs the query and copies each returned object into the shared state. Every step needs the one
 * before it, and a failure up to the query undoes what was set up and returns through failure().
 */
#include "troubleshoot/AntivirusCheck.h"

#include <memory>
#include <optional>

#include "platform/firewall/Com.h"
#include "platform/win/WideFormat.h"
#include "platform/wmi/Wmi.h"

namespace {

using com::FAILED;
using com::HRESULT;

CheckResult failure(HRESULT hr) {
    CheckResult r;
    r.remarks = L"Information could not be retrieved";
    r.severity = CheckSeverity::Failure;
    r.status = L"Failed";
    r.code = hr;
    return r;
}

} // namespace

CheckResult checkAntivirus(TroubleshootState& state) {
    CheckResult result;
    HRESULT hr = wmi::InitializeCom(com::COINIT_MULTITHREADED);
    if (FAILED(hr)) {
        return failure(hr);
    }
    // COM is initialised from here on, so each later return must be paired with CoUninitialize.
    hr = wmi::InitializeSecurity(com::RPC_C_AUTHN_LEVEL_DEFAULT, com::RPC_C_IMP_LEVEL_IMPERSONATE,
                                 com::EOAC_NONE);
    if (FAILED(hr)) {
        com::CoUninitialize();
        return failure(hr);
    }
    // The interfaces are released (reset) before COM is uninitialised on every path.
    std::unique_ptr<wmi::IWbemLocator> locator;
    hr = wmi::CreateWbemLocator(&locator);
    if (FAILED(hr)) {
        com::CoUninitialize();
        return failure(hr);
    }
    std::unique_ptr<wmi::IWbemServices> services;
    hr = locator->ConnectServer(L"root\\SecurityCenter2", &services);
    if (FAILED(hr)) {
        locator.reset();
        com::CoUninitialize();
        return failure(hr);
    }
    // Sets the identity and authentication level for calls on this connection, so it has to
    // precede the query.
    hr =
        wmi::CoSetProxyBlanket(*services, com::RPC_C_AUTHN_WINNT, com::RPC_C_AUTHZ_NONE,
                               com::RPC_C_AUTHN_LEVEL_CALL, com::RPC_C_IMP_LEVEL_IMPERSONATE, com::EOAC_NONE);
    std::unique_ptr<wmi::IEnumWbemClassObject> enumerator;
    if (!FAILED(hr)) {
        hr =
            services->ExecQuery(L"WQL", L"SELECT * FROM AntiVirusProduct",
                                wmi::WBEM_FLAG_FORWARD_ONLY | wmi::WBEM_FLAG_RETURN_IMMEDIATELY, &enumerator);
    }
    if (FAILED(hr)) {
        services.reset();
        locator.reset();
        com::CoUninitialize();
        return failure(hr);
    }

    // Cleared only now: a failure above leaves the list of an earlier run in place.
    state.antivirusProducts.clear();
    for (;;) {
        std::unique_ptr<wmi::IWbemClassObject> object;
        std::uint32_t returned = 0;
        // Asks for one object and waits without a time limit; `returned` is 0 when the products
        // run out.
        hr = enumerator->Next(wmi::WBEM_INFINITE, &object, &returned);
        if (FAILED(hr) || returned == 0) {
            break;
        }
        std::optional<std::wstring> displayName;
        std::optional<std::wstring> instanceGuid;
        object->Get(L"displayName", &displayName);
        object->Get(L"instanceGuid", &instanceGuid);
        // A product lacking a name or GUID is still added, with empty text, because the verdict
        // depends on the count.
        state.antivirusProducts.push_back(
            AntivirusProduct{displayName.value_or(std::wstring()), instanceGuid.value_or(std::wstring())});
    }

    // Finding none is the good outcome; two products give "2 Antivirus detected" as a warning. The
    // code is 0 either way, so severity tells the cases apart.
    if (state.antivirusProducts.empty()) {
        result.remarks = L"No Antivirus Detected";
        result.severity = CheckSeverity::Success;
        result.status = L"Success";
    } else {
        result.remarks = win::Fmt(L"%d Antivirus detected", static_cast<int>(state.antivirusProducts.size()));
        result.severity = CheckSeverity::Warning;
        result.status = L"Warning";
    }
    result.code = 0;

    // Explicit resets, because the destructors would run only at the return, after CoUninitialize.
    // The objects of the loop are already gone.
    services.reset();
    locator.reset();
    enumerator.reset();
    com::CoUninitialize();
    return result;
}
