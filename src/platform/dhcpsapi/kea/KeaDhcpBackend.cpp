#include "platform/dhcpsapi/kea/KeaDhcpBackend.h"

#include "platform/dhcpsapi/kea/KeaConfigEdit.h"
#include "platform/dhcpsapi/kea/KeaConfigModel.h"
#include "platform/wnet/Logon.h"

namespace dhcpsapi::kea {

namespace {

std::mutex sinkLock;
KeaDiagnosticSink& sinkSlot() {
    static KeaDiagnosticSink sink;
    return sink;
}
thread_local std::string lastDiagnostic;

// The calling thread's credentials for one request (held while the request runs).
struct CallCredentials {
    std::shared_ptr<const wnet::Credentials> held = wnet::CurrentCredentials();
    KeaCredentials get() const {
        if (held == nullptr) {
            return {};
        }
        return KeaCredentials{&held->userName, &held->password.text()};
    }
};

} // namespace

void SetKeaDiagnosticSink(KeaDiagnosticSink sink) {
    std::lock_guard guard(sinkLock);
    sinkSlot() = std::move(sink);
}

void ReportKeaDiagnostic(const std::string& line) {
    lastDiagnostic = line;
    KeaDiagnosticSink sink;
    {
        std::lock_guard guard(sinkLock);
        sink = sinkSlot();
    }
    if (sink) {
        sink(line);
    }
}

std::string LastKeaDiagnostic() {
    return lastDiagnostic;
}

void ClearLastKeaDiagnostic() {
    lastDiagnostic.clear();
}

KeaDhcpBackend::KeaDhcpBackend(std::shared_ptr<KeaConnection> connection)
    : connection_(std::move(connection)) {}

KeaDhcpBackend::Counters KeaDhcpBackend::GetCounters() const {
    std::lock_guard guard(stateLock_);
    return counters_;
}

void KeaDhcpBackend::takeSnapshot(std::shared_ptr<const json> dhcp4, std::shared_ptr<const json> canonical) {
    std::lock_guard guard(stateLock_);
    snapshot_ = std::move(dhcp4);
    canonical_ = std::move(canonical);
    view_ = nullptr;
}

std::shared_ptr<const json> KeaDhcpBackend::snapshotCanonical() {
    std::shared_ptr<const json> snapshot;
    {
        std::lock_guard guard(stateLock_);
        if (canonical_ != nullptr || snapshot_ == nullptr) {
            return canonical_;
        }
        snapshot = snapshot_;
    }
    auto canonical = std::make_shared<const json>(Canonical(*snapshot));
    std::lock_guard guard(stateLock_);
    if (snapshot_ == snapshot) {
        canonical_ = canonical;
    }
    return canonical;
}

DWORD KeaDhcpBackend::fetch(std::shared_ptr<json>* dhcp4) {
    const CallCredentials credentials;
    KeaAnswer answer = connection_->Command("config-get", nullptr, credentials.get());
    {
        std::lock_guard guard(stateLock_);
        ++counters_.configGets;
    }
    if (answer.code != win::ERROR_SUCCESS) {
        ReportKeaDiagnostic(answer.detail);
        return answer.code;
    }
    json& arguments = answer.reply.arguments;
    if (!arguments.is_object() || !arguments.contains("Dhcp4") || !arguments["Dhcp4"].is_object()) {
        ReportKeaDiagnostic("config-get: the answer holds no Dhcp4 configuration");
        return win::ERROR_BAD_NET_RESP;
    }
    *dhcp4 = std::make_shared<json>(std::move(arguments["Dhcp4"]));
    return win::ERROR_SUCCESS;
}

DWORD KeaDhcpBackend::currentView(std::shared_ptr<const KeaConfigView>* view) {
    std::shared_ptr<const json> snapshot;
    {
        std::lock_guard guard(stateLock_);
        if (view_ != nullptr) {
            *view = view_;
            return win::ERROR_SUCCESS;
        }
        snapshot = snapshot_;
    }
    if (snapshot == nullptr) {
        std::shared_ptr<json> fresh;
        if (const DWORD code = fetch(&fresh); code != win::ERROR_SUCCESS) {
            return code;
        }
        snapshot = fresh;
        takeSnapshot(snapshot);
    }
    auto made = std::make_shared<const KeaConfigView>(snapshot);
    std::lock_guard guard(stateLock_);
    if (snapshot_ == snapshot) {
        view_ = made;
    }
    *view = made;
    return win::ERROR_SUCCESS;
}

DWORD KeaDhcpBackend::modify(const char* what, const std::function<DWORD(KeaConfigEdit&)>& change) {
    std::lock_guard whole(connection_->Lock());
    std::shared_ptr<json> current;
    if (const DWORD code = fetch(&current); code != win::ERROR_SUCCESS) {
        return code;
    }
    // What the caller last read (or this backend last wrote) must still be what the server
    // runs; otherwise someone else changed it and the caller decides on a stale picture.
    const std::shared_ptr<const json> baseline = snapshotCanonical();
    std::shared_ptr<const json> currentCanonical;
    if (baseline != nullptr) {
        currentCanonical = std::make_shared<const json>(Canonical(*current));
        if (*currentCanonical != *baseline) {
            ReportKeaDiagnostic(
                std::string(what) +
                ": the server's configuration changed since it was read; nothing was written");
            return win::ERROR_RETRY;
        }
    }

    // The change is made in place: calls that change nothing leave the configuration as it was.
    KeaConfigEdit edit(*current, connection_->Dialect());
    const DWORD code = change(edit);
    if (code != win::ERROR_SUCCESS) {
        ReportKeaDiagnostic(std::string(what) + ": " + edit.Error());
        if (baseline == nullptr && !edit.Changed()) {
            takeSnapshot(current);
        }
        return code;
    }
    edit.ArrangeRequiredClasses();
    if (!edit.Changed()) {
        takeSnapshot(current, currentCanonical);
        return win::ERROR_SUCCESS;
    }

    const CallCredentials credentials;
    KeaAnswer set;
    {
        json arguments = json::object();
        arguments["Dhcp4"] = *current;
        set = connection_->Command("config-set", &arguments, credentials.get());
    }
    {
        std::lock_guard guard(stateLock_);
        ++counters_.configSets;
    }
    if (set.code != win::ERROR_SUCCESS) {
        ReportKeaDiagnostic(std::string(what) + ": " + set.detail);
        // The server refused the configuration: the value is one it cannot take.
        return set.code == win::ERROR_BAD_NET_RESP && set.reply.result == 1 ? win::ERROR_INVALID_PARAMETER
                                                                            : set.code;
    }
    // From here the server runs the new configuration: it is the snapshot, saved or not.
    takeSnapshot(current);
    KeaAnswer write = connection_->Command("config-write", nullptr, credentials.get());
    {
        std::lock_guard guard(stateLock_);
        ++counters_.configWrites;
    }
    if (write.code != win::ERROR_SUCCESS) {
        ReportKeaDiagnostic(std::string(what) + ": the change is active but was not saved: " + write.detail);
        return write.code == win::ERROR_BAD_NET_RESP ? win::ERROR_GEN_FAILURE : write.code;
    }
    return win::ERROR_SUCCESS;
}

DWORD KeaDhcpBackend::EnumSubnets(const std::wstring& /*server*/, DhcpResumeHandle resumeHandle,
                                  std::vector<DhcpIpAddress>* subnets) {
    std::lock_guard whole(connection_->Lock());
    // A new enumeration reads the server afresh; its later pages come from the same snapshot.
    if (resumeHandle == 0) {
        std::shared_ptr<json> dhcp4;
        if (const DWORD code = fetch(&dhcp4); code != win::ERROR_SUCCESS) {
            return code;
        }
        takeSnapshot(std::move(dhcp4));
    }
    std::shared_ptr<const KeaConfigView> view;
    if (const DWORD code = currentView(&view); code != win::ERROR_SUCCESS) {
        return code;
    }
    *subnets = view->Subnets();
    return win::ERROR_SUCCESS;
}

DWORD KeaDhcpBackend::GetOptionValue(const std::wstring& /*server*/, DWORD optionId,
                                     const OptionScopeInfo& scope, OptionValue* value) {
    std::shared_ptr<const KeaConfigView> view;
    if (const DWORD code = currentView(&view); code != win::ERROR_SUCCESS) {
        return code;
    }
    return view->GetOptionValue(optionId, scope, value);
}

DWORD KeaDhcpBackend::V4GetOptionValue(const std::wstring& server, DWORD /*flags*/, DWORD optionId,
                                       const std::wstring& policyName, const std::wstring& vendorName,
                                       const OptionScopeInfo& scope, OptionValue* value) {
    if (!vendorName.empty()) {
        return win::ERROR_NOT_SUPPORTED;
    }
    if (policyName.empty()) {
        return GetOptionValue(server, optionId, scope, value);
    }
    std::shared_ptr<const KeaConfigView> view;
    if (const DWORD code = currentView(&view); code != win::ERROR_SUCCESS) {
        return code;
    }
    return view->GetPolicyOptionValue(optionId, policyName, scope, value);
}

DWORD KeaDhcpBackend::SetOptionValue(const std::wstring& /*server*/, DWORD optionId,
                                     const OptionScopeInfo& scope, const OptionData& data) {
    return modify("DhcpSetOptionValue", [&](KeaConfigEdit& edit) {
        return edit.SetOptionValue(optionId, std::wstring(), scope, data);
    });
}

DWORD KeaDhcpBackend::V4SetOptionValue(const std::wstring& /*server*/, DWORD /*flags*/, DWORD optionId,
                                       const std::wstring& policyName, const std::wstring& vendorName,
                                       const OptionScopeInfo& scope, const OptionData& data) {
    if (!vendorName.empty()) {
        ReportKeaDiagnostic("DhcpV4SetOptionValue: vendor-specific options are not supported");
        return win::ERROR_NOT_SUPPORTED;
    }
    return modify("DhcpV4SetOptionValue", [&](KeaConfigEdit& edit) {
        return edit.SetOptionValue(optionId, policyName, scope, data);
    });
}

DWORD KeaDhcpBackend::CreateClass(const std::wstring& /*server*/, const ClassInfo& classInfo) {
    return modify("DhcpCreateClass", [&](KeaConfigEdit& edit) { return edit.CreateClass(classInfo); });
}

DWORD KeaDhcpBackend::V4CreatePolicy(const std::wstring& /*server*/, const Policy& policy) {
    return modify("DhcpV4CreatePolicy", [&](KeaConfigEdit& edit) { return edit.CreatePolicy(policy); });
}

} // namespace dhcpsapi::kea
