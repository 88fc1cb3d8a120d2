#include "platform/machine/MachineDescription.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/machine/DescriptionFields.h"

namespace machine {

namespace {

using namespace detail;

std::shared_ptr<MachineDescription> readDescription(const json& root, const std::filesystem::path& base) {
    auto m = std::make_shared<MachineDescription>();
    expectObject(root, "");
    static const char* kKnown[] = {"registry", "services", "serviceManager", "udpListeners", "processes",
                                   "adapters", "firewall", "securityCenter", "drives",       "comment"};
    for (const auto& [key, value] : root.items()) {
        if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) {
            throw DescriptionError("/" + escapeToken(key), "unknown member");
        }
        (void)value;
    }
    if (root.contains("registry")) {
        m->registry = readRegistry(root["registry"], "/registry");
    }
    if (root.contains("services") || root.contains("serviceManager")) {
        m->services = readServices(root);
    }
    if (root.contains("udpListeners")) {
        m->udpListeners = readUdp(root["udpListeners"], "/udpListeners");
    }
    if (root.contains("processes")) {
        m->processes = readProcesses(root["processes"], "/processes");
    }
    if (root.contains("adapters")) {
        m->adapters = readAdapters(root["adapters"], "/adapters");
    }
    if (root.contains("firewall")) {
        m->firewall = readFirewall(root["firewall"], "/firewall");
    }
    if (root.contains("securityCenter")) {
        m->securityCenter = readSecurityCenter(root["securityCenter"], "/securityCenter");
    }
    if (root.contains("drives")) {
        m->drives = readDrives(root["drives"], "/drives", base);
    }
    return m;
}

std::string lineAndColumn(const std::string& text, std::size_t byte) {
    std::size_t line = 1;
    std::size_t col = 1;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

std::mutex& currentLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<const MachineDescription>& currentSlot() {
    static std::shared_ptr<const MachineDescription> slot;
    return slot;
}

} // namespace

const Process* MachineDescription::findProcess(DWORD pid) const {
    if (!processes) {
        return nullptr;
    }
    for (const Process& p : *processes) {
        if (p.pid == pid) {
            return &p;
        }
    }
    return nullptr;
}

LoadResult ParseMachineDescription(const std::string& text, const std::filesystem::path& baseFolder,
                                   const std::string& sourceName) {
    LoadResult result;
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        result.error = sourceName + ": " + lineAndColumn(text, e.byte > 0 ? e.byte - 1 : 0) +
                       ": not valid JSON (" + e.what() + ")";
        return result;
    }
    try {
        auto m = readDescription(root, baseFolder);
        m->file = sourceName == "<memory>" ? std::filesystem::path() : std::filesystem::path(sourceName);
        result.machine = std::move(m);
    } catch (const DescriptionError& e) {
        result.error = sourceName + ": " + e.what();
    } catch (const std::exception& e) {
        result.error = sourceName + ": " + e.what();
    }
    return result;
}

LoadResult LoadMachineDescription(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        LoadResult r;
        r.error = file.string() + ": cannot be opened";
        return r;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) {
        absolute = file;
    }
    return ParseMachineDescription(buffer.str(), absolute.parent_path(), file.string());
}

std::shared_ptr<const MachineDescription> CurrentMachine() {
    std::lock_guard guard(currentLock());
    return currentSlot();
}

void SetCurrentMachine(std::shared_ptr<const MachineDescription> machine) {
    std::lock_guard guard(currentLock());
    currentSlot() = std::move(machine);
}

std::optional<std::string> LoadMachineFromEnvironment() {
    const char* path = std::getenv("BWR_MACHINE");
    if (path == nullptr || *path == '\0') {
        return std::nullopt;
    }
    LoadResult r = LoadMachineDescription(path);
    if (!r.machine) {
        return r.error;
    }
    SetCurrentMachine(std::move(r.machine));
    return std::nullopt;
}

MachineOverride::MachineOverride(std::shared_ptr<const MachineDescription> machine)
    : previous_(CurrentMachine()) {
    SetCurrentMachine(std::move(machine));
}

MachineOverride::~MachineOverride() {
    SetCurrentMachine(std::move(previous_));
}

} // namespace machine
