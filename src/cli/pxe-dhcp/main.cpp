// pxe-dhcp: the DHCP boot configuration of the desktop tool for scripts and servers without a
// display. It connects to the DHCP server with the given user (the password from a prompt
// without echo, a file, standard input or BWR_DHCP_PASSWORD), reads and classifies the
// scopes with the same engine as the scope list page, and prints them; or writes the boot
// configuration of the chosen architectures into one scope the way the update pop-up does. It
// logs where the desktop tool does (install/InstallLayout.h).
//
// Exit status: 0 done; 3 the connection failed; 4 the server could not be read or has no such
// scope; 5 an update failed and the server was left as it was; 64 wrong usage or no password.
// When an answer to an update never came, the server is asked again and the status says what
// is known: 6 it runs the update and saved it; 7 it runs the update but has not saved it; 8 it
// does not run the update; 9 not known (the server could not be asked). All requests of one
// run share one deadline, BWR_DHCP_TIMEOUT (120 s).

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "DhcpCommandLine.h"
#include "PasswordSource.h"
#include "ScopeReport.h"
#include "dhcp/DhcpSession.h"
#include "install/InstallLayout.h"
#include "install/StandardOptions.h"
#include "logging/LogWrapper.h"
#include "platform/dhcpsapi/DhcpDiagnostics.h"
#include "platform/dhcpsapi/DhcpSapi.h"
#include "platform/dhcpsapi/DhcpServerBackend.h"
#include "platform/dhcpsapi/kea/KeaConfigModel.h"
#include "platform/dhcpsapi/kea/KeaDhcpBackend.h"
#include "platform/dhcpsapi/kea/KeaEndpoint.h"
#include "platform/dhcpsapi/kea/KeaServers.h"
#include "platform/process/ProcessHardening.h"
#include "platform/win/Printable.h"
#include "platform/win/SystemText.h"
#include "platform/win/TextConvert.h"
#include "platform/wnet/SecretText.h"

namespace {

constexpr int kConnectFailed = 3;
constexpr int kReadFailed = 4;
constexpr int kUpdateFailed = 5;
constexpr int kAppliedAndSaved = 6;
constexpr int kAppliedNotSaved = 7;
constexpr int kNotApplied = 8;
constexpr int kOutcomeUnknown = 9;
constexpr int kUsage = 64;

// What an update that did not simply succeed or fail left on the server: its exit status, its
// name in JSON and what to tell the user.
struct UpdateOutcome {
    int status;
    const char* name;
    const char* message;
};

UpdateOutcome outcomeOf(dhcpsapi::ChangeOutcome outcome) {
    using dhcpsapi::ChangeOutcome;
    switch (outcome) {
    case ChangeOutcome::Made:
        return {0, "updated", ""};
    case ChangeOutcome::NotMade:
        return {kUpdateFailed, "left as it was", "the DHCP server was left as it was"};
    case ChangeOutcome::AppliedAndSaved:
        return {kAppliedAndSaved, "applied and saved",
                "an answer of the DHCP server was lost or could not be read; asked again, it runs the update "
                "and saved it"};
    case ChangeOutcome::AppliedNotSaved:
        return {kAppliedNotSaved, "applied, not saved",
                "the DHCP server runs the update but has not confirmed saving it: a restart of the server "
                "may drop it. Have it save its configuration (config-write) once it can; running the "
                "update again sends nothing, as nothing changes"};
    case ChangeOutcome::NotApplied:
        return {
            kNotApplied, "not applied",
            "an answer of the DHCP server was lost or could not be read; asked again, it does not run the "
            "update"};
    case ChangeOutcome::Unknown:
        break;
    }
    return {kOutcomeUnknown, "unknown",
            "an answer of the DHCP server was lost or could not be read, and it could not be asked again: "
            "whether it runs the update is not known; read it again (scopes) once it answers"};
}

const char* archName(BootArch arch) {
    switch (arch) {
    case ArchLegacy:
        return "legacy";
    case ArchUefiX86:
        return "uefi-x86";
    default:
        return "uefi-x64";
    }
}

// Messages carry text from the server and the command line: nothing in them reaches the
// terminal as a control character.
void fail(const std::string& message) {
    std::cerr << "pxe-dhcp: " << win::TerminalText(message) << "\n";
}

// The system text of a code, or the code itself when it has none.
std::string codeText(win::DWORD code) {
    const std::wstring text = win::SystemErrorText(code);
    return text.empty() ? "error " + std::to_string(code)
                        : win::Narrow(text) + " (" + std::to_string(code) + ")";
}

// Says why a read of the server failed.
void failRead(const std::string& what, win::DWORD code, const std::string& detail) {
    fail(what + ": " + codeText(code) + (detail.empty() ? "" : ": " + detail));
}

// What the firmware of each architecture is offered by each scope read, from the same read.
ScopeOfferMap readOffers(const CPxeCore& engine, const ScopeMap& scopes) {
    ScopeOfferMap offers;
    const auto backend =
        std::dynamic_pointer_cast<dhcpsapi::kea::KeaDhcpBackend>(dhcpsapi::BackendFor(engine.dhcpServerIp));
    if (backend == nullptr) {
        return offers;
    }
    const std::string management = win::Narrow(engine.dhcpServerIp);
    for (const auto& [key, scope] : scopes) {
        std::optional<dhcpsapi::DhcpIpAddress> subnet;
        if (scope.isServerLevel == 0) {
            subnet = dhcpsapi::kea::SubnetNetwork(win::Narrow(key));
            if (!subnet) {
                continue;
            }
        }
        ScopeOffers found;
        bool complete = true;
        const unsigned archNumbers[3] = {0, 6, 7}; // option 93 of Legacy, UEFI x86, UEFI x64
        for (std::size_t a = 0; a < found.size(); ++a) {
            complete = complete && backend->ClientOffer(subnet, archNumbers[a], management, &found[a]) == 0;
        }
        if (complete) {
            offers.emplace(key, std::move(found));
        }
    }
    return offers;
}

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    // Before anything else: no core dump or debugger of the user sees the password, and the
    // environment the process was started with keeps no copy of it.
    const std::optional<std::string> notHardened = proc::HardenProcess();
    std::optional<wnet::SecretText> environmentPassword = proc::TakeEnvironmentSecret("BWR_DHCP_PASSWORD");
    if (notHardened) {
        fail(*notHardened);
    }
    if (const auto answered = install::AnswerStandardOptions("pxe-dhcp", argc, argv, DhcpUsage())) {
        return *answered;
    }
    std::string error;
    const std::optional<DhcpCommandLine> line =
        ParseDhcpCommandLine(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!line) {
        fail(error);
        std::cerr << DhcpUsage();
        return kUsage;
    }
    // The management endpoint's settings belong to the usage: a wrong one is told before the
    // password is asked for, not reported as a failed connection.
    if (const auto endpoint = dhcpsapi::kea::EndpointFromEnvironment(win::Narrow(line->server));
        !endpoint.endpoint) {
        fail(endpoint.error);
        return kUsage;
    }
    std::optional<std::wstring> password =
        ReadPassword({line->passwordFile, line->passwordStdin}, std::move(environmentPassword),
                     L"Password for " + line->user + L" on " + line->server + L": ", &error);
    if (!password) {
        fail(error);
        return kUsage;
    }

