#pragma once
// The value types of the DHCP boot-configuration engine: option settings, architectures, the
// shown configuration of a scope and the input of an update; and the fixed tables of the three
// client architectures.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Client architectures.
using BootArch = std::int32_t;
inline constexpr BootArch ArchNone = 0;
inline constexpr BootArch ArchLegacy = 1; // BIOS x86 and x64
inline constexpr BootArch ArchUefiX86 = 2;
inline constexpr BootArch ArchUefiX64 = 3;

inline constexpr std::uint32_t kOptionRouter = 3;
inline constexpr std::uint32_t kOptionTftpServer = 66;
inline constexpr std::uint32_t kOptionBootFile = 67;
inline constexpr std::uint32_t kOptionVendorClass = 60;

// One DHCP option value in its context.
struct OptionSetting {
    std::uint32_t optionId = 0;
    std::wstring optionName;
    std::wstring value;
    std::int32_t valueKind = 0; // 0 text, 1 IPv4 address in dotted form
    std::wstring policyName;    // empty outside policies
    BootArch arch = ArchNone;   // architecture of the policy; 0 outside policies

    bool operator==(const OptionSetting&) const = default;
};

inline constexpr std::int32_t kValueKindText = 0;
inline constexpr std::int32_t kValueKindIpAddress = 1;

// Orders texts by their UTF-16 code units, as the scope lists are sorted.
struct Utf16Less {
    bool operator()(std::wstring_view a, std::wstring_view b) const;
    using is_transparent = void;
};

using ScopeOptionMap = std::map<std::wstring, std::vector<OptionSetting>, Utf16Less>;

using ScopeState = std::int32_t;
inline constexpr ScopeState ScopeNotConfigured = 1;
inline constexpr ScopeState ScopePartiallyConfigured = 2;
inline constexpr ScopeState ScopeFullyConfigured = 3;

// One scope's boot configuration as classified for showing.
struct ScopeConfiguration {
    std::wstring scopeIp;
    std::wstring tftpServerNames;
    std::wstring bootConfigurations;
    std::wstring legacyBootFile;
    std::wstring uefiX86BootFile;
    std::wstring uefiX64BootFile;
    std::wstring legacyTftpServer;
    std::wstring uefiX86TftpServer;
    std::wstring uefiX64TftpServer;
    ScopeState state = ScopeNotConfigured;
    std::int32_t legacyConfigured = 0;
    std::int32_t uefiX86Configured = 0;
    std::int32_t uefiX64Configured = 0;
    std::int32_t isServerLevel = 0;
};

using ScopeMap = std::map<std::wstring, ScopeConfiguration, Utf16Less>;

// The input of one update.
struct ScopeUpdateRequest {
    std::wstring scopeIp; // scope address, or the DHCP server address for the server level
    bool serverLevel = false;
    bool singleBoot = false;
    BootArch arch = ArchNone;
};

// What the engine reads and writes for one architecture.
struct ArchitectureInfo {
    BootArch arch;
    const wchar_t* policyName;  // also the vendor class name
    const wchar_t* bootFile;    // the expected option-67 value
    const wchar_t* word;        // its word in the shown boot configurations
    const char* classData;      // the vendor class data, also the class comment
    const wchar_t* description; // the policy description
};

// The entry of `arch`, or null for another number.
const ArchitectureInfo* FindArchitecture(BootArch arch);

// The three architectures in the order 1, 2, 3.
const std::vector<ArchitectureInfo>& Architectures();
