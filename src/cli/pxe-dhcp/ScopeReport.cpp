#include "ScopeReport.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win/Printable.h"
#include "platform/win/TextConvert.h"

namespace {

// Display width of UTF-8 text: one column per code point.
std::size_t width(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

} // namespace

const char* StateText(ScopeState state) {
    switch (state) {
    case ScopeFullyConfigured:
        return "Fully configured";
    case ScopePartiallyConfigured:
        return "Partially configured";
    default:
        return "Not configured";
    }
}

std::string ScopeTable(const ScopeReport& report) {
    std::vector<std::vector<std::string>> rows;
    rows.push_back({"Scope", "Boot configurations", "TFTP servers", "State"});
    if (report.scopes != nullptr) {
        for (const auto& [key, scope] : *report.scopes) {
            std::string name = win::TerminalText(win::Narrow(key));
            if (scope.isServerLevel != 0) {
                name += " (server)";
            }
            // The option values are the server's text: shown escaped, never as terminal controls.
            rows.push_back({name, win::TerminalText(win::Narrow(scope.bootConfigurations)),
                            win::TerminalText(win::Narrow(scope.tftpServerNames)), StateText(scope.state)});
        }
    }
    std::vector<std::size_t> widths(4, 0);
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], width(row[i]));
        }
    }
    std::string out = "DHCP server: " + win::TerminalText(win::Narrow(report.dhcpServer)) + "\n";
    if (report.policiesUnavailable) {
        out += "Policies: not available (single boot configuration per scope)\n";
    }
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            out += row[i];
            if (i + 1 < row.size()) {
                out += std::string(widths[i] - width(row[i]) + 2, ' ');
            }
        }
        out += "\n";
    }
    out += std::to_string(report.fully) + " fully, " + std::to_string(report.partially) + " partially, " +
           std::to_string(report.notConfigured) + " not configured\n";
    return out;
}

std::string ScopeJson(const ScopeReport& report) {
    using nlohmann::ordered_json;
    ordered_json scopes = ordered_json::array();
    if (report.scopes != nullptr) {
        for (const auto& [key, s] : *report.scopes) {
            ordered_json entry;
            entry["scopeIp"] = win::Narrow(s.scopeIp);
            entry["tftpServerNames"] = win::Narrow(s.tftpServerNames);
            entry["bootConfigurations"] = win::Narrow(s.bootConfigurations);
            entry["legacyBootFile"] = win::Narrow(s.legacyBootFile);
            entry["uefiX86BootFile"] = win::Narrow(s.uefiX86BootFile);
            entry["uefiX64BootFile"] = win::Narrow(s.uefiX64BootFile);
            entry["legacyTftpServer"] = win::Narrow(s.legacyTftpServer);
            entry["uefiX86TftpServer"] = win::Narrow(s.uefiX86TftpServer);
            entry["uefiX64TftpServer"] = win::Narrow(s.uefiX64TftpServer);
            entry["state"] = s.state;
            entry["legacyConfigured"] = s.legacyConfigured;
            entry["uefiX86Configured"] = s.uefiX86Configured;
            entry["uefiX64Configured"] = s.uefiX64Configured;
            entry["isServerLevel"] = s.isServerLevel;
            scopes.push_back(std::move(entry));
        }
    }
    ordered_json out;
    out["dhcpServer"] = win::Narrow(report.dhcpServer);
    out["pxeServer"] = win::Narrow(report.pxeServer);
    out["policiesUnavailable"] = report.policiesUnavailable;
    out["counts"] = {{"fully", report.fully}, {"partially", report.partially}, {"not", report.notConfigured}};
    out["scopes"] = std::move(scopes);
    return out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}
