/*
 * Classifies DHCP scopes by how completely their options set a boot file and a TFTP server for the
 * three architectures. PopulateScopes resets the target, passes each entry of the engine's option
 * map through ClassifyScope, counts the returned state and stores the result under the same key.
 * ClassifyScope first spreads the settings over per-architecture fields and marks, then derives
 * the state and the display texts from the marks.
 */
#include "dhcp/ScopeClassifier.h"

#include "logging/LogWrapper.h"
#include "platform/win/WideFormat.h"

namespace {

// The fields of one architecture within a ScopeConfiguration.
struct ArchFields {
    std::wstring* bootFile;
    std::wstring* tftpServer;
    std::int32_t* configured;
};

void dropLastTwo(std::wstring& text) {
    if (!text.empty()) {
        text.erase(text.size() >= 2 ? text.size() - 2 : 0);
    }
}

} // namespace

ScopeConfiguration ClassifyScope(const std::wstring& key, const std::vector<OptionSetting>& settings,
                                 bool single, const std::wstring& dhcpServerIp) {
    ScopeConfiguration r;
    r.scopeIp = key;
    r.isServerLevel = key == dhcpServerIp ? 1 : 0;

    const std::vector<ArchitectureInfo>& archs = Architectures();
    // Indexed by the same position as Architectures(), so the two orders must agree and that list
    // must not grow past these three rows.
    const ArchFields fields[] = {
        {&r.legacyBootFile, &r.legacyTftpServer, &r.legacyConfigured},
        {&r.uefiX86BootFile, &r.uefiX86TftpServer, &r.uefiX86Configured},
        {&r.uefiX64BootFile, &r.uefiX64TftpServer, &r.uefiX64Configured},
    };
    bool bootMark[3] = {};
    bool tftpMark[3] = {};

    for (const OptionSetting& s : settings) {
        for (std::size_t a = 0; a < archs.size(); ++a) {
            if (s.arch != archs[a].arch && !single) {
                continue;
            }
            if (s.optionId == kOptionBootFile) {
                *fields[a].bootFile = s.value;
                if (s.value == archs[a].bootFile) {
                    bootMark[a] = true;
                    break; // taken: later architectures do not look at it
                }
            } else if (s.optionId == kOptionTftpServer) {
                *fields[a].tftpServer = s.value;
                // For TFTP the presence of the option is enough: its value is not checked, and
                // with no break here each architecture that accepts the setting gets it.
                tftpMark[a] = true;
            }
        }
    }

    std::wstring boot;
    std::wstring tftp;
    bool all = true;
    for (std::size_t a = 0; a < archs.size(); ++a) {
        all = all && bootMark[a] && tftpMark[a];
        if (bootMark[a] && tftpMark[a]) {
            boot += archs[a].word;
            tftp += win::Fmt(L"%s, ", *fields[a].tftpServer);
            *fields[a].configured = 1;
        }
    }

    if (all) {
        r.state = ScopeFullyConfigured;
    } else if (!single) {
        r.state = boot.empty() ? ScopeNotConfigured : ScopePartiallyConfigured;
    } else {
        // With single, one complete architecture is enough: a boot file matching just
        // archs[1].bootFile plus one TFTP setting completes that pair alone, so all is false, boot
        // is not empty and the scope counts as fully configured.
        r.state = boot.empty() ? ScopeNotConfigured : ScopeFullyConfigured;
    }

    dropLastTwo(boot);
    dropLastTwo(tftp);
    // Three equal servers are shown once, so "srv, srv, srv" becomes "srv".
    if (r.uefiX64TftpServer == r.uefiX86TftpServer && r.uefiX86TftpServer == r.legacyTftpServer) {
        tftp = r.uefiX64TftpServer;
    }
    r.bootConfigurations = boot;
    r.tftpServerNames = tftp;
    return r;
}

void PopulateScopes(const CPxeCore& engine, ScopeClassificationTarget target, const std::wstring& sourceFile,
                    int sourceLine, const std::function<void()>& classified) {
    try {
        target.fullyConfiguredScopes = 0;
        target.partiallyConfiguredScopes = 0;
        target.notConfiguredScopes = 0;
        const ScopeOptionMap options = engine.scopeOptions;
        target.scopeMap.clear();
        LogInfo(L"[%s:%d] %s", sourceFile, sourceLine, L"Populating Scopes Retrieved from DHCP Server");
        const bool single = engine.policiesUnavailable;

        for (const auto& [key, settings] : options) {
            ScopeConfiguration r = ClassifyScope(key, settings, single, engine.dhcpServerIp);
            switch (r.state) {
            case ScopeFullyConfigured:
                ++target.fullyConfiguredScopes;
                break;
            case ScopePartiallyConfigured:
                ++target.partiallyConfiguredScopes;
                break;
            default:
                ++target.notConfiguredScopes;
                break;
            }
            LogInfo(L"Scope IP: %s, Boot Configurations: %s, TFTP Server Name: %s ", key,
                    r.bootConfigurations, r.tftpServerNames);
            // Moved last, because the log line above still reads the texts of r.
            target.scopeMap[key] = std::move(r);
        }
    } catch (...) {
        LogError(L"[%s:%d] Caught Unhandled exception  %s", BWR_SOURCE_FILE, __LINE__, L"");
    }
    // Outside the try, so it also runs after a failure, when the target may hold just part of the
    // scopes; an exception from the callback itself reaches the caller.
    if (classified) {
        classified();
    }
}
