/*
 * Renders a finished ProbeRun in three forms without changing it. ProbeJson nests one object per
 * architecture, built by archJson from the offer, fetch and finding helpers; a value that does not
 * apply becomes null, so a script finds the same keys whatever the outcome. ProbeText and
 * ProbeLogLine first build plain text in probeText and probeLogLine, which put in names from the
 * wire as they are, and then escape it with TerminalText. New text output therefore belongs in the
 * inner functions, behind that escaping.
 */
#include "ProbeReport.h"

#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/win/Printable.h"

using nlohmann::ordered_json;
using namespace probe;

namespace {

// Scripts read these names from the JSON, so renaming one breaks them. A status without its own
// case, Skipped among them, comes out as "skipped".
const char* statusName(FetchStatus status) {
    switch (status) {
    case FetchStatus::NotTried:
        return "not-tried";
    case FetchStatus::Done:
        return "done";
    case FetchStatus::OpenTimeout:
        return "open-timeout";
    case FetchStatus::Unreachable:
        return "unreachable";
    case FetchStatus::ReadTimeout:
        return "read-timeout";
    case FetchStatus::ServerError:
        return "server-error";
    case FetchStatus::Failed:
        return "failed";
    default:
        return "skipped";
    }
}

// Keeps an option that was not sent (null) apart from one sent with empty text ("").
ordered_json optionalText(const std::optional<std::string>& text) {
    return text ? ordered_json(*text) : ordered_json(nullptr);
}

// Empty server and menu lists stay [] here. The null for an offer without any PXE options is
// written by offerJson, which calls this only when they exist.
ordered_json pxeJson(const PxeVendorOptions& pxe) {
    ordered_json out = ordered_json::object();
    out["discoveryControl"] =
        pxe.discoveryControl ? ordered_json(*pxe.discoveryControl) : ordered_json(nullptr);
    ordered_json servers = ordered_json::array();
    for (const PxeBootServer& s : pxe.bootServers) {
        ordered_json addresses = ordered_json::array();
        for (std::uint32_t a : s.addresses) {
            addresses.push_back(AddressText(a));
        }
        // nlohmann reads a braced list of pairs that each start with a string as an object, so
        // this appends one object per server.
        servers.push_back({{"type", s.type}, {"addresses", std::move(addresses)}});
    }
    out["bootServers"] = std::move(servers);
    ordered_json menu = ordered_json::array();
    for (const PxeMenuItem& item : pxe.menu) {
        menu.push_back({{"type", item.type}, {"description", item.description}});
    }
    out["menu"] = std::move(menu);
    // The prompt text is reported only together with its timeout. The test is for presence, so a
    // timeout of 0 still gives an object.
    out["prompt"] = pxe.promptTimeout ? ordered_json{{"timeout", *pxe.promptTimeout}, {"text", pxe.prompt}}
                                      : ordered_json(nullptr);
    return out;
}

// Serves both the offers and the boot server's answer in archJson. Addresses go through
// AddressText even when they are 0, whereas offerLine leaves out a siaddr of 0.
ordered_json offerJson(const Offer& o) {
    ordered_json out;
    out["kind"] = o.GivesAddress() ? "dhcp" : "proxy";
    // Any message type other than ACK and NAK is named "offer".
    out["type"] = o.messageType == DhcpAck ? "ack" : o.messageType == DhcpNak ? "nak" : "offer";
    out["from"] = AddressText(o.from);
    out["serverId"] = AddressText(o.serverId);
    out["yiaddr"] = AddressText(o.yiaddr);
    out["siaddr"] = AddressText(o.siaddr);
    out["sname"] = o.sname;
    out["file"] = o.file;
    out["option66"] = optionalText(o.option66);
    out["option67"] = optionalText(o.option67);
    out["option60"] = optionalText(o.option60);
    out["pxe"] = o.pxe ? pxeJson(*o.pxe) : ordered_json(nullptr);
    out["ms"] = o.ms;
    return out;
}

ordered_json fetchJson(const FetchResult& f) {
    ordered_json out;
    out["protocol"] = f.protocol;
    out["server"] = f.server;
    out["file"] = f.file;
    out["status"] = statusName(f.status);
    out["bytes"] = f.bytes;
    out["announcedSize"] = f.announcedSize ? ordered_json(*f.announcedSize) : ordered_json(nullptr);
    // A block size has a meaning for TFTP alone, so another protocol gets null even if the field
    // is set.
    out["blockSize"] =
        f.protocol == "tftp" && f.blockSize != 0 ? ordered_json(f.blockSize) : ordered_json(nullptr);
    out["windowSize"] = f.windowSize != 0 ? ordered_json(f.windowSize) : ordered_json(nullptr);
    out["requests"] = f.requests;
    out["seconds"] = f.seconds;
    out["bytesPerSecond"] = f.BytesPerSecond();
    out["firstReplyMs"] = f.firstReplyMs;
    out["retransmits"] = f.retransmits;
    // A negative code stands for no error code. 0 is kept, since TFTP uses it as a real code for
    // errors it does not define further.
    out["errorCode"] = f.errorCode >= 0 ? ordered_json(f.errorCode) : ordered_json(nullptr);
    out["errorText"] = f.errorText.empty() ? ordered_json(nullptr) : ordered_json(f.errorText);
    out["sha256"] = f.sha256.empty() ? ordered_json(nullptr) : ordered_json(f.sha256);
    out["savedTo"] = f.savedTo.empty() ? ordered_json(nullptr) : ordered_json(f.savedTo);
    return out;
}

// `fetchWanted` goes to WouldBoot alone, so that the verdict can take into account whether a
// download was part of the run. The fetch object itself depends on its status.
ordered_json archJson(const ArchResult& r, bool fetchWanted) {
    ordered_json out;
    out["arch"] = r.arch.name;
    out["code"] = r.arch.code;
    out["vendorClass"] = VendorClassFor(r.arch);
    out["client"] = {{"mac", r.client.MacText()}, {"uuid", r.client.UuidText()}, {"xid", r.client.xid}};
    out["discovers"] = r.discovers;
    ordered_json offers = ordered_json::array();
    for (const Offer& o : r.offers) {
        offers.push_back(offerJson(o));
    }
    out["offers"] = std::move(offers);
    out["malformed"] = r.malformed;
    out["malformedReasons"] = r.malformedReasons;
    // LastOfferMs is asked for only when there is at least one offer.
    out["lastOfferMs"] = r.offers.empty() ? ordered_json(nullptr) : ordered_json(r.LastOfferMs());
    // The object appears when the plan calls for a boot server, even if the question was not sent;
    // then `asked` is false and `notAsked` carries the reason.
    if (r.plan.AsksBootServer()) {
        ordered_json b;
        b["address"] = AddressText(r.bootServer.address);
        b["bootItem"] = r.bootServer.bootItem ? ordered_json(*r.bootServer.bootItem) : ordered_json(nullptr);
        b["asked"] = r.bootServer.asked;
        b["notAsked"] =
            r.bootServer.notAsked.empty() ? ordered_json(nullptr) : ordered_json(r.bootServer.notAsked);
        b["answer"] = r.bootServer.answer ? offerJson(*r.bootServer.answer) : ordered_json(nullptr);
        out["bootServer"] = std::move(b);
    } else {
        out["bootServer"] = nullptr;
    }
    if (r.target) {
        out["choice"] = {
            {"offer", r.plan.addressOffer ? ordered_json(*r.plan.addressOffer) : ordered_json(nullptr)},
            {"source", SourceName(r.target->source)},
            {"from", AddressText(r.target->from)},
            {"tftpServer", r.target->server},
            {"bootFile", r.target->file}};
    } else {
        out["choice"] = nullptr;
    }
    // A download that was not tried is null as a whole, so "not-tried" does not appear as a status
    // in this report. A skipped one keeps its object, with the reason in errorText.
    out["fetch"] = r.fetch.status == FetchStatus::NotTried ? ordered_json(nullptr) : fetchJson(r.fetch);
    ordered_json findings = ordered_json::array();
    for (const Finding& f : r.findings) {
        // Id, cause, fix and severity belong to the kind of finding; `detail` is what this run
        // saw. The code also depends on the architecture and may be empty.
        const FindingInfo& info = Describe(f.kind);
        const std::string code = CodeFor(info, r.arch);
        findings.push_back({{"id", info.id},
                            {"code", code.empty() ? ordered_json(nullptr) : ordered_json(code)},
                            {"cause", info.cause},
                            {"fix", info.fix},
                            {"detail", f.detail},
                            {"severity", info.warning ? "warning" : "error"}});
    }
    out["findings"] = std::move(findings);
    out["wouldBoot"] = r.WouldBoot(fetchWanted);
    return out;
}

// Every source other than the two offers is worded as an answer on UDP 4011, so a new BootSource
// needs its own case here.
std::string sourceText(const BootTarget& target) {
    const std::string from = AddressText(target.from);
    switch (target.source) {
    case BootSource::DhcpOffer:
        return "from the DHCP offer of " + from;
    case BootSource::ProxyOffer:
        return "from the proxyDHCP offer of " + from;
    default:
        return "from the answer of " + from + " on UDP 4011";
    }
}

// `format` must hold exactly one conversion for a double: "%.1f" with 12.34 gives "12.3". snprintf
// cuts a result longer than 63 characters instead of writing past the buffer.
std::string number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Lists just the fields the answer carried, with DHCP options under their numbers, as in "66
// SERVER, 67 FILE". Wire text is not escaped yet at this point.
std::string offerLine(const Offer& o) {
    std::string line =
        AddressText(o.serverId) + (o.GivesAddress() ? " offers " + AddressText(o.yiaddr) : " (proxyDHCP)");
    line += " after " + number("%.1f", o.ms) + " ms";
    if (o.option60) {
        line += ", 60 \"" + *o.option60 + "\"";
    }
    if (o.option66) {
        line += ", 66 " + *o.option66;
    }
    if (o.option67) {
        line += ", 67 " + *o.option67;
    }
    if (o.siaddr != 0) {
        line += ", siaddr " + AddressText(o.siaddr);
    }
    if (!o.file.empty()) {
        line += ", file " + o.file;
    }
    if (o.pxe) {
        line += ", PXE options";
        if (!o.pxe->menu.empty()) {
            // Only the first menu entry is quoted, and ", ..." tells that more follow; the JSON
            // has the whole menu.
            line += " (menu: " + o.pxe->menu.front().description + (o.pxe->menu.size() > 1 ? ", ...)" : ")");
        }
    }
    return line;
}

// Declared early because the public functions below call them. The unnamed namespace reopened
// further down is the same one, so these are the functions defined there.
std::string probeText(const ProbeRun& run);
std::string probeLogLine(const ArchResult& r, bool fetchWanted);

} // namespace

