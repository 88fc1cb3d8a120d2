#pragma once
// How a PXE ROM chooses among the answers it received: which offer's address it takes, where
// its boot file comes from (that offer, a proxyDHCP offer, or a boot server asked on UDP
// 4011), and then which TFTP server and file it loads, as its firmware family does.
// docs/pxe-probe.md spells the order out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "probe/Offer.h"
#include "probe/ProbeArch.h"

namespace probe {

struct BootPlan {
    std::optional<std::size_t> addressOffer; // the DHCP offer whose address the client takes
    std::optional<std::size_t> bootOffer;    // the offer whose boot file it loads
    std::optional<std::size_t> askOffer;     // the offer that sends it to a boot server on UDP 4011
    std::uint32_t bootServer = 0;            // where it asks
    std::optional<std::uint16_t> bootItem;   // the menu item it names there

    bool AsksBootServer() const { return askOffer.has_value(); }
};

enum class BootSource { DhcpOffer, ProxyOffer, BootServer };

struct BootTarget {
    std::string server; // the TFTP server the client asks; empty for HTTP boot, or when it has none
    std::string file;   // path on the TFTP server, or the URL for HTTP boot
    BootSource source = BootSource::DhcpOffer;
    std::uint32_t from = 0;              // the server whose answer named the file
    std::optional<std::string> option66; // that answer's option 66, which no client here reads
    bool nextServer = false;             // the server is that answer's next-server (siaddr)
};

// True when `offer` names a boot file this client would take: any boot file for a PXE
// client; for an HTTP boot client only from an answer that says "HTTPClient".
bool OffersBootFile(const ProbeArch& arch, const Offer& offer);

// The TFTP server a client of `arch` asks for the boot file that `offer` names: next-server
// (siaddr); else, for UEFI, the server identifier (option 54); else none (empty) for the BIOS
// ROM. Option 66 is never read. Empty for HTTP boot.
std::string TftpServerFor(const ProbeArch& arch, const Offer& offer);

BootPlan PlanBoot(const ProbeArch& arch, const std::vector<Offer>& offers);

// The file and server the client loads, once the boot server (if the plan asks one) answered
// with `bootServerAnswer` (null: silent or not asked). Nothing when no answer names a file.
std::optional<BootTarget> ChooseTarget(const ProbeArch& arch, const std::vector<Offer>& offers,
                                       const BootPlan& plan, const Offer* bootServerAnswer);

const char* SourceName(BootSource source);

} // namespace probe
