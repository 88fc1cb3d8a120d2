#pragma once
// A DHCP server module loaded when it is first needed. The window installs the module's file
// at start and maps none of it (nor the HTTP, TLS and Kerberos libraries it needs) until a
// login asks for it: the first WNetAddConnection2W or DHCP management call, from whichever
// thread makes it, loads the module once and goes on with the access it makes
// (DhcpServerModuleEntry.h says what a module is).
//
// A module that cannot be used fails that call with the code LoadLibraryW/GetProcAddress would
// give, and says why through `reports.error`:
//   126 (ERROR_MOD_NOT_FOUND)   the file is missing or is not a module that can be loaded
//   127 (ERROR_PROC_NOT_FOUND)  the module lacks an entry point, names something the program
//                               does not have, is of another build, or made no access
// A failed load is tried again at the next call (the module may have been installed since);
// a loaded module stays for the life of the process.

#include <filesystem>
#include <functional>
#include <string>

#include "platform/win/WinTypes.h"

namespace dhcpsapi {

struct DhcpModuleReports {
    // Why loading the module failed, and (passed on to the module) why a call failed.
    std::function<void(const std::string& line)> error;
    // That the module was loaded, and from where.
    std::function<void(const std::string& line)> loaded;
};

// Makes WNetAddConnection2W and the DHCP management calls go to the module `file`, loaded on
// their first use. Replaces what was installed before (a module already loaded stays mapped).
void InstallDhcpServerModule(std::filesystem::path file, DhcpModuleReports reports);

// Loads the installed module now, if that has not happened yet: 0, or the code above
// (also when no module is installed: 126).
win::DWORD LoadDhcpServerModule();

} // namespace dhcpsapi
