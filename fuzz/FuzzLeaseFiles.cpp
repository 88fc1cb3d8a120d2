// The lease-file readers on arbitrary text: dhclient's block format and the KEY=value files of
// the other DHCP clients. Both must answer (a server or nothing) for any text.

#include "FuzzInput.h"
#include "platform/iphlp/LeaseFiles.h"

namespace {
// Lease files are a few KiB even after years of renewals.
constexpr std::size_t kMaxInput = 64 * 1024;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return -1;
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    // 2024-01-02 03:04:05 UTC, the moment the test fixtures are written for.
    const iphlp::detail::LeaseQuery query{"eth0", 2, "10.77.0.50", 1704164645};
    const auto dhclient = iphlp::detail::DhclientLeaseServer(text, query);
    const auto keyValue = iphlp::detail::KeyValueLeaseServer(text, query);
    if ((dhclient && dhclient->empty()) || (keyValue && keyValue->empty())) {
        fuzz::Fail("an empty server found");
    }
    return 0;
}
