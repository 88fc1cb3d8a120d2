/*
 * Renders a ScopeReport as a table for the terminal or as JSON. Both forms walk the report's
 * scopes and look up the offers of each under the same key; a null `scopes` gives no rows or
 * entries, and null `offers` leaves the offer details out. The differences between architectures
 * are condensed by TftpServersAsked, which the table uses, and TftpServerWarning, which both forms
 * use. The table passes text from the server through win::TerminalText, while the JSON leaves
 * escaping to the library.
 */
#include "ScopeReport.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win/Printable.h"
#include "platform/win/TextConvert.h"

namespace {

// Display width of UTF-8 text: one column per code point.
std::size_t width(const std::string& text) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" takes two bytes and
    // counts as one column.
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Indexed by position in ScopeOffers, so the order must match and each offer needs a word here.
constexpr const char* kArchWords[3] = {"Legacy", "UEFIx86", "UEFIx64"};

// The JSON names of each architecture's entries, in the order of ScopeOffers.
struct ArchKeys {
    // Key of the full offer inside "clients".
    const char* client;
    // Key, directly in the scope's entry, of the TFTP server asked.
    const char* asked;
};
constexpr ArchKeys kArchKeys[3] = {{"legacy", "legacyTftpServerAsked"},
                                   {"uefiX86", "uefiX86TftpServerAsked"},
                                   {"uefiX64", "uefiX64TftpServerAsked"}};

// Only the table's text says "none"; addOffers writes the empty string as it is.
std::string askedText(const dhcpsapi::kea::KeaClientOffer& offer) {
    return offer.tftpServerAsked.empty() ? std::string("none") : offer.tftpServerAsked;
}

// A scope's JSON entries for what the firmware of each architecture is offered.
void addOffers(nlohmann::ordered_json& entry, const ScopeOffers& offers) {
    // Filled in the loop but attached last: ordered_json keeps insertion order, so the flat keys
    // and the warning come before "clients".
    nlohmann::ordered_json clients;
    // Moves in step with kArchKeys, so `offers` must hold an entry for each of its three rows.
    auto o = offers.begin();
    for (const ArchKeys& keys : kArchKeys) {
        entry[keys.asked] = o->tftpServerAsked;
        clients[keys.client] = {{"tftpServerName", o->tftpServerName},
                                {"bootFileName", o->bootFileName},
                                {"nextServer", o->nextServer},
                                {"file", o->file},
                                {"serverIdentifier", o->serverIdentifier},
                                {"serverIdentifierFrom", o->serverIdentifierFrom},
                                {"tftpServerAsked", o->tftpServerAsked},
                                {"tftpServerAskedFrom", o->tftpServerAskedFrom}};
        ++o;
    }
    entry["tftpServerWarning"] = TftpServerWarning(offers);
    entry["clients"] = std::move(clients);
}

} // namespace

std::string TftpServersAsked(const ScopeOffers& offers) {
    std::vector<std::size_t> shown;
    for (std::size_t a = 0; a < offers.size(); ++a) {
        if (offers[a].Boots()) {
            shown.push_back(a);
        }
    }
    if (shown.empty()) {
        return {};
    }
    const bool same = std::all_of(shown.begin(), shown.end(), [&](std::size_t a) {
        return offers[a].tftpServerAsked == offers[shown.front()].tftpServerAsked;
    });
    // The size test matters: a bare address would read as if it held for the architectures that do
    // not boot as well.
    if (same && shown.size() == offers.size()) {
        return askedText(offers[shown.front()]);
    }
    std::string out;
    for (std::size_t a : shown) {
        out.append(out.empty() ? "" : ", ").append(kArchWords[a]).append(": ").append(askedText(offers[a]));
    }
    return out;
}

