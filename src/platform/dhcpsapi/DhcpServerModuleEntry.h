#pragma once
// What the program and a DHCP server module agree on. A module is a shared object built with
// the program that makes the access to one kind of DHCP server (DhcpServerAccess.h); the
// program loads it when a login first needs it (DhcpServerModule.h).
//
// A module holds its backend only: its calls into the DHCP, WNet and Win32 stand-ins
// (dhcpsapi::, wnet::, win::) resolve to the program's own, which the program exports for it.
// The backend registry, the impersonated credentials, the operation deadline and the last
// error therefore exist once in the process, whoever calls.
//
// A module exports two C entry points:
//   const char* bwr_dhcp_module_build(unsigned* contract)
//       the version of the programs it was built with, and the revision of this contract
//       (kDhcpModuleContract) in `contract`; a module of another build is not opened
//   win::DWORD bwr_dhcp_module_open(const DhcpModuleHost* host, DhcpServerAccess* access)
//       makes the access; 0, or a Win32 code

#include <functional>
#include <string>

#include "platform/dhcpsapi/DhcpServerAccess.h"
#include "platform/win/WinTypes.h"

namespace dhcpsapi {

// Changes whenever the entry points or the types they pass change.
inline constexpr unsigned kDhcpModuleContract = 1;

inline constexpr const char* kDhcpModuleBuildEntry = "bwr_dhcp_module_build";
inline constexpr const char* kDhcpModuleOpenEntry = "bwr_dhcp_module_open";

// What the program gives a module.
struct DhcpModuleHost {
    // Where the module reports why a call failed (one line, never a secret); may be empty.
    std::function<void(const std::string& line)> diagnostic;
};

extern "C" {
using DhcpModuleBuildFn = const char* (*)(unsigned* contract);
using DhcpModuleOpenFn = win::DWORD (*)(const DhcpModuleHost* host, DhcpServerAccess* access);
}

} // namespace dhcpsapi
