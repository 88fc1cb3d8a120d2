/*
 * Turns a Windows path into a host path in three stages: choose a base folder, reduce the
 * remaining text to a list of names, then walk down from the base one name at a time. Folding "."
 * and ".." is done on text alone, before the walk, so a folder that ".." cancels need not exist:
 * C:\none\..\a.conf looks up just a.conf. The first failing stage sets the error and ends the
 * work; the path is filled in only after the last name has been found.
 */
#include "platform/fs/WindowsPath.h"

#include <string>
#include <system_error>
#include <vector>

#include "platform/machine/MachineDescription.h"
#include "platform/win/TextConvert.h"

namespace winfs {

namespace {

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

bool isAsciiLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Letter case as the file system compares names: ASCII and Latin-1 letters.
wchar_t foldCase(wchar_t c) {
    // Subtracting 32 gives the capital in both ranges: 0x61 'a' becomes 0x41 'A', and 0xE9 becomes
    // 0xC9. 0xF7 is left out because it is the division sign, which would otherwise equal the
    // multiplication sign 0xD7. 0xFF stays as it is, since its capital lies outside Latin-1.
    if (c >= L'a' && c <= L'z') {
        return static_cast<wchar_t>(c - 32);
    }
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
        return static_cast<wchar_t>(c - 32);
    }
    return c;
}

// Folding maps one character to one character, so names of different length can be rejected before
// any folding.
bool sameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldCase(a[i]) != foldCase(b[i])) {
            return false;
        }
    }
    return true;
}

// Separators need no test here, because splitNames has already cut the text at them.
bool validName(std::wstring_view name) {
    for (wchar_t c : name) {
        if (c < 32 || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'|' || c == L'?' ||
            c == L'*') {
            return false;
        }
    }
    return true;
}

void trimTrailingBlanksAndDots(std::wstring& name) {
    while (!name.empty() && (name.back() == L' ' || name.back() == L'.')) {
        name.pop_back();
    }
}

// The names of `rest` after folding "." and "..", or an error.
DWORD splitNames(std::wstring_view rest, std::vector<std::wstring>& names) {
    // Runs of separators count as one and leave no empty names: \a\\b gives "a" and "b".
    std::vector<std::wstring> raw;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && isSeparator(rest[i])) {
            ++i;
        }
        std::size_t j = i;
        while (j < rest.size() && !isSeparator(rest[j])) {
            ++j;
        }
        if (j > i) {
            raw.emplace_back(rest.substr(i, j - i));
        }
        i = j;
    }
    const bool endsInSeparator = !rest.empty() && isSeparator(rest.back());
    // "." and ".." are kept from the trimming, which would empty them before the folding below
    // sees them. A last name made only of blanks and dots, such as "...", becomes empty and is
    // dropped, so the path then names the folder before it.
    if (!raw.empty() && !endsInSeparator && raw.back() != L"." && raw.back() != L"..") {
        trimTrailingBlanksAndDots(raw.back());
        if (raw.back().empty()) {
            raw.pop_back();
        }
    }
    for (auto& name : raw) {
        if (name == L".") {
            continue;
        }
        if (name == L"..") {
            // With no name left to remove, ".." has no effect, so the list never leads above the
            // base folder.
            if (!names.empty()) {
                names.pop_back();
            }
            continue;
        }
        // The check comes before a later ".." can remove the name, so a<b\..\c still fails.
        if (!validName(name)) {
            return ERROR_INVALID_NAME;
        }
        names.push_back(std::move(name));
    }
    return 0;
}

// Finds `name` in `folder`: the exact name first, else the first name (in sorted order) that
// differs only in letter case. Empty when there is none; `unreadable` when the folder cannot
// be listed.
std::filesystem::path findName(const std::filesystem::path& folder, const std::wstring& name,
                               bool& unreadable) {
    std::error_code ec;
    std::filesystem::path exact = folder / win::Narrow(name);
    // symlink_status does not follow links, so a link whose target is missing still counts as an
    // existing name. The exact test also finds a name in a folder that may be entered but not
    // listed.
    if (std::filesystem::exists(std::filesystem::symlink_status(exact, ec))) {
        return exact;
    }
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        unreadable = ec == std::errc::permission_denied;
        return {};
    }
    std::string best;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) {
            break;
        }
        const std::string entry = it->path().filename().string();
        // Keeping the smallest match makes the answer independent of listing order: for "readme",
        // README wins over Readme because 'E' sorts before 'e'.
        if (sameName(win::Widen(entry), name) && (best.empty() || entry < best)) {
            best = entry;
        }
    }
    return best.empty() ? std::filesystem::path() : folder / best;
}

} // namespace

HostPath ResolveWindowsPath(std::wstring_view windowsPath) {
    HostPath out;
    if (windowsPath.empty()) {
        out.error = win::ERROR_PATH_NOT_FOUND;
        return out;
    }
    const auto machine = machine::CurrentMachine();
    // The pointer leads into the machine description, so `machine` has to stay in scope while
    // `drives` is used.
    const auto* drives = machine && machine->drives ? &*machine->drives : nullptr;

    std::filesystem::path base;
    std::wstring_view rest = windowsPath;
    std::error_code ec;
    if (windowsPath.size() >= 2 && isSeparator(windowsPath[0]) && isSeparator(windowsPath[1])) {
        out.error = win::ERROR_BAD_NETPATH; // a share or a device path: no network here
        return out;
    }
    if (windowsPath.size() >= 2 && isAsciiLetter(windowsPath[0]) && windowsPath[1] == L':') {
        // Drives are looked up by capital letter, so c: and C: find the same entry.
        const wchar_t letter = foldCase(windowsPath[0]);
        if (drives == nullptr || drives->find(letter) == drives->end()) {
            out.error = win::ERROR_PATH_NOT_FOUND; // no such drive on this machine
            return out;
        }
        base = drives->at(letter);
        rest.remove_prefix(2);
    } else if (isSeparator(windowsPath[0])) {
        if (drives != nullptr) {
            out.error = win::ERROR_PATH_NOT_FOUND; // rooted on the current drive, which is none
            return out;
        }
        base = "/";
    } else {
        base = std::filesystem::current_path(ec);
        if (ec) {
            out.error = win::ERROR_PATH_NOT_FOUND;
            return out;
        }
    }

    std::vector<std::wstring> names;
    // Names are checked before the base folder, so a forbidden character is reported even when the
    // base does not exist.
    if (DWORD e = splitNames(rest, names); e != 0) {
        out.error = e;
        return out;
    }
    if (!std::filesystem::is_directory(base, ec)) {
        out.error = win::ERROR_PATH_NOT_FOUND;
        return out;
    }
    std::filesystem::path current = base;
    // With no names, as for C:\, the loop is skipped and the base itself is the result.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        bool unreadable = false;
        std::filesystem::path next = findName(current, names[i], unreadable);
        if (next.empty()) {
            out.error = unreadable ? win::ERROR_ACCESS_DENIED
                                   : (last ? win::ERROR_FILE_NOT_FOUND : win::ERROR_PATH_NOT_FOUND);
            return out;
        }
        if (!last && !std::filesystem::is_directory(next, ec)) {
            out.error = win::ERROR_PATH_NOT_FOUND;
            return out;
        }
        current = std::move(next);
    }
    out.path = std::move(current);
    return out;
}

} // namespace winfs
