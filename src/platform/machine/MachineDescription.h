#pragma once
// The Windows-only facts of one machine, read from a JSON machine description. Every section
// is optional: a section that is absent comes from the live host (where Windows-only facts
// are simply missing). See docs/machine-description.md for the format.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/win/WinTypes.h"

namespace machine {

using win::DWORD;

// A value that may be absent, present, or fail to read with a code.
template <typename T> struct Property {
    enum class State { Absent, Value, Error };
    State state = State::Absent;
    T value{};
    std::int64_t error = 0;

    bool readable() const { return state != State::Error; }
    bool present() const { return state == State::Value; }
};

// ---- registry ----
struct RegistryValue {
    std::optional<DWORD> error; // reading the value fails with this Win32 code
    DWORD type = 0; // REG_SZ 1, REG_EXPAND_SZ 2, REG_BINARY 3, REG_DWORD 4, REG_MULTI_SZ 7, REG_QWORD 11
    std::vector<std::uint8_t> bytes; // the data as Windows stores it (UTF-16LE texts with their terminators)
};

struct RegistryKey {
    std::optional<DWORD> error;                   // opening the key fails with this Win32 code
    std::map<std::wstring, RegistryValue> values; // keyed by the lower-cased value name
};

struct Registry {
    // root name (as written, e.g. "HKEY_LOCAL_MACHINE") -> lower-cased key path -> key
    std::map<std::wstring, std::map<std::wstring, RegistryKey>> roots;
};

// ---- services ----
enum class ServiceState : DWORD {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

struct Service {
    std::wstring name;               // as written
    std::optional<DWORD> openError;  // opening the service fails with this code
    std::optional<DWORD> queryError; // querying its status fails with this code
    ServiceState state = ServiceState::Stopped;
};

struct Services {
    std::optional<DWORD> managerError;        // opening the Service Control Manager fails
    std::map<std::wstring, Service> services; // keyed by the lower-cased service name
};

// ---- UDP listeners and processes ----
struct UdpListener {
    std::string address; // dotted IPv4
    std::uint16_t port = 0;
    DWORD pid = 0;
};

struct UdpTable {
    std::optional<DWORD> error;
    std::vector<UdpListener> rows;
};

struct Process {
    DWORD pid = 0;
    bool canOpen = true;             // false: opening the process is denied
    std::optional<DWORD> queryError; // opens, but its image name cannot be queried
    std::wstring imagePath;
};

// ---- adapters ----
struct UnicastAddress {
    std::string address;
    std::string mask;
    DWORD flags = 1;
    std::int32_t dadState = 4;
    std::int32_t prefixOrigin = 1;
};

struct Adapter {
    std::string name;
    std::wstring friendlyName;
    std::wstring description;
    DWORD type = 6;
    std::int32_t operStatus = 1;
    DWORD ipv4Metric = 0;
    DWORD flags = 0;
    DWORD connectionType = 1;
    DWORD tunnelType = 0;
    bool dhcpEnabled = false;
    std::string dhcpServer; // empty: no DHCP server known
    std::vector<UnicastAddress> unicast;
};

struct Adapters {
    std::optional<DWORD> error;
    std::vector<Adapter> list;
};

// ---- firewall ----
struct FirewallRule {
    std::optional<std::int64_t> elementError; // this element of the enumeration is not a rule
    Property<std::wstring> name;
    Property<bool> enabled;
    Property<std::int32_t> action;
    Property<std::wstring> applicationName;
    Property<std::int32_t> protocol;
    Property<std::wstring> localPorts;
    Property<std::wstring> remotePorts;
    Property<std::int32_t> profiles;
    Property<std::int32_t> direction;
};

struct FirewallFailure {
    std::string step; // "initialize", "policy", "profiles", "rules", "count"
    std::int64_t code = 0;
};

struct Firewall {
    std::optional<FirewallFailure> failure;
    std::int32_t currentProfiles = 0;
    std::map<std::int32_t, bool> enabled;               // profile bit -> on
    std::map<std::int32_t, std::int64_t> enabledErrors; // profile bit -> code of a failing read
    std::vector<FirewallRule> rules;
};

// ---- Security Center ----
struct AntivirusEntry {
    std::optional<std::int32_t> fetchError; // fetching this object fails with this HRESULT
    std::optional<std::wstring> displayName;
    std::optional<std::wstring> instanceGuid;
};

struct SecurityCenterFailure {
    std::string step; // "initialize", "security", "locator", "connect", "blanket", "query"
    std::int32_t hresult = 0;
};

struct SecurityCenter {
    std::optional<SecurityCenterFailure> failure;
    std::vector<AntivirusEntry> products;
};

// ---- the whole description ----
struct MachineDescription {
    std::filesystem::path file; // where it was read from (empty when built in memory)
    std::optional<Registry> registry;
    std::optional<Services> services;
    std::optional<UdpTable> udpListeners;
    std::optional<std::vector<Process>> processes;
    std::optional<Adapters> adapters;
    std::optional<Firewall> firewall;
    std::optional<SecurityCenter> securityCenter;
    std::optional<std::map<wchar_t, std::filesystem::path>> drives; // upper-case letter -> host folder

    const Process* findProcess(DWORD pid) const;
};

struct LoadResult {
    std::shared_ptr<const MachineDescription> machine;
    std::string error; // "file: place: problem" when machine is null
};

// Reads a description from a file. Relative paths inside it are resolved against its folder.
LoadResult LoadMachineDescription(const std::filesystem::path& file);

// Reads a description from JSON text; `baseFolder` resolves relative paths.
LoadResult ParseMachineDescription(const std::string& json, const std::filesystem::path& baseFolder,
                                   const std::string& sourceName = "<memory>");

// The description in force for this process, or null when the live host answers.
std::shared_ptr<const MachineDescription> CurrentMachine();

// Loads the description named by BWR_MACHINE (if set) and puts it in force. Returns an error
// text when the variable names a file that cannot be read as a description; nothing is put in
// force then.
std::optional<std::string> LoadMachineFromEnvironment();

void SetCurrentMachine(std::shared_ptr<const MachineDescription> machine);

// Puts a description in force for one scope (tests) and restores the earlier one after it.
class MachineOverride {
public:
    explicit MachineOverride(std::shared_ptr<const MachineDescription> machine);
    ~MachineOverride();
    MachineOverride(const MachineOverride&) = delete;
    MachineOverride& operator=(const MachineOverride&) = delete;

private:
    std::shared_ptr<const MachineDescription> previous_;
};

} // namespace machine
