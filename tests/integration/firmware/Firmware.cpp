/*
 * Describes four PXE clients and turns each into a QEMU command line. AllFirmware supplies the
 * records, MissingFirmware checks that the emulators, images and boot programs are there, and
 * Firmware::Command assembles the arguments and writes the small files that machine reads. Command
 * does not start the machine: its result has to run in the namespace that holds the taps, and the
 * tap it names must exist by then. The name field selects the machine, so it must keep matching
 * the comparisons in Command.
 */
#include "Firmware.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "FirmwareLink.h"

namespace fwtest {

namespace {

namespace fs = std::filesystem;

constexpr const char* kOvmfX64Code = "/usr/share/OVMF/OVMF_CODE_4M.fd";
constexpr const char* kOvmfX64Vars = "/usr/share/OVMF/OVMF_VARS_4M.fd";
constexpr const char* kOvmfIa32Code = "/usr/share/OVMF/OVMF32_CODE_4M.secboot.fd";
constexpr const char* kOvmfIa32Vars = "/usr/share/OVMF/OVMF32_VARS_4M.fd";
constexpr const char* kAavmfCode = "/usr/share/AAVMF/AAVMF_CODE.fd";
constexpr const char* kAavmfVars = "/usr/share/AAVMF/AAVMF_VARS.fd";
// QEMU gives the card this iPXE ROM by default (an explicit romfile= path is not run).
constexpr const char* kIpxeRom = "/usr/lib/ipxe/qemu/efi-virtio.rom";

// Overwriting puts the template's variables back for each command built, so settings saved by an
// earlier boot in the same folder do not carry over.
bool copyVars(const char* from, const std::string& to, std::string* error) {
    std::error_code failed;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, failed);
    if (failed) {
        *error = std::string("cannot copy ") + from + ": " + failed.message();
        return false;
    }
    return true;
}

// Unit 0 is the installed code image, shared and read-only; unit 1 is the machine's own copy of
// the variables, which the firmware may write.
std::vector<std::string> pflash(const char* code, const std::string& vars) {
    return {"-drive", std::string("if=pflash,format=raw,unit=0,readonly=on,file=") + code, "-drive",
            "if=pflash,format=raw,unit=1,file=" + vars};
}

} // namespace

std::string BootProgramDir() {
    return BWR_BOOT_PROGRAM_DIR;
}

// The tap number is also the last byte of the MAC, so the clients stay distinct on the shared
// bridge. The arm64 entry leaves boot file, program and marker empty, so MissingFirmware asks for
// no program for it.
std::vector<Firmware> AllFirmware() {
    const std::string marker = "pxe-test boot program running: ";
    return {
        {"bios", "bios", "52:54:00:fe:00:00", 0, "boot\\pxeboot.n12", "pxeboot.n12", marker + "bios"},
        {"uefi-x64", "uefi-x64", "52:54:00:fe:00:01", 1, "EFI\\Boot\\bootx64.efi", "bootx64.efi",
         marker + "uefi-x64"},
        {"uefi-x86", "uefi-x86", "52:54:00:fe:00:02", 2, "EFI\\Boot\\bootia32.efi", "bootia32.efi",
         marker + "uefi-x86"},
        {"arm64", "arm64", "52:54:00:fe:00:03", 3, "", "", ""},
    };
}

std::string MissingFirmware() {
    for (const char* program : {"qemu-system-x86_64", "qemu-system-i386", "qemu-system-aarch64"}) {
        // command is a shell built-in, which is why this goes through std::system; a non-zero
        // status means that the name was not found.
        if (std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) != 0) {
            return std::string(program) + " is not installed";
        }
    }
    for (const char* file :
         {kOvmfX64Code, kOvmfX64Vars, kOvmfIa32Code, kOvmfIa32Vars, kAavmfCode, kAavmfVars, kIpxeRom}) {
        if (!fs::exists(file)) {
            return std::string(file) + " is not installed";
        }
    }
    for (const Firmware& f : AllFirmware()) {
        // An empty bootProgram has to be skipped, or the check would look at the folder itself.
        if (!f.bootProgram.empty() && !fs::exists(BootProgramDir() + "/" + f.bootProgram)) {
            return "the boot program " + f.bootProgram + " was not built (clang and lld are needed)";
        }
    }
    return {};
}

std::vector<std::string> Firmware::Command(const std::string& folder, const std::string& serialLog,
                                           std::string* error) const {
    // One core, TCG, no display and no monitor; the console on the first serial port; the
    // virtual machine stops instead of rebooting.
    std::vector<std::string> common = {"-m",
                                       "256",
                                       "-display",
                                       "none",
                                       "-monitor",
                                       "none",
                                       "-serial",
                                       "file:" + serialLog,
                                       "-no-reboot",
                                       "-netdev",
                                       "tap,id=net0,ifname=" + FirmwareLink::TapName(tap) +
                                           ",script=no,downscript=no"};
    std::vector<std::string> command;
    if (name == "bios") {
        // SeaBIOS runs the iPXE ROM of the network card; its console goes to the serial port
        // (sercon) as there is no VGA card.
        const std::string port = folder + "/sercon-port";
        if (FILE* out = std::fopen(port.c_str(), "wb")) {
            // Neither byte is zero, so fputs writes both and the file is exactly two bytes long.
            std::fputs("\xf8\x03", out); // 0x3f8, little-endian
            std::fclose(out);
        }
        // No romfile is given here, so the card keeps its default ROM, and -boot n makes the
        // machine start from the network.
        command = {"qemu-system-x86_64",
                   "-machine",
                   "pc,accel=tcg",
                   "-vga",
                   "none",
                   "-boot",
                   "n",
                   "-fw_cfg",
                   "name=etc/sercon-port,file=" + port,
                   "-device",
                   "virtio-net-pci,netdev=net0,mac=" + mac};
    } else {
        // UEFI: the firmware's own network driver and PXE client (no option ROM).
        const std::string vars = folder + "/vars-" + name + ".fd";
        const char* code = name == "uefi-x64"   ? kOvmfX64Code
                           : name == "uefi-x86" ? kOvmfIa32Code
                                                : kAavmfCode;
        // The variables must come from the same firmware build as the code chosen above, so the
        // two selections change together; a name that is neither uefi-x64 nor uefi-x86 gets the
        // ARM64 images.
        if (!copyVars(name == "uefi-x64"   ? kOvmfX64Vars
                      : name == "uefi-x86" ? kOvmfIa32Vars
                                           : kAavmfVars,
                      vars, error)) {
            return {};
        }
        if (name == "uefi-x64") {
            command = {"qemu-system-x86_64", "-machine", "q35,accel=tcg"};
        } else if (name == "uefi-x86") {
            // Debian ships the 32-bit firmware only in its Secure Boot build, which needs SMM;
            // with no keys enrolled it runs any program.
            command = {"qemu-system-i386", "-machine", "q35,smm=on,accel=tcg", "-global",
                       "driver=cfi.pflash01,property=secure,value=on"};
        } else {
            command = {"qemu-system-aarch64", "-machine", "virt,accel=tcg", "-cpu", "cortex-a57"};
        }
        const std::vector<std::string> flash = pflash(code, vars);
        command.insert(command.end(), flash.begin(), flash.end());
        // An empty romfile takes the ROM off the card, so iPXE does not stand in for the
        // firmware's own client.
        command.insert(command.end(), {"-device", "virtio-net-pci,netdev=net0,romfile=,mac=" + mac});
    }
    command.insert(command.end(), common.begin(), common.end());
    return command;
}

} // namespace fwtest
