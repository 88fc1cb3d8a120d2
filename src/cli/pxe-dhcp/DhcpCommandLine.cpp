/*
 * Turns the arguments of pxe-dhcp into a DhcpCommandLine, or into nothing plus one sentence that
 * says what is wrong. A single pass over the arguments gathers the option values in optionals,
 * which tell an option that was left out from one that was given. Checks that need the whole
 * picture wait until the pass is over, because options may stand before or after the command. The
 * first problem found ends the parse, so `error` holds one reason and is left untouched on
 * success.
 */
#include "DhcpCommandLine.h"

#include <arpa/inet.h>

#include <algorithm>

#include "platform/win/Printable.h"
#include "platform/win/TextConvert.h"

namespace {

// Empty parts are kept: "legacy,,uefi-x64" gives three parts, the middle one empty, and an empty
// text gives one empty part. A stray comma in --arch is therefore refused as an unknown
// architecture instead of being passed over.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

} // namespace

// inet_pton wants all four decimal parts, so short forms such as "10.1" fail. It returns 0 for
// malformed text and -1 for an error, hence the comparison with 1.
bool IsDottedIpv4(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

const char* DhcpUsage() {
    return "usage: pxe-dhcp --server IP --user NAME [PASSWORD] scopes [--json]\n"
           "       pxe-dhcp --server IP --user NAME [PASSWORD] update --scope IP --arch ARCHS --pxe IP "
           "[--json]\n"
           "  scopes  read the PXE boot configuration of the DHCP server and of every scope\n"
           "  update  write the boot configuration of ARCHS (a comma list of legacy, uefi-x86,\n"
           "          uefi-x64) into the scope (or, with the server's own address, the server\n"
           "          level), with IP as the TFTP server; then read everything again\n"
           "  --json  print JSON instead of a table\n"
           "  PASSWORD  where the password comes from instead of the prompt on the terminal:\n"
           "    --password-file FILE  the first line of FILE, a file only you may read (chmod 600)\n"
           "    --password-stdin      the first line of standard input (a pipe or a file)\n"
           "  Without them the password is taken from BWR_DHCP_PASSWORD, else asked for without echo.\n"
           "The management endpoint: BWR_DHCP_PORT (8000), BWR_DHCP_SCHEME (http|https), BWR_DHCP_CA_FILE,\n"
           "BWR_DHCP_ALLOW_PLAIN_HTTP=1 (plain HTTP to another host), BWR_DHCP_SERVICE (auto|dhcp4|none),\n"
           "BWR_DHCP_TIMEOUT (seconds for the whole run, 120).\n"
           "Exit status: 0 done, 3 no connection, 4 not read, 5 update failed (server left as it was),\n"
           "6-9 an answer never came and the server, asked again, runs the update and saved it (6), runs it\n"
           "unsaved (7), does not run it (8), could not be asked (9); 64 usage.\n";
}

std::optional<DhcpCommandLine> ParseDhcpCommandLine(const std::vector<std::string>& args,
                                                    std::string* error) {
    DhcpCommandLine line;
    std::optional<std::string> command, server, user, scope, arch, pxe, passwordFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Stores the argument after the option in `slot` and moves `i` onto it, so the loop does
        // not meet the value again as an argument of its own. The value may begin with a dash: it
        // is taken as it stands.
        auto value = [&](std::optional<std::string>& slot) {
            // An empty value counts as a missing one, so a filled slot never holds an empty
            // string.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                *error = arg + " needs a value";
                return false;
            }
            if (slot) {
                *error = arg + " is given twice";
                return false;
            }
            slot = args[++i];
            return true;
        };
        if (arg == "--server") {
            if (!value(server)) {
                return std::nullopt;
            }
        } else if (arg == "--user") {
            if (!value(user)) {
                return std::nullopt;
            }
        } else if (arg == "--scope") {
            if (!value(scope)) {
                return std::nullopt;
            }
        } else if (arg == "--arch") {
            if (!value(arch)) {
                return std::nullopt;
            }
        } else if (arg == "--pxe") {
            if (!value(pxe)) {
                return std::nullopt;
            }
        } else if (arg == "--password-file") {
            if (!value(passwordFile)) {
                return std::nullopt;
            }
        } else if (arg == "--password-stdin") {
            line.passwordStdin = true;
        } else if (arg == "--json") {
            line.json = true;
        } else if (arg == "--password" || arg.rfind("--password=", 0) == 0) {
            *error = "the password is never taken from the command line: use the prompt, --password-file, "
                     "--password-stdin or BWR_DHCP_PASSWORD";
            // The message leaves the argument out, since "--password=..." would carry the password
            // itself onto the screen. This branch has to stay ahead of the unknown-option one,
            // which quotes what it was given.
            return std::nullopt;
        } else if (!arg.empty() && arg[0] == '-') {
            *error = "unknown option '" + win::Printable(arg) + "'";
            return std::nullopt;
        } else if (command) {
            *error = "unexpected argument '" + win::Printable(arg) + "'";
            return std::nullopt;
        } else {
            // The first argument without a leading dash is the command. An empty argument lands
            // here too and is refused below as an unknown command.
            command = arg;
        }
    }
    // Checked after the loop because either option may come first.
    if (passwordFile && line.passwordStdin) {
        *error = "--password-file and --password-stdin cannot be used together";
        return std::nullopt;
    }
    // Empty can stand for "not given" because value() refuses an empty file name.
    line.passwordFile = passwordFile.value_or("");
    if (!command) {
        *error = "a command is missing (scopes or update)";
        return std::nullopt;
    }
    if (*command == "scopes") {
        line.command = DhcpCommand::Scopes;
        // Options of update are refused here, not ignored, so that nobody takes a scopes run for a
        // write.
        if (scope || arch || pxe) {
            *error = "--scope, --arch and --pxe belong to update";
            return std::nullopt;
        }
    } else if (*command == "update") {
        line.command = DhcpCommand::Update;
    } else {
        *error = "unknown command '" + win::Printable(*command) + "'";
        return std::nullopt;
    }
    if (!server || !IsDottedIpv4(*server)) {
        *error = server ? "--server must be an IPv4 address" : "--server is missing";
        return std::nullopt;
    }
    if (!user) {
        *error = "--user is missing";
        return std::nullopt;
    }
    line.server = win::Widen(*server);
    line.user = win::Widen(*user);
    // For scopes the fields `scope`, `archs` and `pxe` keep their empty defaults.
    if (line.command == DhcpCommand::Update) {
        if (!scope || !IsDottedIpv4(*scope)) {
            *error = scope ? "--scope must be an IPv4 address" : "--scope is missing";
            return std::nullopt;
        }
        if (!pxe || !IsDottedIpv4(*pxe)) {
            *error = pxe ? "--pxe must be an IPv4 address" : "--pxe is missing";
            return std::nullopt;
        }
        // Both are well-formed IPv4 addresses and pass the check above, but neither names a single
        // host.
        if (*pxe == "0.0.0.0" || *pxe == "255.255.255.255") {
            *error = "--pxe must be the address of a PXE server; no client can boot from " + *pxe;
            return std::nullopt;
        }
        if (!arch) {
            *error = "--arch is missing";
            return std::nullopt;
        }
        // Names must match exactly: case counts and spaces are not trimmed, so "legacy, uefi-x64"
        // passed as one argument fails on " uefi-x64".
        for (const std::string& name : split(*arch, ',')) {
            BootArch a = ArchNone;
            if (name == "legacy") {
                a = ArchLegacy;
            } else if (name == "uefi-x86") {
                a = ArchUefiX86;
            } else if (name == "uefi-x64") {
                a = ArchUefiX64;
            } else {
                *error = "unknown architecture '" + win::Printable(name) + "' (legacy, uefi-x86, uefi-x64)";
                return std::nullopt;
            }
            // A repeated name is dropped without an error: "legacy,legacy" gives one entry.
            if (std::find(line.archs.begin(), line.archs.end(), a) == line.archs.end()) {
                line.archs.push_back(a);
            }
        }
        // The order typed does not matter: "uefi-x64,legacy" ends up with legacy first. This rests
        // on the BootArch values rising in the order the header gives for `archs`. The list holds
        // at least one entry here, since split() returns at least one part and an unknown one has
        // already ended the parse.
        std::sort(line.archs.begin(), line.archs.end());
        line.scope = win::Widen(*scope);
        line.pxe = win::Widen(*pxe);
    }
    return line;
}
