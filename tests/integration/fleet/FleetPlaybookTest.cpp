// The example fleet playbook run by ansible-playbook over SSH against a fleet of namespaces
// (FleetLab.h): three PXE servers, each with its own office link (one healthy, one whose TFTP
// server lacks a boot file, one whose DHCP server says "PXEClient" with nothing on UDP 4011),
// the first also listed a second time without an office interface, and one inventory host
// that does not exist. Every row of fleet.csv is checked against the host's own pxe-probe
// report. Needs root; skipped elsewhere.
//
// BWR_KEEP_FLEET=DIR keeps the results and the report of the run in DIR.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "FleetLab.h"

namespace {

namespace fs = std::filesystem;
using fleettest::FleetLab;
using fleettest::Slurp;
using nlohmann::json;

using CsvRow = std::map<std::string, std::string>;

// RFC 4180 records with the header's names.
std::vector<CsvRow> parseCsv(const std::string& text) {
    // The vector starts with one empty record, so records.back() is valid from the first
    // character. Each CRLF closes the current cell and opens another record: "a,b\r\n1,2\r\n"
    // gives {a,b}, {1,2} and an empty third record, which the pop after the loop drops.
    std::vector<std::vector<std::string>> records(1);
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Between quotes, commas and line ends are data, so this state is tested before either can
        // end a cell or a record.
        if (quoted) {
            // A doubled quote stands for one literal quote. The extra ++i steps over its second
            // half, which would otherwise be read as the closing quote: "a""b" becomes a"b.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().push_back(std::move(cell));
            // A moved-from string has an unspecified value, so it is cleared before the next cell
            // is gathered.
            cell.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            records.back().push_back(std::move(cell));
            cell.clear();
            // Only the pair CR LF ends a record. A lone CR or LF falls through to the last branch
            // and stays in the cell.
            records.emplace_back();
            ++i;
        } else {
            cell += c;
        }
    }
    // Text that does not end in CRLF loses its last record here, and empty text leaves no records
    // at all.
    records.pop_back(); // after the last CRLF
    std::vector<CsvRow> rows;
    // Record 0 is the header. Starting at 1 also means records[0] is not touched when the list is
    // empty, so such a text gives no rows.
    for (std::size_t r = 1; r < records.size(); ++r) {
        CsvRow row;
        // Bounded by the shorter of header and record, so a ragged record cannot index past
        // either. The check below then reports it without stopping the parse.
        for (std::size_t i = 0; i < records[0].size() && i < records[r].size(); ++i) {
            row[records[0][i]] = records[r][i];
        }
        EXPECT_EQ(records[r].size(), records[0].size()) << "record " << r;
        rows.push_back(std::move(row));
    }
    return rows;
}

// The size doubles as the random seed, so a file of a given size has the same bytes in every run.
// `path` has to be relative, because joining an absolute one would discard `root`.
void addFile(const std::string& root, const std::string& path, std::size_t size) {
    const fs::path file = fs::path(root) / path;
    fs::create_directories(file.parent_path());
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before its mode is set and before a server starts.
    std::ofstream(file, std::ios::binary) << bytes;
    ::chmod(file.c_str(), 0644);
    // Climbs from the file's folder up to and including `root`, then stops because the next
    // parent's path is shorter. For efi/bootx64.efi that is root/efi, then root.
    for (fs::path p = file.parent_path(); p.string().size() >= root.size(); p = p.parent_path()) {
        ::chmod(p.c_str(), 0755); // dnsmasq serves the files as an unprivileged user
    }
}

// Each line tags a client by the architecture number it sends. The --dhcp-boot lines in
// startOffices() select on these tags, so a client whose tag has no such line is offered no boot
// file.
const std::vector<std::string> kArchTags = {"--dhcp-match=set:bios,option:client-arch,0",
                                            "--dhcp-match=set:efi32,option:client-arch,6",
                                            "--dhcp-match=set:efi64,option:client-arch,7"};

