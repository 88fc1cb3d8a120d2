// The DHCP server's answer to config-get, taken the whole way a read and an update take it:
// the reply is read as the transport reads one (an array of answers or a bare answer, which
// must have Kea's shape), its Dhcp4 configuration becomes the snapshot the management calls
// answer from, the engine reads every scope's boot options through those calls and classifies
// them, writes one architecture's boot configuration into the first scope (checked and made
// on the snapshot as the server backend does), and reads and classifies again.
//
// The management calls are answered by a backend over the snapshot that does what the Kea
// backend does after its config-get: the same view, change set and configuration edits, with
// no server behind them.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzInput.h"
#include "dhcp/PxeCore.h"
#include "dhcp/ScopeClassifier.h"
#include "platform/dhcpsapi/DhcpSapi.h"
#include "platform/dhcpsapi/DhcpServerBackend.h"
#include "platform/dhcpsapi/kea/KeaChangeSet.h"
#include "platform/dhcpsapi/kea/KeaConfigView.h"
#include "platform/dhcpsapi/kea/KeaTransport.h"
#include "platform/win/LastError.h"

namespace {

using dhcpsapi::DhcpIpAddress;
using dhcpsapi::DhcpResumeHandle;
using dhcpsapi::DWORD;
using dhcpsapi::OptionScopeInfo;
using dhcpsapi::OptionValue;
using dhcpsapi::kea::KeaChangeSet;
using dhcpsapi::kea::KeaConfigEdit;
using dhcpsapi::kea::KeaConfigView;
using dhcpsapi::kea::KeaDialect;
using dhcpsapi::kea::KeaWrite;
using nlohmann::json;

// A real configuration with a few hundred scopes is well under this.
constexpr std::size_t kMaxInput = 64 * 1024;

class SnapshotBackend : public dhcpsapi::DhcpServerBackend {
public:
    SnapshotBackend(std::shared_ptr<const json> dhcp4, KeaDialect dialect)
        : config_(std::move(dhcp4)), view_(std::make_shared<KeaConfigView>(config_)), dialect_(dialect) {}

    DWORD EnumSubnets(const std::wstring&, DhcpResumeHandle, std::vector<DhcpIpAddress>* subnets) override {
        *subnets = view_->Subnets();
        return 0;
    }
    DWORD GetOptionValue(const std::wstring&, DWORD optionId, const OptionScopeInfo& scope,
                         OptionValue* value) override {
        return view_->GetOptionValue(optionId, scope, value);
    }
    DWORD V4GetOptionValue(const std::wstring& server, DWORD, DWORD optionId, const std::wstring& policyName,
                           const std::wstring& vendorName, const OptionScopeInfo& scope,
                           OptionValue* value) override {
        if (!vendorName.empty()) {
            return win::ERROR_NOT_SUPPORTED;
        }
        if (policyName.empty()) {
            return GetOptionValue(server, optionId, scope, value);
        }
        return view_->GetPolicyOptionValue(optionId, policyName, scope, value);
    }
    DWORD SetOptionValue(const std::wstring&, DWORD optionId, const OptionScopeInfo& scope,
                         const dhcpsapi::OptionData& data) override {
        return write("DhcpSetOptionValue", [=](KeaConfigEdit& edit) {
            return edit.SetOptionValue(optionId, std::wstring(), scope, data);
        });
    }
    DWORD V4SetOptionValue(const std::wstring&, DWORD, DWORD optionId, const std::wstring& policyName,
                           const std::wstring& vendorName, const OptionScopeInfo& scope,
                           const dhcpsapi::OptionData& data) override {
        if (!vendorName.empty()) {
            return win::ERROR_NOT_SUPPORTED;
        }
        return write("DhcpV4SetOptionValue", [=](KeaConfigEdit& edit) {
            return edit.SetOptionValue(optionId, policyName, scope, data);
        });
    }
    DWORD CreateClass(const std::wstring&, const dhcpsapi::ClassInfo& info) override {
        return write("DhcpCreateClass", [info](KeaConfigEdit& edit) { return edit.CreateClass(info); });
    }
    DWORD V4CreatePolicy(const std::wstring&, const dhcpsapi::Policy& policy) override {
        return write("DhcpV4CreatePolicy",
                     [policy](KeaConfigEdit& edit) { return edit.CreatePolicy(policy); });
    }
    DWORD BeginChanges(const std::wstring&) override {
        open_ = true;
        return 0;
    }
    DWORD EndChanges(const std::wstring&, bool commit) override {
        open_ = false;
        std::unique_ptr<KeaChangeSet> changes = std::move(changes_);
        if (!commit || changes == nullptr || changes->Empty()) {
            return 0;
        }
        return make(*changes);
    }

private:
    DWORD write(const char* what, KeaWrite change) {
        std::unique_ptr<KeaChangeSet> single;
        std::unique_ptr<KeaChangeSet>& changes = open_ ? changes_ : single;
        if (changes == nullptr) {
            changes = std::make_unique<KeaChangeSet>(config_, dialect_);
        }
        std::string error;
        const DWORD code = changes->Apply(what, std::move(change), &error);
        if (!dhcpsapi::kea::WriteStands(code) || open_) {
            return code;
        }
        const DWORD made = make(*changes);
        return made != 0 ? made : code;
    }

