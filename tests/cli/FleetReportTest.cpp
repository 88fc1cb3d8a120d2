// pxe-fleet-report over folders of host results as the fleet playbook leaves them: good
// reports, damaged and oversized files, hostile texts from hosts, hosts without a probe
// report; its three outputs and its exit statuses.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FleetCsv.h"
#include "FleetHtml.h"
#include "FleetJson.h"
#include "FleetReader.h"
#include "probe/Findings.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Builds folders of fake host results and checks what the reader makes of them, what the three
// writers print, and how the built program exits. The helpers compose JSON text for the input
// files, which the fixture's addHost writes under fleet_out. From there a test either calls the
// library through read and passes the report to the CSV, HTML and JSON writers, or starts the
// program through run and looks at its exit status and files. Each test has its own temporary
// folder, but hosts add up within a test until it removes them.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One architecture of a probe report, as pxe-probe --json writes it.
json okArch(const std::string& arch, const std::string& file, std::uint64_t bytes) {
    // The outcome is consistent with a finished boot: a done fetch, no findings and wouldBoot
    // true, which the reader turns into a row with status "ok".
    return {{"arch", arch},
            {"choice", {{"source", "dhcp"}, {"tftpServer", "10.0.0.5"}, {"bootFile", file}}},
            {"fetch",
             {{"protocol", "tftp"},
              {"server", "10.0.0.5"},
              {"status", "done"},
              {"bytes", bytes},
              {"seconds", 0.25}}},
            {"findings", json::array()},
            {"wouldBoot", true}};
}

// Cause and fix come from the shared finding table when the id is known there, and are
// placeholders otherwise, so a test can also pass an invented id. The code is taken as JSON rather
// than as a string so that nullptr can stand for a finding without a PXE code.
json findingArch(const std::string& arch, const std::string& id, const json& code,
                 const std::string& detail) {
    const probe::FindingInfo* info = probe::FindFinding(id);
    // Choice and fetch are JSON nulls, not missing members, so the reader has to accept both null
    // and the objects that okArch writes.
    return {{"arch", arch},
            {"choice", nullptr},
            {"fetch", nullptr},
            {"findings",
             {{{"id", id},
               {"code", code},
               {"cause", info ? info->cause : "a cause"},
               {"fix", info ? info->fix : "a fix"},
               {"detail", detail}}}},
            {"wouldBoot", false}};
}

// The outer members are fixed, with "exit" 0 even when an architecture carries findings; the rows
// the tests expect follow from the archs passed in.
std::string probeReport(std::vector<json> archs) {
    return json{{"interface", "eth1"}, {"error", nullptr}, {"archs", std::move(archs)}, {"exit", 0}}.dump();
}

// Writes four checks, of which just the third, "Firewall", takes worstSeverity. With the default 1
// the four succeed and the host's checks read "success"; with 2 the third gets status "Failure"
// and they read "failure".
std::string troubleshootReport(const std::string& office, int worstSeverity = 1) {
    json results = json::array();
    const char* names[] = {"PXE Server", "Antivirus", "Firewall", "PXE Media"};
    for (int i = 0; i < 4; ++i) {
        results.push_back({{"name", names[i]},
                           {"code", 0},
                           {"severity", i == 2 ? worstSeverity : 1},
                           {"status", i == 2 && worstSeverity == 2 ? "Failure" : "Success"},
                           {"remarks", std::string(names[i]) + " remarks"},
                           {"action", ""}});
    }
    return json{{"officeText", office}, {"results", results}}.dump(2);
}

// Composes the playbook's own record of a host. The probe argument is stored as it is, so an empty
// object stands for a host on which no probe was started, as the unreachable hosts use it.
std::string status(const json& probe, bool unreachable = false, const json& error = nullptr) {
    return json{{"host", "h"},
                {"unreachable", unreachable},
                {"error", error},
                {"probe", probe},
                {"troubleshoot", {{"rc", 0}, {"stderr", ""}}}}
        .dump(2);
}

// A probe that ran and exited 1. The cases with good reports still expect ordinary rows, so this
// exit status by itself must not turn a readable report into a failed one.
const json kProbeRan = {{"skipped", false}, {"reason", ""}, {"rc", 1}, {"stderr", ""}};

