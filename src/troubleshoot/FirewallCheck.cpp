/*
 * Judges from the Windows Firewall rules whether UDP ports 69 and 4011 are open. checkFirewall
 * runs queryFirewallRules for block rules first and, if none match, for allow rules; each run
 * hands every rule it reads, once per port, to matchRule, which filters it and may append a row.
 * The allow rows are then folded into one Coverage per port, which gives the verdict and the list
 * of missing rules. Row texts such as "Inbound Rule" and "All Ports" are compared again in that
 * last step, so the places that write and read them must change together.
 */
#include "troubleshoot/FirewallCheck.h"

#include <array>
#include <string_view>

#include "platform/firewall/Com.h"
#include "platform/win/LastError.h"
#include "platform/win/WideFormat.h"

namespace {

using com::FAILED;
using com::HRESULT;

// Not zero, so checkFirewall stops at this result and passes it on, although its severity is
// Success.
constexpr std::int32_t kFirewallOff = 100;

// Borrowed from the caller and not closed here.
std::FILE* traceStream = nullptr;

std::int32_t lastErrorCode() {
    return static_cast<std::int32_t>(win::GetLastError());
}

// A COM call can fail without a system error; the failure then carries the call's HRESULT, so
// that it is never mistaken for success.
CheckResult queryFailure(HRESULT hr) {
    CheckResult r;
    r.code = lastErrorCode();
    // With no last error and an HRESULT of 0x80070005, for example, the code becomes -2147024891.
    if (r.code == 0) {
        r.code = hr;
    }
    r.severity = CheckSeverity::Failure;
    r.status = L"Failed";
    r.remarks = L"Information could not be retrieved";
    return r;
}

// P matches where the text holds exactly P, starting the text or after a comma and ending the
// text or before a comma. Blanks are not skipped and ranges are not expanded.
bool containsWholeEntry(std::wstring_view list, std::wstring_view port) {
    // For "69,4011" the entries are [0,2) and [3,7); start then becomes 8, past the size of 7, and
    // the loop ends. "169" and "60-70" do not match "69".
    std::size_t start = 0;
    // Equality is allowed so that an empty entry after a final comma is still looked at; substr
    // accepts a start equal to the size.
    while (start <= list.size()) {
        std::size_t end = list.find(L',', start);
        if (end == std::wstring_view::npos) {
            end = list.size();
        }
        if (list.substr(start, end - start) == port) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool isSet(const netfw::Bstr& text) {
    return text.has_value() && !text->empty();
}

// One port property of a rule (local or remote), read with `read`: "*" matches as "All Ports",
// a list that holds `port` as that port; the matched text goes into `cell`. False when the
// property cannot be read, is empty or does not match.
bool matchPorts(HRESULT read, const netfw::Bstr& ports, const std::wstring& port, std::wstring& cell) {
    // Has to come first, since the lines below dereference `ports`, which may hold no value.
    if (FAILED(read) || !isSet(ports)) {
        return false;
    }
    if (*ports == L"*") {
        cell = L"All Ports";
        return true;
    }
    if (containsWholeEntry(*ports, port)) {
        // Stores the one port asked for, not the whole list: "69,4011" yields "69" here and "4011"
        // on the call for the other port.
        cell = port;
        return true;
    }
    return false;
}

// Domain and public bits together give "Domain, Public"; other bits are ignored, and a mask with
// none of the three gives empty text.
std::wstring profileNames(std::int32_t profiles) {
    static constexpr std::array<std::pair<std::int32_t, const wchar_t*>, 3> kNames = {
        {{netfw::NET_FW_PROFILE2_DOMAIN, L"Domain"},
         {netfw::NET_FW_PROFILE2_PRIVATE, L"Private"},
         {netfw::NET_FW_PROFILE2_PUBLIC, L"Public"}}};
    std::wstring out;
    for (const auto& [bit, name] : kNames) {
        if ((profiles & bit) != 0) {
            if (!out.empty()) {
                out += L", ";
            }
            out += name;
        }
    }
    return out;
}

// Releases COM at the end of a query when this query's initialisation added to the count.
class ComScope {
public:
    // S_FALSE, COM already initialised on this thread, is a success code and owes a CoUninitialize
    // too; RPC_E_CHANGED_MODE is a failure and owes none.
    explicit ComScope(HRESULT hr) : owed_(com::SUCCEEDED(hr)) {}
    ~ComScope() {
        if (owed_) {
            com::CoUninitialize();
        }
    }
    // A copy would uninitialise twice for a single initialisation.
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool owed_;
};

// The directions in which one port has an allowing rule.
struct Coverage {
    bool inbound = false;
    bool outbound = false;
    bool seen() const { return inbound || outbound; }
};

// Expects the text matchPorts wrote, a single port or "All Ports", so plain comparison is enough.
// Flags are only ever set, so the order of the rows does not matter; empty text changes nothing.
void coverPorts(const std::wstring& ports, bool inbound, Coverage& port69, Coverage& port4011) {
    const bool all = ports == L"All Ports";
    if (all || ports == L"69") {
        (inbound ? port69.inbound : port69.outbound) = true;
    }
    if (all || ports == L"4011") {
        (inbound ? port4011.inbound : port4011.outbound) = true;
    }
}

// Each piece ends in ", ", which the caller trims after the last one.
void appendMissingPieces(std::wstring& remarks, const Coverage& c, const wchar_t* port) {
    if (!c.seen()) {
        remarks += win::Fmt(L"Inbound & Outbound rules for \"UDP Protocol\" PORT %s is Missing, ", port);
        return;
    }
    if (!c.inbound) {
        remarks += win::Fmt(L"Inbound rule for \"UDP Protocol\" PORT %s is Missing, ", port);
    }
    if (!c.outbound) {
        remarks += win::Fmt(L"Outbound rule for \"UDP Protocol\" PORT %s is Missing, ", port);
    }
}

} // namespace

void setFirewallTraceStream(std::FILE* stream) {
    traceStream = stream;
}

// Works as a chain of filters, where an early return means no row. A failed read of the enabled
// state, action or application does not reject the rule; the filter is just passed over.
void matchRule(const netfw::INetFwRule& rule, const std::wstring& port, std::vector<FirewallRuleRow>& rows,
               std::int32_t action) {
    bool enabled = false;
    if (!FAILED(rule.get_Enabled(&enabled))) {
        if (!enabled) {
            return;
        }
        if (traceStream != nullptr) {
            std::fprintf(traceStream, "Enabled:          %s\n", "TRUE");
        }
    }
    std::int32_t ruleAction = 0;
    if (!FAILED(rule.get_Action(&ruleAction)) && ruleAction != action) {
        return;
    }
    netfw::Bstr application;
    // A rule tied to a program speaks for that program alone, so it says nothing general about the
    // port.
    if (!FAILED(rule.get_ApplicationName(&application)) && isSet(application)) {
        return;
    }

    FirewallRuleRow row;
    std::int32_t protocol = 0;
    if (!FAILED(rule.get_Protocol(&protocol))) {
        if (protocol == netfw::NET_FW_IP_PROTOCOL_TCP || protocol == 0 || protocol == 1) {
            return;
        }
        // Other protocols that got this far are kept too, with the protocol column left empty.
        if (protocol == netfw::NET_FW_IP_PROTOCOL_UDP) {
            row.protocol = L"UDP";
        }
        netfw::Bstr local;
        const HRESULT readLocal = rule.get_LocalPorts(&local);
        const bool localMatch = matchPorts(readLocal, local, port, row.localPorts);
        netfw::Bstr remote;
        const HRESULT readRemote = rule.get_RemotePorts(&remote);
        const bool remoteMatch = matchPorts(readRemote, remote, port, row.remotePorts);
        // One matching side is enough, but both are read first so that the row shows both: local
        // "69" with remote "*" gives "69" and "All Ports".
        if (!remoteMatch && !localMatch) {
            return;
        }
    }

    // From here on nothing rejects the rule; a property that cannot be read leaves its column
    // empty.
    netfw::Bstr name;
    if (!FAILED(rule.get_Name(&name))) {
        row.ruleName = name.value_or(std::wstring());
    }
    std::int32_t profiles = 0;
    if (!FAILED(rule.get_Profiles(&profiles))) {
        row.profiles = profileNames(profiles);
    }
    std::int32_t direction = 0;
    if (!FAILED(rule.get_Direction(&direction))) {
        // More than display text: checkFirewall picks the port column to judge by it.
        if (direction == netfw::NET_FW_RULE_DIR_IN) {
            row.direction = L"Inbound Rule";
        } else if (direction == netfw::NET_FW_RULE_DIR_OUT) {
            row.direction = L"Outbound Rule";
        }
    }
    rows.push_back(std::move(row));
}

CheckResult queryFirewallRules(const std::vector<std::wstring>& ports, std::vector<FirewallRuleRow>& rows,
                               std::int32_t action) {
    CheckResult result;
    const HRESULT init = netfw::InitializeCom(com::COINIT_APARTMENTTHREADED);
    // Declared before the interface pointers, so it is destroyed after them and COM outlives their
    // release on every return path.
    ComScope comScope(init);
    // RPC_E_CHANGED_MODE means the thread already runs COM in another mode, which serves the query
    // as well.
    if (FAILED(init) && init != com::RPC_E_CHANGED_MODE) {
        return queryFailure(init);
    }
    std::unique_ptr<netfw::INetFwPolicy2> policy;
    if (HRESULT hr = netfw::CreateNetFwPolicy2(&policy); FAILED(hr)) {
        return queryFailure(hr);
    }

    std::int32_t current = 0;
    if (HRESULT hr = policy->get_CurrentProfileTypes(&current); FAILED(hr)) {
        return queryFailure(hr);
    }
    bool anyEnabled = false;
    for (std::int32_t profile :
         {netfw::NET_FW_PROFILE2_DOMAIN, netfw::NET_FW_PROFILE2_PRIVATE, netfw::NET_FW_PROFILE2_PUBLIC}) {
        // Only profiles in use now count. One of them with its firewall on is enough to go on to
        // the rules.
        if ((current & profile) == 0) {
            continue;
        }
        bool enabled = false;
        if (HRESULT hr = policy->get_FirewallEnabled(profile, &enabled); FAILED(hr)) {
            return queryFailure(hr);
        }
        anyEnabled = anyEnabled || enabled;
    }
    // Returns before the rules are read, so `rows` keeps its earlier content.
    if (!anyEnabled) {
        result.code = kFirewallOff;
        result.severity = CheckSeverity::Success;
        result.status = L"Success";
        result.remarks = L"Firewall Not Enabled for Currently Active Network Profiles";
        return result;
    }

    std::unique_ptr<netfw::INetFwRules> rules;
    if (HRESULT hr = policy->get_Rules(&rules); FAILED(hr)) {
        return queryFailure(hr);
    }
    std::int32_t count = 0;
    if (HRESULT hr = rules->get_Count(&count); FAILED(hr)) {
        return queryFailure(hr);
    }
    std::unique_ptr<netfw::IEnumVARIANT> elements;
    if (HRESULT hr = rules->get__NewEnum(&elements); FAILED(hr)) {
        return queryFailure(hr);
    }
    // Done once the enumeration is open, so that a failure above does not lose the rows of an
    // earlier run.
    rows.clear();
    for (;;) {
        netfw::Variant element;
        std::uint32_t fetched = 0;
        // The end of the collection is reported as S_FALSE, a success code, hence the comparison
        // with S_OK instead of FAILED.
        if (elements->Next(1, &element, &fetched) != com::S_OK || fetched == 0) {
            break;
        }
        netfw::INetFwRule rule;
        if (FAILED(element.QueryRule(&rule))) {
            break;
        }
        // A rule that covers both ports gives two rows, one for each.
        for (const std::wstring& port : ports) {
            matchRule(rule, port, rows, action);
        }
    }
    result.code = 0;
    return result;
}

CheckResult checkFirewall(TroubleshootState& state) {
    // coverPorts compares with the same two texts, so a port added here needs a branch there.
    static const std::vector<std::wstring> kPorts = {L"69", L"4011"};

    // Block rules come first because Windows Firewall lets them win over ordinary allow rules.
    CheckResult result = queryFirewallRules(kPorts, state.blockingRules, netfw::NET_FW_ACTION_BLOCK);
    // Covers failures as well as code 100, firewall off; either is passed on unchanged.
    if (result.code != 0) {
        return result;
    }
    if (!state.blockingRules.empty()) {
        result.remarks = L"PXE Server is blocked by firewall";
        result.code = lastErrorCode();
        result.severity = CheckSeverity::Failure;
        result.status = L"Firewall Blocked the PXE Server";
        return result;
    }

    result = queryFirewallRules(kPorts, state.allowingRules, netfw::NET_FW_ACTION_ALLOW);
    if (result.code != 0) {
        return result;
    }
    if (state.allowingRules.empty()) {
        result.remarks = L"No Firewall Rule is added to allow the PXE Service";
        result.code = lastErrorCode();
        result.severity = CheckSeverity::Warning;
        result.status = L"Warning";
        return result;
    }

    Coverage port69;
    Coverage port4011;
    for (const FirewallRuleRow& row : state.allowingRules) {
        // The port that matters is the local one for incoming traffic and the remote one
        // otherwise. An inbound rule that matched by its remote port alone therefore covers
        // nothing.
        if (row.direction == L"Inbound Rule") {
            coverPorts(row.localPorts, true, port69, port4011);
        } else {
            coverPorts(row.remotePorts, false, port69, port4011);
        }
    }
    // The four flags may come from different rules: one inbound rule for all local ports sets both
    // inbound flags, and the outbound ones need another rule.
    if (port69.inbound && port69.outbound && port4011.inbound && port4011.outbound) {
        result.remarks = L"Bootwright PXE Server is not blocked by the firewall";
        result.code = lastErrorCode();
        result.severity = CheckSeverity::Success;
        result.status = L"Success";
        return result;
    }
    std::wstring remarks;
    appendMissingPieces(remarks, port4011, L"4011");
    appendMissingPieces(remarks, port69, L"69");
    // Cuts the final ", ". At least one piece is present, because full coverage returned above, so
    // the size cannot drop below zero.
    remarks.resize(remarks.size() - 2);
    result.remarks = remarks;
    result.code = lastErrorCode();
    result.severity = CheckSeverity::Warning;
    result.status = L"Firewall Rules Missing";
    return result;
}
