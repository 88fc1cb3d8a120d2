/*
 * Turns the arguments into probe options, or into a one-line reason why they cannot be used. The
 * loop fills a ProbeCommandLine that starts from its defaults. The checks for a missing interface,
 * the save folder and options that exclude each other wait until the loop is over, so options may
 * come in any order. main looks at `help` first, then for a missing result, which it answers with
 * `error` and the usage text.
 */
#include "ProbeCommandLine.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

// Statuses 2, 3 and 64 are constants in main.cpp; a change there has to be repeated in this text.
std::string ProbeUsage() {
    return "usage: pxe-probe --interface IF [--arch LIST] [--timeout S] [--no-fetch] [--request] [--save "
           "DIR] "
           "[--json]\n"
           "  Plays a PXE client of each architecture on IF and says what a real one would get.\n"
           "  --arch LIST   bios, uefi-x86, uefi-x64, uefi-x64-alt, arm64, http-x64 (names or numbers, comma-"
           "separated;\n"
           "                default bios,uefi-x86,uefi-x64)\n"
           "  --timeout S   how long to collect offers after the first, and the longest wait for any\n"
           "                later answer (default 3); until an offer comes, DISCOVERs repeat on the\n"
           "                firmware's schedule\n"
           "  --no-fetch    stop after the DHCP part: no TFTP or HTTP download\n"
           "  --request     take a lease (REQUEST) as a client would, released at the end\n"
           "  --save DIR    keep the downloaded boot files in DIR\n"
           "  --json        print the report as JSON\n"
           "  Needs root, or CAP_NET_RAW and CAP_NET_BIND_SERVICE.\n"
           "  Exit status: 0 every architecture would boot, 1 findings, 2 could not probe, 3 not "
           "privileged,\n"
           "  64 wrong usage.\n";
}

std::optional<ProbeCommandLine> ParseProbeCommandLine(const std::vector<std::string>& args, bool* help,
                                                      std::string* error) {
    ProbeCommandLine line;
    *help = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Moves i onto the value, so the loop's own ++i then steps past it. `arg` stays bound to
        // the option's element, which keeps the comparisons below valid.
        auto value = [&]() -> const std::string* {
            if (i + 1 >= args.size()) {
                *error = arg + " needs a value";
                return nullptr;
            }
            return &args[++i];
        };
        // Returns before the final checks, so the options in this result may be incomplete, for
        // instance without an interface.
        if (arg == "--help" || arg == "-h") {
            *help = true;
            return line;
        } else if (arg == "--json") {
            line.json = true;
        } else if (arg == "--no-fetch") {
            line.options.fetch = false;
        } else if (arg == "--request") {
            line.options.request = true;
        } else if (arg == "--interface" || arg == "--arch" || arg == "--timeout" || arg == "--save") {
            const std::string* v = value();
            if (v == nullptr) {
                return std::nullopt;
            }
            if (arg == "--interface") {
                line.options.interface = *v;
            } else if (arg == "--arch") {
                auto archs = probe::ParseArchList(*v, error);
                if (!archs) {
                    return std::nullopt;
                }
                line.options.archs = std::move(*archs);
            } else if (arg == "--timeout") {
                char* end = nullptr;
                const double seconds = std::strtod(v->c_str(), &end);
                // An unmoved `end` means no number at all, and a leftover character rejects "3s".
                // NaN needs isfinite, because it would pass both range comparisons.
                if (end == v->c_str() || *end != '\0' || !std::isfinite(seconds) || seconds < 0.1 ||
                    seconds > 60) {
                    *error = "--timeout takes seconds from 0.1 to 60, not '" + *v + "'";
                    return std::nullopt;
                }
                // Rounds to whole milliseconds: 2.5 gives 2500, 0.1234 gives 123.
                line.options.window =
                    std::chrono::milliseconds(static_cast<long long>(std::lround(seconds * 1000)));
            } else {
                line.options.saveDir = *v;
            }
        } else {
            *error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }
    if (line.options.interface.empty()) {
        *error = "--interface is required";
        return std::nullopt;
    }
    // Checked before any probing, so a mistyped folder ends as wrong usage.
    if (!line.options.saveDir.empty() && !std::filesystem::is_directory(line.options.saveDir)) {
        *error = "--save: '" + line.options.saveDir + "' is not a folder";
        return std::nullopt;
    }
    if (!line.options.fetch && !line.options.saveDir.empty()) {
        *error = "--save needs the download that --no-fetch leaves out";
        return std::nullopt;
    }
    return line;
}
