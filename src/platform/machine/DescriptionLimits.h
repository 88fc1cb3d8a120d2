#pragma once
// The most a machine description may hold: the longest text of each field and the most entries
// of each list. Each limit is what a real Windows machine can hold, with room to spare where
// Windows sets no firm bound; a description beyond one is refused while it is read, so that
// nothing downstream (the checks, the report, the window) meets a fact no machine has.
// docs/machine-description.md gives the reasons.
//
// Texts are counted as Windows counts them: in UTF-16 code units.

#include <cstddef>

namespace machine::limits {

// ---- texts ----
// An adapter's name, friendly name and description (IF_MAX_STRING_SIZE and
// MAX_ADAPTER_NAME_LENGTH are 256).
inline constexpr std::size_t kAdapterText = 256;
// A service name (the Service Control Manager takes at most 256 characters).
inline constexpr std::size_t kServiceName = 256;
// A registry root name and each name of a key path (255 characters), and the depth of a key
// path (512 levels).
inline constexpr std::size_t kRegistryKeyName = 255;
inline constexpr std::size_t kRegistryKeyDepth = 512;
// A registry value name.
inline constexpr std::size_t kRegistryValueName = 16383;
// A registry value's data as Windows stores it, in bytes (UTF-16 texts with their terminators).
inline constexpr std::size_t kRegistryValueData = std::size_t{1} << 20;
// A process image path (the long-path limit).
inline constexpr std::size_t kImagePath = 32767;
// A firewall rule's name and program (the firewall keeps each text of a rule below 10,001
// characters with its terminator).
inline constexpr std::size_t kFirewallRuleText = 10000;
// A firewall rule's local and remote ports as text.
inline constexpr std::size_t kFirewallPorts = 32767;
// A Security Center product's display name and instance GUID.
inline constexpr std::size_t kSecurityCenterText = 1024;
// The host folder of a drive (PATH_MAX, in bytes).
inline constexpr std::size_t kHostFolder = 4096;

// ---- lists ----
inline constexpr std::size_t kRegistryKeys = 100000;   // keys in the whole description
inline constexpr std::size_t kRegistryValues = 100000; // values in the whole description
inline constexpr std::size_t kServices = 10000;
inline constexpr std::size_t kUdpListeners = 100000;
inline constexpr std::size_t kProcesses = 65536;
inline constexpr std::size_t kAdapters = 10000;
inline constexpr std::size_t kUnicastAddresses = 10000; // per adapter
inline constexpr std::size_t kFirewallProfiles = 32;    // entries of "enabled": the bits of a mask
inline constexpr std::size_t kFirewallRules = 100000;
inline constexpr std::size_t kAntivirusProducts = 1024;

} // namespace machine::limits
