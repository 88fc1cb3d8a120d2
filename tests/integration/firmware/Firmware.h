#pragma once
// The PXE firmware the test boots under QEMU (no KVM), each on its own tap of the test's link,
// with no disk, network boot only, and its serial console in a file.

#include <string>
#include <vector>

namespace fwtest {

struct Firmware {
    std::string name;      // as the test reports it
    std::string probeArch; // the same client in pxe-probe's terms
    std::string mac;
    int tap = 0;
    std::string bootFile;    // what the tool configures for it (option 67), empty: nothing
    std::string bootProgram; // the marker program built for it, empty: none
    std::string marker;      // what that program prints on the serial console
    // The virtual machine, with the serial console in `serialLog` and writable firmware
    // variables copied into `folder`. Empty with `error` when something it needs is missing.
    std::vector<std::string> Command(const std::string& folder, const std::string& serialLog,
                                     std::string* error) const;
};

// BIOS (SeaBIOS with the iPXE ROM), UEFI x64, UEFI x86 and ARM64 UEFI.
std::vector<Firmware> AllFirmware();

// Empty when every emulator and firmware image is installed, else what is missing.
std::string MissingFirmware();

// The folder the marker programs are built into (set by the build).
std::string BootProgramDir();

} // namespace fwtest