// main also calls this for a run that failed, with the reason in "error". The replacing error
// handler matters: by default dump throws on invalid UTF-8, and one odd file name would cost the
// whole report.
std::string ProbeJson(const ProbeRun& run) {
    ordered_json out;
    out["interface"] = run.interface;
    out["address"] = run.address ? ordered_json(AddressText(*run.address)) : ordered_json(nullptr);
    // The window is counted in milliseconds and reported in seconds, so 1500 becomes 1.5.
    out["window"] = static_cast<double>(run.window.count()) / 1000.0;
    out["fetch"] = run.fetchWanted;
    out["error"] = run.error.empty() ? ordered_json(nullptr) : ordered_json(run.error);
    ordered_json archs = ordered_json::array();
    for (const ArchResult& r : run.archs) {
        archs.push_back(archJson(r, run.fetchWanted));
    }
    out["archs"] = std::move(archs);
    out["notes"] = run.notes;
    out["exit"] = run.ExitStatus();
    // Names from the wire may be any bytes: bytes that are not UTF-8 become U+FFFD.
    return out.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

// Splitting first keeps the report's own line breaks out of the escaping; getline drops each one
// and the loop puts it back.
std::string ProbeText(const ProbeRun& run) {
    std::string out;
    std::string line;
    std::istringstream lines(probeText(run));
    // Boot file names, server names and menus come from the wire: each line reaches the
    // terminal with its control characters and invalid UTF-8 escaped.
    while (std::getline(lines, line)) {
        out += win::TerminalText(line) + "\n";
    }
    return out;
}

std::string ProbeLogLine(const ArchResult& r, bool fetchWanted) {
    return win::TerminalText(probeLogLine(r, fetchWanted));
}

namespace {

// Writes a heading, then one block per architecture in the order of the probe: answers, boot
// server, chosen file, download, findings. Notes on the whole run come last.
std::string probeText(const ProbeRun& run) {
    std::string out = "pxe-probe on " + run.interface +
                      (run.address ? " (" + AddressText(*run.address) + ")" : " (no IPv4 address)") +
                      ", window " + number("%g", static_cast<double>(run.window.count()) / 1000.0) + " s\n";
    for (const ArchResult& r : run.archs) {
        // There are three headlines: would boot, findings, or neither. In the first, every finding
        // is counted as a warning, without a look at its own severity flag.
        const bool boots = r.WouldBoot(run.fetchWanted);
        out += "\n" + r.arch.label + " [" + r.arch.name + ", arch " + std::to_string(r.arch.code) + "]: ";
        if (boots) {
            const std::size_t warnings = r.findings.size();
            out += warnings == 0 ? std::string("would boot\n")
                                 : "would boot, " + std::to_string(warnings) +
                                       (warnings == 1 ? " warning\n" : " warnings\n");
        } else if (!r.findings.empty()) {
            out +=
                std::to_string(r.findings.size()) + (r.findings.size() == 1 ? " finding\n" : " findings\n");
        } else {
            // Reached when the architecture would not boot and yet no finding explains it.
            out += "could not be probed fully\n";
        }
        for (const Offer& o : r.offers) {
            out += "  answer:  " + offerLine(o) + "\n";
        }
        if (r.offers.empty()) {
            out += "  answer:  none\n";
        }
        if (r.discovers.size() > 1) {
            std::string times;
            // Starts at 1 because entry 0 is the first DISCOVER, not a repeat. Times of 0, 4 and
            // 12 print "again after 4, 12 s".
            for (std::size_t i = 1; i < r.discovers.size(); ++i) {
                times += (times.empty() ? "" : ", ") + number("%.0f", r.discovers[i]);
            }
            out += "  resent:  DISCOVER again after " + times + " s\n";
        }
        if (r.malformed > 0) {
            // Quotes the first reason only, to keep to one line; the JSON lists them all.
            out += "  skipped: " + std::to_string(r.malformed) + " malformed answer(s)" +
                   (r.malformedReasons.empty() ? "" : ", first: " + r.malformedReasons.front()) + "\n";
        }
        if (r.plan.AsksBootServer()) {
            out += "  4011:    " + AddressText(r.bootServer.address) + " ";
            // The order of the tests matters: without a question there is no answer to look at,
            // and the reason is shown instead of "did not answer".
            out += !r.bootServer.asked   ? "not asked: " + r.bootServer.notAsked
                   : r.bootServer.answer ? "answered after " + number("%.0f", r.bootServer.answer->ms) + " ms"
                                         : "did not answer";
            out += "\n";
        }
        if (r.target) {
            out += "  boot:    " + r.target->file;
            // A missing server is worth a remark only for TFTP; an HTTP client does not need one,
            // so nothing is added for it.
            if (!r.target->server.empty()) {
                out += " from TFTP server " + r.target->server;
            } else if (!r.arch.Http()) {
                out += " from no TFTP server";
            }
            out += " (" + sourceText(*r.target) + ")\n";
        }
        const FetchResult& f = r.fetch;
        // Only a completed or a skipped download gets a line here. Other statuses are left to the
        // findings and the JSON.
        if (f.status == FetchStatus::Done) {
            // MB means 1e6 bytes, so 2500000 bytes per second print as 2.5 MB/s.
            out += "  fetched: " + std::to_string(f.bytes) + " bytes in " + number("%.3f", f.seconds) +
                   " s (" + number("%.1f", f.BytesPerSecond() / 1e6) + " MB/s)";
            if (f.protocol == "tftp") {
                // A window of 0 or 1 is left out, as it means one block per acknowledgement, the
                // plain form of TFTP.
                out += ", block " + std::to_string(f.blockSize) +
                       (f.windowSize > 1 ? ", window " + std::to_string(f.windowSize) : std::string()) +
                       ", " + std::to_string(f.retransmits) + " retransmit(s)";
            }
            if (f.announcedSize) {
                out += ", announced " + std::to_string(*f.announcedSize);
            }
            out += "\n  sha256:  " + f.sha256 + "\n";
            if (!f.savedTo.empty()) {
                out += "  saved:   " + f.savedTo + "\n";
            }
        } else if (f.status == FetchStatus::Skipped) {
            out += "  fetch:   " + f.errorText + "\n";
        }
        for (const Finding& finding : r.findings) {
            const FindingInfo& info = Describe(finding.kind);
            const std::string code = CodeFor(info, r.arch);
            out += "  " + std::string(info.warning ? "warning " : "") +
                   (code.empty() ? std::string() : code + " ") + info.id + ": " + info.cause + "\n";
            out += "      seen: " + finding.detail + "\n";
            out += "      fix:  " + std::string(info.fix) + "\n";
        }
    }
    for (const std::string& note : run.notes) {
        out += "note: " + note + "\n";
    }
    return out;
}

// Findings shrink to their ids to fit one line, for example "pxe-probe uefi-x64: 2 answer(s), 0
// malformed, boot FILE from SERVER, fetched 1000 bytes, would boot".
std::string probeLogLine(const ArchResult& r, bool fetchWanted) {
    std::string line = "pxe-probe " + r.arch.name + ": " + std::to_string(r.offers.size()) + " answer(s), " +
                       std::to_string(r.malformed) + " malformed";
    if (r.target) {
        line += ", boot " + r.target->file + (r.target->server.empty() ? "" : " from " + r.target->server);
    }
    if (r.fetch.status == FetchStatus::Done) {
        line += ", fetched " + std::to_string(r.fetch.bytes) + " bytes";
    }
    for (const Finding& f : r.findings) {
        line += std::string(", ") + Describe(f.kind).id;
    }
    line += r.WouldBoot(fetchWanted) ? ", would boot" : ", would not boot";
    return line;
}

} // namespace