    const std::wstring logFolder = install::ProgramLogFolder();
    if (InitLogger(L"BWR_PXE_Tool", L"Logs", logFolder) == 0) {
        fail("the log could not be started in " + win::Narrow(logFolder) + "/; going on without it");
    }
    dhcpsapi::kea::SetKeaDiagnosticSink([](const std::string& detail) {
        LogError(L"[%s:%d] %s", BWR_SOURCE_FILE, __LINE__, win::Widen(detail));
    });
    dhcpsapi::kea::InstallKeaServerAccess();
    dhcpsapi::RegisterModule();

    // The same session as the window's: connect, log on and read every scope, then write one
    // scope as the update pop-up does. The whole run is one operation: every request shares
    // its deadline, and what the run read is what its update is checked against.
    DhcpSession session(DhcpSession::Operations::Whole);
    session.OnClassified({BWR_SOURCE_FILE, __LINE__}, nullptr);
    session.Initialize();
    const CPxeCore& engine = session.Engine();
    session.BeginAttempt(line->server, line->user, wnet::SecretText(*password));
    wnet::WipeText(*password);
    const AttemptResult attempt = session.FinishAttempt(session.Connect());
    switch (attempt.failed) {
    case AttemptStep::None:
        break;
    case AttemptStep::Connect:
        fail("Failed to connect to DHCP server. " + codeText(attempt.code));
        if (const std::string detail = dhcpsapi::LastDiagnostic(); !detail.empty()) {
            fail(detail);
        }
        return kConnectFailed;
    case AttemptStep::Logon:
        fail("Failed to log on to DHCP server. " + codeText(attempt.code));
        return kConnectFailed;
    case AttemptStep::Read:
        failRead("the DHCP server could not be read", attempt.code, attempt.detail);
        return kReadFailed;
    }

