// What pxe-dhcp scopes adds to a read: working out, for every scope of a large server and each
// of the three architectures, what the firmware is offered and which TFTP server it asks. The
// configuration: N subnets, each updated for three architectures (3N policy classes, fields
// included), as the tool writes them. No server needed.
//
// Run: bench_dhcp_offers [--benchmark_...].

#include <benchmark/benchmark.h>

#include <cwchar>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/dhcpsapi/kea/KeaClientOffer.h"
#include "platform/dhcpsapi/kea/KeaConfigModel.h"

namespace {

using namespace dhcpsapi;
using namespace dhcpsapi::kea;
using nlohmann::json;

struct Arch {
    const char* policy;
    const char* data;
    const wchar_t* file;
};
constexpr Arch kArches[] = {{"PXEClient (BIOS x86 & x64)", "PXEClient:Arch:00000", L"boot\\pxeboot.n12"},
                            {"PXEClient (UEFI x86)", "PXEClient:Arch:00006", L"EFI\\Boot\\bootia32.efi"},
                            {"PXEClient (UEFI x64)", "PXEClient:Arch:00007", L"EFI\\Boot\\bootx64.efi"}};

// The configuration as the tool leaves it after updating every scope for three architectures
// (written out directly: building it through the writes would take longer than the measurement).
std::shared_ptr<const json> configuredServer(int subnets) {
    auto dhcp4 = std::make_shared<json>(json::object());
    json list = json::array();
    json classes = json::array();
    for (const Arch& a : kArches) {
        classes.push_back({{"name", a.policy},
                           {"test", std::string("substring(option[60].hex,0,20) == '") + a.data + "'"},
                           {"user-context", {{"bwr-pxe", {{"type", "vendor-class"}, {"data", a.data}}}}}});
    }
    for (int i = 0; i < subnets; ++i) {
        const std::string scope = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".0";
        json required = json::array();
        for (const Arch& a : kArches) {
            const std::string name = PolicyClassName(a.policy, scope);
            const std::string file(a.file, a.file + std::wcslen(a.file));
            classes.push_back(
                {{"name", name},
                 {"only-if-required", true},
                 {"test", std::string("substring(option[60].hex,0,20) == '") + a.data + "'"},
                 {"option-data", {{{"code", 67}, {"data", file}}, {{"code", 66}, {"data", "10.200.0.5"}}}},
                 {"next-server", "10.200.0.5"},
                 {"boot-file-name", file},
                 {"user-context",
                  {{"bwr-pxe", {{"type", "policy"}, {"policy", a.policy}, {"scope", scope}}}}}});
            required.push_back(name);
        }
        list.push_back({{"id", i + 1}, {"subnet", scope + "/24"}, {"require-client-classes", required}});
    }
    (*dhcp4)["subnet4"] = std::move(list);
    (*dhcp4)["client-classes"] = std::move(classes);
    return dhcp4;
}

void BM_OffersOfEveryScope(benchmark::State& state) {
    const int subnets = static_cast<int>(state.range(0));
    const std::shared_ptr<const json> dhcp4 = configuredServer(subnets);
    while (state.KeepRunning()) {
        const KeaClientOffers offers(dhcp4);
        std::size_t asked = 0;
        for (int i = 0; i < subnets; ++i) {
            for (unsigned arch : {0U, 6U, 7U}) {
                asked += offers.Offer(0x0A000000u | static_cast<DhcpIpAddress>(i << 8), arch, "10.200.0.1")
                             ->tftpServerAsked.size();
            }
        }
        benchmark::DoNotOptimize(asked);
    }
    state.counters["per_scope_us"] =
        benchmark::Counter(static_cast<double>(subnets),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_OffersOfEveryScope)->Arg(1000)->Arg(2500)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
