/*
 * Answers registry opens and reads from a machine description. Opening resolves a root or an
 * already open key plus a subkey to one normalised path, looks that up, and stores the result in a
 * table under a new handle number; reads and closes then go through that number. An open key
 * shares ownership of the description it was found in, which keeps its raw key pointer valid. One
 * mutex guards the table and the handle counter, and roots are recognised by value without ever
 * entering the table.
 */
#include "platform/registry/RegistryApi.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/machine/MachineDescription.h"

namespace win {

namespace {

// An open key: the description it was opened in (kept alive while the key is open), its root
// and its normalised path, and the described key when there is one (a key that only exists as
// the parent of described keys has no values).
struct OpenKey {
    std::shared_ptr<const machine::MachineDescription> machine;
    HKEY root{};
    std::wstring path;
    // Points into `machine`, so it is valid only while that pointer is held.
    const machine::RegistryKey* key = nullptr;
};

// Guards gOpen and gNextHandle; it is not recursive, so no function may take it twice.
std::mutex gMutex;
std::map<std::uintptr_t, OpenKey> gOpen;
// Counts up by one from 0x1000, well below the roots at 0x80000000, because isRoot is tested
// before the table and a number equal to a root would be taken for it.
std::uintptr_t gNextHandle = 0x1000;

bool isRoot(HKEY key) {
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE ||
           key == HKEY_USERS || key == HKEY_CURRENT_CONFIG;
}

std::wstring lowered(std::wstring_view text) {
    std::wstring out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](wchar_t c) { return std::towlower(c); });
    return out;
}

// Lower case, backslash separators, no empty components.
std::wstring normalisedPath(std::wstring_view path) {
    std::wstring out;
    out.reserve(path.size());
    for (wchar_t c : path) {
        if (c == L'/' || c == L'\\') {
            // Leading and repeated separators are dropped here and a trailing one after the loop:
            // "/Software//Foo\" becomes "software\foo".
            if (!out.empty() && out.back() != L'\\') {
                out.push_back(L'\\');
            }
        } else {
            out.push_back(static_cast<wchar_t>(std::towlower(c)));
        }
    }
    if (!out.empty() && out.back() == L'\\') {
        out.pop_back();
    }
    return out;
}

// The names a description may give a root under.
bool rootNameMatches(HKEY root, std::wstring_view described) {
    const std::wstring name = lowered(described);
    if (root == HKEY_CLASSES_ROOT) {
        return name == L"hkey_classes_root" || name == L"hkcr";
    }
    if (root == HKEY_CURRENT_USER) {
        return name == L"hkey_current_user" || name == L"hkcu";
    }
    if (root == HKEY_LOCAL_MACHINE) {
        return name == L"hkey_local_machine" || name == L"hklm";
    }
    if (root == HKEY_USERS) {
        return name == L"hkey_users" || name == L"hku";
    }
    if (root == HKEY_CURRENT_CONFIG) {
        return name == L"hkey_current_config" || name == L"hkcc";
    }
    return false;
}

// Finds `path` below `root`. Returns ERROR_SUCCESS with `key` set (or null for a key that only
// exists as a parent), or the error of opening it.
LONG findKey(const machine::MachineDescription* m, HKEY root, const std::wstring& path,
             const machine::RegistryKey*& key) {
    key = nullptr;
    if (m == nullptr || !m->registry) {
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    }
    // The empty path is the root itself, which opens once there is a registry section, even if no
    // key is listed under it.
    bool parent = path.empty();
    // The scan goes on after a match, since one root may be described under both its long and its
    // short name.
    for (const auto& [rootName, keys] : m->registry->roots) {
        if (!rootNameMatches(root, rootName)) {
            continue;
        }
        for (const auto& [described, k] : keys) {
            const std::wstring candidate = normalisedPath(described);
            if (candidate == path) {
                // An exact match decides at once, even if a parent match was noted earlier.
                if (k.error) {
                    return static_cast<LONG>(*k.error);
                }
                key = &k;
                return static_cast<LONG>(ERROR_SUCCESS);
            }
            // The separator check keeps siblings apart: for "software\foo", the candidate
            // "software\foo\bar" makes it a parent, while "software\foobar" has 'b' at index 12
            // and does not.
            if (!path.empty() && candidate.size() > path.size() && candidate.starts_with(path) &&
                candidate[path.size()] == L'\\') {
                parent = true;
            }
        }
    }
    return static_cast<LONG>(parent ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND);
}

} // namespace

