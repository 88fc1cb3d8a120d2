#pragma once
// The DHCP Server Management API answered by a Kea server.
//
// Reads work on one configuration snapshot: EnumSubnets takes a fresh one (config-get) and
// the option reads after it use it. Each write is a read-modify-write of the whole
// configuration (config-get, the change, config-set, config-write), so every call is durable
// on its own; a write that changes nothing sends nothing. Before changing anything, a write
// compares the server's configuration with the snapshot the caller last read (or with what
// this backend last wrote): when someone else changed the server in between, nothing is
// written and the call answers 1237 (retry: read again first). Calls run under the calling
// thread's impersonated credentials.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/dhcpsapi/DhcpServerBackend.h"
#include "platform/dhcpsapi/kea/KeaConfigView.h"
#include "platform/dhcpsapi/kea/KeaConnection.h"

namespace dhcpsapi::kea {

class KeaConfigEdit;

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

    // Counters of the requests that changed the server, for tests and measurements.
    struct Counters {
        unsigned configGets = 0;
        unsigned configSets = 0;
        unsigned configWrites = 0;
    };
    Counters GetCounters() const;

private:
    DWORD fetch(std::shared_ptr<nlohmann::json>* dhcp4);
    DWORD currentView(std::shared_ptr<const KeaConfigView>* view);
    DWORD modify(const char* what, const std::function<DWORD(KeaConfigEdit&)>& change);
    // A new snapshot; its canonical form (when known) and its view are made when first needed.
    void takeSnapshot(std::shared_ptr<const nlohmann::json> dhcp4,
                      std::shared_ptr<const nlohmann::json> canonical = nullptr);
    std::shared_ptr<const nlohmann::json> snapshotCanonical();

    std::shared_ptr<KeaConnection> connection_;
    mutable std::mutex stateLock_;
    std::shared_ptr<const nlohmann::json> snapshot_;
    std::shared_ptr<const nlohmann::json> canonical_;
    std::shared_ptr<const KeaConfigView> view_;
    Counters counters_;
};

// Where the DHCP layer reports why a call failed (one line, never a secret); none by
// default. The program's front ends pass these lines to their log.
using KeaDiagnosticSink = std::function<void(const std::string& line)>;
void SetKeaDiagnosticSink(KeaDiagnosticSink sink);
void ReportKeaDiagnostic(const std::string& line);

// The last line reported on the calling thread (empty after a success-only run).
std::string LastKeaDiagnostic();
void ClearLastKeaDiagnostic();

} // namespace dhcpsapi::kea