// Gives each test a fresh folder with an empty fleet_out in it. The program's output lands beside
// fleet_out, not inside it, so an earlier report is not taken for a host.
class FleetReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in the string's own buffer, so the pattern must be a
        // writable string and is read back only after the call.
        std::string pattern = (fs::temp_directory_path() / "bwr-fleet-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fleetOut_ = dir_ / "fleet_out";
        // Created even before a host exists, so that a run on it meets a folder without hosts
        // rather than a missing folder.
        fs::create_directories(fleetOut_);
    }
    void TearDown() override {
        // The error_code overload does not throw, so a failed cleanup cannot end the test program.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Maps file names to contents. An empty map leaves an empty host folder, which is a case of
    // its own, and create_directories also brings back fleet_out after a test has removed it.
    void addHost(const std::string& host, const std::map<std::string, std::string>& files) {
        fs::create_directories(fleetOut_ / host);
        for (const auto& [name, content] : files) {
            // The stream is a temporary and closes at the end of the statement, so the content is
            // on disk before the reader opens the file.
            std::ofstream(fleetOut_ / host / name, std::ios::binary) << content;
        }
    }

    // A failed read is recorded with its error text and yields an empty report, so the caller goes
    // on; callers that index rows check their number first or use at().
    fleet::FleetReport read() {
        std::string error;
        auto report = fleet::ReadFleet(fleetOut_, &error);
        EXPECT_TRUE(report.has_value()) << error;
        return report ? *report : fleet::FleetReport{};
    }

    // The program itself, in the test folder: its exit status.
    int run(const std::vector<std::string>& args, std::string* out = nullptr) const {
        // The program starts inside the test folder, so relative arguments and the default output
        // place refer to it. Arguments are wrapped in single quotes for the shell and therefore
        // must not contain one themselves.
        std::string command = "cd '" + dir_.string() + "' && '" PXE_FLEET_REPORT_EXE "'";
        for (const auto& a : args) {
            command += " '" + a + "'";
        }
        // Both streams go to files that the next run overwrites; a caller that wants the text must
        // ask for it in the same call.
        command += " >stdout.txt 2>stderr.txt";
        const int raw = std::system(command.c_str());
        if (out != nullptr) {
            *out = readFile(dir_ / "stdout.txt") + readFile(dir_ / "stderr.txt");
        }
        // A program ended by a signal gives -1, which equals none of the expected statuses, so a
        // crash is not mistaken for an error exit.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    fs::path dir_;
    fs::path fleetOut_;
};

// The first four texts must match exactly. An empty detail matches whatever the row says, because
// searching for an empty string succeeds at position 0.
struct ExpectedRow {
    std::string architecture;
    std::string status;
    std::string pxeCode;
    std::string finding;
    std::string detail; // contained in the row's detail
};

TEST_F(FleetReportTest, EachKindOfInputFileBecomesRowsThatSayWhatHappened) {
    // The bios architecture comes first here, yet the cases expect the uefi-x64 row first: rows
    // are ordered by how bad they are, not by their place in the file.
    const std::string good =
        probeReport({okArch("bios", "pxelinux.0", 4096),
                     findingArch("uefi-x64", "file-not-found", "PXE-E3B", "TFTP error 1")});
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::vector<ExpectedRow> rows;
        std::string checks;
    };
    // Each case gives one host's files, the rows expected and its checks word. An absent
    // status.json is tolerated, while a damaged one makes the host a single failed row although
    // its probe report is good. A missing or unreadable troubleshoot.json gives "missing" and
    // leaves the probe rows alone; an unreachable host has an empty checks word. The nesting case
    // opens 100000 brackets against a limit of 32 levels.
    const std::vector<Case> cases = {
        {"good reports",
         {{"status.json", status(kProbeRan)},
          {"probe.json", good},
          {"troubleshoot.json", troubleshootReport("Remote Office: Local Office")}},
         {{"uefi-x64", "finding", "PXE-E3B", "file-not-found", "TFTP error 1"}, {"bios", "ok", "", "", ""}},
         "success"},
        {"reports without a status file",
         {{"probe.json", good}, {"troubleshoot.json", troubleshootReport("x", 2)}},
         {{"uefi-x64", "finding", "PXE-E3B", "file-not-found", ""}, {"bios", "ok", "", "", ""}},
         "failure"},
        {"truncated probe report",
         {{"status.json", status(kProbeRan)},
          {"probe.json", good.substr(0, good.size() / 2)},
          {"troubleshoot.json", troubleshootReport("x")}},
         {{"", "failed", "", "", "probe.json: not valid JSON"}},
         "success"},
        {"truncated troubleshooting report",
         {{"probe.json", good}, {"troubleshoot.json", "{\"results\": [{\"name\""}},
         {{"uefi-x64", "finding", "PXE-E3B", "file-not-found", ""}, {"bios", "ok", "", "", ""}},
         "missing"},
        {"nested deeper than any report",
         {{"probe.json", std::string(100000, '[') + std::string(100000, ']')},
          {"troubleshoot.json", troubleshootReport("x")}},
         {{"", "failed", "", "", "nested deeper than 32 levels"}},
         "success"},
        {"not an object",
         {{"probe.json", "[1, 2]"}, {"troubleshoot.json", "\"text\""}},
         {{"", "failed", "", "", "probe.json: not a JSON object"}},
         "missing"},
        {"a host without a probe report, the playbook saying why",
         {{"status.json", status({{"skipped", false},
                                  {"rc", 3},
                                  {"stderr", "pxe-probe: needs root, or the capabilities CAP_NET_RAW"}})},
          {"probe.json", ""},
          {"troubleshoot.json", troubleshootReport("x")}},
         {{"", "failed", "", "", "pxe-probe exited 3: pxe-probe: needs root"}},
         "success"},
        {"a host without a probe report or status file",
         {{"troubleshoot.json", troubleshootReport("x")}},
         {{"", "failed", "", "", "probe.json: missing"}},
         "success"},
        {"a host the playbook did not probe",
         {{"status.json", status({{"skipped", true}, {"reason", "no pxe_probe_interface for this host"}})},
          {"troubleshoot.json", troubleshootReport("x")}},
         {{"", "not-probed", "", "", "no pxe_probe_interface"}},
         "success"},
        {"an unreachable host",
         {{"status.json", status(json::object(), true,
                                 "Failed to connect to the host via ssh: connect to host 10.0.9.9 port 22: "
                                 "No route to host\r\n")}},
         {{"", "unreachable", "", "", "No route to host"}},
         ""},
        {"a probe that could not probe",
         {{"probe.json", json{{"error", "interface eth9 does not exist"}, {"archs", json::array()}}.dump()},
          {"troubleshoot.json", troubleshootReport("x")}},
         {{"", "failed", "", "", "pxe-probe could not probe: interface eth9 does not exist"}},
         "success"},
        {"an architecture the probe could not finish",
         {{"probe.json",
           probeReport({{{"arch", "uefi-x64"},
                         {"bootServer", {{"asked", false}, {"notAsked", "the interface has no address"}}},
                         {"findings", json::array()},
                         {"wouldBoot", false}}})},
          {"troubleshoot.json", troubleshootReport("x")}},
         {{"uefi-x64", "failed", "", "", "boot server not asked: the interface has no address"}},
         "success"},
        {"an empty folder",
         {},
         {{"", "failed", "", "", "no status.json, probe.json or troubleshoot.json"}},
         "missing"},
        {"a damaged status file",
         {{"status.json", "{\"unreachable\": tr"}, {"probe.json", good}},
         {{"", "failed", "", "", "status.json: not valid JSON"}},
         "missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Hosts of the previous case would add rows of their own, so the folder is emptied before
        // each case.
        fs::remove_all(fleetOut_);
        addHost("office-1", c.files);
        const fleet::FleetReport report = read();
        // Must be an ASSERT: the loop below indexes both lists by the same number.
        ASSERT_EQ(report.rows.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const fleet::FleetRow& row = report.rows[i];
            const ExpectedRow& want = c.rows[i];
            EXPECT_EQ(row.host, "office-1");
            EXPECT_EQ(row.architecture, want.architecture);
            EXPECT_EQ(fleet::StatusName(row.status), want.status);
            EXPECT_EQ(row.pxeCode, want.pxeCode);
            EXPECT_EQ(row.finding, want.finding);
            EXPECT_NE(row.detail.find(want.detail), std::string::npos) << row.detail;
            // Looks for the four characters backslash, r, backslash, n. The ssh error of the
            // unreachable host ends in a line break, which has to be trimmed and not shown as an
            // escape.
            EXPECT_EQ(row.detail.find("\\r\\n"), std::string::npos) << row.detail;
            // The checks word belongs to the host, so it is repeated on each of its rows.
            EXPECT_EQ(row.checks, c.checks);
        }
    }
}

TEST_F(FleetReportTest, FilesOverTheLimitAreNotRead) {
    addHost("big", {{"troubleshoot.json", troubleshootReport("x")}});
    {
        // The inner block closes this stream before the file is resized; text still buffered would
        // otherwise be written afterwards.
        std::ofstream probe(fleetOut_ / "big" / "probe.json", std::ios::binary);
        probe << probeReport({okArch("bios", "a.0", 1)});
    }
    // One byte above the limit is the smallest size to be refused. The valid JSON at the start of
    // the file shows that size alone decides.
    fs::resize_file(fleetOut_ / "big" / "probe.json", fleet::kMaxReportBytes + 1); // sparse, cheap
    const fleet::FleetReport report = read();
    ASSERT_EQ(report.rows.size(), 1u);
    EXPECT_EQ(report.rows[0].status, fleet::RowStatus::Failed);
    EXPECT_EQ(report.rows[0].detail, "probe.json: larger than 4 MiB, far more than any report; not read");

    // A file just under the limit is read.
    fs::resize_file(fleetOut_ / "big" / "probe.json", fleet::kMaxReportBytes);
    // At exactly the limit the complaint changes from size to syntax, which proves that the file
    // was read and parsed.
    EXPECT_NE(read().rows.at(0).detail.find("not valid JSON"), std::string::npos); // trailing NULs
}

// Plants formula starts, markup, quotes, a line break and an escape sequence in the folder name,
// the probe report and the troubleshooting report, then checks that each output neutralises them
// in its own way.
TEST_F(FleetReportTest, HostileTextsAreEscapedInEveryOutput) {
    const std::string host = "=HYPERLINK(\"x\",\"a,b\")"; // a folder name: no slash
    json arch =
        findingArch("uefi-x64", "file-not-found", "PXE-E3B", "-2+3 \"quoted\", <b>bold</b>\nsecond line");
    // Replaces the null choice of findingArch, so the server and boot file columns carry outside
    // text too.
    arch["choice"] = {{"tftpServer", "@evil"}, {"bootFile", "<script>alert(1)</script>"}};
    // An id with markup in it, for which the page has to show the cause and fix given by the
    // host's own report.
    json unknown = findingArch("bios", "new-<finding>", nullptr, "+detail");
    unknown["findings"][0]["cause"] = "<img src=x onerror=alert(2)>";
    unknown["findings"][0]["fix"] = "it's & fixed";
    std::string troubleshoot = troubleshootReport("@SUM(A1:A9) <i>office</i>");
    json t = json::parse(troubleshoot);
    t["results"][0]["remarks"] = "</td><script>alert(3)</script>\x1b[2J";
    addHost(host, {{"probe.json", probeReport({arch, unknown})}, {"troubleshoot.json", t.dump()}});
    const fleet::FleetReport report = read();
    // Two architectures make two rows; with the CSV header line that is the three line breaks
    // counted further down.
    ASSERT_EQ(report.rows.size(), 2u);

    const std::string csv = fleet::FleetCsv(report);
    // The cell begins with "=", so an apostrophe goes in front; it also holds quotes and a comma,
    // so its quotes are doubled and the whole is quoted, with the apostrophe inside.
    EXPECT_NE(csv.find("\"'=HYPERLINK(\"\"x\"\",\"\"a,b\"\")\""), std::string::npos) << csv;
    EXPECT_NE(csv.find(",'@SUM(A1:A9) <i>office</i>,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",'@evil,<script>alert(1)</script>,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",\"'-2+3 \"\"quoted\"\", <b>bold</b>\\nsecond line\","), std::string::npos) << csv;
    EXPECT_NE(csv.find(",'+detail,"), std::string::npos) << csv;
    // Every record is one line: the line break from the host is written as an escape.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);

    const std::string html = fleet::FleetHtml(report, "2026-01-01T00:00:00Z");
    // The whole page is searched, so its own markup must not use these tags either; adding a
    // script or a <b> to the page would fail here.
    for (const char* raw : {"<script", "<img", "<b>", "<i>", "</td><script", "\x1b"}) {
        EXPECT_EQ(html.find(raw), std::string::npos) << raw;
    }
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(html.find("&lt;img src=x onerror=alert(2)&gt;"), std::string::npos);
    EXPECT_NE(html.find("it&#39;s &amp; fixed"), std::string::npos);
    // No apostrophe is put in front here: that guard belongs to the CSV, and HTML needs just the
    // quotes escaped.
    EXPECT_NE(html.find("=HYPERLINK(&quot;x&quot;,&quot;a,b&quot;)"), std::string::npos);
    EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
    // The quote is part of the search because the planted "src=x" rightly stays in the page as
    // escaped text.
    EXPECT_EQ(html.find("src=\""), std::string::npos); // nothing loaded from elsewhere
    EXPECT_EQ(html.find("href="), std::string::npos);

    // JSON keeps markup and formula starts as they came, since its own quoting is enough; the
    // control character is the exception and becomes the visible text \x1B.
    const json parsed = json::parse(fleet::FleetJson(report, "t"));
    EXPECT_EQ(parsed["rows"][0]["host"], host);
    // Both rows are findings of the same host, so the architecture order decides and bios precedes
    // uefi-x64, the reverse of the input.
    EXPECT_EQ(parsed["rows"][1]["architecture"], "uefi-x64");
    EXPECT_EQ(parsed["rows"][1]["boot_file"], "<script>alert(1)</script>");
    EXPECT_EQ(parsed["hosts"][0]["checks"][0]["remarks"], "</td><script>alert(3)</script>\\x1B[2J");
}

TEST_F(FleetReportTest, RowsAreWorstFirstAndFindingsCarryTheSharedCauseAndFix) {
    // Both hosts list bios last and the good host is added first, so the expected order cannot
    // come from the input order.
    addHost("b-ok", {{"probe.json", probeReport({okArch("uefi-x64", "x.efi", 9), okArch("bios", "a.0", 8)})},
                     {"troubleshoot.json", troubleshootReport("x")}});
    addHost("a-bad", {{"probe.json", probeReport({findingArch("arm64", "no-offer", "PXE-E51", "no answer"),
                                                  findingArch("bios", "no-offer", "PXE-E51", "no answer")})},
                      {"troubleshoot.json", troubleshootReport("x")}});
    addHost("c-gone", {{"status.json", status(json::object(), true, "gone")}});
    // Neither a folder whose name starts with a dot nor a plain file counts as a host; both must
    // leave no trace in the rows.
    addHost(".hidden", {{"probe.json", "{}"}});
    std::ofstream(fleetOut_ / "fleet.csv") << "a file, not a host";

    const fleet::FleetReport report = read();
    std::vector<std::string> order;
    for (const auto& r : report.rows) {
        order.push_back(r.host + "/" + r.architecture + "/" + fleet::StatusName(r.status));
    }
    // Status ranks first: unreachable, then finding, then ok. Within a host, bios comes before the
    // others. The double slash is the empty architecture of a host that has no probe report.
    EXPECT_EQ(order, (std::vector<std::string>{"c-gone//unreachable", "a-bad/bios/finding",
                                               "a-bad/arm64/finding", "b-ok/bios/ok", "b-ok/uefi-x64/ok"}));
    // Each architecture is listed once in a fixed order; alphabetical order would put arm64 first.
    EXPECT_EQ(report.architectures, (std::vector<std::string>{"bios", "uefi-x64", "arm64"}));
    // The same finding on two architectures is merged into one entry with count 2.
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(report.findings[0].count, 2u);
    const probe::FindingInfo* info = probe::FindFinding("no-offer");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(report.findings[0].cause, info->cause);
    EXPECT_EQ(report.findings[0].fix, info->fix);
    EXPECT_EQ(probe::FindFinding("no-such-finding"), nullptr);
    // Compares addresses, not texts: the lookup must return the table's own entry, and two entries
    // with the same id would fail here.
    for (const probe::FindingInfo& entry : probe::FindingTable()) {
        EXPECT_EQ(probe::FindFinding(entry.id), &entry);
    }
    const std::string html = fleet::FleetHtml(report, "t");
    EXPECT_NE(html.find(fleet::HtmlEscape(info->fix)), std::string::npos);
    EXPECT_EQ(report.ExitStatus(), 1);
}

TEST(FleetCsvTest, CellsFollowRfc4180AndNeverStartAFormula) {
    // The apostrophe is added before quoting, so "=a,b" becomes "'=a,b" inside the quotes. Just
    // the first character matters, which leaves "a=b" unchanged. A line break is kept within
    // quotes at this level; the whole-report test shows it already escaped before it gets here.
    const std::pair<const char*, const char*> cells[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"=1+1", "'=1+1"},
        {"+1", "'+1"},
        {"-1", "'-1"},
        {"@A1", "'@A1"},
        {"=a,b", "\"'=a,b\""},
        {"a=b", "a=b"},
    };
    for (const auto& [in, out] : cells) {
        EXPECT_EQ(fleet::CsvCell(in), out) << in;
    }
}

