#pragma once
// Names and limits shared by the parts that map the DHCP Server Management API onto a Kea
// DHCPv4 server's configuration.

#include <cstddef>
#include <string_view>

namespace dhcpsapi::kea {

// The key in `user-context` under which this program marks the client classes it owns.
inline constexpr std::string_view kMarkKey = "bwr-pxe";

// Values of the mark's "type".
inline constexpr std::string_view kTypeVendorClass = "vendor-class";
inline constexpr std::string_view kTypePolicy = "policy";
inline constexpr std::string_view kTypeScopeOptions = "scope-options";

// The mark's "scope" for server-level policies.
inline constexpr std::string_view kServerScope = "server";

// Options 66 and 67, which Kea keeps as named string options.
inline constexpr unsigned kOptionTftpServer = 66;
inline constexpr unsigned kOptionBootFile = 67;
inline constexpr std::string_view kTftpServerName = "tftp-server-name";
inline constexpr std::string_view kBootFileName = "boot-file-name";
// Option 54, which a server may be given to name itself other than by its address.
inline constexpr unsigned kOptionServerIdentifier = 54;
inline constexpr std::string_view kServerIdentifierName = "dhcp-server-identifier";

// The fixed fields of the DHCP header that the global level, a subnet or a class can set:
// next-server (siaddr), the TFTP server that PXE firmware asks, and the BOOTP file field. The
// key "boot-file-name" directly in such an object is the file field; in option-data the same
// name is option 67.
inline constexpr std::string_view kNextServerField = "next-server";
inline constexpr std::string_view kFileField = "boot-file-name";
// The file field holds 128 bytes; a client reads it up to its terminating zero.
inline constexpr std::size_t kMaxFileFieldBytes = 127;

// The longest option value a DHCP client can take: one option carries at most 255 bytes.
inline constexpr std::size_t kMaxOptionBytes = 255;

// Kea renamed the keys of scope-level classes in 2.7.4; a dialect says which pair a server
// speaks.
struct KeaDialect {
    std::string_view onlyIfRequired = "only-if-required";
    std::string_view requireClasses = "require-client-classes";

    static KeaDialect ForVersion(int major, int minor, int patch);
};

inline constexpr std::string_view kOnlyIfRequiredOld = "only-if-required";
inline constexpr std::string_view kRequireClassesOld = "require-client-classes";
inline constexpr std::string_view kOnlyIfRequiredNew = "only-in-additional-list";
inline constexpr std::string_view kRequireClassesNew = "evaluate-additional-classes";

inline KeaDialect KeaDialect::ForVersion(int major, int minor, int patch) {
    const bool renamed = major > 2 || (major == 2 && (minor > 7 || (minor == 7 && patch >= 4)));
    if (renamed) {
        return KeaDialect{kOnlyIfRequiredNew, kRequireClassesNew};
    }
    return KeaDialect{};
}

} // namespace dhcpsapi::kea
