#pragma once
// One session with a DHCP server, as every front end holds it: the engine (CPxeCore),
// the user it logged on as, the scopes of its last read classified and counted, and, while a
// connection attempt runs, the server and PXE server addresses it found in place, which a
// failed attempt puts back so that the scopes held stay under the server they were read from.
//
// Its steps, each with its thread:
//   BeginAttempt   the thread that will log on;
//   Connect        any thread, while the thread of BeginAttempt leaves the session alone (a
//                  front end that must stay responsive connects on a worker thread);
//   FinishAttempt  the thread of BeginAttempt again: it logs on there, and that thread's
//                  impersonation carries every later call of the session;
//   PopulateScopes, UpdateScope and the rest: that same thread.
// The session has no lock.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dhcp/PxeCore.h"
#include "dhcp/PxeTypes.h"
#include "platform/dhcpsapi/DhcpOperation.h"
#include "platform/wnet/SecretText.h"

// The scopes of a read per class.
struct ScopeCounts {
    std::int32_t fully = 0;
    std::int32_t partially = 0;
    std::int32_t notConfigured = 0;
};

// What a session holds for showing. `scopes` points into the session and stays valid until its
// next read.
struct DhcpSessionView {
    std::wstring userName;
    std::wstring dhcpServerIp;
    std::wstring pxeIp;
    bool policiesUnavailable = false;
    const ScopeMap* scopes = nullptr;
    ScopeCounts counts;
};

// The step of a connection attempt that failed.
enum class AttemptStep { None, Connect, Logon, Read };

struct AttemptResult {
    win::DWORD code = 0;                    // 0, or the Win32 code of the step that failed
    AttemptStep failed = AttemptStep::None; // which step
    std::string detail; // why, in the DHCP layer's words (DhcpDiagnostics.h), when it said
};

// The boot configuration to write into one scope: the architectures chosen and the PXE server
// they are to boot from.
struct ScopeUpdateChoice {
    std::wstring scopeIp;
    bool legacy = false;
    bool uefiX86 = false;
    bool uefiX64 = false;
    std::wstring pxeIp;
};

struct ScopeUpdateResult {
    struct Arch {
        BootArch arch = ArchLegacy;
        win::DWORD code = 0; // the engine's answer to this architecture's update
        std::string detail;
    };
    std::vector<Arch> archs; // each chosen architecture, in the order written
    win::DWORD made = 0;     // making the change on the server: 0, or why it was left as it was
    std::string madeDetail;
    dhcpsapi::ChangeOutcome outcome = dhcpsapi::ChangeOutcome::Made;
    win::DWORD readResult = 0; // the read after the change
    std::string readDetail;
};

// The caller's source position, for the classification's log line.
struct SourcePosition {
    std::wstring file;
    int line = 0;
};

class DhcpSession {
public:
    using DWORD = win::DWORD;
    // Called once a read has been classified.
    using ClassifiedHandler = std::function<void()>;

    // How the requests to the server share their deadlines (DhcpOperation.h).
    enum class Operations {
        PerStep, // a connection attempt is one operation, an update with its read another
        Whole,   // everything from the first attempt on is one operation (a command's run)
    };

    explicit DhcpSession(Operations operations = Operations::PerStep);
    ~DhcpSession();
    DhcpSession(const DhcpSession&) = delete;
    DhcpSession& operator=(const DhcpSession&) = delete;

    // Start-up: the engine's policy entry points and local addresses.
    DWORD Initialize();

    CPxeCore& Engine() { return engine; }
    const CPxeCore& Engine() const { return engine; }
    const std::wstring& UserName() const { return userName; }
    const ScopeMap& Scopes() const { return scopeMap; }
    const ScopeCounts& Counts() const { return counts; }
    DhcpSessionView View() const;

    // Shows a user and classified scopes that this session did not read itself (a state handed
    // over by its owner).
    void Show(std::wstring user, ScopeMap scopes, ScopeCounts shownCounts);

    // The PXE server address the next update writes, unless it names its own.
    void SetPxeIpAddress(const std::wstring& ip) { engine.SetPxeIpAddress(ip); }

    // A connection attempt to `server` as `user`. The password is held until FinishAttempt and
    // then wiped. The server and PXE server addresses in place now are what a failed attempt
    // puts back (the PXE server of the attempt is set with SetPxeIpAddress). Every request of
    // the attempt shares one deadline from here.
    void BeginAttempt(const std::wstring& server, std::wstring user, wnet::SecretText password);
    // The network connection with the attempt's credentials. 0 or the Win32 code.
    DWORD Connect();
    // After Connect, with its code: logs on (impersonating the user on this thread) and reads
    // every scope. On failure the earlier addresses are back and the scopes held stay as they
    // were. The scopes read are classified by PopulateScopes.
    AttemptResult FinishAttempt(DWORD connectCode);
    // Whether an attempt has begun and not finished, and whether it holds a password.
    bool AttemptOpen() const { return attemptOpen; }
    bool HoldsPassword() const { return !password.empty(); }

    // How each classification is announced: the owner's source position for its log line, and
    // what is called once the scopes are classified (nothing by default).
    void OnClassified(SourcePosition at, ClassifiedHandler handler);
    // Classifies what the engine read into the scope map and counts.
    void PopulateScopes();

    // Writes the chosen architectures' boot configuration into the scope as one change of the
    // server (legacy, UEFI x86, UEFI x64 in this order, each logged as chosen), reads the
    // server again and classifies it (PopulateScopes). The engine's PXE server address is the
    // choice's afterwards: its owner puts the earlier one back once it has shown the result.
    ScopeUpdateResult UpdateScope(const ScopeUpdateChoice& choice);

private:
    void beginOperation();
    void endOperation();

    Operations operations;
    bool operationOpen = false;
    CPxeCore engine;
    std::wstring userName;
    ScopeMap scopeMap;
    ScopeCounts counts;
    SourcePosition classifiedAt;
    ClassifiedHandler classified;
    // The attempt's password, and the addresses in place before it.
    wnet::SecretText password;
    bool attemptOpen = false;
    std::wstring serverBeforeAttempt;
    std::wstring pxeBeforeAttempt;
};
