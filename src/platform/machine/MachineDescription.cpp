/*
 * Loads a JSON machine description and keeps the one in force for the process.
 * LoadMachineDescription reads a regular file up to a size limit and passes the text to
 * ParseMachineDescription, which parses it, lets the section readers fill one object and turns
 * their exceptions into an error text. Putting a description in force swaps a shared pointer under
 * a mutex, so code still holding the earlier one keeps a valid object. LoadMachineFromEnvironment
 * joins both halves, and MachineOverride makes the swap for one scope.
 */
#include "platform/machine/MachineDescription.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/fs/RegularFile.h"
#include "platform/machine/DescriptionFields.h"
#include "platform/win/Printable.h"

namespace machine {

namespace {

using namespace detail;

// 16 << 20 is 16777216 bytes. The error text shifts it back by 20 to print 16, so the limit should
// stay a whole number of MiB.
constexpr std::size_t kMaxDescriptionBytes = std::size_t{16} << 20;

// A section that is absent leaves its optional unset, while one that is present but empty sets it:
// "registry": {} describes a machine with no keys and is not the same as leaving the registry out.
std::shared_ptr<MachineDescription> readDescription(const json& root, const std::filesystem::path& base) {
    auto m = std::make_shared<MachineDescription>();
    expectObject(root, "");
    static const char* kKnown[] = {"registry", "services", "serviceManager", "udpListeners", "processes",
                                   "adapters", "firewall", "securityCenter", "drives",       "comment"};
    // Runs before any section is read, so a misspelt section is reported and not silently taken as
    // absent. "comment" is accepted but not read. A new section needs its name in kKnown as well
    // as a branch below.
    for (const auto& [key, value] : root.items()) {
        if (std::find(std::begin(kKnown), std::end(kKnown), key) == std::end(kKnown)) {
            throw DescriptionError("/" + escapeToken(key), "unknown member");
        }
        (void)value;
    }
    if (root.contains("registry")) {
        m->registry = readRegistry(root["registry"], "/registry");
    }
    // One reader handles both members, so either of them is enough to set services.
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

// Builds the document like the ordinary parser but keeps where a failure happened: a number
// too large for a double is otherwise reported without its place.
class DocumentReader : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    // The false argument turns off exceptions in the base class, so failures arrive through
    // parse_error and the return value of sax_parse.
    explicit DocumentReader(json& root) : json_sax_dom_parser(root, false) {}

    // Hides the base class handler; sax_parse is a template and calls this one directly. The
    // message is copied because the exception belongs to the parser, and returning false stops the
    // parse.
    bool parse_error(std::size_t position, const std::string& /*lastToken*/,
                     const nlohmann::detail::exception& e) {
        position_ = position;
        what_ = e.what();
        // 406 is the library's id for a number out of range, such as 1e999. It lets the caller say
        // so and not call the text invalid JSON.
        overflow_ = e.id == 406;
        return false;
    }

    std::size_t position() const { return position_; }
    const std::string& what() const { return what_; }
    bool overflow() const { return overflow_; }

private:
    std::size_t position_ = 0;
    std::string what_;
    bool overflow_ = false;
};

// A function-local static is created on first use, so the lock and the slot work even when called
// during the initialisation of other globals.
std::mutex& currentLock() {
    static std::mutex lock;
    return lock;
}

// Hands out a bare reference, so it may be touched only while currentLock is held.
std::shared_ptr<const MachineDescription>& currentSlot() {
    static std::shared_ptr<const MachineDescription> slot;
    return slot;
}

} // namespace

// Null means either that the section is absent or that no process has this pid; check processes to
// tell them apart. The pointer points into this description and lives no longer than it does.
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

// The result holds either a machine or an error text. The object becomes visible to the caller
// only after all sections were read.
LoadResult ParseMachineDescription(const std::string& text, const std::filesystem::path& baseFolder,
                                   const std::string& sourceName) {
    LoadResult result;
    const std::string name = win::Printable(sourceName, 400);
    // The parser takes a NUL byte for the end of the text; what follows it would go unread.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        result.error = name + ": " + lineAndColumn(text, nul) + ": not valid JSON (a NUL byte in the text)";
        return result;
    }
    json root;
    DocumentReader reader(root);
    if (!json::sax_parse(text, &reader)) {
        // The parser's position counts the bytes consumed, including the offending one, so one is
        // taken off for a zero-based offset. Position 5 on the first line becomes offset 4 and is
        // shown as column 5. Position 0 stays 0 and does not wrap around.
        const std::size_t at = reader.position() > 0 ? reader.position() - 1 : 0;
        result.error = name + ": " + lineAndColumn(text, at) +
                       (reader.overflow() ? ": number too large (" : ": not valid JSON (") +
                       win::Printable(reader.what(), 300) + ")";
        return result;
    }
    try {
        auto m = readDescription(root, baseFolder);
        // Set here while the object can still be changed, since result.machine points to a const
        // description. "<memory>" is the default source name and leaves the path empty.
        m->file = sourceName == "<memory>" ? std::filesystem::path() : std::filesystem::path(sourceName);
        result.machine = std::move(m);
    } catch (const DescriptionError& e) {
        result.error = name + ": " + e.what();
    } catch (const std::exception& e) {
        result.error = name + ": " + win::Printable(e.what(), 300);
    }
    return result;
}

