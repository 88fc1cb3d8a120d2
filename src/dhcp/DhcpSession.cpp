#include "dhcp/DhcpSession.h"

#include "dhcp/ScopeClassifier.h"
#include "logging/LogWrapper.h"
#include "platform/dhcpsapi/DhcpDiagnostics.h"

namespace {

// What the DHCP layer said about the step that just failed; nothing after a success.
std::string detailOf(win::DWORD code) {
    return code != 0 ? dhcpsapi::LastDiagnostic() : std::string();
}

} // namespace

DhcpSession::DhcpSession(Operations operations) : operations(operations) {}

DhcpSession::~DhcpSession() {
    endOperation();
}

void DhcpSession::beginOperation() {
    if (operations == Operations::Whole && operationOpen) {
        return;
    }
    engine.BeginOperation();
    operationOpen = true;
}

void DhcpSession::endOperation() {
    if (operationOpen) {
        engine.EndOperation();
        operationOpen = false;
    }
}

DhcpSession::DWORD DhcpSession::Initialize() {
    return engine.Initialize();
}

DhcpSessionView DhcpSession::View() const {
    return DhcpSessionView{userName, engine.dhcpServerIp, engine.pxeIp, engine.policiesUnavailable, &scopeMap,
                           counts};
}

void DhcpSession::Show(std::wstring user, ScopeMap scopes, ScopeCounts shownCounts) {
    userName = std::move(user);
    scopeMap = std::move(scopes);
    counts = shownCounts;
}

void DhcpSession::BeginAttempt(const std::wstring& server, std::wstring user, wnet::SecretText secret) {
    serverBeforeAttempt = engine.dhcpServerIp;
    pxeBeforeAttempt = engine.pxeIp;
    engine.setDhcpServerIp(server);
    userName = std::move(user);
    password = std::move(secret);
    attemptOpen = true;
    // The connection, the logon and the first read share one deadline.
    beginOperation();
}

DhcpSession::DWORD DhcpSession::Connect() {
    // The thread of the attempt leaves these alone meanwhile; take copies first.
    const std::wstring user = userName;
    std::wstring secret = password.text();
    dhcpsapi::ClearLastDiagnostic();
    const DWORD code = engine.ConnectToServer(user, secret);
    wnet::WipeText(secret);
    return code;
}

AttemptResult DhcpSession::FinishAttempt(DWORD connectCode) {
    AttemptResult result;
    if (connectCode != 0) {
        // The diagnostic of the connection was reported on the thread that made it.
        result = AttemptResult{connectCode, AttemptStep::Connect, {}};
    } else {
        dhcpsapi::ClearLastDiagnostic();
        // A logon that fails reads nothing: it is a failed connection like any other, so the
        // scopes of an earlier server are never shown as this server's.
        if (const DWORD code = engine.LogonToServer(userName, password.text()); code != 0) {
            result = AttemptResult{code, AttemptStep::Logon, detailOf(code)};
        } else if (engine.lastReadResult != 0) {
            // Logged on, but the scopes could not be read: no scope list would be true.
            result = AttemptResult{engine.lastReadResult, AttemptStep::Read, detailOf(engine.lastReadResult)};
        }
    }
    if (operations == Operations::PerStep) {
        endOperation();
    }
    if (result.code != 0) {
        engine.setDhcpServerIp(serverBeforeAttempt);
        engine.SetPxeIpAddress(pxeBeforeAttempt);
    }
    password.clear();
    attemptOpen = false;
    return result;
}

void DhcpSession::OnClassified(SourcePosition at, ClassifiedHandler handler) {
    classifiedAt = std::move(at);
    classified = std::move(handler);
}

void DhcpSession::PopulateScopes() {
    ::PopulateScopes(engine, {scopeMap, counts.fully, counts.partially, counts.notConfigured},
                     classifiedAt.file, classifiedAt.line, classified);
}

ScopeUpdateResult DhcpSession::UpdateScope(const ScopeUpdateChoice& choice) {
    ScopeUpdateResult result;
    // The engine decides whether the scope is the server level and whether policies are used.
    ScopeUpdateRequest request;
    request.scopeIp = choice.scopeIp;
    request.serverLevel = false;
    request.singleBoot = false;

    engine.SetPxeIpAddress(choice.pxeIp);
    // The update and the read after it share one deadline.
    beginOperation();
    // The chosen architectures are one change of the server: written together or not at all,
    // so a failure part-way never leaves the scope half configured.
    engine.BeginUpdate();
    struct Step {
        bool chosen;
        BootArch arch;
        const wchar_t* line;
    };
    const Step steps[] = {
        {choice.legacy, ArchLegacy, L"Legacy is Selected: PXE IP %s"},
        {choice.uefiX86, ArchUefiX86, L"UEFI X86 is Selected: PXE IP %s"},
        {choice.uefiX64, ArchUefiX64, L"UEFI X64 is Selected: PXE IP %s"},
    };
    for (const Step& step : steps) {
        if (!step.chosen) {
            continue;
        }
        LogInfo(step.line, choice.pxeIp);
        request.arch = step.arch;
        dhcpsapi::ClearLastDiagnostic();
        const DWORD code = engine.UpdateConfiguration(request);
        result.archs.push_back({step.arch, code, detailOf(code)});
    }
    dhcpsapi::ClearLastDiagnostic();
    result.made = engine.EndUpdate();
    result.outcome = engine.lastUpdateOutcome;
    if (result.made != 0 || result.outcome != dhcpsapi::ChangeOutcome::Made) {
        result.madeDetail = dhcpsapi::LastDiagnostic();
    }

    dhcpsapi::ClearLastDiagnostic();
    engine.EnumSubnets();
    result.readResult = engine.lastReadResult;
    result.readDetail = detailOf(result.readResult);
    if (operations == Operations::PerStep) {
        endOperation();
    }
    PopulateScopes();
    return result;
}
