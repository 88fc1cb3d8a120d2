#pragma once
// The findings of a probe: what a real client of one architecture would run into, the PXE
// error code its firmware would show (none where it shows none), and one line each of cause
// and fix. The table is the one place for these texts: reports and other tools read it.

#include <string>
#include <string_view>
#include <vector>

#include "probe/ProbeArch.h"

namespace probe {

struct ArchResult;

enum class FindingKind {
    NoOffer,
    NoAddress,
    NoBootFile,
    ProxySilent,
    PxeClientWithoutProxy,
    TftpOpenTimeout,
    TftpReadTimeout,
    FileNotFound,
    AccessViolation,
    TftpError,
    SizeMismatch,
    FetchFailed,
    HttpFailed,
    WrongArchFile,
    ServersDisagree,
    Option66Ignored,
    NoTftpServer,
    TftpUnreachable,
};

struct FindingInfo {
    FindingKind kind;
    const char* id;      // stable name in the JSON report
    const char* pxeCode; // what the BIOS ROM shows; empty: no code
    const char* cause;
    const char* fix;
    const char* uefiCode = ""; // what UEFI firmware shows; empty: no code
    bool warning = false;      // worth knowing, but the client boots all the same
};

const std::vector<FindingInfo>& FindingTable();
const FindingInfo& Describe(FindingKind kind);
// The entry with this id, as the JSON report names it; null for an id the table does not know.
const FindingInfo* FindFinding(std::string_view id);

// The PXE error code a client of `arch` shows for the finding: the BIOS ROM's, the UEFI
// firmware's, none for HTTP boot (its firmware shows its own messages).
std::string CodeFor(const FindingInfo& info, const ProbeArch& arch);

struct Finding {
    FindingKind kind;
    std::string detail; // what was seen, for this case
};

// The findings of one architecture's probe, from what it saw.
std::vector<Finding> FindingsFor(const ArchResult& result);

} // namespace probe