std::string TftpServerWarning(const ScopeOffers& offers) {
    std::vector<std::pair<std::string, std::string>> groups; // words, the sentence
    for (std::size_t a = 0; a < offers.size(); ++a) {
        const auto& offer = offers[a];
        if (offer.tftpServerName.empty() || offer.tftpServerName == offer.tftpServerAsked) {
            continue;
        }
        const std::string asked = offer.tftpServerAsked.empty() ? "no TFTP server" : offer.tftpServerAsked;
        std::string sentence = "clients will ask " + asked + ", not " + offer.tftpServerName;
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.second == sentence; });
        // A vector searched in order, not a map, keeps the groups in the order of the
        // architectures.
        if (group == groups.end()) {
            groups.emplace_back(kArchWords[a], std::move(sentence));
        } else {
            group->first += std::string(", ") + kArchWords[a];
        }
    }
    std::string out;
    for (const auto& [words, sentence] : groups) {
        out.append(out.empty() ? "" : "; ").append(words).append(": ").append(sentence);
    }
    return out;
}

const char* StateText(ScopeState state) {
    switch (state) {
    case ScopeFullyConfigured:
        return "Fully configured";
    case ScopePartiallyConfigured:
        return "Partially configured";
    // Any other value reads as not configured.
    default:
        return "Not configured";
    }
}

std::string ScopeTable(const ScopeReport& report) {
    std::vector<std::vector<std::string>> rows;
    // The header is an ordinary row, so its words count towards the column widths.
    rows.push_back({"Scope", "Boot configurations", "TFTP servers", "State", "TFTP server asked", "Warning"});
    if (report.scopes != nullptr) {
        for (const auto& [key, scope] : *report.scopes) {
            std::string name = win::TerminalText(win::Narrow(key));
            if (scope.isServerLevel != 0) {
                name += " (server)";
            }
            // Both stay empty for a scope without offers, which leaves its last two cells blank.
            std::string asked;
            std::string warning;
            if (report.offers != nullptr) {
                if (const auto it = report.offers->find(key); it != report.offers->end()) {
                    asked = TftpServersAsked(it->second);
                    warning = TftpServerWarning(it->second);
                }
            }
            // The option values are the server's text: shown escaped, never as terminal controls.
            rows.push_back({name, win::TerminalText(win::Narrow(scope.bootConfigurations)),
                            win::TerminalText(win::Narrow(scope.tftpServerNames)), StateText(scope.state),
                            win::TerminalText(asked), win::TerminalText(warning)});
        }
    }
    // Sized by the header: a row with more cells than the header would index past the end.
    std::vector<std::size_t> widths(rows.front().size(), 0);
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
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                // Pads by display width, not by bytes, plus two spaces between columns: a cell of
                // 7 in a column of 10 gets 5. The subtraction cannot wrap, because widths[i] is
                // the largest width in that column.
                line += std::string(widths[i] - width(row[i]) + 2, ' ');
            }
        }
        // Drops the padding left behind when the last cells are empty. On a line of spaces only,
        // npos + 1 wraps to 0 and the whole line is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    out += std::to_string(report.fully) + " fully, " + std::to_string(report.partially) + " partially, " +
           std::to_string(report.notConfigured) + " not configured\n";
    return out;
}

std::string ScopeJson(const ScopeReport& report) {
    using nlohmann::ordered_json;
    // Made an array explicitly, so that a report without scopes prints [] and not null.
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
            // The state value itself, not the words of StateText.
            entry["state"] = s.state;
            entry["legacyConfigured"] = s.legacyConfigured;
            entry["uefiX86Configured"] = s.uefiX86Configured;
            entry["uefiX64Configured"] = s.uefiX64Configured;
            entry["isServerLevel"] = s.isServerLevel;
            if (report.offers != nullptr) {
                // Without offers for this key, the entry lacks the asked, warning and "clients"
                // keys altogether, so a reader of the JSON must allow for their absence.
                if (const auto it = report.offers->find(key); it != report.offers->end()) {
                    addOffers(entry, it->second);
                }
            }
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