TEST_F(FleetReportTest, TheProgramWritesThreeFilesAndSaysHowTheFleetIs) {
    std::string out;
    // Status 64 stands for wrong usage: no folder, an unknown option, two folders, or --out
    // without a value.
    EXPECT_EQ(run({}, &out), 64);
    EXPECT_NE(out.find("usage: pxe-fleet-report"), std::string::npos);
    EXPECT_EQ(run({"--bogus", "fleet_out"}), 64);
    EXPECT_EQ(run({"a", "b"}), 64);
    EXPECT_EQ(run({"fleet_out", "--out"}), 64);
    EXPECT_EQ(run({"--help"}, &out), 0);
    EXPECT_NE(out.find("FLEET_OUT"), std::string::npos);
    EXPECT_EQ(run({"--version"}, &out), 0);
    // rfind with position 0 tests for a prefix: the output must begin with the program's name.
    EXPECT_EQ(out.rfind("pxe-fleet-report ", 0), 0u) << out;

    EXPECT_EQ(run({"no-such-folder"}, &out), 2);
    EXPECT_NE(out.find("no-such-folder: not a folder"), std::string::npos) << out;
    EXPECT_EQ(run({"fleet_out"}), 2); // no hosts
    addHost("broken", {{"probe.json", "{"}});
    // Status 2 covers a fleet with nothing readable, yet the report is still written, here to the
    // current folder because no --out is given.
    EXPECT_EQ(run({"fleet_out"}), 2); // nothing readable, but the report says so
    EXPECT_NE(readFile(dir_ / "fleet.csv").find("probe.json: not valid JSON"), std::string::npos);

    fs::remove_all(fleetOut_ / "broken");
    // This host has a failed check and the next one was deliberately not probed; neither raises
    // the exit status above 0.
    addHost("fine", {{"probe.json", probeReport({okArch("bios", "a.0", 1)})},
                     {"troubleshoot.json", troubleshootReport("x", 2)}});
    addHost("unprobed",
            {{"status.json", status({{"skipped", true}})}, {"troubleshoot.json", troubleshootReport("x")}});
    // Neither "report" nor "today" exists yet, so the program has to create both levels.
    EXPECT_EQ(run({"--out", "report/today", "fleet_out"}, &out), 0) << out;
    for (const char* file : {"fleet.csv", "fleet.json", "fleet.html"}) {
        EXPECT_TRUE(fs::is_regular_file(dir_ / "report/today" / file)) << file;
    }
    EXPECT_EQ(json::parse(readFile(dir_ / "report/today/fleet.json"))["exit"], 0);
    // Exactly three entries: no temporary file may be left beside the outputs.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "report/today"), fs::directory_iterator()), 3);

    addHost("gone", {{"status.json", status(json::object(), true, "no route")}});
    EXPECT_EQ(run({"fleet_out"}), 1);
    // Removed so that the next status 1 can come only from the host without a troubleshooting
    // report.
    fs::remove_all(fleetOut_ / "gone");
    addHost("nochecks", {{"probe.json", probeReport({okArch("bios", "a.0", 1)})}});
    EXPECT_EQ(run({"fleet_out"}), 1); // its troubleshooting report is missing
}

} // namespace
