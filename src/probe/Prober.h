#pragma once
// The probe on the wire: on one interface, a PXE client of each chosen architecture sends its
// DISCOVERs as its firmware does, collects every answer in the window, asks a boot server on
// UDP 4011 where a ROM would, chooses its boot file and TFTP server as its firmware does and
// downloads it the same way; then the findings.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "probe/ProbeArch.h"
#include "probe/ProbeResult.h"

namespace probe {

struct ProbeOptions {
    std::string interface;
    std::vector<ProbeArch> archs = DefaultArchs();
    // How long a client keeps collecting offers after the first offer of an address, and the
    // longest wait for any later answer (4011, TFTP, HTTP). Until an address is offered the
    // DISCOVERs follow the firmware's schedule, and a client gives up this long after its last.
    std::chrono::milliseconds window{3000};
    bool fetch = true;
    bool request = false; // take a lease (REQUEST), released at the end
    std::string saveDir;  // keep the downloaded files here; empty: keep nothing
};

struct ProbeRun {
    std::string interface;
    std::optional<std::uint32_t> address; // the interface's own IPv4 address
    std::chrono::milliseconds window{0};
    bool fetchWanted = true;
    std::vector<ArchResult> archs;
    std::vector<std::string> notes; // leases taken and released, addresses added
    std::string error;              // set when the probe could not run at all

    // 0 every architecture would boot (warnings or not), 1 findings that stop a client, 2 could
    // not probe (fully).
    int ExitStatus() const;
};

ProbeRun RunProbe(const ProbeOptions& options);

// The name a downloaded file is saved under in the --save folder: the architecture and the
// file's last path element (of a path with either separator, or of a URL), never a path.
std::string SaveName(const ProbeArch& arch, const std::string& file);

} // namespace probe