LONG RegOpenKeyExW(HKEY key, const wchar_t* subKey, DWORD /*options*/, REGSAM /*samDesired*/, HKEY* result) {
    if (result == nullptr) {
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    }
    *result = HKEY{};
    OpenKey opened;
    std::wstring base;
    if (isRoot(key)) {
        opened.machine = machine::CurrentMachine();
        opened.root = key;
    } else {
        // Held only for this block, so the search below runs unlocked and the lock can be taken
        // again for the insertion.
        std::lock_guard lock(gMutex);
        const auto it = gOpen.find(static_cast<std::uintptr_t>(key));
        if (it == gOpen.end()) {
            return static_cast<LONG>(ERROR_INVALID_HANDLE);
        }
        // A subkey is looked up in its parent's description, even if the current one has changed
        // since the parent was opened.
        opened.machine = it->second.machine;
        opened.root = it->second.root;
        base = it->second.path;
    }
    const std::wstring sub =
        normalisedPath(subKey != nullptr ? std::wstring_view(subKey) : std::wstring_view());
    // Base "software" and sub "foo" give "software\foo"; with an empty sub the same key is opened
    // again under a new handle.
    opened.path = base.empty() ? sub : (sub.empty() ? base : base + L'\\' + sub);
    const LONG status = findKey(opened.machine.get(), opened.root, opened.path, opened.key);
    if (status != static_cast<LONG>(ERROR_SUCCESS)) {
        return status;
    }
    std::lock_guard lock(gMutex);
    const std::uintptr_t handle = gNextHandle++;
    gOpen.emplace(handle, std::move(opened));
    *result = HKEY{handle};
    return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegQueryValueExW(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type, BYTE* data,
                      DWORD* cbData) {
    if (reserved != nullptr || (data != nullptr && cbData == nullptr)) {
        return static_cast<LONG>(ERROR_INVALID_PARAMETER);
    }
    std::shared_ptr<const machine::MachineDescription> holder; // keeps `value` alive
    const machine::RegistryValue* value = nullptr;
    if (!isRoot(key)) { // a root itself holds no values
        std::lock_guard lock(gMutex);
        const auto it = gOpen.find(static_cast<std::uintptr_t>(key));
        if (it == gOpen.end()) {
            return static_cast<LONG>(ERROR_INVALID_HANDLE);
        }
        // Shared ownership lets the value be read after the lock is released, even if another
        // thread closes the key meanwhile.
        holder = it->second.machine;
        if (const machine::RegistryKey* k = it->second.key) {
            // Only the requested name is lowered, so the description must hold its value names in
            // lower case to be found.
            const auto v = k->values.find(lowered(valueName != nullptr ? valueName : L""));
            if (v != k->values.end()) {
                value = &v->second;
            }
        }
    }
    if (value == nullptr) {
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    }
    if (value->error) {
        return static_cast<LONG>(*value->error);
    }
    const auto size = static_cast<DWORD>(value->bytes.size());
    // Set before the size check, so a caller that gets ERROR_MORE_DATA still learns the type.
    if (type != nullptr) {
        *type = value->type;
    }
    // Nothing is copied when the buffer is short: 4 bytes of room for an 8-byte value leaves
    // `data` untouched and sets *cbData to 8. With null `data` the call succeeds and just reports
    // the size.
    if (data != nullptr && *cbData < size) {
        *cbData = size;
        return static_cast<LONG>(ERROR_MORE_DATA);
    }
    if (data != nullptr) {
        std::copy(value->bytes.begin(), value->bytes.end(), data);
    }
    if (cbData != nullptr) {
        *cbData = size;
    }
    return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegCloseKey(HKEY key) {
    if (isRoot(key)) {
        return static_cast<LONG>(ERROR_SUCCESS);
    }
    std::lock_guard lock(gMutex);
    // A second close of the same handle erases nothing and is reported as invalid.
    return static_cast<LONG>(gOpen.erase(static_cast<std::uintptr_t>(key)) == 1 ? ERROR_SUCCESS
                                                                                : ERROR_INVALID_HANDLE);
}

} // namespace win
