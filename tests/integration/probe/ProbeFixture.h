#pragma once
// The base of the probe's network tests: a fresh ProbeNetwork and folder per test, a TFTP root
// with real files, and the probe's JSON report.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "ProbeNetwork.h"

namespace probetest {

// dnsmasq's arguments for a DHCP server with addresses in `range`, and tags bios, efi64 and
// http for client architectures 0, 7 and 16.
std::vector<std::string> DhcpArgs(const std::string& range = "10.215.1.100,10.215.1.150");

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b);

class ProbeFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // The network with `servers` server namespaces; the test is skipped where it cannot run.
    bool MakeNetwork(int servers, bool clientAddress = true);

    // A file of `size` random bytes under the TFTP root (folder "tftp" of the test's folder).
    void AddBootFile(const std::string& path, std::size_t size);
    std::string TftpRoot() const { return folder.path + "/tftp"; }
    // dnsmasq's arguments for a TFTP server on that root.
    std::vector<std::string> TftpArgs() const { return {"--enable-tftp", "--tftp-root=" + TftpRoot()}; }
    std::string Sha256Of(const std::string& path) const;
    std::uint64_t SizeOf(const std::string& path) const;

    // dnsmasq in server namespace k, its log in the test's folder as dnsmasq-k.log; `ping` as
    // ProbeNetwork::StartDnsmasq.
    void StartDnsmasq(int k, const std::vector<std::string>& arguments, int readyPort = 67,
                      bool ping = false);
    std::string DnsmasqLog(int k) const;

    // pxe-probe --json with `arguments` in the client namespace: the report (null if none).
    nlohmann::json ProbeJson(const std::string& arguments, ToolRun* run = nullptr);

    // The report's entry for one architecture.
    static const nlohmann::json& Arch(const nlohmann::json& report, const std::string& name);
    static std::vector<std::string> FindingIds(const nlohmann::json& arch);

    TempFolder folder;
    std::unique_ptr<ProbeNetwork> net;
};

} // namespace probetest
