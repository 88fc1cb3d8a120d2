#pragma once
// In-process modules standing in for LoadLibraryW/GetProcAddress. A module is registered by
// name with its entry points; loading looks the name up case-insensitively, as Windows does
// for module names. Tests register a module without some entry points, or unregister it, to
// drive the paths where an entry point or the whole library is missing.

#include <map>
#include <string>

#include "platform/win/WinTypes.h"

namespace win {

using FARPROC = void (*)();

struct ModuleHandle;
using HMODULE = const ModuleHandle*;

using ModuleExports = std::map<std::string, FARPROC>;

// Registers (or replaces) the module `name` with its exports.
void RegisterModule(const std::wstring& name, ModuleExports exports);
void UnregisterModule(const std::wstring& name);

// The module, or null with last error 126 when no module of that name is registered.
// A module stays loaded for the life of the process; later registrations do not change
// what an earlier load returned for entry points it already handed out.
HMODULE LoadLibraryW(const wchar_t* name);

// The entry point, or null with last error 127.
FARPROC GetProcAddress(HMODULE module, const char* procName);

template <typename Fn> Fn ProcAs(FARPROC proc) {
    return reinterpret_cast<Fn>(proc);
}

} // namespace win