LoadResult LoadMachineDescription(const std::filesystem::path& file) {
    LoadResult r;
    const std::string name = win::Printable(file.string(), 400);
    // Never waits: a FIFO, a device or a socket is refused at once, and only a regular file is
    // read, in pieces up to the limit.
    winfs::RegularFile opened = winfs::RegularFile::Open(file);
    // Every refusal returns before a byte is read, with machine left null.
    switch (opened.Why()) {
    case winfs::RegularFile::Refusal::None:
        break;
    case winfs::RegularFile::Refusal::Folder:
        r.error = name + ": is a folder, not a machine description file";
        return r;
    case winfs::RegularFile::Refusal::NotRegular:
        r.error = name + ": cannot be read (" + opened.Reason() + ")";
        return r;
    case winfs::RegularFile::Refusal::System:
        r.error = name + ": cannot be opened (" + opened.Reason() + ")";
        return r;
    }
    std::string text;
    switch (opened.ReadAll(kMaxDescriptionBytes, &text)) {
    case winfs::RegularFile::ReadResult::Done:
        break;
    case winfs::RegularFile::ReadResult::TooLarge:
        r.error = name + ": larger than " + std::to_string(kMaxDescriptionBytes >> 20) +
                  " MiB, far more than any machine description; not read";
        return r;
    case winfs::RegularFile::ReadResult::Failed:
        r.error = name + ": cannot be read (" + std::strerror(opened.Error()) + ")";
        return r;
    }
    std::error_code ec;
    // Made absolute so that relative drive folders do not depend on later changes of the working
    // directory. If that fails, the path is used as given, and a bare file name then yields an
    // empty base folder.
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    if (ec) {
        absolute = file;
    }
    return ParseMachineDescription(text, absolute.parent_path(), file.string());
}

// The pointer is copied under the lock, so the caller's description stays alive when another
// thread sets a new one.
std::shared_ptr<const MachineDescription> CurrentMachine() {
    std::lock_guard guard(currentLock());
    return currentSlot();
}

// Passing null takes the description out of force, and the live host answers again.
void SetCurrentMachine(std::shared_ptr<const MachineDescription> machine) {
    std::lock_guard guard(currentLock());
    currentSlot() = std::move(machine);
}

// No value means success and also covers an unset or empty variable, in which case the description
// in force is left alone.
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

// The earlier description is saved in the initialiser, before the body replaces it. Saving and
// setting lock separately, so overrides have to nest and end in reverse order to restore the right
// one.
MachineOverride::MachineOverride(std::shared_ptr<const MachineDescription> machine)
    : previous_(CurrentMachine()) {
    SetCurrentMachine(std::move(machine));
}

MachineOverride::~MachineOverride() {
    SetCurrentMachine(std::move(previous_));
}

} // namespace machine