std::vector<std::string> dhcpArgs(int k, std::vector<std::string> more) {
    const std::string subnet = "10.218." + std::to_string(k + 1);
    std::vector<std::string> args = {"--dhcp-range=" + subnet + ".100," + subnet + ".150,255.255.255.0,10m"};
    args.insert(args.end(), kArchTags.begin(), kArchTags.end());
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

class FleetPlaybookTest : public ::testing::Test {
protected:
    // GoogleTest calls TearDown() even after a skip or a fatal failure here, so folder_ may still
    // be empty and lab_ null at that point.
    void SetUp() override {
        if (const std::string reason = FleetLab::SkipReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/bwr-fleet-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        // Set only once the directory exists, so TearDown() removes nothing it did not make.
        // mkdtemp creates it with mode 0700, and the wider mode below lets the unprivileged
        // dnsmasq reach the boot files inside.
        folder_ = pattern;
        ::chmod(pattern, 0755);
        lab_ = std::make_unique<FleetLab>(folder_);
    }
    void TearDown() override {
        // The lab goes before the folder, since its processes use the keys and boot files kept
        // there.
        lab_.reset();
        if (!folder_.empty()) {
            // The overload with an error code keeps a failed removal from throwing out of
            // TearDown().
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }

    // The offices: 0 healthy, 1 without one of its boot files, 2 "PXEClient" and no boot server.
    void startOffices() {
        // The assertions here return from this function only, so the caller has to ask
        // HasFatalFailure() before it goes on.
        std::string error;
        const std::string tftp0 = folder_ + "/tftp-0", tftp1 = folder_ + "/tftp-1";
        // Office 0 has no file for 32-bit UEFI and makes no offer for it, which is why its host is
        // told to probe only bios and uefi-x64. Office 1 offers efi/bootx64.efi but never gets
        // that file, which makes its one file-not-found.
        addFile(tftp0, "pxelinux.0", 42'000);
        addFile(tftp0, "efi/bootx64.efi", 900'000);
        addFile(tftp1, "pxelinux.0", 42'000);
        addFile(tftp1, "efi/bootia32.efi", 700'000);
        const std::string s0 = FleetLab::OfficeServer(0), s1 = FleetLab::OfficeServer(1);
        // The empty field between the two commas is the server name, and the address after it
        // tells the client where to fetch the file. Port 69 is TFTP, so the wait ends when files
        // can be served.
        ASSERT_TRUE(lab_->StartDnsmasq(0,
                                       dhcpArgs(0, {"--dhcp-boot=tag:bios,pxelinux.0,," + s0,
                                                    "--dhcp-boot=tag:efi64,efi/bootx64.efi,," + s0,
                                                    "--enable-tftp", "--tftp-root=" + tftp0}),
                                       69, &error))
            << error;
        ASSERT_TRUE(lab_->StartDnsmasq(1,
                                       dhcpArgs(1, {"--dhcp-boot=tag:bios,pxelinux.0,," + s1,
                                                    "--dhcp-boot=tag:efi32,efi/bootia32.efi,," + s1,
                                                    "--dhcp-boot=tag:efi64,efi/bootx64.efi,," + s1,
                                                    "--enable-tftp", "--tftp-root=" + tftp1}),
                                       69, &error))
            << error;
        // The forced option is sent even to clients that did not ask for it. This office has no
        // TFTP server, so readiness is judged by the DHCP port, 67.
        ASSERT_TRUE(lab_->StartDnsmasq(2, dhcpArgs(2, {"--dhcp-option-force=60,PXEClient"}), 67, &error))
            << error;
    }

    // The programs of this build, as a host's pxe_bin_dir.
    std::string binFolder() const {
        // Gathers two programs with separately configured paths into one directory. create_symlink
        // throws if the link exists, so this can run once per test folder.
        std::string bin = folder_ + "/bin";
        fs::create_directories(bin);
        fs::create_symlink(PXE_PROBE_PATH, bin + "/pxe-probe");
        fs::create_symlink(PXE_TROUBLESHOOT_PATH, bin + "/pxe-troubleshoot");
        return bin;
    }

    // The inventory names five hosts but only three servers. office-healthy-unprobed repeats the
    // address of office-healthy and differs by having no pxe_probe_interface, which is what makes
    // its row "not-probed". The single quotes keep the JSON of pxe_environment together as one
    // value.
    void writeInventory(const std::string& bin) const {
        std::ofstream(folder_ + "/inventory.ini")
            << "[offices]\n"
            << "office-healthy ansible_host=" << FleetLab::HostAddress(0)
            << " pxe_probe_interface=office pxe_probe_arch=bios,uefi-x64"
            << " pxe_environment='{\"BWR_MACHINE\": \"" << BWR_EXAMPLE_MACHINES << "/demo.json\"}'\n"
            << "office-missing-file ansible_host=" << FleetLab::HostAddress(1)
            << " pxe_probe_interface=office\n"
            << "office-pxeclient ansible_host=" << FleetLab::HostAddress(2)
            << " pxe_probe_interface=office pxe_probe_timeout=2\n"
            << "office-gone ansible_host=" << FleetLab::MissingHost() << " pxe_probe_interface=office\n"
            << "office-healthy-unprobed ansible_host=" << FleetLab::HostAddress(0) << "\n"
            << "\n[offices:vars]\n"
            << "ansible_user=root\n"
            << "ansible_ssh_private_key_file=" << lab_->ClientKey() << "\n"
            << "ansible_python_interpreter=/usr/bin/python3\n"
            << "pxe_bin_dir=" << bin
            << "\n"
            // The test logs in as root already.
            << "pxe_become=false\n";
        // Ansible's temporary files and control sockets live under the test folder and go with it.
        // "-F /dev/null" shuts out the SSH configuration of whoever runs the test, and strict
        // checking accepts only the host keys in the lab's own known_hosts.
        std::ofstream(folder_ + "/ansible.cfg")
            << "[defaults]\n"
            << "host_key_checking = True\n"
            << "forks = 10\n"
            << "timeout = 10\n"
            << "retry_files_enabled = False\n"
            << "internal_poll_interval = 0.02\n"
            << "remote_tmp = " << folder_ << "/remote-tmp\n"
            << "local_tmp = " << folder_ << "/local-tmp\n"
            << "\n[ssh_connection]\n"
            << "pipelining = True\n"
            << "control_path_dir = " << folder_ << "/cp\n"
            << "ssh_args = -F /dev/null -o UserKnownHostsFile=" << lab_->KnownHosts()
            << " -o StrictHostKeyChecking=yes -o IdentitiesOnly=yes -o ControlMaster=auto -o "
               "ControlPersist=30s\n";
    }

    // `extra` is pasted into a shell command unquoted, so it can carry several arguments. The
    // command runs in folder_, which is where the relative inventory.ini is found. Both home
    // variables point into the folder to keep the user's own Ansible files out, and colour is off
    // because the output is searched as text.
    fleettest::Run playbook(const std::string& extra) const {
        const std::string environment = "HOME=" + folder_ + "/home ANSIBLE_HOME=" + folder_ +
                                        "/ansible-home ANSIBLE_CONFIG=" + folder_ +
                                        "/ansible.cfg ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0";
        return lab_->InController("ansible-playbook -i inventory.ini " BWR_SOURCE_TREE
                                  "/examples/ansible/pxe-fleet.yml"
                                  " -e fleet_out=" +
                                      folder_ + "/fleet_out -e fleet_report_dir=" + folder_ +
                                      "/report -e fleet_report_program=" PXE_FLEET_REPORT_PATH " " + extra,
                                  environment);
    }

    std::string folder_;
    std::unique_ptr<FleetLab> lab_;
};

// The order matters: the lab must exist before dnsmasq can start in its offices, and the inventory
// needs the lab's key paths. One playbook run then feeds the comparisons with each host's own
// JSON, and a second, limited run at the end checks the failing exit status.
TEST_F(FleetPlaybookTest, EveryOfficeIsReportedAsItsOwnProbeSawIt) {
    std::string error;
    ASSERT_TRUE(lab_->Create(3, &error)) << error;
    startOffices();
    ASSERT_FALSE(HasFatalFailure());
    writeInventory(binFolder());

    // getenv returns null for an unset variable, and building a std::string from null is
    // undefined, hence the fallback to an empty literal.
    const fleettest::Run run =
        playbook(std::getenv("BWR_FLEET_ANSIBLE_ARGS") ? std::getenv("BWR_FLEET_ANSIBLE_ARGS") : "");
    std::cout << "ansible-playbook against 5 inventory hosts (3 servers, one listed twice, one missing): "
              << run.seconds << " s\n";
    // Zero is expected despite the findings and the unreachable host, because
    // fleet_fail_on_findings is not set in this run.
    ASSERT_EQ(run.status, 0) << run.out;
    // Prints the playbook's output on every way out of the test, including the early return of a
    // failed ASSERT. It holds run.out by reference, so it has to be declared after `run` and
    // destroyed before it.
    struct ShowOnFailure {
        const FleetPlaybookTest* test;
        const std::string& out;
        ~ShowOnFailure() {
            if (test->HasFailure()) {
                std::cout << "ansible-playbook said:\n" << out;
            }
        }
    } show{this, run.out};
    // The report program's own status 1 has to show in the output even though the playbook as a
    // whole ends with 0.
    EXPECT_NE(run.out.find("(exit status 1)"), std::string::npos) << run.out;

    const std::string out = folder_ + "/fleet_out";
    for (const char* host :
         {"office-healthy", "office-missing-file", "office-pxeclient", "office-healthy-unprobed"}) {
        EXPECT_TRUE(fs::is_regular_file(out + "/" + host + "/troubleshoot.json")) << host;
        EXPECT_TRUE(fs::is_regular_file(out + "/" + host + "/status.json")) << host;
    }
    EXPECT_FALSE(fs::exists(out + "/office-healthy-unprobed/probe.json"));
    const json gone = json::parse(Slurp(out + "/office-gone/status.json"));
    EXPECT_EQ(gone["unreachable"], true) << gone.dump();

    const std::vector<CsvRow> rows = parseCsv(Slurp(folder_ + "/report/fleet.csv"));
    std::map<std::string, std::vector<CsvRow>> byHost;
    for (const CsvRow& row : rows) {
        // at() throws when the CSV lacks the column, where operator[] would quietly add an empty
        // value.
        byHost[row.at("host")].push_back(row);
    }
    ASSERT_EQ(byHost.size(), 5u) << Slurp(folder_ + "/report/fleet.csv");

    // Each probed host's rows say what its own pxe-probe --json said.
    for (const char* host : {"office-healthy", "office-missing-file", "office-pxeclient"}) {
        SCOPED_TRACE(host);
        const json report = json::parse(Slurp(out + "/" + host + "/probe.json"));
        const json troubleshoot = json::parse(Slurp(out + "/" + host + "/troubleshoot.json"));
        // Checked before the lookups below, so a surplus row for a host cannot go unnoticed.
        ASSERT_EQ(byHost[host].size(), report["archs"].size());
        for (const json& arch : report["archs"]) {
            const auto row = std::find_if(byHost[host].begin(), byHost[host].end(), [&](const CsvRow& r) {
                return r.at("architecture") == arch["arch"];
            });
            ASSERT_NE(row, byHost[host].end()) << arch["arch"];
            const json& findings = arch["findings"];
            // A finding outranks the boot result. Without one, wouldBoot decides: true gives "ok",
            // anything else "failed".
            EXPECT_EQ(row->at("status"),
                      findings.empty() ? (arch["wouldBoot"] == true ? "ok" : "failed") : "finding");
            EXPECT_EQ(row->at("finding"), findings.empty() ? "" : findings[0]["id"].get<std::string>());
            // The empty list is tested first, because indexing past the end of a const JSON array
            // is undefined. A finding whose code is null leaves the cell empty.
            EXPECT_EQ(row->at("pxe_code"), findings.empty() || findings[0]["code"].is_null()
                                               ? ""
                                               : findings[0]["code"].get<std::string>());
            EXPECT_EQ(row->at("boot_file"),
                      arch["choice"].is_null() ? "" : arch["choice"]["bootFile"].get<std::string>());
            // A null fetch has to leave the cell empty, so that nothing fetched is not shown as
            // zero bytes.
            EXPECT_EQ(row->at("bytes"),
                      arch["fetch"].is_null() ? "" : std::to_string(arch["fetch"]["bytes"].get<long>()));
            EXPECT_EQ(row->at("office"), troubleshoot["officeText"]);
        }
    }

    // And the offices are what the test built.
    auto cell = [&](const std::string& host, const std::string& arch) {
        for (const CsvRow& r : byHost[host]) {
            if (r.at("architecture") == arch) {
                // Empty fields keep their separators, so a row with no code and no finding reads
                // "ok" followed by two spaces.
                return r.at("status") + " " + r.at("pxe_code") + " " + r.at("finding");
            }
        }
        return std::string("none");
    };
    EXPECT_EQ(cell("office-healthy", "bios"), "ok  ");
    EXPECT_EQ(cell("office-healthy", "uefi-x64"), "ok  ");
    EXPECT_EQ(cell("office-missing-file", "bios"), "ok  ");
    EXPECT_EQ(cell("office-missing-file", "uefi-x86"), "ok  ");
    // Each code is the one that client's firmware family shows.
    EXPECT_EQ(cell("office-missing-file", "uefi-x64"), "finding PXE-E23 file-not-found");
    EXPECT_EQ(cell("office-pxeclient", "bios"), "finding PXE-E55 pxeclient-without-proxy");
    for (const char* arch : {"uefi-x86", "uefi-x64"}) {
        EXPECT_EQ(cell("office-pxeclient", arch), "finding PXE-E16 pxeclient-without-proxy");
    }
    // A host that was never reached has no architectures to list, so it gets a single row with
    // that cell empty instead of vanishing from the report.
    ASSERT_EQ(byHost["office-gone"].size(), 1u);
    const CsvRow& lost = byHost["office-gone"][0];
    EXPECT_EQ(lost.at("status"), "unreachable");
    EXPECT_EQ(lost.at("architecture"), "");
    EXPECT_NE(lost.at("detail").find(FleetLab::MissingHost()), std::string::npos) << lost.at("detail");
    ASSERT_EQ(byHost["office-healthy-unprobed"].size(), 1u);
    EXPECT_EQ(byHost["office-healthy-unprobed"][0].at("status"), "not-probed");
    EXPECT_EQ(rows.front().at("status"), "unreachable"); // worst first

    const std::string html = Slurp(folder_ + "/report/fleet.html");
    for (const char* text :
         {"office-gone", "office-healthy-unprobed", "PXE-E3B", "PXE-E55", "pxeclient-without-proxy"}) {
        EXPECT_NE(html.find(text), std::string::npos) << text;
    }
    const json merged = json::parse(Slurp(folder_ + "/report/fleet.json"));
    EXPECT_EQ(merged["exit"], 1);
    // The unprobed host also has four checks, since only its probe is left out. The unreachable
    // one has none.
    for (const json& host : merged["hosts"]) {
        EXPECT_EQ(host["checks"].size(), host["host"] == "office-gone" ? 0u : 4u) << host.dump();
    }
    // Copied before the limited run below touches fleet_out, and before TearDown() deletes the
    // folder. A failed EXPECT above does not prevent the copy, but a failed ASSERT does.
    if (const char* keep = std::getenv("BWR_KEEP_FLEET"); keep != nullptr && *keep != '\0') {
        fs::create_directories(keep);
        fs::copy(out, fs::path(keep) / "fleet_out",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::copy(folder_ + "/report", fs::path(keep) / "report",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }

    // The report on its own says the same; the run fails on findings only when asked to.
    const fleettest::Run direct = lab_->InController(PXE_FLEET_REPORT_PATH " --out report fleet_out", "");
    EXPECT_EQ(direct.status, 1) << direct.out;
    // --limit applies to localhost as well, so it is named beside the host. Status 2 is how
    // ansible-playbook reports a failed task, while an unreachable host alone would give 4.
    const fleettest::Run strict = playbook("--limit office-gone,localhost -e fleet_fail_on_findings=true");
    EXPECT_EQ(strict.status, 2) << strict.out;
    EXPECT_TRUE(fs::is_regular_file(out + "/office-healthy/probe.json")); // other hosts' results kept
}

} // namespace