    // Nobody else changes the snapshot, so the writes that stood on it must be made on it again.
    DWORD make(const KeaChangeSet& changes) {
        if (!changes.Conflict(*config_).empty()) {
            fuzz::Fail("a change conflicts with the configuration it was checked on");
        }
        auto next = std::make_shared<json>(*config_);
        bool changed = false;
        std::string why;
        if (!changes.Replay(*next, &changed, &why)) {
            fuzz::Fail("writes that stood could not be made again on the same configuration");
        }
        if (changed) {
            config_ = std::move(next);
            view_ = std::make_shared<KeaConfigView>(config_);
        }
        return 0;
    }

    std::shared_ptr<const json> config_;
    std::shared_ptr<const KeaConfigView> view_;
    KeaDialect dialect_;
    bool open_ = false;
    std::unique_ptr<KeaChangeSet> changes_;
};

// The Dhcp4 configuration of a config-get reply, as the transport and the backend take it
// apart; null when either would refuse the reply.
std::shared_ptr<json> ConfigOfReply(const std::string& text) {
    std::string received = text;
    dhcpsapi::kea::KeaReply reply = dhcpsapi::kea::ReadKeaReply(received, 200);
    if (reply.transportCode != 0 || reply.result != 0) {
        return nullptr;
    }
    json& args = reply.arguments;
    if (!args.is_object() || !args.contains("Dhcp4") || !args["Dhcp4"].is_object()) {
        return nullptr;
    }
    return std::make_shared<json>(std::move(args["Dhcp4"]));
}

void Classify(const CPxeCore& engine) {
    ScopeMap map;
    std::int32_t full = 0;
    std::int32_t partial = 0;
    std::int32_t none = 0;
    PopulateScopes(engine, {map, full, partial, none}, L"fuzz", 1, nullptr);
    const auto counted =
        static_cast<std::size_t>(full) + static_cast<std::size_t>(partial) + static_cast<std::size_t>(none);
    if (counted != engine.scopeOptions.size()) {
        fuzz::Fail("the counters do not add up to the scopes read");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return -1;
    }
    static const bool registered = [] {
        dhcpsapi::RegisterModule();
        return true;
    }();
    (void)registered;

    const std::shared_ptr<json> dhcp4 = ConfigOfReply(std::string(reinterpret_cast<const char*>(data), size));
    if (dhcp4 == nullptr) {
        return 0;
    }
    // Both dialects of scope-level classes, picked by the input so that each corpus entry keeps
    // its own.
    const KeaDialect dialect =
        size % 2 == 0 ? KeaDialect::ForVersion(2, 2, 0) : KeaDialect::ForVersion(2, 7, 4);
    std::shared_ptr<SnapshotBackend> backend;
    try {
        backend = std::make_shared<SnapshotBackend>(dhcp4, dialect);
    } catch (const std::exception&) {
        return 0; // the Kea backend answers such a configuration with a failed call
    }
    dhcpsapi::SetDhcpServerBackend(backend);

    CPxeCore engine;
    engine.LoadDhcpApi();
    engine.dhcpServerIp = L"10.0.0.1";
    engine.pxeIp = L"10.0.0.5";
    if (engine.EnumSubnets() == 0) {
        Classify(engine);
        ScopeUpdateRequest request;
        request.serverLevel = true;
        request.scopeIp = engine.dhcpServerIp;
        for (const auto& [key, settings] : engine.scopeOptions) {
            if (key != engine.dhcpServerIp) {
                request.serverLevel = false;
                request.scopeIp = key;
                break;
            }
        }
        request.singleBoot = engine.policiesUnavailable;
        request.arch = static_cast<BootArch>(1 + size % 3);
        engine.UpdateConfiguration(request);
        if (engine.EnumSubnets() == 0) {
            Classify(engine);
        }
    }
    dhcpsapi::SetDhcpServerBackend(nullptr);
    return 0;
}
