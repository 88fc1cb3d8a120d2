#pragma once
// The client architectures the probe can play (RFC 4578 option 93 numbers), what each sends
// as its vendor class, and which boot files each can run.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace probe {

struct ProbeArch {
    std::string name;   // as given on the command line
    std::uint16_t code; // option 93
    std::string label;  // for people

    bool Http() const { return code == 16; }
    bool Uefi() const { return code != 0; }
    bool operator==(const ProbeArch&) const = default;
};

// bios 0, uefi-x86 6, uefi-x64 7, uefi-x64-alt 9, arm64 11, http-x64 16.
const std::vector<ProbeArch>& KnownArchs();
// bios, uefi-x86, uefi-x64.
std::vector<ProbeArch> DefaultArchs();

// A comma-separated list of names or numbers, without repeats. Nothing, with the reason,
// for an unknown or repeated entry or an empty list.
std::optional<std::vector<ProbeArch>> ParseArchList(std::string_view list, std::string* error);

// Option 60 of the architecture's requests: "PXEClient:Arch:0000N:UNDI:002001", or the
// "HTTPClient" form for HTTP boot.
std::string VendorClassFor(const ProbeArch& arch);

// The class an answer must carry for this client to treat it as a boot server's:
// "PXEClient" or "HTTPClient".
std::string_view BootClassFor(const ProbeArch& arch);

// Empty when a client of `arch` can run `bootFile`, else why not (one line).
std::string BootFileMismatch(const ProbeArch& arch, const std::string& bootFile);

} // namespace probe
