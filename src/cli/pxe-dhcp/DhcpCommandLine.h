#pragma once
// The command line of pxe-dhcp:
//   pxe-dhcp --server IP --user NAME scopes [--json]
//   pxe-dhcp --server IP --user NAME update --scope IP --arch legacy,uefi-x86,uefi-x64 --pxe IP [--json]
// Options may come before or after the command, and so may --password-file FILE or
// --password-stdin (one of them). The password never comes from the command line.

#include <optional>
#include <string>
#include <vector>

#include "dhcp/PxeTypes.h"

enum class DhcpCommand { Scopes, Update };

struct DhcpCommandLine {
    DhcpCommand command = DhcpCommand::Scopes;
    std::wstring server;
    std::wstring user;
    bool json = false;
    std::wstring scope;          // update
    std::vector<BootArch> archs; // update, in the order Legacy, UEFI x86, UEFI x64
    std::wstring pxe;            // update
    std::string passwordFile;    // --password-file; empty when not given
    bool passwordStdin = false;  // --password-stdin
};

// The parsed command line, or the reason it is wrong in `error`.
std::optional<DhcpCommandLine> ParseDhcpCommandLine(const std::vector<std::string>& args, std::string* error);

// Whether `text` is a dotted IPv4 address.
bool IsDottedIpv4(const std::string& text);

const char* DhcpUsage();
