#pragma once
// The client architectures the probe can play (RFC 4578 option 93 numbers), what each sends
// as its vendor class, and which boot files each can run.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace probe {

// The firmware a client of an architecture runs, as measured: a BIOS machine boots through the
// iPXE-style ROM, every UEFI architecture through the UEFI network stack, HTTP boot through the
// UEFI HTTP boot driver.
enum class Firmware { BiosRom, Uefi, HttpBoot };

struct ProbeArch {
    std::string name;   // as given on the command line
    std::uint16_t code; // option 93
    std::string label;  // for people

    bool Http() const { return code == 16; }
    bool Uefi() const { return code != 0; }
    Firmware Family() const {
        return code == 0 ? Firmware::BiosRom : Http() ? Firmware::HttpBoot : Firmware::Uefi;
    }
    bool operator==(const ProbeArch&) const = default;
};

// bios 0, uefi-x86 6, uefi-x64 7, uefi-x64-alt 9, arm64 11, http-x64 16.
const std::vector<ProbeArch>& KnownArchs();
// bios, uefi-x86, uefi-x64.
std::vector<ProbeArch> DefaultArchs();

// A comma-separated list of names or numbers, without repeats. Nothing, with the reason,
// for an unknown or repeated entry or an empty list.
std::optional<std::vector<ProbeArch>> ParseArchList(std::string_view list, std::string* error);

// Option 60 of the architecture's requests, as its firmware sends it:
// "PXEClient:Arch:00000:UNDI:002001" from the BIOS ROM (UNDI 2.1),
// "PXEClient:Arch:0000N:UNDI:003000" from UEFI (UNDI 3.0), "HTTPClient:Arch:00016:UNDI:003000"
// for HTTP boot.
std::string VendorClassFor(const ProbeArch& arch);

// When the firmware sends its DISCOVERs while no offer has come, after the first: the BIOS ROM at
// 0, 1, 3 and 7 s, UEFI (PXE and HTTP boot) at 0, 4, 12 and 28 s (as measured on real firmware).
std::vector<std::chrono::milliseconds> DiscoverSchedule(const ProbeArch& arch);

// How the firmware asks a TFTP server for its boot file.
struct TftpStyle {
    std::uint16_t blockSize;  // blksize asked
    std::uint16_t windowSize; // windowsize asked; 1: the option is not sent
    bool sizeFirst;           // asks for the size alone first (tsize), aborts with error 8, then reads
};
// BIOS ROM: blksize 1432 and tsize in one request. UEFI: tsize, blksize 1468 and windowsize 4
// for the size alone, then blksize 1468 and windowsize 4 for the file.
TftpStyle TftpStyleFor(const ProbeArch& arch);

// The class an answer must carry for this client to treat it as a boot server's:
// "PXEClient" or "HTTPClient".
std::string_view BootClassFor(const ProbeArch& arch);

// Empty when a client of `arch` can run `bootFile`, else why not (one line).
std::string BootFileMismatch(const ProbeArch& arch, const std::string& bootFile);

} // namespace probe
