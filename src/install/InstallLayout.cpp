/*
 * Works out where the running program's pictures, data, modules and logs are, without creating any
 * folder. The data and module folders are derived from the executable's own path, and an unknown
 * executable folder yields empty paths in turn. The log folder is chosen from facts gathered
 * separately, so ChooseLogFolder depends on its argument alone.
 */
#include "install/InstallLayout.h"

#include <cstdlib>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

#include "install/BuildInfo.h"
#include "platform/win/TextConvert.h"

namespace install {

namespace {

// An unset variable and one set to nothing both give an empty string.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string homeFolder() {
    std::string home = environment("HOME");
    if (!home.empty()) {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        // Copied at once, since getpwuid returns storage that a later call may overwrite.
        home = entry->pw_dir;
    }
    return home;
}

} // namespace

bool IsProgramFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // The error code overload keeps a missing or unreadable folder from throwing; it counts as
    // false.
    return std::filesystem::is_directory(folder / kPicturesFolderName, ec);
}

std::filesystem::path ExecutableFolder() {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || executable.empty()) {
        return {};
    }
    return executable.parent_path();
}

std::filesystem::path DataFolder() {
    const std::filesystem::path folder = ExecutableFolder();
    if (folder.empty()) {
        return {};
    }
    // Normalizing works on the text alone: /usr/bin joined with ../share would give /usr/share,
    // with no look at the disk or at symbolic links.
    return (folder / kDataFolderFromExecutable).lexically_normal();
}

std::filesystem::path ModuleFolder() {
    const std::filesystem::path folder = ExecutableFolder();
    if (folder.empty()) {
        return {};
    }
    return (folder / kModulesFolderFromExecutable).lexically_normal();
}

std::filesystem::path PictureBaseFolder() {
    if (IsProgramFolder(".")) {
        return {};
    }
    std::filesystem::path data = DataFolder();
    if (data.empty() || !IsProgramFolder(data)) {
        return {};
    }
    return data;
}

std::filesystem::path ChooseLogFolder(const LogFolderFacts& facts) {
    // Tested first, so a program folder wins even for root.
    if (facts.programFolder) {
        return "Logs";
    }
    if (facts.root) {
        return "/var/log/pxe-tool";
    }
    if (!facts.stateHome.empty() && facts.stateHome.front() == '/') {
        return std::filesystem::path(facts.stateHome) / "pxe-tool";
    }
    if (!facts.home.empty() && facts.home.front() == '/') {
        return std::filesystem::path(facts.home) / ".local" / "state" / "pxe-tool";
    }
    return "Logs";
}

LogFolderFacts CurrentLogFolderFacts() {
    LogFolderFacts facts;
    facts.programFolder = IsProgramFolder(".");
    facts.root = geteuid() == 0;
    facts.stateHome = environment("XDG_STATE_HOME");
    facts.home = homeFolder();
    return facts;
}

std::wstring ProgramLogFolder() {
    return win::Widen(ChooseLogFolder(CurrentLogFolderFacts()).string());
}

} // namespace install
