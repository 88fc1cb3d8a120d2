/*
 * Serves DHCP management reads and writes from a cached copy of the Kea configuration. Reads go
 * through currentView, which fetches the configuration when no snapshot is held and indexes it
 * once. Writes collect edits in a change set, per thread between BeginChanges and EndChanges or
 * singly otherwise; make then replays them on the running configuration and sends it, and save
 * writes it to disk or puts the earlier one back. stateLock_ guards the cached state and is not
 * held during requests, while the connection's lock spans a whole change.
 */
#include "platform/dhcpsapi/kea/KeaDhcpBackend.h"

#include "platform/dhcpsapi/DhcpOperation.h"
#include "platform/dhcpsapi/kea/KeaConfigEdit.h"
#include "platform/dhcpsapi/kea/KeaConfigModel.h"
#include "platform/wnet/Logon.h"

namespace dhcpsapi::kea {

namespace {

// How long the one check after an answer that never came may take when the operation's time is
// spent (never longer than a whole operation).
constexpr std::chrono::seconds kCheckTime{10};

// The calling thread's credentials for one request (held while the request runs).
struct CallCredentials {
    std::shared_ptr<const wnet::Credentials> held = wnet::CurrentCredentials();
    // The pointers lead into the held credentials, so the result may be used only while this
    // object lives. With no credentials on the thread both stay null and the request goes out
    // without a user name.
    KeaCredentials get() const {
        if (held == nullptr) {
            return {};
        }
        return KeaCredentials{&held->userName, &held->password.text()};
    }
};

} // namespace

KeaDhcpBackend::KeaDhcpBackend(std::shared_ptr<KeaConnection> connection)
    : connection_(std::move(connection)) {}

KeaDhcpBackend::Counters KeaDhcpBackend::GetCounters() const {
    std::lock_guard guard(stateLock_);
    return counters_;
}

// Stamps the snapshot with the running operation, so that later steps can tell whether it was read
// in the same one. The view is dropped because it indexes the previous snapshot; currentView
// builds the next one on demand.
void KeaDhcpBackend::takeSnapshot(std::shared_ptr<const json> dhcp4, bool ownChange) {
    std::lock_guard guard(stateLock_);
    snapshot_ = std::move(dhcp4);
    snapshotOperation_ = OperationStart();
    snapshotIsOwnChange_ = ownChange;
    view_ = nullptr;
}

bool KeaDhcpBackend::snapshotOfThisOperation() const {
    const auto running = OperationStart();
    std::lock_guard guard(stateLock_);
    // Two empty optionals compare equal, so without the has_value test a snapshot taken outside an
    // operation would pass as belonging to this one.
    return running.has_value() && snapshotOperation_ == running;
}

DWORD KeaDhcpBackend::command(const char* name, const json* arguments, unsigned Counters::*counter,
                              KeaAnswer* answer, std::chrono::milliseconds grace) {
    // This object must outlive the Command call, which works with pointers into it.
    const CallCredentials credentials;
    *answer = connection_->Command(name, arguments, credentials.get(), CallKind::Dhcp, grace);
    // Taken only after the answer is in, so other threads can read the cached state while the
    // request runs. Failed requests are counted too.
    std::lock_guard guard(stateLock_);
    ++(counters_.*counter);
    return answer->code;
}

// Hands back the bare Dhcp4 object without touching the cached snapshot; the caller decides
// whether to store it. Failures are reported here, so callers just pass the code on.
DWORD KeaDhcpBackend::fetch(std::shared_ptr<json>* dhcp4) {
    KeaAnswer answer;
    if (command("config-get", nullptr, &Counters::configGets, &answer) != win::ERROR_SUCCESS) {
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
    // With no snapshot yet, the read happens outside stateLock_, since fetch takes that lock
    // itself through command.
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
    // Another thread may have stored a newer snapshot while the index was built. The view is then
    // not cached, yet this caller still gets it, and it stays valid because it shares ownership of
    // its own snapshot.
    if (snapshot_ == snapshot) {
        view_ = made;
    }
    *view = made;
    return win::ERROR_SUCCESS;
}

// Supplies the configuration a change set is built on. A cached snapshot is good enough even when
// it is old, because make compares what the change touches with the running configuration before
// it writes.
DWORD KeaDhcpBackend::baseline(std::shared_ptr<const json>* dhcp4) {
    {
        std::lock_guard guard(stateLock_);
        if (snapshot_ != nullptr) {
            *dhcp4 = snapshot_;
            return win::ERROR_SUCCESS;
        }
    }
    std::lock_guard whole(connection_->Lock());
    std::shared_ptr<json> fresh;
    if (const DWORD code = fetch(&fresh); code != win::ERROR_SUCCESS) {
        return code;
    }
    takeSnapshot(fresh);
    *dhcp4 = std::move(fresh);
    return win::ERROR_SUCCESS;
}

DWORD KeaDhcpBackend::BeginChanges(const std::wstring& /*server*/) {
    std::lock_guard guard(stateLock_);
    // The entry starts out null and the first write fills it, so a change without writes costs no
    // request. A second BeginChanges on the same thread keeps the set that is already open.
    open_.try_emplace(std::this_thread::get_id());
    return win::ERROR_SUCCESS;
}

DWORD KeaDhcpBackend::EndChanges(const std::wstring& /*server*/, bool commit) {
    std::unique_ptr<KeaChangeSet> changes;
    {
        std::lock_guard guard(stateLock_);
        const auto it = open_.find(std::this_thread::get_id());
        if (it == open_.end()) {
            return win::ERROR_INVALID_PARAMETER; // no change is open on this thread
        }
        // The set leaves the map before it is made, so the thread has no open change afterwards,
        // whether the commit succeeds, fails or is dropped. Erasing under the lock also lets make
        // take stateLock_ later.
        changes = std::move(it->second);
        open_.erase(it);
    }
    if (!commit || changes == nullptr || changes->Empty()) {
        return win::ERROR_SUCCESS;
    }
    return make(*changes);
}

DWORD KeaDhcpBackend::write(const char* what, KeaWrite change) {
    // Only this thread adds or removes its own entry, so the slot stays valid without the lock.
    std::unique_ptr<KeaChangeSet>* slot = nullptr;
    {
        std::lock_guard guard(stateLock_);
        if (const auto it = open_.find(std::this_thread::get_id()); it != open_.end()) {
            slot = &it->second;
        }
    }
    std::unique_ptr<KeaChangeSet> single;
    // Refers to the thread's open set or to a local one, so the code below fills either in the
    // same way. A set created through the slot outlives this call, and later writes of the thread
    // add to it.
    std::unique_ptr<KeaChangeSet>& changes = slot != nullptr ? *slot : single;
    if (changes == nullptr) {
        std::shared_ptr<const json> base;
        if (const DWORD code = baseline(&base); code != win::ERROR_SUCCESS) {
            return code;
        }
        changes = std::make_unique<KeaChangeSet>(std::move(base), connection_->Dialect());
    }
    std::string error;
    // The edit is tried on the change set alone; nothing has been sent to the server yet. An edit
    // that does not stand therefore fails here, before any config-set.
    const DWORD code = changes->Apply(what, std::move(change), &error);
    if (!WriteStands(code)) {
        ReportKeaDiagnostic(std::string(what) + ": " + error);
        return code;
    }
    if (slot != nullptr) {
        return code; // made when the change ends
    }
    const DWORD made = make(*changes);
    // A failure to make the change wins over the edit's own code; otherwise that code is returned,
    // even where it is accepted but not 0.
    return made != win::ERROR_SUCCESS ? made : code;
}

// Does the same read as fetch, but with the extra time of kCheckTime and without reporting or
// storing anything. The reason for a failure goes to the caller, which works it into a single
// message about the change.
std::optional<json> KeaDhcpBackend::askAgain(std::string* why) {
    KeaAnswer answer;
    if (command("config-get", nullptr, &Counters::configGets, &answer, kCheckTime) != win::ERROR_SUCCESS) {
        *why = answer.detail;
        return std::nullopt;
    }
    json& arguments = answer.reply.arguments;
    if (!arguments.is_object() || !arguments.contains("Dhcp4") || !arguments["Dhcp4"].is_object()) {
        *why = "config-get: the answer holds no Dhcp4 configuration";
        return std::nullopt;
    }
    return std::move(arguments["Dhcp4"]);
}

DWORD KeaDhcpBackend::make(const KeaChangeSet& changes) {
    // Held from the check for conflicts to the end of save, so no other command on this connection
    // can slip in between. The lock is recursive, which lets the nested commands take it again.
    std::lock_guard whole(connection_->Lock());
    const std::string name = changes.Name();
    // Until the end says otherwise: the server answered and runs what it ran.
    ReportChangeOutcome(ChangeOutcome::NotMade);
    // The configuration the server runs: the one the change was based on when it was read in
    // this operation (the same moment), otherwise asked afresh.
    std::shared_ptr<const json> current;
    bool readNow = false;
    {
        std::lock_guard guard(stateLock_);
        // Compares pointers, not contents: true only while the cached snapshot is the very object
        // the change set was built on.
        readNow = snapshot_ != nullptr && snapshot_ == changes.Baseline();
    }
    if (readNow && snapshotOfThisOperation()) {
        current = changes.Baseline();
    } else {
        std::shared_ptr<json> fresh;
        if (const DWORD code = fetch(&fresh); code != win::ERROR_SUCCESS) {
            return code;
        }
        current = std::move(fresh);
    }
    // What the change touches must still be as it was read; anything else someone changed
    // meanwhile is kept.
    if (const std::string conflict = changes.Conflict(*current); !conflict.empty()) {
        ReportKeaDiagnostic(name + ": " + conflict +
                            " changed on the server since it was read; nothing was written");
        // Nothing has been sent at this point, so the outcome NotMade reported above still holds.
        return win::ERROR_RETRY;
    }
    // Edits a copy, because current must stay as it was: it is compared with the result below and
    // is what save puts back after a failed save.
    auto next = std::make_shared<json>(*current);
    bool changed = false;
    std::string why;
    if (!changes.Replay(*next, &changed, &why)) {
        ReportKeaDiagnostic(name + ": " + why + "; nothing was written");
        return win::ERROR_RETRY;
    }
    // A write that set what was there already changes nothing either.
    changed = changed && *next != *current;
    if (!changed) {
        // The server runs what the change would make: that is what a read after it shows.
        takeSnapshot(std::move(current), true);
        ReportChangeOutcome(ChangeOutcome::Made);
        return win::ERROR_SUCCESS;
    }

    KeaAnswer answer;
    {
        json arguments = json::object();
        arguments["Dhcp4"] = *next;
        // The whole configuration is sent, not a difference, which is why next starts from what
        // the server runs now. The code is read from answer afterwards, since a failure here has
        // several endings.
        command("config-set", &arguments, &Counters::configSets, &answer);
    }
    // After an answer that never came, the server is asked what it runs; nothing is said
    // about the change until then.
    std::string lost; // the answer that never came, when one did not
    if (answer.code != win::ERROR_SUCCESS && answer.reply.unanswered) {
        const std::optional<json> running = askAgain(&why);
        if (!running) {
            ReportKeaDiagnostic(
                name + ": " + answer.detail +
                "; whether the DHCP server runs the change is not known: it could not be asked (" + why +
                ")");
            ReportChangeOutcome(ChangeOutcome::Unknown);
            return answer.code;
        }
        // The server answered the second question, so the change can be looked for in what it
        // runs. If it is there, the config-set did arrive and work goes on with saving, with the
        // lost answer remembered.
        if (!changes.Holds(*running, *next)) {
            ReportKeaDiagnostic(
                name + ": " + answer.detail +
                "; asked again, the DHCP server does not run the change: nothing was written");
            ReportChangeOutcome(ChangeOutcome::NotApplied);
            return answer.code;
        }
        lost = answer.detail;
    } else if (answer.code != win::ERROR_SUCCESS) {
        // The server keeps running what it ran: nothing was changed.
        ReportKeaDiagnostic(name + ": " + answer.detail + "; nothing was written");
        // A result 1 here means that Kea refused the configuration, so 58 becomes 87. A forwarding
        // failure is also result 1, but send has already given it another code, which passes
        // through unchanged.
        return answer.code == win::ERROR_BAD_NET_RESP && answer.reply.result == 1
                   ? win::ERROR_INVALID_PARAMETER
                   : answer.code;
    }
    return save(changes, std::move(current), std::move(next), lost);
}

// Expects the server to be running next already and the connection's lock to be held. A non-empty
// lost means that some answer went missing on the way, which changes the outcome reported even
// when everything ends well.
DWORD KeaDhcpBackend::save(const KeaChangeSet& changes, std::shared_ptr<const json> current,
                           std::shared_ptr<json> next, std::string lost) {
    const std::string name = changes.Name();
    const auto settle = [&](ChangeOutcome outcome, const std::string& report) {
        if (!report.empty()) {
            ReportKeaDiagnostic(name + ": " + report);
        }
        ReportChangeOutcome(outcome);
    };
    const std::string notSaved =
        "the DHCP server runs the change but has not confirmed saving it: a restart of "
        "the server may drop it (its configuration is saved with config-write)";
    KeaAnswer answer;
    std::string why;
    // The server runs the change: save it. A save whose answer never came is tried once more when
    // the server, asked again, still runs the change; a save that still cannot be confirmed is
    // taken as refused.
    for (int tries = 0;; ++tries) {
        if (command("config-write", nullptr, &Counters::configWrites, &answer) == win::ERROR_SUCCESS) {
            // The snapshot counts as the operation's own change only when no answer was lost;
            // otherwise the next new enumeration reads the server again.
            takeSnapshot(std::move(next), lost.empty());
            settle(lost.empty() ? ChangeOutcome::Made : ChangeOutcome::AppliedAndSaved,
                   lost.empty() ? "" : lost + "; asked again, the DHCP server runs the change and saved it");
            return win::ERROR_SUCCESS;
        }
        // An answer that did come is a definite refusal, so trying again is pointless and the code
        // below takes over.
        if (!answer.reply.unanswered) {
            break;
        }
        const std::optional<json> running = askAgain(&why);
        if (!running) {
            settle(ChangeOutcome::Unknown,
                   "the DHCP server took the change, but " + answer.detail +
                       "; whether it still runs it and saved it is not known: it could "
                       "not be asked (" +
                       why + ")");
            return answer.code;
        }
        if (!changes.Holds(*running, *next)) {
            settle(ChangeOutcome::NotApplied,
                   answer.detail + "; asked again, the DHCP server no longer runs the change");
            return answer.code;
        }
        lost = answer.detail;
        // Allows two saves at most. If the first goes unanswered and the change still runs, tries
        // is 0 and the loop repeats; if the second goes unanswered too, tries is 1 and the earlier
        // configuration is put back.
        if (tries > 0) {
            break;
        }
    }
    if (answer.code == win::ERROR_TIMEOUT && !answer.reply.unanswered) {
        // The operation's time is spent: nothing more is sent, not even to put back.
        settle(ChangeOutcome::AppliedNotSaved, answer.detail + "; " + notSaved);
        return answer.code;
    }
    // Running but not saved would be lost at the next restart: put back what ran before, and
    // save that again in case the failed save wrote part of the change.
    const DWORD failed = answer.code == win::ERROR_BAD_NET_RESP ? win::ERROR_GEN_FAILURE : answer.code;
    std::string report = "the change could not be saved (" + answer.detail + ")";
    json arguments = json::object();
    arguments["Dhcp4"] = *current;
    command("config-set", &arguments, &Counters::configSets, &answer);
    bool putBack = answer.code == win::ERROR_SUCCESS;
    if (!putBack && answer.reply.unanswered) {
        const std::optional<json> running = askAgain(&why);
        if (!running) {
            settle(ChangeOutcome::Unknown,
                   report + "; putting back the earlier configuration got no answer (" + answer.detail +
                       ") and the DHCP server could not be asked (" + why + ")");
            return failed;
        }
        // Without an answer to the config-set, the running configuration decides. If it matches
        // current, the put-back worked; if it still holds the change, the code goes on to report
        // it as applied but not saved.
        putBack = changes.Holds(*running, *current);
        lost = answer.detail;
        if (!putBack && !changes.Holds(*running, *next)) {
            settle(ChangeOutcome::NotApplied,
                   report + "; putting back the earlier configuration got no answer (" + answer.detail +
                       "), and asked again, the DHCP server runs neither the change "
                       "nor the earlier configuration");
            return failed;
        }
    }
    if (!putBack) {
        settle(ChangeOutcome::AppliedNotSaved, report +
                                                   " and the earlier configuration could not be put back (" +
                                                   answer.detail + "); " + notSaved);
        return failed;
    }
    command("config-write", nullptr, &Counters::configWrites, &answer);
    // NotMade is kept for the case where each answer that mattered came; after a lost one the
    // outcome is NotApplied.
    settle(lost.empty() ? ChangeOutcome::NotMade : ChangeOutcome::NotApplied,
           report + "; the earlier configuration runs again");
    return failed;
}

DWORD KeaDhcpBackend::EnumSubnets(const std::wstring& /*server*/, DhcpResumeHandle resumeHandle,
                                  std::vector<DhcpIpAddress>* subnets) {
    // Waits for a change in progress on this connection, so an enumeration does not read a
    // configuration that may yet be put back.
    std::lock_guard whole(connection_->Lock());
    // A new enumeration reads the server afresh, unless this operation's change just set and
    // saved what it would read; its later pages come from the same snapshot.
    bool ownChange = false;
    {
        std::lock_guard guard(stateLock_);
        ownChange = snapshotIsOwnChange_;
        // The mark is used up by one enumeration. After a change, the first listing in the same
        // operation may use the snapshot left by it, while a second one with handle 0 fetches
        // again.
        snapshotIsOwnChange_ = false;
    }
    if (resumeHandle == 0 && !(ownChange && snapshotOfThisOperation())) {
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
    // Uses the cached view without asking the server again, so values read after an enumeration
    // belong to the same configuration as its subnets.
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
    // Without a policy name this is the plain read, so both calls give the same value for options
    // outside policies.
    if (policyName.empty()) {
        return GetOptionValue(server, optionId, scope, value);
    }
    std::shared_ptr<const KeaConfigView> view;
    if (const DWORD code = currentView(&view); code != win::ERROR_SUCCESS) {
        return code;
    }
    return view->GetPolicyOptionValue(optionId, policyName, scope, value);
}

DWORD KeaDhcpBackend::ClientOffer(std::optional<DhcpIpAddress> subnet, unsigned arch,
                                  const std::string& managementAddress, KeaClientOffer* offer) {
    std::shared_ptr<const KeaConfigView> view;
    if (const DWORD code = currentView(&view); code != win::ERROR_SUCCESS) {
        return code;
    }
    std::shared_ptr<const KeaClientOffers> offers;
    {
        std::lock_guard guard(stateLock_);
        // Offers are derived from one view and reused while that view is current. Keeping the view
        // beside them also keeps it alive, so a later view cannot have the same address and match
        // by chance.
        if (offersView_ == view) {
            offers = offers_;
        }
    }
    if (offers == nullptr) {
        // Built outside the lock; two threads may each build a set, and the one stored last stays
        // cached.
        offers = std::make_shared<const KeaClientOffers>(view->Snapshot());
        std::lock_guard guard(stateLock_);
        offersView_ = view;
        offers_ = offers;
    }
    std::optional<KeaClientOffer> found = offers->Offer(subnet, arch, managementAddress);
    // An empty result is reported as a missing subnet, and offer is left untouched.
    if (!found) {
        return win::ERROR_DHCP_SUBNET_NOT_PRESENT;
    }
    *offer = std::move(*found);
    return win::ERROR_SUCCESS;
}

DWORD KeaDhcpBackend::SetOptionValue(const std::wstring& /*server*/, DWORD optionId,
                                     const OptionScopeInfo& scope, const OptionData& data) {
    // Captures copies, not references: inside an open change the edit runs again in EndChanges,
    // when the caller's arguments may be gone. The empty name stands for no policy.
    return write("DhcpSetOptionValue", [=](KeaConfigEdit& edit) {
        return edit.SetOptionValue(optionId, std::wstring(), scope, data);
    });
}

DWORD KeaDhcpBackend::V4SetOptionValue(const std::wstring& /*server*/, DWORD /*flags*/, DWORD optionId,
                                       const std::wstring& policyName, const std::wstring& vendorName,
                                       const OptionScopeInfo& scope, const OptionData& data) {
    // Refused before write is called, so a change open on this thread is not affected.
    if (!vendorName.empty()) {
        ReportKeaDiagnostic("DhcpV4SetOptionValue: vendor-specific options are not supported");
        return win::ERROR_NOT_SUPPORTED;
    }
    return write("DhcpV4SetOptionValue",
                 [=](KeaConfigEdit& edit) { return edit.SetOptionValue(optionId, policyName, scope, data); });
}

DWORD KeaDhcpBackend::CreateClass(const std::wstring& /*server*/, const ClassInfo& classInfo) {
    // The class is copied into the edit because make replays it later on the configuration the
    // server runs by then.
    return write("DhcpCreateClass", [classInfo](KeaConfigEdit& edit) { return edit.CreateClass(classInfo); });
}

DWORD KeaDhcpBackend::V4CreatePolicy(const std::wstring& /*server*/, const Policy& policy) {
    // Follows the same path as the other writes: held back while a change is open on this thread,
    // otherwise made and saved before the call returns.
    return write("DhcpV4CreatePolicy", [policy](KeaConfigEdit& edit) { return edit.CreatePolicy(policy); });
}

} // namespace dhcpsapi::kea
