#pragma once
// The findings of a probe: what a real client of one architecture would run into, the PXE
// error code its ROM would show (none where the ROM shows none), and one line each of cause
// and fix.

#include <string>
#include <string_view>
#include <vector>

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
};

struct FindingInfo {
    FindingKind kind;
    const char* id;      // stable name in the JSON report
    const char* pxeCode; // empty: the ROM shows no code
    const char* cause;
    const char* fix;
};

const std::vector<FindingInfo>& FindingTable();
const FindingInfo& Describe(FindingKind kind);
// The entry with this id, as the JSON report names it; null for an id the table does not know.
const FindingInfo* FindFinding(std::string_view id);

struct Finding {
    FindingKind kind;
    std::string detail; // what was seen, for this case
};

// The findings of one architecture's probe, from what it saw.
std::vector<Finding> FindingsFor(const ArchResult& result);

} // namespace probe
