/*
 * Keeps a process-wide table of named modules and their exported functions, filled by registration
 * rather than by loading files. A case-folded name maps to the latest registration, and the handle
 * given out is a pointer to the entry itself, from which functions are then looked up. One lock
 * guards the list and the map.
 */
#include "platform/win/Modules.h"

#include <algorithm>
#include <cwctype>
#include <list>
#include <mutex>

#include "platform/win/LastError.h"

namespace win {

struct ModuleHandle {
    std::wstring name;
    ModuleExports exports;
};

namespace {

std::mutex& tableLock() {
    static std::mutex lock;
    return lock;
}

// Handles stay valid for the life of the process, so the list only grows.
std::list<ModuleHandle>& modules() {
    // A std::list never moves its elements when it grows, so the pointers handed out stay good.
    static std::list<ModuleHandle> list;
    return list;
}

std::map<std::wstring, const ModuleHandle*>& registered() {
    static std::map<std::wstring, const ModuleHandle*> map;
    return map;
}

std::wstring folded(const std::wstring& name) {
    std::wstring key = name;
    std::transform(key.begin(), key.end(), key.begin(), [](wchar_t c) { return std::towlower(c); });
    return key;
}

} // namespace

void RegisterModule(const std::wstring& name, ModuleExports exports) {
    std::lock_guard guard(tableLock());
    modules().push_back(ModuleHandle{name, std::move(exports)});
    // Registering a name again redirects later loads, while handles already given out keep the
    // earlier exports.
    registered()[folded(name)] = &modules().back();
}

void UnregisterModule(const std::wstring& name) {
    std::lock_guard guard(tableLock());
    // Only the name goes; the entry stays in the list for existing holders.
    registered().erase(folded(name));
}

HMODULE LoadLibraryW(const wchar_t* name) {
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard guard(tableLock());
    const auto it = registered().find(folded(name));
    if (it == registered().end()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return it->second;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    if (module == nullptr || procName == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    const auto it = module->exports.find(procName);
    // An export registered with a null address counts as missing.
    if (it == module->exports.end() || it->second == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return it->second;
}

} // namespace win