    session.PopulateScopes();
    const ScopeMap& scopeMap = session.Scopes();
    // What clients are offered is shown for the scopes read last: worked out for a listing, or
    // after the update.
    ScopeOfferMap offers;
    auto reportOf = [&] {
        const ScopeCounts& counts = session.Counts();
        return ScopeReport{engine.dhcpServerIp, engine.pxeIp,     engine.policiesUnavailable, &scopeMap,
                           counts.fully,        counts.partially, counts.notConfigured,       &offers};
    };
    ScopeReport report = reportOf();

    if (line->command == DhcpCommand::Scopes) {
        offers = readOffers(engine, scopeMap);
        print(line->json ? ScopeJson(report) : ScopeTable(report));
        return 0;
    }

    if (scopeMap.count(line->scope) == 0 && line->scope != engine.dhcpServerIp) {
        fail("the DHCP server has no scope " + win::Narrow(line->scope));
        return kReadFailed;
    }
    // As the scope list page after the update pop-up: the entered PXE server for the updates,
    // one update per chosen architecture in order, all of them one change of the server, a
    // fresh read, the earlier address back.
    const std::wstring earlierPxe = engine.pxeIp;
    ScopeUpdateChoice choice;
    choice.scopeIp = line->scope;
    choice.pxeIp = line->pxe;
    for (BootArch arch : line->archs) {
        (arch == ArchLegacy ? choice.legacy : arch == ArchUefiX86 ? choice.uefiX86 : choice.uefiX64) = true;
    }
    const ScopeUpdateResult update = session.UpdateScope(choice);
    session.SetPxeIpAddress(earlierPxe);
    std::vector<std::pair<BootArch, win::DWORD>> results;
    for (const ScopeUpdateResult::Arch& arch : update.archs) {
        results.emplace_back(arch.arch, arch.code);
        if (arch.code != 0) {
            fail(std::string("update of ") + archName(arch.arch) + " failed: " + codeText(arch.code) +
                 (arch.detail.empty() ? "" : ": " + arch.detail));
        }
    }
    const UpdateOutcome outcome = outcomeOf(update.outcome);
    if (outcome.status != 0) {
        fail(std::string(outcome.message) +
             (update.made != 0 ? ": " + codeText(update.made) : std::string()) +
             (update.madeDetail.empty() ? "" : ": " + update.madeDetail));
    }
    if (update.made != 0) {
        for (auto& result : results) {
            if (result.second == 0) {
                result.second = update.made;
            }
        }
    }
    const bool readAgain = update.readResult == 0;
    if (!readAgain) {
        failRead("the DHCP server could not be read after the update", update.readResult, update.readDetail);
    }
    offers = readAgain ? readOffers(engine, scopeMap) : ScopeOfferMap();
    report = reportOf();

    bool allDone = true;
    for (const auto& [arch, code] : results) {
        allDone = allDone && code == 0;
    }
    // The scope as the server has it now; when the server cannot say, the updates' outcome
    // alone, never a table that looks like an answer.
    const bool scopeShown =
        readAgain && (scopeMap.count(line->scope) != 0 || line->scope == engine.dhcpServerIp);
    if (readAgain && !scopeShown) {
        fail("the DHCP server has no scope " + win::Narrow(line->scope) + " after the update");
    }
    if (line->json) {
        nlohmann::ordered_json out;
        if (scopeShown) {
            out = nlohmann::ordered_json::parse(ScopeJson(report));
        } else {
            out["dhcpServer"] = win::Narrow(engine.dhcpServerIp);
            out["pxeServer"] = win::Narrow(engine.pxeIp);
        }
        nlohmann::ordered_json updates = nlohmann::ordered_json::array();
        for (const auto& [arch, code] : results) {
            updates.push_back({{"arch", archName(arch)}, {"code", code}});
        }
        out["updates"] = std::move(updates);
        out["outcome"] = outcome.name;
        print(out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
    } else {
        std::string text;
        if (scopeShown) {
            ScopeMap updated;
            if (auto it = scopeMap.find(line->scope); it != scopeMap.end()) {
                updated.insert(*it);
            }
            ScopeReport one = report;
            one.scopes = &updated;
            text = ScopeTable(one);
            text.erase(text.rfind('\n', text.size() - 2) + 1); // the counts are of all scopes, not this one
        }
        for (const auto& [arch, code] : results) {
            text += std::string(archName(arch)) + ": " + (code == 0 ? "updated" : codeText(code)) + "\n";
        }
        if (outcome.status > kUpdateFailed) {
            text += std::string("update: ") + outcome.name + "\n";
        }
        print(text);
    }
    // What is known of the server after an answer never came comes first.
    if (outcome.status > kUpdateFailed) {
        return outcome.status;
    }
    if (!allDone) {
        return kUpdateFailed;
    }
    return scopeShown ? 0 : kReadFailed;
}
