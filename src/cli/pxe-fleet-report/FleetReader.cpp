/*
 * Turns a folder of host folders into one sorted FleetReport. ReadFleet lists the host folders and
 * hands each to readHost, which loads three documents, decides from status.json and then
 * probe.json which rows the host gets, and adds the troubleshooting results. Problems inside a
 * host become text in its rows or in checksError, while a fleet folder that cannot be listed
 * yields no report. JSON members are read through small helpers that treat a wrong type as absent
 * and pass strings through Clean. One map of finding texts is filled by all hosts and used once
 * they are read.
 */
#include "FleetReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win/Printable.h"
#include "probe/Findings.h"
#include "probe/ProbeArch.h"

namespace fleet {

namespace {

using json = nlohmann::json;

// Bytes after escaping, for error texts and remarks; text allows 500 unless told otherwise.
constexpr std::size_t kDetailLimit = 1000;
constexpr std::size_t kNameLimit = 200;

// One file of a host's folder: its parsed document, or why there is none.
struct Document {
    bool present = false; // the file exists
    // Set only when the file parsed to a JSON object, and then error is empty; code that needs the
    // content must test this, not present.
    std::optional<json> value;
    std::string error; // "<file>: ..." when present but not usable, or missing
};

// Builds the document like the ordinary parser, but stops at a nesting deeper than any report
// has and keeps where a failure happened.
class BoundedReader : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    // With false the base class reports errors through return values instead of throwing.
    explicit BoundedReader(json& root) : json_sax_dom_parser(root, false) {}

    // These members hide the base's, which are not virtual. That works because sax_parse is a
    // template over the handler's type, so it must be given a BoundedReader pointer. Returning
    // false ends the parse.
    bool start_object(std::size_t n) { return deeper() && json_sax_dom_parser::start_object(n); }
    bool start_array(std::size_t n) { return deeper() && json_sax_dom_parser::start_array(n); }
    // Leaving a container gives its level back, so only containers open at the same time count and
    // a long flat list never reaches the limit.
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }
    // Keeps the message for readDocument. A refusal for depth does not come through here; deeper
    // sets what_ itself.
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& e) {
        what_ = e.what();
        return false;
    }

    const std::string& what() const { return what_; }

private:
    bool deeper() {
        // With a limit of 32, the 32nd open level passes and the 33rd stops the parse before the
        // base builds it.
        if (++depth_ > kMaxJsonDepth) {
            what_ = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        return true;
    }
    std::size_t depth_ = 0;
    std::string what_;
};

// Each way out sets either value or error, and the error starts with the file name because it is
// shown without further context. The descriptor is closed on every path after the open.
Document readDocument(const std::filesystem::path& file) {
    Document d;
    const std::string name = file.filename().string();
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal device from becoming the controlling one; the file type is tested only after the
    // open.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Only ENOENT means absent. A file that exists but may not be opened stays present, so
        // readHost reports a bad status.json instead of going on without it.
        d.present = errno != ENOENT;
        d.error = name + (errno == ENOENT ? ": missing"
                                          : std::string(": cannot be opened (") + std::strerror(errno) + ")");
        return d;
    }
    d.present = true;
    struct stat st {};
    // Asks the open descriptor, not the path, so the file tested is the file read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        d.error = name + ": not a regular file";
        return d;
    }
    // Refuses a large file before reading it. A file of exactly 4194304 bytes still passes; the
    // shift by 20 turns that limit back into the 4 of the message.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxReportBytes) {
        ::close(fd);
        d.error = name + ": larger than " + std::to_string(kMaxReportBytes >> 20) +
                  " MiB, far more than any report; not read";
        return d;
    }
    // Read up to the limit whatever the size said: the file may grow while it is read.
    std::string text;
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // A signal interrupted the read before it got data, so it is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            d.error = name + ": cannot be read (" + std::strerror(errno) + ")";
            ::close(fd);
            return d;
        }
        if (n == 0) {
            break;
        }
        // Tested before the append, so text never holds more than the limit.
        if (text.size() + static_cast<std::size_t>(n) > kMaxReportBytes) {
            d.error = name + ": larger than " + std::to_string(kMaxReportBytes >> 20) +
                      " MiB, far more than any report; not read";
            ::close(fd);
            return d;
        }
        text.append(chunk.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
        d.error = name + ": empty";
        return d;
    }
    // The parser takes a NUL byte for the end of the text.
    if (text.find('\0') != std::string::npos) {
        d.error = name + ": not valid JSON (a NUL byte in the text)";
        return d;
    }
    json root;
    BoundedReader reader(root);
    // The parse is strict: anything but blanks after the first value makes it fail too.
    if (!json::sax_parse(text, &reader)) {
        d.error = name + ": not valid JSON (" + Clean(reader.what(), 300) + ")";
        return d;
    }
    // The callers look members up by name, so a bare list or number is of no use to them.
    if (!root.is_object()) {
        d.error = name + ": not a JSON object";
        return d;
    }
    d.value = std::move(root);
    return d;
}

