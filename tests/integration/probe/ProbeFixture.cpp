/*
 * Sets up the ground each probe test stands on and turns one run of the probe into JSON that a
 * test can search. A test calls MakeNetwork first, because StartDnsmasq and ProbeJson go through
 * `net`; boot files can be written before that, since they depend only on `folder`. `folder` is
 * declared before `net`, so the namespaces and their servers go before the folder with their logs
 * is removed.
 */
#include "ProbeFixture.h"

#include <cstdio>
#include <fstream>
#include <random>

namespace probetest {

std::vector<std::string> DhcpArgs(const std::string& range) {
    return {"--dhcp-range=" + range + ",255.255.255.0,10m", "--dhcp-match=set:bios,option:client-arch,0",
            "--dhcp-match=set:efi64,option:client-arch,7", "--dhcp-match=set:http,option:client-arch,16"};
}

// The left operand is taken by value, so a chain of + builds on copies. Both operands are std
// types, so code outside this namespace needs a using-declaration to find the operator.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void ProbeFixture::SetUp() {
    if (const std::string reason = ProbeNetwork::SkipReason(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    // An empty path means that no temporary folder could be made; TftpRoot() would then be /tftp.
    ASSERT_FALSE(folder.path.empty());
    std::filesystem::create_directories(TftpRoot());
}

bool ProbeFixture::MakeNetwork(int servers, bool clientAddress) {
    // The new object only holds names until Create runs, so the old network's destructor cannot
    // remove namespaces of the new one.
    net = std::make_unique<ProbeNetwork>();
    std::string error;
    if (!net->Create(servers, clientAddress, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    return true;
}

void ProbeFixture::AddBootFile(const std::string& path, std::size_t size) {
    const std::filesystem::path file = std::filesystem::path(TftpRoot()) / path;
    std::filesystem::create_directories(file.parent_path());
    // For boot/x64/a.efi this opens tftp/boot/x64, then tftp/boot, and stops at the root, whatever
    // the umask was.
    for (auto p = file.parent_path(); p.string().size() > TftpRoot().size(); p = p.parent_path()) {
        std::filesystem::permissions(p, std::filesystem::perms(0755));
    }
    // Seeding with the size gives a file of a given size the same bytes in each run.
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    std::ofstream(file, std::ios::binary) << bytes;
    std::filesystem::permissions(file, std::filesystem::perms(0644));
}

std::string ProbeFixture::Sha256Of(const std::string& path) const {
    FILE* pipe = ::popen(("sha256sum '" + TftpRoot() + "/" + path + "'").c_str(), "r");
    char digest[65] = {};
    if (pipe != nullptr) {
        // A short read, as for a missing file, gives an empty digest.
        if (std::fread(digest, 1, 64, pipe) != 64) {
            digest[0] = 0;
        }
        ::pclose(pipe);
    }
    return digest;
}

std::uint64_t ProbeFixture::SizeOf(const std::string& path) const {
    return std::filesystem::file_size(std::filesystem::path(TftpRoot()) / path);
}

void ProbeFixture::StartDnsmasq(int k, const std::vector<std::string>& arguments, int readyPort, bool ping) {
    std::string error;
    ASSERT_TRUE(net->StartDnsmasq(k, arguments, readyPort, DnsmasqLog(k), &error, ping)) << error;
}

std::string ProbeFixture::DnsmasqLog(int k) const {
    return folder.path + "/dnsmasq-" + std::to_string(k) + ".log";
}

nlohmann::json ProbeFixture::ProbeJson(const std::string& arguments, ToolRun* run) {
    ToolRun r = net->Probe("--json " + arguments, folder.path);
    nlohmann::json report = nlohmann::json::parse(r.out, nullptr, false);
    if (report.is_discarded()) {
        ADD_FAILURE() << "no JSON report; status " << r.status << ", stderr: " << r.err
                      << ", stdout: " << r.out;
        report = nullptr;
    }
    if (run != nullptr) {
        *run = std::move(r);
    }
    return report;
}

const nlohmann::json& ProbeFixture::Arch(const nlohmann::json& report, const std::string& name) {
    // The result refers into `report`, which must outlive it; this null stands in when nothing
    // matches.
    static const nlohmann::json none;
    if (report.is_object()) {
        for (const auto& arch : report["archs"]) {
            if (arch["arch"] == name) {
                return arch;
            }
        }
    }
    ADD_FAILURE() << "no architecture " << name << " in the report";
    return none;
}

std::vector<std::string> ProbeFixture::FindingIds(const nlohmann::json& arch) {
    std::vector<std::string> ids;
    if (arch.contains("findings")) {
        for (const auto& f : arch["findings"]) {
            ids.push_back(f["id"]);
        }
    }
    return ids;
}

} // namespace probetest
