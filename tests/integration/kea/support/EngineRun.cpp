/*
 * Bundles runs of engine calls so that a test gets one value back: the classification, the
 * connection's code, or one code per architecture.
 */
#include "EngineRun.h"

#include "dhcp/ScopeClassifier.h"
#include "platform/dhcpsapi/DhcpSapi.h"

namespace keatest {

Classification Classify(const CPxeCore& engine) {
    Classification out;
    PopulateScopes(engine, {out.scopes, out.fully, out.partially, out.notConfigured}, L"EngineRun.cpp",
                   __LINE__, nullptr);
    return out;
}

win::DWORD ConnectAndRead(CPxeCore& engine, const std::wstring& server, const std::wstring& user,
                          const std::wstring& password) {
    dhcpsapi::RegisterModule();
    engine.LoadDhcpApi();
    engine.setDhcpServerIp(server);
    const win::DWORD code = engine.ConnectToServer(user, password);
    // A failed connection skips the logon and returns its code at once.
    if (code == 0) {
        engine.LogonToServer(user, password);
    }
    return code;
}

std::vector<win::DWORD> UpdateScope(CPxeCore& engine, const std::wstring& scopeIp,
                                    const std::vector<BootArch>& arches, const std::wstring& pxeIp) {
    const std::wstring earlier = engine.pxeIp;
    engine.SetPxeIpAddress(pxeIp);
    std::vector<win::DWORD> codes;
    engine.BeginUpdate();
    for (BootArch arch : arches) {
        ScopeUpdateRequest request;
        request.scopeIp = scopeIp;
        request.arch = arch;
        codes.push_back(engine.UpdateConfiguration(request));
    }
    const win::DWORD made = engine.EndUpdate();
    // A 0 from UpdateConfiguration stands only if EndUpdate also gives 0, while an architecture's
    // own error is kept: codes {0, 5} with made = 7 come back as {7, 5}.
    for (win::DWORD& code : codes) {
        if (code == 0) {
            code = made;
        }
    }
    // This read runs with pxeIp still set; the earlier address returns after it.
    engine.EnumSubnets();
    engine.SetPxeIpAddress(earlier);
    return codes;
}

} // namespace keatest