// Members read leniently: a member of another type reads as absent.
std::string text(const json& object, const char* key, std::size_t limit = 500) {
    if (!object.is_object()) {
        return {};
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? Clean(it->get_ref<const std::string&>(), limit)
                                                 : std::string();
}

const json& member(const json& object, const char* key) {
    // One shared null value that outlives the call. Lookups can be chained through absent members,
    // since a null is not an object and yields none again. Any other result points into the
    // document, which must outlive it.
    static const json none;
    if (!object.is_object()) {
        return none;
    }
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

std::optional<std::int64_t> integer(const json& object, const char* key) {
    const json& v = member(object, key);
    if (v.is_number_integer()) {
        return v.get<std::int64_t>();
    }
    return std::nullopt;
}

// An unknown name gets the place after the last known one: with 5 known names they take 0 to 4,
// and any other gets 5 and sorts behind them.
std::size_t archOrder(const std::string& name) {
    const auto& known = probe::KnownArchs();
    for (std::size_t i = 0; i < known.size(); ++i) {
        if (known[i].name == name) {
            return i;
        }
    }
    return known.size();
}

// Any other number or type gives "-", which ChecksSummary ranks below a warning but above success.
std::string severityName(const json& value) {
    if (!value.is_number_integer()) {
        return "-";
    }
    switch (value.get<std::int64_t>()) {
    case 1:
        return "success";
    case 2:
        return "failure";
    case 3:
        return "warning";
    default:
        return "-";
    }
}

// The host's four troubleshooting results, or why there are none.
void readChecks(const Document& doc, const json* status, HostResult* host) {
    if (!doc.value) {
        std::string why = doc.error;
        if (status != nullptr) {
            const json& t = member(*status, "troubleshoot");
            const std::string stderrText = text(t, "stderr", kDetailLimit);
            // Both the exit status and an error text are needed to replace the file's own error,
            // as the status alone would say less than that.
            if (const auto rc = integer(t, "rc"); rc && !stderrText.empty()) {
                why = "pxe-troubleshoot exited " + std::to_string(*rc) + ": " + stderrText;
            }
        }
        host->checksError = why;
        return;
    }
    const json& report = *doc.value;
    // The only source of the office, so a host without a usable troubleshoot.json has none.
    host->office = text(report, "officeText");
    const json& results = member(report, "results");
    if (!results.is_array() || results.empty()) {
        host->checksError = "troubleshoot.json: no results";
        return;
    }
    for (const json& r : results) {
        // Bounds what one host can add to the report; results after the 16th are dropped.
        if (host->checks.size() == 16) {
            break;
        }
        host->checks.push_back({text(r, "name"), severityName(member(r, "severity")), text(r, "status"),
                                text(r, "remarks", kDetailLimit)});
    }
}

// Why an architecture without findings would still not boot, as far as the report says.
std::string unfinished(const json& arch) {
    // The first reason that applies is returned, so the order of the tests decides which is shown
    // when several hold.
    const json& server = member(arch, "bootServer");
    if (const std::string notAsked = text(server, "notAsked", kDetailLimit); !notAsked.empty()) {
        return "boot server not asked: " + notAsked;
    }
    const json& fetch = member(arch, "fetch");
    if (fetch.is_object()) {
        const std::string st = text(fetch, "status");
        const std::string why = text(fetch, "errorText", kDetailLimit);
        // A status of "timeout" with the error text "no answer" gives "download timeout: no
        // answer"; without a status it reads "download unfinished: no answer".
        return "download " + (st.empty() ? std::string("unfinished") : st) + (why.empty() ? "" : ": " + why);
    }
    if (member(arch, "choice").is_null()) {
        return "no boot file was chosen";
    }
    return "the probe could not try every step for this architecture";
}

// The rows of one probe report, or why it has none (then `error` is set).
std::vector<FleetRow> probeRows(const json& report, const std::string& host, std::string* error,
                                std::map<std::string, FindingCount>* texts) {
    std::vector<FleetRow> rows;
    // An error of the whole probe wins over any architectures listed beside it.
    if (const std::string why = text(report, "error", kDetailLimit); !why.empty()) {
        *error = "pxe-probe could not probe: " + why;
        return rows;
    }
    const json& archs = member(report, "archs");
    if (!archs.is_array()) {
        *error = "probe.json: no list of architectures";
        return rows;
    }
    for (const json& arch : archs) {
        // Bounds the rows of one host at 64; the rest of the list is ignored.
        if (rows.size() == 64) {
            break;
        }
        FleetRow row;
        row.host = host;
        row.architecture = text(arch, "arch", 40);
        if (row.architecture.empty()) {
            // Must not stay empty: readHost and ReadFleet take an empty architecture as the mark
            // of a row for the whole host.
            row.architecture = "?";
        }
        row.archOrder = archOrder(row.architecture);
        const json& choice = member(arch, "choice");
        row.bootFile = text(choice, "bootFile");
        row.bootServer = text(choice, "tftpServer");
        const json& fetch = member(arch, "fetch");
        if (fetch.is_object()) {
            // The server named by the download replaces the one from the choice; an absent or
            // empty name leaves the choice's.
            if (const std::string server = text(fetch, "server"); !server.empty()) {
                row.bootServer = server;
            }
            // The parser stores whole numbers without a minus sign as unsigned, so a negative or
            // fractional size leaves bytes unset.
            if (const json& b = member(fetch, "bytes"); b.is_number_unsigned()) {
                row.bytes = b.get<std::uint64_t>();
            }
            if (const json& s = member(fetch, "seconds");
                s.is_number() && std::isfinite(s.get<double>()) && s.get<double>() >= 0) {
                row.seconds = s.get<double>();
            }
        }
        const json& findings = member(arch, "findings");
        if (findings.is_array()) {
            for (const json& f : findings) {
                std::string id = text(f, "id", 80);
                if (id.empty()) {
                    id = "?";
                }
                // Only the first finding fills the row's single code and detail; later ones add
                // just their id.
                if (row.findings.empty()) {
                    row.finding = id;
                    row.pxeCode = text(f, "code", 40);
                    row.detail = text(f, "detail", kDetailLimit);
                }
                row.findings.push_back(id);
                // Only ids without an entry in the shared table need the host's texts. The first
                // host that carries such an id sets them, and the count stays 0 until ReadFleet
                // fills it in.
                if (probe::FindFinding(id) == nullptr && !texts->count(id)) {
                    (*texts)[id] = {id, text(f, "code", 40), text(f, "cause", kDetailLimit),
                                    text(f, "fix", kDetailLimit), 0};
                }
                if (row.findings.size() == 32) {
                    break;
                }
            }
        }
        const json& wouldBoot = member(arch, "wouldBoot");
        // Findings win even when wouldBoot is true. Without findings only a boolean true gives Ok;
        // an absent or differently typed wouldBoot means Failed, with the reason from unfinished.
        if (!row.findings.empty()) {
            row.status = RowStatus::Finding;
        } else if (wouldBoot.is_boolean() && wouldBoot.get<bool>()) {
            row.status = RowStatus::Ok;
        } else {
            row.status = RowStatus::Failed;
            row.detail = unfinished(arch);
        }
        rows.push_back(std::move(row));
    }
    // Keeps the rule readHost relies on: either there are rows, or error says why not.
    if (rows.empty()) {
        *error = "probe.json: no architecture was probed";
    }
    return rows;
}

// The one row of a host that has no per-architecture result.
FleetRow hostRow(const std::string& host, RowStatus status, const std::string& detail) {
    // The architecture stays empty, which keeps this row out of the list of architectures.
    FleetRow row;
    row.host = host;
    row.status = status;
    row.detail = detail;
    return row;
}

// The probe's part of the status file: why it gave no report, when it gave none.
std::string probeFailure(const json* status, const Document& probe) {
    if (status == nullptr) {
        return probe.error;
    }
    // Tries the exit status first, then the recorded error, then the state of probe.json itself.
    // An exit status of 1 without error output and without a file gives "pxe-probe exited 1;
    // probe.json: missing".
    const json& p = member(*status, "probe");
    const std::string stderrText = text(p, "stderr", kDetailLimit);
    if (const auto rc = integer(p, "rc"); rc) {
        return "pxe-probe exited " + std::to_string(*rc) +
               (stderrText.empty() ? "; " + probe.error : ": " + stderrText);
    }
    if (std::string error = text(p, "error", kDetailLimit); !error.empty()) {
        return error;
    }
    return probe.error;
}

// What readHost hands to ReadFleet; readable means that at least one of the three files parsed,
// whatever it says.
struct HostRead {
    HostResult host;
    std::vector<FleetRow> rows;
    bool readable = false;
};

HostRead readHost(const std::filesystem::path& folder, std::map<std::string, FindingCount>* texts) {
    HostRead r;
    // The cleaned name is for display only; the files are opened through the path as listed.
    const std::string name = Clean(folder.filename().string(), kNameLimit);
    r.host.host = name;
    const Document status = readDocument(folder / "status.json");
    const Document probe = readDocument(folder / "probe.json");
    const Document troubleshoot = readDocument(folder / "troubleshoot.json");
    r.readable = status.value || probe.value || troubleshoot.value;
    // Points into status, which lives until the function returns.
    const json* st = status.value ? &*status.value : nullptr;

    // The first case that matches decides the rows, so a damaged status.json hides even a usable
    // probe.json. An absent one does not: st is then null and the later cases look at the probe.
    if (status.present && !status.value) {
        r.rows.push_back(hostRow(name, RowStatus::Failed, status.error));
    } else if (st != nullptr && member(*st, "unreachable").is_boolean() &&
               member(*st, "unreachable").get<bool>()) {
        const std::string why = text(*st, "error", kDetailLimit);
        r.rows.push_back(hostRow(name, RowStatus::Unreachable, why.empty() ? "unreachable" : why));
        r.host.error = r.rows.back().detail;
        r.host.status = RowStatus::Unreachable;
        // Returns before the troubleshooting results are read, so an unreachable host has no
        // office, checks or checksError, and its checks summary is empty.
        return r;
    } else if (const std::string why = st != nullptr ? text(*st, "error", kDetailLimit) : std::string();
               !why.empty()) {
        r.rows.push_back(hostRow(name, RowStatus::Failed, why));
    } else if (!status.present && !probe.present && !troubleshoot.present) {
        // Needs all three to be absent; with only status.json absent the host goes on to the probe
        // cases.
        r.rows.push_back(hostRow(name, RowStatus::Failed, "no status.json, probe.json or troubleshoot.json"));
    } else if (st != nullptr && member(member(*st, "probe"), "skipped").is_boolean() &&
               member(member(*st, "probe"), "skipped").get<bool>()) {
        const std::string why = text(member(*st, "probe"), "reason", kDetailLimit);
        r.rows.push_back(hostRow(name, RowStatus::NotProbed, why.empty() ? "not probed" : why));
    } else if (!probe.value) {
        r.rows.push_back(hostRow(name, RowStatus::Failed, probeFailure(st, probe)));
    } else {
        std::string error;
        r.rows = probeRows(*probe.value, name, &error, texts);
        // Adds the single row that explains the empty list, so every host ends up with at least
        // one row.
        if (!error.empty()) {
            r.rows.push_back(hostRow(name, RowStatus::Failed, error));
        }
    }
    // Only a failure of the whole host becomes the host's error; a failed architecture has a name,
    // at least "?", and keeps its reason in its own row.
    if (!r.rows.empty() && r.rows.front().status == RowStatus::Failed &&
        r.rows.front().architecture.empty()) {
        r.host.error = r.rows.front().detail;
    }
    // Runs before the loop below because it sets the office that is copied into the rows.
    readChecks(troubleshoot, st, &r.host);
    // Starts from the best status and lets min pull it down, which relies on the enum running from
    // worst to best: rows Ok and Finding give Finding.
    r.host.status = RowStatus::Ok;
    for (FleetRow& row : r.rows) {
        row.office = r.host.office;
        r.host.status = std::min(r.host.status, row.status);
    }
    return r;
}

} // namespace

std::string Clean(std::string_view raw, std::size_t limit) {
    // Error texts from SSH and the programs end in a line break that says nothing.
    const std::size_t first = raw.find_first_not_of(" \t\r\n");
    raw = first == std::string_view::npos ? std::string_view() : raw.substr(first);
    // For blank text find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is
    // empty.
    raw = raw.substr(0, raw.find_last_not_of(" \t\r\n") + 1);
    // Escaping comes after the trimming, or a closing line break would turn into a visible escape,
    // and before the limit, because escapes make the text longer.
    std::string out = win::TerminalText(raw);
    if (out.size() <= limit) {
        return out;
    }
    // Leaves room for the ellipsis, which takes 3 bytes in UTF-8: with a limit of 10 a text of 12
    // bytes is cut at 7 or just before, and the result has at most 10.
    std::size_t cut = limit >= 3 ? limit - 3 : 0;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) {
        --cut; // not inside a character
    }
    out.resize(cut);
    return out + "\xE2\x80\xA6";
}

