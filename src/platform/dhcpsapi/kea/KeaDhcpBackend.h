#pragma once
// The DHCP Server Management API answered by a Kea server.
//
// Reads work on one configuration snapshot: a new enumeration takes a fresh one (config-get)
// and the reads after it use it. Writes go through a change set (KeaChangeSet.h): each is
// checked and answered on the configuration as last read with the earlier writes of the same
// change applied, and the server's configuration changes once per change (config-get,
// config-set, config-write), on top of whatever someone else changed meanwhile; or not at all
// when someone changed what the writes touch (1237: read again first), when the server refuses
// the configuration, or when it cannot be saved (the running configuration is then put back).
// A change is the writes of the calling thread between BeginChanges and EndChanges, or a single
// write made outside them. When an answer to one of its requests never comes (the connection
// lost, the operation's time run out, an answer that cannot be read), the server is asked
// again what it runs (one config-get, with a short extra time when the operation's time is
// spent) before anything is said, and the change's outcome says what is known
// (DhcpOperation.h: ChangeOutcome). Nothing reaches the server before the change ends, and a change that
// changes nothing sends nothing. Calls run under the calling thread's impersonated credentials.
//
// Within one operation (DhcpOperation.h) the server is not asked twice for what the backend
// already knows: a change based on a configuration read in the same operation is checked against
// that read instead of a fresh config-get, and the first new enumeration after a change the
// server took and saved in the same operation (or that needed nothing) reads the configuration
// that change left. A
// change that failed or was refused, or a read in a later operation, asks the server again.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/dhcpsapi/DhcpDiagnostics.h"
#include "platform/dhcpsapi/DhcpServerBackend.h"
#include "platform/dhcpsapi/kea/KeaChangeSet.h"
#include "platform/dhcpsapi/kea/KeaClientOffer.h"
#include "platform/dhcpsapi/kea/KeaConfigView.h"
#include "platform/dhcpsapi/kea/KeaConnection.h"

namespace dhcpsapi::kea {

class KeaDhcpBackend : public DhcpServerBackend {
public:
    explicit KeaDhcpBackend(std::shared_ptr<KeaConnection> connection);

    DWORD EnumSubnets(const std::wstring& server, DhcpResumeHandle resumeHandle,
                      std::vector<DhcpIpAddress>* subnets) override;
    DWORD GetOptionValue(const std::wstring& server, DWORD optionId, const OptionScopeInfo& scope,
                         OptionValue* value) override;
    DWORD SetOptionValue(const std::wstring& server, DWORD optionId, const OptionScopeInfo& scope,
                         const OptionData& data) override;
    DWORD CreateClass(const std::wstring& server, const ClassInfo& classInfo) override;
    DWORD V4CreatePolicy(const std::wstring& server, const Policy& policy) override;
    DWORD V4SetOptionValue(const std::wstring& server, DWORD flags, DWORD optionId,
                           const std::wstring& policyName, const std::wstring& vendorName,
                           const OptionScopeInfo& scope, const OptionData& data) override;
    DWORD V4GetOptionValue(const std::wstring& server, DWORD flags, DWORD optionId,
                           const std::wstring& policyName, const std::wstring& vendorName,
                           const OptionScopeInfo& scope, OptionValue* value) override;
    DWORD BeginChanges(const std::wstring& server) override;
    DWORD EndChanges(const std::wstring& server, bool commit) override;

    // What PXE firmware of client architecture `arch` is offered by the scope `subnet` (nothing:
    // the server level) in the configuration last read, and the TFTP server it asks
    // (KeaClientOffer.h); `managementAddress` is the address the server was reached at.
    // 20005 when there is no such scope.
    DWORD ClientOffer(std::optional<DhcpIpAddress> subnet, unsigned arch,
                      const std::string& managementAddress, KeaClientOffer* offer);

    // How many of each configuration request were sent, for tests and measurements.
    struct Counters {
        unsigned configGets = 0;
        unsigned configSets = 0;
        unsigned configWrites = 0;
    };
    Counters GetCounters() const;

private:
    DWORD fetch(std::shared_ptr<nlohmann::json>* dhcp4);
    DWORD currentView(std::shared_ptr<const KeaConfigView>* view);
    // The configuration a change starts from: the snapshot, or a fresh one when there is none.
    DWORD baseline(std::shared_ptr<const nlohmann::json>* dhcp4);
    // One write: into the calling thread's open change, or as a change of its own.
    DWORD write(const char* what, KeaWrite change);
    // Makes a change on the server and reports what it left (ReportChangeOutcome).
    DWORD make(const KeaChangeSet& changes);
    // Saves the change the server runs (`next`), or puts back `current` when the server cannot
    // save it. `lost`: why an earlier answer never came (the server was then asked again), or
    // empty.
    DWORD save(const KeaChangeSet& changes, std::shared_ptr<const nlohmann::json> current,
               std::shared_ptr<nlohmann::json> next, std::string lost);
    // What the server runs now ("Dhcp4"), asked after an answer never came; nothing with why
    // when it cannot be asked.
    std::optional<nlohmann::json> askAgain(std::string* why);
    DWORD command(const char* name, const nlohmann::json* arguments, unsigned Counters::*counter,
                  KeaAnswer* answer, std::chrono::milliseconds grace = std::chrono::milliseconds(0));
    // `ownChange`: the configuration is what a change of this backend just left on the server
    // (set and saved, or found to need nothing).
    void takeSnapshot(std::shared_ptr<const nlohmann::json> dhcp4, bool ownChange = false);
    // Whether the snapshot was taken in the operation running now.
    bool snapshotOfThisOperation() const;

    std::shared_ptr<KeaConnection> connection_;
    mutable std::mutex stateLock_;
    std::shared_ptr<const nlohmann::json> snapshot_;
    // The operation the snapshot was taken in (none: outside one), and whether it is the
    // configuration of a change this backend made, not yet read by an enumeration.
    std::optional<std::chrono::steady_clock::time_point> snapshotOperation_;
    bool snapshotIsOwnChange_ = false;
    std::shared_ptr<const KeaConfigView> view_;
    // The offers worked out from offersView_'s snapshot.
    std::shared_ptr<const KeaConfigView> offersView_;
    std::shared_ptr<const KeaClientOffers> offers_;
    Counters counters_;
    // The open change of each thread (null until its first write).
    std::map<std::thread::id, std::unique_ptr<KeaChangeSet>> open_;
};

// Why a call failed, in one line (DhcpDiagnostics.h), under the names the Kea layer has always
// used.
using KeaDiagnosticSink = DiagnosticSink;
inline void SetKeaDiagnosticSink(KeaDiagnosticSink sink) {
    SetDiagnosticSink(std::move(sink));
}
inline void ReportKeaDiagnostic(const std::string& line) {
    ReportDiagnostic(line);
}
inline std::string LastKeaDiagnostic() {
    return LastDiagnostic();
}
inline void ClearLastKeaDiagnostic() {
    ClearLastDiagnostic();
}

} // namespace dhcpsapi::kea