std::optional<FleetReport> ReadFleet(const std::filesystem::path& fleetOut, std::string* error) {
    std::error_code ec;
    // A path that does not exist and one that is no folder read alike; another error, such as
    // denied access, adds the system's message.
    if (!std::filesystem::is_directory(fleetOut, ec)) {
        *error = win::Printable(fleetOut.string(), 300) + ": not a folder" +
                 (ec && ec != std::errc::no_such_file_or_directory ? " (" + ec.message() + ")" : "");
        return std::nullopt;
    }
    std::vector<std::filesystem::path> folders;
    std::filesystem::directory_iterator it(fleetOut, ec);
    if (ec) {
        *error = win::Printable(fleetOut.string(), 300) + ": cannot be listed (" + ec.message() + ")";
        return std::nullopt;
    }
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        std::error_code kindError;
        // Skips hidden entries and plain files; a link to a folder counts as a folder. An entry
        // whose kind cannot be found out is passed over.
        if (!name.empty() && name.front() != '.' && entry.is_directory(kindError)) {
            folders.push_back(entry.path());
        }
    }
    // A directory lists its entries in no set order. Sorting orders the hosts and settles which
    // host's texts are kept for an unknown finding.
    std::sort(folders.begin(), folders.end());

    FleetReport report;
    std::map<std::string, FindingCount> texts; // findings this build does not know
    for (const auto& folder : folders) {
        HostRead host = readHost(folder, &texts);
        report.readable += host.readable ? 1 : 0;
        for (FleetRow& row : host.rows) {
            // Has to happen before host.host is moved into the report below.
            row.checks = host.host.ChecksSummary();
            report.rows.push_back(std::move(row));
        }
        report.hosts.push_back(std::move(host.host));
    }
    // Architectures that are not known share one archOrder, so the stable sort leaves them in the
    // order of the probe's list.
    std::stable_sort(report.rows.begin(), report.rows.end(), [](const FleetRow& a, const FleetRow& b) {
        if (a.status != b.status) {
            return a.status < b.status;
        }
        if (a.host != b.host) {
            return a.host < b.host;
        }
        return a.archOrder < b.archOrder;
    });

    std::map<std::string, std::size_t> counts;
    std::vector<std::pair<std::size_t, std::string>> archs;
    for (const FleetRow& row : report.rows) {
        for (const std::string& id : row.findings) {
            ++counts[id];
        }
        // Collects each name once with its place; rows for a whole host have no name and are left
        // out.
        if (!row.architecture.empty() && std::none_of(archs.begin(), archs.end(), [&](const auto& a) {
                return a.second == row.architecture;
            })) {
            archs.emplace_back(row.archOrder, row.architecture);
        }
    }
    // Pairs compare by place, then by name, so known architectures come first and the others
    // follow by name.
    std::sort(archs.begin(), archs.end());
    for (auto& a : archs) {
        report.architectures.push_back(std::move(a.second));
    }
    for (const auto& [id, count] : counts) {
        FindingCount f;
        // The table of this build goes before the texts a host sent, so known findings read the
        // same for all hosts.
        if (const probe::FindingInfo* info = probe::FindFinding(id)) {
            f = {id, info->pxeCode, info->cause, info->fix, count};
        } else if (const auto t = texts.find(id); t != texts.end()) {
            f = t->second;
            f.count = count;
        } else {
            f = {id, "", "", "", count};
        }
        report.findings.push_back(std::move(f));
    }
    // counts is walked by id, and the stable sort keeps that order among equal counts: b with 3, a
    // with 1 and c with 1 come out as b, a, c.
    std::stable_sort(report.findings.begin(), report.findings.end(),
                     [](const FindingCount& a, const FindingCount& b) { return a.count > b.count; });
    return report;
}

} // namespace fleet
